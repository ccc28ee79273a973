#include "util/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace orderedjson {

QString written(const QJsonValue &value)
{
    // A one-element array is the smallest document Qt writes any value in.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

QString floating(double value)
{
    // JSON has no form for these; no editor or parser here produces them.
    if (!std::isfinite(value))
        return QStringLiteral("0.0");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString arrayText(const QList<OrderedJsonObject> &objects)
{
    QStringList parts;
    parts.reserve(objects.size());
    for (const OrderedJsonObject &object : objects)
        parts.append(object.toJsonText());
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace orderedjson

OrderedJsonObject::OrderedJsonObject(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        insert(it.key(), it.value());
}

OrderedJsonObject &OrderedJsonObject::insertWritten(const QString &key, QString written)
{
    // A repeated key replaces its value where it stands, as QJsonObject would.
    for (auto &member : _members) {
        if (member.first == key) {
            member.second = std::move(written);
            return *this;
        }
    }
    _members.append({key, std::move(written)});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QJsonValue &value)
{
    return insertWritten(key, orderedjson::written(value));
}

OrderedJsonObject &OrderedJsonObject::insertFloating(const QString &key, double value)
{
    return insertWritten(key, orderedjson::floating(value));
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const OrderedJsonObject &object)
{
    return insertWritten(key, object.toJsonText());
}

OrderedJsonObject &OrderedJsonObject::insert(const QString &key, const QList<OrderedJsonObject> &array)
{
    return insertWritten(key, orderedjson::arrayText(array));
}

QString OrderedJsonObject::toJsonText() const
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < _members.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += orderedjson::written(_members.at(i).first) + QLatin1Char(':') + _members.at(i).second;
    }
    text += QLatin1Char('}');
    return text;
}

QStringList OrderedJsonObject::keys() const
{
    QStringList list;
    list.reserve(_members.size());
    for (const auto &member : _members)
        list.append(member.first);
    return list;
}

QJsonObject OrderedJsonObject::toJsonObject() const
{
    return QJsonDocument::fromJson(toJsonText().toUtf8()).object();
}
