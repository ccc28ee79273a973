#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "report/ReportTables.h"

class QFont;

// The fonts of every printed report. Latin text comes from a companion font
// when one is installed: with the CJK font alone the PDF's digits cannot be
// searched or copied (its ToUnicode map loses them), which auditors rely on.
namespace reportfonts {
QStringList families(const QString &cjkFamily);
QFont font(const QStringList &families, double pointSize, bool bold);
} // namespace reportfonts

class QPagedPaintDevice;

// The report builder behind every printed report: title, summary line,
// tables of fixed-size row blocks, "page k / N" footers, on A4 portrait with
// 2 cm margins. The layout is computed before anything is drawn, so the
// footer counts the real pages, whatever the rows' heights. It paints on any
// paged device: a PDF file (QPdfWriter) or a printer (QPrinter).
class PdfExporter
{
public:
    struct Settings
    {
        QString title;
        QStringList headers;
        QMap<int, double> columnWidths;   // relative, by column index; missing = 1
        QList<QJsonObject> data;
        // A TrueType/OpenType font with Chinese glyphs, beside the program or
        // as given. When it cannot be loaded, an installed CJK font is used if
        // `systemFontFallback` allows; otherwise the export fails with a message.
        QString fontAssetPath = QStringLiteral("fonts/b.ttf");
        bool systemFontFallback = true;
        int rowsPerPage = 32;
        // One record's cells, left to right.
        std::function<QStringList(const QJsonObject &)> rowBuilder;
        // The printed "print time"; the current local time when unset.
        std::optional<QDateTime> printTime;

        // A report table's title, columns and row layout with its rows: the
        // same page whether the console prints it or envreport writes it.
        static Settings forReport(const report::ReportTable &table, const QList<QJsonObject> &rows);
    };

    struct Outcome
    {
        bool ok = false;
        QString error;   // for the operator, when not ok
        int pageCount = 0;
    };

    explicit PdfExporter(Settings settings);
    ~PdfExporter();

    // Writes the report as a PDF file (replacing the file only when done).
    Outcome writePdf(const QString &path);

    // Paints through `paint` into a temporary file beside `path` and puts it
    // in place only when painting succeeded, so a failed report never
    // replaces a good file (report::ReplacingFile; a target that is not a
    // regular file is refused).
    static Outcome writePdfFile(const QString &path, const QString &title,
                                const std::function<Outcome(QPagedPaintDevice &)> &paint);
    // Lays the report out for `device` and paints every page on it. The
    // device's page layout is set to A4 portrait with 2 cm margins first.
    Outcome render(QPagedPaintDevice &device);

    // The family used for report text, or the reason there is none. The
    // font is looked up once per process and path.
    static std::optional<QString> reportFontFamily(const QString &fontAssetPath, bool systemFontFallback,
                                                   QString *error);

    static constexpr double kPageWidthPt = 595.28;
    static constexpr double kPageHeightPt = 841.89;
    static constexpr double kMarginPt = 56.69;

private:
    // The default time formatter handed to row builders.
    static QString _defaultFormatTime(const QJsonObject &record, const QString &key);

    struct Layout;
    Settings _s;
};
