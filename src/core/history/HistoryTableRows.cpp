/*
 * Turns history records into the cell texts of the two history tables. Data records give their "c"
 * time and the requested value keys, and alarm records give their millisecond timestamp and
 * message. Any missing time or value shows as "-".
 */
#include "history/HistoryTableRows.h"

#include <QDateTime>
#include <QJsonValue>

#include "history/HistoryDecoding.h"
#include "net/ReplyValue.h"

namespace history {

namespace {

// Only a whole-number value is read as milliseconds since the epoch; anything else, including a
// missing key or a fractional number, gives "-".
QString localTime(const QJsonValue &ms, const QString &pattern)
{
    if (!isIntegral(ms))
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(qint64(ms.toDouble())).toLocalTime().toString(pattern);
}

} // namespace

bool isAlarmRecord(const QJsonObject &record)
{
    return record.contains(QLatin1String("timestamp"));
}

QList<QStringList> dataTableRows(const QList<QJsonObject> &records, const QStringList &valueKeys)
{
    QList<QStringList> rows;
    rows.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject &record = records.at(i);
        // Rows are numbered from 1 in list order, so the third record gets "3".
        QStringList row{QString::number(i + 1),
                        localTime(record.value(QLatin1String("c")), QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
        for (const QString &key : valueKeys) {
            const QJsonValue value = record.value(key);
            row.append(value.isUndefined() || value.isNull() ? QStringLiteral("-") : jsonValueText(value));
        }
        rows.append(row);
    }
    return rows;
}

QList<QStringList> alarmTableRows(const QList<QJsonObject> &records)
{
    QList<QStringList> rows;
    rows.reserve(records.size());
    for (const QJsonObject &record : records)
        rows.append(QStringList{localTime(record.value(QLatin1String("timestamp")), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                                record.value(QLatin1String("alarmMessage")).toString()});
    return rows;
}

} // namespace history
