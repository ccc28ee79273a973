#include "alarm/DataAge.h"

#include <QElapsedTimer>

#include "app/Globals.h"

namespace dataage {

bool isStale(const QDateTime &lastUpdate, const QDateTime &now, qint64 thresholdSeconds)
{
    return lastUpdate.isValid() && lastUpdate.secsTo(now) > thresholdSeconds;
}

QString ageText(const QDateTime &lastUpdate, const QDateTime &now, qint64 thresholdSeconds)
{
    if (!lastUpdate.isValid())
        return {};
    return ageText(lastUpdate.secsTo(now), thresholdSeconds);
}

QString ageText(qint64 s, qint64 thresholdSeconds)
{
    if (s <= thresholdSeconds)
        return {};
    if (s < 3600)
        return globals::tr(QStringLiteral("%1 分钟前"), QStringLiteral("%1 min ago")).arg(s / 60);
    if (s < 86400)
        return globals::tr(QStringLiteral("%1 小时前"), QStringLiteral("%1 h ago")).arg(s / 3600);
    return globals::tr(QStringLiteral("%1 天前"), QStringLiteral("%1 d ago")).arg(s / 86400);
}

qint64 steadyMs()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace dataage
