/*
 * Checks device management against a simulator on 127.0.0.212. It covers the properties each
 * management function sends and how refusals, differently worded successes, silence and timeouts
 * are reported. It also drives DefenseController's armed or disarmed state and countdown, and
 * TimeRangeController's period list. The console and the simulator's ManagementModule both read
 * time from _now, the host with an optional _hostAhead offset, so tests advance time by changing
 * _now and calling tick instead of sleeping. init resets the session, route, channel, notifier,
 * clock, seeded devices, call log and module switches, so each test starts from the same host
 * state.
 */
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "detail/DeviceDetailApi.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "bean/DeviceDetailCustom.h"
#include "device/DeviceStore.h"
#include "management/DefenseController.h"
#include "management/DeviceManagementApi.h"
#include "management/TimeRangeController.h"
#include "modules/ManagementModule.h"
#include "SiteModel.h"
#include "net/ApiService.h"

namespace {
// Address of the simulator that init routes the shared API to.
const QString kHost = QStringLiteral("127.0.0.212");
// Starting value of the shared fake clock, in milliseconds. Expected end times are computed from
// it; a 60 minute disarm, for example, ends at kStart + 3 600 000.
constexpr qint64 kStart = 1'765'000'000'000;
} // namespace

// Device management against the simulator: the request of every function,
// the defense state read back from the host and counted down from its end
// time on a fake clock shared by console and host, refusals and silence,
// and the period list kept in step with the host's copy.
class TestManagementApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // The simulator's management part, found once in initTestCase and used to steer its clock,
    // refusals and replies.
    hostsim::ManagementModule *_module = nullptr;
    // Console time in ms. Both clock() and the module's clock read it, so moving it moves both.
    qint64 _now = kStart;
    qint64 _hostAhead = 0;   // how far the host's clock is ahead of the console's
    RecordingNotifier *_notices = nullptr;

    // The lambda reads _now through this at each call, so later changes to _now reach any
    // controller holding the clock.
    std::function<qint64()> clock()
    {
        return [this] { return _now; };
    }

    // The properties of the last call of `functionId` as the host received them.
    QJsonObject lastProperties(const QString &functionId) const
    {
        // When the function was never called, a marker object is returned. A comparison against an
        // expected empty object, as for getAlarmDefenseStatus, then fails showing <not sent>
        // instead of passing.
        const QList<HostSimulator::ReceivedCall> calls = _sim->callsTo(functionId);
        if (calls.isEmpty())
            return QJsonObject{{QStringLiteral("<not sent>"), true}};
        return calls.last().properties;
    }

    // Counts the calls the host received for the function since init cleared the log.
    int sent(const QString &functionId) const
    {
        return _sim->callsTo(functionId).size();
    }

    // Finds a device in the simulator's list by deviceDetail.id and returns an empty object when
    // none matches, which requestOfEveryFunction checks first.
    QJsonObject hostDevice(const QString &id) const
    {
        for (const QJsonValue &v : _sim->devices()) {
            if (v[QLatin1String("deviceDetail")][QLatin1String("id")].toString() == id)
                return v.toObject();
        }
        return {};
    }

    // Builds the console's store from the simulator's list; entries that
    // DeviceDetailCustom::fromJson cannot read are skipped.
    void fillStore(DeviceStore &store) const
    {
        QList<DeviceDetailCustom> list;
        for (const QJsonValue &v : _sim->devices()) {
            if (auto entry = DeviceDetailCustom::fromJson(v.toObject()))
                list.append(*entry);
        }
        store.replaceAll(list);
    }

    // Returns a controller on the shared API and the fake clock with load already started. Because
    // load answers asynchronously, callers wait for the state with QTRY.
    std::unique_ptr<DefenseController> loadedDefense()
    {
        auto controller = std::make_unique<DefenseController>(testApi());
        controller->setClock(clock());
        controller->load();
        return controller;
    }

    // What a countdown label would show: the formatted remaining time, or an empty string under
    // one second. For example, 125 s appears as 2分5秒.
    static QString shown(const DefenseController &c)
    {
        return c.remainingSeconds() >= 1 ? defense::formatCountDown(c.remainingSeconds()) : QString();
    }

private slots:
    void initTestCase()
    {
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
        _module = _sim->module<hostsim::ManagementModule>();
        QVERIFY(_module);
        // The module's clock adds _hostAhead to _now, so data rows can put the host's clock ahead
        // of or behind the console's.
        _module->setClock([this] { return _now + _hostAhead; });
    }

    void init()
    {
        resetConsoleState();
        // Route and channel are set in every test because tests such as
        // periodsAnswerOfAPreviousRouteIsDropped move the route away.
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        // Time and offset restart, so the end times and countdown strings in each test are
        // computed from kStart.
        _now = kStart;
        _hostAhead = 0;
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // The device list is reseeded because tests rename devices and change limits and periods
        // on the host.
        _sim->setDevices(hostsim::SiteModel::seededDevices(1));
        _sim->clearCalls();
        // Clears every module switch a test may have turned on: the disarm period, the refusals
        // and the status reply override.
        _module->setDisarmedUntil(0);
        _module->setRefuseDefenseCommands(false);
        _module->setRefuseBatchLimits(false);
        _module->setRefuseRenames(false);
        _module->setRefusePeriods(false);
        _module->setStatusReplyOverride(QByteArray());
    }

    void cleanup() { globals::setNotifier(nullptr); }

    // Calls each management function once, then compares the properties the host received and the
    // host's device afterwards. Worked value: a 60 minute disarm at kStart sets the end time read
    // back by getAlarmDefenseExpireTime to kStart + 60·60·1000 ms.
    void requestOfEveryFunction()
    {
        DeviceManagementApi api(testApi());
        const QString th = QStringLiteral("th-002");
        QVERIFY(!hostDevice(th).isEmpty());

        QVERIFY(QCoro::waitFor(api.getAlarmDefenseStatus()).armed.value_or(false));
        QCOMPARE(lastProperties(QStringLiteral("getAlarmDefenseStatus")), QJsonObject());
        QCOMPARE(QCoro::waitFor(api.getAlarmDefenseExpireTime()).endMs, 0);
        QCOMPARE(lastProperties(QStringLiteral("getAlarmDefenseExpireTime")), QJsonObject());

        QVERIFY(QCoro::waitFor(api.setDefenseCommandToHost(60)).accepted());
        QCOMPARE(lastProperties(QStringLiteral("setDefenseCommandToHost")),
                 (QJsonObject{{QStringLiteral("defenseDuration"), 60}}));
        QCOMPARE(QCoro::waitFor(api.getAlarmDefenseExpireTime()).endMs, kStart + 60 * 60 * 1000);

        // The name carries quotes and CJK text; both the received property and the host's stored
        // name must equal it exactly.
        QVERIFY(QCoro::waitFor(api.changeDeviceNameInGreendaoLan(th, QStringLiteral("机房 \"A\" 区"), QStringLiteral("二班"))).accepted());
        QCOMPARE(lastProperties(QStringLiteral("changeDeviceNameInGreendaoLan")),
                 (QJsonObject{{QStringLiteral("newName"), QStringLiteral("机房 \"A\" 区")},
                              {QStringLiteral("orgName"), QStringLiteral("二班")},
                              {QStringLiteral("subDeviceId"), th}}));
        QCOMPARE(hostDevice(th)[QLatin1String("deviceDetail")][QLatin1String("name")].toString(), QStringLiteral("机房 \"A\" 区"));
        QCOMPARE(hostDevice(th)[QLatin1String("deviceDetail")][QLatin1String("orgName")].toString(), QStringLiteral("二班"));

        // The batch call goes to deviceId gateway, with all limits packed as one JSON string under
        // properties in the key order shown. The host then applies them to th-002, for example
        // tempMin -5.5 and humiMax 90.
        const BatchLimits limits{QStringLiteral("-5.5"), QStringLiteral("35"), QStringLiteral("10"), QStringLiteral("90"), true, false};
        QVERIFY(QCoro::waitFor(api.batchTemperatureAndHumidityUpperAndLowerLimitModification(limits)).accepted());
        const QJsonObject batch = lastProperties(QStringLiteral("batch_temperature_and_humidity_upper_and_lower_limit_modification"));
        QCOMPARE(batch.keys(), (QStringList{QStringLiteral("deviceId"), QStringLiteral("properties")}));
        QCOMPARE(batch[QLatin1String("deviceId")].toString(), QStringLiteral("gateway"));
        QCOMPARE(batch[QLatin1String("properties")].toString(),
                 QStringLiteral(R"({"tempMin":"-5.5","tempMax":"35","humidityMin":"10","humidityMax":"90",)"
                                R"("tempAlarmEnabled":true,"humidityAlarmEnabled":false})"));
        const QJsonObject limited = hostDevice(th);
        QCOMPARE(limited[QLatin1String("tempMin")].toDouble(), -5.5);
        QCOMPARE(limited[QLatin1String("humiMax")].toDouble(), 90.0);
        QCOMPARE(limited[QLatin1String("isAlarmTempSwitch")].toBool(), true);
        QCOMPARE(limited[QLatin1String("isAlarmHumiSwitch")].toBool(), false);

        // The period list travels as the newName property, and the host stores it as the device
        // description.
        const QString periods = QStringLiteral(R"([{"startTime":"22:00","endTime":"06:00"}])");
        QVERIFY(QCoro::waitFor(api.changeInfraredIntrusionSettings(QStringLiteral("ir-017"), periods)).accepted());
        QCOMPARE(lastProperties(QStringLiteral("changeInfraredIntrusionSettings")),
                 (QJsonObject{{QStringLiteral("newName"), periods}, {QStringLiteral("subDeviceId"), QStringLiteral("ir-017")}}));
        QCOMPARE(hostDevice(QStringLiteral("ir-017"))[QLatin1String("deviceDetail")][QLatin1String("description")].toString(), periods);
    }

    void hostRefusalsAndSilenceAreReportedAsSuch()
    {
        DeviceManagementApi api(testApi());
        using Kind = DeviceManagementApi::WriteOutcome::Kind;
        // While the module refuses, every write returns Refused, including a period change for an
        // unknown device. The detail page's rename returns the host's error text.
        _module->setRefuseBatchLimits(true);
        _module->setRefuseRenames(true);
        const BatchLimits limits{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"), true, true};
        QCOMPARE(QCoro::waitFor(api.batchTemperatureAndHumidityUpperAndLowerLimitModification(limits)).kind, Kind::Refused);
        QCOMPARE(QCoro::waitFor(api.changeDeviceNameInGreendaoLan(QStringLiteral("th-002"), QStringLiteral("x"), QString())).kind,
                 Kind::Refused);
        QCOMPARE(QCoro::waitFor(api.changeInfraredIntrusionSettings(QStringLiteral("no-such-device"), QStringLiteral("[]"))).kind,
                 Kind::Refused);
        // The detail page tells a host's error the same way.
        QCOMPARE(QCoro::waitFor(detail::DeviceDetailApi(testApi())
                                    .changeDeviceName(QStringLiteral("th-002"), QStringLiteral("x"), QString())),
                 std::optional<QString>(QStringLiteral("HostFunctionException: refused")));

        // With the host unreachable, the same batch write is Failed rather than Refused.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QCOMPARE(QCoro::waitFor(api.batchTemperatureAndHumidityUpperAndLowerLimitModification(limits)).kind, Kind::Failed);
        const DeviceManagementApi::DefenseStatus status = QCoro::waitFor(api.getAlarmDefenseStatus());
        // This checks that the optional armed holds no value at all, not that it holds false.
        QVERIFY(!status.armed);
        QVERIFY(!status.error.isEmpty());
    }

    void doneWritesWordedOtherwiseAreDone_data()
    {
        // Bodies a host may send on success besides plain succeed: plain text, a blank, a JSON
        // object, a number and the word succeed as a JSON string. isJson tells the module whether
        // to send the body as JSON.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isJson");
        QTest::newRow("plain text") << QByteArray("ok") << false;
        QTest::newRow("a blank") << QByteArray(" ") << false;
        QTest::newRow("an object") << QByteArray(R"({"code":0,"msg":"done"})") << true;
        QTest::newRow("a number") << QByteArray("1") << true;
        QTest::newRow("succeed as JSON text") << QByteArray(R"("succeed")") << true;
    }

    void doneWritesWordedOtherwiseAreDone()
    {
        // Only an error is a failure: a host that words its success another
        // way has still renamed the device and applied the limits.
        QFETCH(QByteArray, body);
        QFETCH(bool, isJson);
        DeviceManagementApi api(testApi());
        using Kind = DeviceManagementApi::WriteOutcome::Kind;
        _module->setDoneReply(body, isJson);
        const BatchLimits limits{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"), true, true};
        QCOMPARE(QCoro::waitFor(api.batchTemperatureAndHumidityUpperAndLowerLimitModification(limits)).kind, Kind::Accepted);
        QCOMPARE(QCoro::waitFor(api.changeDeviceNameInGreendaoLan(QStringLiteral("th-002"), QStringLiteral("x"), QString())).kind,
                 Kind::Accepted);
        // For the detail page, success is an empty optional, meaning there is no error text.
        QCOMPARE(QCoro::waitFor(detail::DeviceDetailApi(testApi())
                                    .changeDeviceName(QStringLiteral("th-003"), QStringLiteral("y"), QString())),
                 std::optional<QString>());
        // The done reply is cleared here because init does not reset it.
        _module->setDoneReply(QByteArray());
    }

    void openingCountsDownFromTheHostsEndTime()
    {
        // The host is disarmed until kStart + 125 000 ms, so the loaded controller shows 125 s as
        // 2分5秒 and runs the countdown.
        _module->setDisarmedUntil(kStart + 125'000);
        auto defense = loadedDefense();
        QTRY_COMPARE(defense->state(), DefenseController::State::Disarmed);
        QVERIFY(!defense->busy());
        QCOMPARE(shown(*defense), QStringLiteral("2分5秒"));
        QVERIFY(defense->countdownRunning());

        // After one second it shows 124 s; after a further 60 s it shows 64 s. The remaining time
        // is worked out from the host's end time and _now at each tick, not by subtracting one per
        // tick.
        _now += 1000;
        defense->tick();
        QCOMPARE(shown(*defense), QStringLiteral("2分4秒"));
        // A console that slept for a minute shows the host's remaining time,
        // not one second less than before.
        _now += 60'000;
        defense->tick();
        QCOMPARE(shown(*defense), QStringLiteral("1分4秒"));
    }

    void disarmShowsWhatTheHostHolds()
    {
        auto defense = loadedDefense();
        QTRY_COMPARE(defense->state(), DefenseController::State::Armed);
        QSignalSpy confirmed(defense.get(), &DefenseController::disarmConfirmed);
        // disarm(60) keeps the state Armed and marks the controller busy until the host confirms.
        // The confirmation carries 60, and the countdown starts at 3600 s, shown as 1时0分0秒.
        defense->disarm(60);
        QVERIFY(defense->busy());
        QCOMPARE(defense->state(), DefenseController::State::Armed);   // not before the host says so
        QTRY_COMPARE(confirmed.size(), 1);
        QCOMPARE(confirmed.first().first().toInt(), 60);
        QCOMPARE(defense->state(), DefenseController::State::Disarmed);
        QCOMPARE(lastProperties(QStringLiteral("setDefenseCommandToHost")), (QJsonObject{{QStringLiteral("defenseDuration"), 60}}));
        QCOMPARE(shown(*defense), QStringLiteral("1时0分0秒"));
        _now += 1000;
        defense->tick();
        QCOMPARE(shown(*defense), QStringLiteral("59分59秒"));

        QSignalSpy restored(defense.get(), &DefenseController::restored);
        // restore stops the countdown at once and sends defenseDuration 0. The state turns Armed
        // only after the host confirms, matching the module's own state.
        defense->restore();
        QVERIFY(!defense->countdownRunning());
        QTRY_COMPARE(restored.size(), 1);
        QCOMPARE(lastProperties(QStringLiteral("setDefenseCommandToHost")), (QJsonObject{{QStringLiteral("defenseDuration"), 0}}));
        QCOMPARE(defense->state(), DefenseController::State::Armed);
        QVERIFY(_module->armed());
    }

    // The chosen minutes are counted down on the console's clock, whatever
    // time the host keeps.
    void disarmCountsTheChosenMinutesWhateverTheHostsClock_data()
    {
        QTest::addColumn<qint64>("hostAhead");
        // Rows put the host's clock 5 minutes ahead, 15 minutes behind, or level with the
        // console's.
        QTest::newRow("host 5 minutes ahead") << qint64(5 * 60'000);
        QTest::newRow("host 15 minutes behind") << qint64(-15 * 60'000);
        QTest::newRow("host on time") << qint64(0);
    }

    void disarmCountsTheChosenMinutesWhateverTheHostsClock()
    {
        QFETCH(qint64, hostAhead);
        _hostAhead = hostAhead;
        auto defense = loadedDefense();
        QTRY_COMPARE(defense->state(), DefenseController::State::Armed);
        QSignalSpy confirmed(defense.get(), &DefenseController::disarmConfirmed);
        // Whatever the offset, a 10 minute disarm shows 10分0秒, then 9分59秒 one second later.
        defense->disarm(10);
        QTRY_COMPARE(confirmed.size(), 1);
        QCOMPARE(defense->state(), DefenseController::State::Disarmed);
        QCOMPARE(shown(*defense), QStringLiteral("10分0秒"));
        QVERIFY(defense->countdownRunning());
        _now += 1000;
        defense->tick();
        QCOMPARE(shown(*defense), QStringLiteral("9分59秒"));
        // At the end of the period the console re-arms on the tick after zero.
        _now += 599'000;
        defense->tick();
        QCOMPARE(defense->remainingSeconds(), 0);
        QSignalSpy restored(defense.get(), &DefenseController::restored);
        _now += 1000;
        defense->tick();
        QTRY_COMPARE(restored.size(), 1);
        QCOMPARE(defense->state(), DefenseController::State::Armed);
    }

    void periodEndRearmsOnTheTickAfterZero()
    {
        auto defense = loadedDefense();
        QTRY_COMPARE(defense->state(), DefenseController::State::Armed);
        QSignalSpy confirmed(defense.get(), &DefenseController::disarmConfirmed);
        // A one minute disarm starts the countdown at 60 s.
        defense->disarm(1);
        QTRY_COMPARE(confirmed.size(), 1);
        QCOMPARE(defense->remainingSeconds(), 60);

        // After 60 s the module has re-armed by itself. The console's tick at zero still sends no
        // command and stays Disarmed, as the unchanged command count shows.
        _now += 60'000;
        QVERIFY(_module->armed());   // the host's period is over by itself
        const int commands = _module->defenseCommands();
        defense->tick();
        QCOMPARE(defense->remainingSeconds(), 0);
        QCOMPARE(defense->state(), DefenseController::State::Disarmed);
        QCOMPARE(_module->defenseCommands(), commands);

        QSignalSpy restored(defense.get(), &DefenseController::restored);
        // Only the next tick, one second later, sends defenseDuration 0, raising the module's
        // command count by exactly one.
        _now += 1000;
        defense->tick();
        QTRY_COMPARE(restored.size(), 1);
        QCOMPARE(_module->defenseCommands(), commands + 1);
        QCOMPARE(lastProperties(QStringLiteral("setDefenseCommandToHost")), (QJsonObject{{QStringLiteral("defenseDuration"), 0}}));
        QCOMPARE(defense->state(), DefenseController::State::Armed);
    }

    void refusedCommandLeavesTheHostsState()
    {
        auto defense = loadedDefense();
        QTRY_COMPARE(defense->state(), DefenseController::State::Armed);
        // A refused disarm emits commandFailed with the expected prefix and no confirmation, and
        // leaves the state Armed and not busy.
        _module->setRefuseDefenseCommands(true);
        QSignalSpy confirmed(defense.get(), &DefenseController::disarmConfirmed);
        QSignalSpy failed(defense.get(), &DefenseController::commandFailed);
        defense->disarm(10);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY2(failed.first().first().toString().startsWith(QStringLiteral("撤防失败：主机未执行该指令")),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(confirmed.size(), 0);
        QCOMPARE(defense->state(), DefenseController::State::Armed);
        QVERIFY(!defense->busy());

        // A re-arm the host refuses leaves the period running, counted from the host.
        _module->setRefuseDefenseCommands(false);
        defense->disarm(10);
        QTRY_COMPARE(confirmed.size(), 1);
        _module->setRefuseDefenseCommands(true);
        defense->restore();
        QTRY_COMPARE(failed.size(), 2);
        QVERIFY(failed.last().first().toString().startsWith(QStringLiteral("恢复布防失败：")));
        QCOMPARE(defense->state(), DefenseController::State::Disarmed);
        QCOMPARE(shown(*defense), QStringLiteral("10分0秒"));
        QVERIFY(defense->countdownRunning());
    }

    void unreachableHostIsUnknownAndAskedAgain()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        // In Unreachable mode the controller is Loading right after load, then Unknown with a
        // reason. It allows neither disarm nor restore and keeps a retry pending; the 60 s retry
        // interval is longer than the waits in this test.
        auto defense = std::make_unique<DefenseController>(testApi());
        defense->setClock(clock());
        defense->setRetryIntervalMs(60'000);
        defense->load();
        QCOMPARE(defense->state(), DefenseController::State::Loading);
        QTRY_COMPARE_WITH_TIMEOUT(defense->state(), DefenseController::State::Unknown, 20000);
        QVERIFY(!defense->unknownReason().isEmpty());
        QVERIFY(!defense->canDisarm());
        QVERIFY(!defense->canRestore());
        QVERIFY(defense->retryPending());

        // A disarm period on the host shows once it answers again.
        _module->setDisarmedUntil(kStart + 30'000);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        defense->setRetryIntervalMs(20);
        defense->load();
        QTRY_COMPARE_WITH_TIMEOUT(defense->state(), DefenseController::State::Disarmed, 20000);
        QCOMPARE(shown(*defense), QStringLiteral("0分30秒"));
        QVERIFY(!defense->retryPending());
    }

    void retryTimerAsksAgainByItself()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        auto defense = std::make_unique<DefenseController>(testApi());
        // With a 50 ms interval and no second load call, the controller still reaches Armed once
        // the host returns, so the retry timer asks again by itself.
        defense->setRetryIntervalMs(50);
        defense->load();
        QTRY_COMPARE_WITH_TIMEOUT(defense->state(), DefenseController::State::Unknown, 20000);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(defense->state(), DefenseController::State::Armed, 20000);
    }

    void timedOutCommandIsReportedNotShownAsDone()
    {
        auto defense = loadedDefense();
        QTRY_COMPARE(defense->state(), DefenseController::State::Armed);
        // The host is slowed to 60 s against a 300 ms LAN timeout. The disarm then emits
        // commandFailed naming the timed-out function, with no confirmation, and the state becomes
        // Unknown rather than Disarmed.
        testApi().setLanTimeoutMs(300);
        _sim->setHttpMode(HostSimulator::Mode::Slow, 60'000);
        defense->setRetryIntervalMs(0);
        QSignalSpy confirmed(defense.get(), &DefenseController::disarmConfirmed);
        QSignalSpy failed(defense.get(), &DefenseController::commandFailed);
        defense->disarm(10);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QVERIFY2(failed.first().first().toString().contains(QStringLiteral("Request timeout: setDefenseCommandToHost")),
                 qPrintable(failed.first().first().toString()));
        QCOMPARE(confirmed.size(), 0);
        QCOMPARE(defense->state(), DefenseController::State::Unknown);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
    }

    void hostStatusSpellings()
    {
        // A status reply of ON with surrounding spaces reads as Armed.
        _module->setStatusReplyOverride(QByteArrayLiteral("  ON "));
        auto armed = loadedDefense();
        QTRY_COMPARE(armed->state(), DefenseController::State::Armed);

        // Disarmed with no end: shown as disarmed, nothing counted.
        _module->setStatusReplyOverride(QByteArrayLiteral("off"));
        auto disarmed = loadedDefense();
        QTRY_COMPARE(disarmed->state(), DefenseController::State::Disarmed);
        QCOMPARE(disarmed->remainingSeconds(), 0);
        QVERIFY(!disarmed->countdownRunning());
        QVERIFY(disarmed->canRestore());
    }

    // The operator moved to another host while the periods were on their
    // way: the answer is the previous host's and its text does not land on
    // a device of the store (by then the next host's list).
    void periodsAnswerOfAPreviousRouteIsDropped()
    {
        // The store is filled from the host's list, and the text held for ir-017 is noted before
        // any change.
        DeviceStore store;
        fillStore(store);
        const QString ir = QStringLiteral("ir-017");
        const QString before = store.at(store.indexOf(ir)).deviceDetail.description.value_or(QString());
        // The controller is tied to testSession, whose route changes while the request is out.
        TimeRangeController periods(testApi(), store, testSession(), ir, QString());
        QSignalSpy saved(&periods, &TimeRangeController::saved);
        LogCapture log;

        // add sends at once. The route switch right after makes the answer belong to a previous
        // route, so it is dropped: no saved signal, the store's text unchanged, and a log line
        // recorded instead.
        QCOMPARE(periods.add(TimeRange::fromHoursMinutes(18, 0, 19, 0)), TimeRangeController::Change::Sent);
        // Nothing listens there; the request already went to kHost.
        switchLanIp(QStringLiteral("127.0.0.214"));

        QTRY_VERIFY(!periods.busy());
        QVERIFY(saved.isEmpty());
        QCOMPARE(store.at(store.indexOf(ir)).deviceDetail.description.value_or(QString()), before);
        QVERIFY(log.contains(QStringLiteral("Periods answer of a previous route dropped")));
    }

    void periodsFollowTheHost()
    {
        DeviceStore store;
        fillStore(store);
        const QString ir = QStringLiteral("ir-017");
        // The seeded ir-017 starts with two periods.
        TimeRangeController periods(testApi(), store, testSession(), ir, QString());
        QCOMPARE(periods.ranges().size(), 2);   // 08:30-12:00, 13:30-18:00
        QSignalSpy saved(&periods, &TimeRangeController::saved);

        const auto at = [](int h1, int m1, int h2, int m2) { return TimeRange::fromHoursMinutes(h1, m1, h2, m2); };
        // An overlapping add is rejected locally. A valid add is Sent and marks the controller
        // busy, and any change while busy returns Busy.
        QCOMPARE(periods.add(at(11, 0, 14, 0)), TimeRangeController::Change::Overlap);
        QCOMPARE(periods.add(at(18, 0, 19, 0)), TimeRangeController::Change::Sent);
        QVERIFY(periods.busy());
        QCOMPARE(periods.add(at(20, 0, 21, 0)), TimeRangeController::Change::Busy);
        // After the host saves, the same three-period string appears in the call, in the store and
        // on the host.
        QTRY_COMPARE(saved.size(), 1);
        const QString three = QStringLiteral(R"([{"startTime":"08:30","endTime":"12:00"},{"startTime":"13:30","endTime":"18:00"},)"
                                             R"({"startTime":"18:00","endTime":"19:00"}])");
        QCOMPARE(lastProperties(QStringLiteral("changeInfraredIntrusionSettings"))[QLatin1String("newName")].toString(), three);
        QCOMPARE(store.at(store.indexOf(ir)).deviceDetail.description.value_or(QString()), three);
        QCOMPARE(hostDevice(ir)[QLatin1String("deviceDetail")][QLatin1String("description")].toString(), three);

        // An edit whose end meets the next period's start is accepted, so periods that only touch
        // do not count as overlapping.
        QCOMPARE(periods.edit(0, at(12, 0, 13, 30)), TimeRangeController::Change::Sent);   // touching both neighbours
        QTRY_COMPARE(saved.size(), 2);
        QCOMPARE(periods.ranges().first(), at(12, 0, 13, 30));

        // Two more adds bring the list to five periods, at which point it is full and a further
        // add returns Full.
        QCOMPARE(periods.add(at(1, 0, 2, 0)), TimeRangeController::Change::Sent);
        QTRY_COMPARE(saved.size(), 3);
        QCOMPARE(periods.add(at(3, 0, 4, 0)), TimeRangeController::Change::Sent);
        QTRY_COMPARE(saved.size(), 4);
        QVERIFY(periods.isFull());
        QCOMPARE(periods.add(at(5, 0, 6, 0)), TimeRangeController::Change::Full);

        // Removing period 0 until none are left, waiting for each save, ends with [] in the call
        // and in the store.
        while (!periods.ranges().isEmpty()) {
            const int before = saved.size();
            QCOMPARE(periods.remove(0), TimeRangeController::Change::Sent);
            QTRY_COMPARE(saved.size(), before + 1);
        }
        QCOMPARE(lastProperties(QStringLiteral("changeInfraredIntrusionSettings"))[QLatin1String("newName")].toString(),
                 QStringLiteral("[]"));
        QCOMPARE(store.at(store.indexOf(ir)).deviceDetail.description.value_or(QString()), QStringLiteral("[]"));
    }

    void refusedPeriodsShowWhatTheHostHolds()
    {
        DeviceStore store;
        fillStore(store);
        const QString ir = QStringLiteral("ir-017");
        const QString held = store.at(store.indexOf(ir)).deviceDetail.description.value_or(QString());
        TimeRangeController periods(testApi(), store, testSession(), ir, QString());
        QSignalSpy failed(&periods, &TimeRangeController::sendFailed);

        // While the host refuses, add still returns Sent and shows three periods until the refusal
        // arrives. The list then falls back to the two periods the host holds, in the same stored
        // form as the store's text, and busy clears.
        _module->setRefusePeriods(true);
        QCOMPARE(periods.add(TimeRange::fromHoursMinutes(19, 0, 20, 0)), TimeRangeController::Change::Sent);
        QCOMPARE(periods.ranges().size(), 3);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.first().first().toString().contains(QStringLiteral("refused")));
        QCOMPARE(periods.ranges().size(), 2);
        QCOMPARE(timeranges::storedForm(periods.ranges()), held);
        QCOMPARE(store.at(store.indexOf(ir)).deviceDetail.description.value_or(QString()), held);
        QVERIFY(!periods.busy());

        _module->setRefusePeriods(false);
        // With the host unreachable, a removal is likewise rolled back to two periods, and the
        // failure text reports that the host did not answer.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QCOMPARE(periods.remove(0), TimeRangeController::Change::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
        QVERIFY(failed.last().first().toString().contains(QStringLiteral("主机无应答")));
        QCOMPARE(periods.ranges().size(), 2);
    }

    void damagedStoredTextShowsWhatCanBeRead()
    {
        DeviceStore store;
        fillStore(store);
        const QString ir = QStringLiteral("ir-018");
        // The stored text holds one readable period and one broken entry. It is flagged as
        // damaged, and the readable 07:00-08:00 period is kept.
        store.updateEntry(ir, [](DeviceDetailCustom &e) {
            e.deviceDetail.description = QStringLiteral(R"([{"startTime":"07:00","endTime":"08:00"},{"startTime":"x"}])");
        });
        TimeRangeController periods(testApi(), store, testSession(), ir, QString());
        QVERIFY(periods.storedTextDamaged());
        QCOMPARE(periods.ranges(), (QList<TimeRange>{TimeRange::fromHoursMinutes(7, 0, 8, 0)}));

        // A device the list does not hold reads the description it was opened with.
        TimeRangeController unlisted(testApi(), store, testSession(), QStringLiteral("gone"), QStringLiteral("[]"));
        QVERIFY(!unlisted.storedTextDamaged());
        QVERIFY(unlisted.ranges().isEmpty());
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestManagementApi)
#include "tst_managementapi.moc"
