#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "settings/SettingState.h"
#include "settings/SettingsApi.h"

class QTimer;

// What the system settings page shows and does, without the screen: the
// host's settings record, the reads that fill it, the writes that change it
// one key at a time, and the rules that keep the two honest:
// - a read never overwrites a setting the operator changed after the read
//   was sent (or whose write is still under way), and never drops the
//   network upload entries;
// - an older read that finishes after a newer one changes nothing;
// - a write the host does not confirm is reported, the setting goes back to
//   what the host last showed, and the host is read again;
// - the polling period is written once the operator has finished the entry
//   and only when it is a valid period;
// - settings that could not be read are shown as such, not as defaults.
class SystemSettingsController : public QObject
{
    Q_OBJECT
public:
    enum class HostState {
        Reading,     // nothing read yet
        Loaded,      // the record shows the host's last answer
        Unreadable,  // nothing could be read; the record holds no host values
        Stale,       // the last refresh failed; the record shows an earlier answer
    };
    Q_ENUM(HostState)

    static constexpr int MinPollingSeconds = 1;
    static constexpr int MaxPollingSeconds = 3600;
    // What a cleared polling field writes.
    static constexpr int kDefaultPollingSeconds = 10;

    SystemSettingsController(ApiService &api, std::function<bool(const QString &)> sendPushText,
                             QObject *parent = nullptr);
    ~SystemSettingsController() override;

    // --- reads ------------------------------------------------------------
    // The first read (the host's snapshot record), then a full read.
    void start();
    // A full read of the page's nine settings.
    void refresh();

    const SettingState &state() const { return _state; }
    HostState hostState() const { return _hostState; }
    QString readError() const { return _readError; }
    QDateTime lastReadAt() const { return _lastReadAt; }
    // True while a read or a write is under way.
    bool isBusy() const { return _readsUnderWay > 0 || !_writes.isEmpty(); }
    bool isWriting(const QString &key) const { return _writes.contains(key); }

    // --- switches -----------------------------------------------------------
    bool switchValue(SettingSwitch which) const;
    void setSwitch(SettingSwitch which, bool on);

    // --- polling period ---------------------------------------------------------
    QString pollingText() const { return _pollingText; }
    QString pollingError() const { return _pollingError; }
    // Every keystroke: remembered, written only at commit (or after a pause).
    void editPollingText(const QString &text);
    // Enter, focus out, or the pause ran out.
    void commitPollingText();
    void setPollingPauseMs(int ms);
    static std::optional<int> parsePollingPeriod(const QString &text);

    // --- password and restart plan -----------------------------------------------
    // Trims and writes the new password.
    void setPassword(const QString &input);
    void chooseRestartPlan(const QString &label);

    // --- system information ----------------------------------------------------------
    void setRemoteAlarmTemplateId(const QString &text);
    void setCompanyName(const QString &text);
    // Sends the two text commands; false (and the operator is told) when the
    // push connection could not take them.
    bool saveSystemInfo();

    // --- network upload entries (this page's memory only) -------------------------------
    void addSensorNet();
    void setSensorNetIp(int index, const QString &ip);
    void setSensorNetPort(int index, const QString &text);
    void setSensorNetEnabled(int index, bool enabled);

    static QString settingLabel(const QString &key);

signals:
    // The record, the host state or the polling text changed: redraw.
    void changed();

private:
    QCoro::Task<void> _read(bool snapshot);
    void _applyRead(quint64 sequence, quint64 changesBefore, const SettingsRead &read);
    void _markChanged(const QString &key);
    void _submitWrite(const QString &key, const QJsonValue &value);
    QCoro::Task<void> _drainWrites(QString key);
    void _onWriteDone(const QString &key, const QJsonValue &value, const SettingsWrite &result);
    void _revertToHost(const QString &key);

    SettingsApi _api;
    std::function<bool(const QString &)> _sendPushText;

    SettingState _state;
    // The host's values as last read; a failed write falls back to them.
    std::optional<SettingState> _host;
    HostState _hostState = HostState::Reading;
    QString _readError;
    QDateTime _lastReadAt;

    quint64 _readsStarted = 0;
    quint64 _readApplied = 0;
    int _readsUnderWay = 0;
    quint64 _changeCount = 0;
    QHash<QString, quint64> _changedAt;

    struct KeyWrites
    {
        std::optional<QJsonValue> pending;
    };
    QHash<QString, KeyWrites> _writes;   // a key is present while its writes are under way

    QString _pollingText;
    QString _pollingError;
    bool _pollingDirty = false;
    QTimer *_pollingPause;
};
