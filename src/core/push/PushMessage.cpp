#include "push/PushMessage.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace push {

namespace {
enum class MessageShape { PlainText, Object, OtherJson };

// Whether `text` is JSON at all, and if so whether it is an object. The
// host may send a bare JSON value, which counts as JSON but not as a sample.
MessageShape classify(const QByteArray &utf8, QJsonObject *object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) {
            *object = document.object();
            return MessageShape::Object;
        }
        return MessageShape::OtherJson;
    }
    // QJsonDocument takes only objects and arrays at the top level; a lone
    // number, string, true, false or null is still JSON.
    const QJsonDocument wrapped = QJsonDocument::fromJson(QByteArray("[") + utf8 + QByteArray("]"), &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        return MessageShape::OtherJson;
    return MessageShape::PlainText;
}
} // namespace

PushMessage readPushMessage(const QString &text)
{
    PushMessage message;
    // Every UTF-16 unit takes at least one UTF-8 byte: a text this long is
    // too large without converting it.
    const QByteArray utf8 = text.size() > MaxMessageBytes ? QByteArray() : text.toUtf8();
    if (text.size() > MaxMessageBytes || utf8.size() > MaxMessageBytes) {
        message.kind = PushMessage::Kind::TooLarge;
        return message;
    }
    QJsonObject object;
    switch (classify(utf8, &object)) {
    case MessageShape::PlainText:
        message.kind = text == QLatin1String("Echo: ping") ? PushMessage::Kind::HeartbeatEcho : PushMessage::Kind::PlainText;
        return message;
    case MessageShape::OtherJson:
        message.kind = PushMessage::Kind::NotAnObject;
        return message;
    case MessageShape::Object:
        break;
    }
    message.sample = PcTHSensorData::fromJson(object, &message.error);
    message.kind = message.sample ? PushMessage::Kind::Sample : PushMessage::Kind::BadSample;
    return message;
}

} // namespace push
