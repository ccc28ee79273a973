#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "alarm/AlarmTypes.h"
#include "event/EventBus.h"

class AlarmJournal;
class AlarmSoundPlayer;
class QTimer;
struct PcTHSensorData;

// Which alarms are raised and not yet acknowledged, and what the operator
// hears and is told about them. Pushed samples come in through
// observeSample; the sound, the journal and the clock are handed in, so a
// test drives all of it without a speaker, a disk or waiting.
//
// An alarm stays tracked until it is both cleared by the host and
// acknowledged: an unacknowledged alarm that clears still counts (the
// operator has not seen it), an acknowledged one that clears is forgotten,
// so its return is a new alarm.
class AlarmAnnunciator : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Names a device for the operator from its address and id; empty: the
    // address alone.
    using Labeler = std::function<QString(const QString &address, const QString &deviceId)>;
    // Alarms tracked at once; host data is untrusted, so a flood of device
    // names cannot grow memory without end. Beyond this, new alarms are
    // journalled but not tracked.
    static constexpr int MaxTracked = 20000;
    static constexpr int DefaultCoalesceMs = 400;
    static constexpr int MaxCoalesceMs = 5000;

    explicit AlarmAnnunciator(QObject *parent = nullptr);
    ~AlarmAnnunciator() override;

    void setClock(Clock clock);
    void setSoundPlayer(AlarmSoundPlayer *player);   // not owned; may be null
    void setJournal(AlarmJournal *journal);          // not owned; may be null
    void setConsoleName(const QString &name) { _console = name; }
    void setLabeler(Labeler labeler) { _labeler = std::move(labeler); }
    QString consoleName() const { return _console; }
    // New alarms with less than this between them make one notification.
    void setCoalesceMs(int ms);
    // Follows SonavelEvent on `bus` from now on.
    void listen(EventBus &bus);

    void setSoundEnabled(bool enabled);
    bool soundEnabled() const { return _soundEnabled; }

    // --- input ---------------------------------------------------------
    void observeSample(const PcTHSensorData &sample);
    // `device` is the name shown (the address); `deviceId`, when known,
    // also finds the alarm (cards know their device by id).
    void raise(const QString &device, AlarmKind kind, const QString &message, const QString &deviceId = {});
    void clear(const QString &device, AlarmKind kind);

    // --- acknowledgement -------------------------------------------------
    bool acknowledge(quint64 id);
    // Acknowledges every tracked alarm of one device, named by address or
    // id (the card's badge, the push record list).
    int acknowledgeDevice(const QString &device);
    int acknowledgeAll();
    // Acknowledges the alarms the latest notification announced (a click on
    // the desktop notice): alarms that came later are not the operator's
    // to have seen.
    int acknowledgeNotified();

    // --- state ---------------------------------------------------------
    int unacknowledgedCount() const { return _unacknowledged; }
    // Unacknowledged alarms, newest first.
    QList<Alarm> unacknowledged() const;
    bool hasUnacknowledged(const QString &device) const;
    QList<Alarm> alarms() const;

    // --- mute ----------------------------------------------------------
    void mute(int minutes);
    void unmute();
    bool isMuted() const;
    // Whole seconds left, 0 when not muted.
    qint64 muteRemainingSeconds() const;
    // Ends an expired mute; the window's timer and tests call it.
    void checkMute();

    // Sends the pending coalesced notification now.
    void flushNotification();

    // Forgets every tracked alarm without journalling (the host changed:
    // the next host's alarms are its own).
    void reset();

    // "37 new alarms", or the single alarm's device and message.
    static QString notificationText(int count, const Alarm &latest);

signals:
    void countChanged(int count);
    void alarmsChanged();
    // Once after a run of changes, when the event loop comes back: what
    // many widgets (every card's badge) follow, so a burst costs them one
    // look each.
    void alarmsSettled();
    void muteChanged();
    // New alarms since the last notification, coalesced.
    void notificationReady(const QString &title, const QString &text, int newAlarms);

private:
    QString key(const QString &device, AlarmKind kind) const;
    void changed();
    void journal(const Alarm &alarm, JournalEvent event, const QString &console = {});
    void updateSound();
    void setCount(int count);
    void forget(const QString &key);
    QStringList keysOf(const QString &name) const;
    int acknowledgeIds(const QList<quint64> &ids);

    Clock _clock;
    Labeler _labeler;
    AlarmSoundPlayer *_player = nullptr;
    AlarmJournal *_journal = nullptr;
    QString _console;
    bool _soundEnabled = true;
    QDateTime _mutedUntil;
    QTimer *_coalesce;
    int _pendingNew = 0;
    QElapsedTimer _pendingSince;
    Alarm _latestNew;
    QList<quint64> _pendingIds;    // new since the last notification
    QList<quint64> _notifiedIds;   // what the latest notification announced
    bool _overflowLogged = false;
    QHash<QString, Alarm> _alarms;   // key: kind + device
    QHash<quint64, QString> _keyById;
    QMultiHash<QString, QString> _keysByName;   // address and id -> key
    QTimer *_settle;
    int _unacknowledged = 0;
    quint64 _nextId = 0;
    Subscription _sampleSub;
};
