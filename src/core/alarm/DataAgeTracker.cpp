#include "alarm/DataAgeTracker.h"

#include "alarm/DataAge.h"
#include "event/Events.h"

DataAgeTracker::DataAgeTracker(QObject *parent)
    : QObject(parent), _clock([] { return QDateTime::currentDateTime(); })
{
}

void DataAgeTracker::listen(EventBus &bus)
{
    _sub = bus.on<SonavelEvent>([this](const SonavelEvent &e) { record(e.data.id); });
}

void DataAgeTracker::record(const QString &deviceId)
{
    if (_last.size() >= MaxDevices && !_last.contains(deviceId))
        return;
    _last.insert(deviceId, _clock());
}

void DataAgeTracker::setThresholdSeconds(qint64 seconds)
{
    _thresholdSeconds = std::max<qint64>(1, seconds);
    emit thresholdChanged();
}

bool DataAgeTracker::isStale(const QString &deviceId) const
{
    return dataage::isStale(lastSample(deviceId), _clock(), _thresholdSeconds);
}

QString DataAgeTracker::ageText(const QString &deviceId) const
{
    return dataage::ageText(lastSample(deviceId), _clock(), _thresholdSeconds);
}

void DataAgeTracker::reset()
{
    _last.clear();
}
