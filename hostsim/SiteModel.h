#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

namespace hostsim {

// The simulated site: the device list in the host's own JSON shape, plus the
// little hidden state that makes pushed values drift and alarms come and go.
//
// The JSON array is the single truth; every change (property writes, pushed
// samples, renames) is made on it, so a device list fetched at any moment
// agrees with what was pushed before.
class SiteModel
{
public:
    explicit SiteModel(quint32 seed = 1);

    // A fixed site of about fifty devices; values vary with the seed.
    static QJsonArray seededDevices(quint32 seed);
    static QJsonObject seededSettings();

    const QJsonArray &devices() const { return _devices; }
    void setDevices(const QJsonArray &devices);

    int indexOf(const QString &deviceId) const;
    QJsonObject device(const QString &deviceId) const;

    // "temp_alarm_switch", "humi_alarm_switch", "temp_min", "temp_max",
    // "humi_min", "humi_max"; unknown keys are ignored. False when the
    // device does not exist.
    bool writeProperties(const QString &deviceId, const QJsonObject &properties);
    // Silences the device and ends any alarm it is in; returns the sample
    // that tells listeners about it, or an empty object for an unknown id.
    QJsonObject clearAlarm(const QString &deviceId);
    bool rename(const QString &deviceId, const QString &name, const QJsonValue &orgName);
    bool setDescription(const QString &deviceId, const QString &description);
    // Applies the same limits to every temperature and humidity device.
    int applyLimitsToAll(const QJsonObject &limits);

    // Live values as the cloud property read reports them.
    bool liveValues(const QString &deviceId, double *temp, double *humi) const;

    // One push period: values drift, an alarm or an outage now and then;
    // every minute of periods (60) the two parts of the three-in-one sensor
    // at address 13 alarm together (period 20) and the cold aisle sensor
    // chatters across its upper limit (periods 35 to 46).
    static constexpr int ScriptPeriods = 60;
    static constexpr int SharedAddressPeriod = 20;
    static constexpr int ChatterFirst = 35;
    static constexpr int ChatterPeriods = 12;
    // Returns the samples to push, in the order they should go out.
    QList<QJsonObject> step();

    // Applies a pushed sample to the list so a later fetch shows it.
    void applySample(const QJsonObject &sample);

    QJsonObject sampleFor(int index, const QString &message) const;

    // The device list as the host writes it on the wire.
    static QByteArray serialize(const QJsonArray &devices);
    // Writes whole-number readings and limits of compact JSON text as "25.0".
    static QByteArray keepReadingsFractional(const QByteArray &compactJson);

private:
    struct Unseeded {};
    SiteModel(Unseeded, quint32 seed) : _rng(seed) {}

    enum class Kind { TempHumi, Binary, Analog, Camera, Hub };
    struct Sim
    {
        double baseTemp = 0;
        double spreadTemp = 0;
        double baseHumi = 0;
        double spreadHumi = 0;
        double alarmTemp = 1;
        int alarmTicks = 0;
        int offlineTicks = 0;
    };

    Kind kindOf(const QJsonObject &element) const;
    Sim &simFor(int index);
    void recomputeAlarmFlags(QJsonObject &element) const;
    bool sampleIsAlarm(const QJsonObject &element) const;
    QString alarmMessage(const QJsonObject &element) const;
    QString normalMessage(const QJsonObject &element) const;
    double jitter(double spread);

    QJsonArray _devices;
    QHash<QString, Sim> _sim;
    // The scripted part of the site's day: both parts of the three-in-one
    // sensor (one bus address) alarming together, and a sensor chattering
    // at its threshold.
    void scriptedEvents(QList<QJsonObject> &events);

    QRandomGenerator _rng;
    int _roundRobin = 0;
    int _steps = 0;
};

QString deviceIdOf(const QJsonObject &element);

} // namespace hostsim
