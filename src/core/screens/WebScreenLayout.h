#pragma once

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

#include "bean/DeviceDetailCustom.h"

// One card on the web large screen.
struct PlacedSensor
{
    DeviceDetailCustom sensor;
    double left = 0;   // from the left of the drawing area, pixels
    double top = 0;    // from the top of the drawing area, pixels
    // False while the device list has not (or no longer) named this id: the
    // card keeps its place and is shown as unknown until the device appears.
    bool known = true;

    bool operator==(const PlacedSensor &) const = default;
};

enum class BackgroundFit { Contain, Cover, Fill };

namespace WebScreen {

inline constexpr char SensorsKey[] = "web_large_screen_sensors";
inline constexpr char BackgroundKey[] = "web_large_screen_bg";
inline constexpr char FitKey[] = "web_large_screen_fit";

inline constexpr double CardWidth = 150;
inline constexpr double CardHeight = 80;
// The picture travels base64 in the preferences, a third larger again.
inline constexpr qint64 MaxBackgroundBytes = 8 * 1024 * 1024;
// Stored positions beyond any screen are pulled back, so a damaged store
// cannot ask the painter for absurd coordinates.
inline constexpr double MaxStoredCoordinate = 32768;

QString fitName(BackgroundFit fit);
// Contain when nothing matches.
BackgroundFit fitFromName(const QString &name);

// Finds the current record of a device id; null when the list has none.
using DeviceLookup = std::function<const DeviceDetailCustom *(const QString &deviceId)>;

struct LoadResult
{
    QList<PlacedSensor> sensors;
    QString error;   // empty when the text decoded
};
// Reads the stored card list. Any element that is not an object with a
// text "sensorId" and numeric "left" and "top" fails the whole read (empty
// list and the reason). A card whose device the list does not know (yet) is
// kept, marked unknown, holding just its id.
LoadResult readPlacedSensors(const QString &text, const DeviceLookup &lookup);
// [{"sensorId", "left", "top"}, ...] in list order.
QString writePlacedSensors(const QList<PlacedSensor> &sensors);

// Where the card placed after `placedCount` others goes: a diagonal staircase
// of ten steps from (100, 100).
QPointF placementFor(qsizetype placedCount);
// The stored position of a card released with its top-left corner at
// `topLeftInArea` (drawing-area coordinates): inside the area, wholly
// visible where the area is large enough for a card.
QPointF dropPosition(QPointF topLeftInArea, QSizeF areaSize);

// Gives every card the current record of its device (first match). A card
// whose device is missing keeps its last record. Returns the indexes whose
// card changed.
QList<qsizetype> refreshPlaced(QList<PlacedSensor> &sensors, const DeviceLookup &lookup);
bool anyPlacedAlarm(const QList<PlacedSensor> &sensors);

// The alarm blink: while an alarm lasts the canvas alternates every tick;
// once it ends the canvas stays plain.
struct BlinkState
{
    bool hasAlarm = false;
    bool blink = false;
    // One tick with the current alarm state; true when the canvas must redraw.
    bool tick(bool alarmNow);
    bool red() const { return hasAlarm && blink; }
};

// "data:image/<ext>;base64,<bytes>" for a picked picture; nothing (and the
// reason in `error`) for an empty file or one above MaxBackgroundBytes.
std::optional<QString> backgroundDataUrl(const QString &fileName, const QByteArray &bytes, QString *error = nullptr);
// The bytes of a base64 data URL; nothing when the text is not one or it
// would decode to more than MaxBackgroundBytes.
std::optional<QByteArray> decodeDataUrl(const QString &dataUrl);

} // namespace WebScreen
