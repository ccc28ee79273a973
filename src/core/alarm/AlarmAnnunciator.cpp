#include "alarm/AlarmAnnunciator.h"

#include <QTimer>

#include <algorithm>

#include "alarm/AlarmJournal.h"
#include "alarm/AlarmSoundPlayer.h"
#include "app/Globals.h"
#include "bean/PcTHSensorData.h"
#include "event/Events.h"
#include "util/Log.h"

AlarmAnnunciator::AlarmAnnunciator(QObject *parent)
    : QObject(parent), _clock([] { return QDateTime::currentDateTime(); }), _coalesce(new QTimer(this))
{
    _coalesce->setSingleShot(true);
    _coalesce->setInterval(DefaultCoalesceMs);
    connect(_coalesce, &QTimer::timeout, this, &AlarmAnnunciator::flushNotification);
    _settle = new QTimer(this);
    _settle->setSingleShot(true);
    _settle->setInterval(0);
    connect(_settle, &QTimer::timeout, this, &AlarmAnnunciator::alarmsSettled);
}

void AlarmAnnunciator::changed()
{
    emit alarmsChanged();
    if (!_settle->isActive() && !signalsBlocked())
        _settle->start();
}

QStringList AlarmAnnunciator::keysOf(const QString &name) const
{
    return _keysByName.values(name);
}

AlarmAnnunciator::~AlarmAnnunciator()
{
    if (_player)
        _player->stop();
}

void AlarmAnnunciator::setClock(Clock clock)
{
    _clock = std::move(clock);
}

void AlarmAnnunciator::setSoundPlayer(AlarmSoundPlayer *player)
{
    if (_player && _player != player)
        _player->stop();
    _player = player;
    updateSound();
}

void AlarmAnnunciator::setJournal(AlarmJournal *journal)
{
    _journal = journal;
}

void AlarmAnnunciator::setCoalesceMs(int ms)
{
    _coalesce->setInterval(std::max(0, ms));
}

void AlarmAnnunciator::listen(EventBus &bus)
{
    _sampleSub = bus.on<SonavelEvent>([this](const SonavelEvent &e) { observeSample(e.data); });
}

void AlarmAnnunciator::setSoundEnabled(bool enabled)
{
    _soundEnabled = enabled;
    updateSound();
}

QString AlarmAnnunciator::key(const QString &device, AlarmKind kind) const
{
    return alarmKindName(kind) + QLatin1Char('\n') + device;
}

void AlarmAnnunciator::observeSample(const PcTHSensorData &sample)
{
    if (sample.isAlarm)
        raise(sample.address, AlarmKind::Value, sample.message, sample.id);
    else
        clear(sample.address, AlarmKind::Value);

    if (sample.state.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0)
        raise(sample.address, AlarmKind::Offline,
              globals::tr(QStringLiteral("设备离线"), QStringLiteral("Device offline")), sample.id);
    else
        clear(sample.address, AlarmKind::Offline);
}

void AlarmAnnunciator::raise(const QString &device, AlarmKind kind, const QString &message, const QString &deviceId)
{
    const QString k = key(device, kind);
    auto it = _alarms.find(k);
    if (it != _alarms.end()) {
        if (it->active) {
            it->message = message;
            return;
        }
        // Cleared but not yet acknowledged: the same alarm is back; the
        // operator still has it in front of them, so it is not new.
        it->active = true;
        it->message = message;
        it->raisedAt = _clock();
        journal(*it, JournalEvent::Raised);
        changed();
        updateSound();
        return;
    }

    Alarm alarm;
    alarm.id = ++_nextId;
    alarm.device = device;
    alarm.deviceId = deviceId;
    if (_labeler)
        alarm.label = _labeler(device, deviceId);
    alarm.kind = kind;
    alarm.message = message;
    alarm.raisedAt = _clock();
    journal(alarm, JournalEvent::Raised);

    if (_alarms.size() >= MaxTracked) {
        if (!std::exchange(_overflowLogged, true))
            logLine(QStringLiteral("Alarm: more than %1 alarms at once; further ones are journalled only").arg(MaxTracked));
        return;
    }
    _alarms.insert(k, alarm);
    _keyById.insert(alarm.id, k);
    _keysByName.insert(device, k);
    if (!deviceId.isEmpty() && deviceId != device)
        _keysByName.insert(deviceId, k);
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
    updateSound();
}

void AlarmAnnunciator::clear(const QString &device, AlarmKind kind)
{
    // Every sample of a healthy device comes here twice: answer those
    // without building a key.
    if (!_keysByName.contains(device))
        return;
    const QString k = key(device, kind);
    auto it = _alarms.find(k);
    if (it == _alarms.end() || !it->active)
        return;
    it->active = false;
    journal(*it, JournalEvent::Cleared);
    if (it->acknowledged)
        forget(k);
    changed();
}

void AlarmAnnunciator::forget(const QString &k)
{
    const auto it = _alarms.find(k);
    if (it == _alarms.end())
        return;
    _keyById.remove(it->id);
    _keysByName.remove(it->device, k);
    if (!it->deviceId.isEmpty())
        _keysByName.remove(it->deviceId, k);
    _alarms.erase(it);
}

bool AlarmAnnunciator::acknowledge(quint64 id)
{
    const QString k = _keyById.value(id);
    auto it = _alarms.find(k);
    if (k.isEmpty() || it == _alarms.end() || it->acknowledged)
        return false;
    it->acknowledged = true;
    journal(*it, JournalEvent::Acknowledged, _console);
    if (!it->active)
        forget(k);
    setCount(_unacknowledged - 1);
    changed();
    updateSound();
    return true;
}

int AlarmAnnunciator::acknowledgeDevice(const QString &device)
{
    int n = 0;
    for (const QString &k : keysOf(device)) {
        const auto it = _alarms.constFind(k);
        if (it != _alarms.cend() && acknowledge(it->id))
            ++n;
    }
    return n;
}

int AlarmAnnunciator::acknowledgeAll()
{
    QList<quint64> ids;
    for (const Alarm &a : std::as_const(_alarms))
        if (!a.acknowledged)
            ids.append(a.id);
    return acknowledgeIds(ids);
}

int AlarmAnnunciator::acknowledgeNotified()
{
    return acknowledgeIds(std::exchange(_notifiedIds, {}));
}

int AlarmAnnunciator::acknowledgeIds(const QList<quint64> &ids)
{
    int acknowledged = 0;
    // One change signal for the lot: a burst of thousands must not repaint
    // the tray thousands of times.
    {
        const QSignalBlocker block(this);
        for (quint64 id : ids)
            if (acknowledge(id))
                ++acknowledged;
    }
    if (acknowledged > 0) {
        emit countChanged(_unacknowledged);
        changed();
    }
    return acknowledged;
}

QList<Alarm> AlarmAnnunciator::unacknowledged() const
{
    QList<Alarm> list;
    for (const Alarm &a : std::as_const(_alarms))
        if (!a.acknowledged)
            list.append(a);
    std::sort(list.begin(), list.end(), [](const Alarm &a, const Alarm &b) { return a.id > b.id; });
    return list;
}

bool AlarmAnnunciator::hasUnacknowledged(const QString &device) const
{
    for (const QString &k : keysOf(device)) {
        const auto it = _alarms.constFind(k);
        if (it != _alarms.cend() && !it->acknowledged)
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

void AlarmAnnunciator::mute(int minutes)
{
    _mutedUntil = _clock().addSecs(qint64(std::max(0, minutes)) * 60);
    emit muteChanged();
    updateSound();
}

void AlarmAnnunciator::unmute()
{
    _mutedUntil = {};
    emit muteChanged();
    updateSound();
}

bool AlarmAnnunciator::isMuted() const
{
    return _mutedUntil.isValid() && _clock() < _mutedUntil;
}

qint64 AlarmAnnunciator::muteRemainingSeconds() const
{
    if (!isMuted())
        return 0;
    const qint64 ms = _clock().msecsTo(_mutedUntil);
    return (ms + 999) / 1000;
}

void AlarmAnnunciator::checkMute()
{
    if (_mutedUntil.isValid() && !isMuted()) {
        _mutedUntil = {};
        emit muteChanged();
        updateSound();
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
    _keyById.clear();
    _keysByName.clear();
    _pendingNew = 0;
    _pendingIds.clear();
    _notifiedIds.clear();
    _coalesce->stop();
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
    _journal->append(std::move(e));
}

void AlarmAnnunciator::updateSound()
{
    if (!_player)
        return;
    const bool wanted = _soundEnabled && _unacknowledged > 0 && !isMuted();
    if (wanted && !_player->isPlaying())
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
