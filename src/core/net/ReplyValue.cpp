/*
 * Builds a ReplyValue from a body, a JSON value, a text or an error, and answers questions about
 * it: success, a result object, its text form and its length. The free functions parse any single
 * JSON value and print values in the compact text form that textForm and the host requests use.
 */
#include "net/ReplyValue.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

ReplyValue ReplyValue::json(const QJsonValue &value)
{
    ReplyValue r;
    r._kind = Kind::Json;
    r._json = value;
    return r;
}

ReplyValue ReplyValue::text(const QString &text)
{
    ReplyValue r;
    r._kind = Kind::Text;
    r._text = text;
    return r;
}

ReplyValue ReplyValue::error(const QString &message, int statusCode)
{
    ReplyValue r;
    r._kind = Kind::Error;
    r._text = message;
    r._status = statusCode;
    return r;
}

ReplyValue ReplyValue::fromBody(const QString &body)
{
    // "succeed" is not valid JSON, so it would end up as text anyway; this check only skips the
    // parse.
    if (body == QLatin1String("succeed"))
        return text(body);
    // Scalars count here: "42" becomes a number and "\"ok\"" a JSON string.
    if (auto value = parseJsonValue(body))
        return json(*value);
    return text(body);
}

bool ReplyValue::isSucceed() const
{
    if (_kind == Kind::Text)
        return _text == QLatin1String("succeed");
    if (_kind == Kind::Json)
        return _json.isString() && _json.toString() == QLatin1String("succeed");
    return false;
}

std::optional<QJsonObject> ReplyValue::resultObject() const
{
    if (_kind != Kind::Json)
        return std::nullopt;
    if (_json.isObject())
        return _json.toObject();
    // [{"a":1}] gives that object. [] and [1,{"a":1}] give nothing, since only the first element
    // is looked at.
    if (_json.isArray()) {
        const QJsonArray list = _json.toArray();
        if (!list.isEmpty() && list.first().isObject())
            return list.first().toObject();
    }
    return std::nullopt;
}

QString ReplyValue::textForm() const
{
    switch (_kind) {
    case Kind::Json:
        return jsonValueText(_json);
    case Kind::Text:
        return _text;
    case Kind::Error:
        // The prefix keeps the text form of an error from reading like a value.
        return QStringLiteral("Exception: ") + _text;
    }
    return {};
}

qsizetype ReplyValue::length() const
{
    if (_kind == Kind::Json) {
        if (_json.isArray())
            return _json.toArray().size();
        if (_json.isObject())
            return _json.toObject().size();
    }
    // Everything else counts the characters of the text form: the number 3.5 gives 3, and an error
    // counts its prefix too.
    return textForm().size();
}

std::optional<QJsonValue> parseJsonValue(const QString &text, QString *error)
{
    // QJsonDocument only takes objects and arrays at the top level; wrapping
    // the text in a one-element array lets Qt's own parser read scalars too,
    // and the size check refuses texts such as "1,2" that are not one value.
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray("[") + text.toUtf8() + QByteArray("\n]"), &parseError);
    // For example, "1,2" parses as a two-element array and text with no value as an empty one;
    // both fail the size check and get "not a single JSON value".
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (error)
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a single JSON value");
        return std::nullopt;
    }
    return doc.array().first();
}

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below 1e15 print without a fraction or exponent, so 3.0 prints as "3";
        // others use the shortest form, so 2.5 prints as "2.5". The bound keeps the cast to qint64
        // in range.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        return compactJson(value.toArray());
    case QJsonValue::Object:
        return compactJson(value.toObject());
    }
    return {};
}

QString jsonTextForm(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined() ? QString() : jsonValueText(value);
}

QString compactJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compactJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
