#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "device/DeviceKinds.h"
#include "history/Averages.h"

class QTableView;
class QWidget;

// Tables of history records: the generic table whose value columns come
// from the category's column configuration, and the alarm table. Each view
// owns a TextTableModel holding the records' decoded cells.
namespace DataTableGenerator {

// Month text "2024-05" / day text "2024-05-01" to the averages; nothing
// when the text is malformed.
using DailyLoader = std::function<QCoro::Task<std::optional<QList<DailyAverage>>>(QString)>;
using HourlyLoader = std::function<QCoro::Task<std::optional<QList<HourlyAverage>>>(QString)>;

devicekinds::ColumnConfig _getColumnConfig(const QString &category);

// Header captions and cell texts of the generic table, row by row.
QStringList dataTableHeaders(const QString &category);
QList<QStringList> dataTableRows(const QList<QJsonObject> &records, const QString &category);
// The same for alarm records.
QStringList alarmTableHeaders();
QList<QStringList> alarmTableRows(const QList<QJsonObject> &records);

QTableView *generateDataTable(const QList<QJsonObject> &records, const QString &category, QWidget *parent);
QTableView *generateAlarmTable(const QList<QJsonObject> &records, QWidget *parent);
// The view of a category's history table: temperature and humidity sensors
// get the statistics view, every other category the generic table.
QWidget *generateWidget(const QList<QJsonObject> &records, DailyLoader daily, HourlyLoader hourly,
                        const QString &category, QWidget *parent);

} // namespace DataTableGenerator
