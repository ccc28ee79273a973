// Alarms the host raised while the console's push link was down come from
// the host's alarm log after the reconnect: into the journal once each, with
// their own times, announced in one notice; a fetch that fails leaves the
// period shown as unknown until a later fetch covers it, also across a
// restart. Simulator on 127.0.0.196.

#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <coroutine>

#include "FakeSoundPlayer.h"
#include "TestSupport.h"
#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/OutageRecovery.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "net/ApiService.h"
#include "report/ReportApi.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.196");

// The pieces the alarm center puts together, on a clock the test sets.
struct Console
{
    explicit Console(const QString &dir) : journal(dir), recovery(journal, annunciator)
    {
        journal.open(QStringLiteral("host-") + kHost);
        annunciator.setJournal(&journal);
        annunciator.setSoundPlayer(&player);
        annunciator.setHost(kHost);
        annunciator.setClock([this] { return now; });
        recovery.setClock([this] { return now; });
        // Runs with the wall clock unless a test sets the wall clock.
        recovery.setMonotonicClock([this] { return now.toMSecsSinceEpoch() - stepped; });
        recovery.setFetcher([this](report::AlarmLogQuery query) -> QCoro::Task<report::RowsPage> {
            ++pages;
            if (beforePage)
                beforePage(query);
            report::ReportApi api(testApi());
            co_return co_await api.readHistoricalAlarmData(query);
        });
        recovery.setHost(kHost);
    }
    ~Console() { annunciator.setSoundPlayer(nullptr); }

    // One pass after a reconnect: (rows added, periods still unknown).
    std::pair<int, int> reconnect()
    {
        QSignalSpy finished(&recovery, &OutageRecovery::passFinished);
        recovery.linkUp();
        if (!finished.wait(180000))
            return {-1, -1};
        return {finished.first().at(0).toInt(), finished.first().at(1).toInt()};
    }

    QList<JournalEntry> rows(std::optional<JournalOrigin> origin, const QString &device = {})
    {
        journal.waitForWrites();
        JournalFilter f;
        f.origin = origin;
        f.device = device;
        f.limit = 0;
        return journal.queryNow(f);
    }

    // Someone sets the console's wall clock: the monotonic one runs on.
    void setWallClock(const QDateTime &to)
    {
        stepped += to.toMSecsSinceEpoch() - now.toMSecsSinceEpoch();
        now = to;
    }

    int unacknowledgedInJournal()
    {
        journal.waitForWrites();
        const QString key = QStringLiteral("host-") + kHost;
        int count = -1;
        journal.unacknowledgedCounts({key}, [&](QHash<QString, int> counts, bool) { count = counts.value(key); });
        if (!QTest::qWaitFor([&] { return count >= 0; }, 30000))
            return -1;
        return count;
    }

    // (device id, host time) of each row of `origin`, sorted.
    QList<std::pair<QString, qint64>> timesOf(JournalOrigin origin)
    {
        QList<std::pair<QString, qint64>> out;
        for (const JournalEntry &e : rows(origin))
            out.append({e.deviceId, e.time.toMSecsSinceEpoch()});
        std::sort(out.begin(), out.end());
        return out;
    }

    QDateTime now;
    qint64 stepped = 0;
    int pages = 0;
    std::function<void(const report::AlarmLogQuery &)> beforePage;
    FakeSoundPlayer player;
    AlarmJournal journal;
    AlarmAnnunciator annunciator;
    OutageRecovery recovery;
};
} // namespace

class TestOutageRecovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> sim;
    QDateTime t0;

    hostsim::AlarmLogModule &log() { return *sim->module<hostsim::AlarmLogModule>(); }
    qint64 at(int seconds) const { return t0.addSecs(seconds).toMSecsSinceEpoch(); }

private slots:
    void init()
    {
        resetConsoleState();
        sim = startSimulator(kHost);
        QVERIFY(sim);
        switchLanIp(kHost);
        // Only what the tests raise is in the log.
        log().setGeneratedLog(false);
        t0 = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() / 1000 * 1000);
    }

    void cleanup() { sim.reset(); }

    void alarmsWhileDisconnectedReachTheJournalOnceWithTheirOwnTimes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("notice");
        QTest::newRow("zh") << "ZH" << QStringLiteral("断线期间的报警：57 条");
        QTest::newRow("en") << "EN" << QStringLiteral("57 alarms while disconnected");
    }

    void alarmsWhileDisconnectedReachTheJournalOnceWithTheirOwnTimes()
    {
        QFETCH(QString, language);
        QFETCH(QString, notice);
        globals::setLanguage(language);
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));   // an empty journal: nothing to look back on

        // Heard live before the link went; the host logged it by its own
        // clock, a little off ours.
        console.now = t0.addSecs(10);
        console.annunciator.raise(QStringLiteral("9"), AlarmKind::Value, QStringLiteral("温度过高报警"), QStringLiteral("th-009"));
        sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("温度过高报警"), at(10) + 1500);
        console.annunciator.flushNotification();
        console.annunciator.acknowledgeAll();
        QVERIFY(!console.player.isPlaying());
        const int starts = console.player.starts;

        console.now = t0.addSecs(20);
        console.recovery.linkDown();
        sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), at(30));
        sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("湿度过高报警"), at(40));
        // More than one page of the host's log (50 a page).
        for (int i = 0; i < 55; ++i)
            sim->raiseAlarm(QStringLiteral("th-002"), QStringLiteral("温度过高报警"), at(50) + i * 100);
        // One the host logged twice at the same moment: one row.
        sim->raiseAlarm(QStringLiteral("th-002"), QStringLiteral("温度过高报警"), at(50));

        QSignalSpy notices(&console.annunciator, &AlarmAnnunciator::notificationReady);
        console.now = t0.addSecs(120);
        QCOMPARE(console.reconnect(), std::make_pair(57, 0));
        QVERIFY(console.recovery.pending().isEmpty());

        const QList<JournalEntry> fetched = console.rows(JournalOrigin::Outage);
        QCOMPARE(fetched.size(), 57);
        const auto smoke = std::find_if(fetched.cbegin(), fetched.cend(),
                                        [](const JournalEntry &e) { return e.deviceId == QStringLiteral("sm-012"); });
        QVERIFY(smoke != fetched.cend());
        QCOMPARE(smoke->time.toMSecsSinceEpoch(), at(30));
        QCOMPARE(smoke->message, QStringLiteral("烟雾报警"));
        QCOMPARE(smoke->event, JournalEvent::Raised);
        QVERIFY2(smoke->device.contains(QStringLiteral("一号机房烟感")), qPrintable(smoke->device));
        // The alarm heard live is not journalled a second time.
        int hot9 = 0;
        for (const JournalEntry &e : console.rows(std::nullopt))
            hot9 += e.deviceId == QStringLiteral("th-009") && e.message == QStringLiteral("温度过高报警")
                    && e.event == JournalEvent::Raised;
        QCOMPARE(hot9, 1);

        // Announced once for the lot: one notice, the sound started once,
        // every one of them waiting for the operator.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(1).toString(), notice);
        QCOMPARE(notices.first().at(2).toInt(), 57);
        QCOMPARE(console.annunciator.unacknowledgedCount(), 57);
        QVERIFY(console.player.isPlaying());
        QCOMPARE(console.player.starts, starts + 1);
        QVERIFY(console.annunciator.hasUnacknowledged(QStringLiteral("sm-012")));

        // Another outage whose period covers the first one: nothing twice.
        console.now = t0.addSecs(25);
        console.recovery.linkDown();
        console.now = t0.addSecs(130);
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        QCOMPARE(console.rows(JournalOrigin::Outage).size(), 57);
        QCOMPARE(notices.size(), 1);

        // Acknowledged, they are marked so in the journal like live ones.
        QCOMPARE(console.annunciator.acknowledgeDevice(QStringLiteral("sm-012")), 1);
        JournalFilter acks;
        acks.event = JournalEvent::Acknowledged;
        console.journal.waitForWrites();
        const QList<JournalEntry> ackRows = console.journal.queryNow(acks);
        QVERIFY(std::any_of(ackRows.cbegin(), ackRows.cend(),
                            [&](const JournalEntry &e) { return e.episode == smoke->episode; }));
    }

    // The console switched to another host and back: the time away is an
    // outage of the first host like any other.
    void timeAwayAtAnotherHostIsFetchedOnReturn()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.recovery.setHost(QStringLiteral("127.0.0.198"));
        sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), at(30));
        console.now = t0.addSecs(60);
        console.recovery.setHost(kHost);
        QCOMPARE(console.reconnect(), std::make_pair(1, 0));
        QCOMPARE(console.rows(JournalOrigin::Outage).size(), 1);
    }

    void failedFetchShowsTheGapUntilALaterFetchCoversIt()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        QString gapEpisode;
        {
            Console console(dir.path());
            console.now = t0;
            QCOMPARE(console.reconnect(), std::make_pair(0, 0));
            console.annunciator.raise(QStringLiteral("9"), AlarmKind::Value, QStringLiteral("温度过高报警"), QStringLiteral("th-009"));
            console.now = t0.addSecs(20);
            console.recovery.linkDown();
            sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), at(30));
            log().setFailureStatus(500);
            console.now = t0.addSecs(60);
            QCOMPARE(console.reconnect(), std::make_pair(0, 1));

            // Not "nothing happened": the period is there, as unknown.
            QCOMPARE(console.rows(JournalOrigin::Outage).size(), 0);
            const QList<JournalEntry> gaps = console.rows(JournalOrigin::Gap);
            QCOMPARE(gaps.size(), 1);
            QVERIFY2(gaps.first().message.startsWith(QStringLiteral("期间报警未能取回")), qPrintable(gaps.first().message));
            QVERIFY(gaps.first().time <= QDateTime::fromMSecsSinceEpoch(at(20)));
            QVERIFY(gaps.first().lastTime >= QDateTime::fromMSecsSinceEpoch(at(60)));
            gapEpisode = gaps.first().episode;

            // The next reconnect fails too: still one gap row, still unknown.
            console.recovery.linkDown();
            console.now = t0.addSecs(70);
            QCOMPARE(console.reconnect(), std::make_pair(0, 2));
            QCOMPARE(console.rows(JournalOrigin::Gap).size(), 2);
        }
        // The console restarts; meanwhile the host logs one more.
        sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("湿度过高报警"), at(100));
        log().setFailureStatus(0);
        Console console(dir.path());
        console.now = t0.addSecs(130);
        const auto [added, unknown] = console.reconnect();
        QCOMPARE(unknown, 0);
        QCOMPARE(added, 2);
        QCOMPARE(console.rows(JournalOrigin::Gap).size(), 0);
        const QList<JournalEntry> covered = console.rows(JournalOrigin::GapFetched);
        QCOMPARE(covered.size(), 2);
        QVERIFY(std::any_of(covered.cbegin(), covered.cend(), [&](const JournalEntry &e) { return e.episode == gapEpisode; }));
        QStringList found;
        for (const JournalEntry &e : console.rows(JournalOrigin::Outage))
            found << e.deviceId + QLatin1Char(' ') + e.message;
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral("sm-012 烟雾报警"), QStringLiteral("th-009 湿度过高报警")}));
    }

    // The window may close, and the application quit, while the journal is
    // still merging what a pass fetched. The pass must end with the
    // recovery, not wait for an answer nobody will deliver (a stranded pass
    // keeps its rows for good; the sanitized suite reports it at exit).
    void closingDuringAMergeEndsThePass()
    {
        QTemporaryDir dir;
        FakeSoundPlayer player;
        auto journal = std::make_unique<AlarmJournal>(dir.path());
        journal->open(QStringLiteral("host-") + kHost);
        AlarmAnnunciator annunciator;
        annunciator.setJournal(journal.get());
        annunciator.setSoundPlayer(&player);
        annunciator.setHost(kHost);
        QDateTime now = t0;
        annunciator.setClock([&now] { return now; });

        // The log's answer is held until the test lets it through.
        struct Gate
        {
            std::coroutine_handle<> waiting;
            // The task copies what it awaits: the copy points back here.
            struct Wait
            {
                Gate *gate;
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<> h) { gate->waiting = h; }
                void await_resume() const noexcept {}
            };
            Wait wait() { return Wait{this}; }
        };
        Gate gate;
        auto recovery = std::make_unique<OutageRecovery>(*journal, annunciator);
        recovery->setClock([&now] { return now; });
        // The fetched row carries this label: while anything of the pass
        // lives, the text is shared.
        QString label = QStringLiteral("一号机房烟感 ") + QString::number(12);
        recovery->setLabeler([label](const QJsonObject &) { return label; });
        QSignalSpy passes(recovery.get(), &OutageRecovery::passFinished);
        recovery->setHost(kHost);
        recovery->linkUp();
        QVERIFY(passes.wait(30000));

        recovery->setFetcher([&gate, this](report::AlarmLogQuery) -> QCoro::Task<report::RowsPage> {
            co_await gate.wait();
            report::RowsPage page;
            page.outcome = report::RowsPage::Outcome::Rows;
            page.total = 1;
            page.rows.append(QJsonObject{{QStringLiteral("timestamp"), double(at(30))},
                                         {QStringLiteral("deviceId"), QStringLiteral("sm-012")},
                                         {QStringLiteral("alarmMessage"), QStringLiteral("烟雾报警")}});
            co_return page;
        });
        now = t0.addSecs(10);
        recovery->linkDown();
        now = t0.addSecs(60);
        recovery->linkUp();
        QVERIFY(gate.waiting);
        // The rows go to the journal and the pass waits for its answer...
        gate.waiting.resume();
        QVERIFY(recovery->isFetching());
        // ...when the window closes: the recovery first, then the journal,
        // which finishes the merge before it goes...
        recovery.reset();
        annunciator.setJournal(nullptr);
        journal.reset();
        // ...and the application quits: nothing posted is delivered any more.
        QCoreApplication::removePostedEvents(nullptr);
        annunciator.setSoundPlayer(nullptr);
        QVERIFY(label.isDetached());
    }

    // The host keeps raising alarms while the console pages through its
    // log; they go to the top of a newest-first log and push every older
    // row down the pages.
    void alarmsRaisedDuringTheFetchAreNeitherSkippedNorDoubled()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.recovery.linkDown();
        QList<std::pair<QString, qint64>> logged;
        for (int i = 0; i < 500; ++i) {
            log().record(QStringLiteral("th-002"), QStringLiteral("二号机房温湿度"), QStringLiteral("2"),
                         QStringLiteral("温度过高报警"), at(20) + i * 100);
            logged.append({QStringLiteral("th-002"), at(20) + i * 100});
        }
        log().setRaisedPerCall(7, QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("sm-012")},
                                              {QStringLiteral("deviceName"), QStringLiteral("一号机房烟感")},
                                              {QStringLiteral("address"), QStringLiteral("12")},
                                              {QStringLiteral("alarmMessage"), QStringLiteral("烟雾报警")}});
        console.now = t0.addSecs(90);
        const auto [added, unknown] = console.reconnect();
        QCOMPARE(unknown, 0);
        QVERIFY(console.pages >= 10);

        QList<std::pair<QString, qint64>> fetched = console.timesOf(JournalOrigin::Outage);
        // What was raised during the fetch may or may not be in; the
        // outage is there whole, each row once.
        const qsizetype during = fetched.removeIf([](const auto &r) { return r.first == QStringLiteral("sm-012"); });
        QCOMPARE(fetched, logged);
        QCOMPARE(added, 500 + int(during));
    }

    // More alarms in one outage than a period may bring: the newest are
    // kept, and a gap row says how many older ones were not fetched,
    // between which times and why, waiting for the operator like an alarm.
    void backfillLargerThanItsBoundEndsInAGapRow_data()
    {
        QTest::addColumn<bool>("wholeLogInOnePage");
        QTest::newRow("paged") << false;
        QTest::newRow("one huge page") << true;
    }

    void backfillLargerThanItsBoundEndsInAGapRow()
    {
        QFETCH(bool, wholeLogInOnePage);
        globals::setLanguage(QStringLiteral("EN"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.recovery.linkDown();
        const int over = 150;
        const int logged = OutageRecovery::MaxRowsPerPeriod + over;
        for (int i = 0; i < logged; ++i)
            log().record(QStringLiteral("th-002"), QStringLiteral("二号机房温湿度"), QStringLiteral("2"),
                         QStringLiteral("温度过高报警"), at(20) + i * 3);
        log().setWholeLogInOnePage(wholeLogInOnePage);
        console.now = t0.addSecs(200);
        QCOMPARE(console.reconnect(), std::make_pair(int(OutageRecovery::MaxRowsPerPeriod), 1));

        const QList<JournalEntry> fetched = console.rows(JournalOrigin::Outage);
        QCOMPARE(fetched.size(), OutageRecovery::MaxRowsPerPeriod);
        const qint64 oldestKept = at(20) + qint64(over) * 3;
        QCOMPARE(std::min_element(fetched.cbegin(), fetched.cend(),
                                  [](const JournalEntry &a, const JournalEntry &b) { return a.time < b.time; })
                     ->time.toMSecsSinceEpoch(),
                 oldestKept);
        const QList<JournalEntry> gaps = console.rows(JournalOrigin::Gap);
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(gaps.first().condition, QStringLiteral("gap"));
        QCOMPARE(gaps.first().time, t0.addSecs(10 - 60));
        QCOMPARE(gaps.first().lastTime.toMSecsSinceEpoch(), oldestKept);
        QVERIFY2(gaps.first().message.startsWith(QStringLiteral("%1 alarms not fetched").arg(over)),
                 qPrintable(gaps.first().message));
        QVERIFY2(gaps.first().message.contains(QStringLiteral("more than 20000")), qPrintable(gaps.first().message));
        QCOMPARE(console.unacknowledgedInJournal(), OutageRecovery::MaxRowsPerPeriod + 1);

        // The next reconnect reads on below what was kept, and closes it.
        log().setWholeLogInOnePage(false);
        console.recovery.linkDown();
        console.now = t0.addSecs(210);
        QCOMPARE(console.reconnect(), std::make_pair(over, 0));
        QCOMPARE(console.rows(JournalOrigin::Outage).size(), logged);
        QCOMPARE(console.rows(JournalOrigin::Gap).size(), 0);
    }

    // A host whose log never ends (or says so): the walk stops at the
    // bound, in pages, and counts what it left.
    void endlessLogStopsAtTheBound()
    {
        globals::setLanguage(QStringLiteral("EN"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        // One row every millisecond below the top, a million of them, each
        // page as long as the host likes.
        const qint64 top = at(100);
        const qint64 size = 1000000;
        int calls = 0;
        console.recovery.setFetcher([&](report::AlarmLogQuery q) -> QCoro::Task<report::RowsPage> {
            ++calls;
            report::RowsPage page;
            const qint64 highest = std::min(top, q.toMillis);
            const qint64 lowest = std::max(top - size + 1, q.fromMillis);
            page.total = std::max<qint64>(0, highest - lowest + 1);
            page.outcome = page.total > 0 ? report::RowsPage::Outcome::Rows : report::RowsPage::Outcome::NoData;
            const qint64 first = highest - qint64(q.pageIndex) * q.pageSize;
            for (qint64 t = first; t >= lowest && t > first - 3 * q.pageSize; --t)
                page.rows.append(QJsonObject{{QStringLiteral("timestamp"), double(t)},
                                             {QStringLiteral("deviceId"), QStringLiteral("th-002")},
                                             {QStringLiteral("alarmMessage"), QStringLiteral("温度过高报警")}});
            co_return page;
        });
        console.now = t0.addSecs(10);
        console.recovery.linkDown();
        console.now = t0.addSecs(3000);
        QCOMPARE(console.reconnect(), std::make_pair(int(OutageRecovery::MaxRowsPerPeriod), 1));
        QVERIFY(calls <= OutageRecovery::MaxPagesPerPeriod);
        const QList<JournalEntry> gaps = console.rows(JournalOrigin::Gap);
        QCOMPARE(gaps.size(), 1);
        // Rows of the period: from the margin before the loss to the top.
        const qint64 inPeriod = top - (at(10) - OutageRecovery::DefaultMarginMs) + 1;
        QVERIFY2(gaps.first().message.startsWith(QStringLiteral("%1 alarms not fetched").arg(inPeriod - OutageRecovery::MaxRowsPerPeriod)),
                 qPrintable(gaps.first().message));
    }

    // One device raising the same alarm again within a minute: the live
    // row answers for one of the logged ones only.
    void sameAlarmTwiceWithinAMinuteIsKeptTwice()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.annunciator.raise(QStringLiteral("9"), AlarmKind::Value, QStringLiteral("温度过高报警"), QStringLiteral("th-009"));
        sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("温度过高报警"), at(10) + 1500);
        console.now = t0.addSecs(15);
        console.recovery.linkDown();
        sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("温度过高报警"), at(10) + 1500 + 55000);
        console.now = t0.addSecs(120);
        QCOMPARE(console.reconnect(), std::make_pair(1, 0));
        const QList<std::pair<QString, qint64>> fetched = console.timesOf(JournalOrigin::Outage);
        QCOMPARE(fetched, (QList<std::pair<QString, qint64>>{{QStringLiteral("th-009"), at(10) + 56500}}));
    }

    // The host's clock runs ahead of the console's: the alarm heard live
    // just before the loss is in its log 90 s "later", and the last one of
    // the outage after what the console calls the reconnect.
    void hostClockAheadNeitherDoublesNorLoses()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        log().setClockOffsetMs(90000);
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.annunciator.raise(QStringLiteral("9"), AlarmKind::Value, QStringLiteral("温度过高报警"), QStringLiteral("th-009"));
        sim->raiseAlarm(QStringLiteral("th-009"), QStringLiteral("温度过高报警"), at(10) + 300);
        console.now = t0.addSecs(20);
        console.recovery.linkDown();
        sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), at(30));
        sim->raiseAlarm(QStringLiteral("th-002"), QStringLiteral("湿度过高报警"), at(110));
        console.now = t0.addSecs(120);
        QCOMPARE(console.reconnect(), std::make_pair(2, 0));
        QCOMPARE(console.timesOf(JournalOrigin::Outage),
                 (QList<std::pair<QString, qint64>>{{QStringLiteral("sm-012"), at(120)}, {QStringLiteral("th-002"), at(200)}}));
    }

    // Someone sets the console's clock back ten minutes during the outage:
    // by the wall clock the link came up before it went down.
    void consoleClockSetBackStillFetches()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(20);
        console.recovery.linkDown();
        console.now = t0.addSecs(30);
        console.setWallClock(t0.addSecs(30 - 600));
        sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), at(60));
        console.now = console.now.addSecs(90);
        QCOMPARE(console.reconnect(), std::make_pair(1, 0));
        QCOMPARE(console.timesOf(JournalOrigin::Outage),
                 (QList<std::pair<QString, qint64>>{{QStringLiteral("sm-012"), at(60)}}));
    }

    // A loss is noticed late (a missed heartbeat): alarms the host logged
    // within the margin before that moment, never heard live, are fetched;
    // older ones were the live link's.
    void marginBeforeTheNoticedLoss_data()
    {
        QTest::addColumn<int>("secondsBefore");
        QTest::addColumn<int>("fetched");
        QTest::newRow("30 s before") << 30 << 1;
        QTest::newRow("just inside") << 59 << 1;
        QTest::newRow("just outside") << 61 << 0;
    }

    void marginBeforeTheNoticedLoss()
    {
        QFETCH(int, secondsBefore);
        QFETCH(int, fetched);
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        QCOMPARE(console.recovery.pending().size(), 0);
        log().record(QStringLiteral("sm-012"), QStringLiteral("一号机房烟感"), QStringLiteral("12"), QStringLiteral("烟雾报警"),
                     at(200 - secondsBefore));
        console.now = t0.addSecs(200);
        console.recovery.linkDown();
        console.now = t0.addSecs(260);
        QCOMPARE(console.reconnect(), std::make_pair(fetched, 0));
        QCOMPARE(console.rows(JournalOrigin::Outage).size(), fetched);
    }

    // The link drops again while the backfill reads the log, and the log
    // stops answering: the period stays unknown (a gap row) until the next
    // reconnect reads it, and the second outage, whole, once each.
    void linkDroppingAgainMidBackfill()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.recovery.linkDown();
        for (int i = 0; i < 120; ++i)
            log().record(QStringLiteral("th-002"), QStringLiteral("二号机房温湿度"), QStringLiteral("2"),
                         QStringLiteral("温度过高报警"), at(20) + i * 100);
        console.now = t0.addSecs(60);
        console.beforePage = [&](const report::AlarmLogQuery &) {
            if (console.pages != 2)
                return;
            console.now = t0.addSecs(62);
            console.recovery.linkDown();
            log().setFailureStatus(500);
        };
        QCOMPARE(console.reconnect(), std::make_pair(0, 1));
        QCOMPARE(console.rows(JournalOrigin::Outage).size(), 0);
        QCOMPARE(console.rows(JournalOrigin::Gap).size(), 1);

        console.beforePage = nullptr;
        log().setFailureStatus(0);
        sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"), at(70));
        console.now = t0.addSecs(80);
        QCOMPARE(console.reconnect(), std::make_pair(121, 0));
        QCOMPARE(console.rows(JournalOrigin::Outage).size(), 121);
        QCOMPARE(console.rows(JournalOrigin::Gap).size(), 0);
        QCOMPARE(console.rows(JournalOrigin::GapFetched).size(), 1);
    }

    // Fetched rows name their device as live ones do.
    void fetchedRowsCarryTheLiveLabel()
    {
        globals::setLanguage(QStringLiteral("ZH"));
        QTemporaryDir dir;
        Console console(dir.path());
        console.annunciator.setLabeler([](const AlarmSubject &s) -> QString { return QStringLiteral("标签 ") + s.deviceId + QLatin1Char('/') + s.address; });
        console.now = t0;
        QCOMPARE(console.reconnect(), std::make_pair(0, 0));
        console.now = t0.addSecs(10);
        console.recovery.linkDown();
        log().record(QStringLiteral("sm-012"), QStringLiteral("一号机房烟感"), QStringLiteral("12"), QStringLiteral("烟雾报警"), at(20));
        console.now = t0.addSecs(60);
        QCOMPARE(console.reconnect(), std::make_pair(1, 0));
        const QList<JournalEntry> fetched = console.rows(JournalOrigin::Outage);
        QCOMPARE(fetched.size(), 1);
        QCOMPARE(fetched.first().device, QStringLiteral("标签 sm-012/12"));
        QCOMPARE(fetched.first().condition, QStringLiteral("smoke"));
    }

    // A journal written before outages were fetched opens, keeps its rows
    // (as seen live) and takes the new kinds of row.
    void olderJournalFileIsUpgraded()
    {
        QTemporaryDir dir;
        const QString path = AlarmJournal(dir.path()).filePathFor(QStringLiteral("old"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-journal"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
                                          "device TEXT NOT NULL, kind TEXT NOT NULL, event TEXT NOT NULL, "
                                          "message TEXT NOT NULL, console TEXT NOT NULL, episode TEXT NOT NULL DEFAULT '', "
                                          "repeats INTEGER NOT NULL DEFAULT 1, last_time INTEGER NOT NULL DEFAULT 0, "
                                          "acked INTEGER NOT NULL DEFAULT 1)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO journal(time, device, kind, event, message, console) "
                                          "VALUES(%1, '冷通道温湿度 (9)', 'value', 'alarm', '温度过高报警', '')")
                               .arg(at(0))));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old-journal"));

        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("old"));
        JournalEntry fetched;
        fetched.time = QDateTime::fromMSecsSinceEpoch(at(5));
        fetched.device = QStringLiteral("一号机房烟感 (12)");
        fetched.deviceId = QStringLiteral("sm-012");
        fetched.message = QStringLiteral("烟雾报警");
        fetched.episode = QStringLiteral("e1");
        fetched.origin = JournalOrigin::Outage;
        QSignalSpy merged(&journal, &AlarmJournal::batchWritten);
        std::optional<QList<JournalEntry>> added;
        bool answered = false;
        journal.mergeFetched({fetched, fetched}, 60000, [&](std::optional<QList<JournalEntry>> rows) {
            added = std::move(rows);
            answered = true;
        });
        QTRY_VERIFY(answered);
        QVERIFY(added);
        QCOMPARE(added->size(), 1);
        JournalFilter all;
        const QList<JournalEntry> rows = journal.queryNow(all);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).origin, JournalOrigin::Live);
        QCOMPARE(rows.at(1).message, QStringLiteral("温度过高报警"));
        QCOMPARE(rows.at(0).origin, JournalOrigin::Outage);
        QCOMPARE(rows.at(0).deviceId, QStringLiteral("sm-012"));
    }
};

QTEST_GUILESS_MAIN(TestOutageRecovery)
#include "tst_outagerecovery.moc"
