/*
 * Writes a text-only .xlsx through libxlsxwriter into ReplacingFile's write path and commits it
 * only after the workbook closed without error. The row count is checked before any file is
 * opened, and rows are requested from the callback in ascending index, the order constant-memory
 * mode needs.
 */
#include "report/XlsxWriter.h"

#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include "app/Globals.h"
#include "report/ReplacingFile.h"
#include "report/ReportFormat.h"

namespace report {

namespace {

// Excel refuses longer cells.
constexpr qsizetype kMaxCellChars = 32767;

lxw_error writeRow(lxw_worksheet *sheet, lxw_row_t rowIndex, const QStringList &cells)
{
    // Cells past column 16384, Excel's last, are dropped; each cell is sanitized and cut to 32767
    // characters, and the first error stops the row.
    for (qsizetype c = 0; c < cells.size() && c < 16384; ++c) {
        const QByteArray utf8 = sanitizeCellText(cells.at(c), kMaxCellChars).toUtf8();
        const lxw_error err = worksheet_write_string(sheet, rowIndex, lxw_col_t(c), utf8.constData(), nullptr);
        if (err != LXW_NO_ERROR)
            return err;
    }
    return LXW_NO_ERROR;
}

} // namespace

SheetWriteResult writeTextSheet(const QString &path, const QStringList &header, qsizetype rowCount,
                                const std::function<QStringList(qsizetype)> &row)
{
    SheetWriteResult result;
    // Refused before ReplacingFile opens, so nothing is created on disk.
    if (rowCount > kMaxSheetRows) {
        result.error = globals::tr("记录过多（%1 条），一个工作表最多 %2 条", "Too many records (%1); one sheet holds at most %2")
                           .arg(rowCount)
                           .arg(kMaxSheetRows);
        return result;
    }
    ReplacingFile file(path);
    if (!file.open(&result.error))
        return result;
    const QByteArray partName = QFile::encodeName(file.pathForWriter());
    const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // The option points into tmpDir, which stays alive until after workbook_close.
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    lxw_workbook *book = workbook_new_opt(partName.constData(), &options);
    if (!book) {
        result.error = globals::tr("无法创建工作簿：%1", "Cannot create the workbook: %1").arg(path);
        return result;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    // A missing worksheet is reported as a memory failure.
    lxw_error err = sheet ? writeRow(sheet, 0, header) : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (qsizetype i = 0; err == LXW_NO_ERROR && i < rowCount; ++i) {
        err = writeRow(sheet, lxw_row_t(i + 1), row(i));
        // rowsWritten counts data rows only, not the header, and stops at the first failing row.
        if (err == LXW_NO_ERROR)
            ++result.rowsWritten;
    }
    const lxw_error closeErr = workbook_close(book);   // frees the workbook in every case
    if (err == LXW_NO_ERROR)
        err = closeErr;
    if (err != LXW_NO_ERROR) {
        result.error = globals::tr("无法写入文件 %1：%2", "Cannot write the file %1: %2")
                           .arg(path, QString::fromUtf8(lxw_strerror(err)));
        return result;
    }
    if (!file.commit(&result.error))
        return result;
    result.ok = true;
    return result;
}

} // namespace report
