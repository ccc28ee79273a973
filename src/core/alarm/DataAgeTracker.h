#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>

#include "event/EventBus.h"

// When each device last sent a sample over the push connection, so a card
// can tell a silent sensor from a healthy one. Keyed by device id; bounded,
// since ids come from the host.
class DataAgeTracker : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxDevices = 100000;
    using Clock = std::function<QDateTime()>;

    explicit DataAgeTracker(QObject *parent = nullptr);

    // Also starts the watch again: a device never heard from counts from now.
    void setClock(Clock clock);
    QDateTime now() const { return _clock(); }
    void listen(EventBus &bus);

    void record(const QString &deviceId);
    // Invalid when the device has sent nothing since the console started.
    QDateTime lastSample(const QString &deviceId) const { return _last.value(deviceId); }
    // The last sample, or for a device that has sent none, when the watch
    // began: a sensor silent since start-up must not look healthy forever.
    QDateTime lastHeard(const QString &deviceId) const;

    void setThresholdSeconds(qint64 seconds);
    qint64 thresholdSeconds() const { return _thresholdSeconds; }
    bool isStale(const QString &deviceId) const;
    QString ageText(const QString &deviceId) const;

    // The host changed: its devices' ages start again.
    void reset();

signals:
    void thresholdChanged();
    // A device that was stale sent a sample (its card can drop the grey at once).
    void freshened(const QString &deviceId);

private:
    Clock _clock;
    QDateTime _since;
    QHash<QString, QDateTime> _last;
    qint64 _thresholdSeconds = 5 * 60;
    Subscription _sub;
};
