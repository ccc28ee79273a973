#include "bean/PushRecord.h"

#include <QDateTime>

QString PushRecord::timeText() const
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
