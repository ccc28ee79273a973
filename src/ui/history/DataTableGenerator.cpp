/*
 * Turns lists of history records (JSON objects) into read-only tables. Header and row builders
 * produce plain strings, and tableOf lays those strings into a styled QTableWidget. Data tables
 * start with a row number and the record time, followed by the columns configured for the device
 * category. Alarm tables have only a time column and a message column. generateWidget returns a
 * stats widget for temperature-humidity records and a data table for every other category.
 */
#include "history/DataTableGenerator.h"
#include "history/HumidityTemperatureStatsWidget.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTableWidget>

#include "history/HistoryDecoding.h"
#include "net/ReplyValue.h"

namespace DataTableGenerator {

namespace {

QString localTime(const QJsonValue &ms, const QString &pattern)
{
    // A missing or non-integral value becomes "-"; otherwise the value is read as milliseconds
    // since the epoch and shown in local time.
    if (!history::isIntegral(ms))
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(qint64(ms.toDouble())).toLocalTime().toString(pattern);
}

QTableWidget *tableOf(const QStringList &headers, const QList<QStringList> &rows, QWidget *parent)
{
    // The row and column counts are set up front, so every row fits and extra cells are simply
    // left out.
    auto *table = new QTableWidget(int(rows.size()), int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setStretchLastSection(true);
    // Every section stretches; the callers then override column 0.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setMinimumSectionSize(90);
    table->setStyleSheet(QStringLiteral(
        "QTableWidget { background: white; alternate-background-color: #f6f8fb; color: #1f2933;"
        " gridline-color: #e5e9f0; border: 1px solid #e5e9f0; border-radius: 8px; font-size: 14px; }"
        "QHeaderView::section { background: #eef2f7; color: #3b4754; font-weight: bold; padding: 8px;"
        " border: none; border-bottom: 1px solid #dde3ea; }"));
    for (int r = 0; r < rows.size(); ++r) {
        // Cells beyond the header count are dropped, and a short row leaves its last cells without
        // an item.
        for (int c = 0; c < rows.at(r).size() && c < headers.size(); ++c) {
            auto *item = new QTableWidgetItem(rows.at(r).at(c));
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c, item);
        }
    }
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
    // The two fixed columns come first, so the category column at position k lands in table column
    // k + 2.
    return QStringList{QStringLiteral("序号"), QStringLiteral("时间")} + _getColumnConfig(category).names;
}

QList<QStringList> dataTableRows(const QList<QJsonObject> &records, const QString &category)
{
    const QStringList keys = _getColumnConfig(category).keys;
    QList<QStringList> rows;
    rows.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject &record = records.at(i);
        // Row numbers start at 1, and the time is read from the record's "c" key.
        QStringList row{QString::number(i + 1),
                        localTime(record.value(QLatin1String("c")), QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
        for (const QString &key : keys) {
            const QJsonValue value = record.value(key);
            // An absent or null key shows as "-"; any other value is rendered by jsonValueText.
            row.append(value.isUndefined() || value.isNull() ? QStringLiteral("-") : jsonValueText(value));
        }
        rows.append(row);
    }
    return rows;
}

QStringList alarmTableHeaders()
{
    return QStringList{QStringLiteral("报警时间"), QStringLiteral("报警内容")};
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

QTableWidget *generateDataTable(const QList<QJsonObject> &records, const QString &category, QWidget *parent)
{
    QTableWidget *table = tableOf(dataTableHeaders(category), dataTableRows(records, category), parent);
    table->setObjectName(QStringLiteral("historyDataTable"));
    // The row-number column is sized to its contents while the others share the remaining width.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return table;
}

QTableWidget *generateAlarmTable(const QList<QJsonObject> &records, QWidget *parent)
{
    QTableWidget *table = tableOf(alarmTableHeaders(), alarmTableRows(records), parent);
    table->setObjectName(QStringLiteral("historyAlarmTable"));
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    // A fixed 260 pixels leaves room for the millisecond timestamp.
    table->setColumnWidth(0, 260);
    return table;
}

QWidget *generateWidget(const QList<QJsonObject> &records, DailyLoader daily, HourlyLoader hourly,
                        const QString &category, QWidget *parent)
{
    // Only this exact category gets the stats widget, which takes the loaders. Any other value,
    // including an unknown one, gets the data table, and the loaders go unused.
    if (category == QLatin1String("TEMPERATURE_HUMIDITY"))
        return new HumidityTemperatureStatsWidget(records, std::move(daily), std::move(hourly), parent);
    return generateDataTable(records, category, parent);
}

} // namespace DataTableGenerator
