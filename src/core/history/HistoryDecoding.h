#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class ReplyValue;

// Readers of the host's paged data replies. Everything here is a plain
// function of bytes or JSON: no timers, no services, no global state, so the
// whole path from reply to records can be fed arbitrary input.
namespace history {

using HistoryRecords = QList<QJsonObject>;

// What gunzip may produce at most. A history page, even a month of minute
// averages, inflates to a few MiB; anything far beyond is not a page.
inline constexpr qsizetype kMaxInflatedBytes = 64 * 1024 * 1024;

// A JSON value that holds a whole number (Qt reads every JSON number as a
// double, so 1.0 and 1 both count; 1.5 does not).
bool isIntegral(const QJsonValue &value);

// The compressed encoding's byte list: "[" values "]" with "," between them,
// spaces allowed around each value, each value taken modulo 256 (so signed
// and unsigned forms give the same byte). Every "[" and "]" is dropped
// before the split. Nothing when a piece is not a decimal integer.
std::optional<QByteArray> parseByteList(QStringView text, QString *error = nullptr);

// RFC 1952 gzip stream (concatenated members included) to its content.
// Nothing when the stream is damaged or truncated, or when the content would
// exceed `maxBytes`.
std::optional<QByteArray> gunzip(const QByteArray &compressed, qsizetype maxBytes = kMaxInflatedBytes,
                                 QString *error = nullptr);

// UTF-8 JSON text of an array whose elements are all objects.
std::optional<HistoryRecords> parseRecordArray(const QByteArray &utf8Json, QString *error = nullptr);

// The two encodings of "data".
std::optional<HistoryRecords> decodeCompressedData(QStringView data, qsizetype maxBytes = kMaxInflatedBytes,
                                                   QString *error = nullptr);
std::optional<HistoryRecords> decodePlainData(QStringView data, QString *error = nullptr);

enum class DataEncoding { Plain, Compressed, Unknown };
// A plain array starts with "{" or is empty after its "["; a byte list
// starts with a digit or a sign. Whitespace is skipped.
DataEncoding detectEncoding(QStringView data);
// Decodes "data" in whichever encoding it is written. A JSON array value
// (as some replies carry it) is taken as the record list itself.
std::optional<HistoryRecords> decodeData(const QJsonValue &data, QString *error = nullptr);

// The envelope {"total", "data"}.
struct Envelope
{
    qint64 total = 0;
    QJsonValue data;
};
// From the envelope's JSON text or an already parsed object. "total" must
// be a whole number.
std::optional<Envelope> readEnvelope(const QJsonValue &envelope, QString *error = nullptr);

// The envelope inside a host function reply, accepting the shapes both
// channels deliver: {"status", "result"} (status must be 200; the first
// element of a non-empty "result" list), a bare non-empty list (its first
// element), or the envelope itself.
struct EnvelopeSource
{
    std::optional<QJsonValue> envelope;
    bool statusFailed = false;   // a reply whose "status" was not 200
    QString error;
};
EnvelopeSource envelopeOfReply(const ReplyValue &reply);

// A whole reply to its records: the envelope found and read, "total" below 1
// meaning no records, otherwise "data" decoded by its content.
struct DecodedPage
{
    enum class Outcome { Records, NoRecords, Failed };
    Outcome outcome = Outcome::Failed;
    qint64 total = 0;
    HistoryRecords records;
    QString error;   // for the log when Failed
    bool statusFailed = false;
};
DecodedPage decodeReply(const ReplyValue &reply);
// The same from an envelope value (text or object).
DecodedPage decodeEnvelope(const QJsonValue &envelope);

// Every record is a data record ("c" whole number, "t" and "h" numbers).
bool allDataRecords(const HistoryRecords &records, QString *error = nullptr);
// Every record is an alarm record ("timestamp" whole number, "alarmMessage" text).
bool allAlarmRecords(const HistoryRecords &records, QString *error = nullptr);

} // namespace history
