#include "util/Log.h"

Q_LOGGING_CATEGORY(lcConsole, "envconsole")
Q_LOGGING_CATEGORY(lcPayload, "envconsole.payload", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPushLog, "envconsole.push", QtInfoMsg)

namespace logging {

void enableVerbose()
{
    QLoggingCategory::setFilterRules(QStringLiteral("envconsole.payload.debug=true\nenvconsole.push.debug=true"));
}

} // namespace logging
