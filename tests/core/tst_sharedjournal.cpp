#include <QSignalSpy>
#include <QSqlDatabase>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

#include "FakeSoundPlayer.h"
#include "PostgresServer.h"
#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/SharedJournal.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "bean/DeviceDetailCustom.h"

namespace {

const QDateTime T0 = QDateTime::fromString(QStringLiteral("2026-03-01T08:00:00.000Z"), Qt::ISODateWithMs);
const QString Host = QStringLiteral("lan:127.0.0.1");

SharedJournalConfig configFor(const PostgresServer &server, const QString &database)
{
    return *SharedJournalConfig::parse(server.uri(database));
}

// One console: its own journal file, annunciator, speaker and clock, on a
// shared journal.
struct Console
{
    Console(const PostgresServer &server, const QString &database, const QString &name, qint64 clockSkewMs)
        : journal(dir.path())
    {
        journal.setRetryMs(50);
        journal.setSharedCheckMs(200);
        journal.open(Host);
        journal.setReplica(std::make_unique<PostgresJournalReplica>(configFor(server, database), QString(),
                                                                    name + QStringLiteral("-operator")));
        annunciator.setConsoleName(name);
        annunciator.setClock([this] { return now; });
        annunciator.setHost(QStringLiteral("127.0.0.1"));
        annunciator.setJournal(&journal);
        annunciator.setSoundPlayer(&player);
        annunciator.setCoalesceMs(0);
        now = T0.addMSecs(clockSkewMs);
    }
    ~Console() { annunciator.setSoundPlayer(nullptr); }

    int localRows(const QString &event)
    {
        JournalFilter f;
        f.event = journalEventFromName(event);
        f.limit = 0;
        return journal.queryPageNow(f).total;
    }

    QTemporaryDir dir;
    AlarmJournal journal;
    FakeSoundPlayer player;
    AlarmAnnunciator annunciator;
    QDateTime now;
};

} // namespace

class TestSharedJournal : public QObject
{
    Q_OBJECT

    PostgresServer _server;
    int _databases = 0;

    QString freshDatabase()
    {
        const QString name = QStringLiteral("journal%1").arg(++_databases);
        QString error;
        if (!_server.createDatabase(name, &error))
            qFatal("%s", qPrintable(error));
        // The administrator's command makes the schema; consoles only write rows.
        if (!PostgresJournalReplica::upgradeSchema(configFor(_server, name), QString(), &error))
            qFatal("%s", qPrintable(error));
        return name;
    }

    // One reader connection per database, kept: polling opens none.
    std::map<QString, std::unique_ptr<PostgresJournalReplica>> _readers;

    QList<PostgresJournalReplica::SharedRow> sharedRows(const QString &database)
    {
        auto &reader = _readers[database];
        if (!reader)
            reader = std::make_unique<PostgresJournalReplica>(configFor(_server, database), QString(), QStringLiteral("reader"));
        QString error;
        const auto rows = reader->rowsOf(Host, &error);
        if (!rows)
            qWarning("%s", qPrintable(error));
        return rows.value_or(QList<PostgresJournalReplica::SharedRow>{});
    }

    // A connection of the test's own to `database`, as its owner.
    QSqlDatabase direct(const QString &database, const QString &name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(_server.host());
        db.setPort(_server.port());
        db.setUserName(_server.user());
        db.setDatabaseName(database);
        if (!db.open())
            qWarning("%s", qPrintable(db.lastError().text()));
        return db;
    }

private slots:
    void initTestCase()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("Qt's PostgreSQL driver is not installed (Debian: libqt6sql6-psql); scripts/install-deps.sh installs it");
        if (PostgresServer::binDir().isEmpty())
            QSKIP("no PostgreSQL server programs (Debian: postgresql); scripts/install-deps.sh installs them");
        QString error;
        if (!_server.start(&error))
            QFAIL(qPrintable(error));
    }

    // The deployment file's text: a libpq URI without a password.
    void parsesTheDeploymentUri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("display");
        QTest::newRow("full") << "postgresql://duty@db.example:6543/alarms" << true << "postgresql://duty@db.example:6543/alarms";
        QTest::newRow("default port") << "postgres://duty@localhost/alarms" << true << "postgresql://duty@localhost:5432/alarms";
        QTest::newRow("no user: libpq's") << "postgresql://127.0.0.1:5432/alarms" << true << "postgresql://127.0.0.1:5432/alarms";
        QTest::newRow("sslmode") << "postgresql://duty@h:1/d?sslmode=require" << true << "postgresql://duty@h:1/d";
        QTest::newRow("verify-full with its CA") << "postgresql://duty@h:1/d?sslmode=verify-full&sslrootcert=/etc/envconsole/ca.crt"
                                                  << true << "postgresql://duty@h:1/d";
        QTest::newRow("CA path that escapes libpq's quoting") << "postgresql://duty@h:1/d?sslmode=verify-full&sslrootcert=/x'%20sslmode=disable"
                                                               << false << "";
        QTest::newRow("password in it") << "postgresql://duty:secret@h:1/d" << false << "";
        QTest::newRow("password parameter") << "postgresql://duty@h:1/d?password=secret" << false << "";
        QTest::newRow("bad sslmode") << "postgresql://duty@h:1/d?sslmode=maybe" << false << "";
        QTest::newRow("other scheme") << "mysql://duty@h:1/d" << false << "";
        QTest::newRow("no database") << "postgresql://duty@h:1/" << false << "";
        QTest::newRow("no host") << "postgresql:///d" << false << "";
        QTest::newRow("not a URI") << "alarms" << false << "";
    }
    void parsesTheDeploymentUri()
    {
        QFETCH(QString, uri);
        QFETCH(bool, accepted);
        QFETCH(QString, display);
        QString error;
        const auto config = SharedJournalConfig::parse(uri, &error);
        QCOMPARE(config.has_value(), accepted);
        if (!accepted) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains(QLatin1String("secret")), "the refusal repeats the password");
            return;
        }
        QCOMPARE(config->display(), display);
    }

    // The deployment file names it; without it (or with something that is
    // not text) the journal stays the console's own.
    void readsTheDeploymentFile_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("given") << QByteArray("{\"lanip\":\"127.0.0.1\",\"name\":\"n\",\"journalDatabase\":\" postgresql://duty@db:5432/alarms \"}")
                               << "postgresql://duty@db:5432/alarms";
        QTest::newRow("absent") << QByteArray("{\"lanip\":\"127.0.0.1\",\"name\":\"n\"}") << "";
        QTest::newRow("not text") << QByteArray("{\"lanip\":\"127.0.0.1\",\"name\":\"n\",\"journalDatabase\":5}") << "";
    }
    void readsTheDeploymentFile()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QString error;
        const auto parsed = parseDeployment(json, &error);
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->settings.journalDatabase, expected);
    }

    // Two consoles on one host see the same alarms, each a moment apart by
    // its own clock: the shared journal has one row per alarm.
    void twoConsolesWriteEachAlarmOnce()
    {
        const QString db = freshDatabase();
        Console a(_server, db, QStringLiteral("duty-a"), 0);
        Console b(_server, db, QStringLiteral("duty-b"), 180);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable() && b.journal.isSharedReachable(), 30000);

        for (Console *c : {&a, &b}) {
            c->annunciator.raise(QStringLiteral("1-1"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("7"));
            c->annunciator.raise(QStringLiteral("1-2"), AlarmKind::Offline, QStringLiteral("设备离线"), QStringLiteral("8"));
            c->now = c->now.addSecs(2);
            // Chattering: cleared and back, still the same alarm.
            c->annunciator.clear(QStringLiteral("1-1"), AlarmKind::Value, QStringLiteral("7"));
            c->now = c->now.addSecs(1);
            c->annunciator.raise(QStringLiteral("1-1"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("7"));
            c->journal.waitForWrites();
        }
        // Shipped on the journal's shipping thread, a moment later.
        QTRY_VERIFY_WITH_TIMEOUT(sharedRows(db).size() == 2 && sharedRows(db).at(0).repeats == 2, 20000);
        const auto rows = sharedRows(db);
        QCOMPARE(rows.at(0).message, QStringLiteral("温度过高"));
        QVERIFY(!rows.at(0).cleared);
        QCOMPARE(rows.at(1).kind, QStringLiteral("offline"));
        // A later alarm of the same text is another row.
        a.now = a.now.addSecs(60);
        a.annunciator.raise(QStringLiteral("1-3"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("9"));
        QTRY_COMPARE_WITH_TIMEOUT(sharedRows(db).size(), 3, 20000);
    }

    // The same alarms on consoles whose clocks are 10 s apart and whose
    // operators read different languages: one row per alarm (the key is the
    // device and the condition, not the words or the time), and an
    // acknowledgement on one clears the other.
    void consolesApartInClockAndLanguageShareOneRow()
    {
        const QString db = freshDatabase();
        Console a(_server, db, QStringLiteral("duty-a"), 0);
        Console b(_server, db, QStringLiteral("duty-b"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable() && b.journal.isSharedReachable(), 30000);
        QSignalSpy toB(&b.journal, &AlarmJournal::remoteAcknowledged);
        const struct
        {
            Console *console;
            QString offline;
            QString hot;
        } sides[] = {{&a, QStringLiteral("设备离线"), QStringLiteral("温度过高")},
                     {&b, QStringLiteral("Device offline"), QStringLiteral("Temperature high")}};
        for (const auto &side : sides) {
            for (int i = 0; i < 2; ++i) {
                JournalEntry e;
                e.time = side.console->now;
                e.device = side.console == &a ? QStringLiteral("温湿度 %1").arg(i) : QStringLiteral("TH %1").arg(i);
                e.deviceId = QStringLiteral("4%1").arg(i);
                e.kind = i == 0 ? AlarmKind::Offline : AlarmKind::Value;
                e.condition = i == 0 ? QStringLiteral("offline") : QStringLiteral("temp-high");
                e.message = i == 0 ? side.offline : side.hot;
                e.console = side.console == &a ? QStringLiteral("duty-a") : QStringLiteral("duty-b");
                e.episode = e.console + QStringLiteral("-episode-%1").arg(i);
                side.console->journal.append(e);
            }
            side.console->journal.waitForWrites();
        }
        // Either console may ship first; give both every chance to double.
        QTRY_VERIFY_WITH_TIMEOUT(sharedRows(db).size() >= 2, 20000);
        a.journal.retryNow();
        b.journal.retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.sharedQueued() == 0 && b.journal.sharedQueued() == 0, 20000);
        const auto rows = sharedRows(db);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).condition, QStringLiteral("offline"));

        // A acknowledges the offline alarm: B's episode of it is told.
        JournalEntry ack;
        ack.time = a.now.addSecs(5);
        ack.device = QStringLiteral("温湿度 0");
        ack.deviceId = QStringLiteral("40");
        ack.kind = AlarmKind::Offline;
        ack.event = JournalEvent::Acknowledged;
        ack.console = QStringLiteral("duty-a");
        ack.episode = QStringLiteral("duty-a-episode-0");
        a.journal.append(ack);
        QTRY_VERIFY_WITH_TIMEOUT(!toB.isEmpty(), 20000);
        QCOMPARE(toB.first().first().toStringList(), QStringList{QStringLiteral("duty-b-episode-0")});
        QTRY_COMPARE_WITH_TIMEOUT(sharedRows(db).at(0).ackedRole, _server.user(), 20000);
        QCOMPARE(sharedRows(db).size(), 2);
    }

    // A console started long after another reads the host's device list and
    // finds the alarm the first one journalled still standing: whatever the
    // two clocks stamped, it is that alarm's row, and an acknowledgement on
    // either reaches the other. Only an alarm that had cleared before the
    // list was read, or one pushed as news, or another text is a new row.
    void standingAlarmJoinsTheOpenRowWhateverItsTime_data()
    {
        QTest::addColumn<bool>("secondPushed");        // false: read from the device list
        QTest::addColumn<bool>("secondHumidity");      // the list shows another alarm of the device
        QTest::addColumn<int>("clearedAfterMinutes");  // on the first console; -1: still standing
        QTest::addColumn<bool>("firstAcknowledged");   // before the second console starts
        QTest::addColumn<int>("rows");                 // rows keyed by condition
        QTest::addColumn<int>("textRows");             // rows of alarms journalled without one: text and time
        QTest::newRow("standing, minutes later") << false << false << -1 << false << 1 << 1;
        QTest::newRow("standing, cleared after the list was read") << false << false << 9 << false << 1 << 1;
        // Nobody acknowledged it yet: still the alarm to acknowledge.
        QTest::newRow("standing, cleared before, unacknowledged") << false << false << 5 << false << 1 << 2;
        QTest::newRow("standing, cleared and acknowledged before: a new episode") << false << false << 5 << true << 2 << 2;
        QTest::newRow("standing, another condition") << false << true << -1 << false << 2 << 2;
        QTest::newRow("pushed minutes later, still open: that alarm") << true << false << -1 << false << 1 << 2;
        QTest::newRow("pushed after it cleared and was acknowledged: news") << true << false << 5 << true << 2 << 2;
    }
    void standingAlarmJoinsTheOpenRowWhateverItsTime()
    {
        QFETCH(bool, secondPushed);
        QFETCH(bool, secondHumidity);
        QFETCH(int, clearedAfterMinutes);
        QFETCH(bool, firstAcknowledged);
        QFETCH(int, rows);
        QFETCH(int, textRows);
        constexpr int SecondStartsAfterMinutes = 7;
        const QString db = freshDatabase();
        DeviceDetailCustom hot;
        hot.deviceDetail.id = QStringLiteral("th-40");
        hot.deviceDetail.address = QStringLiteral("40");
        hot.deviceDetail.state = QStringLiteral("online");
        hot.isAlarmTemp = true;

        Console a(_server, db, QStringLiteral("duty-a"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable(), 30000);
        a.annunciator.observeListedDevice(hot);
        QTRY_COMPARE_WITH_TIMEOUT(sharedRows(db).size(), 1, 20000);
        const auto first = sharedRows(db);
        if (first.at(0).condition.isEmpty())
            rows = textRows;
        if (clearedAfterMinutes >= 0) {
            a.now = T0.addSecs(clearedAfterMinutes * 60);
            a.annunciator.clear(hot.deviceDetail.address, AlarmKind::Value, hot.deviceDetail.id);
            a.journal.waitForWrites();
            QTRY_VERIFY_WITH_TIMEOUT(sharedRows(db).value(0).cleared, 20000);
        }
        if (firstAcknowledged) {
            QCOMPARE(a.annunciator.acknowledgeAll(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!sharedRows(db).value(0).ackedConsole.isEmpty(), 20000);
        }

        Console b(_server, db, QStringLiteral("duty-b"), SecondStartsAfterMinutes * 60 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(b.journal.isSharedReachable(), 30000);
        if (secondPushed) {
            b.annunciator.raise(hot.deviceDetail.address, AlarmKind::Value, first.at(0).message, hot.deviceDetail.id);
        } else {
            DeviceDetailCustom seen = hot;
            seen.isAlarmTemp = !secondHumidity;
            seen.isAlarmHumi = secondHumidity;
            b.annunciator.observeListedDevice(seen);
        }
        // B's row reaches its file only once B has read its journal back
        // (an alarm seen meanwhile waits for that): an empty queue before
        // then says nothing about it.
        QTRY_VERIFY_WITH_TIMEOUT(!b.journal.queryNow({}).isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(b.journal.sharedQueued() == 0 && b.journal.isSharedReachable()
                                     && sharedRows(db).size() >= rows,
                                 20000);
        b.journal.retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(b.journal.sharedQueued() == 0 && b.journal.isSharedReachable(), 20000);
        const auto after = sharedRows(db);
        QCOMPARE(after.size(), rows);
        QCOMPARE(after.at(0).id, first.at(0).id);
        if (rows > 1)
            return;
        // One alarm: A's acknowledgement is B's too.
        QCOMPARE(b.annunciator.unacknowledgedCount(), 1);
        a.now = a.now.addSecs(30);
        QCOMPARE(a.annunciator.acknowledgeAll(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.annunciator.unacknowledgedCount(), 0, 20000);
    }

    // An acknowledgement on one console stops the sound and clears the
    // count on the other, and both journals say who acknowledged.
    void acknowledgementReachesTheOtherConsole()
    {
        const QString db = freshDatabase();
        Console a(_server, db, QStringLiteral("duty-a"), 0);
        Console b(_server, db, QStringLiteral("duty-b"), -120);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable() && b.journal.isSharedReachable(), 30000);
        for (Console *c : {&a, &b}) {
            c->annunciator.raise(QStringLiteral("2-1"), AlarmKind::Value, QStringLiteral("湿度过高"), QStringLiteral("21"));
            c->annunciator.raise(QStringLiteral("2-2"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("22"));
            c->journal.waitForWrites();
        }
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.sharedQueued() == 0 && b.journal.sharedQueued() == 0
                                     && sharedRows(db).size() == 2,
                                 20000);
        QCOMPARE(b.annunciator.unacknowledgedCount(), 2);
        QVERIFY(b.player.playing);
        QSignalSpy bCount(&b.annunciator, &AlarmAnnunciator::countChanged);

        a.now = a.now.addSecs(5);
        QCOMPARE(a.annunciator.acknowledgeDevice(QStringLiteral("21")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.annunciator.unacknowledgedCount(), 1, 20000);
        QVERIFY(b.player.playing);   // the other alarm still sounds
        QVERIFY(!b.annunciator.hasUnacknowledged(QStringLiteral("21")));
        QVERIFY(b.annunciator.hasUnacknowledged(QStringLiteral("22")));

        a.annunciator.acknowledgeAll();
        QTRY_COMPARE_WITH_TIMEOUT(b.annunciator.unacknowledgedCount(), 0, 20000);
        QVERIFY(!b.player.playing);
        QVERIFY(!bCount.isEmpty());

        // B's journal records A's acknowledgements once, with who; B wrote
        // none of its own, and the shared rows name A and its operator.
        QTRY_COMPARE_WITH_TIMEOUT(b.localRows(QStringLiteral("acknowledged")), 2, 20000);
        JournalFilter acks;
        acks.event = JournalEvent::Acknowledged;
        for (const JournalEntry &e : b.journal.queryNow(acks))
            QCOMPARE(e.console, QStringLiteral("duty-a (duty-a-operator)"));
        const auto rows = sharedRows(db);
        QCOMPARE(rows.size(), 2);
        for (const auto &r : rows) {
            QCOMPARE(r.ackedConsole, QStringLiteral("duty-a"));
            QCOMPARE(r.ackedOperator, QStringLiteral("duty-a-operator"));
            // Beside the names the console states, the role the server
            // authenticated.
            QCOMPARE(r.ackedRole, _server.user());
        }
        // An acknowledgement B makes of an alarm A already took changes
        // nothing there.
        QCOMPARE(b.annunciator.acknowledgeAll(), 0);
    }

    // The fleet view's counts: a console that never showed the host reads
    // them from the shared journal, grouped by host key.
    void countsUnacknowledgedPerHostFromTheSharedJournal()
    {
        const QString db = freshDatabase();
        Console a(_server, db, QStringLiteral("duty-a"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable(), 30000);
        a.annunciator.raise(QStringLiteral("3-1"), AlarmKind::Value, QStringLiteral("湿度过高"), QStringLiteral("31"));
        a.annunciator.raise(QStringLiteral("3-2"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("32"));
        a.annunciator.raise(QStringLiteral("3-3"), AlarmKind::Offline, QStringLiteral("设备离线"), QStringLiteral("33"));
        a.now = a.now.addSecs(5);
        QCOMPARE(a.annunciator.acknowledgeDevice(QStringLiteral("31")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(sharedRows(db).size() == 3 && !sharedRows(db).at(0).ackedConsole.isEmpty(), 20000);

        QTemporaryDir empty;
        AlarmJournal reader(empty.path());
        reader.setReplica(std::make_unique<PostgresJournalReplica>(configFor(_server, db), QString(), QStringLiteral("reader")));
        const QString other = QStringLiteral("lan:127.0.0.2");
        std::optional<std::pair<QHash<QString, int>, bool>> answer;
        reader.unacknowledgedCounts({Host, other}, [&answer](QHash<QString, int> counts, bool fromShared) {
            answer = std::make_pair(counts, fromShared);
        });
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
        QVERIFY(answer->second);
        QCOMPARE(answer->first.value(Host, -1), 2);
        QCOMPARE(answer->first.value(other, -1), 0);
    }

    // The server goes away while alarms arrive on two consoles, then comes
    // back: every alarm is there once, with its acknowledgement.
    void outageLosesAndDuplicatesNothing()
    {
        const QString db = freshDatabase();
        Console a(_server, db, QStringLiteral("duty-a"), 0);
        Console b(_server, db, QStringLiteral("duty-b"), 250);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable() && b.journal.isSharedReachable(), 30000);
        for (Console *c : {&a, &b}) {
            c->annunciator.raise(QStringLiteral("3-0"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("30"));
            c->journal.waitForWrites();
        }
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.sharedQueued() == 0 && b.journal.sharedQueued() == 0
                                     && sharedRows(db).size() == 1,
                                 20000);

        QString error;
        QVERIFY2(_server.stop(&error), qPrintable(error));
        constexpr int During = 40;
        for (Console *c : {&a, &b}) {
            for (int i = 1; i <= During; ++i) {
                c->now = c->now.addMSecs(10);
                c->annunciator.raise(QStringLiteral("3-%1").arg(i), AlarmKind::Value, QStringLiteral("温度过高"),
                                     QStringLiteral("3%1").arg(i));
            }
            c->now = c->now.addSecs(1);
            c->annunciator.clear(QStringLiteral("3-1"), AlarmKind::Value, QStringLiteral("31"));
        }
        a.annunciator.acknowledgeDevice(QStringLiteral("30"));
        QTRY_COMPARE_WITH_TIMEOUT(a.journal.trouble(), AlarmJournal::Trouble::SharedUnreachable, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(b.journal.trouble(), AlarmJournal::Trouble::SharedUnreachable, 30000);
        QVERIFY(!a.journal.isHealthy());
        // Kept here meanwhile.
        QCOMPARE(a.localRows(QStringLiteral("alarm")), During + 1);

        QVERIFY2(_server.start(&error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable() && b.journal.isSharedReachable()
                                     && a.journal.sharedQueued() == 0 && b.journal.sharedQueued() == 0
                                     && sharedRows(db).size() == During + 1 && sharedRows(db).at(1).cleared
                                     && !sharedRows(db).at(0).ackedConsole.isEmpty(),
                                 30000);
        const auto rows = sharedRows(db);
        QCOMPARE(rows.size(), During + 1);
        QSet<QString> devices;
        for (const auto &r : rows)
            devices.insert(r.device);
        QCOMPARE(devices.size(), During + 1);
        QCOMPARE(rows.at(0).ackedConsole, QStringLiteral("duty-a"));
        QVERIFY(rows.at(1).cleared);
        // The acknowledgement made during the outage reaches B once it is
        // back.
        QTRY_VERIFY_WITH_TIMEOUT(!b.annunciator.hasUnacknowledged(QStringLiteral("30")), 30000);
        QCOMPARE(b.annunciator.unacknowledgedCount(), During);
    }

    // Consoles that start together against an empty database all come up,
    // and the schema is made once.
    void consolesStartingTogetherAllComeUp()
    {
        const QString db = freshDatabase();
        std::vector<std::unique_ptr<Console>> consoles;
        for (int i = 0; i < 4; ++i)
            consoles.push_back(std::make_unique<Console>(_server, db, QStringLiteral("duty-%1").arg(i), i));
        for (auto &c : consoles)
            QTRY_VERIFY_WITH_TIMEOUT(c->journal.isSharedReachable() && c->journal.isHealthy(), 30000);
        {
            QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("schema-check"));
            check.setHostName(_server.host());
            check.setPort(_server.port());
            check.setUserName(_server.user());
            check.setDatabaseName(db);
            QVERIFY(check.open());
            QSqlQuery q(check);
            QVERIFY(q.exec(QStringLiteral("SELECT count(*), max(version) FROM envconsole_journal_schema")) && q.next());
            QCOMPARE(q.value(0).toInt(), PostgresJournalReplica::SchemaVersion);
            QCOMPARE(q.value(1).toInt(), PostgresJournalReplica::SchemaVersion);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema-check"));
    }
    // Only a checked certificate counts as knowing who answers.
    void tellsWhetherTheServerIsVerified_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("verified");
        QTest::newRow("none: libpq's default") << "" << false;
        QTest::newRow("disable") << "?sslmode=disable" << false;
        QTest::newRow("require checks no certificate") << "?sslmode=require" << false;
        QTest::newRow("verify-ca") << "?sslmode=verify-ca&sslrootcert=/ca.crt" << true;
        QTest::newRow("verify-full") << "?sslmode=verify-full&sslrootcert=/ca.crt" << true;
    }
    void tellsWhetherTheServerIsVerified()
    {
        QFETCH(QString, query);
        const auto config = SharedJournalConfig::parse(QStringLiteral("postgresql://duty@h:1/d") + query);
        QVERIFY(config);
        QTEST(config->verified(), "verified");
    }

    // A server's error text reaches the log as one bounded line without
    // control characters or anything secret.
    void sanitizesServerTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "relation does not exist" << "relation does not exist";
        QTest::newRow("lines and escapes") << "ERROR:\n\x1b[31mbad\r\n\tthing\x07" << "ERROR: [31mbad thing";
        QTest::newRow("a password") << "could not connect: host=db password=hunter2 user=x" << "could not connect: host=db password=… user=x";
        QTest::newRow("bidi override") << QString::fromUtf16(u"name\u202Etxt.exe") << "name txt.exe";
    }
    void sanitizesServerTexts()
    {
        QFETCH(QString, text);
        QTEST(sanitizeServerText(text), "expected");
        QVERIFY(sanitizeServerText(QString(5000, QLatin1Char('x'))).size() <= 301);
    }

    // A console makes no schema: against an empty database it says what
    // the administrator must run, and works once that has run.
    void consoleRefusesAMissingSchema()
    {
        const QString name = QStringLiteral("bare%1").arg(++_databases);
        QString error;
        QVERIFY2(_server.createDatabase(name, &error), qPrintable(error));
        PostgresJournalReplica console(configFor(_server, name), QString(), QStringLiteral("op"));
        QVERIFY(!console.connect(&error));
        QVERIFY2(error.contains(QLatin1String("--upgrade-journal-database")), qPrintable(error));
        QVERIFY2(PostgresJournalReplica::upgradeSchema(configFor(_server, name), QString(), &error), qPrintable(error));
        QVERIFY2(console.connect(&error), qPrintable(error));
    }

    // NUL and control characters in a host's text are stripped on the way;
    // a row the server refuses for its content is set aside and counted,
    // and the rows behind it are shared all the same.
    void refusedRowIsSetAsideAndOthersFollow()
    {
        const QString db = freshDatabase();
        {
            QSqlDatabase owner = direct(db, QStringLiteral("refuse-owner"));
            QSqlQuery q(owner);
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE envconsole_alarm ADD CONSTRAINT no_poison "
                                          "CHECK (message NOT LIKE '%poison%')")));
            owner.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refuse-owner"));
        Console a(_server, db, QStringLiteral("duty-a"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(a.journal.isSharedReachable(), 30000);
        a.annunciator.raise(QStringLiteral("5-1"), AlarmKind::Value, QString::fromUtf8("温度\0过高\x1b[0m", 17), QStringLiteral("51"));
        a.annunciator.raise(QStringLiteral("5-2"), AlarmKind::Value, QStringLiteral("poison"), QStringLiteral("52"));
        a.annunciator.raise(QStringLiteral("5-3"), AlarmKind::Offline, QStringLiteral("设备离线"), QStringLiteral("53"));
        QTRY_VERIFY_WITH_TIMEOUT(sharedRows(db).size() == 2 && a.journal.sharedRefused() == 1, 20000);
        const auto rows = sharedRows(db);
        QCOMPARE(rows.at(0).message, QStringLiteral("温度过高[0m"));
        QCOMPARE(rows.at(1).kind, QStringLiteral("offline"));
        // Set aside, not in the way: later rows still go.
        a.now = a.now.addSecs(5);
        a.annunciator.acknowledgeAll();
        QTRY_VERIFY_WITH_TIMEOUT(!sharedRows(db).at(1).ackedConsole.isEmpty(), 20000);
        QVERIFY(a.journal.isSharedReachable());
        QCOMPARE(a.journal.sharedRefused(), 1);
    }

    // A lock held on the shared table stalls the server for this console:
    // its own file still takes rows and answers queries, the window is told,
    // and the journal closes, all while the lock is still held.
    void stalledServerHoldsUpNothingLocal()
    {
        const QString db = freshDatabase();
        auto a = std::make_unique<Console>(_server, db, QStringLiteral("duty-a"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(a->journal.isSharedReachable(), 30000);
        QSqlDatabase locker = direct(db, QStringLiteral("stall-locker"));
        QVERIFY(locker.transaction());
        QSqlQuery lock(locker);
        QVERIFY(lock.exec(QStringLiteral("LOCK TABLE envconsole_alarm IN ACCESS EXCLUSIVE MODE")));

        for (int i = 0; i < 20; ++i)
            a->annunciator.raise(QStringLiteral("6-%1").arg(i), AlarmKind::Value, QStringLiteral("温度过高"),
                                 QStringLiteral("6%1").arg(i));
        a->journal.waitForWrites();
        QCOMPARE(a->localRows(QStringLiteral("alarm")), 20);
        QTRY_COMPARE_WITH_TIMEOUT(a->journal.trouble(), AlarmJournal::Trouble::SharedUnreachable, 30000);
        // Still answering locally while the server stalls.
        a->annunciator.raise(QStringLiteral("6-x"), AlarmKind::Offline, QStringLiteral("设备离线"), QStringLiteral("6x"));
        a->journal.waitForWrites();
        QCOMPARE(a->localRows(QStringLiteral("alarm")), 21);
        a.reset();
        // The lock was held all along.
        QSqlQuery held(locker);
        QVERIFY(held.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock' AND granted "
                                         "AND pid = pg_backend_pid()"))
                && held.next());
        QVERIFY(held.value(0).toInt() > 0);
        locker.rollback();
        locker.close();
        QSqlDatabase::removeDatabase(QStringLiteral("stall-locker"));
    }

    // While the server is away, repeats of one alarm are one queued row;
    // past the queue's bound the oldest go, and a gap row in the file says
    // how many.
    void queueCoalescesRepeatsAndRecordsWhatItDrops()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.setRetryMs(50);
        journal.setMaxRows(50);
        journal.open(Host);
        SharedJournalConfig away = configFor(_server, QStringLiteral("nowhere"));
        away.port = 1;   // nothing listens there
        journal.setReplica(std::make_unique<PostgresJournalReplica>(away, QString(), QStringLiteral("op")));
        QTRY_COMPARE_WITH_TIMEOUT(journal.trouble(), AlarmJournal::Trouble::SharedUnreachable, 30000);

        auto outboxRows = [&] {
            const QString name = QStringLiteral("outbox-check");
            int n = -1;
            {
                QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                file.setDatabaseName(journal.filePathFor(Host));
                QSqlQuery q(file);
                if (file.open() && q.exec(QStringLiteral("SELECT count(*) FROM shared_outbox")) && q.next())
                    n = q.value(0).toInt();
                q.finish();
                file.close();
            }
            QSqlDatabase::removeDatabase(name);
            return n;
        };
        JournalEntry e;
        e.time = T0;
        e.device = QStringLiteral("温湿度 1");
        e.deviceId = QStringLiteral("71");
        e.kind = AlarmKind::Value;
        e.message = QStringLiteral("温度过高");
        e.condition = QStringLiteral("temp-high");
        e.episode = QStringLiteral("episode-repeats");
        for (int i = 1; i <= 5000; ++i) {
            e.repeats = i;
            e.time = T0.addMSecs(i);
            journal.append(e);
        }
        journal.waitForWrites();
        // The raising and one row carrying the latest repeat.
        QCOMPARE(outboxRows(), 2);

        for (int i = 0; i < 120; ++i) {
            JournalEntry other = e;
            other.repeats = 1;
            other.deviceId = QStringLiteral("d%1").arg(i);
            other.episode = QStringLiteral("episode-%1").arg(i);
            other.time = T0.addSecs(60 + i);
            journal.append(other);
        }
        journal.waitForWrites();
        QVERIFY(outboxRows() <= 50);
        JournalFilter gaps;
        gaps.origin = JournalOrigin::Gap;
        gaps.limit = 0;
        const QList<JournalEntry> rows = journal.queryNow(gaps);
        QVERIFY(!rows.isEmpty());
        int dropped = 0;
        for (const JournalEntry &g : rows) {
            QCOMPARE(g.condition, QStringLiteral("lost"));
            QVERIFY2(g.message.contains(QStringLiteral("未能共享")), qPrintable(g.message));
            static const QRegularExpression count(QStringLiteral("(\\d+) 条"));
            dropped += count.match(g.message).captured(1).toInt();
        }
        QCOMPARE(dropped + outboxRows(), 2 + 120);
    }
};

QTEST_GUILESS_MAIN(TestSharedJournal)
#include "tst_sharedjournal.moc"
