/*
 * Most tests build an AlarmJournal in a temporary folder, open it for a host key, and add rows
 * either directly with append or through an AlarmAnnunciator that journals its raises,
 * acknowledgements and clears. They then wait for the background writer with waitForWrites and
 * read the rows back, newest first, with queryNow or queryPageNow. Failure cases put a plain file
 * where the journal folder should be, then replace it with a real folder and call retryNow, so
 * recovery happens only when the test asks for it. A fixed clock at T0 makes every stored time
 * predictable, and the last test sends entries through the spreadsheet export instead of the
 * journal.
 */
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/JournalExport.h"
#include "alarm/SharedJournal.h"
#include "app/Globals.h"
#include "bean/DeviceDetailCustom.h"
#include "report/XlsxWriter.h"

#include "../report/ReportTestTools.h"

namespace {

// Sets only time, device, event and message; every other field keeps its default, so tests that
// need an episode, origin, kind or condition set it on the returned copy.
JournalEntry entry(const QString &device, JournalEvent event, const QDateTime &time, const QString &message = {})
{
    JournalEntry e;
    e.time = time;
    e.device = device;
    e.event = event;
    e.message = message;
    return e;
}

// Every timestamp in these tests is an offset from this instant, so expected times and
// minute-based filters can be worked out exactly: T0.addSecs(120) is minute 2, and 08:02 on that
// day.
const QDateTime T0(QDate(2026, 3, 1), QTime(8, 0));

// What a shared journal was handed, in order.
struct Shipped
{
    // Guards rows, because ship runs on the journal's worker thread while the test thread polls
    // and reads the list.
    QMutex mutex;
    QList<ReplicaRow> rows;
};

// A shared journal that always answers and keeps what it is handed; it
// runs on the journal's worker thread.
class RecordingReplica : public JournalReplica
{
public:
    explicit RecordingReplica(std::shared_ptr<Shipped> shipped) : _shipped(std::move(shipped)) {}
    bool connect(QString *) override
    {
        // The generation moves only when a disconnected replica connects, so repeated connect or
        // check calls during one connection keep the same number.
        if (!_connected)
            ++_generation;
        _connected = true;
        return true;
    }
    // A health check is answered by connecting, so it always succeeds.
    bool check(QString *error) override { return connect(error); }
    void disconnect() override { _connected = false; }
    bool isConnected() const override { return _connected; }
    int generation() const override { return _generation; }
    // The rows list is taken by reference, so any sharedId given here to a row that still has 0 is
    // seen by the caller; rows are recorded in the order they are handed over, which the queue
    // test compares.
    bool ship(QList<ReplicaRow> &rows, QList<RemoteAck> *, QString *) override
    {
        QMutexLocker lock(&_shipped->mutex);
        for (ReplicaRow &row : rows) {
            if (row.sharedId == 0)
                row.sharedId = ++_nextId;
            _shipped->rows.append(row);
        }
        return true;
    }
    // Every acknowledgement call reports success without filling any RemoteAck.
    bool acknowledged(const QList<qint64> &, QList<RemoteAck> *, QString *) override { return true; }

private:
    std::shared_ptr<Shipped> _shipped;
    bool _connected = false;
    int _generation = 0;
    qint64 _nextId = 0;
};

} // namespace

class TestAlarmJournal : public QObject
{
    Q_OBJECT

private slots:
    // The Chinese texts the tests expect, such as "丢失 3 条" in the gap row and "已确认" or "恢复" in the
    // export, depend on this language being set before any test runs.
    void initTestCase() { globals::setLanguage(QStringLiteral("ZH")); }

    void survivesARestartPerHost()
    {
        QTemporaryDir dir;
        {
            AlarmJournal journal(dir.path());
            // The host key picks which file the rows go to; the second open below switches to
            // another host's file.
            journal.open(QStringLiteral("192.168.1.10_lan_"));
            AlarmAnnunciator a;
            // With a fixed clock, the raised row's time can be compared to T0 exactly after the
            // restart.
            a.setClock([] { return T0; });
            a.setJournal(&journal);
            a.setConsoleName(QStringLiteral("值班台-1"));
            // Raise, acknowledge and clear of the same alarm give three rows for this host.
            a.raise(QStringLiteral("A1"), AlarmKind::Value, QStringLiteral("温度过高"));
            a.acknowledgeAll();
            a.clear(QStringLiteral("A1"), AlarmKind::Value);

            // A host switch: the next host's entries go to its own file.
            journal.open(QStringLiteral("10.0.0.5_lan_"));
            // The annunciator's state is reset before alarms are raised for the next host.
            a.reset();
            a.raise(QStringLiteral("Z9"), AlarmKind::Offline, QStringLiteral("离线"));
            // Waits until both hosts' rows are written before the journal is destroyed; the second
            // journal below must find them on disk.
            journal.waitForWrites();
        }

        // A new journal on the same folder stands for a restart: the rows can only come from the
        // files.
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("192.168.1.10_lan_"));
        const QList<JournalEntry> rows = journal.queryNow({});
        // Only the three A1 rows: Z9 was raised after the switch and went to the other host's
        // file.
        QCOMPARE(rows.size(), 3);
        // Newest first.
        QCOMPARE(rows[0].event, JournalEvent::Cleared);
        QCOMPARE(rows[1].event, JournalEvent::Acknowledged);
        // The console name set on the annunciator is stored on the acknowledgement row only.
        QCOMPARE(rows[1].console, QStringLiteral("值班台-1"));
        QCOMPARE(rows[2].event, JournalEvent::Raised);
        QCOMPARE(rows[2].device, QStringLiteral("A1"));
        QCOMPARE(rows[2].message, QStringLiteral("温度过高"));
        QCOMPARE(rows[2].time, T0);

        journal.open(QStringLiteral("10.0.0.5_lan_"));
        const QList<JournalEntry> other = journal.queryNow({});
        QCOMPARE(other.size(), 1);
        QCOMPARE(other[0].device, QStringLiteral("Z9"));
        // The alarm kind is kept alongside device and event.
        QCOMPARE(other[0].kind, AlarmKind::Offline);
    }

    void hostKeyNeverBecomesAPath_data()
    {
        QTest::addColumn<QString>("host");
        // Each key holds parent references, an absolute path, backslashes, slashes or a NUL
        // character, any of which could escape the folder if used as a file name.
        QTest::newRow("parent folders") << "../../etc/passwd";
        QTest::newRow("absolute") << "/tmp/x";
        QTest::newRow("separators and nul") << QStringLiteral("a\\b/c%1d").arg(QChar(0));
    }
    void hostKeyNeverBecomesAPath()
    {
        QFETCH(QString, host);
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        const QString path = journal.filePathFor(host);
        // The file must sit directly in the journal folder whatever the key holds.
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir.path()).absolutePath());
        QVERIFY(!QFileInfo(path).fileName().contains(QLatin1String("..")));
    }

    void filters_data()
    {
        // Empty device, -1 minutes and -1 event mean that criterion is not set; see filters for
        // how each one reaches JournalFilter.
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("fromMinute");   // -1: none
        QTest::addColumn<int>("toMinute");
        QTest::addColumn<int>("event");        // -1: any
        QTest::addColumn<int>("rows");
        QTest::newRow("everything") << "" << -1 << -1 << -1 << 6;
        // Six rows are appended at minutes 0 to 5; "机房" is part of four device names, two each for
        // 机房-1 and 机房-2.
        QTest::newRow("device part") << "机房" << -1 << -1 << -1 << 4;
        // Only "100%湿度" contains a percent sign, so "%" must match literally; a LIKE wildcard
        // would match all six rows.
        QTest::newRow("percent is literal") << "%" << -1 << -1 << -1 << 1;
        // No device contains "_", so zero rows proves the underscore is not a single-character
        // wildcard.
        QTest::newRow("underscore is literal") << "_" << -1 << -1 << -1 << 0;
        // From minute 3 keeps minutes 3, 4 and 5, so the lower bound is inclusive.
        QTest::newRow("from") << "" << 3 << -1 << -1 << 3;
        // Minutes 1 to 2 keep exactly those two rows, so both ends of the window are inclusive.
        QTest::newRow("time window") << "" << 1 << 2 << -1 << 2;
        // The acknowledgements are at minute 1 (机房-1) and minute 5 (门禁).
        QTest::newRow("state") << "" << -1 << -1 << int(JournalEvent::Acknowledged) << 2;
        // Device and event combine: only 机房-1's raise at minute 0 matches both.
        QTest::newRow("device and state") << "机房-1" << -1 << -1 << int(JournalEvent::Raised) << 1;
    }
    void filters()
    {
        QFETCH(QString, device);
        QFETCH(int, fromMinute);
        QFETCH(int, toMinute);
        QFETCH(int, event);
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        // No waitForWrites before queryNow here, so the test expects the query to see every row
        // appended so far.
        journal.open(QStringLiteral("h"));
        journal.append(entry(QStringLiteral("机房-1"), JournalEvent::Raised, T0));
        journal.append(entry(QStringLiteral("机房-1"), JournalEvent::Acknowledged, T0.addSecs(60)));
        journal.append(entry(QStringLiteral("机房-2"), JournalEvent::Raised, T0.addSecs(120)));
        journal.append(entry(QStringLiteral("机房-2"), JournalEvent::Cleared, T0.addSecs(180)));
        journal.append(entry(QStringLiteral("100%湿度"), JournalEvent::Raised, T0.addSecs(240)));
        journal.append(entry(QStringLiteral("门禁"), JournalEvent::Acknowledged, T0.addSecs(300)));
        JournalFilter f;
        f.device = device;
        // Each criterion is set only when the data row gives one, leaving the rest at
        // JournalFilter's defaults.
        if (fromMinute >= 0)
            f.from = T0.addSecs(fromMinute * 60);
        if (toMinute >= 0)
            f.to = T0.addSecs(toMinute * 60);
        if (event >= 0)
            f.event = JournalEvent(event);
        // QTEST compares against the "rows" column of the current data row.
        QTEST(int(journal.queryNow(f).size()), "rows");
    }

    void boundedOldestFirst()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("h"));
        // The file keeps at most 100 rows; older ones are dropped as new ones arrive.
        journal.setMaxRows(100);
        for (int i = 0; i < 1234; ++i)
            journal.append(entry(QString::number(i), JournalEvent::Raised, T0.addSecs(i)));
        journal.waitForWrites();
        JournalFilter all;
        // A query limit far above the bound, so the result size shows the bound and not the limit.
        all.limit = 100000;
        const QList<JournalEntry> rows = journal.queryNow(all);
        QCOMPARE(rows.size(), 100);
        // The 100 newest of 1234 rows are devices 1134 to 1233; newest first puts 1233 at the
        // front and 1233 − 99 = 1134 at the back.
        QCOMPARE(rows.first().device, QStringLiteral("1233"));
        QCOMPARE(rows.last().device, QStringLiteral("1134"));
    }

    // The size bound never takes the rows of an alarm nobody has
    // acknowledged; once acknowledged, they age out like the rest.
    void boundKeepsUnacknowledgedAlarms()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("h"));
        // Twenty rows is far below the 201 appended next, so the bound must trim while the
        // unacknowledged raise is still stored.
        journal.setMaxRows(20);
        JournalEntry open = entry(QStringLiteral("烟感"), JournalEvent::Raised, T0, QStringLiteral("烟雾报警"));
        // The acknowledgement below carries the same episode; that is how it is tied to this
        // raise.
        open.episode = QStringLiteral("episode-1");
        journal.append(open);
        for (int i = 0; i < 200; ++i)
            journal.append(entry(QString::number(i), JournalEvent::Raised, T0.addSecs(i + 1)));
        journal.waitForWrites();
        JournalFilter smoke;
        smoke.device = QStringLiteral("烟感");
        // After 200 newer rows under a bound of 20, the unacknowledged raise is still there.
        QCOMPARE(journal.queryNow(smoke).size(), 1);

        JournalEntry ack = entry(QStringLiteral("烟感"), JournalEvent::Acknowledged, T0.addSecs(300));
        ack.episode = QStringLiteral("episode-1");
        // Acknowledging the episode makes its rows eligible for trimming; the 50 cleared rows that
        // follow push both the raise and the acknowledgement out.
        journal.append(ack);
        for (int i = 0; i < 50; ++i)
            journal.append(entry(QStringLiteral("x"), JournalEvent::Cleared, T0.addSecs(400 + i)));
        journal.waitForWrites();
        QCOMPARE(journal.queryNow(smoke).size(), 0);
        JournalFilter all;
        // A limit of 0 returns every matching row, so the count below is the full content of the
        // file, which is the bound of 20.
        all.limit = 0;
        QCOMPARE(journal.queryNow(all).size(), 20);
    }

    // A journal that cannot be written is said to be so, keeps its rows in
    // memory and writes each of them once when the file can be written
    // again. (A file where the folder should be stands for a read-only or
    // missing folder: it stops root too.)
    void unwritableFolderIsToldAndCaughtUp()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("journals"));
        {
            // A regular file under the folder's name makes the journal unable to create or use its
            // folder.
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        AlarmJournal journal(folder);
        journal.setRetryMs(60 * 60 * 1000);   // the test retries by hand
        // The spy exists before open, so the failed open's health signal is not missed.
        QSignalSpy health(&journal, &AlarmJournal::healthChanged);
        journal.open(QStringLiteral("h"));
        QTRY_VERIFY_WITH_TIMEOUT(!health.isEmpty(), 10000);
        // The signal's first argument is the new health state; false here, with an error text
        // available.
        QCOMPARE(health.constLast().at(0).toBool(), false);
        QVERIFY(!journal.isHealthy());
        QVERIFY(!journal.lastError().isEmpty());

        for (int i = 0; i < 3; ++i)
            journal.append(entry(QStringLiteral("d%1").arg(i), JournalEvent::Raised, T0.addSecs(i)));
        journal.waitForWrites();
        QTRY_COMPARE_WITH_TIMEOUT(journal.backlog(), 3, 10000);
        QVERIFY(!journal.isHealthy());

        // Replacing the blocking file with a real folder makes the journal writable again.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        // Appended while still unhealthy, so four rows wait in order for the manual retry.
        journal.append(entry(QStringLiteral("d3"), JournalEvent::Cleared, T0.addSecs(3)));
        journal.retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(journal.isHealthy(), 10000);
        QCOMPARE(health.constLast().at(0).toBool(), true);
        QCOMPARE(journal.backlog(), 0);
        const QList<JournalEntry> rows = journal.queryNow({});
        // Four rows, each written once: the backlog of three plus d3, with d3 newest and d0
        // oldest.
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.first().device, QStringLiteral("d3"));
        QCOMPARE(rows.last().device, QStringLiteral("d0"));
    }

    // A full disk that outlasts the backlog: what was dropped is said by a
    // gap row once the file takes rows again, counted as an alarm until the
    // operator acknowledges it.
    void droppedRowsEndWithAGapRow()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("journals"));
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        AlarmJournal journal(folder);
        journal.setRetryMs(60 * 60 * 1000);   // the test retries by hand
        // With room for only five rows in memory, the eight raises below must overflow the
        // backlog.
        journal.setMaxBacklog(5);
        AlarmAnnunciator a;
        a.setClock([] { return T0; });
        a.setJournal(&journal);
        // Waiting for restored after open lets the annunciator finish reading the journal before
        // any alarm is raised.
        QSignalSpy restored(&a, &AlarmAnnunciator::restored);
        journal.open(QStringLiteral("h"));
        QVERIFY(restored.wait(10000));
        QVERIFY(!journal.isHealthy());
        for (int i = 0; i < 8; ++i) {
            // Each raise gets its own time, T0 + i, so the gap row's first and last times show
            // which rows were dropped.
            a.setClock([i] { return T0.addSecs(i); });
            a.raise(QStringLiteral("d%1").arg(i), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("th-%1").arg(i));
        }
        journal.waitForWrites();
        QTRY_COMPARE_WITH_TIMEOUT(journal.backlog(), 5, 10000);
        // The backlog stays at 5 while the annunciator still counts all 8 alarms, because the
        // three dropped rows are lost only from the journal.
        QCOMPARE(a.unacknowledgedCount(), 8);

        // Created after the failure, so this spy counts only the gap row written on recovery.
        QSignalSpy gaps(&journal, &AlarmJournal::gapRecorded);
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        journal.retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(journal.isHealthy(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(gaps.size(), 1, 10000);
        // The gap row is counted as one more unacknowledged alarm: 8 + 1.
        QCOMPARE(a.unacknowledgedCount(), 9);

        JournalFilter f;
        f.origin = JournalOrigin::Gap;
        const QList<JournalEntry> gapRows = journal.queryNow(f);
        QCOMPARE(gapRows.size(), 1);
        const JournalEntry gap = gapRows.constFirst();
        QCOMPARE(gap.condition, QStringLiteral("lost"));
        QCOMPARE(gap.time, T0);
        // The dropped rows are d0, d1 and d2 at T0, T0+1 and T0+2, so the oldest three were
        // discarded and the newest five kept.
        QCOMPARE(gap.lastTime, T0.addSecs(2));
        QVERIFY2(gap.message.contains(QStringLiteral("丢失 3 条")), qPrintable(gap.message));
        // Total rows in the file: five from the backlog plus the gap row.
        QCOMPARE(journal.queryPageNow({}).total, 6);

        // Written once, however often the file is tried afterwards.
        journal.retryNow();
        // Waits for any write the second retry started before the gap rows are counted again.
        journal.waitForWrites();
        QCOMPARE(journal.queryNow(f).size(), 1);

        // Acknowledged, it is closed in the file too: a restart does not
        // bring it back.
        const Alarm counted = a.unacknowledged().constFirst();
        // The test relies on the gap being first in the annunciator's unacknowledged list.
        QCOMPARE(counted.condition, QStringLiteral("lost"));
        QVERIFY(a.acknowledge(counted.id));
        QCOMPARE(a.unacknowledgedCount(), 8);
        journal.waitForWrites();
        AlarmAnnunciator again;
        again.setJournal(&journal);
        QSignalSpy restoredAgain(&again, &AlarmAnnunciator::restored);
        // Reopening the same host with a fresh annunciator restores from the file: the five
        // written raises come back, while the acknowledged gap and the three dropped raises do
        // not.
        journal.open(QStringLiteral("h"));
        QVERIFY(restoredAgain.wait(10000));
        QCOMPARE(again.unacknowledgedCount(), 5);
    }

    // The shared journal is told which raised rows were read from the
    // host's state (standing) rather than pushed, also from a queue a
    // console kept before it told them apart.
    void queueTellsStandingAlarmsApart()
    {
        QTemporaryDir dir;
        const QString host = QStringLiteral("h");
        {
            // The queue as an earlier console left it: one raised row.
            AlarmJournal probe(dir.path());
            // The queue table is planted in the very file this host's journal will open.
            const QString path = probe.filePathFor(host);
            // A named connection keeps this setup apart from the journal's own connections; it is
            // removed only after the database object has gone out of scope, as Qt requires.
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-queue"));
            old.setDatabaseName(path);
            QVERIFY(old.open());
            QSqlQuery q(old);
            // This table has no column saying whether a raise was standing.
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE shared_outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                          "host TEXT NOT NULL, time INTEGER NOT NULL, device TEXT NOT NULL, "
                                          "kind TEXT NOT NULL, event TEXT NOT NULL, message TEXT NOT NULL, "
                                          "console TEXT NOT NULL, episode TEXT NOT NULL, repeats INTEGER NOT NULL)")));
            // One raised row for device "old", left unsent by the earlier console.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO shared_outbox(host, time, device, kind, event, message, console, "
                                          "episode, repeats) VALUES('h', 1, 'old', 'value', 'alarm', 'm', '', 'e-old', 1)")));
            q.finish();
            old.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old-queue"));

        auto shipped = std::make_shared<Shipped>();
        AlarmJournal journal(dir.path());
        journal.open(host);
        // The replica is installed after open; the planted queue row must still be shipped through
        // it.
        journal.setReplica(std::make_unique<RecordingReplica>(shipped));
        AlarmAnnunciator a;
        QDateTime now = T0;
        // The clock reads now by reference, so moving now below dates later events one second
        // after T0.
        a.setClock([&now] { return now; });
        a.setJournal(&journal);
        DeviceDetailCustom listed;
        listed.deviceDetail.id = QStringLiteral("th-7");
        listed.deviceDetail.address = QStringLiteral("7");
        listed.deviceDetail.state = QStringLiteral("online");
        listed.isAlarmHumi = true;
        // A device listed in alarm by the host's state is raised as standing, shipped as "alarm 7
        // 1 standing".
        a.observeListedDevice(listed);
        // A pushed raise, shipped without the standing mark.
        a.raise(QStringLiteral("8"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("th-8"));
        now = now.addSecs(1);
        // Cleared and back unacknowledged: the return is news, not standing.
        a.clear(QStringLiteral("7"), AlarmKind::Value, QStringLiteral("th-7"));
        // Observed again after the clear, th-7 is raised a second time; it ships with repeats 2
        // and no standing mark.
        a.observeListedDevice(listed);
        journal.waitForWrites();
        // Shipping runs on a thread of its own, after the file took the rows.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            QMutexLocker lock(&shipped->mutex);
            return shipped->rows.size() >= 5;
        }(), 20000);

        // Holds the lock while reading, since the worker thread may still be shipping.
        QMutexLocker lock(&shipped->mutex);
        QStringList seen;
        for (const ReplicaRow &r : std::as_const(shipped->rows))
            seen << journalEventName(r.entry.event) + QLatin1Char(' ') + r.entry.device + QLatin1Char(' ')
                        + QString::number(r.entry.repeats) + (r.entry.standing ? QStringLiteral(" standing") : QString());
        // The old queue row goes out first, as a plain raise with one repeat.
        const QStringList expected = {
            QStringLiteral("alarm old 1"),
            QStringLiteral("alarm 7 1 standing"),
            QStringLiteral("alarm 8 1"),
            QStringLiteral("cleared 7 1"),
            QStringLiteral("alarm 7 2"),
        };
        QCOMPARE(seen, expected);
    }

    // Pages of a filter, and how many rows match in all.
    void pagesAndTotal()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("h"));
        for (int i = 0; i < 1203; ++i)
            journal.append(entry(QString::number(i), i % 3 == 0 ? JournalEvent::Cleared : JournalEvent::Raised,
                                 T0.addSecs(i)));
        JournalFilter f;
        f.event = JournalEvent::Raised;
        f.limit = 500;
        // The second page of 500 among 802 raised rows holds 802 − 500 = 302 rows.
        f.offset = 500;
        const JournalPage page = journal.queryPageNow(f);
        // total counts every row that matches the filter, whatever the page limit and offset.
        QCOMPARE(page.total, 802);
        QCOMPARE(page.rows.size(), 302);
        // Limit 0 with offset 0 returns all 802 raised rows on one page.
        f.limit = 0;
        f.offset = 0;
        QCOMPARE(journal.queryPageNow(f).rows.size(), 802);
    }

    void burstIsWrittenInBatchesWithoutWaiting()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("h"));
        // batchWritten's first argument is the number of rows in that batch.
        QSignalSpy batches(&journal, &AlarmJournal::batchWritten);
        for (int i = 0; i < 10000; ++i)
            journal.append(entry(QString::number(i), JournalEvent::Raised, T0));
        // append only hands whole batches over; nothing is held back beyond one batch.
        QVERIFY(journal.pendingCount() < AlarmJournal::BatchSize);
        int written = 0;
        // Sums the batch sizes seen so far until they add up to the 10000 appended rows.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                written = 0;
                for (const auto &b : batches)
                    written += b.at(0).toInt();
                return written == 10000;
            }(),
            60000);
        // Every batch is full except possibly the last, so 10000 rows take at most 10000 /
        // BatchSize + 1 batches.
        QVERIFY(batches.count() <= 10000 / AlarmJournal::BatchSize + 1);
    }

    // Only a period the host's log could not give is fetched again on the
    // next reconnect; rows the console itself lost (a full disk, the shared
    // queue, pushes dropped) are gone from the host's log too, so a fetch
    // must neither be tried for them nor close them as "fetched".
    void onlyUnfetchedPeriodsAreFetchedAgain()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("h"));
        // Builds a gap row covering one minute from T0; only condition and episode differ between
        // the two rows.
        const auto gapRow = [](const QString &condition, const QString &episode) {
            JournalEntry g = entry(QStringLiteral("gap"), JournalEvent::Raised, T0, QStringLiteral("period"));
            g.lastTime = T0.addSecs(60);
            g.kind = AlarmKind::Link;
            g.origin = JournalOrigin::Gap;
            g.condition = condition;
            g.episode = episode;
            return g;
        };
        // Condition "gap" marks a period the host's log could not supply, to be fetched again.
        journal.append(gapRow(QStringLiteral("gap"), QStringLiteral("outage")));
        // Condition "lost" marks rows the console itself lost; it must not come back as pending.
        journal.append(gapRow(QStringLiteral("lost"), QStringLiteral("disk")));
        journal.waitForWrites();
        QList<JournalEntry> pending;
        bool answered = false;
        // The answer is delivered later through the callback; the last-activity time is ignored
        // and the pending gap rows are kept.
        journal.lastActivity([&](QDateTime, QList<JournalEntry> gaps) {
            pending = gaps;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        // Only the "outage" gap is returned; the "lost" one is left out.
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.constFirst().episode, QStringLiteral("outage"));
    }

    void oversizedHostTextIsCut()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("h"));
        // Device and message far longer than the journal keeps.
        journal.append(entry(QString(5000, 'd'), JournalEvent::Raised, T0, QString(100000, 'm')));
        const auto rows = journal.queryNow({});
        QCOMPARE(rows.size(), 1);
        // Each text is stored cut to its maximum length, which must therefore be below 5000 and
        // 100000 characters.
        QCOMPARE(rows[0].device.size(), AlarmJournal::MaxDeviceChars);
        QCOMPARE(rows[0].message.size(), AlarmJournal::MaxMessageChars);
    }

    // The journal leaves through the console's spreadsheet writer: host
    // text stays text in the cells (never a formula), Chinese intact.
    void exportsThroughTheSpreadsheetWriter()
    {
        QTemporaryDir dir;
        // Device text that starts with "=" and a message with quotes and a comma must come back
        // unchanged from the cells.
        JournalEntry ack = entry(QStringLiteral("=cmd|' /C calc'!A0"), JournalEvent::Acknowledged, T0,
                                 QStringLiteral("say \"hi\", 温度过高"));
        ack.console = QStringLiteral("值班台-1");
        const QList<JournalEntry> rows{ack, entry(QStringLiteral("机房-2"), JournalEvent::Cleared, T0.addSecs(5))};
        const report::ReportTable table = journalexport::table();
        // Each entry becomes one JSON record, and the table's sheetRow turns a record into the
        // cells of one row.
        const QList<QJsonObject> records = journalexport::records(rows);
        const QString path = dir.filePath(journalexport::fileName(T0));
        // The file name carries T0 as date and time.
        QVERIFY(path.endsWith(QStringLiteral("alarm_journal_20260301_080000.xlsx")));
        const report::SheetWriteResult result = report::writeTextSheet(
            path, table.sheetHeaders, records.size(), [&](qsizetype i) { return table.sheetRow(records.at(i)); });
        QVERIFY2(result.ok, qPrintable(result.error));

        const QList<QStringList> sheet = reporttest::xlsxRows(path);
        // One header row plus the two entries.
        QCOMPARE(sheet.size(), 3);
        QCOMPARE(sheet[0], table.sheetHeaders);
        // Columns are time, device, event, message and console; the device text is read back
        // exactly as given.
        QCOMPARE(sheet[1], (QStringList{QStringLiteral("2026-03-01 08:00:00"), QStringLiteral("=cmd|' /C calc'!A0"),
                                        QStringLiteral("已确认"), QStringLiteral("say \"hi\", 温度过高"),
                                        QStringLiteral("值班台-1")}));
        // The third column of the cleared entry shows the Chinese name for Cleared.
        QCOMPARE(sheet[2].at(2), QStringLiteral("恢复"));
    }
};

QTEST_GUILESS_MAIN(TestAlarmJournal)
#include "tst_alarmjournal.moc"
