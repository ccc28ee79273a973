#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The .xlsx writer every export uses: one sheet "Sheet1", a header row, then
// one row per record, every cell text. Rows are streamed to disk as they are
// made (libxlsxwriter's constant-memory mode), so a month of minute data
// needs no more memory than a page of it.
namespace report {

struct SheetWriteResult
{
    bool ok = false;
    QString error;   // for the operator, when not ok
    qsizetype rowsWritten = 0;
};

// `row(i)` gives the cells of record i (0 <= i < rowCount). The file appears
// only complete (ReplacingFile): an existing file of that name is replaced
// only once the new workbook has been written, and a target that is not a
// regular file is refused.
SheetWriteResult writeTextSheet(const QString &path, const QStringList &header, qsizetype rowCount,
                                const std::function<QStringList(qsizetype)> &row);

// The most data rows one sheet holds (Excel's limit less the header row).
inline constexpr qsizetype kMaxSheetRows = 1048575;

} // namespace report
