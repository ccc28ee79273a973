#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// What each report prints and saves: title, captions, relative widths and
// the cells of one record, for the PDF and for the spreadsheet. One table
// per kind, so the console's pages and envreport produce the same files.
namespace report {

enum class ReportKind {
    DetailTempHumi,   // one temperature and humidity sensor's history
    DetailAlarm,      // one device's alarm history
    DetailGeneric,    // one device's value history ("c" plus the category's value keys)
    AlarmLog,         // the host's alarm log
    MultiTempHumi,    // several temperature and humidity sensors, merged
    MultiOther,       // several devices of another category, merged
};

struct ReportTable
{
    QString title;
    QStringList headers;                 // PDF column captions
    QMap<int, double> columnWidths;      // relative, by column index
    std::function<QStringList(const QJsonObject &)> pdfRow;
    QStringList sheetHeaders;            // spreadsheet header row
    std::function<QStringList(const QJsonObject &)> sheetRow;
};

// Texts follow the current language. `category` only matters for
// DetailGeneric (its value columns).
ReportTable reportTable(ReportKind kind, const QString &category = QString());

// The kind of a single device's history report, by its category.
ReportKind detailKindFor(const QString &category);
// The kind of the report page's multi-device report, by the first selected
// device's category.
ReportKind multiKindFor(const QString &category);

// The categories whose history is their alarm history.
bool isAlarmCategory(const QString &category);

} // namespace report
