#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"
#include "settings/SettingState.h"

class ApiService;

// The host settings the settings page switches, each under its own key.
enum class SettingSwitch { ModbusSockets, LanPassthrough, LinkageAlarmDisabled, LinuxAutoSetup, EnablePassword };

// One settings read, as the page needs it.
struct SettingsRead
{
    enum class Outcome {
        Read,     // `state` holds what the host answered
        Nothing,  // the host holds no such record (a snapshot read only)
        Failed,   // no usable answer; `error` says why
    };
    Outcome outcome = Outcome::Failed;
    std::optional<SettingState> state;
    QString error;
};

// One settings write: only the host's exact "succeed" is success.
struct SettingsWrite
{
    bool ok = false;
    QString error;
};

// The host's settings as the system settings page reads and writes them: one
// key per write, the nine keys of the page in one read, and the host's own
// snapshot record. Replies are read by the static functions below, which
// are plain functions of the reply.
class SettingsApi
{
public:
    explicit SettingsApi(ApiService &api) : _api(api) {}

    static constexpr char PollingIntervalKey[] = "SystemPollingIntervalNumber";
    static constexpr char PasswordKey[] = "newPassword";
    static constexpr char RestartPlanKey[] = "restartTasks";
    static QString switchKey(SettingSwitch which);

    // "get_sp" of the host's snapshot record.
    QCoro::Task<SettingsRead> readSnapshot();
    // "get_sps" of the nine keys the page shows.
    QCoro::Task<SettingsRead> readAll();

    QCoro::Task<SettingsWrite> writeSwitch(SettingSwitch which, bool on);
    QCoro::Task<SettingsWrite> writePollingInterval(int seconds);
    QCoro::Task<SettingsWrite> writePassword(QString password);
    QCoro::Task<SettingsWrite> writeRestartPlan(QString label);

    // The request properties of a settings call whose inner key map is
    // `keysText` (JSON text, kept in the order given).
    static QJsonObject requestProperties(const QString &keysText);
    // The nine keys with their defaults, in the order the host is asked.
    static QString fullReadKeysText();

    // A full read's reply: a map (bare or first of a list) is read; anything
    // else means the settings could not be read.
    static SettingsRead readFullReply(const ReplyValue &reply);
    // A snapshot read's reply: a map, or a text holding a JSON map, is read;
    // a null or absent record is Nothing; anything else Failed.
    static SettingsRead readSnapshotReply(const ReplyValue &reply);
    static SettingsWrite readWriteReply(const ReplyValue &reply);

    // The push connection's text commands that carry the system information.
    static QStringList systemInfoCommands(const QString &templateId, const QString &companyName);
    // The restart plans the operator chooses from, as sent.
    static QStringList restartPlans();

    // "set_sp" of one key; the typed writers above go through it.
    QCoro::Task<SettingsWrite> write(QString key, QJsonValue value);

private:
    ApiService &_api;
};
