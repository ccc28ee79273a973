/*
 * Helpers that run external tools and hand back what they printed, so tests can check finished
 * reports from outside the program. runTool is the single launcher. xlsxRows runs an inline
 * python3/openpyxl script that prints sheet names and rows as one JSON array, and decodes it.
 * pdfText and pdfPages wrap pdftotext and pdfinfo. englishFooters and expectedFooters give two
 * lists of "Page k / N" strings that a test compares for equality.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Reading finished reports back with the tools an auditor's machine has:
// openpyxl for the spreadsheet, poppler's pdftotext / pdfinfo for the PDF.
namespace reporttest {

// Runs the program and blocks for up to 120 seconds. ok becomes true only on a normal exit with
// code 0. On failure, stderr goes to the test log, and whatever stdout was captured is still
// returned, so callers that pass no ok see partial or empty text.
inline QString runTool(const QString &program, const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool done = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        qWarning() << program << process.readAllStandardError();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Sheet names and the rows of "Sheet1", every cell as text ("<n>" for a non-text cell).
inline QList<QStringList> xlsxRows(const QString &path, QStringList *sheetNames = nullptr)
{
    const QString out = runTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("import json,sys,openpyxl\n"
                                                "wb=openpyxl.load_workbook(sys.argv[1],read_only=True)\n"
                                                "print(json.dumps([wb.sheetnames,[[c if isinstance(c,str) else '<%s>' % c "
                                                "for c in r] for r in wb['Sheet1'].iter_rows(values_only=True)]]))"),
                                 path});
    // If the script failed and printed nothing, the parse yields an empty array. at(0) and at(1)
    // then give undefined values whose toArray() is empty, so both the names and the rows come
    // back empty rather than crashing.
    const QJsonArray all = QJsonDocument::fromJson(out.toUtf8()).array();
    if (sheetNames) {
        sheetNames->clear();
        for (const QJsonValue &name : all.at(0).toArray())
            *sheetNames << name.toString();
    }
    QList<QStringList> rows;
    for (const QJsonValue &row : all.at(1).toArray()) {
        QStringList cells;
        // Non-text cells were already turned into text by the script, for example a number 5 as
        // "<5>" and an empty cell as "<None>", so toString() never drops a value.
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

inline QString pdfText(const QString &path)
{
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
}

inline int pdfPages(const QString &path)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // -1 means pdfinfo printed no "Pages:" line, for example because it failed.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The footers "Page k / N" in page order.
inline QStringList englishFooters(const QString &text)
{
    QStringList footers;
    auto it = QRegularExpression(QStringLiteral("Page (\\d+) / (\\d+)")).globalMatch(text);
    while (it.hasNext())
        footers << it.next().captured(0);
    return footers;
}

inline QStringList expectedFooters(int pages)
{
    QStringList footers;
    // For pages = 3 this gives "Page 1 / 3", "Page 2 / 3", "Page 3 / 3". For pages <= 0 it gives
    // an empty list.
    for (int k = 1; k <= pages; ++k)
        footers << QStringLiteral("Page %1 / %2").arg(k).arg(pages);
    return footers;
}

} // namespace reporttest
