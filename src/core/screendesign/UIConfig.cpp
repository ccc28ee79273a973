/*
 * Converts the host's data-screen document between JSON and the UIConfig, ElementViewInfo and
 * BindDevices types. Reading goes top-down: parse or fromDynamic checks the root, fromJson walks
 * "elementViewInfos", and each component reads its bound sensors from "properties" and its own
 * fields through the kHostOrder table. Any value of the wrong type stops the whole read with an
 * error text, while missing or null values read as empty text or 0. Writing goes through
 * OrderedJsonObject so keys come out in a fixed order: kHostOrder for the plain form, kSaveOrder
 * for the save call.
 */
#include "screendesign/UIConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

#include <cmath>

#include "net/ReplyValue.h"
#include "util/Log.h"

namespace screenjson {

QString quote(const QString &text)
{
    // Quoting goes through the ordered-JSON writer used by the writers below.
    return orderedjson::written(QJsonValue(text));
}

QString floating(double value)
{
    return orderedjson::floating(value);
}

} // namespace screenjson

namespace {

void fail(QString *error, const QString &text)
{
    // A null error pointer lets callers skip the message; the failure still shows in the return
    // value.
    if (error)
        *error = text;
}

// Missing or null gives the empty text; anything but a string is refused.
bool readText(const QJsonObject &map, const char *key, QString *out, QString *error)
{
    const QJsonValue value = map.value(QLatin1String(key));
    // A missing or null key is not an error. For example, a component without "imgPath" gets an
    // empty imgPath.
    if (value.isUndefined() || value.isNull()) {
        out->clear();
        return true;
    }
    if (!value.isString()) {
        fail(error, QStringLiteral("%1 is not a String").arg(QLatin1String(key)));
        return false;
    }
    *out = value.toString();
    return true;
}

bool readNumber(const QJsonObject &map, const char *key, double *out, QString *error)
{
    const QJsonValue value = map.value(QLatin1String(key));
    // A missing or null key gives 0.0, while a string such as "12" is refused rather than
    // converted.
    if (value.isUndefined() || value.isNull()) {
        *out = 0.0;
        return true;
    }
    if (!value.isDouble()) {
        fail(error, QStringLiteral("%1 is not a num").arg(QLatin1String(key)));
        return false;
    }
    *out = value.toDouble();
    return true;
}

QString joinedTexts(const QList<BindDevices> &list)
{
    QStringList parts;
    for (const BindDevices &b : list)
        parts.append(b.toString());
    // Produces the log form. For example, two sensors give "[BindDevices{id: a, name: b},
    // BindDevices{id: c, name: d}]".
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QList<OrderedJsonObject> bindList(const QList<BindDevices> &list)
{
    QList<OrderedJsonObject> objects;
    objects.reserve(list.size());
    for (const BindDevices &b : list)
        objects.append(b.toJsonObject());
    return objects;
}

// A component's own members: a text or one of its four numbers.
struct ElementField
{
    const char *key;
    // Each table entry sets exactly one of text and number, and both the reader and the writer
    // choose by whether text is non-null.
    QString ElementViewInfo::*text = nullptr;
    double ElementViewInfo::*number = nullptr;
};

// The host reads and writes a component in this order; the save call wants
// its own. Both end with "bindDevices", and the host compares the text, so
// neither order may drift.
constexpr ElementField kHostOrder[] = {
    {"componentName", &ElementViewInfo::componentName},
    {"componentId", &ElementViewInfo::componentId},
    {"parentId", &ElementViewInfo::parentId},
    {"x", nullptr, &ElementViewInfo::x},
    {"y", nullptr, &ElementViewInfo::y},
    {"width", nullptr, &ElementViewInfo::width},
    {"height", nullptr, &ElementViewInfo::height},
    {"type", &ElementViewInfo::type},
    {"imgPath", &ElementViewInfo::imgPath},
};
// The save order puts the geometry first and the name last.
constexpr ElementField kSaveOrder[] = {
    {"x", nullptr, &ElementViewInfo::x},
    {"y", nullptr, &ElementViewInfo::y},
    {"width", nullptr, &ElementViewInfo::width},
    {"height", nullptr, &ElementViewInfo::height},
    {"type", &ElementViewInfo::type},
    {"componentId", &ElementViewInfo::componentId},
    {"parentId", &ElementViewInfo::parentId},
    {"imgPath", &ElementViewInfo::imgPath},
    {"componentName", &ElementViewInfo::componentName},
};

template <std::size_t N>
OrderedJsonObject writtenInOrder(const ElementViewInfo &element, const ElementField (&order)[N])
{
    OrderedJsonObject object;
    for (const ElementField &field : order) {
        const QString key = QLatin1String(field.key);
        // Text fields are written as strings and numeric fields through insertFloating. In both
        // orders, bindDevices is appended after the table's fields.
        if (field.text)
            object.insert(key, element.*field.text);
        else
            object.insertFloating(key, element.*field.number);
    }
    object.insert(QStringLiteral("bindDevices"), bindList(element.bindDevices));
    return object;
}

} // namespace

// --- BindDevices ---------------------------------------------------------------

std::optional<BindDevices> BindDevices::fromJson(const QJsonObject &map, QString *error)
{
    BindDevices b;
    // id and name never make the read fail; their values go through jsonTextForm whatever JSON
    // type they hold.
    b.id = jsonTextForm(map.value(QLatin1String("id")));
    b.name = jsonTextForm(map.value(QLatin1String("name")));

    const QJsonValue color = map.value(QLatin1String("color"));
    if (!color.isUndefined() && !color.isNull()) {
        const double d = color.toDouble();
        // color must be a whole JSON number no larger in magnitude than 2^53, beyond which a
        // double no longer holds every integer. For example, 4294901760 passes, while 1.5 or "red"
        // fails.
        if (!color.isDouble() || !std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.007199254740992e15) {
            fail(error, QStringLiteral("color is not an int"));
            return std::nullopt;
        }
        // Only the low 32 bits are kept, so a negative number wraps around: -1 gives 0xFFFFFFFF.
        const quint32 v = static_cast<quint32>(static_cast<qint64>(d) & 0xFFFFFFFF);
        // Splitting into channels and reassembling them yields the same 32 bits, read as ARGB.
        const quint32 alpha = (v >> 24) & 255, red = (v >> 16) & 255, green = (v >> 8) & 255, blue = v & 255;
        b.color = (alpha << 24) | (red << 16) | (green << 8) | blue;
    }
    // size follows readNumber: a missing key gives 0.0, and a non-number fails the whole sensor.
    if (!readNumber(map, "size", &b.size, error))
        return std::nullopt;
    return b;
}

OrderedJsonObject BindDevices::toJsonObject() const
{
    OrderedJsonObject object;
    object.insert(QStringLiteral("id"), id)
        .insert(QStringLiteral("name"), name)
        .insert(QStringLiteral("color"), qint64(color))
        .insertFloating(QStringLiteral("size"), size);
    return object;
}

QString BindDevices::toJsonText() const
{
    return toJsonObject().toJsonText();
}

QString BindDevices::toString() const
{
    // Only id and name appear; colour and size are left out of the log text.
    return QStringLiteral("BindDevices{id: ") + id + QStringLiteral(", name: ") + name + QLatin1Char('}');
}

// --- ElementViewInfo -------------------------------------------------------------

std::optional<ElementViewInfo> ElementViewInfo::fromJson(const QJsonObject &map, QString *error)
{
    ElementViewInfo e;

    // Bound sensors are read from "properties"."bindDevices", not from the component's top level.
    // If either level is missing or null, the component has no sensors.
    const QJsonValue properties = map.value(QLatin1String("properties"));
    if (!properties.isUndefined() && !properties.isNull()) {
        if (!properties.isObject()) {
            fail(error, QStringLiteral("properties is not a Map"));
            return std::nullopt;
        }
        const QJsonValue list = properties.toObject().value(QLatin1String("bindDevices"));
        if (!list.isUndefined() && !list.isNull()) {
            if (!list.isArray()) {
                fail(error, QStringLiteral("bindDevices is not a List"));
                return std::nullopt;
            }
            // One bad entry rejects the whole component, not just that entry.
            for (const QJsonValue &item : list.toArray()) {
                if (!item.isObject()) {
                    fail(error, QStringLiteral("bindDevices element is not a Map"));
                    return std::nullopt;
                }
                const auto bound = BindDevices::fromJson(item.toObject(), error);
                if (!bound)
                    return std::nullopt;
                e.bindDevices.append(*bound);
            }
        }
    }
    logLine(QStringLiteral("fromJson bindDevicesList 1 ") + joinedTexts(e.bindDevices));

    // Fields are read in kHostOrder, so the first wrong-typed field in that order supplies the
    // error. For example, a numeric componentName fails before x is looked at.
    for (const ElementField &field : kHostOrder) {
        const bool read = field.text ? readText(map, field.key, &(e.*field.text), error)
                                     : readNumber(map, field.key, &(e.*field.number), error);
        if (!read)
            return std::nullopt;
    }
    return e;
}

OrderedJsonObject ElementViewInfo::toJsonObject() const
{
    // Writes the fields in kHostOrder followed by bindDevices; addComponent sends this form as
    // text.
    return writtenInOrder(*this, kHostOrder);
}

QString ElementViewInfo::toJsonText() const
{
    return toJsonObject().toJsonText();
}

OrderedJsonObject ElementViewInfo::saveObject() const
{
    // Writes the same fields in kSaveOrder followed by bindDevices; saveComponent sends this form
    // as text.
    return writtenInOrder(*this, kSaveOrder);
}

QString ElementViewInfo::saveObjectText() const
{
    return saveObject().toJsonText();
}

QString ElementViewInfo::describe() const
{
    // The multi-argument arg call fills the lowest markers, and the second arg call then fills the
    // one marker left, %10, with the sensor list.
    return QStringLiteral("ElementViewInfo{componentName: %1, componentId: %2, parentId: %3, x: %4, y: %5, "
                          "width: %6, height: %7, type: %8, imgPath: %9, bindDevices: %10}")
        .arg(componentName, componentId, parentId, screenjson::floating(x), screenjson::floating(y),
             screenjson::floating(width), screenjson::floating(height), type, imgPath)
        .arg(joinedTexts(bindDevices));
}

// --- UIConfig ---------------------------------------------------------------------

std::optional<UIConfig> UIConfig::fromJson(const QJsonObject &map, QString *error)
{
    UIConfig config;
    // A missing or null list gives a document with no components; only a list that is not an array
    // is refused.
    const QJsonValue list = map.value(QLatin1String("elementViewInfos"));
    QJsonArray elements;
    if (!list.isUndefined() && !list.isNull()) {
        if (!list.isArray()) {
            fail(error, QStringLiteral("elementViewInfos is not a List"));
            return std::nullopt;
        }
        elements = list.toArray();
    }
    logLine(QStringLiteral("UIConfig.fromJson"));
    // An item that is not an object, or a component that fails to read, rejects the whole
    // document.
    for (const QJsonValue &item : std::as_const(elements)) {
        if (!item.isObject()) {
            fail(error, QStringLiteral("Element is not a Map"));
            return std::nullopt;
        }
        const auto element = ElementViewInfo::fromJson(item.toObject(), error);
        if (!element)
            return std::nullopt;
        logLine(QStringLiteral("elementViewInfo") + element->describe());
        config.elementViewInfos.append(*element);
    }
    logLine(QStringLiteral("UIConfig.fromJson 22"));
    // backgroundImg is read after the components, so a bad component's error is reported first.
    if (!readText(map, "backgroundImg", &config.backgroundImg, error))
        return std::nullopt;
    return config;
}

std::optional<UIConfig> UIConfig::parse(const QString &text, QString *error)
{
    QString why;
    std::optional<UIConfig> config;
    QJsonParseError parseError;
    // The error reported is, in order: the syntax error text, the non-object root, or fromJson's
    // own message. Every failure is logged and copied to error.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        why = parseError.errorString();
    else if (!document.isObject())
        why = QStringLiteral("JSON root is not an object");
    else
        config = fromJson(document.object(), &why);
    if (!config) {
        logLine(QStringLiteral("Error parsing JSON: ") + why);
        fail(error, why);
    }
    return config;
}

std::optional<UIConfig> UIConfig::fromDynamic(const QJsonValue &value, QString *error)
{
    QString why;
    std::optional<UIConfig> config;
    // Any value that is not an object, including a string, is refused here; documentFromReply
    // sends strings through parse instead.
    if (!value.isObject())
        why = QStringLiteral("Invalid data type. Expected String or Map<String, dynamic>.");
    else
        config = fromJson(value.toObject(), &why);
    if (!config) {
        logLine(QStringLiteral("Error converting to UIConfig: ") + why);
        fail(error, why);
    }
    return config;
}
