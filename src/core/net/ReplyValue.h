#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The reply of one host function call. A call never fails: a transport error
// travels back as a value of kind Error, and every caller checks the kind it
// got before using it.
class ReplyValue
{
public:
    enum class Kind { Json, Text, Error };

    ReplyValue() : _kind(Kind::Text) {}

    static ReplyValue json(const QJsonValue &value);
    static ReplyValue text(const QString &text);
    // `message` is the failure's own text ("Network error: ...",
    // "Cloud request timeout: get_sps", "Connection refused", ...).
    static ReplyValue error(const QString &message, int statusCode = 0);

    // Parses a reply body the way every host reply is read: exactly "succeed"
    // stays text, other valid JSON becomes its value (scalars included), and
    // anything else is kept as raw text.
    static ReplyValue fromBody(const QString &body);

    Kind kind() const { return _kind; }
    bool isJson() const { return _kind == Kind::Json; }
    bool isText() const { return _kind == Kind::Text; }
    bool isError() const { return _kind == Kind::Error; }

    // Exactly the text "succeed", whether it came as a raw body or as a JSON
    // string (the cloud platform wraps it that way).
    bool isSucceed() const;

    const QJsonValue &jsonValue() const { return _json; }
    bool isObject() const { return _kind == Kind::Json && _json.isObject(); }
    bool isArray() const { return _kind == Kind::Json && _json.isArray(); }
    QJsonObject object() const { return _json.toObject(); }
    QJsonArray array() const { return _json.toArray(); }

    // Consumers accept a result object bare or as the first element of a
    // non-empty list.
    std::optional<QJsonObject> resultObject() const;

    const QString &rawText() const { return _text; }
    QString errorMessage() const { return _kind == Kind::Error ? _text : QString(); }
    int statusCode() const { return _status; }

    // The value as text: JSON strings unquoted, other JSON compact, raw text
    // as is, an error as "Exception: " + its message (so outcome reports can
    // recognise failures by the word "Exception").
    QString textForm() const;

    // Elements of a list, members of an object, characters of a text.
    qsizetype length() const;

private:
    Kind _kind;
    QJsonValue _json;
    QString _text;
    int _status = 0;
};

// Parses any JSON text, scalars included. Returns nothing when the text is not
// exactly one JSON value.
std::optional<QJsonValue> parseJsonValue(const QString &text, QString *error = nullptr);
QString jsonValueText(const QJsonValue &value);
// Like jsonValueText, but null or absent gives the empty text.
QString jsonTextForm(const QJsonValue &value);
QString compactJson(const QJsonObject &object);
QString compactJson(const QJsonArray &array);
