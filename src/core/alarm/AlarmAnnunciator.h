#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

#include "alarm/AlarmTypes.h"
#include "event/EventBus.h"

class AlarmJournal;
class AlarmSoundPlayer;
class QTimer;
struct DeviceDetailCustom;
struct PcTHSensorData;

// Which alarms are raised and not yet acknowledged, and what the operator
// hears and is told about them. Pushed samples come in through
// observeSample; the sound, the journal and both clocks are handed in, so a
// test drives all of it without a speaker, a disk or waiting.
//
// An alarm is one condition of one device: a device (its id; its address
// only when the message has no usable id), a kind and the condition in words
// no language owns (alarmcondition), so neither the host's wording nor the
// console's language or clock decides which alarm a row is. The journal is
// the truth of what is open: whenever it opens a host, the tracked set is
// read back from it (restore), and alarms seen again join their open
// episode instead of starting another. It stays tracked until it is both cleared by
// the host and acknowledged: an unacknowledged alarm that clears still
// counts (the operator has not seen it) and, should it come back, is the
// same episode with one more repeat; an acknowledged one that clears is
// forgotten, so its return is a new alarm.
class AlarmAnnunciator : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Milliseconds on a clock that never steps: durations (mute) must not
    // grow or shrink when the wall clock is set.
    using MonotonicClock = std::function<qint64()>;
    // Names a subject for the operator; empty: the address alone.
    using Labeler = std::function<QString(const AlarmSubject &subject)>;
    // The device list's type of a device id ("SMOKE_DETECTOR"); empty when
    // unknown. Names the condition when the host's text does not.
    using DeviceTyper = std::function<QString(const QString &deviceId)>;
    // Alarms tracked at once; host data is untrusted, so a flood of device
    // names cannot grow memory without end. Acknowledged alarms make room
    // first (they stay open in the journal and join their episode again when
    // seen); unacknowledged ones are never pushed out. Only past this many
    // unacknowledged alarms is a new one journalled without being counted,
    // and then one gap alarm, counted itself, says how many.
    static constexpr int MaxTracked = 100000;
    static constexpr int DefaultCoalesceMs = 400;
    static constexpr int MaxCoalesceMs = 5000;

    // Why alarms that are there would not be heard.
    enum class Silence { None, SoundOff, Muted, PlayerFailed };

    explicit AlarmAnnunciator(QObject *parent = nullptr);
    ~AlarmAnnunciator() override;

    void setClock(Clock clock);
    void setMonotonicClock(MonotonicClock clock);
    void setSoundPlayer(AlarmSoundPlayer *player);   // not owned; may be null
    void setJournal(AlarmJournal *journal);          // not owned; may be null
    void setConsoleName(const QString &name) { _console = name; }
    void setLabeler(Labeler labeler) { _labeler = std::move(labeler); }
    const Labeler &labeler() const { return _labeler; }
    void setDeviceTyper(DeviceTyper typer) { _typer = std::move(typer); }
    QString consoleName() const { return _console; }
    // New alarms with less than this between them make one notification.
    void setCoalesceMs(int ms);
    // Follows SonavelEvent on `bus` from now on.
    void listen(EventBus &bus);

    // The host whose pushes these alarms are (its address). Samples that
    // name another source were pushed by the previous host and are dropped.
    void setHost(const QString &host) { _host = host; }
    QString host() const { return _host; }

    void setSoundEnabled(bool enabled);
    bool soundEnabled() const { return _soundEnabled; }

    // --- input ---------------------------------------------------------
    // `source`: the host that pushed it; empty: the current one.
    void observeSample(const PcTHSensorData &sample, const QString &source = {});
    // An entry of a freshly fetched device list: what it shows in alarm is
    // raised as if it had been pushed (a device already in alarm when the
    // console starts or reconnects is not pushed again until it changes).
    void observeListedDevice(const DeviceDetailCustom &entry);
    // `device` is the address; `deviceId`, when usable, is the identity.
    void raise(const QString &device, AlarmKind kind, const QString &message, const QString &deviceId = {});
    // Clears every active alarm of that kind of the device.
    void clear(const QString &device, AlarmKind kind, const QString &deviceId = {});
    // Alarms the host logged while the push link was down, already in the
    // journal (each with its episode and its own time): tracked as
    // unacknowledged alarms that no longer stand, announced in one notice
    // and heard once for the lot. Returns how many were announced.
    int announceFetched(const QList<JournalEntry> &rows);
    static QString fetchedNotificationText(int count);
    // The push link to the host is down / back.
    void raiseLinkLost(const QString &reason);
    void clearLinkLost();
    bool linkLost() const;

    // --- acknowledgement -------------------------------------------------
    bool acknowledge(quint64 id);
    // Acknowledges every tracked alarm of one device (the card's badge).
    int acknowledgeDevice(const QString &deviceId, const QString &address = {});
    int acknowledgeAll();
    // Acknowledges the alarms of `subjects` raised no later than `until`:
    // what a page showed the operator, and nothing that came after.
    int acknowledgeShown(const QList<AlarmSubject> &subjects, const QDateTime &until);
    // Another console sharing the journal acknowledged the alarms of these
    // episodes: the journal holds that already, so nothing is written.
    int acknowledgeEpisodes(const QStringList &episodes);
    // What the latest notification announced (a click on it shows these).
    QList<quint64> notifiedIds() const { return _notifiedIds; }

    // --- state ---------------------------------------------------------
    int unacknowledgedCount() const { return _unacknowledged; }
    // Unacknowledged alarms, newest first.
    QList<Alarm> unacknowledged() const;
    bool hasUnacknowledged(const QString &deviceId, const QString &address = {}) const;
    QList<Alarm> alarms() const;
    std::optional<Alarm> alarm(quint64 id) const;

    // --- sound ---------------------------------------------------------
    Silence silence() const;
    // "报警声音已关闭" style, empty when alarms are heard.
    QString silenceText() const;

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

    // Forgets every tracked alarm without journalling and ends a mute (the
    // host changed: the next host's alarms are its own).
    void reset();

    // --- the journal's state -----------------------------------------------
    // The journal opened a host: the tracked set is what it reads back as
    // open. Until restore() brings it, what comes in is tracked (counted,
    // heard) but its rows wait: an alarm seen meanwhile that is open in the
    // journal merges into that episode instead of writing a second one.
    void beginRestore();
    // The open episodes of the host (AlarmJournal::openEpisodesLoaded).
    void restore(const QList<OpenEpisode> &episodes);
    bool restoring() const { return _restoring; }
    // A row the journal wrote about alarms it could not keep (origin gap):
    // an unacknowledged alarm until the operator has seen it.
    void trackGap(const JournalEntry &row);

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
    // Whether and why alarms are silent changed (sound switch, mute, a
    // player that failed or recovered).
    void silenceChanged();
    // New alarms since the last notification, coalesced.
    void notificationReady(const QString &title, const QString &text, int newAlarms);
    // The set was read back from the journal.
    void restored(int alarms);

private:
    static QString alarmKey(const AlarmSubject &subject, AlarmKind kind, const QString &condition,
                            const QString &instance = {});
    static QString alarmKey(const Alarm &a) { return alarmKey(a.subject, a.kind, a.condition, a.instance); }
    QString valueCondition(const QString &message, const QString &deviceId) const;
    Alarm *find(quint64 id);
    Alarm *findJoinable(const AlarmSubject &subject, const QString &condition);
    void raiseAlarm(const AlarmSubject &subject, AlarmKind kind, const QString &condition, const QString &message,
                    bool fromList);
    void clearAlarms(const AlarmSubject &subject, AlarmKind kind);
    void changed();
    void journal(const Alarm &alarm, JournalEvent event, const QString &console = {});
    void updateSound(bool retryFailed = false);
    // Tells the count when it differs from the last one told; the count is
    // never added or subtracted by callers: track, forget and
    // markAcknowledged keep it equal to the unacknowledged tracked alarms.
    void publishCount();
    // Files `alarm` (taking its id); false when the bound left no room.
    bool track(Alarm alarm);
    bool makeRoom();
    void markAcknowledged(Alarm &a);
    void countUntracked(const Alarm &alarm);
    void clearTracked();
    void forget(quint64 id);
    int acknowledgeIds(const QList<quint64> &ids, bool journalIt = true);
    bool acknowledgeOne(quint64 id, bool journalIt);
    qint64 monotonicNow() const { return _monotonic(); }
    void setSilence();

    Clock _clock;
    MonotonicClock _monotonic;
    Labeler _labeler;
    DeviceTyper _typer;
    AlarmSoundPlayer *_player = nullptr;
    AlarmJournal *_journal = nullptr;
    QString _console;
    QString _host;
    bool _soundEnabled = true;
    std::optional<qint64> _mutedUntilMs;   // on the monotonic clock
    QTimer *_coalesce;
    int _pendingNew = 0;
    QElapsedTimer _pendingSince;
    Alarm _latestNew;
    QList<quint64> _pendingIds;    // new since the last notification
    QList<quint64> _notifiedIds;   // what the latest notification announced
    QHash<quint64, Alarm> _alarms;
    // Acknowledged tracked alarms, oldest first: the first to make room.
    std::set<quint64> _acknowledgedIds;
    // The gap alarm of the current run of alarms that found no room.
    quint64 _overflowGap = 0;
    bool _overflowLogged = false;
    bool _restoring = false;
    QList<JournalEntry> _deferred;   // rows of what came in while restoring
    QHash<QString, quint64> _byKey;                // kind + subject + condition -> alarm
    QMultiHash<QString, quint64> _bySubject;       // subject key -> its alarms
    QTimer *_settle;
    int _unacknowledged = 0;   // unacknowledged tracked alarms, always
    int _toldCount = 0;        // what countChanged last said
    quint64 _nextId = 0;
    Subscription _sampleSub;
};
