/*
 * Row bookkeeping for exports: uniqueKey ties an alarm row to its deviceId and timestamp for
 * addNewRows, mergeByTime tags each device's rows and orders them by rowTime, and
 * distinctInTimeOrder leaves duplicates and order to ExportRecords.
 */
#include "report/ReportRows.h"

#include <QSet>

#include <algorithm>

#include "history/ExportRecords.h"
#include "net/ReplyValue.h"
#include "report/ReportFormat.h"

namespace report {

QString uniqueKey(const QJsonObject &row)
{
    return jsonTextForm(row.value(QLatin1String("deviceId"))) + QLatin1Char('-')
        + jsonTextForm(row.value(QLatin1String("timestamp")));
}

void addNewRows(QList<QJsonObject> &exportList, const QList<QJsonObject> &page)
{
    QSet<QString> known;
    // Keys come only from the list as it was before the call, so two equal rows inside one page
    // are both appended.
    known.reserve(exportList.size());
    for (const QJsonObject &row : std::as_const(exportList))
        known.insert(uniqueKey(row));
    for (const QJsonObject &row : page) {
        if (!known.contains(uniqueKey(row)))
            exportList.append(row);
    }
}

namespace {

void sortByTime(QList<QJsonObject> &rows)
{
    // Each time is computed once; stable_sort on time alone keeps equal times in input order,
    // which is selection order.
    QList<std::pair<qint64, qsizetype>> order;
    order.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        order.append({rowTime(rows.at(i)), i});
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QJsonObject> sorted;
    sorted.reserve(rows.size());
    for (const auto &entry : std::as_const(order))
        sorted.append(rows.at(entry.second));
    rows = std::move(sorted);
}

} // namespace

QList<QJsonObject> mergeByTime(const QList<DeviceRows> &devices)
{
    QList<QJsonObject> merged;
    for (const DeviceRows &device : devices) {
        // Taken by value so the caller's rows stay untouched; the tags overwrite any deviceName or
        // deviceId already present.
        for (QJsonObject row : device.rows) {
            row.insert(QStringLiteral("deviceName"), device.deviceName);
            row.insert(QStringLiteral("deviceId"), device.deviceId);
            merged.append(row);
        }
    }
    sortByTime(merged);
    return merged;
}

QList<QJsonObject> distinctInTimeOrder(const QList<QJsonObject> &rows)
{
    ExportRecords records;
    records.merge(rows);
    return records.records();
}

} // namespace report
