#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>

#include "event/EventBus.h"

// When each device last sent a sample over the push connection, so a card
// can tell a silent sensor from a healthy one. Keyed by device id; bounded,
// since ids come from the host.
//
// Ages are measured on a clock that never steps: a wall clock set back
// must not make a silent device look fresh. While the push link is down
// every value is from before the outage, and says since when.
class DataAgeTracker : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxDevices = 100000;
    using Clock = std::function<QDateTime()>;
    using MonotonicClock = std::function<qint64()>;   // milliseconds

    explicit DataAgeTracker(QObject *parent = nullptr);

    // The wall clock names the time of an outage. Setting either clock
    // starts the watch again: a device never heard from counts from now.
    void setClock(Clock clock);
    void setMonotonicClock(MonotonicClock clock);
    void listen(EventBus &bus);
    // Samples pushed by another host (queued before a switch) are not ours.
    void setHost(const QString &host) { _host = host; }

    void record(const QString &deviceId);
    // Milliseconds on the monotonic clock since the device's last sample,
    // or since the watch began for a device that has sent none: a sensor
    // silent since start-up must not look healthy forever.
    qint64 silentMs(const QString &deviceId) const;

    void setThresholdSeconds(qint64 seconds);
    qint64 thresholdSeconds() const { return _thresholdSeconds; }
    bool isStale(const QString &deviceId) const;
    // "5 min ago", empty while fresh (and while the link is down: then
    // cardText says more).
    QString ageText(const QString &deviceId) const;
    // What a card shows about the age of its values; empty while fresh.
    QString cardText(const QString &deviceId) const;

    // The push link went down (values stop being current) or came back.
    void setLinkDown(bool down);
    bool linkDown() const { return _linkDownSince.isValid(); }
    QDateTime linkDownSince() const { return _linkDownSince; }

    // The host changed: its devices' ages start again.
    void reset();

signals:
    void thresholdChanged();
    // A device that was stale sent a sample (its card can drop the grey at once).
    void freshened(const QString &deviceId);
    void linkChanged();

private:
    qint64 now() const { return _monotonic(); }

    Clock _clock;
    MonotonicClock _monotonic;
    qint64 _since = 0;
    QHash<QString, qint64> _last;
    qint64 _thresholdSeconds = 5 * 60;
    QDateTime _linkDownSince;
    QString _host;
    Subscription _sub;
};
