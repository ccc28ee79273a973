/*
 * Drives the API service's cloud login against a local QHttpServer that serves the login,
 * function-call and property-read paths. Each request is recorded into _seen as its path, content
 * type, access-token header and parsed body, and is answered from per-test script fields.
 * initTestCase installs the routes once and starts listening. init resets the channel, gateway,
 * API root and every script field before each test, so a test sets only what it changes. Tests
 * call the service synchronously through QCoro::waitFor and check both the replies and what
 * reached the server.
 */
#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "GatedSecretStore.h"
#include "TestSupport.h"
#include "app/AppConfig.h"
#include "net/ApiService.h"

// Login, account and token handling of the cloud channel against a scripted
// platform on 127.0.0.71, which records exactly what reaches it.
namespace {
// kAddress, kPort and kRoot must agree: the server listens on kAddress at kPort, and kRoot is the
// API root that init hands to the service.
const QString kAddress = QStringLiteral("127.0.0.71");
constexpr quint16 kPort = 18171;
const QString kRoot = QStringLiteral("http://127.0.0.71:18171");
// Used as the root for the "nobody answers" row, so the login fails for lack of a reply rather
// than with an HTTP status.
const QString kSilentRoot = QStringLiteral("http://127.0.0.72:18172");   // nobody listens there
// Default token lifetime in milliseconds, which init gives every successful login; refresh checks
// expect it minus 10000, so 7200000 - 10000 = 7190000.
constexpr qint64 kTwoHours = 2 * 60 * 60 * 1000;
constexpr qint64 kOneHour = 60 * 60 * 1000;

// One recorded request; token holds the raw X-Access-Token header bytes and is compared as bytes,
// so an unset header compares as empty.
struct Seen
{
    QString path;
    QByteArray contentType;
    QByteArray token;
    QJsonValue body;
};

// A body that parses as a JSON object or array comes back as that value; anything else, including
// an empty body or HTML, comes back as a string of the raw bytes, so comparisons never depend on a
// parse failure. Example: "[1]" gives an array, "<html>" gives the string "<html>".
QJsonValue parsed(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QString::fromUtf8(bytes));
}
} // namespace

class TestCloudLogin : public QObject
{
    Q_OBJECT

    QHttpServer _platform;
    // Every request in arrival order, across all three routes; init clears it.
    QList<Seen> _seen;
    // Counts only scripted-success logins and also numbers the tokens: the n-th successful login
    // hands out tok-n, so tok-1 means exactly one login happened.
    int _logins = 0;
    // Login reply: status, and either a scripted body or a good one whose
    // "expires" is _expires (Undefined: left out).
    int _loginStatus = 200;
    // A non-empty body makes the login route answer with it and _loginStatus, even when the status
    // is 200.
    QByteArray _loginBody;
    QJsonValue _expires;
    // Function replies to give, one per request, before the usual success.
    QList<QPair<int, QByteArray>> _functionReplies;
    // When set, function calls are answered with a redirect to this address.
    QByteArray _redirectTo;
    // When set, logins are answered with this redirect status to _loginRedirectTo.
    int _loginRedirect = 0;
    QByteArray _loginRedirectTo;
    // Holds the deployment file written by useDeploymentDefaultAccount for the whole test case.
    QTemporaryDir _dir;

    // Appends before the route picks its reply, so redirected, scripted and failing requests are
    // all counted; every route discards the Ok response it returns.
    QHttpServerResponse record(const QHttpServerRequest &request)
    {
        _seen.append(Seen{request.url().path(), request.value("Content-Type"), request.value("X-Access-Token"),
                          parsed(request.body())});
        return QHttpServerResponse(QHttpServerResponse::StatusCode::Ok);
    }

    // Matches a substring of the path, so "/function/" finds calls for any device id.
    QList<Seen> seenAt(const QString &pathPart) const
    {
        QList<Seen> found;
        for (const Seen &s : _seen) {
            if (s.path.contains(pathPart))
                found << s;
        }
        return found;
    }

    // Keeps only lines with the login prefix, so other logging from the service cannot shift the
    // positions the login test compares.
    static QStringList loginLines(const LogCapture &log)
    {
        QStringList lines;
        for (const QString &line : log.lines()) {
            if (line.startsWith(QLatin1String("[Login] ")))
                lines << line;
        }
        return lines;
    }

    // Calls get_sps with parameters {"a":1} through the deviceGateway route and waits for it; with
    // no trusted token the service logs in first, so both the login and the call land in _seen.
    ReplyValue call()
    {
        return QCoro::waitFor(testApi().invokeFunctions(
            QStringLiteral("get_sps"), QJsonObject{{QStringLiteral("a"), 1}}, QStringLiteral("deviceGateway")));
    }

    // A deployment whose default cloud account is site-admin / site-pass.
    void useDeploymentDefaultAccount()
    {
        // Writes netconfig.json with the site-admin / site-pass account that the fallback rows of
        // the credential test expect, then selects the cloud channel and gateway gw-1 again.
        loadDeploymentWithDefaultAccount(_dir.filePath(QStringLiteral("netconfig.json")), kAddress, kRoot);
        switchChannel(QStringLiteral("cloud"));
        switchCloudGateway(QStringLiteral("gw-1"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        // Login route order: a set redirect wins over everything, then a scripted status or body,
        // and only otherwise a success with a fresh token.
        _platform.route(QStringLiteral("/authorize/login"), [this](const QHttpServerRequest &request) {
            record(request);
            if (_loginRedirect != 0) {
                QHttpServerResponse moved(static_cast<QHttpServerResponse::StatusCode>(_loginRedirect));
                moved.setHeader(QByteArrayLiteral("Location"), _loginRedirectTo);
                return moved;
            }
            // Either condition sends the scripted reply, so a 500 with an empty body still fails
            // instead of handing out a token.
            if (_loginStatus != 200 || !_loginBody.isEmpty())
                return QHttpServerResponse(QByteArrayLiteral("application/json"), _loginBody,
                                           static_cast<QHttpServerResponse::StatusCode>(_loginStatus));
            // Incremented only on this path, so redirected and scripted logins never raise
            // _logins.
            ++_logins;
            QJsonObject result;
            result.insert(QStringLiteral("token"), QStringLiteral("tok-%1").arg(_logins));
            // An undefined _expires leaves the field out of the result; init sets it to two hours.
            if (!_expires.isUndefined())
                result.insert(QStringLiteral("expires"), _expires);
            QJsonObject reply;
            reply.insert(QStringLiteral("status"), 200);
            reply.insert(QStringLiteral("result"), result);
            return QHttpServerResponse(reply);
        });
        // Function route, where <arg> is the device id: a set redirect wins, then queued replies
        // are used one per request in order, then the standard success whose result is {"ok":1}.
        _platform.route(QStringLiteral("/device/instance/<arg>/function/functionIdLan"),
                        [this](const QString &, const QHttpServerRequest &request) {
                            record(request);
                            if (!_redirectTo.isEmpty()) {
                                QHttpServerResponse moved(QHttpServerResponse::StatusCode::Found);
                                moved.setHeader(QByteArrayLiteral("Location"), _redirectTo);
                                return moved;
                            }
                            if (!_functionReplies.isEmpty()) {
                                // takeFirst makes a queued reply serve exactly one request; the
                                // retry after a re-login gets the standard success.
                                const QPair<int, QByteArray> next = _functionReplies.takeFirst();
                                return QHttpServerResponse(QByteArrayLiteral("application/json"), next.second,
                                                           static_cast<QHttpServerResponse::StatusCode>(next.first));
                            }
                            return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                                       QByteArrayLiteral(R"({"status":200,"result":{"ok":1}})"));
                        });
        _platform.route(QStringLiteral("/device/instance/<arg>/properties/_read"),
                        [this](const QString &, const QHttpServerRequest &request) {
                            record(request);
                            return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                                       QByteArrayLiteral(R"({"status":200,"result":[]})"));
                        });
        // listen returns the port it bound, so a busy port fails the whole test case here instead
        // of in every test.
        QCOMPARE(_platform.listen(QHostAddress(kAddress), kPort), kPort);
    }

    void init()
    {
        // Runs before every test so a scripted field, channel switch or changed root never leaks
        // into the next test.
        resetConsoleState();
        switchChannel(QStringLiteral("cloud"));
        switchCloudGateway(QStringLiteral("gw-1"));
        testApi().setApiRoot(kRoot);
        _seen.clear();
        _logins = 0;
        _loginStatus = 200;
        _loginBody.clear();
        // Every login lasts two hours unless a test changes _expires.
        _expires = QJsonValue(double(kTwoHours));
        _functionReplies.clear();
        _redirectTo.clear();
        _loginRedirect = 0;
        _loginRedirectTo.clear();
    }

    void loginLogLinesAndFailures_data()
    {
        // Status 0 makes the test use kSilentRoot instead of scripting a reply.
        QTest::addColumn<int>("status");   // 0: nobody answers
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");   // empty: the login succeeds
        QTest::addColumn<QStringList>("lines");   // after the first line, in order; each a line's beginning

        QTest::newRow("success") << 200 << QByteArray() << QString()
                                 << QStringList{QStringLiteral("[Login] 响应状态码: 200"), QStringLiteral("[Login] Token 获取成功")};
        QTest::newRow("wrong account")
            << 401 << QByteArray("{}") << QStringLiteral("Network error: Invalid username or password")
            << QStringList{QStringLiteral("[Login] 响应状态码: 401"), QStringLiteral("[Login] 登录失败: 用户名或密码错误"),
                           QStringLiteral("[Login] 网络错误: Invalid username or password")};
        QTest::newRow("server error")
            << 500 << QByteArray("{}") << QStringLiteral("Network error: Failed to load data: 500")
            << QStringList{QStringLiteral("[Login] 响应状态码: 500"), QStringLiteral("[Login] 登录失败: 状态码 500"),
                           QStringLiteral("[Login] 网络错误: Failed to load data: 500")};
        QTest::newRow("forbidden")
            << 403 << QByteArray("{}") << QStringLiteral("Network error: Failed to load data: 403")
            << QStringList{QStringLiteral("[Login] 响应状态码: 403"), QStringLiteral("[Login] 登录失败: 状态码 403"),
                           QStringLiteral("[Login] 网络错误: Failed to load data: 403")};
        // An HTTP 200 whose result is a string rather than an object must still fail; only the
        // error prefix is pinned, not the text after it.
        QTest::newRow("result not an object")
            << 200 << QByteArray(R"({"status":200,"result":"tok"})") << QStringLiteral("Network error: ")
            << QStringList{QStringLiteral("[Login] 响应状态码: 200"), QStringLiteral("[Login] 网络错误: ")};
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QStringLiteral("Network error: ")
                                  << QStringList{QStringLiteral("[Login] 响应状态码: 200"), QStringLiteral("[Login] 网络错误: ")};
        QTest::newRow("nobody answers") << 0 << QByteArray() << QStringLiteral("Network error: ")
                                        << QStringList{QStringLiteral("[Login] 网络错误: ")};
    }
    void loginLogLinesAndFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(QStringList, lines);
        // For status 0, _loginStatus stays at 200 and only the root changes; _loginBody is then
        // empty, so nothing is scripted.
        QString root = kRoot;
        if (status == 0)
            root = kSilentRoot;
        else
            _loginStatus = status;
        _loginBody = body;
        testApi().setApiRoot(root);

        LogCapture log;
        const ApiService::LoginOutcome outcome = QCoro::waitFor(testApi().login());

        const QStringList logged = loginLines(log);
        // The first login line always names the full login URL built from the root in use, even
        // when no server answers.
        QCOMPARE(logged.value(0), QStringLiteral("[Login] 正在获取 token: ") + root + QStringLiteral("/authorize/login"));
        // The count is exact, one more than the expected list, so an extra or missing login line
        // fails the row.
        QCOMPARE(logged.size(), lines.size() + 1);
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(logged.at(i + 1).startsWith(lines.at(i)), qPrintable(logged.at(i + 1)));
        if (error.isEmpty()) {
            QVERIFY(outcome.result);
            // tok-1 shows this was the first scripted-success login since init reset the counter.
            QCOMPARE(outcome.result->token, QStringLiteral("tok-1"));
            QCOMPARE(outcome.result->expires, kTwoHours);
        } else {
            QVERIFY(!outcome.result);
            QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
            // The logged failure is the one handed on.
            QCOMPARE(QStringLiteral("[Login] 网络错误: ") + outcome.error.mid(QStringLiteral("Network error: ").size()),
                     logged.last());
        }
    }

    // Checks what the first call sends once an account is set: the login with a JSON body, then
    // the call and a property read that both reuse the token from that login.
    void requestsCarryAccountTokenAndBodies()
    {
        QCoro::waitFor(testApi().setCredentials(QStringLiteral("op"), QStringLiteral("pw")));
        const ReplyValue reply = call();
        QCOMPARE(reply.textForm(), QStringLiteral(R"({"ok":1})"));

        const QList<Seen> logins = seenAt(QStringLiteral("/authorize/login"));
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().contentType, QByteArray("application/json"));
        QCOMPARE(logins.first().body,
                 QJsonValue(QJsonObject{{QStringLiteral("username"), QStringLiteral("op")}, {QStringLiteral("password"), QStringLiteral("pw")}}));

        const QList<Seen> calls = seenAt(QStringLiteral("/function/functionIdLan"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().path, QStringLiteral("/device/instance/gw-1/function/functionIdLan"));
        QCOMPARE(calls.first().contentType, QByteArray("application/json"));
        QCOMPARE(calls.first().token, QByteArray("tok-1"));
        // Properties carries the parameter object as compact JSON text, not as a nested object,
        // beside the fixed functionId and the function name in FunctionId.
        QCOMPARE(calls.first().body, QJsonValue(QJsonObject{{QStringLiteral("functionId"), QStringLiteral("functionIdLan")},
                                                            {QStringLiteral("FunctionId"), QStringLiteral("get_sps")},
                                                            {QStringLiteral("Properties"), QStringLiteral(R"({"a":1})")}}));

        const ReplyValue read = QCoro::waitFor(testApi().readProperties(
            {QStringLiteral("temp_current"), QStringLiteral("humi_current")}, QStringLiteral("dev-1")));
        // rawText is the whole reply envelope, while textForm gave only the result member,
        // {"ok":1}, of the function reply.
        QCOMPARE(read.rawText(), QStringLiteral(R"({"status":200,"result":[]})"));
        const QList<Seen> reads = seenAt(QStringLiteral("/properties/_read"));
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads.first().path, QStringLiteral("/device/instance/dev-1/properties/_read"));
        // Property reads use a different content type, with charset, from logins and function
        // calls.
        QCOMPARE(reads.first().contentType, QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(reads.first().token, QByteArray("tok-1"));
        // The read body is the bare array of property names, in the order given.
        QCOMPARE(reads.first().body,
                 QJsonValue(QJsonArray{QStringLiteral("temp_current"), QStringLiteral("humi_current")}));
    }

    void setCredentialsTrimsFallsBackToDefaultAndKeepsToken_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<QString>("expectedPassword");
        // Both parts are trimmed; a part that is blank after trimming falls back to the deployment
        // default for that part only, as the next rows show.
        QTest::newRow("own account, trimmed") << " bob " << "\tb-pass " << "bob" << "b-pass";
        QTest::newRow("blank password") << "bob" << "   " << "bob" << "site-pass";
        QTest::newRow("blank user") << "" << "b-pass" << "site-admin" << "b-pass";
        QTest::newRow("both empty") << "" << "" << "site-admin" << "site-pass";
    }
    void setCredentialsTrimsFallsBackToDefaultAndKeepsToken()
    {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(QString, expectedUser);
        QFETCH(QString, expectedPassword);
        useDeploymentDefaultAccount();
        // No account has been set since init, so this first login uses the deployment's site-admin
        // / site-pass.
        QVERIFY(call().isObject());   // logs in with the deployment default
        const QString token = testApi().accessToken();
        QCOMPARE(token, QStringLiteral("tok-1"));

        QCoro::waitFor(testApi().setCredentials(userName, password));

        QCOMPARE(testApi().userName(), expectedUser);
        // The chosen account is also persisted: the user name in storage and the password through
        // the secret store.
        QCOMPARE(testDeployment().loadCloudUsername(testStorage()), expectedUser);
        QCOMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())), expectedPassword);
        // The token in use stays in use until the next login.
        QCOMPARE(testApi().accessToken(), token);
        QVERIFY(testApi().isTokenTrusted());
        QVERIFY(call().isObject());
        // Still one login: changing the account keeps the current token trusted and forces no new
        // login.
        QCOMPARE(_logins, 1);

        // The next login (the platform rejects the token) uses the new account.
        _functionReplies << qMakePair(401, QByteArray("{}"));
        // The queued 401 rejects the token; the service logs in again with the new account and
        // retries, and the retry gets the standard success.
        QVERIFY(call().isObject());
        const QList<Seen> logins = seenAt(QStringLiteral("/authorize/login"));
        QCOMPARE(logins.size(), 2);
        QCOMPARE(logins.first().body, QJsonValue(QJsonObject{{QStringLiteral("username"), QStringLiteral("site-admin")},
                                                             {QStringLiteral("password"), QStringLiteral("site-pass")}}));
        QCOMPARE(logins.last().body, QJsonValue(QJsonObject{{QStringLiteral("username"), expectedUser},
                                                            {QStringLiteral("password"), expectedPassword}}));
    }

    void refreshIsRescheduledAtEachLogin()
    {
        ApiService &api = testApi();
        // -1 means no refresh is pending.
        QCOMPARE(api.scheduledRefreshMs(), qint64(-1));
        QVERIFY(call().isObject());
        // The refresh is scheduled 10000 ms before the reported lifetime ends: 7200000 - 10000.
        QCOMPARE(api.scheduledRefreshMs(), kTwoHours - 10000);

        // A re-login after a rejected token replaces the pending refresh.
        _expires = QJsonValue(double(kOneHour));
        _functionReplies << qMakePair(401, QByteArray("{}"));
        QVERIFY(call().isObject());
        QCOMPARE(_logins, 2);
        // The new lifetime replaces the old schedule: 3600000 - 10000 = 3590000.
        QCOMPARE(api.scheduledRefreshMs(), kOneHour - 10000);

        // A login that reports no lifetime leaves no refresh behind.
        _expires = QJsonValue();
        // An HTTP 200 whose JSON status is 401 also counts as a rejected token and makes the
        // service log in again.
        _functionReplies << qMakePair(200, QByteArray(R"({"status":401})"));
        QVERIFY(call().isObject());
        QCOMPARE(_logins, 3);
        // With no expires in the reply the validity is 0 and the earlier refresh is dropped rather
        // than kept.
        QCOMPARE(api.tokenValidityMs(), qint64(0));
        QCOMPARE(api.scheduledRefreshMs(), qint64(-1));

        // Untrusted: the next call logs in and schedules again.
        _expires = QJsonValue(double(kTwoHours));
        QVERIFY(call().isObject());
        // A token with no lifetime is not trusted, so this plain call logs in a fourth time.
        QCOMPARE(_logins, 4);
        QCOMPARE(api.scheduledRefreshMs(), kTwoHours - 10000);

        // Only a successful login reschedules: a failed one leaves the
        // pending refresh to try again later.
        _loginStatus = 500;
        _loginBody = "{}";
        _functionReplies << qMakePair(401, QByteArray("{}"));
        // The queued 401 forces a re-login, which gets the scripted 500, so the call fails with
        // the login's error.
        const ReplyValue failed = call();
        QVERIFY(failed.isError());
        QVERIFY2(failed.errorMessage().startsWith(QLatin1String("Network error: Failed to load data: 500")),
                 qPrintable(failed.errorMessage()));
        // The refresh scheduled by the last successful login is still pending.
        QCOMPARE(api.scheduledRefreshMs(), kTwoHours - 10000);
    }

    // The token goes to the configured API root only: a redirect elsewhere
    // is not followed, and the call fails instead.
    void tokenRequestsDoNotFollowRedirects()
    {
        // A bare TCP listener on another loopback address with a free port; it never replies and
        // serves only to show whether a connection was made.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.101")), 0));
        _redirectTo = QStringLiteral("http://127.0.0.101:%1/steal").arg(elsewhere.serverPort()).toUtf8();
        const ReplyValue reply = call();
        QVERIFY(!reply.isSucceed());
        // The call did reach the platform, so the failure comes from refusing the redirect, not
        // from an unreachable host.
        QVERIFY(!seenAt(QStringLiteral("/function/")).isEmpty());
        // The reply has been handled: had the redirect been followed, the
        // connection would have been made before it.
        QCoreApplication::processEvents();
        QVERIFY(!elsewhere.hasPendingConnections());
    }

    // The login carries the account's password in its body, which a 307 or
    // 308 would carry along unchanged: the redirect is not followed, the
    // other address never sees a connection, and the login fails.
    void loginFollowsNoRedirect_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("308") << 308;
    }
    void loginFollowsNoRedirect()
    {
        QFETCH(int, status);
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.101")), 0));
        // The login route now answers only with this redirect to the listener.
        _loginRedirect = status;
        _loginRedirectTo = QStringLiteral("http://127.0.0.101:%1/authorize/login").arg(elsewhere.serverPort()).toUtf8();
        QCoro::waitFor(testApi().setCredentials(QStringLiteral("operator"), QStringLiteral("s3cret-pass")));
        const ApiService::LoginOutcome outcome = QCoro::waitFor(testApi().login());
        QVERIFY(!outcome.result);
        // The error names the redirect status, such as 307.
        QVERIFY2(outcome.error.contains(QString::number(status)), qPrintable(outcome.error));
        // Exactly one login reached the platform, so the refused redirect caused no retry.
        QCOMPARE(seenAt(QStringLiteral("/authorize/login")).size(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!elsewhere.hasPendingConnections());
    }

    void backOnTheLanTheRefreshStops()
    {
        ApiService &api = testApi();
        QVERIFY(call().isObject());
        QCOMPARE(api.scheduledRefreshMs(), kTwoHours - 10000);
        // Switching to the LAN channel clears the pending refresh.
        switchChannel(QStringLiteral("lan"));
        QCOMPARE(api.scheduledRefreshMs(), qint64(-1));
    }

    void accountEnteredDuringTheKeychainReadStays()
    {
        // A store whose read stays pending until open() is called; waiting() counts the reads
        // held.
        auto *store = new GatedSecretStore();
        installSecretStore(store);
        ApiService &api = testApi();
        api.setApiRoot(kRoot);   // the service built over the store starts unconfigured
        QCoro::Task<void> loading = api.loadCredentials();
        // loadCredentials is still held on the store, so the account below is set while the stored
        // one is being read.
        QCOMPARE(store->waiting(), 1);
        QCoro::waitFor(api.setCredentials(QStringLiteral("new-user"), QStringLiteral("new-pass")));
        store->open();
        QCoro::waitFor(std::move(loading));
        QCOMPARE(api.userName(), QStringLiteral("new-user"));
        // The deployment has no default password, so a non-empty password can only come from
        // setCredentials.
        QVERIFY(testDeployment().defaultCloudPassword().isEmpty());
        QVERIFY(api.hasPassword());   // not the empty one read before the change
        // The login carries the account entered last, not the one read before.
        QVERIFY(call().isObject());
        QCOMPARE(seenAt(QStringLiteral("/authorize/login")).last().body,
                 QJsonValue(QJsonObject{{QStringLiteral("username"), QStringLiteral("new-user")},
                                        {QStringLiteral("password"), QStringLiteral("new-pass")}}));
    }

    void serviceClosedDuringTheKeychainReadIsLeftAlone()
    {
        auto *store = new GatedSecretStore();
        installSecretStore(store);
        QCoro::Task<void> loading = testApi().loadCredentials();
        QCOMPARE(store->waiting(), 1);
        // The service is reset while its load is still held on the store.
        ApiService::resetInstance();
        store->open();
        QCoro::waitFor(std::move(loading));   // must not write into the closed service
        // The held read was released and the task finished.
        QCOMPARE(store->waiting(), 0);
    }

    void cleanupTestCase()
    {
        // Resets the shared service so nothing created by the tests outlives the test case.
        ApiService::resetInstance();
    }
};

// QCoreApplication is enough for the server, sockets and event loop these tests use.
QTEST_GUILESS_MAIN(TestCloudLogin)
#include "tst_cloudlogin.moc"
