#include "history/HistoryDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

#include <zlib.h>

#include "net/ReplyValue.h"

namespace history {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

bool isIntegral(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // 2^63 keeps the value inside qint64.
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

std::optional<QByteArray> parseByteList(QStringView text, QString *error)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 3 + 1);
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();

    // One piece between commas: spaces, an optional sign, 1 to 19 digits,
    // spaces. Brackets are dropped wherever they stand.
    bool sawAnything = false;
    qsizetype pieceIndex = 0;
    while (true) {
        while (p < end && (isSpace(*p) || *p == u'[' || *p == u']'))
            ++p;
        if (p == end && !sawAnything && pieceIndex == 0)
            return bytes;   // "[]" or nothing at all: no bytes
        bool negative = false;
        if (p < end && (*p == u'-' || *p == u'+')) {
            negative = *p == u'-';
            ++p;
        }
        unsigned value = 0;   // kept modulo 256 as digits arrive
        int digits = 0;
        while (p < end && *p >= u'0' && *p <= u'9') {
            value = (value * 10u + unsigned(*p - u'0')) & 0xFFu;
            ++digits;
            ++p;
        }
        while (p < end && (isSpace(*p) || *p == u'[' || *p == u']'))
            ++p;
        if (digits == 0 || digits > 19 || (p < end && *p != u',')) {
            setError(error, QStringLiteral("byte list piece %1 is not a decimal integer").arg(pieceIndex));
            return std::nullopt;
        }
        bytes.append(char(negative ? (0x100u - value) & 0xFFu : value));
        sawAnything = true;
        ++pieceIndex;
        if (p == end)
            return bytes;
        ++p;   // the comma
    }
}

std::optional<QByteArray> gunzip(const QByteArray &compressed, qsizetype maxBytes, QString *error)
{
    if (compressed.isEmpty()) {
        setError(error, QStringLiteral("gzip stream is empty"));
        return std::nullopt;
    }
    z_stream stream{};
    // 16 + window bits: expect the gzip wrapper, not zlib's.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        setError(error, QStringLiteral("inflate could not start"));
        return std::nullopt;
    }
    struct Guard
    {
        z_stream *s;
        ~Guard() { inflateEnd(s); }
    } guard{&stream};

    QByteArray out;
    qsizetype capacity = qMin<qsizetype>(maxBytes + 1, qMax<qsizetype>(compressed.size() * 6, 4096));
    out.resize(capacity);
    qsizetype produced = 0;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = uInt(compressed.size());

    while (true) {
        if (produced == capacity) {
            if (capacity > maxBytes) {
                setError(error, QStringLiteral("gzip content exceeds %1 bytes").arg(maxBytes));
                return std::nullopt;
            }
            capacity = qMin<qsizetype>(maxBytes + 1, capacity * 2);
            out.resize(capacity);
        }
        const qsizetype room = qMin<qsizetype>(capacity - produced, qsizetype(1) << 30);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = uInt(room);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        produced += room - qsizetype(stream.avail_out);
        if (produced > maxBytes) {
            setError(error, QStringLiteral("gzip content exceeds %1 bytes").arg(maxBytes));
            return std::nullopt;
        }
        if (rc == Z_STREAM_END) {
            if (stream.avail_in == 0)
                break;
            // Another member may follow (RFC 1952 allows several); anything
            // else after the stream is not part of a page.
            if (stream.avail_in < 2 || stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) {
                setError(error, QStringLiteral("unexpected bytes after the gzip stream"));
                return std::nullopt;
            }
            if (inflateReset(&stream) != Z_OK) {
                setError(error, QStringLiteral("inflate could not restart"));
                return std::nullopt;
            }
            continue;
        }
        if (rc == Z_OK)
            continue;
        if (rc == Z_BUF_ERROR && stream.avail_in == 0 && stream.avail_out > 0) {
            setError(error, QStringLiteral("gzip stream is truncated"));
            return std::nullopt;
        }
        if (rc == Z_BUF_ERROR)
            continue;   // no room: grow and go on
        setError(error, QStringLiteral("gzip stream is damaged: %1")
                            .arg(QString::fromLatin1(stream.msg ? stream.msg : "inflate error")));
        return std::nullopt;
    }
    out.truncate(produced);
    return out;
}

namespace {

std::optional<HistoryRecords> recordsOfArray(const QJsonArray &array, QString *error)
{
    HistoryRecords records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        if (!element.isObject()) {
            setError(error, QStringLiteral("record %1 is not an object").arg(i));
            return std::nullopt;
        }
        records.append(element.toObject());
    }
    return records;
}

} // namespace

std::optional<HistoryRecords> parseRecordArray(const QByteArray &utf8Json, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8Json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, QStringLiteral("records are not JSON: %1 at %2")
                            .arg(parseError.errorString()).arg(parseError.offset));
        return std::nullopt;
    }
    if (!document.isArray()) {
        setError(error, QStringLiteral("records are not a JSON array"));
        return std::nullopt;
    }
    return recordsOfArray(document.array(), error);
}

std::optional<HistoryRecords> decodeCompressedData(QStringView data, qsizetype maxBytes, QString *error)
{
    const std::optional<QByteArray> bytes = parseByteList(data, error);
    if (!bytes)
        return std::nullopt;
    if (bytes->isEmpty())
        return HistoryRecords();
    const std::optional<QByteArray> text = gunzip(*bytes, maxBytes, error);
    if (!text)
        return std::nullopt;
    return parseRecordArray(*text, error);
}

std::optional<HistoryRecords> decodePlainData(QStringView data, QString *error)
{
    return parseRecordArray(data.toUtf8(), error);
}

DataEncoding detectEncoding(QStringView data)
{
    qsizetype i = 0;
    const qsizetype n = data.size();
    while (i < n && isSpace(data[i].unicode()))
        ++i;
    if (i < n && data[i] == u'[') {
        ++i;
        while (i < n && isSpace(data[i].unicode()))
            ++i;
    }
    if (i >= n)
        return DataEncoding::Unknown;
    const char16_t c = data[i].unicode();
    if (c == u'{' || c == u']')
        return DataEncoding::Plain;
    if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+')
        return DataEncoding::Compressed;
    return DataEncoding::Unknown;
}

std::optional<HistoryRecords> decodeData(const QJsonValue &data, QString *error)
{
    if (data.isArray())
        return recordsOfArray(data.toArray(), error);
    if (!data.isString()) {
        setError(error, QStringLiteral("\"data\" is neither text nor a list"));
        return std::nullopt;
    }
    const QString text = data.toString();
    switch (detectEncoding(text)) {
    case DataEncoding::Plain:
        return decodePlainData(text, error);
    case DataEncoding::Compressed:
        return decodeCompressedData(text, kMaxInflatedBytes, error);
    case DataEncoding::Unknown:
        break;
    }
    setError(error, QStringLiteral("\"data\" is in no known encoding"));
    return std::nullopt;
}

std::optional<Envelope> readEnvelope(const QJsonValue &envelope, QString *error)
{
    QJsonObject object;
    if (envelope.isObject()) {
        object = envelope.toObject();
    } else if (envelope.isString()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(envelope.toString().toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            setError(error, QStringLiteral("envelope is not a JSON object"));
            return std::nullopt;
        }
        object = document.object();
    } else {
        setError(error, QStringLiteral("envelope is not a JSON object"));
        return std::nullopt;
    }
    const QJsonValue total = object.value(QLatin1String("total"));
    if (!isIntegral(total)) {
        setError(error, QStringLiteral("envelope \"total\" is not an integer"));
        return std::nullopt;
    }
    return Envelope{qint64(total.toDouble()), object.value(QLatin1String("data"))};
}

EnvelopeSource envelopeOfReply(const ReplyValue &reply)
{
    EnvelopeSource source;
    if (reply.isError()) {
        source.error = reply.errorMessage();
        return source;
    }
    if (reply.isText()) {
        source.envelope = QJsonValue(reply.rawText());
        return source;
    }
    const QJsonValue &value = reply.jsonValue();
    if (value.isObject() && value.toObject().contains(QLatin1String("status"))) {
        const QJsonObject object = value.toObject();
        const QJsonValue status = object.value(QLatin1String("status"));
        if (!isIntegral(status) || status.toDouble() != 200) {
            source.statusFailed = true;
            source.error = QStringLiteral("Failed to fetch data");
            return source;
        }
        const QJsonValue result = object.value(QLatin1String("result"));
        if (result.isArray() && !result.toArray().isEmpty())
            source.envelope = result.toArray().at(0);
        else
            source.envelope = result;
        return source;
    }
    if (value.isArray() && !value.toArray().isEmpty()) {
        source.envelope = value.toArray().at(0);
        return source;
    }
    source.envelope = value;
    return source;
}

DecodedPage decodeEnvelope(const QJsonValue &envelopeValue)
{
    DecodedPage page;
    const std::optional<Envelope> envelope = readEnvelope(envelopeValue, &page.error);
    if (!envelope)
        return page;
    page.total = envelope->total;
    if (envelope->total < 1) {
        page.outcome = DecodedPage::Outcome::NoRecords;
        return page;
    }
    std::optional<HistoryRecords> records = decodeData(envelope->data, &page.error);
    if (!records)
        return page;
    page.records = std::move(*records);
    page.outcome = DecodedPage::Outcome::Records;
    return page;
}

DecodedPage decodeReply(const ReplyValue &reply)
{
    const EnvelopeSource source = envelopeOfReply(reply);
    if (!source.envelope) {
        DecodedPage page;
        page.error = source.error;
        page.statusFailed = source.statusFailed;
        return page;
    }
    return decodeEnvelope(*source.envelope);
}

bool allDataRecords(const HistoryRecords &records, QString *error)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject &r = records.at(i);
        if (!isIntegral(r.value(QLatin1String("c"))) || !r.value(QLatin1String("t")).isDouble()
            || !r.value(QLatin1String("h")).isDouble()) {
            setError(error, QStringLiteral("record %1 lacks a valid \"c\", \"t\" or \"h\"").arg(i));
            return false;
        }
    }
    return true;
}

bool allAlarmRecords(const HistoryRecords &records, QString *error)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject &r = records.at(i);
        if (!isIntegral(r.value(QLatin1String("timestamp"))) || !r.value(QLatin1String("alarmMessage")).isString()) {
            setError(error, QStringLiteral("record %1 lacks a valid \"timestamp\" or \"alarmMessage\"").arg(i));
            return false;
        }
    }
    return true;
}

} // namespace history
