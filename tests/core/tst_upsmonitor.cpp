/*
 * Tests the UPS monitoring core. It covers parsing host JSON into value records and alarm
 * settings, sorting replies into Ok, Unusable or Unreachable outcomes, building display rows with
 * limits and status, logging limit violations, and counting down between fetches. The monitor
 * tests drive UpsMonitor through FakeHost. Its fetcher coroutine returns the prepared reading, and
 * its clock returns a time the test sets and advances, so log timestamps and fetch counts are
 * deterministic. The last two tests start the host simulator on a loopback address and check the
 * API calls, a load alarm and an hour of simulated values.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "modules/UpsModule.h"
#include "net/ApiService.h"
#include "net/ReplyValue.h"
#include "ups/UpsApi.h"
#include "ups/UpsMonitor.h"

using namespace ups;

// Registers ReplyValue with the meta-type system so replyShapes_data can carry it as a QTest data
// column.
Q_DECLARE_METATYPE(ReplyValue)

namespace {

// The same address goes to startSimulator and to switchLanIp, so the API calls in
// apiAgainstTheSimulator reach the simulator started on it.
const QString kAddress = QStringLiteral("127.0.0.221");

// Builds one value record in the host's field layout, with code fixed at 1 and unit defaulting to
// V. v is a QJsonValue so callers can pass the value as text or as a number, as the replies do.
QJsonObject value(const QString &name, const QJsonValue &v, double min, double max, const QString &unit = "V")
{
    return QJsonObject{{"code", 1}, {"name", name}, {"value", v}, {"unit", unit}, {"minLimit", min}, {"maxLimit", max}};
}

// Wraps records as a successful read with an empty third field.
ReadResult<UpsModel> values(const QList<UpsModel> &items)
{
    return ReadResult<UpsModel>{items, ReadOutcome::Ok, {}};
}

UpsModel model(const QString &name, double v, double min, double max)
{
    // The dereference assumes fromJson accepts the record. That holds for value()'s fields: a
    // whole code, text name and unit, and numeric limits.
    return *UpsModel::fromJson(value(name, v, min, max));
}

UpsReading reading(const QList<UpsModel> &items)
{
    // Pairs the values with an empty but successful settings read, so every row keeps its record's
    // own limits.
    return UpsReading{values(items), ReadResult<AlarmSetting>{{}, ReadOutcome::Ok, {}}};
}

// A monitor whose fetches answer at once with whatever `next` holds.
struct FakeHost
{
    // The reading every later fetch returns; tests overwrite it between fetches.
    UpsReading next;
    // The time the clock hands to the monitor; its time of day shows as 09:30:15 in log entries
    // until a test advances it.
    QDateTime now = QDateTime(QDate(2026, 1, 5), QTime(9, 30, 15));
    UpsMonitor::Fetcher fetcher()
    {
        // Captures this, so the FakeHost must outlive the monitor. The body has no suspension
        // point and returns next as it stands when the coroutine runs.
        return [this]() -> QCoro::Task<UpsReading> { co_return next; };
    }
    UpsMonitor::Clock clock()
    {
        // Also captures this, so advancing now changes what the monitor reads on its next call.
        return [this] { return now; };
    }
};

} // namespace

// UPS values and alarm settings from the host's replies, the rows and their
// status, the violation log and the countdown.
class TestUpsMonitor : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init() before every test function, so each starts from resetConsoleState()
    // rather than from state the previous test left behind.
    void init() { resetConsoleState(); }

    // Each row gives a raw record, whether fromJson accepts it, and the value text the built row
    // shows. The value field is loose: text, numbers, booleans and absence all give a record, and
    // text that is not a finite number shows as 0.0. A wrong type for code, name, unit or a limit
    // refuses the whole record.
    void upsModelRules_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("rowValue");   // value in the row, or empty when the record is refused
        QTest::newRow("value as text") << QJsonObject{{"name", "a"}, {"value", "12.5"}} << true << "12.5";
        QTest::newRow("value not a number") << QJsonObject{{"name", "a"}, {"value", "n/a"}} << true << "0.0";
        QTest::newRow("value missing counts as 0") << QJsonObject{{"name", "a"}} << true << "0.0";
        QTest::newRow("value as number") << QJsonObject{{"value", 230}} << true << "230.0";
        QTest::newRow("value as boolean") << QJsonObject{{"value", true}} << true << "0.0";
        QTest::newRow("value inf refused as a number") << QJsonObject{{"value", "inf"}} << true << "0.0";
        QTest::newRow("code not whole") << QJsonObject{{"code", 1.5}} << false << "";
        QTest::newRow("name not text") << QJsonObject{{"name", 5}} << false << "";
        QTest::newRow("unit not text") << QJsonObject{{"unit", QJsonArray{}}} << false << "";
        QTest::newRow("limit as text") << QJsonObject{{"minLimit", "3"}} << false << "";
    }
    void upsModelRules()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, valid);
        QFETCH(QString, rowValue);
        const auto m = UpsModel::fromJson(json);
        QCOMPARE(bool(m), valid);
        if (m) {
            // With no settings the row takes value and limits from the record; the third argument
            // is the name used when the record has none.
            const QList<UpsMonitorItem> rows = buildRows({*m}, {}, "Unknown");
            // numberText gives one decimal, so the text 12.5 shows as 12.5 and the number 230 as
            // 230.0.
            QCOMPARE(numberText(rows.first().value), rowValue);
        }
    }

    // Every field of an alarm setting is optional, so an empty object parses. A present field of
    // the wrong type refuses it, including a non-whole code or a limit given as text.
    void alarmSettingRules()
    {
        QVERIFY(AlarmSetting::fromJson({{"sensorId", "s"}, {"isEnabled", true}, {"minValue1", 1}, {"maxValue1", 2},
                                        {"upsPropertyName", "n"}, {"upsPropertyCode", 4}}));
        QVERIFY(AlarmSetting::fromJson({}));
        // Each object has exactly one mistyped field, showing that any single one is enough to
        // refuse the setting.
        for (const QJsonObject &bad : {QJsonObject{{"isEnabled", "yes"}}, QJsonObject{{"minValue1", "1"}},
                                       QJsonObject{{"upsPropertyName", 3}}, QJsonObject{{"upsPropertyCode", 2.5}},
                                       QJsonObject{{"sensorId", 7}}})
            QVERIFY(!AlarmSetting::fromJson(bad));
    }

    // Feeds the same replies to both readers. data may be a list or the JSON text of one, and
    // total, when present, must be a whole number. Nested text that fails to parse or holds a
    // non-object gives Unusable and the nested-JSON log line. Other shape faults give Unusable
    // without it, and a transport error gives Unreachable.
    void replyShapes_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("nestedLogged");
        // Two value records: one with its value as text, one with limits 0 and 0 and unit A.
        const QJsonArray list{value("电压", "230", 180, 240), value("电流", 5, 0, 0, "A")};
        // The same list as compact JSON text, for the rows where data arrives as a string.
        const QString text = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
        const int ok = int(ReadOutcome::Ok), unusable = int(ReadOutcome::Unusable);
        QTest::newRow("data as text") << ReplyValue::json(QJsonObject{{"total", 2}, {"data", text}}) << ok << 2 << false;
        QTest::newRow("data as list, no total") << ReplyValue::json(QJsonObject{{"data", list}}) << ok << 2 << false;
        QTest::newRow("data text []") << ReplyValue::json(QJsonObject{{"total", 0}, {"data", "[]"}}) << ok << 0 << false;
        QTest::newRow("data text not JSON") << ReplyValue::json(QJsonObject{{"data", "[{oops"}}) << unusable << 0 << true;
        QTest::newRow("data text of a non-object element")
            << ReplyValue::json(QJsonObject{{"data", "[1]"}}) << unusable << 0 << true;
        QTest::newRow("data a number") << ReplyValue::json(QJsonObject{{"data", 3}}) << unusable << 0 << false;
        QTest::newRow("total not whole") << ReplyValue::json(QJsonObject{{"total", "2"}, {"data", text}}) << unusable << 0 << false;
        // The second record is mistyped for both readers, name for values and upsPropertyName for
        // settings. Each reader therefore refuses the whole reply rather than keeping the good
        // first record.
        QTest::newRow("one bad record empties the list")
            << ReplyValue::json(QJsonObject{{"data", QJsonArray{list.at(0), QJsonObject{{"name", 1}, {"upsPropertyName", 1}}}}}) << unusable << 0 << false;
        QTest::newRow("empty object") << ReplyValue::json(QJsonObject{}) << unusable << 0 << false;
        QTest::newRow("a list reply") << ReplyValue::json(QJsonArray{list}) << unusable << 0 << false;
        QTest::newRow("empty text") << ReplyValue::text(QString()) << unusable << 0 << false;
        QTest::newRow("transport error") << ReplyValue::error("Connection refused") << int(ReadOutcome::Unreachable) << 0 << false;
    }
    void replyShapes()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(int, outcome);
        QFETCH(int, count);
        QFETCH(bool, nestedLogged);
        LogCapture log;
        const ReadResult<UpsModel> r = readUpsConfig(reply);
        QCOMPARE(int(r.outcome), outcome);
        QCOMPARE(r.items.size(), count);
        QCOMPARE(log.contains(QStringLiteral("解析嵌套JSON失败: ")), nestedLogged);
        // The settings reader is only required to agree with the values reader on which of these
        // replies are Ok.
        QCOMPARE(readUpsAlarmConfig(reply).outcome == ReadOutcome::Ok, outcome == int(ReadOutcome::Ok));
    }

    // Traced cases. Limits of 0 and 0 mean not set. A 0 limit counts as absent on its own side, so
    // 170 against min 180 and max 0 is low, and 5 against min 0 and max 3 is high. A value equal
    // to a limit is normal, so 240 with max 240 stays Normal.
    void rowsAndStatus_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("status");
        QTest::newRow("limits 0 and 0: not set") << 250.0 << 0.0 << 0.0 << int(RowStatus::NotSet);
        QTest::newRow("above the band") << 250.0 << 180.0 << 240.0 << int(RowStatus::HighAlarm);
        QTest::newRow("below with no upper limit") << 170.0 << 180.0 << 0.0 << int(RowStatus::LowAlarm);
        QTest::newRow("upper limit only") << 5.0 << 0.0 << 3.0 << int(RowStatus::HighAlarm);
        QTest::newRow("on the limit") << 240.0 << 180.0 << 240.0 << int(RowStatus::Normal);
    }
    void rowsAndStatus()
    {
        QFETCH(double, v);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, status);
        QCOMPARE(int(rowStatus(UpsMonitorItem{"x", v, "V", min, max})), status);
    }

    // Settings reach values by upsPropertyName. Both voltage settings match the first row, and
    // only the later one, with maxValue1 240, takes effect. Its absent minimum leaves the row's
    // own 170, and the earlier minimum of 100 is lost. The nameless setting matches no row, not
    // even the nameless record.
    void settingsOverrideTheLimitsTheyCarry()
    {
        const QList<UpsModel> vs{model("电压", 230, 170, 250), model("电流", 5, 1, 9), *UpsModel::fromJson({{"value", 1}})};
        const QList<AlarmSetting> ss{*AlarmSetting::fromJson({{"upsPropertyName", "电压"}, {"minValue1", 100}}),
                                     *AlarmSetting::fromJson({{"upsPropertyName", "电压"}, {"maxValue1", 240}}),
                                     *AlarmSetting::fromJson({{"maxValue1", 1}})};
        const QList<UpsMonitorItem> rows = buildRows(vs, ss, "未知");
        // A later setting of the same name replaces the earlier one whole.
        QCOMPARE(rows.at(0), (UpsMonitorItem{"电压", 230, "V", 170, 240}));
        // The current row matches no setting and keeps its own limits 1 and 9. Its unit is V
        // because model() always passes value()'s default unit.
        QCOMPARE(rows.at(1), (UpsMonitorItem{"电流", 5, "V", 1, 9}));
        // A record without a name takes the fallback passed to buildRows, and one without a unit
        // shows none.
        QCOMPARE(rows.at(2), (UpsMonitorItem{"未知", 1, "", 0, 0}));
    }

    // A violation is logged only when a row enters an alarm state; staying high or going back to
    // normal adds nothing.
    void violationLog()
    {
        FakeHost host;
        UpsMonitor monitor(host.fetcher(), host.clock());
        // Each fetch also carries a frequency row at 99 with limits 0 and 0. It is not set, so it
        // never adds an entry.
        const auto fetch = [&](double voltage) {
            host.next = reading({model("电压", voltage, 180, 240), model("频率", 99, 0, 0)});
            monitor.refreshNow();   // the operator's "Refresh": a fetch now
            // Waits for the fetch to finish before the log is read.
            QTRY_VERIFY(!monitor.loading());
        };
        fetch(250);
        QCOMPARE(monitor.alarmLog().size(), 1);
        // The entry holds the clock's time and a message giving the name, the status, the value
        // and both limits at one decimal with the unit.
        QCOMPARE(monitor.alarmLog().first(), (AlarmLog{"09:30:15", "电压 上限告警: 当前值 250.0V，范围 [180.0-240.0]V"}));
        fetch(251);   // still high: nothing new
        QCOMPARE(monitor.alarmLog().size(), 1);
        fetch(230);   // back to normal: nothing either
        QCOMPARE(monitor.alarmLog().size(), 1);
        // After switching to EN the status words and labels change, but the row name, which comes
        // from the record, does not.
        globals::setLanguage("EN");
        host.now = host.now.addSecs(3600);
        fetch(170);
        QCOMPARE(monitor.alarmLog().size(), 2);
        // The newest entry comes first, stamped an hour later by the advanced clock.
        QCOMPARE(monitor.alarmLog().first(), (AlarmLog{"10:30:15", "电压 Low Alarm: current 170.0V, range [180.0-240.0]V"}));

        // At most ten, newest first.
        for (int i = 0; i < 12; ++i) {
            // Returning to normal first makes each following high value a new violation, giving
            // twelve entries from 300 to 311.
            fetch(230);
            fetch(300 + i);
        }
        // Ten are kept. The two earlier entries and the oldest new ones, 300 and 301, are dropped,
        // leaving 311 first and 302 last.
        QCOMPARE(monitor.alarmLog().size(), kMaxLogEntries);
        QVERIFY(monitor.alarmLog().first().message.contains("311.0V"));
        QVERIFY(monitor.alarmLog().last().message.contains("302.0V"));
    }

    // start() fetches at once and sets the countdown to the interval, 10 by default. Each tick
    // counts down one, and the tick after the countdown reaches 1 fetches and resets it to the
    // interval.
    void countdownReschedulesOnIntervalChange()
    {
        FakeHost host;
        host.next = reading({});
        UpsMonitor monitor(host.fetcher(), host.clock());
        monitor.start();
        QVERIFY(monitor.running());
        QCOMPARE(monitor.fetchesStarted(), 1);
        QCOMPARE(monitor.countdown(), 10);
        for (int i = 0; i < 4; ++i)
            monitor.tick();
        QCOMPARE(monitor.countdown(), 6);

        // A new offered interval restarts the countdown at that value without stopping the
        // monitor.
        monitor.setRefreshInterval(30);
        QCOMPARE(monitor.countdown(), 30);
        QVERIFY(monitor.running());
        for (int i = 0; i < 29; ++i)
            monitor.tick();
        QCOMPARE(monitor.countdown(), 1);
        QCOMPARE(monitor.fetchesStarted(), 1);
        monitor.tick();
        QCOMPARE(monitor.fetchesStarted(), 2);
        QCOMPARE(monitor.countdown(), 30);

        monitor.setRefreshInterval(7);   // not offered
        // An interval that is not offered is ignored, so 30 stays.
        QCOMPARE(monitor.refreshInterval(), 30);
        monitor.tick();
        // The tick leaves 29; refreshNow fetches at once and puts the countdown back to 30.
        monitor.refreshNow();
        QCOMPARE(monitor.countdown(), 30);
        QCOMPARE(monitor.fetchesStarted(), 3);
        monitor.stop();
        QVERIFY(!monitor.running());
    }

    // A failed read clears the rows and reports the failure as the outcome. lastGoodReading keeps
    // the time of the last Ok read.
    void failureKeepsTheLastGoodReadingTime()
    {
        FakeHost host;
        UpsMonitor monitor(host.fetcher(), host.clock());
        // Before any fetch there is no good reading, so the optional is empty.
        QVERIFY(!monitor.lastGoodReading());
        host.next = reading({model("电压", 230, 180, 240)});
        monitor.refreshNow();
        QTRY_VERIFY(!monitor.loading());
        const QDateTime good = host.now;
        QCOMPARE(monitor.lastOutcome(), ReadOutcome::Ok);

        host.now = host.now.addSecs(20);
        // Only the values part fails here; the settings part stays Ok.
        host.next.values = ReadResult<UpsModel>{{}, ReadOutcome::Unreachable, "Connection refused"};
        monitor.refreshNow();
        QTRY_VERIFY(!monitor.loading());
        QCOMPARE(monitor.lastOutcome(), ReadOutcome::Unreachable);
        QVERIFY(monitor.rows().isEmpty());
        // Still the time of the first read, 20 seconds before the failure.
        QCOMPARE(monitor.lastGoodReading(), std::optional<QDateTime>(good));
        QVERIFY(!monitor.loading());

        // Values fine, settings unreadable: the unit's own limits, and a word about it.
        host.next = reading({model("电压", 230, 180, 240)});
        host.next.settings = ReadResult<AlarmSetting>{{}, ReadOutcome::Unusable, "x"};
        monitor.refreshNow();
        QTRY_VERIFY(!monitor.loading());
        QVERIFY(monitor.settingsUnreadable());
        // 240 is the record's own maximum, used because no settings could be read.
        QCOMPARE(monitor.rows().first().maxLimit, 240.0);
    }

    // Runs UpsApi through ApiService against the simulator. It checks one getUpsConfig request per
    // call with the device id as properties text, a pinned load crossing its limit, no items for a
    // device that is not a UPS, and Unusable for an HTML body.
    void apiAgainstTheSimulator()
    {
        auto sim = startSimulator(kAddress);
        QVERIFY(sim);
        auto *upsModule = sim->module<hostsim::UpsModule>();
        QVERIFY(upsModule);
        switchLanIp(kAddress);
        ApiService service(testHttp(), testSession(), testStorage(), testSecrets(),
                           testDeployment());
        UpsApi api(service);
        // Clears recorded calls so the count below sees only this request.
        sim->clearCalls();
        const auto v = QCoro::waitFor(api.getUpsConfig("ups-026"));
        QCOMPARE(v.outcome, ReadOutcome::Ok);
        QVERIFY(v.items.size() >= 5);
        QCOMPARE(sim->callsTo(QStringLiteral("getUpsConfig")).size(), 1);
        // The properties header carries the device id as compact JSON text.
        QCOMPARE(sim->lastCallTo(QStringLiteral("getUpsConfig")).properties.value(QLatin1String("properties")).toString(),
                 QStringLiteral("{\"deviceId\":\"ups-026\"}"));
        const auto s = QCoro::waitFor(api.getUpsAlarmConfig("ups-026"));
        QCOMPARE(s.outcome, ReadOutcome::Ok);
        QVERIFY(!s.items.isEmpty());

        // The host's load threshold puts a pinned 95 % into high alarm.
        upsModule->setValueOverride("输出负载", 95.0);
        // Has the simulator send data as a list rather than as text, the other form the readers
        // accept.
        upsModule->setDataAsArray(true);
        const UpsReading r = QCoro::waitFor(fetchReading(&service, "ups-026"));
        // Settings from the same reading are applied, so the load row's max of 80 is the one
        // checked below.
        const QList<UpsMonitorItem> rows = buildRows(r.values.items, r.settings.items, "?");
        const auto load = std::find_if(rows.cbegin(), rows.cend(), [](const UpsMonitorItem &i) { return i.name == "输出负载"; });
        QVERIFY(load != rows.cend());
        QCOMPARE(load->maxLimit, 80.0);
        QCOMPARE(rowStatus(*load), RowStatus::HighAlarm);

        QCOMPARE(QCoro::waitFor(api.getUpsConfig("th-002")).items.size(), 0);   // not a UPS
        // A body that is not JSON, arriving without a transport error, gives Unusable rather than
        // Unreachable.
        upsModule->setConfigBody(QByteArray("<html>busy</html>"));
        QCOMPARE(QCoro::waitFor(api.getUpsConfig("ups-026")).outcome, ReadOutcome::Unusable);
    }

    // Over an hour the simulated values drift, and the load crosses its threshold.
    void simulatedValuesDrift()
    {
        auto sim = startSimulator(kAddress);
        auto *m = sim->module<hostsim::UpsModule>();
        // Samples an hour of simulated values every ten seconds from a fixed start, 360 samples,
        // by calling valuesAt directly without HTTP.
        const qint64 t0 = QDateTime(QDate(2026, 1, 5), QTime(9, 0)).toMSecsSinceEpoch();
        // last starts at -1 so the first sample records no step.
        double minLoad = 1e9, maxLoad = -1e9, maxStep = 0, last = -1;
        for (qint64 t = t0; t < t0 + 3600 * 1000; t += 10 * 1000) {
            const QJsonArray vs = m->valuesAt("ups-026", t);
            for (const QJsonValue &v : vs) {
                if (v["name"].toString() != "输出负载")
                    continue;
                const double load = v["value"].toString().toDouble();
                minLoad = std::min(minLoad, load);
                maxLoad = std::max(maxLoad, load);
                if (last >= 0)
                    maxStep = std::max(maxStep, std::fabs(load - last));
                last = load;
            }
        }
        // Over the hour the load must cross 80, dip below 60 while staying above 10, and never
        // move 5 or more between samples.
        QVERIFY(maxLoad > 80.0);
        QVERIFY(minLoad < 60.0 && minLoad > 10.0);
        QVERIFY2(maxStep < 5.0, "a ten-second step is a drift, not a jump");
    }
};

// Runs the tests without a GUI application; the moc include below builds the Q_OBJECT class
// defined in this file.
QTEST_GUILESS_MAIN(TestUpsMonitor)
#include "tst_upsmonitor.moc"
