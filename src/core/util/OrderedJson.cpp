#include "util/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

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
    // The shortest digits that read back as the same double, laid out by
    // hand: plain decimals with at least one fractional digit from 1e-6 up
    // to 1e21 (so whole numbers past 2^53 keep every digit and end in
    // ".0"), an exponent outside that range. An exponent form never takes a
    // ".0" suffix: "1e+21.0" is not JSON.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        return QStringLiteral("0.0");
    const std::string_view scientific(buffer, std::size_t(end - buffer));
    const std::size_t e = scientific.find('e');
    const bool negative = scientific.front() == '-';
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c >= '0' && c <= '9')
            digits += c;
    }
    const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
    std::string text = negative ? "-" : "";
    if (value == 0.0) {
        text += "0.0";
    } else if (exponent >= -6 && exponent < 21) {
        if (exponent >= 0) {
            const std::size_t whole = std::size_t(exponent) + 1;
            if (digits.size() <= whole) {
                text += digits + std::string(whole - digits.size(), '0') + ".0";
            } else {
                text += digits.substr(0, whole) + '.' + digits.substr(whole);
            }
        } else {
            text += "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
        }
    } else {
        text += digits.substr(0, 1);
        if (digits.size() > 1)
            text += '.' + digits.substr(1);
        text += exponent < 0 ? "e-" : "e+";
        text += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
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
