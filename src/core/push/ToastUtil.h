#pragma once

#include <QString>

#include "util/Log.h"

// Device connection news that support staff read in the log; nothing is
// drawn on screen.
namespace ToastUtil {
inline void show(const QString &text)
{
    logPush(QStringLiteral("Toast: ") + text);
}
} // namespace ToastUtil
