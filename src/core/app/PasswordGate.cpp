#include "app/PasswordGate.h"

#include <QJsonObject>

#include "net/HostSettings.h"

PasswordConfig passwordConfigFromReply(const ReplyValue &reply)
{
    std::optional<QJsonObject> object;
    if (reply.isObject()) {
        object = reply.object();
    } else if (reply.isArray() && !reply.array().isEmpty()) {
        // The first element of a list is read like a bare reply.
        const QJsonValue first = reply.array().first();
        if (first.isObject())
            object = first.toObject();
    }
    if (!object)
        return PasswordConfig{false, QString(), QString()};

    const QJsonValue enabled = object->value(QStringLiteral("enablePassword"));
    const QJsonValue password = object->value(QStringLiteral("newPassword"));
    const QJsonValue name = object->value(QStringLiteral("system_name"));
    const auto absent = [](const QJsonValue &v) { return v.isUndefined() || v.isNull(); };
    // A member of the wrong type means the host's answer cannot be trusted:
    // fall back to an open console with the default name.
    if ((!absent(enabled) && !enabled.isBool()) || (!absent(password) && !password.isString())
        || (!absent(name) && !name.isString()))
        return PasswordConfig{false, QString(), QString::fromUtf8(kDefaultSystemName)};

    return PasswordConfig{enabled.toBool(false), password.toString(), name.toString()};
}

QCoro::Task<PasswordConfig> getPasswordConfigFromServer()
{
    const QJsonObject keys{
        {QStringLiteral("enablePassword"), false},
        {QStringLiteral("newPassword"), QString()},
        {QStringLiteral("system_name"), QString::fromUtf8(kDefaultSystemName)},
    };
    const ReplyValue reply = co_await HostSettings::getSps(keys);
    co_return passwordConfigFromReply(reply);
}

PasswordVerdict verifyPassword(const QString &input, const QString &expected)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {PasswordVerdict::Outcome::Empty};
    if (trimmed == expected)
        return {PasswordVerdict::Outcome::Accepted};
    return {PasswordVerdict::Outcome::Wrong};
}
