/*
 * Drives the device detail page against an in-process host simulator, with Qt Test checking
 * identity, live values, settings, rename and the history section. initTestCase starts one
 * simulator for the whole run and pins its history clock to simNow(). init rebuilds the device
 * store from the simulator's devices and clears recorded calls and writes before each test. open()
 * builds a page inside a fresh window and routes setting writes into _writes. Tests then count the
 * calls the simulator received, read the store, and inspect the page's widgets and its history
 * state.
 */
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>
#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QLineSeries>

#include <QJsonDocument>

#include "TestSupport.h"
#include "historyviews/BusyIndicator.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"
#include "historyviews/DataTableGenerator.h"
#include "historyviews/DetailDialogs.h"
#include "historyviews/HistoricalTrendChart.h"
#include "HostSimulator.h"
#include "modules/HistoryModule.h"
#include "SiteModel.h"
#include "pages/DeviceDetailPage.h"
#include "theme/Theme.h"

using hostsim::HistoryModule;

namespace {

// The simulator listens on this host and init() points the console's LAN address at it, so the two
// must stay the same.
const QString kHost = QStringLiteral("127.0.0.163");

// One fixed instant, shared by the page and the simulator's history module, so a 24-hour window
// and its page boundaries are the same on both sides.
QDateTime simNow()
{
    return QDateTime(QDate(2024, 5, 20), QTime(12, 0));
}

// Builds a history record keyed as the table generator reads it: c for the time in ms, t and h for
// the two values. Only a value of type Undefined is left out; a default QJsonValue is Null, so it
// is still inserted as null.
QJsonObject record(qint64 c, const QJsonValue &t, const QJsonValue &h)
{
    QJsonObject r{{QStringLiteral("c"), double(c)}};
    if (!t.isUndefined())
        r.insert(QStringLiteral("t"), t);
    if (!h.isUndefined())
        r.insert(QStringLiteral("h"), h);
    return r;
}

// Reads the horizontal header texts of every column, in column order, from the view's model.
QStringList headersOf(QTableView *table)
{
    QStringList headers;
    for (int c = 0; c < table->model()->columnCount(); ++c)
        headers.append(table->model()->headerData(c, Qt::Horizontal).toString());
    return headers;
}

// A cell's text as the view paints it.
QString cellOf(QTableView *table, int row, int column)
{
    return table->model()->index(row, column).data().toString();
}

} // namespace

// The device detail page against the simulator: identity, live values,
// settings and rename, and the history section end to end.
class TestDeviceDetailPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    std::unique_ptr<QWidget> _window;
    RecordingNotifier *_notifier = nullptr;
    QList<std::pair<QString, QString>> _writes;   // device id, properties as sent

    // Opens the page for a device already in the store; store.at(store.indexOf(id)) assumes the id
    // is present. The page is a child of _window, so cleanup's _window.reset() deletes every page
    // a test opened. The write callback only records the device id and the map's JSON text, which
    // lets the settings tests compare the exact text. The clock lambda gives the page the same
    // "now" that the simulator's history uses.
    DeviceDetailPage *open(const QString &id)
    {
        DeviceStore &store = testDevices();
        const DeviceDetailCustom entry = store.at(store.indexOf(id));
        auto *page = new DeviceDetailPage(
            testContext(), entry.deviceDetail, entry,
            [this](const QString &deviceId, const OrderedJsonObject &map) { _writes.append({deviceId, map.toJsonText()}); },
            _window.get(), [] { return simNow(); });
        page->setGeometry(_window->rect());
        page->show();
        return page;
    }

    // Waits for both conditions: the first page of history has arrived and no further query is
    // outstanding, each with a 30 s limit. Checking only the first could pass while a later reply
    // is still on its way.
    static void waitForRows(DeviceDetailPage *page)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!page->history().historicalMapData().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->history().pendingQueries() == 0, 30000);
    }

    // Counts every call to that function the simulator recorded since the last clearCalls(),
    // whatever its properties.
    int sent(const QString &functionId) const { return _sim->callsTo(functionId).size(); }

    // How many calls the host received whose properties hold every given pair.
    int sentWith(const QJsonObject &pairs) const
    {
        // A call with an empty function id never counts. With an empty pairs object every other
        // call counts.
        int n = 0;
        for (const HostSimulator::ReceivedCall &call : _sim->calls()) {
            bool all = !call.functionId.isEmpty();
            for (auto it = pairs.begin(); all && it != pairs.end(); ++it)
                all = call.properties.value(it.key()) == it.value();
            n += all ? 1 : 0;
        }
        return n;
    }

    // Null when no dialog is open, when it is of another type, or when it is hidden, so a closed
    // dialog and a wrong dialog both fail a QVERIFY on the result.
    template <class D>
    D *dialogOf(DeviceDetailPage *page)
    {
        auto *dialog = qobject_cast<D *>(page->openDialog());
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

private slots:
    // Runs once, before the first test; the simulator and its clock live for the whole run while
    // the store and window are rebuilt per test.
    void initTestCase()
    {
        // Drawn as main() draws it: the look comes from the application sheet.
        theme::install(*qApp);
        _sim = std::make_unique<HostSimulator>();
        HostSimulator::Options options;
        options.address = QHostAddress(kHost);
        options.wsPort = 0;
        options.pushIntervalMs = 0;
        QVERIFY(_sim->start(options));
        // The simulator's history module computes its windows from this clock, so its records line
        // up with the page's simNow().
        _sim->module<HistoryModule>()->setClock([] { return simNow().toMSecsSinceEpoch(); });
    }

    // Runs before every test and every data row, so each starts with a fresh notifier, LAN
    // channel, device store and empty call log.
    void init()
    {
        resetConsoleState();
        _notifier = new RecordingNotifier();
        globals::setNotifier(_notifier);
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        DeviceStore::resetInstance();
        QList<DeviceDetailCustom> list;
        // Dereferences what fromJson returns, so every device the simulator lists must parse.
        for (const QJsonValue &element : _sim->devices())
            list.append(*DeviceDetailCustom::fromJson(element.toObject()));
        testDevices().replaceAll(list);
        // Clears only after the store is filled, so counts in a test start at zero.
        _sim->clearCalls();
        _writes.clear();
        _window = std::make_unique<QWidget>();
        _window->resize(1400, 1000);
        _window->show();
        // Tests that read geometry or grab pixels depend on the window being exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    // Deleting the window deletes all pages and dialogs of the test; the notifier is unset before
    // the next init installs a new one.
    void cleanup()
    {
        _window.reset();
        globals::setNotifier(nullptr);
    }

    // Exercises the whole history path of a temperature and humidity sensor: first page, paging,
    // table tab, back to the chart.
    void temperatureHumidityPageEndToEnd()
    {
        DeviceDetailPage *page = open(QStringLiteral("th-002"));
        QCOMPARE(page->titleText(), QStringLiteral("一号机房温湿度"));
        // Opens on the chart of the first page of the last 24 hours.
        waitForRows(page);
        HistoricalTrendChart *chart = page->trendChart();
        QVERIFY(chart);
        // 24 points is the default page size, which the query dialog also shows as 24 next to a
        // default of 100 pages.
        QTRY_COMPARE(chart->plottedPoints().size(), 24);
        QCOMPARE(page->counterLabel()->text(), QStringLiteral("1 / 100"));
        QVERIFY(!page->pagingButton(QStringLiteral("prevButton"))->isEnabled());
        QVERIFY(page->pagingButton(QStringLiteral("nextButton"))->isEnabled());
        // Exactly one history query for the first page: opening the page must not ask twice.
        QCOMPARE(sent(QStringLiteral("read_subdevice_historical_data")), 1);

        QTest::mouseClick(page->pagingButton(QStringLiteral("nextButton")), Qt::LeftButton);
        // The counter moves at once, before the host answers, which is why this check has no
        // retry.
        QCOMPARE(page->counterLabel()->text(), QStringLiteral("2 / 100"));
        // The page index is zero-based: the second page is sent as firstPageIndex 1.
        QTRY_COMPARE_WITH_TIMEOUT(sentWith({{"firstPageIndex", 1}}), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->history().pendingQueries() == 0, 30000);
        // The window starts one day before simNow(); with 24 readings per page, page 2 begins 24 ×
        // 60 s after that start, which matches readings one minute apart.
        const qint64 firstOfPage2 = simNow().addDays(-1).addSecs(24 * 60).toMSecsSinceEpoch();
        QTRY_COMPARE(page->history().models().first().time, firstOfPage2);
        // The chart is rebuilt from the new page: its first point carries the first model's
        // temperature.
        QCOMPARE(page->trendChart()->plottedPoints().first().y(), page->history().models().first().temperature);

        // The table tab is the statistics view; its history tab lists the same records.
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("tableTab")), Qt::LeftButton);
        // On a temperature and humidity device the table tab shows the statistics widget rather
        // than a plain table.
        QVERIFY(qobject_cast<HumidityTemperatureStatsWidget *>(page->historyView()));
        auto *table = page->historyView()->findChild<QTableView *>(QStringLiteral("statsHistoryTable"));
        QVERIFY(table);
        QCOMPARE(headersOf(table), (QStringList{"序号", "时间", "温度", "湿度"}));
        QCOMPARE(table->model()->rowCount(), 24);
        // Row 0, column 1 is the time column, formatted to the second.
        QCOMPARE(cellOf(table, 0, 1),
                 QDateTime::fromMSecsSinceEpoch(firstOfPage2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Back to the chart: a new chart, on temperature again.
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("chartTab")), Qt::LeftButton);
        // Switching back builds a new chart, which starts on temperature whatever was chosen
        // before.
        QVERIFY(page->trendChart());
        QCOMPARE(page->trendChart()->choice(), HistoricalTrendChart::Choice::Temperature);
    }

    // Paging the history and switching the language keep the statistics view
    // with the operator's tab, month and day; the month's averages are asked
    // for once per month chosen.
    void statisticsViewOutlivesPagingAndLanguage()
    {
        // A sensor no other test here opens: a page of an earlier test may
        // still have asks on their way.
        DeviceDetailPage *page = open(QStringLiteral("th-005"));
        // The statistics widget needs rows before the table tab can show it.
        waitForRows(page);
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("tableTab")), Qt::LeftButton);
        // QPointer turns null if the widget is deleted, so the later QVERIFY(stats) proves the
        // same widget survived.
        QPointer<HumidityTemperatureStatsWidget> stats = qobject_cast<HumidityTemperatureStatsWidget *>(page->historyView());
        QVERIFY(stats);
        // Counts only this device's monthly-average asks, so asks from earlier tests' pages do not
        // disturb the count.
        const auto monthly = [this] {
            int n = 0;
            for (const HostSimulator::ReceivedCall &call : _sim->callsTo(QStringLiteral("read_monthly_daily_average")))
                n += call.properties.value(QLatin1String("subdevice_id")) == QLatin1String("th-005") ? 1 : 0;
            return n;
        };
        // Showing the statistics view asks once for the month on show.
        QTRY_COMPARE_WITH_TIMEOUT(monthly(), 1, 30000);
        stats->setTab(1);
        stats->setYearMonth(2024, 3);
        QTRY_COMPARE_WITH_TIMEOUT(monthly(), 2, 30000);
        // Proved below by the final count of 3: initial, March and April, with nothing for this
        // repeat.
        stats->setYearMonth(2024, 3);   // the same month again asks nothing
        QTRY_VERIFY_WITH_TIMEOUT(!stats->dailyAverages().isEmpty(), 30000);
        // Picks the first day that has an average, so the chosen day is one the widget knows.
        stats->selectDay(QDate::fromString(stats->dailyAverages().first().date, QStringLiteral("yyyy-MM-dd")));
        QTRY_VERIFY(stats->selectedDay());
        const QDate day = *stats->selectedDay();

        // The first record's time on page 1, used to tell when page 2 has replaced it.
        const qint64 firstOfPage1 = page->history().historicalMapData().first().value(QStringLiteral("c")).toInteger();
        QTest::mouseClick(page->pagingButton(QStringLiteral("nextButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->history().pendingQueries() == 0
                                     && page->history().historicalMapData().first().value(QStringLiteral("c")).toInteger()
                                            != firstOfPage1,
                                 30000);
        // Switching the language and back must keep the view object with its tab, month and
        // selected day, and hand it the new page's records.
        globals::setLanguage(QStringLiteral("EN"));
        globals::setLanguage(QStringLiteral("CN"));
        QVERIFY(stats);
        QCOMPARE(page->historyView(), stats.data());
        QCOMPARE(stats->records(), page->history().historicalMapData());
        QCOMPARE(stats->tab(), 1);
        QCOMPARE(stats->year(), 2024);
        QCOMPARE(stats->month(), 3);
        QCOMPARE(stats->selectedDay(), std::optional<QDate>(day));
        // The history tab shows the new page.
        auto *table = stats->findChild<QTableView *>(QStringLiteral("statsHistoryTable"));
        QVERIFY(table);
        QCOMPARE(cellOf(table, 0, 1), QDateTime::fromMSecsSinceEpoch(stats->records().first().value(QStringLiteral("c")).toInteger())
                                                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // A month chosen now asks once more; the asks a rebuilt view would
        // have sent went out before it.
        stats->setYearMonth(2024, 4);
        // Local midnight on the first of the month in ms; the April ask spans from April's first
        // to May's first.
        const auto at = [](int month) { return double(QDateTime(QDate(2024, month, 1), QTime(0, 0)).toMSecsSinceEpoch()); };
        QTRY_COMPARE_WITH_TIMEOUT(
            sentWith({{"from_date_time", at(4)}, {"to_date_time", at(5)}, {"subdevice_id", "th-005"}}), 1, 30000);
        QCOMPARE(monthly(), 3);
    }

    // A smoke detector has no statistics view: the table tab is hidden and the history view is a
    // plain alarm table.
    void smokeDetectorShowsItsAlarms()
    {
        DeviceDetailPage *page = open(QStringLiteral("sm-011"));
        waitForRows(page);
        QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("tableTab"))->isVisible());
        auto *table = qobject_cast<QTableView *>(page->historyView());
        QVERIFY(table);
        QCOMPARE(headersOf(table), (QStringList{"报警时间", "报警内容"}));
        QCOMPARE(cellOf(table, 0, 1), QStringLiteral("烟雾报警"));
        // Alarm times are formatted down to milliseconds, so the cell holds a dot.
        QVERIFY(cellOf(table, 0, 0).contains(QLatin1Char('.')));   // milliseconds
        // Its history comes from the alarm query, not the historical data one.
        QVERIFY(sent(QStringLiteral("read_subdevice_historical_alarm_data")) == 1);

        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        // A kind without settings opens no dialog and only shows a snack.
        QVERIFY(!page->openDialog());
        QCOMPARE(_notifier->snacks.last().text, QStringLiteral("该设备暂无设置项"));
    }

    // Opened while the host is away: no endless spinner and no "在线" the
    // host cannot back; the page says so and asks again on Retry.
    void hostAwaySaysSoAndRetries()
    {
        // The entry claims online; the badge must still report the host as unreachable once its
        // query fails.
        testDevices().updateEntry(QStringLiteral("sm-011"),
                                            [](DeviceDetailCustom &e) { e.deviceDetail.state = QStringLiteral("online"); });
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        DeviceDetailPage *page = open(QStringLiteral("sm-011"));
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton *>(QStringLiteral("historyRetry")), 30000);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("historyFailureText"))->text(),
                 QStringLiteral("无法连接主机，历史数据未能读取"));
        // After the failure no busy indicator is left on the page.
        QVERIFY(!page->findChild<BusyIndicator *>());
        QCOMPARE(page->onlineBadge()->text(), QStringLiteral("主机不可达"));

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("historyRetry")), Qt::LeftButton);
        waitForRows(page);
        QVERIFY(qobject_cast<QTableView *>(page->historyView()));
        // Once the host answers, the badge goes back to the entry's own state.
        QCOMPARE(page->onlineBadge()->text(), QStringLiteral("在线"));
    }

    // Only the exact lowercase "online" gives the online badge; other case and empty both count as
    // offline.
    void onlineBadge_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("badge");
        QTest::newRow("online") << "online" << "在线";
        QTest::newRow("offline") << "offline" << "离线";
        QTest::newRow("other case") << "Online" << "离线";
        QTest::newRow("empty") << "" << "离线";
    }
    void onlineBadge()
    {
        QFETCH(QString, state);
        QFETCH(QString, badge);
        testDevices().updateEntry(QStringLiteral("wd-022"),
                                            [state](DeviceDetailCustom &e) { e.deviceDetail.state = state; });
        DeviceDetailPage *page = open(QStringLiteral("wd-022"));
        QCOMPARE(page->onlineBadge()->text(), badge);
    }

    // In English the title is the kind's product label, not the operator's name; a kind the table
    // does not list gets a fixed fallback.
    void englishTitleIsTheProductLabel()
    {
        globals::setLanguage(QStringLiteral("EN"));
        DeviceDetailPage *page = open(QStringLiteral("th-002"));
        QCOMPARE(page->titleText(), devicekinds::getEnName(QStringLiteral("th_probe_09")));
        DeviceDetailPage *unlisted = open(QStringLiteral("io-048"));
        QCOMPARE(unlisted->titleText(), QStringLiteral("Unknown sensor name"));
        globals::setLanguage(QStringLiteral("CN"));
        // An open page follows a language switch without being reopened, back to the stored name
        // in Chinese.
        QCOMPARE(page->titleText(), QStringLiteral("一号机房温湿度"));
    }

    void liveValuesOnTheLanFollowTheEntry()
    {
        testDevices().updateEntry(QStringLiteral("th-003"), [](DeviceDetailCustom &e) {
            e.temp = 23.46;
            e.humi = 51;
        });
        DeviceDetailPage *page = open(QStringLiteral("th-003"));
        // Values show with one decimal: 23.46 rounds to 23.5 and 51 shows as 51.0.
        QCOMPARE(page->currentTemperatureText(), QStringLiteral("23.5"));
        QCOMPARE(page->currentHumidityText(), QStringLiteral("51.0"));
        PcTHSensorData sample;
        sample.id = QStringLiteral("th-003");
        sample.temp = 26.1;
        sample.humi = 48.2;
        sample.state = QStringLiteral("online");
        // A sample applied to the store reaches the already open page directly.
        testDevices().applySample(sample);
        QCOMPARE(page->currentTemperatureText(), QStringLiteral("26.1"));
        QCOMPARE(page->currentHumidityText(), QStringLiteral("48.2"));
        // On the LAN channel the page never reads properties from the cloud.
        QCOMPARE(_sim->counters().cloudPropertyReads, 0);
    }

    // Each row gives a device, its alarm flag and the label and value pairs the page must show.
    void eachKindShowsItsOwnLiveValues_data()
    {
        using Shown = QList<std::pair<QString, QString>>;
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<Shown>("shown");
        QTest::newRow("smoke, quiet") << "sm-011" << false << Shown{{"状态", "状态正常"}};
        QTest::newRow("smoke, alarm") << "sm-011" << true << Shown{{"状态", "烟雾报警"}};
        QTest::newRow("water") << "ws-015" << true << Shown{{"状态", "水浸报警"}};
        QTest::newRow("intrusion") << "ir-017" << false << Shown{{"状态", "状态正常"}};
        // A wind sensor shows the entry's temp field as its speed: 3.44 is shown as 3.4 m/s.
        QTest::newRow("wind") << "wd-022" << false << Shown{{"风速", "3.4 m/s"}};
        QTest::newRow("temperature and humidity") << "th-003" << false << Shown{{"温度", "3.4 ℃"}, {"湿度", "51.0 %"}};
    }

    void eachKindShowsItsOwnLiveValues()
    {
        // On the LAN every device shows what its entry holds for its kind,
        // not a temperature and humidity it does not measure.
        using Shown = QList<std::pair<QString, QString>>;
        QFETCH(QString, id);
        QFETCH(bool, alarm);
        QFETCH(Shown, shown);
        // Every entry gets the same temperature, humidity and has-flags, so any kind that shows
        // them when it should not is caught.
        testDevices().updateEntry(id, [alarm](DeviceDetailCustom &e) {
            e.temp = 3.44;
            e.humi = 51;
            e.hasTemp = e.hasHumi = true;
            e.isAlarm = alarm;
        });
        DeviceDetailPage *page = open(id);
        QCOMPARE(page->runningStatus(), shown);
        QCOMPARE(_sim->counters().cloudPropertyReads, 0);
    }

    // Refresh on the LAN asks the host for all device details again rather than waiting for a
    // push.
    void refreshOnTheLanReadsTheHost()
    {
        DeviceDetailPage *page = open(QStringLiteral("wd-022"));
        // The host has a newer reading the console has not been told about.
        _sim->pushSample(QJsonObject{{QStringLiteral("id"), QStringLiteral("wd-022")}, {QStringLiteral("temp"), 7.5}});
        // The push alone did not reach the page, so the later 7.5 can only come from the refresh.
        QVERIFY(page->runningStatus().value(0).second != QStringLiteral("7.5 m/s"));
        _sim->clearCalls();
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->runningStatus().value(0).second, QStringLiteral("7.5 m/s"), 15000);
        // One refresh makes exactly one read of the device list.
        QCOMPARE(_sim->callsOn(QStringLiteral("/getAllDeviceDetailCustom")).size(), 1);
        // The button is enabled again after the answer, so refresh can be repeated.
        QVERIFY(page->refreshButton()->isEnabled());

        // A host that cannot be read says so.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!_notifier->snacks.isEmpty() && _notifier->snacks.last().text.startsWith(QStringLiteral("刷新失败")),
                                 15000);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // A failed refresh keeps the last value it had.
        QCOMPARE(page->runningStatus().value(0).second, QStringLiteral("7.5 m/s"));
    }

    void settingsSave_data()
    {
        QTest::addColumn<QStringList>("typed");   // temp max, temp min, humi max, humi min
        QTest::addColumn<bool>("sent");
        QTest::newRow("numbers") << QStringList{"30", "10.5", "80", "20.5"} << true;
        QTest::newRow("letters in one field") << QStringList{"30", "abc", "80", "20"} << false;
        // Any field that is empty or not a number stops the save for all four limits.
        QTest::newRow("an empty field") << QStringList{"30", "10", "", "20"} << false;
    }
    void settingsSave()
    {
        QFETCH(QStringList, typed);
        QFETCH(bool, sent);
        // A copy of the entry taken before the page opens, to compare after save.
        const DeviceDetailCustom before = testDevices().at(testDevices().indexOf(QStringLiteral("th-004")));
        DeviceDetailPage *page = open(QStringLiteral("th-004"));
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        auto *dialog = dialogOf<TempHumiSettingsDialog>(page);
        QVERIFY(dialog);
        QCOMPARE(dialog->tempMaxField()->text(), devicekinds::formatLimit(before.tempMax));
        dialog->tempMaxField()->setText(typed.at(0));
        dialog->tempMinField()->setText(typed.at(1));
        dialog->humiMaxField()->setText(typed.at(2));
        dialog->humiMinField()->setText(typed.at(3));
        // Toggling the switch writes it to the store at once, before Save.
        dialog->tempSwitch()->setChecked(!before.isAlarmTempSwitch);   // shown on the card at once
        QCOMPARE(testDevices().at(testDevices().indexOf(QStringLiteral("th-004"))).isAlarmTempSwitch,
                 !before.isAlarmTempSwitch);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->openDialog());
        const DeviceDetailCustom after = testDevices().at(testDevices().indexOf(QStringLiteral("th-004")));
        // Kept only when it went to the host.
        QCOMPARE(after.isAlarmTempSwitch, sent ? !before.isAlarmTempSwitch : before.isAlarmTempSwitch);
        if (!sent) {
            QVERIFY(_writes.isEmpty());
            QCOMPARE(after.tempMin, before.tempMin);
            QCOMPARE(after.humiMax, before.humiMax);
            // A refused save closes the dialog without any snack.
            QVERIFY(_notifier->snacks.isEmpty());
            return;
        }
        QCOMPARE(_writes.size(), 1);
        QCOMPARE(_writes.first().first, QStringLiteral("th-004"));
        // The host reads the map in this order, limits always with a fraction.
        const QString expected = QStringLiteral(R"({"temp_alarm_switch":%1,"humi_alarm_switch":%2,)"
                                                R"("temp_min":10.5,"temp_max":30.0,"humi_min":20.5,"humi_max":80.0})")
                                     .arg(!before.isAlarmTempSwitch ? QStringLiteral("true") : QStringLiteral("false"),
                                          before.isAlarmHumiSwitch ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(_writes.first().second, expected);
        QCOMPARE(after.tempMax, 30.0);
        QCOMPARE(after.tempMin, 10.5);
        QCOMPARE(_notifier->snacks.last().text, QStringLiteral("设置保存成功"));
    }

    // Cancel leaves the store alone, yet the text typed into the dialog is still there when it is
    // opened again.
    void cancelledEditsStayInTheFields()
    {
        DeviceDetailPage *page = open(QStringLiteral("th-005"));
        const double before = testDevices().at(testDevices().indexOf(QStringLiteral("th-005"))).tempMax;
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        auto *dialog = dialogOf<TempHumiSettingsDialog>(page);
        QVERIFY(dialog);
        dialog->tempMaxField()->setText(QStringLiteral("41.5"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->openDialog());
        QCOMPARE(testDevices().at(testDevices().indexOf(QStringLiteral("th-005"))).tempMax, before);
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        dialog = dialogOf<TempHumiSettingsDialog>(page);
        QVERIFY(dialog);
        QCOMPARE(dialog->tempMaxField()->text(), QStringLiteral("41.5"));
        QVERIFY(_writes.isEmpty());
    }

    // Cancel, Escape or the window's close: nothing was sent, so the card
    // shows the switches the host still has.
    void leavingTheSettingsRestoresTheSwitches_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("close") << "close";
    }
    void leavingTheSettingsRestoresTheSwitches()
    {
        QFETCH(QString, how);
        const auto stored = [] {
            const DeviceDetailCustom &e = testDevices().at(testDevices().indexOf(QStringLiteral("th-003")));
            return std::pair{e.isAlarmTempSwitch, e.isAlarmHumiSwitch};
        };
        const auto before = stored();
        DeviceDetailPage *page = open(QStringLiteral("th-003"));
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        auto *dialog = dialogOf<TempHumiSettingsDialog>(page);
        QVERIFY(dialog);
        // Temperature is clicked three times, so it ends flipped; humidity twice, so it ends as it
        // was.
        dialog->tempSwitch()->click();
        dialog->humiSwitch()->click();
        dialog->humiSwitch()->click();   // back as it was: stays as it was
        dialog->tempSwitch()->click();
        dialog->tempSwitch()->click();
        // While the dialog is open the store already holds the flipped temperature switch and the
        // unchanged humidity switch.
        QCOMPARE(stored(), std::pair(!before.first, before.second));
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
        QTRY_VERIFY(!page->openDialog());
        QCOMPARE(stored(), before);
        QVERIFY(_writes.isEmpty());
    }

    // Every tool of the query row is whole and on the page, whatever the
    // language and window width.
    void queryToolsAreWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("EN 1024x700") << "EN" << QSize(1024, 700);
        QTest::newRow("CN 1024x700") << "CN" << QSize(1024, 700);
        QTest::newRow("EN 1600x1000") << "EN" << QSize(1600, 1000);
        QTest::newRow("EN 800x600") << "EN" << QSize(800, 600);
    }
    // For each language and size, every named query button must be at least its size hint wide and
    // lie horizontally inside the scroll area's viewport.
    void queryToolsAreWhole()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        globals::setLanguage(language);
        _window->resize(size);
        // A resize can be applied late, so the size is waited for before the page is opened.
        QTRY_COMPARE(_window->size(), size);
        DeviceDetailPage *page = open(QStringLiteral("th-002"));
        QTRY_COMPARE(page->size(), size);
        auto *body = page->findChild<QScrollArea *>(QStringLiteral("detailScroll"));
        QVERIFY(body);
        for (const char *name : {"startChip", "endChip", "prevButton", "lastButton", "queryButton", "printButton",
                                 "exportButton"}) {
            auto *button = page->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(button);
            QTRY_VERIFY2(button->width() >= button->sizeHint().width(), name);
            // The button's rectangle in viewport coordinates; a part outside 0..width is clipped
            // away by the scroll area.
            const QRect onViewport(button->mapTo(body->viewport(), QPoint(0, 0)), button->size());
            QTRY_VERIFY2(onViewport.left() >= 0 && onViewport.right() < body->viewport()->width(), name);
        }
        QCOMPARE(page->findChild<QPushButton *>(QStringLiteral("exportButton"))->text(),
                 language == QLatin1String("EN") ? QStringLiteral("Export EXCEL") : QStringLiteral("导出EXCEL"));
    }

    // The dialog's switches look like switches: a knob at the end that is on.
    void settingsSwitchesShowAKnob()
    {
        DeviceDetailPage *page = open(QStringLiteral("th-003"));
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        auto *dialog = dialogOf<TempHumiSettingsDialog>(page);
        QVERIFY(dialog);
        QCheckBox *box = dialog->tempSwitch();
        for (bool on : {true, false}) {
            box->setChecked(on);
            // Builds the option the way the box paints itself, so the style reports the same
            // indicator rectangle it draws.
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            option.state |= on ? QStyle::State_On : QStyle::State_Off;
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            // Less than 30 px wide would be a plain check box, not a switch.
            QVERIFY(indicator.width() >= 30);
            const QImage image = box->grab().toImage();
            const int y = indicator.center().y();
            // Samples at 28/38 and 10/38 of the indicator's width on its middle row. For a 38 px
            // indicator that is 28 and 10 px from its left; for 30 px it is 22 and 7, since
            // integer division rounds down.
            const QPoint knobEnd(indicator.left() + indicator.width() * (on ? 28 : 10) / 38, y);
            const QPoint otherEnd(indicator.left() + indicator.width() * (on ? 10 : 28) / 38, y);
            // The knob side must be lighter than the far side by more than 60 lightness, for on
            // and for off.
            QVERIFY2(image.pixelColor(knobEnd).lightness() > image.pixelColor(otherEnd).lightness() + 60,
                     on ? "on" : "off");
        }
        dialog->reject();
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        // Spaces around a name are trimmed; a blank name sends nothing.
        QTest::addColumn<QString>("name");   // "" when nothing may be sent
        QTest::newRow("spaces around") << "  风速仪一号  " << "风速仪一号";
        QTest::newRow("spaces only") << "    " << "";
        QTest::newRow("empty") << "" << "";
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        // The name before the rename, which the dialog must show first.
        const QString oldName = testDevices().at(testDevices().indexOf(QStringLiteral("wd-022"))).deviceDetail.name;
        DeviceDetailPage *page = open(QStringLiteral("wd-022"));
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("renameButton")), Qt::LeftButton);
        auto *dialog = dialogOf<RenameDeviceDialog>(page);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameField()->text(), oldName);
        dialog->nameField()->setText(typed);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->openDialog());
        const QString shown = testDevices().at(testDevices().indexOf(QStringLiteral("wd-022"))).deviceDetail.name;
        if (name.isEmpty()) {
            QCOMPARE(shown, oldName);
            // A query of the history proves the event loop ran; no rename went out.
            waitForRows(page);
            QCOMPARE(sent(QStringLiteral("changeDeviceNameInGreendaoLan")), 0);
            return;
        }
        // The store and the name label change before the host answers.
        QCOMPARE(shown, name);   // at once, before the host answers
        QCOMPARE(page->nameLabel()->text(), name);
        QTRY_COMPARE_WITH_TIMEOUT(sent(QStringLiteral("changeDeviceNameInGreendaoLan")), 1, 30000);
        const QJsonObject renamed = _sim->lastCallTo(QStringLiteral("changeDeviceNameInGreendaoLan")).properties;
        QCOMPARE(renamed.value(QLatin1String("newName")).toString(), name);
        QCOMPARE(renamed.value(QLatin1String("subDeviceId")).toString(), QStringLiteral("wd-022"));
        // The rename carries the new name, the device id and its organisation's name.
        QCOMPARE(renamed.value(QLatin1String("orgName")).toString(), QStringLiteral("运维二班"));
        QTRY_VERIFY_WITH_TIMEOUT(!_notifier->snacks.isEmpty() && _notifier->snacks.last().text == QStringLiteral("名称修改成功"), 30000);
        // The simulator's own site model holds the new name once the call is handled.
        QTRY_COMPARE(_sim->siteModel().device(QStringLiteral("wd-022")).value(QLatin1String("deviceDetail")).toObject()
                         .value(QLatin1String("name")).toString(), name);
    }

    void querySettingsFallBack()
    {
        DeviceDetailPage *page = open(QStringLiteral("wd-022"));
        waitForRows(page);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("queryButton")), Qt::LeftButton);
        auto *dialog = dialogOf<QuerySettingsDialog>(page);
        QVERIFY(dialog);
        // The dialog opens with the current page size and page count.
        QCOMPARE(dialog->pageSizeField()->text(), QStringLiteral("24"));
        QCOMPARE(dialog->totalPagesField()->text(), QStringLiteral("100"));
        // A page size that is not a number falls back to 50, not to the 24 shown before.
        dialog->pageSizeField()->setText(QStringLiteral("many"));
        dialog->totalPagesField()->setText(QStringLiteral("7"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        // The counter takes the new page count at once.
        QCOMPARE(page->counterLabel()->text(), QStringLiteral("1 / 7"));
        QTRY_COMPARE_WITH_TIMEOUT(sentWith({{"pageSize", 50}}), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(page->history().pendingQueries() == 0, 30000);
        // The table holds one page of the new size.
        QCOMPARE(qobject_cast<QTableView *>(page->historyView())->model()->rowCount(), 50);
    }

    void genericTableCells()
    {
        const qint64 t = simNow().toMSecsSinceEpoch();
        // Three records one minute apart: a fractional value, a whole one, and a null value.
        const QList<QJsonObject> records{record(t, 3.2, 0), record(t + 60000, 25, 0), record(t + 120000, QJsonValue::Null, QJsonValue())};
        const QList<QStringList> rows = DataTableGenerator::dataTableRows(records, QStringLiteral("WIND_SENSOR"));
        // Rows start with a 1-based index, then the time to the second, then the value from t.
        QCOMPARE(rows.at(0), (QStringList{"1", simNow().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), "3.2"}));
        // A whole number shows without a fraction: 25 stays 25.
        QCOMPARE(rows.at(1).at(2), QStringLiteral("25"));
        // A null value shows as a dash.
        QCOMPARE(rows.at(2).at(2), QStringLiteral("-"));
        QCOMPARE(DataTableGenerator::dataTableHeaders(QStringLiteral("UNCLASSIFIED_SENSORS")),
                 (QStringList{"序号", "时间", "属性1", "属性2"}));
        // A kind the generator does not know gets only the index and time columns.
        QCOMPARE(DataTableGenerator::dataTableHeaders(QStringLiteral("SOMETHING_ELSE")), (QStringList{"序号", "时间"}));
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(DataTableGenerator::dataTableHeaders(QStringLiteral("UNCLASSIFIED_SENSORS")),
                 (QStringList{"序号", "时间", "Value 1", "Value 2"}));
        globals::setLanguage(QStringLiteral("CN"));
        // Alarm rows take the timestamp with milliseconds and the message as it is.
        const QList<QStringList> alarms = DataTableGenerator::alarmTableRows(
            {QJsonObject{{QStringLiteral("timestamp"), 0}, {QStringLiteral("alarmMessage"), QStringLiteral("门磁打开报警")}}});
        QCOMPARE(alarms.first(),
                 (QStringList{QDateTime::fromMSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), "门磁打开报警"}));
    }

    // Which label positions carry a time: for 24 points every fifth plus the last one.
    void trendChart_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("labelled");
        QTest::newRow("a page of 24") << 24 << QList<int>{0, 5, 10, 15, 20, 23};
        QTest::newRow("six") << 6 << QList<int>{0, 5};
        QTest::newRow("one") << 1 << QList<int>{0};
    }
    void trendChart()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, labelled);
        QList<HistoricalDataModel> models;
        const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(14, 0)).toMSecsSinceEpoch();
        for (int i = 0; i < count; ++i)
            models.append(HistoricalDataModel{start + i * 60000, 50.0 + i, 23.5 + i * 0.1});
        const QStringList labels = HistoricalTrendChart::timeLabels(models);
        QList<int> shown;
        // Indices of the labels that are not empty.
        for (int i = 0; i < labels.size(); ++i)
            if (!labels.at(i).isEmpty())
                shown.append(i);
        QCOMPARE(shown, labelled);
        QCOMPARE(labels.first(), QStringLiteral("14:00"));

        HistoricalTrendChart chart(models);
        QVERIFY(!chart.isEmptyShown());
        // The temperature curve starts with step 2; humidity switches it to 5.
        QCOMPARE(chart.step(), 2);
        QCOMPARE(chart.tooltipLine(0), QStringLiteral("14:00 温度: 23.5 ℃"));
        QTest::mouseClick(chart.humidityTab(), Qt::LeftButton);
        QCOMPARE(chart.choice(), HistoricalTrendChart::Choice::Humidity);
        // The humidity curve takes its colour from the theme, and the two roles must differ.
        QCOMPARE(chart.seriesColor(), theme::color(theme::Role::Humidity));
        QVERIFY(theme::color(theme::Role::Humidity) != theme::color(theme::Role::Temperature));
        QCOMPARE(chart.step(), 5);
        QCOMPARE(chart.plottedPoints().first().y(), 50.0);
        QCOMPARE(chart.tooltipLine(0), QStringLiteral("14:00 湿度: 50.0 %"));
        globals::setLanguage(QStringLiteral("EN"));
        // The tooltip's label follows the language while the time and value stay the same.
        QCOMPARE(chart.tooltipLine(0), QStringLiteral("14:00 Humidity: 50.0 %"));
        globals::setLanguage(QStringLiteral("CN"));
    }

    // The fill under the trend line must meet the line everywhere: its upper
    // edge is the very curve the line draws, and that curve goes through
    // every reading without swinging past its neighbours.
    void trendFillFollowsTheLine_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("zigzag") << QList<double>{50, 80, 20, 75, 75, 30, 90, 10};
        QTest::newRow("steps") << QList<double>{40, 40, 60, 60, 41, 41};
        QTest::newRow("two") << QList<double>{45, 55};
    }
    void trendFillFollowsTheLine()
    {
        QFETCH(QList<double>, values);
        QList<HistoricalDataModel> models;
        const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(14, 0)).toMSecsSinceEpoch();
        // Values go in as humidity over a flat temperature, and the chart is switched to humidity
        // below.
        for (int i = 0; i < values.size(); ++i)
            models.append(HistoricalDataModel{start + i * 60000, values.at(i), 20.0});
        HistoricalTrendChart chart(models);
        chart.setChoice(HistoricalTrendChart::Choice::Humidity);
        QChart *c = chart.chartView()->chart();
        QAreaSeries *area = nullptr;
        QLineSeries *line = nullptr;
        for (QAbstractSeries *series : c->series()) {
            // A spline draws between its own control points, which no fill can follow.
            QVERIFY(series->type() != QAbstractSeries::SeriesTypeSpline);
            // The area and the line are found by their series type, whatever order the chart holds
            // them in.
            if (series->type() == QAbstractSeries::SeriesTypeArea)
                area = static_cast<QAreaSeries *>(series);
            else if (series->type() == QAbstractSeries::SeriesTypeLine)
                line = static_cast<QLineSeries *>(series);
        }
        QVERIFY(area && line && area->upperSeries());
        const QList<QPointF> drawn = line->points();
        // The fill's upper edge must be the same list of points the line draws.
        QCOMPARE(area->upperSeries()->points(), drawn);
        const QList<QPointF> readings = chart.plottedPoints();
        // Every plotted reading lies on the drawn line.
        for (const QPointF &p : readings)
            QVERIFY2(drawn.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        // Each drawn point must lie between the two readings around it, which assumes the x of a
        // reading is its index. For the zigzag, x = 0.5 falls between 50 and 80; on the last
        // reading, right is clamped to the last index.
        for (const QPointF &p : drawn) {
            const int left = int(std::floor(p.x()));
            const int right = std::min(left + 1, int(readings.size()) - 1);
            const double lo = std::min(readings.at(left).y(), readings.at(right).y());
            const double hi = std::max(readings.at(left).y(), readings.at(right).y());
            QVERIFY2(p.y() >= lo - 1e-9 && p.y() <= hi + 1e-9,
                     qPrintable(QStringLiteral("%1,%2 outside %3..%4").arg(p.x()).arg(p.y()).arg(lo).arg(hi)));
        }
    }

    void emptyChartSaysSo()
    {
        // A chart made with no models shows the empty message instead of a plot.
        HistoricalTrendChart chart({});
        QVERIFY(chart.isEmptyShown());
        QCOMPARE(chart.findChild<QLabel *>(QStringLiteral("trendEmpty"))->text(), QStringLiteral("📊 暂无历史数据"));
    }

    void closingWithAQueryInFlightIsSafe()
    {
        // Every HTTP reply is held back by 1500 ms, so the first page's query is still open when
        // the page is deleted.
        _sim->setHttpMode(HostSimulator::Mode::Slow, 1500);
        DeviceDetailPage *page = open(QStringLiteral("th-006"));
        QTRY_VERIFY_WITH_TIMEOUT(sent(QStringLiteral("read_subdevice_historical_data")) > 0, 30000);
        // The page is deleted while its reply is still pending.
        delete page;
        // The fresh page's reply is held back as long and sent after the
        // first one, so by the time it shows rows the orphaned reply has
        // come back to a closed page.
        DeviceDetailPage *again = open(QStringLiteral("th-006"));
        waitForRows(again);
        // Normal mode goes back on before the check, so later tests are not slowed.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // The new page gets its own full page of 24, not rows from the reply the deleted page
        // never received.
        QCOMPARE(again->history().models().size(), 24);
    }
};

// Creates the application object and runs the private slots in declaration order, with init and
// cleanup around each test and each data row.
QTEST_MAIN(TestDeviceDetailPage)
#include "tst_devicedetailpage.moc"
