/*
 * Tests HistoryController, the history section of one device, against a host simulator whose clock
 * stands 30 seconds past noon. controllerFor builds a controller for a site device with that same
 * clock, so a new controller opens on the last day. Tests page, change query settings or query
 * directly, then compare the counter, the page flags and the rows with the history calls the
 * simulator logged. waitIdle blocks until pendingQueries reaches zero, and the paging tests rely
 * on it after each press. Later tests cover which of two overlapping replies is kept and what an
 * empty or bad reply leaves in place.
 */
#include <QtTest>

#include <QJsonDocument>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "bean/DeviceDetail.h"
#include "history/HistoryController.h"
#include "modules/HistoryModule.h"
#include "SiteModel.h"
#include "net/ApiService.h"

using hostsim::HistoryModule;

namespace {

const QString kAddress = QStringLiteral("127.0.0.162");

QDateTime simNow()
{
    // The 30 seconds show that the texts and the queries drop seconds while endTime keeps them,
    // and they offset the first sample of a window.
    return QDateTime(QDate(2024, 5, 20), QTime(12, 0, 30));
}

DeviceDetail deviceOf(HostSimulator &sim, const QString &id)
{
    // Parses the device's deviceDetail object from the simulator's site model.
    return *DeviceDetail::fromJson2(sim.siteModel().device(id).value(QLatin1String("deviceDetail")).toObject());
}

} // namespace

// The history section's rules: range, paging, query settings, which
// function each category asks, what a reply changes and which reply counts.
class TestHistoryController : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    HistoryModule *_history = nullptr;

    std::unique_ptr<HistoryController> controllerFor(const QString &id, const QString &category)
    {
        // The clock lambda makes the controller's notion of now equal the simulator's.
        return std::make_unique<HistoryController>(testApi(), deviceOf(*_sim, id), category,
                                                   [] { return simNow(); });
    }

    // Function id and properties of every history call since the log was cleared.
    QList<std::pair<QString, QJsonObject>> sentQueries() const
    {
        // Calls with an empty function id are skipped, so only history function calls are counted.
        QList<std::pair<QString, QJsonObject>> queries;
        for (const HostSimulator::ReceivedCall &call : _sim->calls()) {
            if (!call.functionId.isEmpty())
                queries.append({call.functionId, call.properties});
        }
        return queries;
    }

    static void waitIdle(const HistoryController &c)
    {
        // Waits up to 30 seconds, since the slow simulator mode holds replies back.
        QTRY_VERIFY_WITH_TIMEOUT(c.pendingQueries() == 0, 30000);
    }

private slots:
    void initTestCase()
    {
        _sim = startSimulator(kAddress);
        QVERIFY(_sim);
        _history = _sim->module<HistoryModule>();
        _history->setClock([] { return simNow().toMSecsSinceEpoch(); });
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(kAddress);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _history->setEncoding(HistoryModule::Encoding::CompressedSigned);
        _history->setDataOverride(std::nullopt);
        // Cleared last, so queries from earlier tests never appear in sentQueries.
        _sim->clearCalls();
    }

    // A new controller covers the day up to now and shows page 1 of 100 at 24 rows per page.
    void opensOnTheLastDay()
    {
        const auto c = controllerFor(QStringLiteral("th-002"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        QCOMPARE(c->endTime(), simNow());
        QCOMPARE(c->startTime(), simNow().addDays(-1));
        QCOMPARE(c->startText(), QStringLiteral("2024-05-19 12:00"));
        QCOMPARE(c->endText(), QStringLiteral("2024-05-20 12:00"));
        QCOMPARE(c->counterText(), QStringLiteral("1 / 100"));
        QCOMPARE(c->pageSize(), 24);
        // A picked end before the start is taken as it is, to the minute.
        c->setEndTime(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 59)));
        QCOMPARE(c->endText(), QStringLiteral("2024-05-01 08:30"));
        // 08:30:59 becomes 08:30 in the query's to value. The end is not reordered against the
        // start, so to ends up before from.
        QCOMPARE(c->currentQuery().to, QDateTime(QDate(2024, 5, 1), QTime(8, 30)).toMSecsSinceEpoch());
        QVERIFY(c->currentQuery().to < c->currentQuery().from);
    }

    // Each row may type a page size and a page count, then presses buttons, then checks the
    // counter and the page indexes that were asked. Text that is not a number falls back to 50
    // rows or to 10 pages. Applying settings itself queries index 0, which is why those rows begin
    // with 0.
    void paging_data()
    {
        QTest::addColumn<QString>("settings");   // page size and total pages typed, "" for the defaults
        QTest::addColumn<QString>("presses");    // F first, P previous, N next, L last
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QList<int>>("pageIndexes");   // of the queries sent by the presses
        QTest::addColumn<int>("pageSize");
        QTest::newRow("next twice, previous") << "" << "NNP" << "2 / 100" << QList<int>{1, 2, 1} << 24;
        QTest::newRow("previous and first do nothing on page 1") << "" << "PF" << "1 / 100" << QList<int>{} << 24;
        // Indexes are zero-based, so page 100 of 100 is asked as index 99.
        QTest::newRow("last asks page index 99") << "" << "L" << "100 / 100" << QList<int>{99} << 24;
        QTest::newRow("next and last do nothing on the last page") << "" << "LNL" << "100 / 100" << QList<int>{99} << 24;
        QTest::newRow("first from the last page") << "" << "LF" << "1 / 100" << QList<int>{99, 0} << 24;
        // "abc" falls back to 50 rows per page, with 7 pages, so the last page is asked as index
        // 6.
        QTest::newRow("letters give 50 per page") << "abc,7" << "L" << "7 / 7" << QList<int>{0, 6} << 50;
        QTest::newRow("letters give 10 pages") << "30,x" << "N" << "2 / 10" << QList<int>{0, 1} << 30;
        // With zero pages, every press is refused and the counter reads "1 / 0".
        QTest::newRow("zero pages: nothing to move to") << "24,0" << "NLPF" << "1 / 0" << QList<int>{0} << 24;
    }
    void paging()
    {
        QFETCH(QString, settings);
        QFETCH(QString, presses);
        QFETCH(QString, counter);
        QFETCH(QList<int>, pageIndexes);
        QFETCH(int, pageSize);
        const auto c = controllerFor(QStringLiteral("wd-022"), QStringLiteral("WIND_SENSOR"));
        if (!settings.isEmpty()) {
            const QStringList fields = settings.split(QLatin1Char(','));
            c->applyQuerySettings(fields.at(0), fields.at(1));
            waitIdle(*c);
        }
        // Each press is awaited, so the queries go out and come back in press order.
        for (QChar press : presses) {
            switch (press.toLatin1()) {
            case 'F': c->firstPage(); break;
            case 'P': c->previousPage(); break;
            case 'N': c->nextPage(); break;
            case 'L': c->lastPage(); break;
            }
            waitIdle(*c);
        }
        QCOMPARE(c->counterText(), counter);
        // The button flags follow the counter: next and last need a later page, previous and first
        // an earlier one.
        QCOMPARE(c->canNext(), c->currentPage() < c->totalPages());
        QCOMPARE(c->canLast(), c->canNext());
        QCOMPARE(c->canPrevious(), c->currentPage() > 1);
        QCOMPARE(c->canFirst(), c->canPrevious());
        QList<int> sent;
        for (const auto &[functionId, properties] : sentQueries()) {
            QCOMPARE(functionId, QStringLiteral("read_subdevice_historical_data"));
            QCOMPARE(properties.value(QLatin1String("pageSize")).toInt(), pageSize);
            sent.append(properties.value(QLatin1String("firstPageIndex")).toInt());
        }
        QCOMPARE(sent, pageIndexes);
    }

    // Alarm-type devices ask the alarm function and have an empty gateway selector. Other devices
    // ask the data function with their own gateway, for example col-049 for lx-037.
    void categoryPicksTheFunction_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("functionId");
        QTest::addColumn<QString>("gateway");
        QTest::newRow("smoke detector") << "sm-011" << "SMOKE_DETECTOR" << "read_subdevice_historical_alarm_data" << "";
        QTest::newRow("door sensor") << "door-033" << "DOOR_SENSOR" << "read_subdevice_historical_alarm_data" << "";
        QTest::newRow("wind sensor") << "wd-022" << "WIND_SENSOR" << "read_subdevice_historical_data" << "gw-001";
        QTest::newRow("light sensor of another gateway") << "lx-037" << "LIGHT_SENSOR" << "read_subdevice_historical_data" << "col-049";
        QTest::newRow("temperature and humidity") << "th-002" << "TEMPERATURE_HUMIDITY" << "read_subdevice_historical_data" << "gw-001";
    }
    void categoryPicksTheFunction()
    {
        QFETCH(QString, id);
        QFETCH(QString, category);
        QFETCH(QString, functionId);
        QFETCH(QString, gateway);
        const auto c = controllerFor(id, category);
        QCOMPARE(c->gatewaySelector(), gateway);
        QCoro::waitFor(c->queryHistoryDataNow());
        const auto queries = sentQueries();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries.first().first, functionId);
        const QJsonObject &p = queries.first().second;
        QCOMPARE(p.value(QLatin1String("subdevice_id")).toString(), id);
        QCOMPARE(p.value(QLatin1String("pageSize")).toInt(), 24);
        QCOMPARE(p.value(QLatin1String("firstPageIndex")).toInt(), 0);
        // JSON numbers come back as doubles, so they are converted before the milliseconds are
        // compared.
        QCOMPARE(qint64(p.value(QLatin1String("from_date_time")).toDouble()), simNow().addDays(-1).toMSecsSinceEpoch());
        QCOMPARE(qint64(p.value(QLatin1String("to_date_time")).toDouble()), simNow().toMSecsSinceEpoch());
        QVERIFY(!c->historicalMapData().isEmpty());
        // The shown rows and the typed models stay in step, one of each per record.
        QCOMPARE(c->models().size(), c->historicalMapData().size());
    }

    // The page 2 request is answered slowly (3000 ms) and the page 3 request normally. Once both
    // replies are in, only page 3 is shown, and the export holds just its 24 records.
    void onlyTheLatestQueryIsShown()
    {
        const auto c = controllerFor(QStringLiteral("th-002"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        QSignalSpy finished(c.get(), &HistoryController::queryFinished);
        // Page 2's reply is held back until after page 3's has arrived.
        _sim->setHttpMode(HostSimulator::Mode::Slow, 3000);
        c->nextPage();
        // Waits until the page 2 request has reached the host, so it is certainly the earlier of
        // the two.
        QTRY_VERIFY_WITH_TIMEOUT(_sim->calls().size() == 1, 30000);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        c->nextPage();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);   // both replies are in
        QCOMPARE(c->counterText(), QStringLiteral("3 / 100"));
        // Samples fall on whole minutes, so in a window starting at 12:00:30 the first sample is
        // 12:01. Row 48, the first of page 3, is therefore 12:49, which is 48 min 30 s after the
        // start.
        const qint64 firstOfPage3 = simNow().addDays(-1).addSecs(48 * 60 + 30).toMSecsSinceEpoch();
        QCOMPARE(c->models().first().time, firstOfPage3);
        QCOMPARE(c->historicalDataForExport().size(), 24);   // page 2 was never taken
    }

    // A query over a future window emits noHistoryData once and leaves the rows shown before it
    // unchanged.
    void noHistoryKeepsTheRows()
    {
        const auto c = controllerFor(QStringLiteral("th-002"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        QCoro::waitFor(c->queryHistoryDataNow());
        const QList<QJsonObject> shown = c->historicalMapData();
        QCOMPARE(shown.size(), 24);
        QSignalSpy none(c.get(), &HistoryController::noHistoryData);
        c->setStartTime(simNow().addDays(1));
        c->setEndTime(simNow().addDays(2));
        QCoro::waitFor(c->queryHistoryDataNow());
        QCOMPARE(none.size(), 1);
        QCOMPARE(c->historicalMapData(), shown);
    }

    // An alarm query empties the rows and emits dataChanged as soon as it starts, before its reply
    // arrives.
    void alarmQueryEmptiesTheRowsWhileItWaits()
    {
        const auto c = controllerFor(QStringLiteral("sm-011"), QStringLiteral("SMOKE_DETECTOR"));
        QCoro::waitFor(c->queryHistoryDataNow());
        QVERIFY(!c->historicalMapData().isEmpty());
        QVERIFY(c->historicalMapData().first().contains(QLatin1String("timestamp")));
        QSignalSpy changed(c.get(), &HistoryController::dataChanged);
        // The task is started but not yet awaited, so the emptied state can be checked while the
        // query is in flight.
        auto task = c->queryHistoryDataNow();
        QVERIFY(c->historicalMapData().isEmpty());
        QCOMPARE(changed.size(), 1);
        QCoro::waitFor(std::move(task));
        QVERIFY(!c->historicalMapData().isEmpty());
    }

    void badRepliesChangeNothing_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("garbage") << "[31,-117,8,zz]";
        QTest::newRow("truncated gzip") << "[31,-117,8,0,0,0,0,0,0,3]";
        QTest::newRow("records of the wrong shape") << R"([{"c":"yesterday","t":1,"h":2}])";
    }
    // Bad data on the next page leaves the rows, the models and the export as they were. Neither
    // signal is emitted, and the decode failure is logged.
    void badRepliesChangeNothing()
    {
        QFETCH(QString, data);
        const auto c = controllerFor(QStringLiteral("th-002"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        QCoro::waitFor(c->queryHistoryDataNow());
        const QList<QJsonObject> shown = c->historicalMapData();
        const QList<HistoricalDataModel> models = c->models();
        _history->setDataOverride(std::make_pair(qint64(3), data));
        LogCapture log;
        QSignalSpy changed(c.get(), &HistoryController::dataChanged);
        QSignalSpy none(c.get(), &HistoryController::noHistoryData);
        c->nextPage();
        waitIdle(*c);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(none.size(), 0);
        QCOMPARE(c->historicalMapData(), shown);
        QCOMPARE(c->models(), models);
        QCOMPARE(c->historicalDataForExport().size(), 24);
        QVERIFY(log.contains(QStringLiteral("History data not decoded: ")));
    }

    // Opening, then next, previous and next fetch pages 2, 1 and 2. The export still holds just
    // two pages of 24.
    void exportHoldsEveryPageOnceInTimeOrder()
    {
        const auto c = controllerFor(QStringLiteral("th-002"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        c->nextPage();
        waitIdle(*c);
        c->previousPage();
        waitIdle(*c);
        c->nextPage();
        waitIdle(*c);
        const QList<QJsonObject> &records = c->historicalDataForExport();
        QCOMPARE(records.size(), 48);
        // Strictly increasing "c" values show both that no record is held twice and that the
        // records are in ascending order.
        for (qsizetype i = 1; i < records.size(); ++i)
            QVERIFY(records.at(i - 1).value(QLatin1String("c")).toDouble() < records.at(i).value(QLatin1String("c")).toDouble());
    }
};

// QTEST_GUILESS_MAIN supplies the core event loop that waitFor and the QTRY macros need.
QTEST_GUILESS_MAIN(TestHistoryController)
#include "tst_historycontroller.moc"
