#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// Texts and numbers every report shares: time cells, cut names, file names
// and the split of the rows into table blocks. Plain functions of their
// arguments (and of the machine's time zone), so the console, the command
// line and the tests format alike.
namespace report {

// Milliseconds since 1970-01-01 UTC carried by a host value: an integral JSON
// number or a text holding a decimal integer. Nothing for anything else
// (fractions, words, booleans, null, missing).
std::optional<qint64> integerMillis(const QJsonValue &value);

// The PDF's time cell (`_defaultFormatTime`): local "yyyy-MM-dd HH:mm:ss" of
// record[key], or "-" when it is missing, null or not an integer.
QString defaultFormatTime(const QJsonObject &record, const QString &key);
QString defaultFormatTime(const QJsonValue &record, const QString &key);

// The spreadsheet's and the report table's long time: local
// "yyyy-MM-dd HH:mm:ss.zzz"; "-" when missing or null; a value that is not an
// integer counts as 0 (the start of 1970 UTC), as the host's older tools did.
QString longTimeText(const QJsonValue &value);

// The time a row sorts by: "c", else "timestamp", else 0.
qint64 rowTime(const QJsonObject &row);

// A value as a cell: its text form, or "-" when missing, null or empty.
QString cellText(const QJsonValue &value);

// Names on the printed report: "-" when empty, the first 10 characters and
// "..." when longer than 13.
QString truncateString(const QString &text);

// "yyyy-MM-dd" of a local date-time in milliseconds.
QString dayText(qint64 localMillis);
// "historical_data_<start day>_to_<end day>.xlsx" (detail page, envreport history).
QString historyFileName(qint64 fromMillis, qint64 toMillis);
// "report_<start day>_to_<end day>.xlsx" (report page, envreport alarms).
QString reportFileName(qint64 fromMillis, qint64 toMillis);

// Consecutive blocks of at most `rowsPerBlock` rows covering `count` rows;
// the last may be shorter. None for no rows; a size below 1 counts as 1.
struct Block
{
    qsizetype first = 0;
    qsizetype count = 0;
    bool operator==(const Block &) const = default;
};
QList<Block> splitBlocks(qsizetype count, int rowsPerBlock);

// Keeps a text from the host printable in an XML cell or a PDF line:
// control characters other than tab and line breaks become spaces, and the
// text is cut at `maxChars` characters.
QString sanitizeCellText(const QString &text, qsizetype maxChars);

} // namespace report
