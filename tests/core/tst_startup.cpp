#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/PasswordGate.h"
#include "app/Startup.h"
#include "net/ApiService.h"

Q_DECLARE_METATYPE(ReplyValue)
Q_DECLARE_METATYPE(QJsonValue)

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    MemoryStorage *_storage = nullptr;
    std::unique_ptr<HostSimulator> _sim;

    void deployTo(const QString &address)
    {
        QFile f(_dir.filePath(QStringLiteral("netconfig.json")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral(R"({"lanip":"%1","name":"部署名称"})").arg(address).toUtf8());
        f.close();
        useDeploymentFiles(f.fileName(), _dir.filePath(QStringLiteral("missing.json")));
    }

private slots:
    void initTestCase()
    {
        _sim = startSimulator(QStringLiteral("127.0.0.12"));
        QVERIFY(_sim);
    }

    void init()
    {
        _storage = resetConsoleState();
        deployTo(QStringLiteral("127.0.0.12"));
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->setSetting(QStringLiteral("enablePassword"), false);
        _sim->setSetting(QStringLiteral("newPassword"), QString());
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("智能环境感知平台"));
    }

    // Only a clear "off" opens the console; "on" needs the password; anything
    // unclear is unknown.
    void gateReplyShapes_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<int>("protection");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        const int off = int(PasswordConfig::Protection::Off);
        const int on = int(PasswordConfig::Protection::On);
        const int unknown = int(PasswordConfig::Protection::Unknown);
        const QString dflt = QStringLiteral("智能环境感知平台");
        QTest::newRow("protected")
            << ReplyValue::fromBody(R"({"enablePassword":true,"newPassword":"Ab1 ","system_name":"一号库房"})") << on
            << "Ab1 " << "一号库房";
        QTest::newRow("in a list") << ReplyValue::fromBody(R"([{"enablePassword":false,"system_name":"B"}, 3])") << off << ""
                                   << "B";
        QTest::newRow("no name") << ReplyValue::fromBody(R"({"enablePassword":false})") << off << "" << "";
        QTest::newRow("name of the wrong kind") << ReplyValue::fromBody(R"({"enablePassword":false,"system_name":7})") << off
                                                << "" << dflt;
        QTest::newRow("flag null") << ReplyValue::fromBody(R"({"enablePassword":null,"newPassword":null,"system_name":null})")
                                   << unknown << "" << dflt;
        QTest::newRow("flag missing") << ReplyValue::fromBody(R"({"system_name":"C"})") << unknown << "" << "C";
        QTest::newRow("flag as text true") << ReplyValue::fromBody(R"({"enablePassword":"true","newPassword":"p","system_name":"X"})")
                                           << on << "p" << "X";
        QTest::newRow("flag as text false") << ReplyValue::fromBody(R"({"enablePassword":"false","system_name":"X"})") << unknown
                                            << "" << "X";
        QTest::newRow("flag as number 0") << ReplyValue::fromBody(R"({"enablePassword":0})") << unknown << "" << dflt;
        QTest::newRow("number password") << ReplyValue::fromBody(R"({"enablePassword":true,"newPassword":1234})") << unknown << ""
                                         << dflt;
        QTest::newRow("on without password") << ReplyValue::fromBody(R"({"enablePassword":true,"system_name":"D"})") << on << ""
                                             << "D";
        QTest::newRow("host down") << ReplyValue::error(QStringLiteral("Connection refused")) << unknown << "" << dflt;
        QTest::newRow("empty list") << ReplyValue::fromBody("[]") << unknown << "" << dflt;
        QTest::newRow("list of text") << ReplyValue::fromBody(R"(["a"])") << unknown << "" << dflt;
        QTest::newRow("plain text") << ReplyValue::fromBody("error page") << unknown << "" << dflt;
    }
    void gateReplyShapes()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(int, protection);
        QFETCH(QString, password);
        QFETCH(QString, name);
        const PasswordConfig answer = passwordConfigFromReply(reply);
        QCOMPARE(int(answer.protection), protection);
        QCOMPARE(answer.password, password);
        QCOMPARE(answer.systemName, name);
        QCOMPARE(answer.problem.isEmpty(), protection != int(PasswordConfig::Protection::Unknown));
    }

    // The gate against the host: it opens only on a clear "off".
    void gateStates_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QJsonValue>("enable");
        QTest::addColumn<QJsonValue>("password");
        QTest::addColumn<int>("state");
        using State = PasswordGateController::State;
        const int normal = int(HostSimulator::Mode::Normal);
        QTest::newRow("unreachable") << int(HostSimulator::Mode::Unreachable) << QJsonValue(false) << QJsonValue(QString())
                                     << int(State::Unknown);
        QTest::newRow("garbled") << int(HostSimulator::Mode::Garbled) << QJsonValue(false) << QJsonValue(QString())
                                 << int(State::Unknown);
        QTest::newRow("off") << normal << QJsonValue(false) << QJsonValue(QStringLiteral("pw")) << int(State::Open);
        QTest::newRow("on") << normal << QJsonValue(true) << QJsonValue(QStringLiteral("pw")) << int(State::NeedsPassword);
        QTest::newRow("on, empty password") << normal << QJsonValue(true) << QJsonValue(QString()) << int(State::NoPasswordSet);
        QTest::newRow("flag as text") << normal << QJsonValue(QStringLiteral("off")) << QJsonValue(QString()) << int(State::Unknown);
        QTest::newRow("password as number") << normal << QJsonValue(true) << QJsonValue(1234) << int(State::Unknown);
    }
    void gateStates()
    {
        QFETCH(int, mode);
        QFETCH(QJsonValue, enable);
        QFETCH(QJsonValue, password);
        QFETCH(int, state);
        switchLanIp(QStringLiteral("127.0.0.12"));
        _sim->setSetting(QStringLiteral("enablePassword"), enable);
        _sim->setSetting(QStringLiteral("newPassword"), password);
        _sim->setHttpMode(HostSimulator::Mode(mode));
        PasswordGateController gate(PasswordConfig{}, [] { return getPasswordConfigFromServer(testApi()); });
        gate.setRetryIntervalMs(60 * 60 * 1000);
        QSignalSpy opened(&gate, &PasswordGateController::opened);
        QSignalSpy changed(&gate, &PasswordGateController::stateChanged);
        gate.checkNow();
        QCOMPARE(int(gate.state()), int(PasswordGateController::State::Checking));
        QTRY_VERIFY_WITH_TIMEOUT(gate.state() != PasswordGateController::State::Checking, 20000);
        QCOMPARE(int(gate.state()), state);
        QCOMPARE(opened.count(), state == int(PasswordGateController::State::Open) ? 1 : 0);
        QCOMPARE(gate.verify(QStringLiteral("pw")).outcome == PasswordVerdict::Outcome::Accepted,
                 state == int(PasswordGateController::State::NeedsPassword));
    }

    // An unknown answer is asked again until the host answers clearly.
    void unknownRetriesUntilTheHostAnswers()
    {
        switchLanIp(QStringLiteral("127.0.0.12"));
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        _sim->setSetting(QStringLiteral("enablePassword"), true);
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("Op3rator"));
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("三号机房"));
        const PasswordConfig first = QCoro::waitFor(getPasswordConfigFromServer(testApi()));
        QCOMPARE(first.protection, PasswordConfig::Protection::Unknown);
        PasswordGateController gate(first, [] { return getPasswordConfigFromServer(testApi()); });
        QCOMPARE(gate.state(), PasswordGateController::State::Unknown);
        QVERIFY(!gate.problem().isEmpty());
        QSignalSpy opened(&gate, &PasswordGateController::opened);
        QSignalSpy changed(&gate, &PasswordGateController::stateChanged);
        gate.setRetryIntervalMs(30);
        // Still unreachable: the gate asks again and stays closed.
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 2 && gate.state() == PasswordGateController::State::Unknown, 20000);
        QCOMPARE(opened.count(), 0);
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), PasswordGateController::State::NeedsPassword, 20000);
        QCOMPARE(gate.systemName(), QStringLiteral("三号机房"));
        QCOMPARE(gate.verify(QStringLiteral("op3rator")).outcome, PasswordVerdict::Outcome::Wrong);
        QCOMPARE(opened.count(), 0);
        QCOMPARE(gate.verify(QStringLiteral(" Op3rator\t")).outcome, PasswordVerdict::Outcome::Accepted);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("三号机房"));
        QCOMPARE(gate.state(), PasswordGateController::State::Open);
    }

    void passwordVerification_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("outcome");
        QTest::newRow("blanks around") << "  Secret1  " << "Secret1" << int(PasswordVerdict::Outcome::Accepted);
        QTest::newRow("case differs") << "secret1" << "Secret1" << int(PasswordVerdict::Outcome::Wrong);
        QTest::newRow("empty") << "   " << "Secret1" << int(PasswordVerdict::Outcome::Empty);
        QTest::newRow("expected not trimmed") << "pw" << "pw " << int(PasswordVerdict::Outcome::Wrong);
    }
    void passwordVerification()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QFETCH(int, outcome);
        QCOMPARE(int(verifyPassword(input, expected).outcome), outcome);
    }

    void startupAsksTheHostOverTheLan()
    {
        _sim->setSetting(QStringLiteral("enablePassword"), true);
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("Op3rator"));
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("二号机房"));
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.password, QStringLiteral("Op3rator"));
        QCOMPARE(result.config.systemName, QStringLiteral("二号机房"));
        QCOMPARE(testSession().channel(), QStringLiteral("lan"));
    }

    void unreachableHostKeepsTheGateClosed()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.protection, PasswordConfig::Protection::Unknown);
        QCOMPARE(result.config.systemName, QStringLiteral("智能环境感知平台"));
    }

    void protectionOffOpensTheConsole()
    {
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("四号机房"));
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        QVERIFY(!result.showPasswordGate);
        QCOMPARE(result.config.systemName, QStringLiteral("四号机房"));
    }

    void storedCloudChannelWithoutPlatformKeepsTheGateClosed()
    {
        _storage->values.insert(QStringLiteral("app_communication_mode"), QStringLiteral("cloud"));
        _storage->values.insert(QStringLiteral("app_current_cloud_gateway_id"), QStringLiteral("gw-1"));
        _sim->clearCalls();
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
        QCOMPARE(testSession().cloudGatewayId(), QStringLiteral("gw-1"));
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.protection, PasswordConfig::Protection::Unknown);
        // The gate check went to the cloud, not to the LAN host.
        QVERIFY(_sim->callsTo(QStringLiteral("get_sps")).isEmpty());
    }

    void unreadableDeploymentStopsStartupClearly()
    {
        useDeploymentFiles(_dir.filePath(QStringLiteral("none.json")), _dir.filePath(QStringLiteral("none2.json")));
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
