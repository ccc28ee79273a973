#pragma once

#include <QDebug>
#include <QString>

// Plain debug log lines. Many carry a fixed tag ("AppConfig: ", "[Login] ",
// "[Cloud] ", "OverlaySnackBar: ", "Toast: ") that operators' support staff
// grep for, so callers pass the whole line. Never pass a password, token or
// account value.
inline void logLine(const QString &line)
{
    qDebug().noquote() << line;
}
