/*
 * Checks the four history calls of HistoryApi against a host simulator that is started once and
 * whose HistoryModule clock is fixed at noon of a set day. init resets console state, points the
 * LAN address at the simulator, restores the module's encoding, data override and reply status,
 * and clears the call log. Each test awaits an api call with QCoro::waitFor, then inspects the
 * last call the simulator received or the page that came back. Cases cover request properties, the
 * three encodings, paging edges, alarm and average loads, failure logging and a month-long reply.
 */
#include <QtTest>

#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "history/HistoryApi.h"
#include "modules/HistoryModule.h"
#include "SiteModel.h"
#include "net/ApiService.h"

using namespace history;
using hostsim::HistoryModule;

// Registers the encoding enum so it can serve as a QTest data column.
Q_DECLARE_METATYPE(hostsim::HistoryModule::Encoding)

namespace {

const QString kAddress = QStringLiteral("127.0.0.161");

// Noon of a fixed day: the simulated past ends here.
QDateTime simNow()
{
    // Both the simulator and the queries measure their windows from this instant, so the expected
    // timestamps are reproducible.
    return QDateTime(QDate(2024, 5, 20), QTime(12, 0));
}

qint64 ms(const QDateTime &t)
{
    // Epoch milliseconds, the unit that the query properties and the record times use.
    return t.toMSecsSinceEpoch();
}

} // namespace

// The host's four history functions through HistoryApi, against the
// simulator: what is sent, and what comes back in each encoding.
class TestHistoryApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // Belongs to the simulator; it is fetched once in initTestCase and reconfigured before every
    // test.
    HistoryModule *_history = nullptr;

    // Returns the properties of the most recent call, or an empty object if none arrived;
    // functionId, when given, receives that call's id.
    QJsonObject lastProperties(QString *functionId = nullptr)
    {
        const QList<HostSimulator::ReceivedCall> calls = _sim->calls();
        if (calls.isEmpty())
            return QJsonObject();
        if (functionId)
            *functionId = calls.constLast().functionId;
        return calls.constLast().properties;
    }

private slots:
    void initTestCase()
    {
        _sim = startSimulator(kAddress);
        QVERIFY(_sim);
        _history = _sim->module<HistoryModule>();
        QVERIFY(_history);
        // Samples are generated up to this clock, so the simulated past ends at simNow.
        _history->setClock([] { return ms(simNow()); });
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(kAddress);
        _history->setEncoding(HistoryModule::Encoding::CompressedSigned);
        _history->setDataOverride(std::nullopt);
        _history->setReplyStatus(200);
        // Cleared last, so only the calls made by the test body are seen.
        _sim->clearCalls();
    }

    // which selects the api call. The two averages are sent unpaged with fixed sizes of 1440 and
    // 43200, a day and thirty days of minutes, so only the paged calls pass their page index and
    // size through.
    void requestProperties_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("functionId");
        QTest::addColumn<bool>("paging");
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("history") << 0 << "read_subdevice_historical_data" << true << 3 << 24;
        QTest::newRow("alarm history") << 1 << "read_subdevice_historical_alarm_data" << true << 0 << 50;
        QTest::newRow("hourly averages") << 2 << "read_daily_hourly_average" << false << 0 << 1440;
        QTest::newRow("daily averages") << 3 << "read_monthly_daily_average" << false << 0 << 43200;
    }
    void requestProperties()
    {
        QFETCH(int, which);
        QFETCH(QString, functionId);
        QFETCH(bool, paging);
        QFETCH(int, pageIndex);
        QFETCH(int, pageSize);
        HistoryApi api(testApi());
        const qint64 from = ms(simNow().addDays(-1));
        const qint64 to = ms(simNow());
        const HistoryQuery query{from, to, QStringLiteral("th-002"), pageIndex, pageSize};
        switch (which) {
        case 0: QCoro::waitFor(api.readHistoricalData(query, QStringLiteral("gw-001"))); break;
        case 1: QCoro::waitFor(api.readHistoricalAlarmData(query)); break;
        case 2: QCoro::waitFor(api.getHourlyAverages(QStringLiteral("th-002"), from, to, QStringLiteral("gw-001"))); break;
        default: QCoro::waitFor(api.getDailyAverages(QStringLiteral("th-002"), from, to, QStringLiteral("gw-001"))); break;
        }
        QString sent;
        const QJsonObject properties = lastProperties(&sent);
        QCOMPARE(sent, functionId);
        // All four functions send the same seven keys, including interval 0; the QJsonObject
        // comparison also fails on any extra key.
        const QJsonObject expected{
            {QStringLiteral("from_date_time"), from}, {QStringLiteral("to_date_time"), to},
            {QStringLiteral("subdevice_id"), QStringLiteral("th-002")}, {QStringLiteral("paging"), paging},
            {QStringLiteral("firstPageIndex"), pageIndex},     {QStringLiteral("pageSize"), pageSize},
            {QStringLiteral("interval"), 0},
        };
        QCOMPARE(properties, expected);
    }

    void everyEncodingGivesTheSamePage_data()
    {
        QTest::addColumn<HistoryModule::Encoding>("encoding");
        QTest::newRow("signed bytes") << HistoryModule::Encoding::CompressedSigned;
        QTest::newRow("unsigned bytes") << HistoryModule::Encoding::CompressedUnsigned;
        QTest::newRow("plain") << HistoryModule::Encoding::Plain;
    }
    // Page index 2 with 24 rows per page starts at row 48, the 49th minute after from. The first
    // raw record must equal the simulator's own sample at that minute, so each encoding has to
    // decode to the same values.
    void everyEncodingGivesTheSamePage()
    {
        QFETCH(HistoryModule::Encoding, encoding);
        _history->setEncoding(encoding);
        HistoryApi api(testApi());
        const QDateTime from = simNow().addDays(-1);
        const HistoryPage page = QCoro::waitFor(
            api.readHistoricalData(HistoryQuery{ms(from), ms(simNow()), QStringLiteral("th-003"), 2, 24}, QString()));
        QCOMPARE(page.outcome, HistoryPage::Outcome::Records);
        QCOMPARE(page.total, 24 * 60);   // one sample a minute
        QCOMPARE(page.models.size(), 24);
        // Page 3 starts with the 49th minute of the window.
        QCOMPARE(page.models.first().time, ms(from.addSecs(48 * 60)));
        QCOMPARE(page.records.first(), HistoryModule::sampleAt(_sim->siteModel().device(QStringLiteral("th-003")),
                                                               ms(from.addSecs(48 * 60))));
        for (const HistoricalDataModel &m : page.models) {
            // Loose physical bounds catch values decoded into the wrong field.
            QVERIFY(m.temperature > 0 && m.temperature < 60);
            QVERIFY(m.humidity > 0 && m.humidity < 100);
        }
    }

    // A negative hoursBack puts the whole window in the future: with -5, from is now plus 5 h and
    // to is now plus 6 h. A day of minutes is 1440 rows, or 60 pages of 24, so index 59 is the
    // last full page, and index 99 is past the end but still reports Records with no rows.
    void lastPagesAndEmptyWindows_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<qint64>("hoursBack");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("count");
        QTest::newRow("last full page") << 59 << qint64(24) << int(HistoryPage::Outcome::Records) << 24;
        QTest::newRow("beyond the last page") << 99 << qint64(24) << int(HistoryPage::Outcome::Records) << 0;
        QTest::newRow("window in the future") << 0 << qint64(-5) << int(HistoryPage::Outcome::NoRecords) << 0;
    }
    void lastPagesAndEmptyWindows()
    {
        QFETCH(int, pageIndex);
        QFETCH(qint64, hoursBack);
        QFETCH(int, outcome);
        QFETCH(int, count);
        HistoryApi api(testApi());
        const QDateTime from = simNow().addSecs(-hoursBack * 3600);
        const QDateTime to = hoursBack > 0 ? simNow() : simNow().addSecs(-hoursBack * 3600 + 3600);
        const HistoryPage page = QCoro::waitFor(
            api.readHistoricalData(HistoryQuery{ms(from), ms(to), QStringLiteral("th-003"), pageIndex, 24}, QString()));
        QCOMPARE(int(page.outcome), outcome);
        QCOMPARE(page.records.size(), count);
    }

    void alarmHistory()
    {
        HistoryApi api(testApi());
        const HistoryPage page = QCoro::waitFor(api.readHistoricalAlarmData(
            HistoryQuery{ms(simNow().addDays(-3)), ms(simNow()), QStringLiteral("sm-011"), 0, 24}));
        QCOMPARE(page.outcome, HistoryPage::Outcome::Records);
        QVERIFY(page.total > 0);
        // A window with fewer alarms than a page gives a shorter page, hence the minimum.
        QCOMPARE(page.records.size(), qMin<qint64>(24, page.total));
        // The first record carries the alarm message that the simulator gives this smoke detector.
        QCOMPARE(page.records.first().value(QLatin1String("alarmMessage")).toString(), QStringLiteral("烟雾报警"));
        for (const HistoricalDataModel &m : page.models)
            QVERIFY(m.time >= ms(simNow().addDays(-3)) && m.time < ms(simNow()));
    }

    // loadDailyAverages takes a month as yyyy-MM and gives one entry per day, 30 for April.
    // loadHourlyAverages takes a day and gives 24 entries indexed by hour.
    void averages()
    {
        HistoryApi api(testApi());
        const auto days = QCoro::waitFor(api.loadDailyAverages(QStringLiteral("th-002"), QStringLiteral("gw-001"),
                                                               QStringLiteral("2024-04")));
        QVERIFY(days);
        QCOMPARE(days->size(), 30);
        QCOMPARE(days->first().date, QStringLiteral("2024-04-01"));
        QCOMPARE(days->last().date, QStringLiteral("2024-04-30"));
        QCOMPARE(days->first().count, 1);

        const auto hours = QCoro::waitFor(api.loadHourlyAverages(QStringLiteral("th-002"), QStringLiteral("gw-001"),
                                                                 QStringLiteral("2024-05-19")));
        QVERIFY(hours);
        QCOMPARE(hours->size(), 24);
        QCOMPARE(hours->at(15).hour, 15);
        QVERIFY(hours->at(15).avgTemp > hours->at(4).avgTemp);   // afternoons are warmer

        _sim->clearCalls();
        // "2024-5" is not a well-formed day, so the load returns nothing.
        QVERIFY(!QCoro::waitFor(api.loadHourlyAverages(QStringLiteral("th-002"), QString(), QStringLiteral("2024-5"))));
        QVERIFY(_sim->calls().isEmpty());   // a malformed day asks nothing
    }

    // A 500 status or a bad data payload makes the averages call return no records and log a line.
    // readHistoricalData then reports Failed, with statusFailed set only for the non-200 case.
    void failuresGiveNoRecordsAndALogLine_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("log");
        QTest::newRow("status 500") << 500 << QString() << "Failed to fetch data";
        QTest::newRow("garbage bytes") << 200 << "[31,-117,nope]" << "Error parsing data: ";
        QTest::newRow("truncated gzip") << 200 << "[31,-117,8,0,0,0,0,0]" << "Error parsing data: ";
    }
    void failuresGiveNoRecordsAndALogLine()
    {
        QFETCH(int, status);
        QFETCH(QString, data);
        QFETCH(QString, log);
        _history->setReplyStatus(status);
        if (!data.isEmpty())
            _history->setDataOverride(std::make_pair(qint64(5), data));
        LogCapture capture;
        HistoryApi api(testApi());
        const HistoryRecords records = QCoro::waitFor(
            api.getDailyAverages(QStringLiteral("th-002"), ms(simNow().addDays(-30)), ms(simNow()), QString()));
        QVERIFY(records.isEmpty());
        // If the expected line is missing, every captured line is printed to help find the cause.
        QVERIFY2(capture.contains(log), qPrintable(capture.lines().join(QLatin1Char('\n'))));

        const HistoryPage page = QCoro::waitFor(api.readHistoricalData(
            HistoryQuery{ms(simNow().addDays(-1)), ms(simNow()), QStringLiteral("th-002"), 0, 24}, QString()));
        QCOMPARE(page.outcome, HistoryPage::Outcome::Failed);
        // statusFailed separates a non-200 reply from a 200 reply whose data could not be decoded.
        QCOMPARE(page.statusFailed, status != 200);
    }

    void largeRepliesDecodeAwayFromTheCaller()
    {
        // A month of minutes in one reply: decoded on a worker, same records.
        _history->setEncoding(HistoryModule::Encoding::CompressedUnsigned);
        HistoryApi api(testApi());
        const QDateTime from = simNow().addDays(-30);
        const HistoryPage page = QCoro::waitFor(
            api.readHistoricalData(HistoryQuery{ms(from), ms(simNow()), QStringLiteral("th-004"), 0, 43200}, QString()));
        QCOMPARE(page.outcome, HistoryPage::Outcome::Records);
        // Thirty days of one-minute samples is 30 × 1440 = 43200 records in one page. The last one
        // lies one minute before simNow because the window end is excluded.
        QCOMPARE(page.records.size(), 43200);
        QCOMPARE(page.models.last().time, ms(simNow()) - 60000);
    }
};

QTEST_GUILESS_MAIN(TestHistoryApi)
#include "tst_historyapi.moc"
