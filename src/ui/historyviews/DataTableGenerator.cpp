/*
 * Builds the read-only history tables. The header and row helpers produce plain texts: the data
 * table's value columns follow the category's ColumnConfig, and the alarm table has two fixed
 * columns. tableOf() loads the texts into a TextTableModel parented to the new view and applies
 * the shared look, and each generate function then names the table and sizes its first column.
 * generateWidget chooses between the statistics widget and the data table by category.
 */
#include "historyviews/DataTableGenerator.h"
#include "device/DeviceKinds.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"

#include <QHeaderView>
#include <QTableView>

#include "history/HistoryTableRows.h"
#include "theme/Theme.h"
#include "util/TextTableModel.h"

namespace DataTableGenerator {

namespace {

QTableView *tableOf(const QStringList &headers, QList<QStringList> rows, QWidget *parent)
{
    auto *table = new QTableView(parent);
    // Before the model: setModel polishes the header, and a header polished
    // without the table's role keeps the plain header look.
    theme::setRole(table, "historyTable");
    auto *model = new TextTableModel(table);
    model->setAlignment(Qt::AlignCenter);
    // The rows are moved into the model; the model, a child of the table, is deleted with it.
    model->setTable(headers, std::move(rows));
    table->setModel(model);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setStretchLastSection(true);
    // Every column stretches to share the width, at least 90 px each; the generate functions below
    // override the first column afterwards.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setMinimumSectionSize(90);
    table->verticalHeader()->setDefaultSectionSize(36);
    return table;
}

} // namespace

devicekinds::ColumnConfig _getColumnConfig(const QString &category)
{
    return devicekinds::tableColumnConfig(category);
}

QStringList dataTableHeaders(const QString &category)
{
    // The two fixed captions, sequence number and time, lead, so a category with three configured
    // value columns gets five headers.
    return QStringList{QStringLiteral("序号"), QStringLiteral("时间")} + _getColumnConfig(category).names;
}

QList<QStringList> dataTableRows(const QList<QJsonObject> &records, const QString &category)
{
    // Cells are looked up by the keys of the same ColumnConfig whose names gave the headers, so
    // keys and captions stay paired by position.
    return history::dataTableRows(records, _getColumnConfig(category).keys);
}

QStringList alarmTableHeaders()
{
    return QStringList{QStringLiteral("报警时间"), QStringLiteral("报警内容")};
}

QList<QStringList> alarmTableRows(const QList<QJsonObject> &records)
{
    return history::alarmTableRows(records);
}

QTableView *generateDataTable(const QList<QJsonObject> &records, const QString &category, QWidget *parent)
{
    QTableView *table = tableOf(dataTableHeaders(category), dataTableRows(records, category), parent);
    table->setObjectName(QStringLiteral("historyDataTable"));
    // The sequence column shrinks to its numbers while the other columns keep stretching.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return table;
}

QTableView *generateAlarmTable(const QList<QJsonObject> &records, QWidget *parent)
{
    QTableView *table = tableOf(alarmTableHeaders(), alarmTableRows(records), parent);
    table->setObjectName(QStringLiteral("historyAlarmTable"));
    // The alarm time column keeps 260 px while the content column fills the rest as the stretched
    // last section.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->setColumnWidth(0, 260);
    return table;
}

QWidget *generateWidget(const QList<QJsonObject> &records, DailyLoader daily, HourlyLoader hourly,
                        const QString &category, QWidget *parent)
{
    if (devicekinds::isTemperatureHumidity(category))
        return new HumidityTemperatureStatsWidget(records, std::move(daily), std::move(hourly), parent);
    return generateDataTable(records, category, parent);
}

} // namespace DataTableGenerator
