/*
 * Tracks alarms about devices and about the host link, indexed three ways: by id in _alarms, by
 * the kind/subject/condition/instance key in _byKey, and by subject in the multi-valued
 * _bySubject. _acknowledgedIds and _unacknowledged mirror the acknowledgement flags. Input comes
 * from bus samples, device-list entries, direct raise/clear calls and journal signals. raiseAlarm
 * either reopens or refines an alarm already tracked, or journals and tracks a new one and batches
 * its notice through the single-shot coalesce timer. An alarm is dropped only once it is both
 * acknowledged and inactive. Sound plays while any alarm is unacknowledged, sound is on and no
 * mute runs, and journal rows are held back while a restore runs until restore() merges live
 * alarms into the reopened episodes.
 */
#include "alarm/AlarmAnnunciator.h"

#include <QSet>
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include "alarm/AlarmCondition.h"
#include "alarm/AlarmJournal.h"
#include "alarm/DataAge.h"
#include "alarm/AlarmSoundPlayer.h"
#include "app/Globals.h"
#include "bean/DeviceDetailCustom.h"
#include "bean/PcTHSensorData.h"
#include "event/Events.h"
#include "util/Log.h"

namespace {

// Compared without case, so "Offline" and "OFFLINE" both count as offline.
bool isOfflineState(const QString &state)
{
    return state.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Wall time comes from QDateTime and monotonic time from dataage::steadyMs; both can be replaced
// through setClock and setMonotonicClock. The timers are children of this object, so they are
// destroyed with it.
AlarmAnnunciator::AlarmAnnunciator(QObject *parent)
    : QObject(parent), _clock([] { return QDateTime::currentDateTime(); }), _monotonic(&dataage::steadyMs),
      _coalesce(new QTimer(this))
{
    // start() restarts a running single-shot timer, so each new alarm pushes the notice back until
    // DefaultCoalesceMs pass without another one, unless raiseAlarm stops restarting it.
    _coalesce->setSingleShot(true);
    _coalesce->setInterval(DefaultCoalesceMs);
    connect(_coalesce, &QTimer::timeout, this, &AlarmAnnunciator::flushNotification);
    // With interval 0 the timer fires once the event loop is reached, so any number of changed()
    // calls in one pass produce a single alarmsSettled.
    _settle = new QTimer(this);
    _settle->setSingleShot(true);
    _settle->setInterval(0);
    connect(_settle, &QTimer::timeout, this, &AlarmAnnunciator::alarmsSettled);
}

// The listener captures this, so it is cleared before the player outlives the annunciator; the
// sound is stopped as well.
AlarmAnnunciator::~AlarmAnnunciator()
{
    if (_player) {
        _player->setStateListener({});
        _player->stop();
    }
}

// alarmsChanged fires on every change. The settle timer is not started while signals are blocked,
// so a blocked run of acknowledgements starts it only from the changed() call made after the
// blocker ends.
void AlarmAnnunciator::changed()
{
    emit alarmsChanged();
    if (!_settle->isActive() && !signalsBlocked())
        _settle->start();
}

void AlarmAnnunciator::setClock(Clock clock)
{
    _clock = std::move(clock);
}

// An empty function falls back to the steady clock, so monotonicNow() always has a clock to call.
void AlarmAnnunciator::setMonotonicClock(MonotonicClock clock)
{
    _monotonic = clock ? std::move(clock) : MonotonicClock(&dataage::steadyMs);
}

// A different player is detached and stopped first; setting the same player again leaves it
// playing. The listener re-evaluates sound and re-emits silence whenever the player reports a
// state change, such as a new failure text.
void AlarmAnnunciator::setSoundPlayer(AlarmSoundPlayer *player)
{
    if (_player && _player != player) {
        _player->setStateListener({});
        _player->stop();
    }
    _player = player;
    if (_player)
        _player->setStateListener([this] {
            updateSound();
            setSilence();
        });
    updateSound();
    setSilence();
}

// Every connection from the old journal to this object is dropped before the new one is hooked.
// With a null journal, journal() writes nothing and no remote acknowledgements or restores arrive.
void AlarmAnnunciator::setJournal(AlarmJournal *journal)
{
    if (_journal)
        disconnect(_journal, nullptr, this, nullptr);
    _journal = journal;
    if (!_journal)
        return;
    connect(_journal, &AlarmJournal::remoteAcknowledged, this, &AlarmAnnunciator::acknowledgeEpisodes);
    connect(_journal, &AlarmJournal::opening, this, &AlarmAnnunciator::beginRestore);
    // Loaded episodes are used only while a restore runs and the journal's host is still ours.
    // reset() clears _restoring, so a load that finishes after a reset is ignored. The third
    // argument is unused.
    connect(_journal, &AlarmJournal::openEpisodesLoaded, this,
            [this](const QString &host, const QList<OpenEpisode> &episodes, bool) {
                // A reset since the journal opened forgot everything on purpose.
                if (_restoring && _journal && host == _journal->hostKey())
                    restore(episodes);
            });
    connect(_journal, &AlarmJournal::gapRecorded, this, &AlarmAnnunciator::trackGap);
}

// Negative values are clamped to 0, which makes the notice fire on the next event-loop pass.
void AlarmAnnunciator::setCoalesceMs(int ms)
{
    _coalesce->setInterval(std::max(0, ms));
}

// The subscription is kept in _sampleSub. Each SonavelEvent passes its data and source host to
// observeSample.
void AlarmAnnunciator::listen(EventBus &bus)
{
    _sampleSub = bus.on<SonavelEvent>([this](const SonavelEvent &e) { observeSample(e.data, e.source); });
}

void AlarmAnnunciator::setSoundEnabled(bool enabled)
{
    _soundEnabled = enabled;
    updateSound();
    setSilence();
}

// The parts are joined by newlines: kind name, subject key, condition, and the instance only when
// it is non-empty. For example, Value/"dev1"/"temp" gives three lines. An alarm with an instance
// therefore never shares a key with one without.
QString AlarmAnnunciator::alarmKey(const AlarmSubject &subject, AlarmKind kind, const QString &condition,
                                   const QString &instance)
{
    QString k = alarmKindName(kind) + QLatin1Char('\n') + subject.key() + QLatin1Char('\n') + condition;
    if (!instance.isEmpty())
        k += QLatin1Char('\n') + instance;
    return k;
}

// The device type is asked of _typer only when it is set and the id is usable. An empty result
// means the condition is unknown, and findJoinable then lets the alarm join whichever value alarm
// of the device stands.
QString AlarmAnnunciator::valueCondition(const QString &message, const QString &deviceId) const
{
    const QString type = _typer && AlarmSubject::usableId(deviceId) ? _typer(deviceId) : QString();
    const QString key = alarmcondition::fromHostText(message, type);
    // Neither a text nor a type: the condition is unknown, not "other".
    return key == QLatin1String(alarmcondition::OtherPrefix) ? QString() : key;
}

// Returns null for an id that is not tracked, for example after forget().
Alarm *AlarmAnnunciator::find(quint64 id)
{
    const auto it = _alarms.find(id);
    return it == _alarms.end() ? nullptr : &*it;
}

// --- input -------------------------------------------------------------------

void AlarmAnnunciator::observeSample(const PcTHSensorData &sample, const QString &source)
{
    // Queued on the bus before a host switch: the previous host's, not ours.
    if (!source.isEmpty() && !_host.isEmpty() && source != _host)
        return;
    // The subject is built from the sample's id and address, the same way as for list entries and
    // manual raises, so all three sources land on one subject key.
    const AlarmSubject subject = AlarmSubject::of(sample.id, sample.address);
    const bool offline = isOfflineState(sample.state);

    // Every sample of a healthy device comes here: answer those without
    // building a key when nothing of the device is tracked.
    const bool tracked = _bySubject.contains(subject.key());
    // A sample flagged as an alarm raises a value alarm even when the device is also offline. A
    // normal reading clears value alarms only when the device is online and something of it is
    // tracked.
    if (sample.isAlarm)
        raiseAlarm(subject, AlarmKind::Value, valueCondition(sample.message, subject.deviceId), sample.message, false);
    else if (!offline && tracked)
        // An offline device reports no values: only a reading of an online
        // device says a value is normal again.
        clearAlarms(subject, AlarmKind::Value);

    // Offline is tracked apart from the value alarm: any offline sample raises it, and any online
    // sample of a tracked subject clears it.
    if (offline)
        raiseAlarm(subject, AlarmKind::Offline, QLatin1String(alarmcondition::Offline),
                   globals::tr(QStringLiteral("设备离线"), QStringLiteral("Device offline")), false);
    else if (tracked)
        clearAlarms(subject, AlarmKind::Offline);
}

// List entries only raise, never clear, so a listed device that looks healthy leaves its alarms to
// the samples. fromList=true marks the first raising as standing in the journal.
void AlarmAnnunciator::observeListedDevice(const DeviceDetailCustom &entry)
{
    const AlarmSubject subject = AlarmSubject::of(entry.deviceDetail.id, entry.deviceDetail.address);
    // An offline entry raises only the offline alarm; its value flags are not looked at.
    if (entry.isOffline()) {
        raiseAlarm(subject, AlarmKind::Offline, QLatin1String(alarmcondition::Offline),
                   globals::tr(QStringLiteral("设备离线"), QStringLiteral("Device offline")), true);
        return;
    }
    if (!entry.anyAlarm())
        return;
    // The list names only the family; each is its own alarm, which the
    // host's next push of it names exactly.
    const auto listed = [&](const char *family, const QString &what) {
        const QString message = globals::tr(QStringLiteral("设备列表显示：%1"), QStringLiteral("Device list shows: %1")).arg(what);
        raiseAlarm(subject, AlarmKind::Value, QLatin1String(family), message, true);
    };
    // Each family flag raises its own family-level alarm. A later exact condition from the host
    // refines it in raiseAlarm instead of adding a second alarm.
    if (entry.isAlarmTemp)
        listed(alarmcondition::Temp, globals::tr(QStringLiteral("温度报警"), QStringLiteral("temperature alarm")));
    if (entry.isAlarmHumi)
        listed(alarmcondition::Humidity, globals::tr(QStringLiteral("湿度报警"), QStringLiteral("humidity alarm")));
    // The entry shows an alarm but neither family. The condition comes from the device type alone,
    // or stays empty, so the alarm joins any standing value alarm of the device.
    if (!entry.isAlarmTemp && !entry.isAlarmHumi) {
        const QString message = globals::tr(QStringLiteral("设备列表显示：%1"), QStringLiteral("Device list shows: %1"))
                                    .arg(globals::tr(QStringLiteral("报警"), QStringLiteral("alarm")));
        raiseAlarm(subject, AlarmKind::Value, valueCondition({}, subject.deviceId), message, true);
    }
}

// The device string is used as the address. Any kind other than Value or Offline gets the link
// condition.
void AlarmAnnunciator::raise(const QString &device, AlarmKind kind, const QString &message, const QString &deviceId)
{
    const AlarmSubject subject = AlarmSubject::of(deviceId, device);
    const QString condition = kind == AlarmKind::Value     ? valueCondition(message, subject.deviceId)
                              : kind == AlarmKind::Offline ? QLatin1String(alarmcondition::Offline)
                                                           : QLatin1String(alarmcondition::Link);
    raiseAlarm(subject, kind, condition, message, false);
}

void AlarmAnnunciator::clear(const QString &device, AlarmKind kind, const QString &deviceId)
{
    clearAlarms(AlarmSubject::of(deviceId, device), kind);
}

// Rows fetched after an outage become inactive past alarms. Each has its own instance (the
// episode, or else the row time in ms), so none joins a live alarm. A row whose key is already
// tracked is skipped, so fetching the same rows twice adds nothing. Returns how many were newly
// tracked.
int AlarmAnnunciator::announceFetched(const QList<JournalEntry> &rows)
{
    QList<quint64> ids;
    for (const JournalEntry &row : rows) {
        Alarm alarm;
        alarm.subject = AlarmSubject::of(row.deviceId, row.address.isEmpty() ? row.device : row.address);
        alarm.label = row.device;
        alarm.kind = AlarmKind::Value;
        alarm.condition = row.condition.isEmpty() ? valueCondition(row.message, row.deviceId) : row.condition;
        // Each logged alarm is its own past episode.
        alarm.instance = row.episode.isEmpty() ? QString::number(row.time.toMSecsSinceEpoch()) : row.episode;
        alarm.message = row.message;
        alarm.raisedAt = row.time;
        alarm.active = false;
        alarm.episode = row.episode;
        if (_byKey.contains(alarmKey(alarm)))
            continue;
        if (!track(alarm)) {
            countUntracked(alarm);
            continue;
        }
        // track() pre-increments _nextId for its own copy, so _nextId is the id it just gave; the
        // local copy only feeds the id list.
        ids.append(alarm.id = _nextId);
    }
    if (ids.isEmpty())
        return 0;
    // Live alarms still waiting for their notice get theirs first; the
    // outage's are said apart, in one notice.
    flushNotification();
    _notifiedIds = ids;
    publishCount();
    changed();
    // Passing true lets a player that failed earlier try again.
    updateSound(true);
    emit notificationReady(globals::tr(QStringLiteral("报警提醒"), QStringLiteral("Alarm")),
                           fetchedNotificationText(int(ids.size())), int(ids.size()));
    return int(ids.size());
}

// For example, count 3 gives "3 alarms while disconnected".
QString AlarmAnnunciator::fetchedNotificationText(int count)
{
    return globals::tr(QStringLiteral("断线期间的报警：%1 条"), QStringLiteral("%1 alarms while disconnected")).arg(count);
}

// The link alarm belongs to the host subject of _host. The reason, when given, follows a colon.
// Raising it while it is active only updates the message.
void AlarmAnnunciator::raiseLinkLost(const QString &reason)
{
    const QString text = globals::tr(QStringLiteral("与动环主机的推送连接已断开"), QStringLiteral("Push link to the host lost"));
    raiseAlarm(AlarmSubject::host(_host), AlarmKind::Link, QLatin1String(alarmcondition::Link),
               reason.isEmpty() ? text : text + globals::tr(QStringLiteral("："), QStringLiteral(": ")) + reason, false);
}

void AlarmAnnunciator::clearLinkLost()
{
    clearAlarms(AlarmSubject::host(_host), AlarmKind::Link);
}

// True only while the link alarm is tracked and active. After it clears without an
// acknowledgement, it is still tracked but reads as not lost.
bool AlarmAnnunciator::linkLost() const
{
    const quint64 id = _byKey.value(alarmKey(AlarmSubject::host(_host), AlarmKind::Link, QLatin1String(alarmcondition::Link)));
    const auto it = _alarms.constFind(id);
    return it != _alarms.cend() && it->active;
}

namespace {
// Only the bare temperature and humidity family keys count; exact conditions inside a family do
// not.
bool isFamily(const QString &condition)
{
    return condition == QLatin1String(alarmcondition::Temp) || condition == QLatin1String(alarmcondition::Humidity);
}
} // namespace

// Only value alarms of this subject without an instance are candidates, so fetched and gap alarms
// never join. An exact condition meeting a different exact condition never joins. Among joinable
// alarms an active one beats an inactive one; otherwise the first found is kept.
Alarm *AlarmAnnunciator::findJoinable(const AlarmSubject &subject, const QString &condition)
{
    // A value alarm not known by its exact condition may still be one that
    // is open: the list names only a family ("temp"), the host's push the
    // exact condition, and an alarm that names nothing is whichever of the
    // device's value alarms stands.
    const QString subjectKey = subject.key();
    Alarm *best = nullptr;
    for (auto it = _bySubject.constFind(subjectKey); it != _bySubject.cend() && it.key() == subjectKey; ++it) {
        Alarm *a = find(it.value());
        if (!a || a->kind != AlarmKind::Value || !a->instance.isEmpty())
            continue;
        bool joins = false;
        if (condition.isEmpty())
            joins = a->active;
        else if (isFamily(condition))
            joins = alarmcondition::sameFamily(a->condition, condition);
        else if (isFamily(a->condition))
            joins = alarmcondition::sameFamily(a->condition, condition);
        else if (a->condition.isEmpty())
            // Unknown until now: only one nobody acknowledged may become
            // this condition, or a new condition would be hidden behind an
            // acknowledgement of something else.
            joins = !a->acknowledged;
        if (joins && (!best || (a->active && !best->active)))
            best = a;
    }
    return best;
}

void AlarmAnnunciator::raiseAlarm(const AlarmSubject &subject, AlarmKind kind, const QString &condition,
                                  const QString &message, bool fromList)
{
    // The exact key is tried first. Only a value alarm without an exact match falls back to
    // joining.
    const QString k = alarmKey(subject, kind, condition);
    Alarm *a = nullptr;
    if (const auto hit = _byKey.constFind(k); hit != _byKey.cend())
        a = find(*hit);
    else if (kind == AlarmKind::Value)
        a = findJoinable(subject, condition);

    if (a) {
        // The host names exactly what the list only knew the family of.
        if (!condition.isEmpty() && !isFamily(condition) && a->condition != condition
            && (a->condition.isEmpty() || isFamily(a->condition))) {
            _byKey.remove(alarmKey(*a));
            a->condition = condition;
            _byKey.insert(k, a->id);
            if (!message.isEmpty() && !fromList)
                a->message = message;
            changed();
        }
        // For an active alarm, host text may replace the message; list text never overwrites what
        // the host said.
        if (a->active) {
            // Still the same condition: nothing new for the operator.
            if (!fromList && a->message != message && !message.isEmpty()) {
                a->message = message;
                changed();
            }
            return;
        }
        // Cleared but not yet acknowledged, and back: the operator still
        // has it in front of them, so it is the same episode once more
        // (a sensor chattering at its threshold), not a new alarm.
        a->active = true;
        ++a->repeats;
        if (!message.isEmpty())
            a->message = message;
        journal(*a, JournalEvent::Raised);
        changed();
        updateSound();
        return;
    }

    Alarm alarm;
    alarm.subject = subject;
    if (_labeler)
        alarm.label = _labeler(subject);
    alarm.kind = kind;
    alarm.condition = condition;
    alarm.message = message;
    alarm.raisedAt = _clock();
    alarm.fromList = fromList;
    // Each new alarm gets a fresh episode id.
    alarm.episode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Journalled before tracking, so an alarm that cannot be tracked still reaches the journal.
    journal(alarm, JournalEvent::Raised);
    if (!track(alarm)) {
        countUntracked(alarm);
        return;
    }
    // _latestNew feeds the single-alarm notice text in flushNotification.
    alarm.id = _nextId;
    _latestNew = alarm;
    _pendingIds.append(alarm.id);
    // Wait for a quiet moment so a burst makes one notification, but never
    // hold the first one back longer than MaxCoalesceMs.
    if (_pendingNew++ == 0)
        _pendingSince.start();
    // The first alarm of a burst starts _pendingSince. Each later one restarts the timer only
    // while less than MaxCoalesceMs has passed since then; after that, the running timer fires at
    // its last deadline.
    if (_pendingSince.elapsed() < MaxCoalesceMs)
        _coalesce->start();
    publishCount();
    changed();
    // A player that failed earlier gets another chance with each new alarm.
    updateSound(true);
}

// Link alarms skip the MaxTracked limit. Otherwise an acknowledged alarm is evicted to make room,
// and if none can be, false is returned without giving an id.
bool AlarmAnnunciator::track(Alarm alarm)
{
    // The console's own alarms about itself (the push link, rows it could
    // not keep) are never left out: they say why others may be missing.
    const bool own = alarm.kind == AlarmKind::Link;
    if (!own && _alarms.size() >= MaxTracked && !makeRoom())
        return false;
    // Pre-increment, so _nextId always holds the id given last; callers read it right after this
    // call.
    alarm.id = ++_nextId;
    const quint64 id = alarm.id;
    _byKey.insert(alarmKey(alarm), id);
    _bySubject.insert(alarm.subject.key(), id);
    if (alarm.acknowledged)
        _acknowledgedIds.insert(id);
    else
        ++_unacknowledged;
    _alarms.insert(id, std::move(alarm));
    return true;
}

// Only acknowledged alarms can be evicted. When all tracked alarms are unacknowledged, new ones go
// untracked.
bool AlarmAnnunciator::makeRoom()
{
    if (_acknowledgedIds.empty())
        return false;
    forget(*_acknowledgedIds.begin());
    return true;
}

// Does nothing on a second call, which keeps _unacknowledged and _acknowledgedIds in step with the
// flag.
void AlarmAnnunciator::markAcknowledged(Alarm &a)
{
    if (a.acknowledged)
        return;
    a.acknowledged = true;
    --_unacknowledged;
    _acknowledgedIds.insert(a.id);
}

// The first untracked alarm creates one inactive Link gap alarm with count 1. Each later one bumps
// its repeats (2, 3, …) and rewrites the message. Once the gap is acknowledged it is forgotten,
// and the next overflow starts a new gap at 1. The log line is written once until clearTracked.
void AlarmAnnunciator::countUntracked(const Alarm &alarm)
{
    Q_UNUSED(alarm);
    // Every tracked alarm is unacknowledged: this one is in the journal but
    // not counted. One gap alarm of the console says how many are not.
    Alarm *gap = find(_overflowGap);
    const QString base = globals::tr(QStringLiteral("同时未确认的报警超过 %1 条，另有 %2 条只记入报警日志"),
                                     QStringLiteral("More than %1 unacknowledged alarms at once: %2 more are in the journal only"));
    if (gap && !gap->acknowledged) {
        ++gap->repeats;
        gap->message = base.arg(MaxTracked).arg(gap->repeats);
        journal(*gap, JournalEvent::Raised);
        changed();
        return;
    }
    if (!std::exchange(_overflowLogged, true))
        logLine(QStringLiteral("Alarm: more than %1 unacknowledged alarms at once; further ones are journalled only").arg(MaxTracked));
    Alarm g;
    g.subject = AlarmSubject::host(_host);
    if (_labeler)
        g.label = _labeler(g.subject);
    // As a Link alarm it bypasses the limit, so track(g) always succeeds and _nextId is its id.
    g.kind = AlarmKind::Link;
    g.condition = QLatin1String(alarmcondition::Lost);
    g.episode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The instance equals its unique episode, so each gap has its own key and never joins
    // anything.
    g.instance = g.episode;
    g.message = base.arg(MaxTracked).arg(1);
    g.raisedAt = _clock();
    g.active = false;
    journal(g, JournalEvent::Raised);
    track(g);
    _overflowGap = _nextId;
    publishCount();
    changed();
    updateSound(true);
}

// Takes a gap the journal recorded. It keeps the row's gap condition, or the generic one, and uses
// the episode (or else the row id) as its instance. A gap already tracked is ignored.
void AlarmAnnunciator::trackGap(const JournalEntry &row)
{
    Alarm g;
    g.subject = AlarmSubject::host(_host);
    g.label = row.device;
    g.kind = AlarmKind::Link;
    g.condition = alarmcondition::isGap(row.condition) ? row.condition : QLatin1String(alarmcondition::Gap);
    g.episode = row.episode;
    g.instance = row.episode.isEmpty() ? QString::number(row.id) : row.episode;
    g.message = row.message;
    g.raisedAt = row.time;
    g.active = false;
    if (_byKey.contains(alarmKey(g)))
        return;
    track(g);
    // Link kind is always tracked, so _nextId is the gap's id here.
    _latestNew = *find(_nextId);
    _pendingIds.append(_nextId);
    if (_pendingNew++ == 0)
        _pendingSince.start();
    // The notice is sent at once rather than coalesced; its count includes any live alarms still
    // pending.
    flushNotification();
    publishCount();
    changed();
    updateSound(true);
}

// Active alarms of this subject and kind become inactive and are journalled as cleared.
// Acknowledged ones are forgotten; unacknowledged ones stay until acknowledged. _unacknowledged
// does not change, so count and sound are left alone.
void AlarmAnnunciator::clearAlarms(const AlarmSubject &subject, AlarmKind kind)
{
    const QString subjectKey = subject.key();
    if (!_bySubject.contains(subjectKey))
        return;
    bool any = false;
    // A copy is taken because forget() removes entries from _bySubject during the loop.
    const QList<quint64> ids = _bySubject.values(subjectKey);
    for (quint64 id : ids) {
        Alarm *a = find(id);
        if (!a || a->kind != kind || !a->active)
            continue;
        a->active = false;
        journal(*a, JournalEvent::Cleared);
        if (a->acknowledged)
            forget(id);
        any = true;
    }
    if (any)
        changed();
}

// Removes the alarm from every index and adjusts either the acknowledged set or the counter,
// according to its flag. Unknown ids are ignored.
void AlarmAnnunciator::forget(quint64 id)
{
    const auto it = _alarms.find(id);
    if (it == _alarms.end())
        return;
    _byKey.remove(alarmKey(*it));
    _bySubject.remove(it->subject.key(), id);
    if (it->acknowledged)
        _acknowledgedIds.erase(id);
    else
        --_unacknowledged;
    _alarms.erase(it);
}

// --- acknowledgement -----------------------------------------------------------

bool AlarmAnnunciator::acknowledge(quint64 id)
{
    return acknowledgeOne(id, true);
}

// journalIt is false for acknowledgements that came from the journal itself. An acknowledged alarm
// that is still active stays tracked until it clears.
bool AlarmAnnunciator::acknowledgeOne(quint64 id, bool journalIt)
{
    Alarm *a = find(id);
    if (!a || a->acknowledged)
        return false;
    markAcknowledged(*a);
    if (journalIt)
        journal(*a, JournalEvent::Acknowledged, _console);
    if (!a->active)
        forget(id);
    publishCount();
    changed();
    updateSound();
    return true;
}

int AlarmAnnunciator::acknowledgeDevice(const QString &deviceId, const QString &address)
{
    // Covers every tracked alarm of the subject, of any kind.
    const QList<quint64> ids = _bySubject.values(AlarmSubject::of(deviceId, address).key());
    return acknowledgeIds(ids);
}

int AlarmAnnunciator::acknowledgeAll()
{
    QList<quint64> ids;
    for (const Alarm &a : std::as_const(_alarms))
        if (!a.acknowledged)
            ids.append(a.id);
    return acknowledgeIds(ids);
}

// Each subject is handled once. Only alarms raised at or before until are taken, so one raised
// after the operator's view was drawn stays unacknowledged.
int AlarmAnnunciator::acknowledgeShown(const QList<AlarmSubject> &subjects, const QDateTime &until)
{
    QList<quint64> ids;
    QSet<QString> seen;
    for (const AlarmSubject &s : subjects) {
        const QString key = s.key();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        for (quint64 id : _bySubject.values(key)) {
            const Alarm *a = find(id);
            if (a && !a->acknowledged && a->raisedAt <= until)
                ids.append(id);
        }
    }
    return acknowledgeIds(ids);
}

// Episodes acknowledged elsewhere are matched by episode id and not journalled again.
int AlarmAnnunciator::acknowledgeEpisodes(const QStringList &episodes)
{
    const QSet<QString> wanted(episodes.cbegin(), episodes.cend());
    QList<quint64> ids;
    for (const Alarm &a : std::as_const(_alarms))
        if (!a.acknowledged && wanted.contains(a.episode))
            ids.append(a.id);
    return acknowledgeIds(ids, false);
}

// While blocked, changed() and publishCount() do nothing; updateSound still runs for each alarm.
// The calls after the blocker then report the final count once.
int AlarmAnnunciator::acknowledgeIds(const QList<quint64> &ids, bool journalIt)
{
    int acknowledged = 0;
    // One change signal for the lot: a burst of thousands must not repaint
    // the tray thousands of times.
    {
        const QSignalBlocker block(this);
        for (quint64 id : ids)
            if (acknowledgeOne(id, journalIt))
                ++acknowledged;
    }
    if (acknowledged > 0) {
        publishCount();
        changed();
    }
    return acknowledged;
}

// --- state ---------------------------------------------------------------------

QList<Alarm> AlarmAnnunciator::unacknowledged() const
{
    QList<Alarm> list;
    for (const Alarm &a : std::as_const(_alarms))
        if (!a.acknowledged)
            list.append(a);
    std::sort(list.begin(), list.end(), [](const Alarm &a, const Alarm &b) { return a.id > b.id; });
    return list;
}

bool AlarmAnnunciator::hasUnacknowledged(const QString &deviceId, const QString &address) const
{
    const QString key = AlarmSubject::of(deviceId, address).key();
    // Walks only this subject's entries in the multi-hash instead of every alarm.
    for (auto it = _bySubject.constFind(key); it != _bySubject.cend() && it.key() == key; ++it) {
        const auto a = _alarms.constFind(it.value());
        if (a != _alarms.cend() && !a->acknowledged)
            return true;
    }
    return false;
}

// Includes acknowledged alarms that are still active, newest first.
QList<Alarm> AlarmAnnunciator::alarms() const
{
    QList<Alarm> list = _alarms.values();
    std::sort(list.begin(), list.end(), [](const Alarm &a, const Alarm &b) { return a.id > b.id; });
    return list;
}

std::optional<Alarm> AlarmAnnunciator::alarm(quint64 id) const
{
    const auto it = _alarms.constFind(id);
    if (it == _alarms.cend())
        return std::nullopt;
    return *it;
}

// --- sound and mute --------------------------------------------------------------

AlarmAnnunciator::Silence AlarmAnnunciator::silence() const
{
    // Precedence is sound off, then mute, then player failure; only the first that applies is
    // reported.
    if (!_soundEnabled)
        return Silence::SoundOff;
    if (isMuted())
        return Silence::Muted;
    if (_player && !_player->failure().isEmpty())
        return Silence::PlayerFailed;
    return Silence::None;
}

QString AlarmAnnunciator::silenceText() const
{
    switch (silence()) {
    case Silence::None:
        return {};
    case Silence::SoundOff:
        return globals::tr(QStringLiteral("报警声音已关闭"), QStringLiteral("Alarm sound is off"));
    case Silence::Muted:
        return globals::tr(QStringLiteral("报警已静音"), QStringLiteral("Alarms muted"));
    case Silence::PlayerFailed:
        // The player's own failure text follows the colon.
        return globals::tr(QStringLiteral("无法播放报警声音"), QStringLiteral("Alarm sound cannot play"))
               + globals::tr(QStringLiteral("："), QStringLiteral(": ")) + _player->failure();
    }
    return {};
}

void AlarmAnnunciator::setSilence()
{
    // The player's reason may change while the kind stays: always tell.
    emit silenceChanged();
}

void AlarmAnnunciator::mute(int minutes)
{
    // The deadline is on the monotonic clock, so wall-clock changes do not shorten or extend it.
    // Example: mute(5) at 1000 ms sets 301000. A negative or zero duration gives a deadline that
    // is already reached, which isMuted reads as not muted.
    _mutedUntilMs = monotonicNow() + qint64(std::max(0, minutes)) * 60 * 1000;
    emit muteChanged();
    updateSound();
    setSilence();
}

void AlarmAnnunciator::unmute()
{
    // Signals only if a mute was set, even an expired one; sound is re-evaluated either way.
    const bool was = _mutedUntilMs.has_value();
    _mutedUntilMs.reset();
    if (was) {
        emit muteChanged();
        setSilence();
    }
    updateSound();
}

bool AlarmAnnunciator::isMuted() const
{
    return _mutedUntilMs && monotonicNow() < *_mutedUntilMs;
}

qint64 AlarmAnnunciator::muteRemainingSeconds() const
{
    if (!isMuted())
        return 0;
    const qint64 ms = *_mutedUntilMs - monotonicNow();
    // Rounds up: 1500 ms left gives 2 s, and 1 ms gives 1, so a running mute never reads 0.
    return (ms + 999) / 1000;
}

// An expiry is noticed only when this is called. It then drops the deadline, signals, and restarts
// sound if alarms are unacknowledged.
void AlarmAnnunciator::checkMute()
{
    if (_mutedUntilMs && !isMuted()) {
        _mutedUntilMs.reset();
        emit muteChanged();
        updateSound();
        setSilence();
    }
}

void AlarmAnnunciator::flushNotification()
{
    // Stopping the timer lets direct calls flush early without a second, empty firing.
    _coalesce->stop();
    if (_pendingNew == 0)
        return;
    const int count = std::exchange(_pendingNew, 0);
    // _notifiedIds names the alarms of the notice just sent; the pending list starts empty again.
    _notifiedIds = std::exchange(_pendingIds, {});
    emit notificationReady(globals::tr(QStringLiteral("报警提醒"), QStringLiteral("Alarm")),
                           notificationText(count, _latestNew), count);
}

QString AlarmAnnunciator::notificationText(int count, const Alarm &latest)
{
    // One alarm gives "label: message"; more give a count, for example "4 new alarms".
    if (count == 1)
        return alarmLabel(latest) + QStringLiteral(": ") + latest.message;
    return globals::tr(QStringLiteral("%1 条新报警"), QStringLiteral("%1 new alarms")).arg(count);
}

// _nextId is kept, so ids stay unique across resets. _toldCount is kept too, so the next
// publishCount reports 0 if it differs.
void AlarmAnnunciator::clearTracked()
{
    _alarms.clear();
    _byKey.clear();
    _bySubject.clear();
    _acknowledgedIds.clear();
    _unacknowledged = 0;
    _overflowGap = 0;
    _overflowLogged = false;
}

void AlarmAnnunciator::reset()
{
    // Rows of what came in while the journal was being read are still this
    // host's: written now (at worst a second episode of an alarm already
    // open), never dropped.
    if (std::exchange(_restoring, false) && _journal)
        for (JournalEntry &row : std::exchange(_deferred, {}))
            _journal->append(std::move(row));
    _deferred.clear();
    clearTracked();
    _pendingNew = 0;
    _pendingIds.clear();
    _notifiedIds.clear();
    _coalesce->stop();
    // A mute was the operator's answer to the previous host's alarms.
    if (std::exchange(_mutedUntilMs, std::nullopt)) {
        emit muteChanged();
        setSilence();
    }
    publishCount();
    changed();
    updateSound();
}

// Keeps any mute. Setting _restoring makes journal() hold rows back until restore() or reset().
void AlarmAnnunciator::beginRestore()
{
    clearTracked();
    _pendingNew = 0;
    _pendingIds.clear();
    _notifiedIds.clear();
    _coalesce->stop();
    _restoring = true;
    publishCount();
    changed();
    updateSound();
}

void AlarmAnnunciator::restore(const QList<OpenEpisode> &episodes)
{
    // What came in while the journal was read is tracked already (counted
    // and heard at once); its rows waited. An alarm the journal holds open
    // is that episode: the live one merges into it and its new-episode row
    // is not written.
    QList<Alarm> live = _alarms.values();
    // Sorted by ascending id, so live alarms are merged in arrival order.
    std::sort(live.begin(), live.end(), [](const Alarm &x, const Alarm &y) { return x.id < y.id; });
    clearTracked();
    for (const OpenEpisode &open : episodes) {
        const JournalEntry &row = open.raised;
        Alarm a;
        a.kind = row.kind;
        a.subject = a.kind == AlarmKind::Link ? AlarmSubject::host(_host)
                                              : AlarmSubject::of(row.deviceId, row.address.isEmpty() ? row.device : row.address);
        a.label = row.device;
        a.condition = row.condition;
        if (a.condition.isEmpty())
            // Rows written before conditions were recorded.
            a.condition = a.kind == AlarmKind::Offline ? QLatin1String(alarmcondition::Offline)
                          : a.kind == AlarmKind::Link  ? QLatin1String(alarmcondition::Link)
                                                       : valueCondition(row.message, row.deviceId);
        a.message = row.message;
        a.raisedAt = row.time;
        a.episode = row.episode;
        a.repeats = std::max(1, row.repeats);
        a.active = open.active;
        a.acknowledged = open.acknowledged;
        // Rows not from live input and gap rows get an instance, so they never merge with or join
        // live alarms.
        if (row.origin != JournalOrigin::Live || alarmcondition::isGap(a.condition))
            a.instance = row.episode;
        // Two open episodes of one alarm (written before identities were
        // language-free) both stay: each is shown and acknowledged.
        if (_byKey.contains(alarmKey(a)))
            a.instance = row.episode;
        if (!track(a))
            countUntracked(a);
    }
    QHash<QString, QString> merged;   // live episode -> the journal's
    for (const Alarm &l : std::as_const(live)) {
        Alarm *r = find(_byKey.value(alarmKey(l)));
        // A live alarm merges into the journal's alarm with the same key, or with a joinable one,
        // but only into one without an instance. It keeps the journal's episode and takes over the
        // live message unless that came from the list.
        if (!r && l.kind == AlarmKind::Value && l.instance.isEmpty())
            r = findJoinable(l.subject, l.condition);
        if (r && r->instance.isEmpty()) {
            merged.insert(l.episode, r->episode);
            if (!l.fromList)
                r->message = l.message;
            if (l.active && !r->active) {
                // Back since it cleared: the same episode once more.
                r->active = true;
                ++r->repeats;
                journal(*r, JournalEvent::Raised);
            }
            if (l.acknowledged)
                markAcknowledged(*r);
            // Acknowledged and cleared after merging: nothing is left to show.
            if (r->acknowledged && !r->active)
                forget(r->id);
            continue;
        }
        // A live alarm with no match is tracked again under a new id.
        if (!track(l))
            countUntracked(l);
    }
    _restoring = false;
    // Rows of merged episodes are renamed to the journal's episode. Their first raised row
    // (repeats 1) is skipped because the journal already holds that episode.
    for (JournalEntry row : std::exchange(_deferred, {})) {
        if (const auto it = merged.constFind(row.episode); it != merged.cend()) {
            if (row.event == JournalEvent::Raised && row.repeats == 1)
                continue;   // the episode is the journal's, written already
            row.episode = *it;
        }
        if (_journal)
            _journal->append(std::move(row));
    }
    publishCount();
    changed();
    updateSound(true);
    // The count reported includes acknowledged alarms that are still active.
    emit restored(int(_alarms.size()));
}

// Builds one journal row. The console is filled only for acknowledgements made here. While a
// restore runs the row is deferred; without a journal nothing is written.
void AlarmAnnunciator::journal(const Alarm &alarm, JournalEvent event, const QString &console)
{
    if (!_journal)
        return;
    JournalEntry e;
    e.time = _clock();
    e.device = alarmLabel(alarm);
    e.kind = alarm.kind;
    e.event = event;
    e.message = alarm.message;
    e.console = console;
    e.episode = alarm.episode;
    e.repeats = alarm.repeats;
    e.lastTime = e.time;
    e.deviceId = alarm.subject.deviceId;
    // A host subject's address is not written, so only device rows carry one.
    e.address = alarm.subject.isHost() ? QString() : alarm.subject.address;
    e.condition = alarm.condition;
    // Only the raised row is the gap: its acknowledgement is an ordinary row.
    if (event == JournalEvent::Raised && alarmcondition::isGap(alarm.condition))
        e.origin = JournalOrigin::Gap;
    // Only its first raising was already there when the list was read; a
    // return after clearing is news.
    e.standing = alarm.fromList && event == JournalEvent::Raised && alarm.repeats == 1;
    if (_restoring)
        _deferred.append(std::move(e));
    else
        _journal->append(std::move(e));
}

// Plays while wanted and not yet playing, and stops when no longer wanted. A player with a failure
// text is restarted only when retryFailed is set, which new alarms pass.
void AlarmAnnunciator::updateSound(bool retryFailed)
{
    if (!_player)
        return;
    const bool wanted = _soundEnabled && _unacknowledged > 0 && !isMuted();
    if (wanted && !_player->isPlaying() && (retryFailed || _player->failure().isEmpty()))
        _player->play();
    else if (!wanted && _player->isPlaying())
        _player->stop();
}

void AlarmAnnunciator::publishCount()
{
    // Blocked during a run of acknowledgements: told once after it.
    if (_unacknowledged == _toldCount || signalsBlocked())
        return;
    _toldCount = _unacknowledged;
    emit countChanged(_toldCount);
}
