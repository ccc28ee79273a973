#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/PasswordGate.h"
#include "app/Startup.h"
#include "net/ApiService.h"

Q_DECLARE_METATYPE(ReplyValue)
Q_DECLARE_METATYPE(PasswordConfig)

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
        AppConfig::setDeploymentPaths(f.fileName(), _dir.filePath(QStringLiteral("missing.json")));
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

    void gateReplyShapes_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<PasswordConfig>("expected");
        const QString dflt = QStringLiteral("智能环境感知平台");
        QTest::newRow("protected")
            << ReplyValue::fromBody(R"({"enablePassword":true,"newPassword":"Ab1 ","system_name":"一号库房"})")
            << PasswordConfig{true, QStringLiteral("Ab1 "), QStringLiteral("一号库房")};
        QTest::newRow("in a list") << ReplyValue::fromBody(R"([{"enablePassword":false,"system_name":"B"}, 3])")
                                   << PasswordConfig{false, QString(), QStringLiteral("B")};
        QTest::newRow("no name") << ReplyValue::fromBody(R"({"enablePassword":false})") << PasswordConfig{false, QString(), QString()};
        QTest::newRow("nulls") << ReplyValue::fromBody(R"({"enablePassword":null,"newPassword":null,"system_name":null})")
                               << PasswordConfig{false, QString(), QString()};
        QTest::newRow("text flag") << ReplyValue::fromBody(R"({"enablePassword":"true","system_name":"X"})")
                                   << PasswordConfig{false, QString(), dflt};
        QTest::newRow("number password") << ReplyValue::fromBody(R"({"enablePassword":true,"newPassword":1234})")
                                         << PasswordConfig{false, QString(), dflt};
        QTest::newRow("host down") << ReplyValue::error(QStringLiteral("Connection refused")) << PasswordConfig{false, QString(), QString()};
        QTest::newRow("empty list") << ReplyValue::fromBody("[]") << PasswordConfig{false, QString(), QString()};
        QTest::newRow("list of text") << ReplyValue::fromBody(R"(["a"])") << PasswordConfig{false, QString(), QString()};
        QTest::newRow("plain text") << ReplyValue::fromBody("error page") << PasswordConfig{false, QString(), QString()};
    }
    void gateReplyShapes()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(PasswordConfig, expected);
        QCOMPARE(passwordConfigFromReply(reply), expected);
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
        const StartupResult result = QCoro::waitFor(runStartupSequence());
        QVERIFY(result.ok);
        QCOMPARE(result.steps, (QStringList{QStringLiteral("storage"), QStringLiteral("config"), QStringLiteral("channel"),
                                            QStringLiteral("cloudGateway"), QStringLiteral("credentials"),
                                            QStringLiteral("route"), QStringLiteral("gate")}));
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.password, QStringLiteral("Op3rator"));
        QCOMPARE(result.config.systemName, QStringLiteral("二号机房"));
        QCOMPARE(AppConfig::currentChannel(), QStringLiteral("lan"));
    }

    void unreachableHostSkipsTheGateWithEmptyTitle()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        const StartupResult result = QCoro::waitFor(runStartupSequence());
        QVERIFY(result.ok);
        QVERIFY(!result.showPasswordGate);
        QCOMPARE(result.config.systemName, QString());
    }

    void storedCloudChannelWithoutPlatformSkipsGate()
    {
        _storage->values.insert(QStringLiteral("app_communication_mode"), QStringLiteral("cloud"));
        _storage->values.insert(QStringLiteral("app_current_cloud_gateway_id"), QStringLiteral("gw-1"));
        _sim->clearRequestLog();
        const StartupResult result = QCoro::waitFor(runStartupSequence());
        QVERIFY(result.ok);
        QCOMPARE(AppConfig::currentChannel(), QStringLiteral("cloud"));
        QCOMPARE(AppConfig::currentCloudGatewayId(), QStringLiteral("gw-1"));
        QVERIFY(!result.showPasswordGate);
        QCOMPARE(result.config.systemName, QString());
        // The gate check went to the cloud, not to the LAN host.
        QVERIFY(!_sim->requestLog().join(QLatin1Char('\n')).contains(QStringLiteral("get_sps")));
    }

    void unreadableDeploymentStopsStartupClearly()
    {
        AppConfig::setDeploymentPaths(_dir.filePath(QStringLiteral("none.json")), _dir.filePath(QStringLiteral("none2.json")));
        const StartupResult result = QCoro::waitFor(runStartupSequence());
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
