/*
 * Holds the cloud platform's call rules as free functions with no shared state: which gateway id a
 * call targets, whether an API root may receive the account, how the request URL and body are
 * built, and how the platform's "status", "result" and token lifetime are read from parsed
 * replies.
 */
#include "net/CloudProtocol.h"

#include <QHostAddress>
#include <QJsonDocument>

#include <cmath>

namespace cloud {

QString targetFor(const QString &gatewaySelector, const QString &currentCloudGatewayId)
{
    if (gatewaySelector.isEmpty() || gatewaySelector == QLatin1String("gateway")
        || gatewaySelector == QLatin1String("deviceGateway"))
        return currentCloudGatewayId;
    return gatewaySelector;
}

std::optional<QString> apiRootProblem(const QString &apiRoot)
{
    const QString root = apiRoot.trimmed();
    if (root.isEmpty())
        return QStringLiteral("Cloud API root is not configured (\"cloudApiRoot\" in netconfig.json)");
    const QUrl url(root, QUrl::StrictMode);
    // StrictMode alone accepts host-less text such as "cloud/api", which parses as a relative
    // path, so an empty host is refused as well.
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("Cloud API root is not a valid URL");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (scheme == QLatin1String("http")) {
        const QHostAddress host(url.host());
        if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || (!host.isNull() && host.isLoopback()))
            return std::nullopt;
        return QStringLiteral("Cloud API root refused: plain http:// would send the account in clear; use https://");
    }
    return QStringLiteral("Cloud API root refused: only https:// is accepted");
}

QUrl urlFor(const QString &apiRoot, const QString &path)
{
    QString root = apiRoot.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return QUrl(root + path, QUrl::TolerantMode);
}

QString pathSegment(const QString &target)
{
    // With no exclusions, "/" is encoded too: "a/b" becomes "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(target));
}

QByteArray functionBody(const QString &functionId, const OrderedJsonObject &properties)
{
    QJsonObject body;
    // The fixed key "functionId" and the caller's id under "FunctionId" are distinct keys;
    // "Properties" is a JSON string holding the ordered text, not a nested object.
    body.insert(QStringLiteral("functionId"), QStringLiteral("functionIdLan"));
    body.insert(QStringLiteral("FunctionId"), functionId);
    body.insert(QStringLiteral("Properties"), properties.toJsonText());
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

int statusOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 200.0 gives 200; 200.5, NaN or 2e9 give 0.
        return std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e9 ? static_cast<int>(d) : 0;
    }
    return 0;
}

bool isStatus401(const QJsonValue &parsed)
{
    return parsed.isObject() && statusOf(parsed.toObject().value(QLatin1String("status"))) == 401;
}

ReplyValue unwrap(const QJsonValue &parsed)
{
    if (parsed.isObject()) {
        const QJsonObject object = parsed.toObject();
        // Both keys must be present; {"status":500,"result":…} or a text "200" yields the whole
        // object.
        if (object.contains(QLatin1String("status")) && object.contains(QLatin1String("result"))) {
            if (statusOf(object.value(QLatin1String("status"))) == 200)
                return ReplyValue::json(object.value(QLatin1String("result")));
            return ReplyValue::json(object);
        }
    }
    return ReplyValue::json(parsed);
}

qint64 expiresOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // 9e15 stays below 2^53, where doubles still hold every integer exactly.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9e15)
        return 0;
    return static_cast<qint64>(d);
}

qint64 validityFor(qint64 expiresMs)
{
    // A lifetime of 10 s or less leaves nothing to trust once the margin is
    // taken off; such a token is used for the call that fetched it only.
    if (expiresMs < 1)
        return 0;
    // An expiry of 3600000 ms is trusted for 3590000 ms.
    return std::max<qint64>(0, expiresMs - kExpiryMarginMs);
}

} // namespace cloud
