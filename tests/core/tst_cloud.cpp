/*
 * Checks the cloud channel of the shared API service in three layers: pure rule functions in the
 * cloud namespace are called directly, full calls then go through a simulator relay, and a
 * scripted QHttpServer supplies platform replies the relay cannot produce. Before each test,
 * init() puts the service on the cloud channel with gateway "gw-main" and root kRoot. It also
 * resets the relay's account, token lifetime, failure switches, counters and call log, so counts
 * such as cloudLogins start from zero in every test. Calls run to completion through
 * QCoro::waitFor, and the assertions then read the simulator's counters and its log of received
 * calls.
 */
#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "HostSimulator.h"
#include "HttpEndpoint.h"
#include "net/ApiService.h"
#include "net/CloudProtocol.h"
#include "net/GatewayLanApi.h"

// The cloud channel against the simulator's relay on 127.0.0.21, plus a
// scripted platform on 127.0.0.22 for replies the relay never gives.
namespace {
const QString kSimAddress = QStringLiteral("127.0.0.21");
// Port of the relay's cloud side; kRoot must name this same address and port.
constexpr quint16 kCloudPort = 18080;
const QString kRoot = QStringLiteral("http://127.0.0.21:18080");
const QString kScriptedAddress = QStringLiteral("127.0.0.22");
constexpr quint16 kScriptedPort = 18081;
const QString kScriptedRoot = QStringLiteral("http://127.0.0.22:18081");
// 7,200,000 ms; init() makes the relay report this lifetime for every token it issues.
constexpr qint64 kTwoHours = 2 * 60 * 60 * 1000;
} // namespace

// Qt Test runs each private slot as a test in declaration order, calling init() before each one;
// "_data" slots supply the rows for the slot of the same name.
class TestCloud : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // Second simulator with no cloud port; it only receives calls that the relay forwards for a
    // mapped gateway.
    std::unique_ptr<HostSimulator> _otherHost;

    // Request body shared by every forwarded call; the relay's reply to it is expected to contain
    // system_name.
    static QJsonObject settingsRequest()
    {
        return HostSettings::requestProperties(QJsonObject{{QStringLiteral("system_name"), QStringLiteral("x")}});
    }

    // Blocks until the call finishes, because QCoro::waitFor spins the event loop meanwhile. The
    // default selector "deviceGateway" resolves to the currently chosen gateway, as the selector
    // table shows.
    ReplyValue call(const QString &gateway = QStringLiteral("deviceGateway"),
                    const QString &functionId = QStringLiteral("get_sps"))
    {
        return QCoro::waitFor(testApi().invokeFunctions(functionId, settingsRequest(), gateway));
    }

    // devices() must not be empty. A missing deviceDetail or id key yields an empty string,
    // because toObject and toString fall back to empty values.
    QString firstDeviceId() const
    {
        return _sim->devices().first().toObject().value(QStringLiteral("deviceDetail")).toObject().value(QStringLiteral("id")).toString();
    }

    // Keeps only cloud-channel calls to /device/instance/ paths, in the order logged, so logins,
    // property reads and LAN traffic are left out.
    QStringList functionPathsLogged() const
    {
        QStringList paths;
        for (const HostSimulator::ReceivedCall &call : _sim->calls()) {
            if (call.channel == HostSimulator::ReceivedCall::Channel::Cloud
                && call.path.startsWith(QLatin1String("/device/instance/")))
                paths << call.path;
        }
        return paths;
    }

    // Makes the relay hold back forwarded calls from the next login on, so
    // that the request after that login (the retry) is the slow one.
    void slowAfterNextLogin(int slowMs)
    {
        // The connection is allocated on the heap so that the lambda can hold it, disconnect
        // itself after the first login and delete it; the slowdown is therefore set only once.
        auto *connection = new QMetaObject::Connection;
        *connection = connect(_sim.get(), &HostSimulator::callReceived, this,
                              [this, connection, slowMs](const HostSimulator::ReceivedCall &call) {
            // Forwarded calls made before the login pass at full speed, so the token rejection
            // arrives quickly and only the resend after it is held back.
            if (call.path != QLatin1String("/authorize/login"))
                return;
            _sim->setCloudSlowMs(slowMs);
            disconnect(*connection);
            delete connection;
        });
    }

private slots:
    // A failed QVERIFY here aborts the whole run, since every test needs both hosts.
    void initTestCase()
    {
        _sim = startSimulator(kSimAddress, kCloudPort);
        QVERIFY(_sim);
        _otherHost = startSimulator(QStringLiteral("127.0.0.23"));
        QVERIFY(_otherHost);
    }

    void init()
    {
        resetConsoleState();
        switchChannel(QStringLiteral("cloud"));
        switchCloudGateway(QStringLiteral("gw-main"));
        switchLanIp(kSimAddress);
        testApi().setApiRoot(kRoot);
        _sim->setCloudAccount(QString(), QString());
        _sim->setCloudTokenLifetimeMs(kTwoHours);
        _sim->setCloudWrongPassword(false);
        _sim->setCloudSlowMs(0);
        // Tokens issued in earlier tests stop being accepted, so each test starts without a usable
        // token on the relay.
        _sim->invalidateCloudTokens();
        _sim->resetCounters();
        _sim->clearCalls();
        _otherHost->resetCounters();
    }

    // --- pure rules ----------------------------------------------------------

    void selectorPicksTarget_data()
    {
        // An empty selector, "gateway" and "deviceGateway" all pick the current gateway. Any other
        // text, even a different capitalisation, is used unchanged as a device id. With no gateway
        // chosen, the target comes out empty.
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("target");
        QTest::newRow("none") << "" << "gw1" << "gw1";
        QTest::newRow("gateway") << "gateway" << "gw1" << "gw1";
        QTest::newRow("deviceGateway") << "deviceGateway" << "gw1" << "gw1";
        QTest::newRow("deviceGateway, none chosen") << "deviceGateway" << "" << "";
        QTest::newRow("device id") << "dev-7" << "gw1" << "dev-7";
        QTest::newRow("other capitalisation is a device id") << "Gateway" << "gw1" << "Gateway";
    }
    void selectorPicksTarget()
    {
        QFETCH(QString, selector);
        QFETCH(QString, current);
        QFETCH(QString, target);
        // targetFor takes the selector first and the current gateway second.
        QCOMPARE(cloud::targetFor(selector, current), target);
    }

    void apiRootRule_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://cloud.example.com/api" << true;
        QTest::newRow("loopback http") << "http://127.0.0.21:18080" << true;
        QTest::newRow("other loopback http") << "http://127.9.9.9" << true;
        QTest::newRow("localhost http") << "http://localhost:8080" << true;
        QTest::newRow("ipv6 loopback http") << "http://[::1]:8080" << true;
        QTest::newRow("plain http") << "http://example.invalid" << false;
        QTest::newRow("plain http, private address") << "http://192.168.1.9" << false;
        QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.invalid" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("no host") << "https://" << false;
    }
    void apiRootRule()
    {
        QFETCH(QString, root);
        QFETCH(bool, accepted);
        // apiRootProblem returns an empty optional when the root is acceptable and a problem
        // otherwise.
        QCOMPARE(!cloud::apiRootProblem(root).has_value(), accepted);
    }

    void tokenValidity_data()
    {
        // Validity is expires minus a 10,000 ms margin, for a whole positive number above the
        // margin; every other value gives 0. For example, 7,200,000 gives 7,190,000, 10,001 gives
        // 1 and 10,000 gives 0.
        QTest::addColumn<QJsonValue>("expires");
        QTest::addColumn<qint64>("validity");
        QTest::newRow("two hours") << QJsonValue(double(kTwoHours)) << kTwoHours - 10000;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0);
        QTest::newRow("exactly the margin") << QJsonValue(10000) << qint64(0);
        QTest::newRow("below the margin") << QJsonValue(5000) << qint64(0);
        QTest::newRow("just above") << QJsonValue(10001) << qint64(1);
        QTest::newRow("text") << QJsonValue(QStringLiteral("7200000")) << qint64(0);
        QTest::newRow("fraction") << QJsonValue(7200000.5) << qint64(0);
        QTest::newRow("negative") << QJsonValue(-7200000) << qint64(0);
    }
    void tokenValidity()
    {
        QFETCH(QJsonValue, expires);
        QFETCH(qint64, validity);
        // expiresOf reads the JSON value, and validityFor then applies the margin.
        QCOMPARE(cloud::validityFor(cloud::expiresOf(expires)), validity);
    }

    void unwrapsStatusAndResult_data()
    {
        // Only a numeric status of 200 (200.0 counts) together with a result key unwraps to the
        // result alone. Everything else comes back whole, and textForm lists object keys in sorted
        // order.
        QTest::addColumn<QString>("platformReply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("rejectsToken");
        QTest::newRow("ok object") << R"({"status":200,"result":{"a":1}})" << R"({"a":1})" << false;
        QTest::newRow("ok text") << R"({"status":200,"result":"succeed"})" << "succeed" << false;
        QTest::newRow("ok null") << R"({"status":200,"result":null})" << "null" << false;
        QTest::newRow("ok written as 200.0") << R"({"status":200.0,"result":1})" << "1" << false;
        QTest::newRow("failure keeps object") << R"({"status":500,"result":"x"})" << R"({"result":"x","status":500})"
                                              << false;
        QTest::newRow("no result") << R"({"status":200,"message":"m"})" << R"({"message":"m","status":200})" << false;
        QTest::newRow("list") << "[1,2,3]" << "[1,2,3]" << false;
        QTest::newRow("401 keeps object") << R"({"status":401,"result":"x"})" << R"({"result":"x","status":401})"
                                          << true;
        // Only a top-level numeric 401 rejects the token; the text "401", 401.5 and a 401 nested
        // inside result do not.
        QTest::newRow("401 without result") << R"({"status":401})" << R"({"status":401})" << true;
        // The platform's status is a number: text that looks like one is
        // not its verdict.
        QTest::newRow("status 200 as text") << R"({"status":"200","result":1})" << R"({"result":1,"status":"200"})"
                                            << false;
        QTest::newRow("status 401 as text") << R"({"status":"401"})" << R"({"status":"401"})" << false;
        QTest::newRow("status 401.5") << R"({"status":401.5})" << R"({"status":401.5})" << false;
        // Here unwrap returns the inner object, yet isStatus401 still looks only at the outer
        // status of 200.
        QTest::newRow("401 inside result") << R"({"status":200,"result":{"status":401}})" << R"({"status":401})"
                                           << false;
    }
    void unwrapsStatusAndResult()
    {
        QFETCH(QString, platformReply);
        QFETCH(QString, expected);
        QFETCH(bool, rejectsToken);
        // Every row is valid JSON, so the optional returned by parseJsonValue is always set here.
        const QJsonValue parsed = *parseJsonValue(platformReply);
        QCOMPARE(cloud::unwrap(parsed).textForm(), expected);
        QCOMPARE(cloud::isStatus401(parsed), rejectsToken);
    }

    // --- against the relay ---------------------------------------------------

    void forwardsCallAndUnwrapsResult()
    {
        const ReplyValue reply = call();
        QVERIFY2(reply.isObject(), qPrintable(reply.textForm()));
        QVERIFY(reply.object().contains(QStringLiteral("system_name")));
        const HostSimulator::ReceivedCall lastCall = _sim->calls().last();
        // The target sits in the path before the fixed functionIdLan segment, and the function id
        // travels separately from the path.
        QCOMPARE(lastCall.path, QStringLiteral("/device/instance/gw-main/function/functionIdLan"));
        QCOMPARE(lastCall.target, QStringLiteral("gw-main"));
        QCOMPARE(lastCall.functionId, QStringLiteral("get_sps"));
        // Exactly one login is expected, because init() left no token that the relay accepts.
        QCOMPARE(_sim->counters().cloudLogins, 1);
    }

    void tenSimultaneousCallsShareOneLogin()
    {
        // The slowed login keeps all ten calls waiting on it. QCoro tasks run eagerly up to their
        // first suspension, so the first call has already started the login by the time the next
        // line checks for it.
        _sim->setCloudLoginSlowMs(200);   // all ten are waiting while the login runs
        std::vector<QCoro::Task<ReplyValue>> calls;
        for (int i = 0; i < 10; ++i)
            calls.push_back(testApi().invokeFunctions(QStringLiteral("get_sps"), settingsRequest(),
                                                                   QStringLiteral("deviceGateway")));
        QVERIFY(testApi().isLoginInProgress());
        for (auto &task : calls) {
            const ReplyValue reply = QCoro::waitFor(std::move(task));
            QVERIFY2(reply.isObject(), qPrintable(reply.textForm()));
        }
        _sim->setCloudLoginSlowMs(0);
        // The callers share a single login, and each of the ten is forwarded once it succeeds.
        QCOMPARE(_sim->counters().cloudLogins, 1);
        QCOMPARE(_sim->counters().cloudFunctionCalls, 10);
        QVERIFY(!testApi().isLoginInProgress());
    }

    void failedSharedLoginReachesEveryCaller()
    {
        // All three calls, each with an empty selector, wait on one login that fails; each gets
        // that failure, and none of them is forwarded.
        _sim->setCloudWrongPassword(true);
        std::vector<QCoro::Task<ReplyValue>> calls;
        for (int i = 0; i < 3; ++i)
            calls.push_back(testApi().invokeFunctions(QStringLiteral("get_sps"), settingsRequest(), QString()));
        for (auto &task : calls) {
            const ReplyValue reply = QCoro::waitFor(std::move(task));
            QVERIFY(reply.isError());
            QVERIFY2(reply.errorMessage().startsWith(QLatin1String("Network error: ")), qPrintable(reply.errorMessage()));
        }
        QCOMPARE(_sim->counters().cloudLoginFailures, 1);
        QCOMPARE(_sim->counters().cloudFunctionCalls, 0);
        // The next call tries again instead of keeping the failure.
        _sim->setCloudWrongPassword(false);
        // A failed login is not remembered, so this call logs in afresh and succeeds.
        QVERIFY(call().isObject());
    }

    void tokenTrustFollowsReportedLifetime_data()
    {
        // A lifetime of -1 makes the relay leave out "expires". With validity 0 the token is never
        // trusted, so the second call logs in again, and a refresh delay of -1 means no refresh is
        // scheduled.
        QTest::addColumn<qint64>("lifetime");   // negative: "expires" left out
        QTest::addColumn<int>("loginsForTwoCalls");
        QTest::addColumn<qint64>("refreshAfter");
        QTest::newRow("two hours") << kTwoHours << 1 << kTwoHours - 10000;
        QTest::newRow("missing expires") << qint64(-1) << 2 << qint64(-1);
        QTest::newRow("exactly 10000") << qint64(10000) << 2 << qint64(-1);
        QTest::newRow("below 10000") << qint64(3000) << 2 << qint64(-1);
    }
    void tokenTrustFollowsReportedLifetime()
    {
        QFETCH(qint64, lifetime);
        QFETCH(int, loginsForTwoCalls);
        QFETCH(qint64, refreshAfter);
        // The clock is frozen so that time passing between the two calls cannot affect trust; only
        // the reported lifetime decides.
        const qint64 frozen = QDateTime::currentMSecsSinceEpoch();
        testApi().setClock([frozen] { return frozen; });   // no time passes between the calls
        _sim->setCloudTokenLifetimeMs(lifetime);
        QVERIFY(call().isObject());
        QVERIFY(call().isObject());
        QCOMPARE(_sim->counters().cloudLogins, loginsForTwoCalls);
        QCOMPARE(testApi().scheduledRefreshMs(), refreshAfter);
        QCOMPARE(testApi().isTokenTrusted(), loginsForTwoCalls == 1);
    }

    void tokenTrustedUntilTenSecondsBeforeExpiry()
    {
        // The clock is captured by reference, so advancing this local variable moves the service's
        // clock; the starting value is arbitrary.
        qint64 clock = 1'700'000'000'000;
        testApi().setClock([&clock] { return clock; });
        QVERIFY(call().isObject());
        QCOMPARE(testApi().tokenObtainedAtMs(), clock);
        QCOMPARE(testApi().tokenValidityMs(), kTwoHours - 10000);
        QCOMPARE(testApi().scheduledRefreshMs(), kTwoHours - 10000);

        // Now 7,189,999 ms after the login, one millisecond inside the validity, so the token is
        // reused without a login.
        clock += kTwoHours - 10000 - 1;
        QVERIFY(testApi().isTokenTrusted());
        QVERIFY(call().isObject());
        QCOMPARE(_sim->counters().cloudLogins, 1);

        // At exactly 7,190,000 ms trust has ended, which shows that the end of validity is
        // exclusive.
        clock += 1;
        QVERIFY(!testApi().isTokenTrusted());
        QVERIFY(call().isObject());
        QCOMPARE(_sim->counters().cloudLogins, 2);
        // The lambda refers to a local variable, so the default clock is restored before that
        // variable goes out of scope.
        testApi().setClock({});
    }

    void refreshTimerLogsInAgainInTheBackground()
    {
        // 10,300 minus the 10,000 ms margin gives 300 ms of trust, and that is also the delay
        // before the refresh.
        _sim->setCloudTokenLifetimeMs(10300);   // trusted for 300 ms
        QVERIFY(call().isObject());
        QCOMPARE(_sim->counters().cloudLogins, 1);
        QCOMPARE(testApi().scheduledRefreshMs(), qint64(300));
        const QString first = testApi().accessToken();
        // QTRY polls until the timer's background login happens, with no call made to trigger it.
        QTRY_COMPARE(_sim->counters().cloudLogins, 2);
        QTRY_VERIFY(testApi().accessToken() != first);
        // Each refresh schedules the next one.
        QCOMPARE(testApi().scheduledRefreshMs(), qint64(300));
        // Background logins made after this point get a two-hour token again.
        _sim->setCloudTokenLifetimeMs(kTwoHours);
    }

    void http401LogsInAgainAndResends()
    {
        QVERIFY(call().isObject());
        // The next forwarded call is refused with HTTP 401. The service then logs in and resends,
        // which makes three forwarded calls in all (the first call, the rejected one and the
        // resend), two logins and one rejection.
        _sim->rejectNextTokenWithHttp401();
        const ReplyValue reply = call();
        QVERIFY2(reply.isObject(), qPrintable(reply.textForm()));
        QCOMPARE(_sim->counters().cloudLogins, 2);
        QCOMPARE(_sim->counters().cloudFunctionCalls, 3);
        QCOMPARE(_sim->counters().cloudRejected, 1);
    }

    void status401InBodyLogsInAgainAndResends()
    {
        QVERIFY(call().isObject());
        // Here the rejection arrives as status 401 inside the reply body. The resent call's result
        // is still unwrapped, so system_name is visible.
        _sim->rejectNextTokenWithStatus401InBody();
        const ReplyValue reply = call();
        QVERIFY2(reply.isObject(), qPrintable(reply.textForm()));
        QVERIFY(reply.object().contains(QStringLiteral("system_name")));
        QCOMPARE(_sim->counters().cloudLogins, 2);
        QCOMPARE(_sim->counters().cloudFunctionCalls, 3);
    }

    void timeoutTexts_data()
    {
        // The error text names the stage that timed out: the first request, the resend after HTTP
        // 401, or the resend after a status 401 in the body.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first request") << "none" << "Cloud request timeout: get_sps";
        QTest::newRow("after HTTP 401") << "http401" << "Cloud retry timeout: get_sps";
        QTest::newRow("after status 401") << "body401" << "Cloud 401 retry timeout: get_sps";
    }
    void timeoutTexts()
    {
        QFETCH(QString, flow);
        QFETCH(QString, expected);
        QCOMPARE(testApi().cloudRequestTimeoutMs(), 15000);
        QVERIFY(call().isObject());   // a token in hand
        // Only the forwarded call is cut short: the re-login keeps its own,
        // generous limit, however slowly a loaded machine runs it.
        testApi().setCloudRequestTimeoutMs(200);
        QCOMPARE(testApi().cloudLoginTimeoutMs(), 15000);
        if (flow == QLatin1String("none")) {
            _sim->setCloudSlowMs(1000);
        } else {
            if (flow == QLatin1String("http401"))
                _sim->rejectNextTokenWithHttp401();
            else
                _sim->rejectNextTokenWithStatus401InBody();
            // Only the forwarded calls after the re-login are slowed, so the rejection itself
            // comes back in time.
            slowAfterNextLogin(1000);
        }
        const ReplyValue reply = call();
        QVERIFY(reply.isError());
        QCOMPARE(reply.errorMessage(), expected);
        // For errors, textForm adds an "Exception: " prefix to the message.
        QVERIFY(reply.textForm().startsWith(QLatin1String("Exception: ")));
        _sim->setCloudSlowMs(0);
        // The relay still holds the slowed replies: let them go (or be
        // dropped with their connections) before the next case.
        QTRY_COMPARE_WITH_TIMEOUT(hostsim::delayedRepliesPending(), 0, 10000);
    }

    void wrongAccountGivesNetworkError()
    {
        // The relay expects "right-pass" while the service is given "wrong-pass", so the login is
        // refused.
        _sim->setCloudAccount(QStringLiteral("operator"), QStringLiteral("right-pass"));
        QCoro::waitFor(testApi().setCredentials(QStringLiteral("operator"), QStringLiteral("wrong-pass")));
        // LogCapture collects the log lines written from this point on.
        LogCapture log;
        const ReplyValue reply = call();
        QVERIFY(reply.isError());
        QVERIFY(reply.errorMessage().startsWith(QLatin1String("Network error: ")));
        // The error passes on the platform's reason, while the log keeps neither the username nor
        // the password.
        QVERIFY(reply.errorMessage().contains(QLatin1String("Invalid username or password")));
        QVERIFY(log.contains(QStringLiteral("[Login] 登录失败: 用户名或密码错误")));
        QVERIFY(!log.contains(QStringLiteral("wrong-pass")));
        QVERIFY(!log.contains(QStringLiteral("operator")));
        // Once the login has failed, the function call is never forwarded.
        QCOMPARE(_sim->counters().cloudFunctionCalls, 0);
    }

    void accountAndTokenNeverLogged()
    {
        _sim->setCloudAccount(QStringLiteral("acct-user"), QStringLiteral("acct-secret"));
        // The username is padded with spaces, and the calls below are still expected to succeed
        // against the relay's account.
        QCoro::waitFor(testApi().setCredentials(QStringLiteral("  acct-user "), QStringLiteral("acct-secret")));
        LogCapture log;
        QVERIFY(call().isObject());
        // Forcing a 401 makes a second login, so the token-success log line is written during this
        // test too.
        _sim->rejectNextTokenWithHttp401();
        QVERIFY(call().isObject());
        const QString token = testApi().accessToken();
        QVERIFY(!token.isEmpty());
        QVERIFY(log.contains(QStringLiteral("[Login] Token 获取成功")));
        // Every captured line is checked for the username, the password and the token currently
        // held.
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(QLatin1String("acct-user")) && !line.contains(QLatin1String("acct-secret"))
                         && !line.contains(token),
                     qPrintable(line));
        }
    }

    void plainHttpRootRefusedBeforeSending()
    {
        // This is plain http to a host that is not loopback, so the apiRootRule table refuses it.
        testApi().setApiRoot(QStringLiteral("http://example.invalid"));
        auto task = testApi().invokeFunctions(QStringLiteral("get_sps"), settingsRequest(),
                                                           QStringLiteral("deviceGateway"));
        // Refused without a turn of the event loop: nothing was resolved or sent.
        QVERIFY(task.isReady());
        const ReplyValue reply = QCoro::waitFor(std::move(task));
        QVERIFY(reply.isError());
        QVERIFY2(reply.errorMessage().contains(QLatin1String("refused")), qPrintable(reply.errorMessage()));

        // login is refused in the same synchronous way and reports the failure as a Network error.
        auto login = testApi().login();
        QVERIFY(login.isReady());
        const ApiService::LoginOutcome outcome = QCoro::waitFor(std::move(login));
        QVERIFY(!outcome.result);
        QVERIFY(outcome.error.startsWith(QLatin1String("Network error: ")));

        // readProperties fails with its own error prefix.
        auto read = testApi().readProperties({QStringLiteral("temp_current")}, QStringLiteral("d1"));
        QVERIFY(read.isReady());
        QVERIFY(QCoro::waitFor(std::move(read)).errorMessage().startsWith(QLatin1String("Failed to make request: ")));
    }

    void noApiRootGivesClearErrorAndLanStillWorks()
    {
        // With an empty root, the cloud channel reports that it is not configured.
        testApi().setApiRoot(QString());
        const ReplyValue reply = call();
        QVERIFY(reply.isError());
        QVERIFY(reply.errorMessage().contains(QLatin1String("not configured")));

        // The LAN channel goes to the address init() set with switchLanIp and does not use the API
        // root.
        switchChannel(QStringLiteral("lan"));
        const ReplyValue lan = call();
        QVERIFY2(lan.isObject(), qPrintable(lan.textForm()));
    }

    void refusedConnectionIsAnErrorValue()
    {
        // Nothing listens on this port, so the connection is refused, and this comes back as an
        // error value rather than an exception.
        testApi().setApiRoot(QStringLiteral("http://127.0.0.24:18089"));
        const ReplyValue reply = call();
        QVERIFY(reply.isError());
        QVERIFY2(reply.errorMessage().startsWith(QLatin1String("Network error: ")), qPrintable(reply.errorMessage()));
    }

    void emptyGatewayIdGoesToDoubleSlashPath()
    {
        // With no gateway chosen, "deviceGateway" resolves to an empty target, which leaves an
        // empty path segment.
        switchCloudGateway(QString());
        const ReplyValue reply = call(QStringLiteral("deviceGateway"));
        QCOMPARE(functionPathsLogged(), QStringList{QStringLiteral("/device/instance//function/functionIdLan")});
        // The platform knows no such gateway: its answer comes back whole.
        QVERIFY(reply.isObject());
        // The 404 status is not 200, so unwrap returns the platform's object whole instead of an
        // error.
        QCOMPARE(reply.object().value(QStringLiteral("status")).toInt(), 404);
    }

    void deviceSelectorGoesToThatDevice()
    {
        const QString deviceId = firstDeviceId();
        QVERIFY(!deviceId.isEmpty());
        // Passing the device id as the selector puts that id in the path in place of a gateway.
        call(deviceId, QStringLiteral("getUpsConfig"));
        QCOMPARE(functionPathsLogged(),
                 QStringList{QStringLiteral("/device/instance/") + deviceId + QStringLiteral("/function/functionIdLan")});
    }

    void targetIsOnePathSegment()
    {
        // An id that looks like a path cannot reach another resource.
        const QString segment = cloud::pathSegment(QStringLiteral("a/../b?x#y"));
        // "/", "?" and "#" are percent-encoded so that the id stays a single path segment; the
        // dots are kept, since inside a segment they cannot climb the path.
        QCOMPARE(segment, QStringLiteral("a%2F..%2Fb%3Fx%23y"));
        // The root's trailing slash and the path's leading slash are joined without doubling,
        // while an empty segment in the path is kept as it is.
        const QUrl url = cloud::urlFor(QStringLiteral("https://cloud.example.com/api/"),
                                       QStringLiteral("/device/instance/") + segment + QStringLiteral("/function/functionIdLan"));
        QCOMPARE(url.toEncoded(), QByteArray("https://cloud.example.com/api/device/instance/a%2F..%2Fb%3Fx%23y/function/functionIdLan"));
        QCOMPARE(cloud::urlFor(QStringLiteral("https://h"), QStringLiteral("/device/instance//function/functionIdLan")).toEncoded(),
                 QByteArray("https://h/device/instance//function/functionIdLan"));
    }

    void chosenGatewayReachesItsHost()
    {
        // The relay hands calls for gw-other to the second host, which therefore counts the call,
        // not the relay.
        _sim->mapGateway(QStringLiteral("gw-other"), _otherHost.get());
        switchCloudGateway(QStringLiteral("gw-other"));
        QVERIFY(call(QStringLiteral("gateway")).isObject());
        QCOMPARE(_otherHost->counters().functionCalls, 1);
    }

    void readPropertiesLogsInOn401()
    {
        const QString deviceId = firstDeviceId();
        const ReplyValue reply = QCoro::waitFor(testApi().readProperties(
            {QStringLiteral("temp_current"), QStringLiteral("humi_current")}, deviceId));
        // Property reads come back as raw text rather than as an unwrapped object.
        QVERIFY2(reply.isText(), qPrintable(reply.textForm()));
        QVERIFY(reply.rawText().contains(QLatin1String("temp_current")));
        QCOMPARE(_sim->counters().cloudLogins, 1);
        // init() dropped the token, so the first read is refused, and a login followed by a second
        // read succeeds.
        QCOMPARE(_sim->counters().cloudPropertyReads, 2);   // first without a token, then again
    }

    // --- replies the relay never gives ------------------------------------------

    void malformedPlatformReplies_data()
    {
        // Each row scripts the login body, the login status and the function reply body.
        QTest::addColumn<QByteArray>("loginBody");
        QTest::addColumn<int>("loginStatus");
        QTest::addColumn<QByteArray>("functionBody");
        QTest::addColumn<QString>("errorPrefix");
        const QByteArray goodLogin = R"({"status":200,"result":{"token":"t","expires":7200000}})";
        // A login whose result is not an object, is missing, is not JSON or has an HTTP 500 status
        // fails as a Network error.
        QTest::newRow("result is text") << QByteArray(R"({"status":200,"result":"t"})") << 200 << QByteArray("{}")
                                        << "Network error: ";
        QTest::newRow("result missing") << QByteArray(R"({"status":200})") << 200 << QByteArray("{}") << "Network error: ";
        QTest::newRow("login not JSON") << QByteArray("<html>") << 200 << QByteArray("{}") << "Network error: ";
        QTest::newRow("login 500") << QByteArray("{}") << 500 << QByteArray("{}") << "Network error: Failed to load data: 500";
        // With a good login, a function reply that is not JSON or is empty fails as an invalid
        // cloud reply.
        QTest::newRow("reply not JSON") << goodLogin << 200 << QByteArray("<html>oops</html>") << "Invalid cloud reply: ";
        QTest::newRow("reply empty") << goodLogin << 200 << QByteArray() << "Invalid cloud reply: ";
    }
    void malformedPlatformReplies()
    {
        QFETCH(QByteArray, loginBody);
        QFETCH(int, loginStatus);
        QFETCH(QByteArray, functionBody);
        QFETCH(QString, errorPrefix);

        // The server lives only for the current row, so its port is freed before the next one. The
        // handlers capture the row's data by reference, which is fine because the server is
        // destroyed inside this scope.
        QHttpServer platform;
        platform.route(QStringLiteral("/authorize/login"), [&](const QHttpServerRequest &) {
            return QHttpServerResponse(QByteArrayLiteral("application/json"), loginBody,
                                       static_cast<QHttpServerResponse::StatusCode>(loginStatus));
        });
        // <arg> stands for the target segment, whatever id the call uses.
        platform.route(QStringLiteral("/device/instance/<arg>/function/functionIdLan"),
                       [&](const QString &, const QHttpServerRequest &) {
                           return QHttpServerResponse(QByteArrayLiteral("text/plain"), functionBody);
                       });
        // listen returns the port it bound; comparing it with kScriptedPort confirms that the
        // fixed port the root names was obtained.
        QVERIFY(platform.listen(QHostAddress(kScriptedAddress), kScriptedPort) == kScriptedPort);
        testApi().setApiRoot(kScriptedRoot);

        const ReplyValue reply = call();
        QVERIFY(reply.isError());
        QVERIFY2(reply.errorMessage().startsWith(errorPrefix), qPrintable(reply.errorMessage()));
    }

    void cleanupTestCase()
    {
        // Both simulators are shut down inside the test run rather than when the fixture is
        // destroyed.
        _sim.reset();
        _otherHost.reset();
    }
};

// Runs the fixture under a QCoreApplication without a GUI. The moc include that follows is needed
// because a Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCloud)
#include "tst_cloud.moc"
