/*
 * Checks the history decoding layer against replies shaped like the simulated host's. The "data"
 * member of a paged reply arrives either as a JSON list of gzip bytes or as plain JSON text.
 * decodeData, parseByteList and gunzip must accept every legitimate spelling of it and reject
 * every malformed one with an error text. Further slots run decodeReply and the page readers over
 * each reply shape, then check record models, tolerant averaging, month and day range arithmetic,
 * and how ExportRecords merges pages. All byte-list fixtures come from compressing kRecords with
 * the simulator's own gzip, so inputs match the host's stream format.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>

#include "TestSupport.h"
#include "history/Averages.h"
#include "history/ExportRecords.h"
#include "history/HistoricalDataModel.h"
#include "history/HistoryApi.h"
#include "history/HistoryDecoding.h"
#include "modules/HistoryModule.h"
#include "net/ReplyValue.h"

using namespace history;

// Registers ReplyValue with the meta-type system so it can serve as a QTest data column in
// envelopeAndReplyShapes_data.
Q_DECLARE_METATYPE(ReplyValue)

namespace {

// Compressed as the simulated host compresses its history pages.
QByteArray gzip(const QByteArray &data)
{
    // Delegating to the simulator keeps fixture bytes identical to the simulator's own output,
    // header and trailer included.
    return hostsim::HistoryModule::gzip(data);
}

// Signed prints each byte as -128..127, Unsigned as 0..255, and Spaced uses the signed values with
// a padded separator so the parser's whitespace handling is covered.
enum class Form { Signed, Unsigned, Spaced };

QString byteList(const QByteArray &bytes, Form form)
{
    QStringList values;
    for (char c : bytes) {
        // The same bit pattern reads two ways: byte 0x8b prints as -117 through qint8 and as 139
        // through quint8.
        const int value = form == Form::Unsigned ? int(quint8(c)) : int(qint8(c));
        values.append(QString::number(value));
    }
    // Spaced joins with " ,  ", which puts blanks on both sides of every comma; the brackets
    // themselves get no padding.
    return QLatin1Char('[') + values.join(form == Form::Spaced ? QStringLiteral(" ,  ") : QStringLiteral(","))
        + QLatin1Char(']');
}

// The first record has an integral h. The second has a negative t, a fractional h and a non-ASCII
// string under the extra key "x", so decoding must keep sign, fraction, unknown keys and UTF-8
// intact.
const QByteArray kRecords = QByteArrayLiteral(
    R"([{"c":1714523400000,"t":23.5,"h":55},{"c":1714523460000,"t":-2,"h":40.25,"x":"温度"}])");

// Builds the compact page envelope; data may be a string (a byte list or JSON text) or a JSON
// array, the forms the decoder accepts.
QString envelope(qint64 total, const QJsonValue &data)
{
    QJsonObject object{{QStringLiteral("total"), total}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Wraps an envelope the way a LAN reply carries it: a status code plus a one-element "result"
// array holding the envelope as a string. Status defaults to 200, so only failure rows pass it.
ReplyValue lanReply(const QString &envelopeText, int status = 200)
{
    return ReplyValue::json(QJsonObject{{QStringLiteral("status"), status},
                                        {QStringLiteral("result"), QJsonArray{envelopeText}}});
}

} // namespace

// The paged data reply: envelope, both encodings of "data", and every way
// untrusted bytes can be wrong.
class TestHistoryDecoding : public QObject
{
    Q_OBJECT

private slots:
    // Resets shared console state once before any slot runs.
    void initTestCase() { resetConsoleState(); }

    void encodings_data()
    {
        QTest::addColumn<QString>("data");
        // Every byte-list row encodes this same gzip stream, so each must decode to the identical
        // two records checked in encodings().
        const QByteArray gz = gzip(kRecords);
        QTest::newRow("signed bytes") << byteList(gz, Form::Signed);
        QTest::newRow("unsigned bytes") << byteList(gz, Form::Unsigned);
        QTest::newRow("spaces around values") << byteList(gz, Form::Spaced);
        // The unsigned list begins "[31", so replacing its first three characters gives "[287";
        // 287 - 256 = 31, so the decoded bytes stay unchanged.
        QString wrapped = byteList(gz, Form::Unsigned);
        // Values beyond a byte are taken modulo 256: 31 + 256 is still 31.
        wrapped.replace(0, 3, QStringLiteral("[287"));
        QTest::newRow("values modulo 256") << wrapped;
        QTest::newRow("plain JSON") << QString::fromUtf8(kRecords);
        // Drops the leading "[" of kRecords and prepends "  [ ", putting whitespace both before
        // and just inside the array bracket.
        QTest::newRow("plain JSON with spaces") << QStringLiteral("  [ ") + QString::fromUtf8(kRecords).mid(1);
    }
    void encodings()
    {
        QFETCH(QString, data);
        QString error;
        // decodeData returns nullopt on failure and fills error, which QVERIFY2 prints if a valid
        // row is rejected.
        const std::optional<HistoryRecords> records = decodeData(QJsonValue(data), &error);
        QVERIFY2(records, qPrintable(error));
        QCOMPARE(records->size(), 2);
        // JSON numbers come back as doubles; this millisecond value is below 2^53, so the
        // comparison is exact.
        QCOMPARE(records->at(0).value(QLatin1String("c")).toDouble(), 1714523400000.0);
        QCOMPARE(records->at(1).value(QLatin1String("t")).toDouble(), -2.0);
        QCOMPARE(records->at(1).value(QLatin1String("x")).toString(), QStringLiteral("温度"));
    }

    void signedAndUnsignedNameTheSameBytes()
    {
        // Each pair differs by 256 (-117/139, -1/255, -128/128), so both spellings must parse to
        // equal optionals.
        QCOMPARE(parseByteList(u"[31,-117,8,0,-1,-128]"), parseByteList(u"[31,139,8,0,255,128]"));
        QCOMPARE(*parseByteList(u"[ 31 , 139 ]"), QByteArray("\x1f\x8b", 2));
        // An empty list is valid and yields an empty array rather than nullopt, which the
        // dereference relies on.
        QCOMPARE(*parseByteList(u"[]"), QByteArray());
    }

    void garbage_data()
    {
        QTest::addColumn<QString>("data");
        const QByteArray gz = gzip(kRecords);
        const QString good = byteList(gz, Form::Signed);
        QTest::newRow("letters in the list") << QStringLiteral("[31,-117,x8,0]");
        QTest::newRow("empty piece") << QStringLiteral("[31,,139]");
        QTest::newRow("trailing comma") << QStringLiteral("[31,139,]");
        QTest::newRow("decimal fraction") << QStringLiteral("[31,139.5]");
        // These bytes do not start with 31, 139 as gzip streams do, so inflation must refuse them.
        QTest::newRow("not gzip") << QStringLiteral("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20]");
        // Halving cuts the deflate data, dropping four bytes cuts the gzip trailer, and appending
        // "zz" leaves bytes after a complete stream; each must fail instead of returning partial
        // or padded output.
        QTest::newRow("truncated gzip") << byteList(gz.left(gz.size() / 2), Form::Signed);
        QTest::newRow("gzip without its trailer") << byteList(gz.left(gz.size() - 4), Form::Signed);
        QTest::newRow("bytes after the stream") << byteList(gz + QByteArray("zz"), Form::Signed);
        // These streams inflate fine, but the content is not JSON, not an array of objects, or not
        // valid UTF-8, so the failure must come from the JSON stage.
        QTest::newRow("gzip of non-JSON") << byteList(gzip("not json"), Form::Unsigned);
        QTest::newRow("gzip of an object") << byteList(gzip(R"({"c":1})"), Form::Unsigned);
        QTest::newRow("gzip of numbers") << byteList(gzip("[1,2]"), Form::Unsigned);
        QTest::newRow("gzip of bad UTF-8") << byteList(gzip("[{\"m\":\"\xff\xfe\"}]"), Form::Unsigned);
        QTest::newRow("plain, not an array") << QStringLiteral("{\"c\":1}");
        QTest::newRow("plain, broken") << QStringLiteral("[{\"c\":1}");
        QTest::newRow("plain, wrong elements") << QStringLiteral("[{\"c\":1}, 7]");
        QTest::newRow("neither encoding") << QStringLiteral("hello");
        // A null QString becomes an empty JSON string, which neither encoding accepts.
        QTest::newRow("empty text") << QString();
        Q_UNUSED(good)
    }
    void garbage()
    {
        QFETCH(QString, data);
        QString error;
        // Every row must give nullopt and a non-empty error, so a rejected page always carries a
        // reason.
        QVERIFY(!decodeData(QJsonValue(data), &error));
        QVERIFY(!error.isEmpty());
    }

    void inflateIsBounded()
    {
        // 80 MiB of one repeated byte compresses to a few tens of KiB.
        const QByteArray bomb = gzip(QByteArray(80 * 1024 * 1024, ' '));
        // Confirms the premise: the compressed input stays under 200 KiB, yet it expands past the
        // inflate limit.
        QVERIFY(bomb.size() < 200 * 1024);
        QString error;
        QVERIFY(!gunzip(bomb, kMaxInflatedBytes, &error));
        QVERIFY(error.contains(QLatin1String("exceeds")));
        // The same path with a small bound, and content exactly at the bound.
        const QByteArray small = gzip(QByteArray(1000, 'a'));
        // The bound is inclusive: 1000 inflated bytes fail with a limit of 999 and succeed with
        // exactly 1000.
        QVERIFY(!gunzip(small, 999));
        QCOMPARE(gunzip(small, 1000)->size(), 1000);
        // Two gzip members in a row are one stream.
        QCOMPARE(*gunzip(gzip("ab") + gzip("cd")), QByteArray("abcd"));
    }

    void envelopeAndReplyShapes_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("count");
        // A total of 2 matches the two records in kRecords; data is the signed byte-list form.
        const QString compressed = envelope(2, byteList(gzip(kRecords), Form::Signed));
        // Outcomes are stored as int because the data columns are int, so QCOMPARE prints plain
        // numbers.
        const int records = int(DecodedPage::Outcome::Records);
        const int none = int(DecodedPage::Outcome::NoRecords);
        const int failed = int(DecodedPage::Outcome::Failed);
        // The same envelope is offered at four nesting levels, and decodeReply must find it in
        // each: inside status/result, in a bare result list, as a JSON string, or as an
        // already-parsed object.
        QTest::newRow("LAN: status and result list") << lanReply(compressed) << records << 2;
        QTest::newRow("cloud: bare result list") << ReplyValue::json(QJsonArray{compressed}) << records << 2;
        QTest::newRow("envelope text itself") << ReplyValue::json(compressed) << records << 2;
        QTest::newRow("envelope object itself")
            << ReplyValue::json(QJsonDocument::fromJson(compressed.toUtf8()).object()) << records << 2;
        QTest::newRow("data already a list")
            << lanReply(envelope(2, QJsonDocument::fromJson(kRecords).array())) << records << 2;
        // A non-200 status fails even though the envelope inside is valid.
        QTest::newRow("status 500") << lanReply(compressed, 500) << failed << 0;
        // A total of zero or below yields NoRecords; the negative row shows the data is then not
        // decoded, since "junk" does not turn the outcome into Failed.
        QTest::newRow("total 0, data empty") << lanReply(envelope(0, QString())) << none << 0;
        QTest::newRow("total negative") << lanReply(envelope(-1, QStringLiteral("junk"))) << none << 0;
        // total must be a JSON integer: the text "2" and the fraction 1.5 both fail, even with a
        // valid empty data list.
        QTest::newRow("total as text") << lanReply(QStringLiteral("{\"total\":\"2\",\"data\":\"[]\"}")) << failed << 0;
        QTest::newRow("total a fraction")
            << lanReply(QStringLiteral("{\"total\":1.5,\"data\":\"[]\"}")) << failed << 0;
        QTest::newRow("envelope not JSON") << lanReply(QStringLiteral("{total")) << failed << 0;
        QTest::newRow("transport error") << ReplyValue::error(QStringLiteral("Connection refused")) << failed << 0;
        QTest::newRow("raw text") << ReplyValue::text(QStringLiteral("unknown function: x")) << failed << 0;
        // data must be a string or an array; a number fails.
        QTest::newRow("data a number") << lanReply(QStringLiteral("{\"total\":3,\"data\":7}")) << failed << 0;
    }
    void envelopeAndReplyShapes()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(int, outcome);
        QFETCH(int, count);
        const DecodedPage page = decodeReply(reply);
        QCOMPARE(int(page.outcome), outcome);
        QCOMPARE(page.records.size(), count);
    }

    void pagesTakeOnlyRecordsOfTheirKind_data()
    {
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("accepted");
        // Data records need an integral c and numeric t and h; alarm records need a timestamp and
        // a text alarmMessage. One bad record rejects the whole page, as the missing-h row shows
        // despite its valid second record.
        QTest::newRow("data") << false << R"([{"c":1,"t":2.5,"h":3}])" << true;
        // 1.0 counts as integral, because a JSON number carries no distinction between 1.0 and 1.
        QTest::newRow("data, integral values") << false << R"([{"c":1.0,"t":25,"h":60}])" << true;
        QTest::newRow("data, time with fraction") << false << R"([{"c":1.5,"t":2,"h":3}])" << false;
        QTest::newRow("data, value as text") << false << R"([{"c":1,"t":"2","h":3}])" << false;
        QTest::newRow("data, missing h") << false << R"([{"c":1,"t":2},{"c":2,"t":2,"h":2}])" << false;
        QTest::newRow("alarm") << true << R"([{"timestamp":5,"alarmMessage":"烟雾报警"}])" << true;
        QTest::newRow("alarm, message not text") << true << R"([{"timestamp":5,"alarmMessage":1}])" << false;
        QTest::newRow("alarm, a data record") << true << R"([{"c":1,"t":2,"h":3}])" << false;
    }
    void pagesTakeOnlyRecordsOfTheirKind()
    {
        QFETCH(bool, alarm);
        QFETCH(QString, records);
        QFETCH(bool, accepted);
        // The envelope holds plain JSON text, so record validation alone decides the outcome.
        const ReplyValue reply = lanReply(envelope(1, records));
        const HistoryPage page = alarm ? readAlarmPage(reply) : readDataPage(reply);
        QCOMPARE(page.outcome == HistoryPage::Outcome::Records, accepted);
        if (accepted) {
            // An accepted page builds exactly one model per record.
            QCOMPARE(page.models.size(), page.records.size());
        } else {
            QVERIFY(page.records.isEmpty());
            QVERIFY(!page.error.isEmpty());
        }
    }

    void models()
    {
        const auto sample = HistoricalDataModel::fromJson(
            QJsonObject{{QStringLiteral("c"), 1714523400000.0}, {QStringLiteral("t"), 25}, {QStringLiteral("h"), 60.5}});
        QVERIFY(sample);
        // The aggregate order is time, humidity, temperature: h 60.5 is the second member and t 25
        // the third.
        QCOMPARE(*sample, (HistoricalDataModel{1714523400000, 60.5, 25.0}));
        // formattedTime shows local time as HH:mm, so the expected text is computed the same way
        // instead of being fixed to one time zone.
        QCOMPARE(sample->formattedTime(),
                 QDateTime::fromMSecsSinceEpoch(1714523400000).toLocalTime().toString(QStringLiteral("HH:mm")));
        const auto alarm = HistoricalDataModel::fromAlarmJson(
            QJsonObject{{QStringLiteral("timestamp"), 7}, {QStringLiteral("alarmMessage"), QStringLiteral("m")}});
        // Alarm records carry only the timestamp; both readings are zero.
        QCOMPARE(*alarm, (HistoricalDataModel{7, 0, 0}));
    }

    void averagesAreTolerant()
    {
        // Three records: a full one, one without c or h, and an empty object. The average path
        // must keep all three instead of rejecting the page. The date is built in local time.
        const QString records = QStringLiteral(R"([{"c":%1,"t":21.5,"h":50},{"t":20},{}])")
                                    .arg(QDateTime(QDate(2024, 5, 3), QTime(14, 20)).toMSecsSinceEpoch());
        const HistoryRecords list = readAverageRecords(lanReply(envelope(3, byteList(gzip(records.toUtf8()), Form::Signed))));
        QCOMPARE(list.size(), 3);
        const QList<DailyAverage> days = dailyAveragesFromRecords(list);
        // An entry without c gets an empty day string; missing readings default to 0, and each
        // entry counts once.
        QCOMPARE(days.at(0), (DailyAverage{QStringLiteral("2024-05-03"), 21.5, 50, 1}));
        QCOMPARE(days.at(1), (DailyAverage{QString(), 20, 0, 1}));
        QCOMPARE(days.at(2), (DailyAverage{QString(), 0, 0, 1}));
        const QList<HourlyAverage> hours = hourlyAveragesFromRecords(list);
        // 14:20 local time falls in hour 14.
        QCOMPARE(hours.at(0), (HourlyAverage{14, 21.5, 50, 0}));
        // The empty record lands in hour 0 with zero readings.
        QCOMPARE(hours.at(2), (HourlyAverage{0, 0, 0, 0}));
        QString error;
        // A byte list containing a letter fails to decode; readAverageRecords then returns an
        // empty list and reports why through error.
        QVERIFY(readAverageRecords(lanReply(QStringLiteral("{\"total\":1,\"data\":\"[1,x]\"}")), &error).isEmpty());
        QVERIFY(!error.isEmpty());
    }

    void ranges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("month");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // Ranges are half-open: the end is the first instant of the next month or day, taken in
        // local time through startOfDay.
        QTest::newRow("May") << "2024-05" << true << QDate(2024, 5, 1) << QDate(2024, 6, 1);
        // December 2024 rolls over to 1 January 2025.
        QTest::newRow("December rolls over") << "2024-12" << true << QDate(2024, 12, 1) << QDate(2025, 1, 1);
        // 2024 is a leap year, so 29 February is valid and ends at 1 March.
        QTest::newRow("end of February") << "2024-02-29" << false << QDate(2024, 2, 29) << QDate(2024, 3, 1);
        QTest::newRow("New Year's Eve") << "2023-12-31" << false << QDate(2023, 12, 31) << QDate(2024, 1, 1);
        // An invalid QDate in both columns marks a text that must be rejected.
        QTest::newRow("month: too many parts") << "2024-05-01" << true << QDate() << QDate();
        QTest::newRow("month: not a number") << "2024-May" << true << QDate() << QDate();
        QTest::newRow("month 13") << "2024-13" << true << QDate() << QDate();
        QTest::newRow("day: too few parts") << "2024-05" << false << QDate() << QDate();
        QTest::newRow("day: 30 February") << "2024-02-30" << false << QDate() << QDate();
    }
    void ranges()
    {
        QFETCH(QString, text);
        QFETCH(bool, month);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const auto range = month ? monthRange(text) : dayRange(text);
        // A valid from date means parsing must succeed; an invalid one means nullopt.
        QCOMPARE(range.has_value(), from.isValid());
        if (range) {
            QCOMPARE(range->first, from.startOfDay().toMSecsSinceEpoch());
            QCOMPARE(range->second, to.startOfDay().toMSecsSinceEpoch());
        }
    }

    void exportKeepsEachRecordOnceInTimeOrder()
    {
        // h is fixed, so records differ only in time and temperature.
        const auto rec = [](qint64 c, double t) {
            return QJsonObject{{QStringLiteral("c"), double(c)}, {QStringLiteral("t"), t}, {QStringLiteral("h"), 1}};
        };
        ExportRecords set;
        // Whatever order pages arrive in, the merged set comes out sorted by time.
        set.merge({rec(30, 1), rec(40, 1)});
        set.merge({rec(10, 1), rec(20, 1)});   // an earlier page
        set.merge({rec(30, 1), rec(40, 1)});   // the first page again
        set.merge({rec(20, 2), rec(50, 1)});   // same time, another value: a record of its own
        QList<qint64> times;
        for (const QJsonObject &r : set.records())
            times.append(ExportRecords::timeOf(r));
        // Repeated pages add nothing, but time 20 appears twice because the second record at that
        // time has t 2.
        QCOMPARE(times, (QList<qint64>{10, 20, 20, 30, 40, 50}));
        QCOMPARE(set.records().at(1).value(QLatin1String("t")).toDouble(), 1.0);   // arrival order within a time
    }
};

// Runs on a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestHistoryDecoding)
#include "tst_historydecoding.moc"
