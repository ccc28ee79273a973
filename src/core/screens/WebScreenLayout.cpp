/*
 * Converts the web large screen's stored state to and from its saved forms, and computes how cards
 * are placed and drawn. Card lists travel as a compact JSON array holding only each card's sensor
 * id and position. On reading, the current device record is filled in through a DeviceLookup, and
 * refreshPlaced later brings the records up to date. Positions are clamped both when read and when
 * a card is dropped. BlinkState turns the alarm state, given at each tick, into redraw decisions.
 * The background picture is encoded to a base64 data URL and decoded back, both limited to
 * MaxBackgroundBytes.
 */
#include "screens/WebScreenLayout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace WebScreen {

QString fitName(BackgroundFit fit)
{
    // Contain breaks out to the final return, so Contain and any value outside the three names all
    // yield "contain".
    switch (fit) {
    case BackgroundFit::Cover:
        return QStringLiteral("cover");
    case BackgroundFit::Fill:
        return QStringLiteral("fill");
    case BackgroundFit::Contain:
        break;
    }
    return QStringLiteral("contain");
}

BackgroundFit fitFromName(const QString &name)
{
    // The match is exact and case-sensitive, so "Cover" falls back to Contain.
    for (BackgroundFit fit : {BackgroundFit::Contain, BackgroundFit::Cover, BackgroundFit::Fill}) {
        if (fitName(fit) == name)
            return fit;
    }
    return BackgroundFit::Contain;
}

namespace {
double storedCoordinate(double value)
{
    return std::clamp(value, -MaxStoredCoordinate, MaxStoredCoordinate);
}
} // namespace

LoadResult readPlacedSensors(const QString &text, const DeviceLookup &lookup)
{
    LoadResult result;
    // Empty text means nothing was stored yet: an empty list and no error.
    if (text.isEmpty())
        return result;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = parseError.errorString();
        return result;
    }
    if (!document.isArray()) {
        result.error = QStringLiteral("not a list");
        return result;
    }
    const QJsonArray array = document.array();
    QList<PlacedSensor> sensors;
    sensors.reserve(array.size());
    // On the first bad element the function returns at once. `sensors` is moved into the result
    // only after every element has passed, so a failed read never returns a partial list.
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue value = array.at(i);
        const QJsonValue id = value.toObject().value(QLatin1String("sensorId"));
        const QJsonValue left = value.toObject().value(QLatin1String("left"));
        const QJsonValue top = value.toObject().value(QLatin1String("top"));
        if (!value.isObject() || !id.isString() || !left.isDouble() || !top.isDouble()) {
            result.error = QStringLiteral("element %1 is not {\"sensorId\": text, \"left\": number, \"top\": number}").arg(i);
            return result;
        }
        PlacedSensor placed;
        placed.left = storedCoordinate(left.toDouble());
        placed.top = storedCoordinate(top.toDouble());
        // An empty lookup function counts as finding no device. The card then holds only its id
        // and is marked unknown.
        if (const DeviceDetailCustom *device = lookup ? lookup(id.toString()) : nullptr) {
            placed.sensor = *device;
        } else {
            placed.sensor.deviceDetail.id = id.toString();
            placed.known = false;
        }
        sensors.append(placed);
    }
    result.sensors = std::move(sensors);
    return result;
}

// Only the id and position are written. Everything else about the sensor is rebuilt through the
// lookup when the list is read back.
QString writePlacedSensors(const QList<PlacedSensor> &sensors)
{
    QJsonArray array;
    for (const PlacedSensor &placed : sensors) {
        QJsonObject element;
        element.insert(QStringLiteral("sensorId"), placed.sensor.deviceDetail.id);
        element.insert(QStringLiteral("left"), placed.left);
        element.insert(QStringLiteral("top"), placed.top);
        array.append(element);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QPointF placementFor(qsizetype placedCount)
{
    // The offset rises by 20 per card and wraps every ten cards. For example, 3 placed cards give
    // (160, 160), and 10 give (100, 100) again.
    const double offset = 100 + double((20 * placedCount) % 200);
    return {offset, offset};
}

QPointF dropPosition(QPointF topLeftInArea, QSizeF areaSize)
{
    // When the area is narrower than a card, for example 100 wide against 150, maxLeft is 0 and
    // the card is pinned to the left edge.
    const double maxLeft = std::max(0.0, areaSize.width() - CardWidth);
    const double maxTop = std::max(0.0, areaSize.height() - CardHeight);
    const auto clampFinite = [](double value, double high) {
        // A NaN or infinite coordinate goes to 0 rather than being clamped.
        return std::isfinite(value) ? std::clamp(value, 0.0, high) : 0.0;
    };
    return {clampFinite(topLeftInArea.x(), maxLeft), clampFinite(topLeftInArea.y(), maxTop)};
}

QList<qsizetype> refreshPlaced(QList<PlacedSensor> &sensors, const DeviceLookup &lookup)
{
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < sensors.size(); ++i) {
        PlacedSensor &placed = sensors[i];
        const DeviceDetailCustom *device = lookup(placed.sensor.deviceDetail.id);
        if (!device)
            continue;
        // A known card whose record equals the current one is skipped, so only real changes are
        // reported. A previously unknown card is always updated once its device is found.
        if (placed.known && placed.sensor == *device)
            continue;
        placed.sensor = *device;
        placed.known = true;
        changed.append(i);
    }
    return changed;
}

bool anyPlacedAlarm(const QList<PlacedSensor> &sensors)
{
    return std::any_of(sensors.cbegin(), sensors.cend(),
                       [](const PlacedSensor &placed) { return placed.sensor.isAlarm; });
}

bool BlinkState::tick(bool alarmNow)
{
    bool redraw = false;
    // Trace: while no alarm is active, a tick reporting an alarm sets hasAlarm, then toggles blink
    // on, so red() is true. Later alarm ticks toggle blink. The first tick without an alarm clears
    // hasAlarm and, if blink was on, turns it off, so both flags end false.
    if (alarmNow != hasAlarm) {
        hasAlarm = alarmNow;
        redraw = true;
    }
    if (hasAlarm) {
        blink = !blink;
        redraw = true;
    } else if (blink) {
        blink = false;
        redraw = true;
    }
    return redraw;
}

std::optional<QString> backgroundDataUrl(const QString &fileName, const QByteArray &bytes, QString *error)
{
    if (bytes.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty file");
        return std::nullopt;
    }
    if (bytes.size() > MaxBackgroundBytes) {
        if (error)
            *error = QStringLiteral("picture larger than %1 MiB").arg(MaxBackgroundBytes / (1024 * 1024));
        return std::nullopt;
    }
    // The extension after the last dot, lower-cased: "photo.JPG" gives "jpg". When there is no
    // dot, or nothing follows the dot, "png" is used.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    return QStringLiteral("data:image/") + extension + QStringLiteral(";base64,")
           + QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> decodeDataUrl(const QString &dataUrl)
{
    if (!dataUrl.startsWith(QLatin1String("data:")))
        return std::nullopt;
    const qsizetype comma = dataUrl.indexOf(QLatin1Char(','));
    if (comma < 0 || !dataUrl.left(comma).endsWith(QLatin1String(";base64")))
        return std::nullopt;
    const qsizetype encodedSize = dataUrl.size() - comma - 1;
    // Estimates the decoded size before decoding. A file of exactly 8 MiB (8388608 bytes) encodes
    // to 11184812 characters, which estimates to 8388609. The +2 leaves room for padding, so such
    // a file still passes.
    if (encodedSize / 4 * 3 > MaxBackgroundBytes + 2)
        return std::nullopt;
    // Any character that is not base64 aborts the decode instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(dataUrl.mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

} // namespace WebScreen
