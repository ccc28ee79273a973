#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>

// The cell texts of the history tables, read from the host's history
// records. Pure: no widget, no state.
namespace history {

// An alarm history record (it carries the host's "timestamp"); a device
// history record carries "c" and its value columns instead.
bool isAlarmRecord(const QJsonObject &record);

// Row number, local time of "c", then one cell per value key of the
// category's table columns ("-" where the record has no value).
QList<QStringList> dataTableRows(const QList<QJsonObject> &records, const QStringList &valueKeys);
// Local time of "timestamp" with milliseconds, then "alarmMessage".
QList<QStringList> alarmTableRows(const QList<QJsonObject> &records);

} // namespace history
