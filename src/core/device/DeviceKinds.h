#pragma once

#include <QString>
#include <QStringList>

struct DeviceDetail;
struct DeviceDetailCustom;

// How a device is presented: category names, value columns, English product
// labels and the card view kinds chosen from category and product id. All
// lookups are exact, case-sensitive comparisons; texts follow the current
// language.
namespace devicekinds {

// The host's category and state words, so that screens ask instead of
// spelling them.
bool isTemperatureHumidity(const QString &category);
bool isTemperatureHumidity(const DeviceDetailCustom &entry);
bool isUps(const QString &category);
bool isUps(const DeviceDetailCustom &entry);
bool isOnline(const DeviceDetail &device);
bool isOnline(const DeviceDetailCustom &entry);

// Display name of a device category; an unknown category is its own name.
QString getProductTypeText(const QString &category);

// English label of a product id ("Unknown sensor name" when unlisted).
QString getEnName(const QString &productId);

// Equally ordered column captions and measurement keys. An unknown category
// has neither.
struct ColumnConfig
{
    QStringList names;
    QStringList keys;
    bool operator==(const ColumnConfig &) const = default;
};
// The card's configuration.
ColumnConfig cardColumnConfig(const QString &category);
// The history table's configuration: the same rows except UPS.
ColumnConfig tableColumnConfig(const QString &category);

enum class RunningViewKind {
    TemperatureHumidity,
    Power,
    Smoke,
    Camera,
    AudibleVisual,
    WaterImmersion,
    InfraredIntrusion,
    WindSpeed,
    Generic,
};

enum class BottomViewKind {
    TemperatureHumidityLimits,
    SmokeAlarmSwitch,
    SilenceButton,
    WaterAlarmIndicator,
    AlarmScheduleButton,
    WindAlarmIndicator,
    Generic,
};

// The three-in-one product resolves to the temperature-humidity or the smoke
// kind by its device id, so neither function returns a separate kind for it.
RunningViewKind runningViewKind(const QString &productId, const QString &deviceId, const QString &category);
BottomViewKind bottomViewKind(const QString &productId, const QString &deviceId, const QString &category);

// The last two characters of the id are "_0".
bool isThreeInOneTemperatureHalf(const QString &deviceId);

// What one generic column shows for one measurement key.
struct ColumnValue
{
    enum class Kind { Number, AlarmBadge };
    Kind kind = Kind::Number;
    QString text;
    bool alarm = false;   // for the badge
};
ColumnValue genericColumnValue(const QString &key, const DeviceDetailCustom &entry);

// Running values: one fixed decimal (21.46 -> "21.5").
QString formatRunningValue(double value);
// Limits: the shortest form, always with a decimal point (10 -> "10.0").
QString formatLimit(double value);
// First 12 characters and "..." for longer names.
QString truncateName(const QString &name);

} // namespace devicekinds
