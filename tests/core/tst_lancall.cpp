/*
 * Drives host function calls through the shared test API against two simulated hosts on separate
 * loopback addresses. The tests check how each kind of reply comes back as a ReplyValue: succeed
 * text, JSON, plain text, garbled bodies and errors. They also cover settings round trips, notices
 * and reply callbacks. initTestCase starts both simulators once. init then resets console state,
 * points the shared session back at the first host, installs a fresh RecordingNotifier, and
 * returns the simulator to normal mode with an empty call log, so every test starts from the same
 * place. Most tests block on coroutines with QCoro::waitFor; the dripping-host test starts one and
 * polls its shared result instead.
 */
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QScopeGuard>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/PasswordGate.h"
#include "app/Session.h"
#include "net/ApiService.h"
#include "net/GatewayLanApi.h"
#include "net/HttpService.h"
#include "storage/SecretStore.h"

// Registers ReplyValue with the meta-type system so the QTest data column in
// booleanRepliesAreReadLeniently can carry it.
Q_DECLARE_METATYPE(ReplyValue)

// Host function calls over the LAN, against the simulator on its own
// loopback address.
class TestLanCall : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    std::unique_ptr<HostSimulator> _otherSim;   // a second host, for services on another route
    // Recorder for dialogs and snacks. A new one is installed by init for each test, so the counts
    // the tests compare start at zero.
    RecordingNotifier *_notices = nullptr;

    // Invokes a function on device "gateway" through the shared test API and blocks until the
    // reply arrives. The host is whichever one the shared session points at, which init sets to
    // 127.0.0.11.
    ReplyValue call(const QString &functionId, const QJsonObject &properties)
    {
        return QCoro::waitFor(testApi().invokeFunctions(functionId, properties, QStringLiteral("gateway")));
    }

private slots:
    void initTestCase()
    {
        // Both simulators are started once for the whole run; the second address serves as the
        // other host in eachServiceFollowsItsOwnSession.
        _sim = startSimulator(QStringLiteral("127.0.0.11"));
        // A null simulator ends the run here before any test dereferences it.
        QVERIFY(_sim);
        _otherSim = startSimulator(QStringLiteral("127.0.0.157"));
        QVERIFY(_otherSim);
    }

    void init()
    {
        resetConsoleState();
        // Tests such as eachServiceFollowsItsOwnSession and drippingHostIsCutOffAtTheDeadline move
        // the shared session elsewhere, so every test is pointed back at the first host here.
        switchLanIp(QStringLiteral("127.0.0.11"));
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        // Clears a mode left by a failure test (Unreachable, Garbled or Slow) and empties the call
        // log, so lastCallTo sees only this test's calls.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->clearCalls();
    }

    // The global notifier is detached after each test; the next init installs its own recorder.
    void cleanup() { globals::setNotifier(nullptr); }

    // A set_sp call answered with succeed must come back as a text reply that reports isSucceed.
    void succeedStaysText()
    {
        const ReplyValue reply = call(QStringLiteral("set_sp"),
                                      HostSettings::requestProperties(QJsonObject{{QStringLiteral("company_name"), QStringLiteral("x")}}));
        QVERIFY(reply.isText());
        QVERIFY(reply.isSucceed());
    }

    // The echo_json reply for "[1,2,3]" must arrive parsed as a three-element array. The echo_text
    // reply must come back as text equal to what was sent.
    void jsonAndPlainTextReplies()
    {
        const ReplyValue json = call(QStringLiteral("echo_json"), QJsonObject{{QStringLiteral("json"), QStringLiteral("[1,2,3]")}});
        QVERIFY(json.isArray());
        QCOMPARE(json.array().size(), 3);

        const ReplyValue text = call(QStringLiteral("echo_text"), QJsonObject{{QStringLiteral("text"), QStringLiteral("hello host")}});
        QVERIFY(text.isText());
        QCOMPARE(text.rawText(), QStringLiteral("hello host"));
    }

    // The name mixes CJK characters, a space, brackets and the characters *'!~, and must survive
    // the round trip unchanged. The direct check pins the encoder's rule: the UTF-8 bytes of 一 and
    // the space are percent-encoded while the brackets are left alone, giving %E4%B8%80%20(a).
    void chineseNameTravelsPercentEncoded()
    {
        const QString name = QStringLiteral("一号机房温湿度 (A区)*'!~");
        const ReplyValue reply = call(QStringLiteral("echo_text"), QJsonObject{{QStringLiteral("text"), name}});
        QCOMPARE(reply.rawText(), name);
        QCOMPARE(ApiService::encodeUriComponent(QStringLiteral("一 (a)")), QByteArray("%E4%B8%80%20(a)"));
    }

    // Writes the boolean setting true, then false, checking the simulator's copy and reading it
    // back each time. The getSps request for a key the host does not hold must return the default
    // given in the request, here dflt.
    void settingsFamilyRoundTrips()
    {
        QCoro::waitFor(GatewayLanApi::saveDataToLocalStorage(testApi(), true));
        QCOMPARE(_sim->setting(QStringLiteral("sc_lan_web_socket_server")), QJsonValue(true));
        QVERIFY(QCoro::waitFor(GatewayLanApi::loadBoolFromLocalStorage(testApi())));
        QCoro::waitFor(GatewayLanApi::saveDataToLocalStorage(testApi(), false));
        QVERIFY(!QCoro::waitFor(GatewayLanApi::loadBoolFromLocalStorage(testApi())));

        const ReplyValue sps = QCoro::waitFor(HostSettings::getSps(testApi(),
            QJsonObject{{QStringLiteral("SystemPollingIntervalNumber"), 10}, {QStringLiteral("unheard_of_key"), QStringLiteral("dflt")}}));
        const auto object = HostSettings::spsObject(sps);
        QVERIFY(object);
        QCOMPARE(object->value(QStringLiteral("unheard_of_key")).toString(), QStringLiteral("dflt"));
    }

    // Each API service calls the host of the session it was built with, as
    // that session's route stands at the moment of the call; what another
    // session does is not its business.
    void eachServiceFollowsItsOwnSession()
    {
        // Each host names itself differently, so the reply shows which host answered.
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("host one"));
        _otherSim->setSetting(QStringLiteral("system_name"), QStringLiteral("host two"));
        // Two sessions on one bus, each with its own storage, secrets and deployment, separate
        // from the shared test session.
        EventBus bus;
        Session first(bus);
        Session second(bus);
        first.switchTo(first.route().withLanIp(QStringLiteral("127.0.0.11")));
        second.switchTo(second.route().withLanIp(QStringLiteral("127.0.0.157")));
        PlatformStorage storage;
        QVERIFY(storage.init(std::make_unique<MemoryStorage>()));
        MemorySecretStore secrets;
        Deployment deployment;
        ApiService firstApi(testHttp(), first, storage, secrets, deployment);
        ApiService secondApi(testHttp(), second, storage, secrets, deployment);
        // On a failed reply the lambda returns the error message, so a failure shows its cause in
        // the QCOMPARE output instead of an empty string.
        const auto nameVia = [](ApiService &api) {
            const ReplyValue reply =
                QCoro::waitFor(HostSettings::getSps(api, QJsonObject{{QStringLiteral("system_name"), QString()}}));
            const std::optional<QJsonObject> object = HostSettings::spsObject(reply);
            return object ? object->value(QStringLiteral("system_name")).toString() : reply.errorMessage();
        };
        QCOMPARE(nameVia(firstApi), QStringLiteral("host one"));
        QCOMPARE(nameVia(secondApi), QStringLiteral("host two"));

        // The process-wide session moving elsewhere changes neither.
        switchLanIp(QStringLiteral("127.0.0.157"));
        QCOMPARE(nameVia(firstApi), QStringLiteral("host one"));

        // Moving the first session to the second host redirects its service at the next call,
        // while the second service stays where it was.
        first.switchTo(first.route().withLanIp(QStringLiteral("127.0.0.157")));
        QCOMPARE(nameVia(firstApi), QStringLiteral("host two"));
        QCOMPARE(nameVia(secondApi), QStringLiteral("host two"));
    }

    void booleanRepliesAreReadLeniently_data()
    {
        // The rows show how lenient the reading is. Surrounding spaces and letter case are ignored
        // for ON, and the body 1 counts as true. The word yes, a JSON null and an error value
        // whose message is "true" all read as false.
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << ReplyValue::fromBody("true") << true;
        QTest::newRow(" ON ") << ReplyValue::json(QStringLiteral(" ON ")) << true;
        QTest::newRow("1") << ReplyValue::fromBody("1") << true;
        QTest::newRow("yes") << ReplyValue::json(QStringLiteral("yes")) << false;
        QTest::newRow("null") << ReplyValue::fromBody("null") << false;
        QTest::newRow("error") << ReplyValue::error(QStringLiteral("true")) << false;
    }
    void booleanRepliesAreReadLeniently()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(bool, expected);
        QCOMPARE(HostSettings::readBool(reply), expected);
    }

    void hostSwitchedOffGivesErrorValueAndNotice()
    {
        // In Unreachable mode the call yields an error value with a message instead of hanging,
        // and loadBoolFromLocalStorage reads that failure as false.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        const ReplyValue reply = call(QStringLiteral("get_sps"), QJsonObject{});
        QVERIFY(reply.isError());
        QVERIFY(!reply.errorMessage().isEmpty());
        QVERIFY(!QCoro::waitFor(GatewayLanApi::loadBoolFromLocalStorage(testApi())));

        // The reply is tied to screen. Here screen lives past the wait, so the reply is handled:
        // one dialog and one 3000 ms snack. QTRY is needed because the notices arrive after
        // onFunction returns.
        QObject screen;
        globals::onFunction(testApi(), QStringLiteral("dev-1"), QStringLiteral("close_voice_alarm"), &screen);
        QTRY_COMPARE(_notices->dialogs.size(), 1);
        QCOMPARE(_notices->snacks.size(), 1);
        QVERIFY(_notices->snacks.first().text.startsWith(QStringLiteral("执行错误: Exception: ")));
        QCOMPARE(_notices->snacks.first().durationMs, 3000);
    }

    void onFunctionReportsTheHostsAnswer()
    {
        // Takes the id of the first device the simulator lists, so the call names a real
        // sub-device. The last check confirms the host received that same id as subDeviceId.
        const QString deviceId = _sim->devices().first().toObject().value(QStringLiteral("deviceDetail")).toObject()
                                     .value(QStringLiteral("id")).toString();
        QObject screen;
        ReplyValue seen;
        bool called = false;
        globals::onFunctionWithCallBack(testApi(), deviceId, QStringLiteral("close_voice_alarm"), &screen,
                                        [&](const ReplyValue &r) { seen = r; called = true; });
        QTRY_VERIFY(called);
        QVERIFY(seen.isSucceed());
        QCOMPARE(_notices->snacks.first().text, QStringLiteral("执行成功: succeed "));
        QCOMPARE(_sim->lastCallTo(QStringLiteral("close_voice_alarm")).subDeviceId, deviceId);
    }

    void replyForAClosedScreenIsDropped()
    {
        // The screen is deleted right after the call, before the reply can arrive, so the reply
        // must reach neither the callback nor the notifier. Waiting for the log line, with a 10 s
        // limit, makes the negative checks run only after the reply was processed.
        auto *screen = new QObject();
        bool called = false;
        LogCapture log;
        globals::onFunctionWithCallBack(testApi(), QStringLiteral("dev-7"), QStringLiteral("close_voice_alarm"), screen,
                                        [&](const ReplyValue &) { called = true; });
        delete screen;
        // The log line proves the reply arrived and was handled.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Reply to close_voice_alarm dropped")), 10000);
        QVERIFY(!called);
        QVERIFY(_notices->snacks.isEmpty());
        QVERIFY(_notices->dialogs.isEmpty());
    }

    void garbledOrSlowHostNeverHangs()
    {
        // A garbled body is kept as text, and the password config read from it falls back to
        // Unknown.
        _sim->setHttpMode(HostSimulator::Mode::Garbled);
        const ReplyValue garbled = call(QStringLiteral("get_sps"), QJsonObject{});
        QVERIFY(garbled.isText());
        QCOMPARE(passwordConfigFromReply(garbled).protection, PasswordConfig::Protection::Unknown);

        // A host delaying 3000 ms against a 300 ms LAN timeout must yield an error mentioning
        // timeout instead of a long wait.
        _sim->setHttpMode(HostSimulator::Mode::Slow, 3000);
        testApi().setLanTimeoutMs(300);
        const ReplyValue slow = call(QStringLiteral("get_sps"), QJsonObject{});
        QVERIFY(slow.isError());
        QVERIFY(slow.errorMessage().contains(QStringLiteral("timeout")));
    }

    // A host that keeps a reply alive with a byte now and then never lets
    // the inactivity limit pass; the request's own deadline ends it.
    void drippingHostIsCutOffAtTheDeadline()
    {
        // A raw TCP server on a third loopback address stands in for the host. It sends headers
        // promising 1000000 bytes and then only an opening bracket, so the body can never
        // complete.
        QTcpServer dripper;
        QVERIFY(dripper.listen(QHostAddress(QStringLiteral("127.0.0.158")), 8002));
        // A QPointer goes null when its socket is destroyed; the drip loop and the final check
        // both rely on that.
        QList<QPointer<QTcpSocket>> sockets;
        connect(&dripper, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = dripper.nextPendingConnection()) {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n[");
                sockets << socket;
            }
        });
        QTimer drip;
        connect(&drip, &QTimer::timeout, this, [&] {
            for (const QPointer<QTcpSocket> &socket : std::as_const(sockets)) {
                if (socket)
                    socket->write(" ");
            }
        });
        // A space every 20 ms keeps bytes arriving, well inside any inactivity limit.
        drip.start(20);
        switchLanIp(QStringLiteral("127.0.0.158"));
        ApiService &api = testApi();
        const int timeout = api.lanTimeoutMs(), deadline = api.lanDeadlineMs();
        // The guard puts both limits back on every exit, including an early return from a failed
        // QVERIFY, because testApi is shared with later tests.
        const auto restore = qScopeGuard([&api, timeout, deadline] {
            api.setLanTimeoutMs(timeout);
            api.setLanDeadlineMs(deadline);
        });
        // The inactivity timeout is raised to 60 s so that only the 300 ms overall deadline can
        // end the request.
        api.setLanTimeoutMs(60000);
        api.setLanDeadlineMs(300);

        // The result sits in a shared_ptr copied into the coroutine, so both sides hold it. The
        // coroutine is started and not awaited, which leaves the event loop free to run the drip
        // timer and the QTRY wait.
        auto answer = std::make_shared<std::optional<ReplyValue>>();
        [](ApiService &api, std::shared_ptr<std::optional<ReplyValue>> answer) -> QCoro::Task<void> {
            *answer = co_await api.invokeFunctions(QStringLiteral("get_sps"), QJsonObject{}, QString());
        }(api, answer);
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 30000);
        // At least one connection must have arrived, so the timeout came from the deadline on a
        // live reply and not from a failed connect.
        QVERIFY(!sockets.isEmpty());
        QVERIFY((*answer)->isError());
        QVERIFY2((*answer)->errorMessage().contains(QStringLiteral("timeout")), qPrintable((*answer)->errorMessage()));
        // The console hung up: the host sees its connection closed.
        QTRY_VERIFY_WITH_TIMEOUT(!sockets.first() || sockets.first()->state() != QAbstractSocket::ConnectedState, 30000);
    }
};

// Runs the test class without a GUI application object; the moc include supplies the meta-object
// code for the class defined in this file.
QTEST_GUILESS_MAIN(TestLanCall)
#include "tst_lancall.moc"
