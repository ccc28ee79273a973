#include "alarm/DataAgeTracker.h"

#include "alarm/DataAge.h"
#include "event/Events.h"

DataAgeTracker::DataAgeTracker(QObject *parent)
    // UTC: ages are differences, never shown as a time of day, and the local
    // clock costs a time zone look-up on every pushed sample.
    : QObject(parent), _clock([] { return QDateTime::currentDateTimeUtc(); }), _since(_clock())
{
}

void DataAgeTracker::setClock(Clock clock)
{
    _clock = std::move(clock);
    _since = _clock();
}

QDateTime DataAgeTracker::lastHeard(const QString &deviceId) const
{
    const auto it = _last.constFind(deviceId);
    return it != _last.cend() ? *it : _since;
}

void DataAgeTracker::listen(EventBus &bus)
{
    _sub = bus.on<SonavelEvent>([this](const SonavelEvent &e) { record(e.data.id); });
}

void DataAgeTracker::record(const QString &deviceId)
{
    // One look-up per sample: this runs for every reading the host pushes.
    auto it = _last.find(deviceId);
    if (it == _last.end()) {
        if (_last.size() >= MaxDevices)
            return;
        it = _last.insert(deviceId, _since);
    }
    const QDateTime now = _clock();
    const bool wasStale = dataage::isStale(*it, now, _thresholdSeconds);
    *it = now;
    if (wasStale)
        emit freshened(deviceId);
}

void DataAgeTracker::setThresholdSeconds(qint64 seconds)
{
    _thresholdSeconds = std::max<qint64>(1, seconds);
    emit thresholdChanged();
}

bool DataAgeTracker::isStale(const QString &deviceId) const
{
    return dataage::isStale(lastHeard(deviceId), _clock(), _thresholdSeconds);
}

QString DataAgeTracker::ageText(const QString &deviceId) const
{
    return dataage::ageText(lastHeard(deviceId), _clock(), _thresholdSeconds);
}

void DataAgeTracker::reset()
{
    _last.clear();
    _since = _clock();
}
