#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// Row bookkeeping of the reports: the alarm log's export list, the merged
// multi-device table and the once-each, time-ordered export of a whole range.
namespace report {

// "deviceId" + "-" + "timestamp", each as text (empty when missing).
QString uniqueKey(const QJsonObject &row);

// Appends the rows of a new alarm log page whose keys are not in `exportList`
// yet, keeping their order (`_addData`).
void addNewRows(QList<QJsonObject> &exportList, const QList<QJsonObject> &page);

struct DeviceRows
{
    QString deviceId;
    QString deviceName;
    QList<QJsonObject> rows;
};

// Every device's rows, tagged with "deviceName" and "deviceId", in ascending
// time ("c", else "timestamp", else 0). Rows of equal time keep selection order.
QList<QJsonObject> mergeByTime(const QList<DeviceRows> &devices);

// Each distinct record once, ascending by time. Pages fetched while the host
// adds records can overlap; an export must not repeat them.
QList<QJsonObject> distinctInTimeOrder(const QList<QJsonObject> &rows);

} // namespace report
