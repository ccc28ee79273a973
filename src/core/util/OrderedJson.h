#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A JSON object that keeps its members in the order they were added.
// QJsonObject sorts its keys, and the host reads several of its request
// objects in a fixed key order, so those are built with this instead. Every
// value is written by Qt's JSON writer; only the braces, commas and colons
// are put together here.
class OrderedJsonObject
{
public:
    OrderedJsonObject() = default;
    // A QJsonObject's members, in its own (sorted) order: for requests whose
    // key order the host does not care about.
    OrderedJsonObject(const QJsonObject &object); // NOLINT(google-explicit-constructor)

    // Any JSON value as Qt writes it (whole doubles lose their fraction).
    OrderedJsonObject &insert(const QString &key, const QJsonValue &value);
    OrderedJsonObject &insert(const QString &key, const char *text) { return insert(key, QString::fromUtf8(text)); }
    OrderedJsonObject &insert(const QString &key, const QString &text) { return insert(key, QJsonValue(text)); }
    OrderedJsonObject &insert(const QString &key, bool value) { return insert(key, QJsonValue(value)); }
    OrderedJsonObject &insert(const QString &key, int value) { return insert(key, QJsonValue(value)); }
    OrderedJsonObject &insert(const QString &key, qint64 value) { return insert(key, QJsonValue(value)); }
    // A number that always shows a fractional part: 30 is written 30.0.
    OrderedJsonObject &insertFloating(const QString &key, double value);
    OrderedJsonObject &insert(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &insert(const QString &key, const QList<OrderedJsonObject> &array);

    QString toJsonText() const;
    QStringList keys() const;
    bool isEmpty() const { return _members.isEmpty(); }
    // The members as a QJsonObject (order lost), for readers and logs.
    QJsonObject toJsonObject() const;

private:
    OrderedJsonObject &insertWritten(const QString &key, QString written);
    QList<QPair<QString, QString>> _members;   // key, value as written
};

namespace orderedjson {
// One value as Qt's JSON writer writes it ("text" quoted and escaped).
QString written(const QJsonValue &value);
// A number in floating form: whole values keep one decimal (100.0).
QString floating(double value);
// The JSON text of a list of ordered objects.
QString arrayText(const QList<OrderedJsonObject> &objects);
} // namespace orderedjson
