#pragma once

#include <QString>

#include <optional>

#include "bean/PcTHSensorData.h"

// What one message pushed by the host is, read without a controller so
// every shape the host (or anything posing as it) may send can be checked
// on its own.
namespace push {

// A pushed message larger than this (in UTF-8 bytes, as it came over the
// wire) is dropped unread.
constexpr qsizetype MaxMessageBytes = 1024 * 1024;

struct PushMessage
{
    enum class Kind {
        TooLarge,       // over MaxMessageBytes: dropped unread
        HeartbeatEcho,  // "Echo: ping"
        PlainText,      // not JSON: shown to the operator as it is
        NotAnObject,    // JSON, but not an object: dropped
        BadSample,      // an object that is not a sample (`error` says why): dropped
        Sample,         // a live sample
    };
    Kind kind = Kind::PlainText;
    std::optional<PcTHSensorData> sample;
    QString error;
};

PushMessage readPushMessage(const QString &text);

} // namespace push
