#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include "report/IncidentReport.h"
#include "report/ReportTables.h"

class QPrinter;
class QWidget;

// Where the pages' reports leave the console: the .xlsx file through a save
// dialog, the PDF report through the print preview and the system print
// dialog. Every outcome (saved, cancelled, failed) is told to the operator.
namespace reportoutput {

// Asks where to save (the documents folder, else the cache folder, is
// offered first); an empty text when the operator cancels.
using SavePathChooser = std::function<QString(QWidget *parent, const QString &suggestedPath)>;
// Shows the report and lets the operator print it; `paint` draws it on the
// printer. False when the operator closed without printing.
using PrintRunner = std::function<bool(QWidget *parent, QPrinter &printer, const std::function<void(QPrinter *)> &paint)>;

// Tests replace the dialogs; an empty function restores them.
void setSavePathChooser(SavePathChooser chooser);
void setPrintRunner(PrintRunner runner);

// The folder offered first.
QString defaultFolder();

// Writes `rows` as the table's spreadsheet. Returns the path written, or
// empty (cancelled or failed; the operator has been told).
QString saveSpreadsheet(QWidget *parent, const report::ReportTable &table, const QList<QJsonObject> &rows,
                        const QString &fileName);

// Lays the report out (32 rows a block), keeps a PDF copy named `pdfName`
// in the cache folder and opens the print preview with the system print
// dialog. Returns true when it was printed.
bool printReport(QWidget *parent, const report::ReportTable &table, const QList<QJsonObject> &rows,
                 const QString &pdfName);

// The detail page's two buttons: the device's history (`records`, each once
// in time order) as "historical_data_<start>_to_<end>.xlsx", or printed,
// in the layout of its category.
QString saveHistorySpreadsheet(QWidget *parent, const QString &category, const QList<QJsonObject> &records,
                               qint64 fromMillis, qint64 toMillis);
bool printHistory(QWidget *parent, const QString &category, const QList<QJsonObject> &records, qint64 fromMillis,
                  qint64 toMillis);

// The incident report of one alarm: asks where to save the PDF (the
// spreadsheet goes beside it under the same name) and writes both. Returns
// the PDF's path, or empty (cancelled or failed; the operator has been told).
QString saveIncident(QWidget *parent, const report::IncidentDocument &document);

} // namespace reportoutput
