#include "report/ReportFormat.h"

#include <QDateTime>

#include <cmath>
#include <limits>

#include "net/ReplyValue.h"

namespace report {

namespace {

// QDateTime's range is far wider, but a time cell beyond these years is
// surely a garbled value, not a date anyone wants printed.
constexpr qint64 kMaxAbsMillis = 253402300799999;   // 9999-12-31 23:59:59.999 UTC

// Converting every cell's instant to local time through the time zone
// database dominates a large export; the offset from UTC only changes at
// quarter-hour boundaries, so it is looked up once per quarter hour.
QString formatLocal(qint64 millis, const QString &pattern)
{
    constexpr qint64 kQuarterHour = 15 * 60 * 1000;
    thread_local qint64 cachedBucket = std::numeric_limits<qint64>::min();
    thread_local int cachedOffsetSecs = 0;
    const qint64 bucket = millis >= 0 ? millis / kQuarterHour : -((-millis + kQuarterHour - 1) / kQuarterHour);
    if (bucket != cachedBucket) {
        cachedOffsetSecs = QDateTime::fromMSecsSinceEpoch(bucket * kQuarterHour).offsetFromUtc();
        cachedBucket = bucket;
    }
    return QDateTime::fromMSecsSinceEpoch(millis + qint64(cachedOffsetSecs) * 1000, Qt::UTC).toString(pattern);
}

} // namespace

std::optional<qint64> integerMillis(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > double(kMaxAbsMillis))
            return std::nullopt;
        // Large integers keep every digit only through toInteger().
        const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
        return exact != std::numeric_limits<qint64>::min() ? exact : qint64(d);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        if (!ok || n > kMaxAbsMillis || n < -kMaxAbsMillis)
            return std::nullopt;
        return n;
    }
    return std::nullopt;
}

QString defaultFormatTime(const QJsonObject &record, const QString &key)
{
    const std::optional<qint64> millis = integerMillis(record.value(key));
    return millis ? formatLocal(*millis, QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString defaultFormatTime(const QJsonValue &record, const QString &key)
{
    return record.isObject() ? defaultFormatTime(record.toObject(), key) : QStringLiteral("-");
}

QString longTimeText(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("-");
    return formatLocal(integerMillis(value).value_or(0), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

qint64 rowTime(const QJsonObject &row)
{
    if (row.contains(QLatin1String("c")))
        return integerMillis(row.value(QLatin1String("c"))).value_or(0);
    if (row.contains(QLatin1String("timestamp")))
        return integerMillis(row.value(QLatin1String("timestamp"))).value_or(0);
    return 0;
}

QString cellText(const QJsonValue &value)
{
    const QString text = jsonTextForm(value);
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString truncateString(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("-");
    if (text.size() > 13)
        return text.left(10) + QStringLiteral("...");
    return text;
}

QString dayText(qint64 localMillis)
{
    return formatLocal(localMillis, QStringLiteral("yyyy-MM-dd"));
}

QString historyFileName(qint64 fromMillis, qint64 toMillis)
{
    return QStringLiteral("historical_data_") + dayText(fromMillis) + QStringLiteral("_to_") + dayText(toMillis)
        + QStringLiteral(".xlsx");
}

QString reportFileName(qint64 fromMillis, qint64 toMillis)
{
    return QStringLiteral("report_") + dayText(fromMillis) + QStringLiteral("_to_") + dayText(toMillis)
        + QStringLiteral(".xlsx");
}

QList<Block> splitBlocks(qsizetype count, int rowsPerBlock)
{
    const qsizetype size = qMax(1, rowsPerBlock);
    QList<Block> blocks;
    blocks.reserve((count + size - 1) / size);
    for (qsizetype first = 0; first < count; first += size)
        blocks.append(Block{first, qMin(size, count - first)});
    return blocks;
}

QString sanitizeCellText(const QString &text, qsizetype maxChars)
{
    QString out = text.size() > maxChars ? text.left(maxChars) : text;
    // Do not leave half of a surrogate pair at the cut.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    for (QChar &ch : out) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F || u == 0xFFFE || u == 0xFFFF)
            ch = QLatin1Char(' ');
    }
    return out;
}

} // namespace report
