#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

// The console's log categories:
//  "envconsole"          plain lines support staff grep for; on.
//  "envconsole.payload"  host data as received (device names and
//                        organisations, settings records, history records);
//                        off: it floods the log and carries site data.
//  "envconsole.push"     one line per pushed message; off.
// `--verbose`, or QT_LOGGING_RULES="envconsole.*.debug=true", turns the
// last two on.
Q_DECLARE_LOGGING_CATEGORY(lcConsole)
Q_DECLARE_LOGGING_CATEGORY(lcPayload)
Q_DECLARE_LOGGING_CATEGORY(lcPushLog)

// Plain debug log lines. Many carry a fixed tag ("AppConfig: ", "[Login] ",
// "[Cloud] ", "OverlaySnackBar: ", "Toast: ") that operators' support staff
// grep for, so callers pass the whole line. Never pass a password, token or
// account value.
inline void logLine(const QString &line)
{
    qCDebug(lcConsole).noquote() << line;
}

// A dump of host data: written only when asked for.
inline void logPayload(const QString &line)
{
    qCDebug(lcPayload).noquote() << line;
}

// News of a pushed message: written only when asked for.
inline void logPush(const QString &line)
{
    qCDebug(lcPushLog).noquote() << line;
}

namespace logging {
// Turns the payload and push lines on (the program's `--verbose`); a
// QT_LOGGING_RULES given in the environment still has the last word.
void enableVerbose();
} // namespace logging
