#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

#include "util/OrderedJson.h"

// The host's 3D screen document: a background picture and the components
// placed on it. The host sends it; the console shows it and sends single
// components back. Conversions never repair data: a wrongly typed member
// fails the whole conversion and the caller keeps what it had.

// One sensor bound to a component.
struct BindDevices
{
    QString id;
    QString name;
    quint32 color = 0xFF000000u;   // ARGB: alpha 24-31, red 16-23, green 8-15, blue 0-7
    double size = 0.0;

    static std::optional<BindDevices> fromJson(const QJsonObject &map, QString *error = nullptr);
    // The object the host stores: "id", "name", "color" (32-bit ARGB), "size".
    OrderedJsonObject toJsonObject() const;
    QString toJsonText() const;
    QString toString() const;
    bool operator==(const BindDevices &) const = default;
};

// One placed picture.
struct ElementViewInfo
{
    QString componentName;
    QString componentId;
    QString parentId;
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    QString type;
    QString imgPath;
    QList<BindDevices> bindDevices;

    // The received form: bound sensors nested under "properties"."bindDevices".
    static std::optional<ElementViewInfo> fromJson(const QJsonObject &map, QString *error = nullptr);
    // The sent form, keys in the host's order, bound sensors at the top level
    // and the four numbers in floating form (100.0).
    OrderedJsonObject toJsonObject() const;
    QString toJsonText() const;
    // What a component save carries, in the host's order for that call.
    OrderedJsonObject saveObject() const;
    QString saveObjectText() const;
    QString describe() const;
    bool operator==(const ElementViewInfo &) const = default;
};

struct UIConfig
{
    QString backgroundImg;
    QList<ElementViewInfo> elementViewInfos;

    // JSON text whose root must be an object.
    static std::optional<UIConfig> parse(const QString &text, QString *error = nullptr);
    // An already decoded value; only an object is accepted.
    static std::optional<UIConfig> fromDynamic(const QJsonValue &value, QString *error = nullptr);
    static std::optional<UIConfig> fromJson(const QJsonObject &map, QString *error = nullptr);
};

namespace screenjson {
// A JSON string literal (quoted and escaped).
QString quote(const QString &text);
// A number in floating form: whole values keep one decimal (100.0).
QString floating(double value);
} // namespace screenjson
