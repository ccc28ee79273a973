#pragma once

#include <QJsonValue>
#include <QLatin1String>
#include <QString>

// The host's records are read field by field; these say the same thing the
// same way in every reader.
namespace jsonfield {

// A field the host left out or sent as null: the reader's default applies.
inline bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

inline QString typeError(const QString &key, const char *expected)
{
    return QStringLiteral("type error: \"") + key + QStringLiteral("\" is not ") + QLatin1String(expected);
}

} // namespace jsonfield
