// Report texts, rows and the alarm log query: time cells, names, file
// names, blocks, merged order, the export list and the .xlsx writer read
// back by openpyxl. Simulator on 127.0.0.111.
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <ctime>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "net/ApiService.h"
#include "report/ReportApi.h"
#include "report/ReportFormat.h"
#include "report/ReportRows.h"
#include "report/ReportTables.h"
#include "report/XlsxWriter.h"

namespace {

// Parses a JSON text literal into an object; malformed text gives an empty object, because
// QJsonDocument::fromJson then returns a null document.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Rows of an .xlsx file as openpyxl reads them, each cell as text.
QList<QStringList> readBack(const QString &path)
{
    // Runs python3 with openpyxl in a child process, so the file is checked by a reader
    // independent of the writer. The script prints the sheet names and every row of Sheet1 as a
    // single JSON array.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys,openpyxl\n"
                                 "wb=openpyxl.load_workbook(sys.argv[1],read_only=True)\n"
                                 "print(json.dumps([wb.sheetnames,[[c for c in r] for r in wb['Sheet1'].iter_rows(values_only=True)]]))"),
                  path});
    // Allows two minutes. A timeout or a non-zero exit logs the script's error output and returns
    // no rows, which then fails the caller's row count.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    const QJsonArray all = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    // A workbook whose sheet list is anything other than exactly ["Sheet1"] yields no rows.
    if (all.at(0).toArray() != QJsonArray{QStringLiteral("Sheet1")})
        return {};
    QList<QStringList> rows;
    for (const QJsonValue &row : all.at(1).toArray()) {
        QStringList cells;
        // Cells that openpyxl returns as anything but a string are wrapped in angle brackets. A
        // cell stored as the number 25 therefore reads "<25>" and cannot match the expected text
        // "25".
        for (const QJsonValue &cell : row.toArray())
            cells << (cell.isString() ? cell.toString() : QStringLiteral("<%1>").arg(jsonValueText(cell)));
        rows << cells;
    }
    return rows;
}

} // namespace

class TestReportFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Times are shown in local time; fix the zone so the table holds anywhere.
        qputenv("TZ", "Asia/Shanghai");
        // tzset makes the C library reread TZ after qputenv, so local times in this process use
        // UTC+8: 1714523400000 ms, which is 00:30 UTC, shows as 08:30.
        tzset();
    }
    // Runs resetConsoleState before every test, since tests below change shared settings such as
    // the language and the channel.
    void init() { resetConsoleState(); }

    void defaultFormatTime_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");
        // 1714523400000 ms is 2024-05-01 00:30:00 UTC, shown as 08:30:00 in UTC+8. The same value
        // as a string, with or without surrounding spaces, gives the same text.
        QTest::newRow("integer") << QByteArray("{\"c\":1714523400000}") << "2024-05-01 08:30:00";
        QTest::newRow("same as text") << QByteArray("{\"c\":\"1714523400000\"}") << "2024-05-01 08:30:00";
        QTest::newRow("text with spaces") << QByteArray("{\"c\":\" 1714523400000 \"}") << "2024-05-01 08:30:00";
        // Zero is a real time, not a missing one: the epoch shows as 08:00 local.
        QTest::newRow("epoch") << QByteArray("{\"c\":0}") << "1970-01-01 08:00:00";
        QTest::newRow("words") << QByteArray("{\"c\":\"yesterday\"}") << "-";
        // Anything that is not a whole number of milliseconds, as a number or as text, gives "-"
        // rather than a rounded time. So do null, a missing key, a boolean, and 1e300, whose year
        // no date can hold.
        QTest::newRow("fraction") << QByteArray("{\"c\":1714523400000.5}") << "-";
        QTest::newRow("fraction as text") << QByteArray("{\"c\":\"1714523400000.5\"}") << "-";
        QTest::newRow("null") << QByteArray("{\"c\":null}") << "-";
        QTest::newRow("missing") << QByteArray("{\"t\":1}") << "-";
        QTest::newRow("boolean") << QByteArray("{\"c\":true}") << "-";
        QTest::newRow("absurd year") << QByteArray("{\"c\":1e300}") << "-";
    }
    void defaultFormatTime()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, expected);
        // Each record is parsed from its data row and its time is read from the "c" key.
        QCOMPARE(report::defaultFormatTime(QJsonDocument::fromJson(record).object(), QStringLiteral("c")), expected);
    }

    void defaultFormatTimeOfNonObject()
    {
        // A value that is not an object at all also yields "-".
        QCOMPARE(report::defaultFormatTime(QJsonValue(5), QStringLiteral("c")), QStringLiteral("-"));
    }

    void longTime_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        // The milliseconds are kept: 1714523400123 ends in ".123".
        QTest::newRow("integer") << QJsonValue(qint64(1714523400123)) << "2024-05-01 08:30:00.123";
        QTest::newRow("text") << QJsonValue(QStringLiteral("1714523400123")) << "2024-05-01 08:30:00.123";
        // Unlike defaultFormatTime, longTimeText reads unparsable text as 0 and shows the epoch;
        // only null and undefined give "-".
        QTest::newRow("unparsable counts as 0") << QJsonValue(QStringLiteral("x")) << "1970-01-01 08:00:00.000";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "-";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "-";
    }
    void longTime()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(report::longTimeText(value), expected);
    }

    void truncateString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A null string gives "-". Up to 13 characters pass whole, while 14 keep the first 10 plus
        // "...", so the result is at most 13 characters long.
        QTest::newRow("empty") << QString() << "-";
        QTest::newRow("13 whole") << "ABCDEFGHIJKLM" << "ABCDEFGHIJKLM";
        QTest::newRow("14 cut") << "ABCDEFGHIJKLMN" << "ABCDEFGHIJ...";
        // The 14 Chinese characters are cut after the tenth, so the length counts characters, not
        // bytes.
        QTest::newRow("chinese 14") << QStringLiteral("一号机房温湿度传感器东侧机柜") << QStringLiteral("一号机房温湿度传感器...");
    }
    void truncateString()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(report::truncateString(text), expected);
    }

    void fileNames()
    {
        // A page opened on 2024-05-02 at 10:00 covers the day before.
        const qint64 to = QDateTime(QDate(2024, 5, 2), QTime(10, 0)).toMSecsSinceEpoch();
        // from is 2024-05-01 10:00 local, so the names carry both local dates, from first.
        const qint64 from = to - 24 * 3600 * 1000;
        QCOMPARE(report::historyFileName(from, to), QStringLiteral("historical_data_2024-05-01_to_2024-05-02.xlsx"));
        QCOMPARE(report::reportFileName(from, to), QStringLiteral("report_2024-05-01_to_2024-05-02.xlsx"));
        // Just before local midnight is still the same day, whatever UTC says.
        const qint64 late = QDateTime(QDate(2024, 5, 1), QTime(23, 59)).toMSecsSinceEpoch();
        // A range whose two ends are the same instant still names both ends, giving the same date
        // twice.
        QCOMPARE(report::reportFileName(late, late), QStringLiteral("report_2024-05-01_to_2024-05-01.xlsx"));
    }

    void splitBlocks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("lengths");
        // Blocks are cut in order. 33 items in blocks of 32 give 32 then 1, and 3200 items give
        // 100 blocks of 32. A size of 0 is raised to 1, so 2 items give two blocks of 1.
        QTest::newRow("none") << 0 << 32 << QList<int>{};
        QTest::newRow("one short") << 1 << 32 << QList<int>{1};
        QTest::newRow("exact") << 32 << 32 << QList<int>{32};
        QTest::newRow("33") << 33 << 32 << QList<int>{32, 1};
        QTest::newRow("3200") << 3200 << 32 << QList<int>(100, 32);
        QTest::newRow("size 0 counts as 1") << 2 << 0 << QList<int>{1, 1};
    }
    void splitBlocks()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        QFETCH(QList<int>, lengths);
        const QList<report::Block> blocks = report::splitBlocks(count, size);
        QCOMPARE(blocks.size(), lengths.size());
        // Each block must start where the previous one ended, and the counts together must cover
        // every item, with no gap or overlap.
        qsizetype next = 0;
        for (int i = 0; i < blocks.size(); ++i) {
            QCOMPARE(blocks[i].first, next);
            QCOMPARE(int(blocks[i].count), lengths[i]);
            next += blocks[i].count;
        }
        QCOMPARE(next, qsizetype(count));
    }

    void mergedMultiDeviceOrder()
    {
        // Times per row: th-1 holds 3000 and 1000. th-2 holds "2000" as text, 1500 under
        // "timestamp", and a row with no time at all.
        report::DeviceRows first{QStringLiteral("th-1"), QStringLiteral("一号"),
                                 {obj("{\"c\":3000,\"t\":1}"), obj("{\"c\":1000,\"t\":2}")}};
        report::DeviceRows second{QStringLiteral("th-2"), QStringLiteral("二号"),
                                  {obj("{\"c\":\"2000\",\"t\":3}"), obj("{\"timestamp\":1500}"), obj("{\"t\":9}")}};
        // mergeByTime returns one list in ascending time: 0 (no time), 1000, 1500, 2000, 3000,
        // which gives the expected order.
        const QList<QJsonObject> merged = report::mergeByTime({first, second});
        QStringList order;
        // Rows are named by the deviceId the merge puts on them and by their own "t". The row with
        // only "timestamp" has no "t" and prints as "null".
        for (const QJsonObject &row : merged)
            order << row.value(QLatin1String("deviceId")).toString() + QLatin1Char('/')
                    + jsonValueText(row.value(QLatin1String("t")));
        // No time sorts as 0; "c" as text counts; "timestamp" when there is no "c".
        QCOMPARE(order, (QStringList{"th-2/9", "th-1/2", "th-2/null", "th-2/3", "th-1/1"}));
        // The second merged row comes from th-1, so it also carries that device's name.
        QCOMPARE(merged.at(1).value(QLatin1String("deviceName")).toString(), QStringLiteral("一号"));
    }

    void exportListKeepsEachAlarmOnce()
    {
        QList<QJsonObject> exportList;
        // Rows are keyed by deviceId and timestamp joined with "-", so the first call adds a-1 and
        // b-1.
        report::addNewRows(exportList, {obj("{\"deviceId\":\"a\",\"timestamp\":1}"), obj("{\"deviceId\":\"b\",\"timestamp\":1}")});
        // The same page again, plus one new row: only the new one is added.
        report::addNewRows(exportList, {obj("{\"deviceId\":\"a\",\"timestamp\":1}"), obj("{\"deviceId\":\"a\",\"timestamp\":2}")});
        // a-1 is skipped as already present and a-2 is appended at the end, giving three rows.
        QCOMPARE(exportList.size(), 3);
        QCOMPARE(report::uniqueKey(exportList.last()), QStringLiteral("a-2"));
    }

    void distinctInTimeOrder()
    {
        // The first and third rows are identical, and the times are 30, 10, 30, 20.
        const QList<QJsonObject> rows = {obj("{\"c\":30,\"t\":1}"), obj("{\"c\":10,\"t\":1}"), obj("{\"c\":30,\"t\":1}"),
                                         obj("{\"c\":20,\"t\":5}")};
        const QList<QJsonObject> out = report::distinctInTimeOrder(rows);
        // The duplicate collapses into one row and the rest come out by ascending time: 10, 20,
        // 30.
        QCOMPARE(out.size(), 3);
        QCOMPARE(report::rowTime(out.at(0)), 10);
        QCOMPARE(report::rowTime(out.at(2)), 30);
    }

    void englishAlarmReportCaptions()
    {
        // Captions follow the global language, so EN must be set before the tables are built.
        globals::setLanguage(QStringLiteral("EN"));
        // A smoke detector maps to the alarm detail table, which has two columns.
        const report::ReportTable alarm = report::reportTable(report::detailKindFor(QStringLiteral("SMOKE_DETECTOR")));
        QCOMPARE(alarm.title, QStringLiteral("Alarm History Report"));
        QCOMPARE(alarm.headers, (QStringList{"Alarm Time", "Alarm Content"}));
        const report::ReportTable multi = report::reportTable(report::multiKindFor(QStringLiteral("TEMPERATURE_HUMIDITY")));
        QCOMPARE(multi.headers, (QStringList{"Time", "Device Name", "Temp", "Humi"}));
        // The PDF row formats each cell. Time 0 becomes the local epoch and the 14-letter name is
        // cut to 10 letters plus "...". The number becomes text and the missing humidity becomes
        // "-".
        QCOMPARE(multi.pdfRow(obj("{\"c\":0,\"deviceName\":\"ABCDEFGHIJKLMN\",\"t\":25.5}")),
                 (QStringList{"1970-01-01 08:00:00", "ABCDEFGHIJ...", "25.5", "-"}));
    }

    void readRowsPage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("rows");
        // Builds a host reply with status 200 whose result array holds the envelope as one JSON
        // string. Inside it, "data" is JSON text in its own right, hence the double escaping.
        const auto wrap = [](const char *envelope) {
            QJsonObject reply;
            reply.insert(QStringLiteral("status"), 200);
            reply.insert(QStringLiteral("result"), QJsonArray{QString::fromUtf8(envelope)});
            return QJsonDocument(reply).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("plain") << wrap("{\"total\":2,\"data\":\"[{\\\"timestamp\\\":1},{\\\"timestamp\\\":2}]\"}")
                               << int(report::RowsPage::Outcome::Rows) << 2;
        // An empty data string counts as no data, not as a failure; data text that does not parse
        // fails the whole page.
        QTest::newRow("no data") << wrap("{\"total\":0,\"data\":\"\"}") << int(report::RowsPage::Outcome::NoData) << 0;
        QTest::newRow("garbled data") << wrap("{\"total\":3,\"data\":\"[{oops\"}")
                                      << int(report::RowsPage::Outcome::Failed) << 0;
        // A status other than 200, or a result string that is not an envelope, fails.
        QTest::newRow("status 500") << QByteArray("{\"status\":500,\"result\":[\"x\"]}")
                                    << int(report::RowsPage::Outcome::Failed) << 0;
        QTest::newRow("no envelope") << QByteArray("{\"status\":200,\"result\":[\"hello\"]}")
                                     << int(report::RowsPage::Outcome::Failed) << 0;
        // An envelope sent directly, with data as a real array instead of text, is read as well.
        QTest::newRow("bare envelope (cloud)") << QByteArray("{\"total\":1,\"data\":[{\"c\":1}]}")
                                               << int(report::RowsPage::Outcome::Rows) << 1;
    }
    void readRowsPage()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        QFETCH(int, rows);
        const report::RowsPage page = report::readRowsPage(ReplyValue::fromBody(QString::fromUtf8(body)));
        QCOMPARE(int(page.outcome), outcome);
        QCOMPARE(int(page.rows.size()), rows);
    }

    void xlsxReadsBackInExcelShape()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.xlsx"));
        // An existing file is replaced.
        QFile old(path);
        // A file with other content already at the path must be replaced, not appended to or
        // refused.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // The cells cover Chinese text, a number-looking string, a BEL control character and a
        // string starting with "=".
        const QList<QStringList> rows = {{QStringLiteral("温度过高报警"), QStringLiteral("25")},
                                         {QStringLiteral("bell\x07 here"), QStringLiteral("=1+1")}};
        // The writer takes the header list, a row count and a function that returns row i by
        // index.
        const report::SheetWriteResult result = report::writeTextSheet(
            path, {QStringLiteral("时间"), QStringLiteral("值")}, rows.size(), [&](qsizetype i) { return rows.at(i); });
        QVERIFY2(result.ok, qPrintable(result.error));
        const QList<QStringList> back = readBack(path);
        // One header row plus the two data rows.
        QCOMPARE(back.size(), 3);
        QCOMPARE(back.at(0), (QStringList{"时间", "值"}));
        QCOMPARE(back.at(1), (QStringList{"温度过高报警", "25"}));      // text, not a number
        // BEL comes back as a space, so "bell" and "here" are separated by two spaces. "=1+1"
        // reads as literal text, not as a computed 2.
        QCOMPARE(back.at(2), (QStringList{"bell  here", "=1+1"}));     // no control character, no formula
        // No ".part" file may remain next to the output once writing has finished.
        QVERIFY(!QFile::exists(path + QStringLiteral(".part")));
    }

    void xlsxUnwritableIsTold()
    {
        QTemporaryDir dir;
        const auto none = [](qsizetype) { return QStringList(); };
        const report::SheetWriteResult missingFolder =
            report::writeTextSheet(dir.filePath(QStringLiteral("no/such/out.xlsx")), {QStringLiteral("a")}, 0, none);
        // A path inside folders that do not exist must fail with a message; with zero rows, the
        // failure can only come from the path.
        QVERIFY(!missingFolder.ok);
        QVERIFY(!missingFolder.error.isEmpty());
        // The temporary directory is itself an existing folder, which cannot be written as a file.
        const report::SheetWriteResult folder = report::writeTextSheet(dir.path(), {QStringLiteral("a")}, 0, none);
        QVERIFY(!folder.ok);
        QVERIFY(!folder.error.isEmpty());
    }

    // A walk takes in no more than its bounds allow, whatever the host says
    // its total is and whatever its pages hold, and stops as soon as a page
    // passes a bound rather than after every page has arrived.
    void everyPageStopsAtItsBounds_data()
    {
        QTest::addColumn<qint64>("total");          // what every page announces
        QTest::addColumn<int>("rowsPerPage");      // what every page holds
        QTest::addColumn<int>("rowBytes");         // padding of each record
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("error");        // empty: the walk succeeds
        QTest::addColumn<int>("pages");            // pages asked for
        // mib is 1 MiB. In the fat records row each record pads 64*1024-512 = 65024 characters and
        // a page holds four records. Four pages bring 16 records, which fit; the fifth brings 20,
        // past the bound, so five pages are asked for.
        constexpr qint64 mib = 1024 * 1024;
        // With a page size of 10, a total of 100 and 10 rows per page, ten pages give exactly 100
        // rows, which both bounds allow.
        QTest::newRow("within both bounds") << qint64(100) << 10 << 10 << 100 << mib << QString() << 10;
        // A total of 101 is past maxRows 100 as soon as the first page announces it, so only one
        // page is asked for and no rows are returned.
        QTest::newRow("total past the row bound")
            << qint64(101) << 10 << 10 << 100 << mib << QStringLiteral("100") << 1;
        // A total of 1 ends the walk after one page, although that page brought 10 rows; all 10
        // are kept.
        QTest::newRow("total smaller than its pages") << qint64(1) << 10 << 10 << 100 << mib << QString() << 1;
        // A total of 2^40 also stops the walk after one page.
        QTest::newRow("huge total") << (qint64(1) << 40) << 10 << 10 << 100 << mib << QStringLiteral("100") << 1;
        // A modest total, pages three times the size asked and never empty.
        QTest::newRow("pages fuller than asked")
            << qint64(100) << 30 << 10 << 100 << mib << QStringLiteral("100") << 4;
        // Records of about 64 KiB each (text and per-record cost): sixteen fit
        // in 1 MiB, seventeen not.
        QTest::newRow("fat records") << qint64(100) << 4 << 64 * 1024 - 512 << 100 << mib << QStringLiteral("1 MiB") << 5;
    }
    void everyPageStopsAtItsBounds()
    {
        QFETCH(qint64, total);
        QFETCH(int, rowsPerPage);
        QFETCH(int, rowBytes);
        QFETCH(int, maxRows);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, error);
        QFETCH(int, pages);
        int asked = 0;
        // Timestamps count up across all pages, so every row gets a distinct, increasing time.
        qint64 next = 0;
        const QString pad(rowBytes, QLatin1Char('x'));
        // The fetcher ignores the page index and size it is given, and answers each call with the
        // same total and a full page.
        const report::PageFetcher fetch = [&](int, int) -> QCoro::Task<report::RowsPage> {
            ++asked;
            report::RowsPage page;
            page.outcome = report::RowsPage::Outcome::Rows;
            page.total = total;
            for (int i = 0; i < rowsPerPage; ++i) {
                QJsonObject row;
                row.insert(QStringLiteral("timestamp"), double(++next));
                row.insert(QStringLiteral("pad"), pad);
                page.rows << row;
            }
            co_return page;
        };
        report::PageBounds bounds;
        bounds.maxRows = maxRows;
        bounds.maxBytes = maxBytes;
        // Uses a page size of 10 and no progress callback; QCoro::waitFor runs the walk to its end
        // before the checks.
        const report::AllPages all = QCoro::waitFor(report::fetchAllPages(fetch, 10, {}, bounds));
        QCOMPARE(asked, pages);
        QCOMPARE(all.ok, error.isEmpty());
        // ok and pastBound are opposites in every row here, and a failed walk returns the error
        // text and no partial rows.
        QCOMPARE(all.pastBound, !error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(all.rows.size(), qsizetype(pages) * rowsPerPage);
        } else {
            QVERIFY2(all.error.contains(error), qPrintable(all.error));
            QVERIFY(all.rows.isEmpty());
        }
    }

    void alarmLogQueryAndEveryPage()
    {
        // The simulator has its own loopback address, and the console is pointed at it over LAN
        // before any call.
        std::unique_ptr<HostSimulator> sim = startSimulator(QStringLiteral("127.0.0.111"));
        QVERIFY(sim);
        switchChannel(QStringLiteral("lan"));
        switchLanIp(QStringLiteral("127.0.0.111"));
        auto *log = sim->module<hostsim::AlarmLogModule>();
        QVERIFY(log);
        // One alarm per minute over three hours makes the 180 alarms counted below.
        log->setSlotMs(60 * 1000);
        const qint64 from = QDateTime(QDate(2024, 5, 1), QTime(0, 0)).toMSecsSinceEpoch();
        const qint64 to = from + 3 * 3600 * 1000;   // 180 alarms

        report::ReportApi api(testApi());
        // Asks for page 1, of size 50, over the three-hour range.
        report::AlarmLogQuery query{from, to, 1, 50};
        const report::RowsPage page = QCoro::waitFor(api.readHistoricalAlarmData(query));
        QCOMPARE(int(page.outcome), int(report::RowsPage::Outcome::Rows));
        QCOMPARE(page.total, 180);
        QCOMPARE(page.rows.size(), 50);
        // The properties the simulator last received show how the query is sent: first page index
        // 1, page size 50, interval 0, paging on, and the start time in milliseconds.
        const QJsonObject sent = log->lastProperties();
        QCOMPARE(sent.value(QLatin1String("firstPageIndex")).toInt(), 1);
        QCOMPARE(sent.value(QLatin1String("pageSize")).toInt(), 50);
        QCOMPARE(sent.value(QLatin1String("interval")).toInt(), 0);
        QCOMPARE(sent.value(QLatin1String("paging")).toBool(), true);
        QCOMPARE(sent.value(QLatin1String("from_date_time")).toInteger(), from);
        // Every alarm row must carry each of these fields.
        for (const char *key : {"deviceName", "address", "alarmMessage", "deviceId", "timestamp"})
            QVERIFY2(page.rows.first().contains(QLatin1String(key)), key);

        QList<int> progress;
        // 180 rows in pages of 50 take four pages: 50, 50, 50, 30. After each page, the progress
        // callback gets the number of pages done.
        const report::AllPages all = QCoro::waitFor(report::fetchAllPages(
            [&api, from, to](int index, int size) { return api.readHistoricalAlarmData({from, to, index, size}); }, 50,
            [&progress](int done, int, qsizetype, qint64) { progress << done; }));
        QVERIFY(all.ok);
        QCOMPARE(all.rows.size(), 180);
        QCOMPARE(all.pagesFetched, 4);
        QCOMPARE(progress, (QList<int>{1, 2, 3, 4}));
        // The joined rows must stay in non-decreasing time order across page boundaries.
        for (qsizetype i = 1; i < all.rows.size(); ++i)
            QVERIFY(report::rowTime(all.rows.at(i - 1)) <= report::rowTime(all.rows.at(i)));

        // A host that answers with status 500 gives a failure with noAnswer false, while a stopped
        // simulator gives a failure with noAnswer set, so the two cases can be told apart.
        log->setFailureStatus(500);
        const report::RowsPage failed = QCoro::waitFor(api.readHistoricalAlarmData(query));
        QCOMPARE(int(failed.outcome), int(report::RowsPage::Outcome::Failed));
        QVERIFY(!failed.noAnswer);
        sim->stop();
        const report::RowsPage gone = QCoro::waitFor(api.readHistoricalAlarmData(query));
        QCOMPARE(int(gone.outcome), int(report::RowsPage::Outcome::Failed));
        QVERIFY(gone.noAnswer);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestReportFormat)
#include "tst_reportformat.moc"
