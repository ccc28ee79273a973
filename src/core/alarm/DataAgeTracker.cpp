#include "alarm/DataAgeTracker.h"


#include "alarm/DataAge.h"
#include "app/Globals.h"
#include "event/Events.h"

DataAgeTracker::DataAgeTracker(QObject *parent)
    : QObject(parent), _clock([] { return QDateTime::currentDateTime(); }), _monotonic(&dataage::steadyMs), _since(_monotonic())
{
}

void DataAgeTracker::setClock(Clock clock)
{
    _clock = std::move(clock);
    _since = now();
}

void DataAgeTracker::setMonotonicClock(MonotonicClock clock)
{
    _monotonic = clock ? std::move(clock) : MonotonicClock(&dataage::steadyMs);
    _since = now();
}

qint64 DataAgeTracker::silentMs(const QString &deviceId) const
{
    const auto it = _last.constFind(deviceId);
    return now() - (it != _last.cend() ? *it : _since);
}

void DataAgeTracker::listen(EventBus &bus)
{
    _sub = bus.on<SonavelEvent>([this](const SonavelEvent &e) {
        if (e.source.isEmpty() || _host.isEmpty() || e.source == _host)
            record(e.data.id);
    });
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
    const qint64 t = now();
    const bool wasStale = (t - *it) > _thresholdSeconds * 1000;
    *it = t;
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
    return linkDown() || silentMs(deviceId) > _thresholdSeconds * 1000;
}

QString DataAgeTracker::ageText(const QString &deviceId) const
{
    if (linkDown())
        return {};
    return dataage::ageText(silentMs(deviceId) / 1000, _thresholdSeconds);
}

QString DataAgeTracker::cardText(const QString &deviceId) const
{
    if (linkDown())
        return globals::tr(QStringLiteral("断线前的数据（%1 起断开）"), QStringLiteral("Values from before the outage (since %1)"))
            .arg(_linkDownSince.toString(QStringLiteral("HH:mm")));
    const QString age = ageText(deviceId);
    return age.isEmpty() ? QString() : globals::tr(QStringLiteral("数据 %1"), QStringLiteral("Data %1")).arg(age);
}

void DataAgeTracker::setLinkDown(bool down)
{
    if (down == linkDown())
        return;
    _linkDownSince = down ? _clock() : QDateTime();
    emit linkChanged();
}

void DataAgeTracker::reset()
{
    _last.clear();
    _since = now();
    _linkDownSince = {};
}
