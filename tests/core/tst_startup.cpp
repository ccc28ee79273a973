/*
 * Drives the console's start-up path and its password gate against one simulated host at a fixed
 * loopback address. The tests cover how a settings reply becomes a PasswordConfig, how
 * PasswordGateController moves from Checking to Open, NeedsPassword, NoPasswordSet or Unknown, and
 * how gatememory stores and recalls a per-host record. They also cover how runStartupSequence
 * combines the deployment file, a stored channel choice and the gate answer. The simulator is
 * started once and shared by all tests, which change its mode and settings. init resets the
 * console storage, rewrites the deployment file and puts the simulator back to a baseline before
 * each test.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/PasswordGate.h"
#include "app/Startup.h"
#include "net/ApiService.h"

// Lets ReplyValue and QJsonValue be used as QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(ReplyValue)
Q_DECLARE_METATYPE(QJsonValue)

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // Replaced in init by the storage resetConsoleState returns, so it is only valid within one
    // test; tests read its values map directly to see what gatememory wrote.
    MemoryStorage *_storage = nullptr;
    // Created once in initTestCase and shared; mode and settings set by one test carry over until
    // init resets them.
    std::unique_ptr<HostSimulator> _sim;

    // Writes a netconfig.json naming the given LAN address and a deployment name, then points the
    // deployment lookup at it. The second path is never created here. If the open fails, QVERIFY
    // returns from this helper only, so useDeploymentFiles is not called but the test still fails.
    void deployTo(const QString &address)
    {
        QFile f(_dir.filePath(QStringLiteral("netconfig.json")));
        // Truncate matters because the same file is rewritten before every test.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The address fills %1; the content is encoded as UTF-8 because the name is not ASCII.
        f.write(QStringLiteral(R"({"lanip":"%1","name":"部署名称"})").arg(address).toUtf8());
        f.close();
        useDeploymentFiles(f.fileName(), _dir.filePath(QStringLiteral("missing.json")));
    }

private slots:
    void initTestCase()
    {
        // Same address deployTo writes, so a LAN start-up reaches this simulator.
        _sim = startSimulator(QStringLiteral("127.0.0.12"));
        QVERIFY(_sim);
    }

    void init()
    {
        // Storage is reset before deploying, so no remembered gate record or stored channel leaks
        // in from an earlier test.
        _storage = resetConsoleState();
        deployTo(QStringLiteral("127.0.0.12"));
        // Baseline every test assumes: normal replies, protection off, no password, and the
        // default system name that rows expect when a reply yields no usable name.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->setSetting(QStringLiteral("enablePassword"), false);
        _sim->setSetting(QStringLiteral("newPassword"), QString());
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("智能环境感知平台"));
    }

    // Only a clear "off" opens the console; "on" needs the password; anything
    // unclear is unknown.
    void gateReplyShapes_data()
    {
        // Each row gives a raw reply and the protection, password and system name expected from
        // reading it.
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<int>("protection");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("name");
        // Enum values are kept as int because the column is typed int and the test compares ints.
        const int off = int(PasswordConfig::Protection::Off);
        const int on = int(PasswordConfig::Protection::On);
        const int unknown = int(PasswordConfig::Protection::Unknown);
        const QString dflt = QStringLiteral("智能环境感知平台");
        // The password keeps its trailing blank: reading the reply does not trim.
        QTest::newRow("protected")
            << ReplyValue::fromBody(R"({"enablePassword":true,"newPassword":"Ab1 ","system_name":"一号库房"})") << on
            << "Ab1 " << "一号库房";
        // A list reply is read from its first element; the trailing 3 is ignored.
        QTest::newRow("in a list") << ReplyValue::fromBody(R"([{"enablePassword":false,"system_name":"B"}, 3])") << off << ""
                                   << "B";
        // With a clear flag and no name key the name stays empty, while a name that is not text
        // falls back to the default name.
        QTest::newRow("no name") << ReplyValue::fromBody(R"({"enablePassword":false})") << off << "" << "";
        QTest::newRow("name of the wrong kind") << ReplyValue::fromBody(R"({"enablePassword":false,"system_name":7})") << off
                                                << "" << dflt;
        // Null flag reads as Unknown; null password and name do not count as text, so the name
        // falls back to the default.
        QTest::newRow("flag null") << ReplyValue::fromBody(R"({"enablePassword":null,"newPassword":null,"system_name":null})")
                                   << unknown << "" << dflt;
        // A missing flag is Unknown, yet a text name is still taken.
        QTest::newRow("flag missing") << ReplyValue::fromBody(R"({"system_name":"C"})") << unknown << "" << "C";
        QTest::newRow("flag as text true") << ReplyValue::fromBody(R"({"enablePassword":"true","newPassword":"p","system_name":"X"})")
                                           << on << "p" << "X";
        // Off in the forms hosts write it; any other text or number says nothing.
        QTest::newRow("flag as text false") << ReplyValue::fromBody(R"({"enablePassword":"false","system_name":"X"})") << off
                                            << "" << "X";
        // Off is accepted as false, "false" or the number 0; "no", "0", 2 or an object are all
        // Unknown.
        QTest::newRow("flag as number 0") << ReplyValue::fromBody(R"({"enablePassword":0})") << off << "" << "";
        QTest::newRow("flag as text no") << ReplyValue::fromBody(R"({"enablePassword":"no"})") << unknown << "" << dflt;
        QTest::newRow("flag as text 0") << ReplyValue::fromBody(R"({"enablePassword":"0"})") << unknown << "" << dflt;
        QTest::newRow("flag as number 2") << ReplyValue::fromBody(R"({"enablePassword":2})") << unknown << "" << dflt;
        QTest::newRow("flag as a map") << ReplyValue::fromBody(R"({"enablePassword":{"v":false}})") << unknown << "" << dflt;
        // A true flag with a numeric password is Unknown, not On: the password has to be text.
        QTest::newRow("number password") << ReplyValue::fromBody(R"({"enablePassword":true,"newPassword":1234})") << unknown << ""
                                         << dflt;
        // On with no password key is still On with an empty password; gateStates shows the gate
        // turns this into NoPasswordSet.
        QTest::newRow("on without password") << ReplyValue::fromBody(R"({"enablePassword":true,"system_name":"D"})") << on << ""
                                             << "D";
        // A transport error reads as Unknown with the default name.
        QTest::newRow("host down") << ReplyValue::error(QStringLiteral("Connection refused")) << unknown << "" << dflt;
        // Empty list, a list whose first element is not an object, and a non-JSON body all read as
        // Unknown.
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
        // Checked on every row: problem text is empty exactly when protection is not Unknown.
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
        // Unreachable and Garbled host modes end in Unknown whatever the settings say.
        QTest::newRow("unreachable") << int(HostSimulator::Mode::Unreachable) << QJsonValue(false) << QJsonValue(QString())
                                     << int(State::Unknown);
        QTest::newRow("garbled") << int(HostSimulator::Mode::Garbled) << QJsonValue(false) << QJsonValue(QString())
                                 << int(State::Unknown);
        QTest::newRow("off") << normal << QJsonValue(false) << QJsonValue(QStringLiteral("pw")) << int(State::Open);
        QTest::newRow("on") << normal << QJsonValue(true) << QJsonValue(QStringLiteral("pw")) << int(State::NeedsPassword);
        QTest::newRow("on, empty password") << normal << QJsonValue(true) << QJsonValue(QString()) << int(State::NoPasswordSet);
        // The host sends the text "off", which is not one of the accepted forms of off, so the
        // gate stays Unknown.
        QTest::newRow("flag as text") << normal << QJsonValue(QStringLiteral("off")) << QJsonValue(QString()) << int(State::Unknown);
        QTest::newRow("password as number") << normal << QJsonValue(true) << QJsonValue(1234) << int(State::Unknown);
    }
    void gateStates()
    {
        QFETCH(int, mode);
        QFETCH(QJsonValue, enable);
        QFETCH(QJsonValue, password);
        QFETCH(int, state);
        // Sets the simulator's address as the LAN address for this test.
        switchLanIp(QStringLiteral("127.0.0.12"));
        _sim->setSetting(QStringLiteral("enablePassword"), enable);
        _sim->setSetting(QStringLiteral("newPassword"), password);
        _sim->setHttpMode(HostSimulator::Mode(mode));
        // Starts from a default config; the lambda builds a fresh server query each time the gate
        // calls it.
        PasswordGateController gate(PasswordConfig{}, [] { return getPasswordConfigFromServer(testApi()); });
        // One-hour retry interval, so no retry fires and only the first answer is seen.
        gate.setRetryIntervalMs(60 * 60 * 1000);
        QSignalSpy opened(&gate, &PasswordGateController::opened);
        QSignalSpy changed(&gate, &PasswordGateController::stateChanged);
        gate.checkNow();
        // checkNow enters Checking at once, before any reply arrives.
        QCOMPARE(int(gate.state()), int(PasswordGateController::State::Checking));
        QTRY_VERIFY_WITH_TIMEOUT(gate.state() != PasswordGateController::State::Checking, 20000);
        QCOMPARE(int(gate.state()), state);
        // opened fires once for Open and never otherwise.
        QCOMPARE(opened.count(), state == int(PasswordGateController::State::Open) ? 1 : 0);
        // Only NeedsPassword accepts "pw"; in the "off" row the host password is also pw, yet an
        // open gate must not report Accepted.
        QCOMPARE(gate.verify(QStringLiteral("pw")).outcome == PasswordVerdict::Outcome::Accepted,
                 state == int(PasswordGateController::State::NeedsPassword));
    }

    // An unknown answer is asked again until the host answers clearly.
    void unknownRetriesUntilTheHostAnswers()
    {
        switchLanIp(QStringLiteral("127.0.0.12"));
        // The host is unreachable before the first question, so the starting config is Unknown.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        _sim->setSetting(QStringLiteral("enablePassword"), true);
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("Op3rator"));
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("三号机房"));
        const PasswordConfig first = QCoro::waitFor(getPasswordConfigFromServer(testApi()));
        QCOMPARE(first.protection, PasswordConfig::Protection::Unknown);
        // Built from an Unknown config, the gate starts in Unknown with problem text and retries
        // on its own.
        PasswordGateController gate(first, [] { return getPasswordConfigFromServer(testApi()); });
        QCOMPARE(gate.state(), PasswordGateController::State::Unknown);
        QVERIFY(!gate.problem().isEmpty());
        QSignalSpy opened(&gate, &PasswordGateController::opened);
        QSignalSpy changed(&gate, &PasswordGateController::stateChanged);
        // 30 ms between retries, so several rounds fit in the wait below.
        gate.setRetryIntervalMs(30);
        // Still unreachable: the gate asks again and stays closed.
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 2 && gate.state() == PasswordGateController::State::Unknown, 20000);
        QCOMPARE(opened.count(), 0);
        // Once the host answers normally, a later retry brings On with the configured password and
        // name.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), PasswordGateController::State::NeedsPassword, 20000);
        QCOMPARE(gate.systemName(), QStringLiteral("三号机房"));
        // The comparison is case-sensitive: wrong case is Wrong and does not open the gate.
        QCOMPARE(gate.verify(QStringLiteral("op3rator")).outcome, PasswordVerdict::Outcome::Wrong);
        QCOMPARE(opened.count(), 0);
        // The leading space and trailing tab are trimmed before comparing, so this entry is
        // Accepted, opens the gate and emits opened with the system name.
        QCOMPARE(gate.verify(QStringLiteral(" Op3rator\t")).outcome, PasswordVerdict::Outcome::Accepted);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("三号机房"));
        QCOMPARE(gate.state(), PasswordGateController::State::Open);
    }

    // What the host last said is kept as a salted hash: the password itself
    // never reaches the preferences, and only the right entry passes.
    void rememberedProtectionKeepsNoPassword()
    {
        const QString secret = QStringLiteral("Op3r-ator");
        PasswordConfig on;
        on.protection = PasswordConfig::Protection::On;
        on.password = secret;
        on.systemName = QStringLiteral("五号机房");
        on.host = QStringLiteral("lan:10.0.0.5");
        gatememory::remember(testStorage(), on);
        // Joins every stored value so the plaintext check covers all keys the record may use.
        const QString first = _storage->values.values().join(QLatin1Char('\n'));
        gatememory::remember(testStorage(), on);
        const QString second = _storage->values.values().join(QLatin1Char('\n'));
        QVERIFY(!first.contains(secret) && !second.contains(secret));
        QVERIFY(first != second);   // a new salt each time

        // Records are keyed by the host string; the recalled record gives the on flag and the
        // system name.
        const std::optional<RememberedGate> remembered = gatememory::recall(testStorage(), on.host);
        QVERIFY(remembered && remembered->protectionOn);
        QCOMPARE(remembered->systemName, QStringLiteral("五号机房"));
        // verifyRemembered trims the entry and compares case-sensitively against the stored hash,
        // as verifyPassword does against plain text; blank-only input is Empty, not Wrong.
        QCOMPARE(verifyRemembered(QStringLiteral(" Op3r-ator\t"), *remembered).outcome, PasswordVerdict::Outcome::Accepted);
        QCOMPARE(verifyRemembered(QStringLiteral("op3r-ator"), *remembered).outcome, PasswordVerdict::Outcome::Wrong);
        QCOMPARE(verifyRemembered(QStringLiteral("  "), *remembered).outcome, PasswordVerdict::Outcome::Empty);
        // A different host key finds no record.
        QVERIFY(!gatememory::recall(testStorage(), QStringLiteral("lan:10.0.0.6")));

        // An unclear answer changes nothing; a clear "off" replaces "on".
        PasswordConfig unclear = on;
        unclear.protection = PasswordConfig::Protection::Unknown;
        // After remembering an Unknown config, recall must still return the earlier record, which
        // the dereference on the next line relies on.
        gatememory::remember(testStorage(), unclear);
        QVERIFY(gatememory::recall(testStorage(), on.host)->protectionOn);
        PasswordConfig off = on;
        off.protection = PasswordConfig::Protection::Off;
        gatememory::remember(testStorage(), off);
        QVERIFY(!gatememory::recall(testStorage(), on.host)->protectionOn);
    }

    // A record that does not read as one the console wrote counts as never
    // heard from: the gate stays closed rather than trusting it.
    void unreadableRecordsAreNotTrusted_data()
    {
        QTest::addColumn<QString>("record");
        // Base64 of 16 and 32 bytes, used where a row needs a salt or hash of the usual size
        // alongside the field it breaks.
        const QString salt = QString::fromLatin1(QByteArray(16, 'a').toBase64());
        const QString hash = QString::fromLatin1(QByteArray(32, 'b').toBase64());
        QTest::newRow("not JSON") << "on";
        QTest::newRow("switch as text") << R"({"on":"false"})";
        QTest::newRow("hash too short") << QStringLiteral(R"({"on":true,"salt":"%1","hash":"YWJj","iterations":20000})").arg(salt);
        // An iteration count of 1e12 has to be refused rather than run.
        QTest::newRow("endless hashing")
            << QStringLiteral(R"({"on":true,"salt":"%1","hash":"%2","iterations":1e12})").arg(salt, hash);
        QTest::newRow("hash without salt") << QStringLiteral(R"({"on":true,"hash":"%1","iterations":20000})").arg(hash);
        // A 10000-character name is expected to make the record unreadable even with protection
        // off.
        QTest::newRow("huge") << QStringLiteral(R"({"on":false,"name":"%1"})").arg(QString(10000, QLatin1Char('x')));
    }
    void unreadableRecordsAreNotTrusted()
    {
        QFETCH(QString, record);
        PasswordConfig off;
        off.protection = PasswordConfig::Protection::Off;
        off.host = QStringLiteral("lan:10.0.0.7");
        // Keys present before remember, so the single key it adds can be found.
        const QStringList before = _storage->values.keys();
        gatememory::remember(testStorage(), off);
        // The record as written must recall, so a failure later in the test comes from the
        // replaced text.
        QVERIFY(gatememory::recall(testStorage(), off.host));
        QStringList added = _storage->values.keys();
        for (const QString &key : before)
            added.removeAll(key);
        // Exactly one new key: the record for this host.
        QCOMPARE(added.size(), 1);
        // Overwrites that record with the row's text; recall must then return nothing.
        _storage->values.insert(added.first(), record);
        QVERIFY(!gatememory::recall(testStorage(), off.host));
    }

    // A host that accepts the question and never answers is held, after the
    // gate's patience, to what it last said; one never heard from stays shut.
    void silentHostIsHeldToItsLastAnswer_data()
    {
        QTest::addColumn<QJsonValue>("enable");   // its last clear answer; undefined: it never gave one
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("state");
        using State = PasswordGateController::State;
        QTest::newRow("last said off") << QJsonValue(false) << "" << int(State::Open);
        // The password has an inner blank; trimming removes blanks only at the ends.
        QTest::newRow("last said on") << QJsonValue(true) << "Op3r ator" << int(State::NeedsPassword);
        QTest::newRow("last said on, empty password") << QJsonValue(true) << "" << int(State::NoPasswordSet);
        // Undefined skips the first asking below, so nothing is remembered for this host.
        QTest::newRow("never reached") << QJsonValue(QJsonValue::Undefined) << "" << int(State::Unknown);
    }
    void silentHostIsHeldToItsLastAnswer()
    {
        QFETCH(QJsonValue, enable);
        QFETCH(QString, password);
        QFETCH(int, state);
        using State = PasswordGateController::State;
        switchLanIp(QStringLiteral("127.0.0.12"));
        // With a last answer given, one asking against a normal host passes the storage to
        // askHostGate, and that clear answer is what the gate falls back to later.
        if (!enable.isUndefined()) {
            _sim->setSetting(QStringLiteral("enablePassword"), enable);
            _sim->setSetting(QStringLiteral("newPassword"), password);
            _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("六号机房"));
            QVERIFY(QCoro::waitFor(askHostGate(testApi(), testStorage())).protection != PasswordConfig::Protection::Unknown);
        }
        // Slow mode with a one-hour delay: the request is taken but no answer comes within the
        // test.
        _sim->setHttpMode(HostSimulator::Mode::Slow, 60 * 60 * 1000);

        // The gate starts with nothing known of any host, then asks this one.
        QString host;
        // Memory is the storage plus a function returning the host key. host is captured by
        // reference and stays empty until just before checkNow, so the new gate has no host to
        // recall and starts Unknown.
        PasswordGateController gate(PasswordConfig{}, [] { return askHostGate(testApi(), testStorage()); },
                                    {&testStorage(), [&host] { return host; }});
        gate.setRetryIntervalMs(60 * 60 * 1000);
        // 100 ms of patience ends the wait; the one-hour retry interval keeps a second question
        // from starting.
        gate.setPatienceMs(100);
        QCOMPARE(gate.state(), State::Unknown);
        QSignalSpy opened(&gate, &PasswordGateController::opened);
        host = gatememory::hostKey(testSession().route());
        gate.checkNow();
        QCOMPARE(gate.state(), State::Checking);
        // Well inside the host's own 30 s limit: only the patience ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(gate.state() != State::Checking, 20000);
        QCOMPARE(int(gate.state()), state);
        // hostAway is set only when the state came from a remembered answer; with nothing
        // remembered the gate stays Unknown.
        QCOMPARE(gate.hostAway(), state != int(State::Unknown));
        QCOMPARE(opened.count(), state == int(State::Open) ? 1 : 0);
        if (state == int(State::Open))
            QCOMPARE(opened.first().first().toString(), QStringLiteral("六号机房"));
        if (state == int(State::NeedsPassword)) {
            // Wrong case is refused and opens nothing; the padded entry is trimmed to match and
            // opens the gate once.
            QCOMPARE(gate.verify(QStringLiteral("op3r ator")).outcome, PasswordVerdict::Outcome::Wrong);
            QCOMPARE(opened.count(), 0);
            QCOMPARE(gate.verify(QStringLiteral(" Op3r ator ")).outcome, PasswordVerdict::Outcome::Accepted);
            QCOMPARE(opened.count(), 1);
        }
    }

    // While the gate goes by the remembered answer it keeps asking; the
    // host's clear answer takes over once it comes, and is remembered.
    void clearAnswerTakesOverFromTheRemembered()
    {
        switchLanIp(QStringLiteral("127.0.0.12"));
        _sim->setSetting(QStringLiteral("enablePassword"), true);
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("old-pw"));
        // A normal asking with protection on stores a record holding old-pw.
        QCOMPARE(QCoro::waitFor(askHostGate(testApi(), testStorage())).protection, PasswordConfig::Protection::On);
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        const PasswordGateController::Memory memory{&testStorage(), [] { return gatememory::hostKey(testSession().route()); }};
        const auto check = [] { return askHostGate(testApi(), testStorage()); };

        // Asked while unreachable; with the stored record the gate built from this answer starts
        // in NeedsPassword with hostAway set.
        const PasswordConfig refused = QCoro::waitFor(askHostGate(testApi(), testStorage()));
        PasswordGateController gate(refused, check, memory);
        QCOMPARE(gate.state(), PasswordGateController::State::NeedsPassword);
        QVERIFY(gate.hostAway());
        // Short retry so the gate asks again soon after the host comes back.
        gate.setRetryIntervalMs(30);
        // The password changes before the host returns, so the clear answer carries new-pw.
        _sim->setSetting(QStringLiteral("newPassword"), QStringLiteral("new-pw"));
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_VERIFY_WITH_TIMEOUT(!gate.hostAway(), 20000);
        QCOMPARE(gate.state(), PasswordGateController::State::NeedsPassword);
        // old-pw is now Wrong: the host's answer replaced the remembered one inside the gate.
        QCOMPARE(gate.verify(QStringLiteral("old-pw")).outcome, PasswordVerdict::Outcome::Wrong);

        // The next time the host is away, its newer password is the one asked for.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        // A second gate, built while the host is away again, goes by the record that the retried
        // askHostGate updated.
        PasswordGateController later(QCoro::waitFor(askHostGate(testApi(), testStorage())), check, memory);
        // No retry during the rest of the test, so only the remembered record decides.
        later.setRetryIntervalMs(60 * 60 * 1000);
        QVERIFY(later.hostAway());
        QCOMPARE(later.verify(QStringLiteral("old-pw")).outcome, PasswordVerdict::Outcome::Wrong);
        QCOMPARE(later.verify(QStringLiteral("new-pw")).outcome, PasswordVerdict::Outcome::Accepted);
    }

    void passwordVerification_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("outcome");
        // Only the entry is trimmed; case must match exactly.
        QTest::newRow("blanks around") << "  Secret1  " << "Secret1" << int(PasswordVerdict::Outcome::Accepted);
        QTest::newRow("case differs") << "secret1" << "Secret1" << int(PasswordVerdict::Outcome::Wrong);
        // Blank-only input counts as Empty, not Wrong.
        QTest::newRow("empty") << "   " << "Secret1" << int(PasswordVerdict::Outcome::Empty);
        // The expected value keeps its trailing blank, so "pw" does not match it.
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
        // Start-up reads the deployment file written in init, asks the simulator over the LAN and
        // returns the gate config with the host's password and name.
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.password, QStringLiteral("Op3rator"));
        QCOMPARE(result.config.systemName, QStringLiteral("二号机房"));
        // The session's channel ends up as lan.
        QCOMPARE(testSession().channel(), QStringLiteral("lan"));
    }

    void unreachableHostKeepsTheGateClosed()
    {
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        // An unreachable host does not fail start-up: ok stays true, the gate is shown with
        // Unknown protection and the default name.
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.protection, PasswordConfig::Protection::Unknown);
        QCOMPARE(result.config.systemName, QStringLiteral("智能环境感知平台"));
    }

    // Start-up waits for the gate answer only as long as its patience; the
    // question runs on, and the gate goes by what the host last said.
    void startupDoesNotWaitForASilentHost()
    {
        _sim->setHttpMode(HostSimulator::Mode::Slow, 60 * 60 * 1000);
        // Passes 100 as the wait limit, far below the one-hour delay, so start-up returns before
        // the host answers.
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext(), 100));
        QVERIFY(result.ok);
        QVERIFY(result.showPasswordGate);
        QCOMPARE(result.gate.protection, PasswordConfig::Protection::Unknown);
        // QVERIFY2 prints the actual problem text if the expected text is missing.
        QVERIFY2(result.gate.problem.contains(QStringLiteral("无应答")), qPrintable(result.gate.problem));
        // The host key is the channel and the LAN address joined by a colon.
        QCOMPARE(result.gate.host, QStringLiteral("lan:127.0.0.12"));
    }

    void protectionOffOpensTheConsole()
    {
        _sim->setSetting(QStringLiteral("system_name"), QStringLiteral("四号机房"));
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        QVERIFY(result.ok);
        // With protection off the gate is not shown and the host's name is used.
        QVERIFY(!result.showPasswordGate);
        QCOMPARE(result.config.systemName, QStringLiteral("四号机房"));
    }

    void storedCloudChannelWithoutPlatformKeepsTheGateClosed()
    {
        // Stored channel is cloud with a gateway id; this test sets up no cloud platform.
        _storage->values.insert(QStringLiteral("app_communication_mode"), QStringLiteral("cloud"));
        _storage->values.insert(QStringLiteral("app_current_cloud_gateway_id"), QStringLiteral("gw-1"));
        // Clears the simulator's call log so the check below sees only calls from this start-up.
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
        // Both deployment paths name files that do not exist.
        useDeploymentFiles(_dir.filePath(QStringLiteral("none.json")), _dir.filePath(QStringLiteral("none2.json")));
        const StartupResult result = QCoro::waitFor(runStartupSequence(testContext()));
        // Start-up reports failure with a non-empty error message.
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
    }
};

// Runs the tests with a QCoreApplication event loop, which the QTRY waits, signal spies and
// QCoro::waitFor calls rely on.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
