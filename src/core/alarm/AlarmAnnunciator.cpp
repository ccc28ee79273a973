#include "alarm/AlarmAnnunciator.h"

#include <QSet>
#include <QTimer>
#include <QUuid>

#include <algorithm>

#include "alarm/AlarmJournal.h"
#include "alarm/DataAge.h"
#include "alarm/AlarmSoundPlayer.h"
#include "app/Globals.h"
#include "bean/DeviceDetailCustom.h"
#include "bean/PcTHSensorData.h"
#include "event/Events.h"
#include "util/Log.h"

namespace {

bool isOfflineState(const QString &state)
{
    return state.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0;
}

} // namespace

AlarmAnnunciator::AlarmAnnunciator(QObject *parent)
    : QObject(parent), _clock([] { return QDateTime::currentDateTime(); }), _monotonic(&dataage::steadyMs),
      _coalesce(new QTimer(this))
{
    _coalesce->setSingleShot(true);
    _coalesce->setInterval(DefaultCoalesceMs);
    connect(_coalesce, &QTimer::timeout, this, &AlarmAnnunciator::flushNotification);
    _settle = new QTimer(this);
    _settle->setSingleShot(true);
    _settle->setInterval(0);
    connect(_settle, &QTimer::timeout, this, &AlarmAnnunciator::alarmsSettled);
}

AlarmAnnunciator::~AlarmAnnunciator()
{
    if (_player) {
        _player->setStateListener({});
        _player->stop();
    }
}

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

void AlarmAnnunciator::setMonotonicClock(MonotonicClock clock)
{
    _monotonic = clock ? std::move(clock) : MonotonicClock(&dataage::steadyMs);
}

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

void AlarmAnnunciator::setJournal(AlarmJournal *journal)
{
    if (_journal)
        disconnect(_journal, &AlarmJournal::remoteAcknowledged, this, nullptr);
    _journal = journal;
    if (_journal)
        connect(_journal, &AlarmJournal::remoteAcknowledged, this, &AlarmAnnunciator::acknowledgeEpisodes);
}

void AlarmAnnunciator::setCoalesceMs(int ms)
{
    _coalesce->setInterval(std::max(0, ms));
}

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

QString AlarmAnnunciator::alarmKey(const AlarmSubject &subject, AlarmKind kind, const QString &condition)
{
    QString k = alarmKindName(kind) + QLatin1Char('\n') + subject.key();
    if (kind == AlarmKind::Value)
        k += QLatin1Char('\n') + condition;
    return k;
}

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
    const AlarmSubject subject = AlarmSubject::of(sample.id, sample.address);
    const bool offline = isOfflineState(sample.state);

    // Every sample of a healthy device comes here: answer those without
    // building a key when nothing of the device is tracked.
    const bool tracked = _bySubject.contains(subject.key());
    if (sample.isAlarm)
        raiseAlarm(subject, AlarmKind::Value, sample.message.trimmed(), sample.message, false);
    else if (!offline && tracked)
        // An offline device reports no values: only a reading of an online
        // device says a value is normal again.
        clearAlarms(subject, AlarmKind::Value);

    if (offline)
        raiseAlarm(subject, AlarmKind::Offline, {}, globals::tr(QStringLiteral("设备离线"), QStringLiteral("Device offline")),
                   false);
    else if (tracked)
        clearAlarms(subject, AlarmKind::Offline);
}

void AlarmAnnunciator::observeListedDevice(const DeviceDetailCustom &entry)
{
    const AlarmSubject subject = AlarmSubject::of(entry.deviceDetail.id, entry.deviceDetail.address);
    if (entry.isOffline()) {
        raiseAlarm(subject, AlarmKind::Offline, {}, globals::tr(QStringLiteral("设备离线"), QStringLiteral("Device offline")),
                   true);
        return;
    }
    if (!entry.anyAlarm())
        return;
    QStringList what;
    if (entry.isAlarmTemp)
        what << globals::tr(QStringLiteral("温度报警"), QStringLiteral("temperature alarm"));
    if (entry.isAlarmHumi)
        what << globals::tr(QStringLiteral("湿度报警"), QStringLiteral("humidity alarm"));
    if (what.isEmpty())
        what << globals::tr(QStringLiteral("报警"), QStringLiteral("alarm"));
    const QString message = globals::tr(QStringLiteral("设备列表显示：%1"), QStringLiteral("Device list shows: %1"))
                                .arg(what.join(globals::tr(QStringLiteral("、"), QStringLiteral(", "))));
    raiseAlarm(subject, AlarmKind::Value, {}, message, true);
}

void AlarmAnnunciator::raise(const QString &device, AlarmKind kind, const QString &message, const QString &deviceId)
{
    const AlarmSubject subject = AlarmSubject::of(deviceId, device);
    raiseAlarm(subject, kind, kind == AlarmKind::Value ? message.trimmed() : QString(), message, false);
}

void AlarmAnnunciator::clear(const QString &device, AlarmKind kind, const QString &deviceId)
{
    clearAlarms(AlarmSubject::of(deviceId, device), kind);
}

int AlarmAnnunciator::announceFetched(const QList<JournalEntry> &rows)
{
    QList<quint64> ids;
    for (const JournalEntry &row : rows) {
        if (_alarms.size() >= MaxTracked)
            break;
        Alarm alarm;
        alarm.id = ++_nextId;
        alarm.subject = AlarmSubject::of(row.deviceId, row.device);
        alarm.label = row.device;
        alarm.kind = AlarmKind::Value;
        // Each logged alarm is its own past episode: the time keeps it apart
        // from a live alarm of the same condition, which it must not clear
        // or be merged into.
        alarm.condition = row.message + QLatin1Char('\n') + QString::number(row.time.toMSecsSinceEpoch());
        alarm.message = row.message;
        alarm.raisedAt = row.time;
        alarm.active = false;
        alarm.episode = row.episode;
        const QString key = alarmKey(alarm.subject, alarm.kind, alarm.condition);
        if (_byKey.contains(key))
            continue;
        _alarms.insert(alarm.id, alarm);
        _byKey.insert(key, alarm.id);
        _bySubject.insert(alarm.subject.key(), alarm.id);
        ids.append(alarm.id);
    }
    if (ids.isEmpty())
        return 0;
    // Live alarms still waiting for their notice get theirs first; the
    // outage's are said apart, in one notice.
    flushNotification();
    _notifiedIds = ids;
    setCount(_unacknowledged + int(ids.size()));
    changed();
    updateSound(true);
    emit notificationReady(globals::tr(QStringLiteral("报警提醒"), QStringLiteral("Alarm")),
                           fetchedNotificationText(int(ids.size())), int(ids.size()));
    return int(ids.size());
}

QString AlarmAnnunciator::fetchedNotificationText(int count)
{
    return globals::tr(QStringLiteral("断线期间的报警：%1 条"), QStringLiteral("%1 alarms while disconnected")).arg(count);
}

void AlarmAnnunciator::raiseLinkLost(const QString &reason)
{
    const QString text = globals::tr(QStringLiteral("与动环主机的推送连接已断开"), QStringLiteral("Push link to the host lost"));
    raiseAlarm(AlarmSubject::host(_host), AlarmKind::Link, {},
               reason.isEmpty() ? text : text + globals::tr(QStringLiteral("："), QStringLiteral(": ")) + reason, false);
}

void AlarmAnnunciator::clearLinkLost()
{
    clearAlarms(AlarmSubject::host(_host), AlarmKind::Link);
}

bool AlarmAnnunciator::linkLost() const
{
    const quint64 id = _byKey.value(alarmKey(AlarmSubject::host(_host), AlarmKind::Link, {}));
    const auto it = _alarms.constFind(id);
    return it != _alarms.cend() && it->active;
}

void AlarmAnnunciator::raiseAlarm(const AlarmSubject &subject, AlarmKind kind, const QString &condition,
                                  const QString &message, bool fromList)
{
    const QString subjectKey = subject.key();
    QString k = alarmKey(subject, kind, condition);
    auto hit = _byKey.constFind(k);
    if (hit == _byKey.cend() && kind == AlarmKind::Value) {
        // A value alarm whose condition is not known yet (seen in the device
        // list) is the one the host now names; an alarm that names no
        // condition is whichever of the device's value alarms is active.
        for (auto it = _bySubject.constFind(subjectKey); it != _bySubject.cend() && it.key() == subjectKey; ++it) {
            Alarm *a = find(it.value());
            if (!a || a->kind != AlarmKind::Value || !a->active)
                continue;
            if (condition.isEmpty()) {
                hit = _byKey.constFind(alarmKey(subject, kind, a->condition));
                break;
            }
            if (a->condition.isEmpty()) {
                _byKey.remove(alarmKey(subject, kind, a->condition));
                a->condition = condition;
                a->message = message;
                _byKey.insert(k, a->id);
                changed();
                return;
            }
        }
    }

    if (hit != _byKey.cend()) {
        Alarm *a = find(*hit);
        if (!a)
            return;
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
    alarm.id = ++_nextId;
    alarm.subject = subject;
    if (_labeler)
        alarm.label = _labeler(subject);
    alarm.kind = kind;
    alarm.condition = condition;
    alarm.message = message;
    alarm.raisedAt = _clock();
    alarm.fromList = fromList;
    alarm.episode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    journal(alarm, JournalEvent::Raised);

    if (_alarms.size() >= MaxTracked) {
        if (!std::exchange(_overflowLogged, true))
            logLine(QStringLiteral("Alarm: more than %1 alarms at once; further ones are journalled only").arg(MaxTracked));
        return;
    }
    _alarms.insert(alarm.id, alarm);
    _byKey.insert(k, alarm.id);
    _bySubject.insert(subjectKey, alarm.id);
    _latestNew = alarm;
    _pendingIds.append(alarm.id);
    // Wait for a quiet moment so a burst makes one notification, but never
    // hold the first one back longer than MaxCoalesceMs.
    if (_pendingNew++ == 0)
        _pendingSince.start();
    if (_pendingSince.elapsed() < MaxCoalesceMs)
        _coalesce->start();
    setCount(_unacknowledged + 1);
    changed();
    // A player that failed earlier gets another chance with each new alarm.
    updateSound(true);
}

void AlarmAnnunciator::clearAlarms(const AlarmSubject &subject, AlarmKind kind)
{
    const QString subjectKey = subject.key();
    if (!_bySubject.contains(subjectKey))
        return;
    bool any = false;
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

void AlarmAnnunciator::forget(quint64 id)
{
    const auto it = _alarms.find(id);
    if (it == _alarms.end())
        return;
    _byKey.remove(alarmKey(it->subject, it->kind, it->condition));
    _bySubject.remove(it->subject.key(), id);
    _alarms.erase(it);
}

// --- acknowledgement -----------------------------------------------------------

bool AlarmAnnunciator::acknowledge(quint64 id)
{
    return acknowledgeOne(id, true);
}

bool AlarmAnnunciator::acknowledgeOne(quint64 id, bool journalIt)
{
    Alarm *a = find(id);
    if (!a || a->acknowledged)
        return false;
    a->acknowledged = true;
    if (journalIt)
        journal(*a, JournalEvent::Acknowledged, _console);
    if (!a->active)
        forget(id);
    setCount(_unacknowledged - 1);
    changed();
    updateSound();
    return true;
}

int AlarmAnnunciator::acknowledgeDevice(const QString &deviceId, const QString &address)
{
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

int AlarmAnnunciator::acknowledgeEpisodes(const QStringList &episodes)
{
    const QSet<QString> wanted(episodes.cbegin(), episodes.cend());
    QList<quint64> ids;
    for (const Alarm &a : std::as_const(_alarms))
        if (!a.acknowledged && wanted.contains(a.episode))
            ids.append(a.id);
    return acknowledgeIds(ids, false);
}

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
        emit countChanged(_unacknowledged);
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
    for (auto it = _bySubject.constFind(key); it != _bySubject.cend() && it.key() == key; ++it) {
        const auto a = _alarms.constFind(it.value());
        if (a != _alarms.cend() && !a->acknowledged)
            return true;
    }
    return false;
}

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
    _mutedUntilMs = monotonicNow() + qint64(std::max(0, minutes)) * 60 * 1000;
    emit muteChanged();
    updateSound();
    setSilence();
}

void AlarmAnnunciator::unmute()
{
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
    return (ms + 999) / 1000;
}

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
    _coalesce->stop();
    if (_pendingNew == 0)
        return;
    const int count = std::exchange(_pendingNew, 0);
    _notifiedIds = std::exchange(_pendingIds, {});
    emit notificationReady(globals::tr(QStringLiteral("报警提醒"), QStringLiteral("Alarm")),
                           notificationText(count, _latestNew), count);
}

QString AlarmAnnunciator::notificationText(int count, const Alarm &latest)
{
    if (count == 1)
        return alarmLabel(latest) + QStringLiteral(": ") + latest.message;
    return globals::tr(QStringLiteral("%1 条新报警"), QStringLiteral("%1 new alarms")).arg(count);
}

void AlarmAnnunciator::reset()
{
    _alarms.clear();
    _byKey.clear();
    _bySubject.clear();
    _pendingNew = 0;
    _pendingIds.clear();
    _notifiedIds.clear();
    _coalesce->stop();
    // A mute was the operator's answer to the previous host's alarms.
    if (std::exchange(_mutedUntilMs, std::nullopt)) {
        emit muteChanged();
        setSilence();
    }
    setCount(0);
    changed();
    updateSound();
}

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
    // Only its first raising was already there when the list was read; a
    // return after clearing is news.
    e.standing = alarm.fromList && event == JournalEvent::Raised && alarm.repeats == 1;
    _journal->append(std::move(e));
}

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

void AlarmAnnunciator::setCount(int count)
{
    if (count == _unacknowledged)
        return;
    _unacknowledged = count;
    emit countChanged(count);
}
