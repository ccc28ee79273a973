#include <QtTest>

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "net/LatestWriteQueue.h"

namespace {
// A write that takes a while, recording when it starts and ends.
QCoro::Task<void> slowWrite(QStringList *log, QString name)
{
    log->append(QStringLiteral("start ") + name);
    co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    log->append(QStringLiteral("end ") + name);
}

// A write that stays under way until the test opens `gate`.
QCoro::Task<void> gatedWrite(QStringList *log, QString name, QFuture<void> gate)
{
    log->append(QStringLiteral("start ") + name);
    co_await gate;
    log->append(QStringLiteral("end ") + name);
}
} // namespace

class TestLatestWriteQueue : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConsoleState(); }

    void oneKeyAtATimeNewestLast()
    {
        QStringList log;
        LatestWriteQueue &queue = testWrites();
        for (const char *name : {"a1", "a2", "a3"})
            queue.submit(QStringLiteral("a"), [&log, n = QString::fromLatin1(name)] { return slowWrite(&log, n); });
        queue.submit(QStringLiteral("b"), [&log] { return slowWrite(&log, QStringLiteral("b1")); });
        QTRY_VERIFY(queue.isIdle());
        // a2 was overtaken by a3 while a1 was under way; b did not wait for a.
        QVERIFY(!log.contains(QStringLiteral("start a2")));
        QCOMPARE(log.mid(0, 2), (QStringList{QStringLiteral("start a1"), QStringLiteral("start b1")}));
        QVERIFY(log.indexOf(QStringLiteral("end a1")) < log.indexOf(QStringLiteral("start a3")));
        QCOMPARE(log.last(), QStringLiteral("end a3"));
        QCOMPARE(log.size(), 6);
    }

    // A write still waiting when the operator picks another host names a
    // device of the previous one: it is never sent.
    void routeChangeDropsWaitingWrites()
    {
        QStringList log;
        LatestWriteQueue &queue = testWrites();
        queue.submit(QStringLiteral("a"), [&log] { return slowWrite(&log, QStringLiteral("under way")); });
        queue.submit(QStringLiteral("a"), [&log] { return slowWrite(&log, QStringLiteral("waiting")); });
        switchLanIp(QStringLiteral("127.0.0.77"));
        QTRY_VERIFY(queue.isIdle());
        QCOMPARE(log, (QStringList{QStringLiteral("start under way"), QStringLiteral("end under way")}));
    }

    // Waiting writes are dropped when the queue's own session changes host,
    // and only then: another session's switch says nothing about the host
    // these writes are meant for.
    void waitingWritesFollowTheQueuesOwnSession_data()
    {
        QTest::addColumn<bool>("ownSessionSwitches");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("own session switches") << true << QStringList{QStringLiteral("start under way"), QStringLiteral("end under way")};
        QTest::newRow("another session switches")
            << false
            << QStringList{QStringLiteral("start under way"), QStringLiteral("end under way"), QStringLiteral("start waiting"),
                           QStringLiteral("end waiting")};
    }
    void waitingWritesFollowTheQueuesOwnSession()
    {
        QFETCH(bool, ownSessionSwitches);
        QFETCH(QStringList, sent);
        EventBus bus;
        Session own(bus);
        Session other(bus);
        LatestWriteQueue queue(own);
        QPromise<void> gate;
        gate.start();
        const QFuture<void> opened = gate.future();
        QStringList log;
        queue.submit(QStringLiteral("a"), [&log, opened] { return gatedWrite(&log, QStringLiteral("under way"), opened); });
        queue.submit(QStringLiteral("a"), [&log, opened] { return gatedWrite(&log, QStringLiteral("waiting"), opened); });
        Session &switching = ownSessionSwitches ? own : other;
        QVERIFY(switching.switchTo(switching.route().withLanIp(QStringLiteral("127.0.0.78"))));
        gate.finish();
        QTRY_VERIFY(queue.isIdle());
        QCOMPARE(log, sent);
    }

    void aKeyIsFreeAgainAfterItsWrites()
    {
        QStringList log;
        LatestWriteQueue &queue = testWrites();
        queue.submit(QStringLiteral("a"), [&log] { return slowWrite(&log, QStringLiteral("first")); });
        QTRY_VERIFY(queue.isIdle());
        queue.submit(QStringLiteral("a"), [&log] { return slowWrite(&log, QStringLiteral("second")); });
        QCOMPARE(log.last(), QStringLiteral("start second"));   // sent at once, nothing ahead of it
        QTRY_VERIFY(queue.isIdle());
    }
};

QTEST_GUILESS_MAIN(TestLatestWriteQueue)
#include "tst_latestwritequeue.moc"
