#include "report/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include "app/Globals.h"
#include "report/ReportFormat.h"

namespace report {

namespace {

// Excel refuses longer cells.
constexpr qsizetype kMaxCellChars = 32767;

lxw_error writeRow(lxw_worksheet *sheet, lxw_row_t rowIndex, const QStringList &cells)
{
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
    if (rowCount > kMaxSheetRows) {
        result.error = globals::tr("记录过多（%1 条），一个工作表最多 %2 条", "Too many records (%1); one sheet holds at most %2")
                           .arg(rowCount)
                           .arg(kMaxSheetRows);
        return result;
    }
    const QFileInfo target(path);
    if (target.isDir()) {
        result.error = globals::tr("无法写入文件：%1 是文件夹", "Cannot write the file: %1 is a folder").arg(path);
        return result;
    }
    if (!target.absoluteDir().exists()) {
        result.error = globals::tr("无法写入文件：文件夹不存在：%1", "Cannot write the file: folder does not exist: %1")
                           .arg(target.absolutePath());
        return result;
    }
    const QString partPath = target.absoluteFilePath() + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(partPath);
    const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    lxw_workbook *book = workbook_new_opt(partName.constData(), &options);
    if (!book) {
        result.error = globals::tr("无法创建工作簿：%1", "Cannot create the workbook: %1").arg(path);
        return result;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, "Sheet1");
    lxw_error err = sheet ? writeRow(sheet, 0, header) : LXW_ERROR_MEMORY_MALLOC_FAILED;
    for (qsizetype i = 0; err == LXW_NO_ERROR && i < rowCount; ++i) {
        err = writeRow(sheet, lxw_row_t(i + 1), row(i));
        if (err == LXW_NO_ERROR)
            ++result.rowsWritten;
    }
    const lxw_error closeErr = workbook_close(book);   // frees the workbook in every case
    if (err == LXW_NO_ERROR)
        err = closeErr;
    if (err != LXW_NO_ERROR) {
        QFile::remove(partPath);
        result.error = globals::tr("无法写入文件 %1：%2", "Cannot write the file %1: %2")
                           .arg(path, QString::fromUtf8(lxw_strerror(err)));
        return result;
    }
    if (QFile::exists(path) && !QFile::remove(path)) {
        QFile::remove(partPath);
        result.error = globals::tr("无法替换已有文件：%1", "Cannot replace the existing file: %1").arg(path);
        return result;
    }
    if (!QFile::rename(partPath, path)) {
        QFile::remove(partPath);
        result.error = globals::tr("无法写入文件：%1", "Cannot write the file: %1").arg(path);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace report
