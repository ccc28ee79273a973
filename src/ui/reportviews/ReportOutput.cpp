/*
 * Saves reports as spreadsheets or PDFs and prints them, telling the user the outcome through
 * snack bars. The save path and the print run each go through a hook that can be installed in
 * place of the file dialog and the print preview. An empty hook falls back to the dialog. Printing
 * always writes a PDF to the cache location first, then paints pages through the same exporter for
 * the preview or the printer. The history variants derive the table layout and the file name from
 * the category and the time range.
 */
#include "reportviews/ReportOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStandardPaths>

#include "IncidentPdf.h"
#include "PdfExporter.h"
#include "app/Globals.h"
#include "report/ReportFormat.h"
#include "report/XlsxWriter.h"
#include "util/Log.h"

namespace reportoutput {

namespace {

SavePathChooser &chooser()
{
    // Function-local statics are created on first use and hold the installed hooks for the rest of
    // the program.
    static SavePathChooser instance;
    return instance;
}

PrintRunner &runner()
{
    static PrintRunner instance;
    return instance;
}

QString askPath(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, globals::tr("保存表格", "Save spreadsheet"), suggested,
                                        QStringLiteral("Excel (*.xlsx)"));
}

bool runPreview(QWidget *parent, QPrinter &printer, const std::function<void(QPrinter *)> &paint)
{
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(globals::tr("打印预览", "Print preview"));
    preview.resize(900, 1000);
    // Capturing paint by reference is sound because exec() runs modally and returns before paint
    // goes out of scope.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&paint](QPrinter *p) { paint(p); });
    // The preview's print button opens the system print dialog.
    return preview.exec() == QDialog::Accepted;
}

void tell(QWidget *parent, const QString &text)
{
    SnackBarRequest request;
    request.text = text;
    globals::showSnackBar(request, parent);
}

} // namespace

void setSavePathChooser(SavePathChooser c)
{
    // Installing an empty function restores the default dialog.
    chooser() = std::move(c);
}

void setPrintRunner(PrintRunner r)
{
    runner() = std::move(r);
}

QString defaultFolder()
{
    // Falls back to the cache location, creating it if needed, when Documents is unavailable or
    // does not exist.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(cache);
    return cache;
}

QString saveSpreadsheet(QWidget *parent, const report::ReportTable &table, const QList<QJsonObject> &rows,
                        const QString &fileName)
{
    const QString suggested = QDir(defaultFolder()).filePath(fileName);
    // An empty path, whether the dialog was dismissed or the hook returned none, is treated as a
    // cancel.
    const QString path = chooser() ? chooser()(parent, suggested) : askPath(parent, suggested);
    if (path.isEmpty()) {
        tell(parent, globals::tr("已取消导出", "Export cancelled"));
        return QString();
    }
    // The rows are copied: a reply landing while the file is written must
    // not change what is being walked.
    const QList<QJsonObject> snapshot = rows;
    // Rows are written by index through a callback that formats one row at a time from the
    // snapshot.
    const report::SheetWriteResult result = report::writeTextSheet(
        path, table.sheetHeaders, snapshot.size(), [&](qsizetype i) { return table.sheetRow(snapshot.at(i)); });
    if (!result.ok) {
        logLine(QStringLiteral("Export failed: ") + result.error);
        globals::showErrorSnackBar(result.error, parent);
        return QString();
    }
    tell(parent, globals::tr("已导出 %1 条记录：%2", "Exported %1 records: %2").arg(result.rowsWritten).arg(path));
    return path;
}

bool printReport(QWidget *parent, const report::ReportTable &table, const QList<QJsonObject> &rows,
                 const QString &pdfName)
{
    // The exporter is built once and used for both the cached PDF file and every preview or print
    // paint below.
    PdfExporter exporter(PdfExporter::Settings::forReport(table, rows));

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(cache);
    const PdfExporter::Outcome pdf = exporter.writePdf(QDir(cache).filePath(pdfName));
    if (!pdf.ok) {
        globals::showErrorSnackBar(pdf.error, parent);
        return false;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Document"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    QString paintError;
    // Each paint request overwrites paintError only on failure, so any failed render is reported
    // even if a later one succeeds.
    const auto paint = [&exporter, &paintError](QPrinter *target) {
        const PdfExporter::Outcome outcome = exporter.render(*target);
        if (!outcome.ok)
            paintError = outcome.error;
    };
    const bool printed = runner() ? runner()(parent, printer, paint) : runPreview(parent, printer, paint);
    // A paint error takes precedence over the accept or cancel result.
    if (!paintError.isEmpty()) {
        globals::showErrorSnackBar(paintError, parent);
        return false;
    }
    if (!printed) {
        tell(parent, globals::tr("已取消打印（PDF 已保存：%1）", "Printing cancelled (PDF saved: %1)")
                         .arg(QDir(cache).filePath(pdfName)));
        return false;
    }
    tell(parent, globals::tr("已发送打印，共 %1 页", "Sent to the printer, %1 pages").arg(pdf.pageCount));
    return true;
}

QString saveHistorySpreadsheet(QWidget *parent, const QString &category, const QList<QJsonObject> &records,
                               qint64 fromMillis, qint64 toMillis)
{
    const report::ReportKind kind = report::detailKindFor(category);
    return saveSpreadsheet(parent, report::reportTable(kind, category), records,
                           report::historyFileName(fromMillis, toMillis));
}

bool printHistory(QWidget *parent, const QString &category, const QList<QJsonObject> &records, qint64 fromMillis,
                  qint64 toMillis)
{
    const report::ReportKind kind = report::detailKindFor(category);
    QString pdfName = report::historyFileName(fromMillis, toMillis);
    // The last five characters are dropped and ".pdf" is appended, so a name ending in ".xlsx"
    // becomes the same name ending in ".pdf".
    pdfName.chop(5);
    return printReport(parent, report::reportTable(kind, category), records, pdfName + QStringLiteral(".pdf"));
}

QString saveIncident(QWidget *parent, const report::IncidentDocument &document)
{
    const QString suggested = QDir(defaultFolder()).filePath(document.fileStem + QStringLiteral(".pdf"));
    QString path = chooser() ? chooser()(parent, suggested)
                             : QFileDialog::getSaveFileName(parent, globals::tr("保存事件报告", "Save incident report"),
                                                            suggested, QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty()) {
        tell(parent, globals::tr("已取消导出", "Export cancelled"));
        return QString();
    }
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // The spreadsheet sits next to the PDF with the same stem: "report.pdf" gives "report.xlsx",
    // and "REPORT.PDF" gives "REPORT.xlsx".
    const QString sheetPath = path.left(path.size() - 4) + QStringLiteral(".xlsx");
    const PdfExporter::Outcome pdf = incidentpdf::writePdf(path, document);
    if (!pdf.ok) {
        globals::showErrorSnackBar(pdf.error, parent);
        return QString();
    }
    // The PDF is written first. If the spreadsheet then fails, an empty path is returned, and
    // nothing here removes the PDF already written.
    const report::SheetWriteResult sheet = report::writeIncidentSheet(sheetPath, document);
    if (!sheet.ok) {
        logLine(QStringLiteral("Export failed: ") + sheet.error);
        globals::showErrorSnackBar(sheet.error, parent);
        return QString();
    }
    tell(parent, globals::tr("已保存事件报告：%1（及 %2）", "Incident report saved: %1 (and %2)")
                     .arg(path, QFileInfo(sheetPath).fileName()));
    return path;
}

} // namespace reportoutput
