/*
 * Drives SystemSettingsController against a HostSimulator started on a fixed loopback address,
 * checking what it reads, which keys it writes and how it reports failures. init gives each test a
 * fresh simulator, a recording notifier and an empty sent list. Each test then builds a controller
 * through loaded() or directly and waits with QTRY macros until hostState and isBusy settle. The
 * controller is given a push callback: in loaded() it records text in _sent and reports success
 * according to _pushUp, and one test hands it a real QWebSocket. Results are read from the
 * SettingsModule's recorded writes, the simulator's stored settings and its call log.
 */
#include <QWebSocket>
#include <QtTest>

#include <memory>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "modules/SettingsModule.h"
#include "net/ApiService.h"
#include "settings/SystemSettingsController.h"

using HostState = SystemSettingsController::HostState;
using Write = QPair<QString, QJsonValue>;

// The settings page's logic against the simulated host on 127.0.0.131.
class TestSystemSettings : public QObject
{
    Q_OBJECT

    static inline const QString kAddress = QStringLiteral("127.0.0.131");

    // init replaces the simulator for each test, so settings and call logs start from the seeded
    // state.
    std::unique_ptr<HostSimulator> _sim;
    // Installed through globals::setNotifier in init and cleared again in cleanup; redNotices()
    // filters its recorded snacks by tone.
    RecordingNotifier *_notices = nullptr;
    // Texts the loaded() callback accepted, in send order.
    QStringList _sent;
    // Makes the loaded() callback accept or refuse a push; init resets it to true.
    bool _pushUp = true;
    std::unique_ptr<SystemSettingsController> _controller;

    // Dereferences without a check, so it relies on init having started a simulator that has a
    // SettingsModule.
    hostsim::SettingsModule &module() { return *_sim->module<hostsim::SettingsModule>(); }

    // Replaces any earlier controller, then calls start() for the snapshot record and refresh()
    // for the individual keys. Callers must still wait for HostState::Loaded before editing.
    SystemSettingsController &loaded()
    {
        _controller = std::make_unique<SystemSettingsController>(testApi(), [this](const QString &text) {
            // When _pushUp is false the text is neither recorded nor reported as sent.
            if (_pushUp)
                _sent << text;
            return _pushUp;
        });
        _controller->start();
        _controller->refresh();
        return *_controller;
    }

    // Dereferences _controller, so it is only valid once a controller has been built.
    bool settled() const { return !_controller->isBusy(); }

    QStringList redNotices() const
    {
        QStringList texts;
        for (const SnackBarRequest &snack : _notices->snacks)
            if (snack.tone == SnackTone::Red)
                texts << snack.text;
        return texts;
    }

private slots:
    void init()
    {
        resetConsoleState();
        switchLanIp(kAddress);
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        _sent.clear();
        _pushUp = true;
        // The old simulator is released before a new one starts on the same address, so the two
        // never exist at once.
        _sim.reset();
        _sim = startSimulator(kAddress);   // seeded settings for every test
        QVERIFY(_sim);
    }

    void cleanup()
    {
        // The controller is destroyed before the notifier is cleared, so anything it reports while
        // being torn down still reaches the recording notifier.
        _controller.reset();
        globals::setNotifier(nullptr);
    }

    void readsWhatTheHostHolds()
    {
        // The interval is seeded as the text "25"; the controller must expose it both as the int
        // 25 and as pollingText "25".
        _sim->setSetting(QStringLiteral("SystemPollingIntervalNumber"), QStringLiteral("25"));
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        QVERIFY(c.state().lanPassthroughEnable);
        QVERIFY(c.state().linuxAutoSetup);
        QVERIFY(!c.state().modbusSocketsSwitch);
        QCOMPARE(c.state().systemPollingInterval, 25);
        QCOMPARE(c.pollingText(), QStringLiteral("25"));
        QCOMPARE(c.state().companyName, QStringLiteral("华东数据中心运维部"));
        // The snapshot record first, then the nine keys in the host's order.
        QCOMPARE(_sim->lastCallTo(QStringLiteral("get_sp")).propertiesText,
                 QStringLiteral("{\"deviceId\":\"gateway\",\"properties\":\"{\\\"setting_state_json\\\":null}\"}"));
        // Only a prefix is checked. The properties value is JSON text nested inside JSON, so its
        // quotes are escaped twice, and its first two keys must be modbus_sockets_switch and then
        // lan_passthrough_enable, both false.
        const QString keys = _sim->lastCallTo(QStringLiteral("get_sps")).propertiesText;
        QVERIFY2(keys.startsWith(QStringLiteral("{\"deviceId\":\"gateway\",\"properties\":\"{\\\"modbus_sockets_switch\\\":false,\\\"lan_passthrough_enable\\\":false,")),
                 qPrintable(keys));
    }

    // Each change goes out as "set_sp" with exactly its own key.
    void eachWriteCarriesItsKey()
    {
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        // The expected write is "Pw 7": the outer spaces are trimmed and the inner one is kept.
        c.setPassword(QStringLiteral("  Pw 7  "));
        c.setSwitch(SettingSwitch::ModbusSockets, true);
        c.setSwitch(SettingSwitch::LanPassthrough, false);
        c.setSwitch(SettingSwitch::LinkageAlarmDisabled, true);
        c.setSwitch(SettingSwitch::LinuxAutoSetup, false);
        c.setSwitch(SettingSwitch::EnablePassword, true);
        c.editPollingText(QStringLiteral("45"));
        c.commitPollingText();
        c.chooseRestartPlan(QStringLiteral("100万次"));
        // The eight actions give exactly eight writes; the polling text counts only once
        // commitPollingText has run.
        QTRY_VERIFY_WITH_TIMEOUT(settled() && module().writes().size() == 8, 15000);

        const QList<Write> expected = {
            {QStringLiteral("newPassword"), QStringLiteral("Pw 7")},
            {QStringLiteral("modbus_sockets_switch"), true},
            {QStringLiteral("lan_passthrough_enable"), false},
            {QStringLiteral("sc_linkage_alarm_disabled_switch"), true},
            {QStringLiteral("linuxAutoSetup"), false},
            {QStringLiteral("enablePassword"), true},
            {QStringLiteral("SystemPollingIntervalNumber"), 45},
            {QStringLiteral("restartTasks"), QStringLiteral("100万次")},
        };
        QList<Write> writes = module().writes();
        // Different keys travel independently; compare as sets of key maps.
        auto byKey = [](const Write &a, const Write &b) { return a.first < b.first; };
        // Sorting both lists by key takes arrival order out of the comparison. QPair equality
        // still compares values, so the polling entry must be the number 45 and not text.
        std::sort(writes.begin(), writes.end(), byKey);
        QList<Write> sorted = expected;
        std::sort(sorted.begin(), sorted.end(), byKey);
        QCOMPARE(writes, sorted);
        QVERIFY(module().writes().at(0).second.isString());
        QVERIFY(redNotices().isEmpty());
        QCOMPARE(_sim->setting(QStringLiteral("SystemPollingIntervalNumber")), QJsonValue(45));   // a number, not text
    }

    void pollingPeriodIsWrittenOnceTheEntryIsDone()
    {
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        // A one-hour pause keeps the typing-pause commit from firing, so only explicit commits
        // write until the pause is shortened further down.
        c.setPollingPauseMs(60 * 60 * 1000);
        const auto pollingWrites = [this] {
            QList<QJsonValue> values;
            for (const Write &w : module().writes())
                if (w.first == QLatin1String("SystemPollingIntervalNumber"))
                    values << w.second;
            return values;
        };

        // Typing 45 is one write of 45 at the end, never 4 first.
        c.editPollingText(QStringLiteral("4"));
        c.editPollingText(QStringLiteral("45"));
        // Once this write is recorded the host is known to be receiving, so the absence of a
        // polling write proves that edits alone sent nothing.
        c.setSwitch(SettingSwitch::ModbusSockets, true);   // a write that proves the host was listening
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !module().writes().isEmpty(), 15000);
        QVERIFY(pollingWrites().isEmpty());
        c.commitPollingText();
        QTRY_VERIFY_WITH_TIMEOUT(settled() && pollingWrites().size() == 1, 15000);
        QCOMPARE(pollingWrites().first(), QJsonValue(45));

        // Nothing that is not a period reaches the host; the text stays as typed.
        for (const QString &text : {QStringLiteral("0"), QStringLiteral("3601"), QStringLiteral("4a"),
                                    QStringLiteral("-5"), QStringLiteral("7.5")}) {
            c.editPollingText(text);
            c.commitPollingText();
            QVERIFY2(!c.pollingError().isEmpty(), qPrintable(text));
            QCOMPARE(c.pollingText(), text);
        }
        // Committing an unchanged period writes nothing either.
        c.editPollingText(QStringLiteral("45"));
        c.commitPollingText();
        QVERIFY(c.pollingError().isEmpty());
        c.setSwitch(SettingSwitch::ModbusSockets, false);
        // The three writes are the first switch, the period 45 and this second switch; no new
        // polling write appears because 45 did not change.
        QTRY_VERIFY_WITH_TIMEOUT(settled() && module().writes().size() == 3, 15000);
        QCOMPARE(pollingWrites().size(), 1);

        // A pause in typing commits too.
        c.setPollingPauseMs(20);
        c.editPollingText(QStringLiteral("30"));
        QTRY_VERIFY_WITH_TIMEOUT(pollingWrites().size() == 2, 15000);
        QCOMPARE(pollingWrites().last(), QJsonValue(30));
        QTRY_COMPARE_WITH_TIMEOUT(_sim->setting(QStringLiteral("SystemPollingIntervalNumber")), QJsonValue(30), 15000);

        // A cleared field writes the default period and stays empty.
        c.setPollingPauseMs(60 * 60 * 1000);
        // Whitespace-only text counts as cleared: there is no error, the default 10 is written and
        // stored in state, and the text stays as typed.
        c.editPollingText(QStringLiteral("  "));
        c.commitPollingText();
        QVERIFY(c.pollingError().isEmpty());
        QCOMPARE(c.pollingText(), QStringLiteral("  "));
        QTRY_VERIFY_WITH_TIMEOUT(settled() && pollingWrites().size() == 3, 15000);
        QCOMPARE(pollingWrites().last(), QJsonValue(10));
        QCOMPARE(c.state().systemPollingInterval, 10);
    }

    // A stored record the console cannot read does not leave the page
    // unknown: the settings themselves are read and can be changed.
    void unreadableRecordStillLoadsTheSettings_data()
    {
        // Each row stores setting_state_json in a form the controller cannot use: truncated JSON
        // text, a bare number, or an object whose newPassword is a number.
        QTest::addColumn<QJsonValue>("record");
        QTest::newRow("broken JSON text") << QJsonValue(QStringLiteral("{\"modbus_sockets_switch\":"));
        QTest::newRow("a number") << QJsonValue(42);
        QTest::newRow("password of the wrong kind") << QJsonValue(QJsonObject{{QStringLiteral("newPassword"), 7}});
    }

    void unreadableRecordStillLoadsTheSettings()
    {
        QFETCH(QJsonValue, record);
        _sim->setSetting(QStringLiteral("setting_state_json"), record);
        _sim->setSetting(QStringLiteral("lan_passthrough_enable"), true);
        // The callback always reports success, since no push is checked in this test.
        _controller = std::make_unique<SystemSettingsController>(testApi(), [](const QString &) { return true; });
        _controller->start();   // the snapshot alone, as a page that is not shown yet
        QTRY_VERIFY_WITH_TIMEOUT(_controller->hostState() == HostState::Loaded && settled(), 15000);
        QVERIFY(_controller->state().lanPassthroughEnable);
        _controller->setSwitch(SettingSwitch::ModbusSockets, true);
        QTRY_VERIFY_WITH_TIMEOUT(settled() && !module().writes().isEmpty(), 15000);
        // The switch write reaching the simulator shows the page is still editable after a bad
        // record.
        QCOMPARE(_sim->setting(QStringLiteral("modbus_sockets_switch")), QJsonValue(true));
    }

    // A read that left before the operator's change does not undo it, and
    // the network upload entries survive every read.
    void readFinishingAfterAChangeKeepsTheChange()
    {
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        c.addSensorNet();
        c.addSensorNet();
        c.setSensorNetPort(1, QStringLiteral("80a"));
        // Slow mode holds answers back, so the refresh below is still out when the changes are
        // made. The call log is cleared so the wait sees only this refresh's get_sps.
        _sim->setHttpMode(HostSimulator::Mode::Slow, 1500);
        _sim->clearCalls();
        c.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!_sim->callsTo(QStringLiteral("get_sps")).isEmpty(), 15000);
        c.setSwitch(SettingSwitch::ModbusSockets, true);
        c.editPollingText(QStringLiteral("25"));
        c.commitPollingText();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);

        // The late read must not override the switch and period set after it left, nor drop the
        // locally added entries.
        QVERIFY(c.state().modbusSocketsSwitch);
        QCOMPARE(c.state().systemPollingInterval, 25);
        QCOMPARE(c.pollingText(), QStringLiteral("25"));
        QCOMPARE(c.state().sensorNets.size(), 2);
        QCOMPARE(c.state().sensorNets.at(1).port, 8080);
        QCOMPARE(_sim->setting(QStringLiteral("modbus_sockets_switch")), QJsonValue(true));

        // A later read agrees, and still keeps the entries.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        c.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
        QVERIFY(c.state().modbusSocketsSwitch);
        QCOMPARE(c.state().sensorNets.size(), 2);
        // Entry 0 keeps its default values across both reads.
        QCOMPARE(c.state().sensorNets.at(0), (SensorNetConfig{1, QStringLiteral("192.168.1.100"), 8080, false}));
    }

    void olderReadFinishingLastChangesNothing()
    {
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        _sim->setHttpMode(HostSimulator::Mode::Slow, 1500);
        _sim->clearCalls();
        c.refresh();   // answered now with company A, delivered late
        QTRY_VERIFY_WITH_TIMEOUT(!_sim->callsTo(QStringLiteral("get_sps")).isEmpty(), 15000);
        // The setting changes after the first read was answered, so only the second read carries
        // the new name.
        _sim->setSetting(QStringLiteral("company_name"), QStringLiteral("新公司"));
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        c.refresh();
        // This first waits for the newer read to be shown, then waits until the older one has also
        // arrived, and the name must survive both.
        QTRY_COMPARE_WITH_TIMEOUT(c.state().companyName, QStringLiteral("新公司"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);   // the old answer has arrived by now
        QCOMPARE(c.state().companyName, QStringLiteral("新公司"));
    }

    void failedWriteIsReportedAndTheHostValueShown_data()
    {
        // true makes HTTP unreachable; false keeps the host reachable but makes the SettingsModule
        // refuse writes.
        QTest::addColumn<bool>("unreachable");
        QTest::newRow("host refuses") << false;
        QTest::newRow("host unreachable") << true;
    }
    void failedWriteIsReportedAndTheHostValueShown()
    {
        QFETCH(bool, unreachable);
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        QVERIFY(c.state().linuxAutoSetup);
        if (unreachable)
            _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        else
            module().setRefuseWrites(true);
        c.setSwitch(SettingSwitch::LinuxAutoSetup, false);
        QVERIFY(!c.state().linuxAutoSetup);   // shown at once while the write is out
        // The red notice must name the failed setting, and the switch then shows the host's value
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(!redNotices().isEmpty() && settled(), 20000);
        QVERIFY(redNotices().first().contains(QStringLiteral("WEB服务器自启动")));
        QVERIFY(c.state().linuxAutoSetup);   // back to what the host holds
        QCOMPARE(_sim->setting(QStringLiteral("linuxAutoSetup")), QJsonValue(true));
        // Only an unreachable host leaves the page Stale; a refused write still counts as Loaded.
        QCOMPARE(c.hostState(), unreachable ? HostState::Stale : HostState::Loaded);
    }

    void unreadableHostShowsNoInventedValues()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        auto &c = loaded();
        // Since nothing was ever read, the state is Unreadable and readError is filled.
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Unreadable && settled(), 20000);
        QVERIFY(!c.readError().isEmpty());
        // Nothing is written on the strength of values nobody read.
        c.setSwitch(SettingSwitch::ModbusSockets, true);
        c.editPollingText(QStringLiteral("20"));
        c.commitPollingText();
        // The edits are refused at once: the controller is not busy and the switch stays false.
        QVERIFY(!c.isBusy());
        QVERIFY(!c.state().modbusSocketsSwitch);

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        c.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        QVERIFY(c.readError().isEmpty());
        // Even after a successful read, none of the refused edits was queued to be sent later.
        QVERIFY(module().writes().isEmpty());
    }

    void passwordProtectionNeedsAPassword()
    {
        // With an empty stored password, enabling protection must be refused with one red notice
        // and the switch left off.
        _sim->setSetting(QStringLiteral("newPassword"), QString());
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        c.setSwitch(SettingSwitch::EnablePassword, true);
        QVERIFY(!c.state().enablePassword);
        QCOMPARE(redNotices().size(), 1);
        c.setPassword(QStringLiteral("abc"));
        c.setSwitch(SettingSwitch::EnablePassword, true);
        c.setPassword(QStringLiteral("   "));   // would lock everyone out
        QCOMPARE(c.state().newPassword, QStringLiteral("abc"));
        // The two writes are the password "abc" and enablePassword; the blank password sent
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(settled() && module().writes().size() == 2, 15000);
        QCOMPARE(_sim->setting(QStringLiteral("enablePassword")), QJsonValue(true));
        QCOMPARE(_sim->setting(QStringLiteral("newPassword")), QJsonValue(QStringLiteral("abc")));
    }

    // Over a real push socket: the host takes the two commands and the next read shows them.
    void systemInformationTravelsAsTwoCommands()
    {
        QWebSocket socket;
        socket.open(QUrl(QStringLiteral("ws://%1:%2").arg(kAddress).arg(_sim->wsPort())));
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::ConnectedState, 15000);
        // A send counts only when sendTextMessage reports the full UTF-8 byte length of the text.
        auto c = std::make_unique<SystemSettingsController>(testApi(), [&socket](const QString &text) {
            return socket.sendTextMessage(text) == text.toUtf8().size();
        });
        c->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(c->hostState() == HostState::Loaded && !c->isBusy(), 15000);
        // The template id keeps its spaces, and an empty company name is still sent, so each field
        // becomes one command and webCommands reaches 2.
        c->setRemoteAlarmTemplateId(QStringLiteral(" TPL-9 "));
        c->setCompanyName(QString());
        QVERIFY(c->saveSystemInfo());
        QTRY_COMPARE_WITH_TIMEOUT(_sim->counters().webCommands, 2, 15000);
        QVERIFY(_sim->webCommands().contains(QStringLiteral("update-system-info-remoteAlarmTemplateId= TPL-9 ")));
        QVERIFY(_sim->webCommands().contains(QStringLiteral("update-system-info-companyName=")));
        // Success is reported with a snack shown for 4000 ms.
        QCOMPARE(_notices->snacks.last().text, QStringLiteral("保存成功"));
        QCOMPARE(_notices->snacks.last().durationMs, 4000);

        // A typed but unsaved name is replaced by the host's value on refresh, and the template id
        // comes back with its spaces untrimmed.
        c->setCompanyName(QStringLiteral("typed, not saved"));
        c->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!c->isBusy(), 15000);
        QCOMPARE(c->state().remoteAlarmTemplateId, QStringLiteral(" TPL-9 "));
        QCOMPARE(c->state().companyName, QString());
    }

    void systemInformationWithoutPushConnectionIsNotReportedSaved()
    {
        auto &c = loaded();
        QTRY_VERIFY_WITH_TIMEOUT(c.hostState() == HostState::Loaded && settled(), 15000);
        // With the callback refusing, saveSystemInfo returns false and raises one red notice and
        // no success snack.
        _pushUp = false;
        QVERIFY(!c.saveSystemInfo());
        QCOMPARE(redNotices().size(), 1);
        QVERIFY(std::none_of(_notices->snacks.cbegin(), _notices->snacks.cend(),
                             [](const SnackBarRequest &s) { return s.text == QLatin1String("保存成功"); }));
        _pushUp = true;
        QVERIFY(c.saveSystemInfo());
        // _sent holds only the retry's commands, built by SettingsApi::systemInfoCommands from the
        // seeded values, because the refused attempt was never recorded.
        QCOMPARE(_sent, SettingsApi::systemInfoCommands(QStringLiteral("TPL-20240301"), QStringLiteral("华东数据中心运维部")));
    }

    void sensorEntries()
    {
        auto &c = loaded();
        // Entries number from 1, their address and port rise by one per entry, and they start
        // disabled.
        for (int i = 0; i < 3; ++i)
            c.addSensorNet();
        QCOMPARE(c.state().sensorNets,
                 (QList<SensorNetConfig>{{1, QStringLiteral("192.168.1.100"), 8080, false},
                                         {2, QStringLiteral("192.168.1.101"), 8081, false},
                                         {3, QStringLiteral("192.168.1.102"), 8082, false}}));
        // The address is stored as given, with its leading space.
        c.setSensorNetIp(2, QStringLiteral(" 10.0.0.9"));
        c.setSensorNetPort(2, QStringLiteral("9001"));
        c.setSensorNetEnabled(2, true);
        // "80a" on entry 0 is rejected, so the entry keeps 8080; index 7 does not exist and
        // changes nothing.
        c.setSensorNetPort(0, QStringLiteral("80a"));
        c.setSensorNetPort(7, QStringLiteral("1"));   // no such entry: ignored
        QCOMPARE(c.state().sensorNets.at(2), (SensorNetConfig{3, QStringLiteral(" 10.0.0.9"), 9001, true}));
        QCOMPARE(c.state().sensorNets.at(0).port, 8080);
        // Waiting until settled before looking at writes confirms that edits to entries sent
        // nothing to the host.
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 15000);
        QVERIFY(module().writes().isEmpty());   // entries are never sent
    }
};

QTEST_GUILESS_MAIN(TestSystemSettings)
#include "tst_systemsettings.moc"
