#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <optional>

#include "net/ReplyValue.h"
#include "util/OrderedJson.h"

// The pure rules of the cloud platform's calls, kept apart from the session
// so they can be checked without a network.
namespace cloud {

// "", "gateway" and "deviceGateway" address the gateway the operator chose;
// anything else is a device instance id on the platform.
QString targetFor(const QString &gatewaySelector, const QString &currentCloudGatewayId);

// Why requests must not go to this API root, or nothing when they may. The
// account's password travels to it, so plain http:// is only accepted for a
// loopback host (a relay on this machine).
std::optional<QString> apiRootProblem(const QString &apiRoot);

// API root (trailing slashes dropped) + path, kept exactly as written so an
// empty target stays visible as "//".
QUrl urlFor(const QString &apiRoot, const QString &path);

// A target is one path segment: characters that would change the path are
// percent-encoded.
QString pathSegment(const QString &target);

QByteArray functionBody(const QString &functionId, const OrderedJsonObject &properties);

// The platform's "status" when it is an integral JSON number, else 0: a
// "status" given as text is not the platform's verdict and is left to the
// caller as part of the reply.
int statusOf(const QJsonValue &value);
bool isStatus401(const QJsonValue &parsed);

// {"status", "result"}: the result when status is 200, otherwise the whole
// object; any other value is returned as it is.
ReplyValue unwrap(const QJsonValue &parsed);

// The login reply's lifetime: an integral JSON number, else 0.
qint64 expiresOf(const QJsonValue &value);

// How long a token is trusted: until 10 s before the platform's expiry, and
// never when no usable lifetime was reported.
qint64 validityFor(qint64 expiresMs);

constexpr qint64 kExpiryMarginMs = 10000;
constexpr int kDefaultRequestTimeoutMs = 15000;

} // namespace cloud
