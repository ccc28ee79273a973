/*
 * Exercises the console's push path end to end against a local HostSimulator: a PushController
 * holds a WebSocket channel, sends heartbeats, turns incoming texts into records, snack-bar
 * requests and events on its own bus, and retries with a counting disconnect banner after a loss.
 * Each test builds a Fixture, which points the console at one host, creates the controller with
 * that fixture's EventBus and the shared test API and write queue, and copies every snack, overlay
 * and banner signal into lists that the checks read. Tests that need a live link start a simulator
 * first, switch push on and wait for the connection. Heartbeats are driven by hand through
 * heartbeatTick, and some tests replace the retry timer or shrink the inbox and slice limits so
 * that timing-dependent paths show at once.
 */
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "alarm/AlarmAnnunciator.h"
#include "push/AddressUpdateToastManager.h"
#include "push/PlatformWebSocket.h"
#include "net/LatestWriteQueue.h"
#include "push/PushController.h"
#include "push/PushRecordModel.h"
#include "device/DeviceStore.h"
#include "util/Log.h"

namespace {
// Two different loopback addresses let two simulators listen side by side;
// addressChangeReconnectsToNewHost expects urlFor(kHostB) to give a ws URL on port 8887 for the
// second one.
const QString kHostA = QStringLiteral("127.0.0.31");
const QString kHostB = QStringLiteral("127.0.0.32");

// Serialises an object as one line of JSON, the form in which the tests hand samples to
// handleWebSocketMessage.
QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// 3600 × 1000 = 3,600,000 ms, an hour, far longer than any test runs.
constexpr int kNoHeartbeatMs = 3600 * 1000;

// A controller with a short retry period that remembers everything it asked
// the window to show. Its heartbeat timer never fires within a test: tests
// that need beats drive them with heartbeatTick().
struct Fixture
{
    // The LAN address is switched before the controller exists, so the controller starts out bound
    // to that host. Each connection uses the controller as its context object, which ties the
    // lambda's lifetime to the controller.
    explicit Fixture(const QString &host)
    {
        switchLanIp(host);
        controller = std::make_unique<PushController>(bus, testApi(), testWrites());
        // The first field is the heartbeat period and the second the retry period. A 40 ms retry
        // lets retry tests count several banner attempts quickly.
        controller->setTimings(PushTimings{kNoHeartbeatMs, 40});
        controller->setUrl(PushController::urlFor(host));
        QObject::connect(controller.get(), &PushController::snackBarRequested, controller.get(),
                         [this](const SnackBarRequest &r) { snacks.append(r); });
        QObject::connect(controller.get(), &PushController::overlayRequested, controller.get(),
                         [this](const QString &t) { overlays.append(t); });
        QObject::connect(controller.get(), &PushController::disconnectAlertShown, controller.get(),
                         [this](int n) { banner.append(n); });
        QObject::connect(controller.get(), &PushController::disconnectAlertClosed, controller.get(),
                         [this] { bannerClosed++; });
    }

    // Linear scan over all kept records, exact text match; used to assert that a message was or
    // was not recorded anywhere, not only as the newest.
    bool hasRecord(const QString &message) const
    {
        for (const PushRecord &r : controller->records())
            if (r.message == message)
                return true;
        return false;
    }
    // Same exact-match scan over every snack request seen since construction or since the test
    // last cleared the list.
    bool hasSnack(const QString &text) const
    {
        for (const SnackBarRequest &r : snacks)
            if (r.text == text)
                return true;
        return false;
    }

    // The controller's own bus: samples must arrive where it was told.
    EventBus bus;
    // Held by pointer so that tests can call dispose and still query the controller afterwards.
    std::unique_ptr<PushController> controller;
    // Every snack request in emission order; tests read last() for the newest one.
    QList<SnackBarRequest> snacks;
    QStringList overlays;
    // Attempt number carried by each disconnect alert. Retry tests expect it to count 1, 2, 3
    // across successive attempts.
    QList<int> banner;
    // Number of times the disconnect alert was closed; a successful reconnect is expected to raise
    // it.
    int bannerClosed = 0;
};

// The burst number of a sample pushed by HostSimulator::pushAlarmBurst, or -1.
int burstNumber(const PcTHSensorData &sample)
{
    // Example: a message ending in "#17" gives hash at the '#', mid returns "17", and toInt yields
    // 17 with ok true. With no '#', ok stays false and -1 is returned. Text after '#' that is not
    // an integer also leaves ok false.
    const qsizetype hash = sample.message.lastIndexOf(QLatin1Char('#'));
    bool ok = false;
    const int n = hash < 0 ? -1 : sample.message.mid(hash + 1).toInt(&ok);
    return ok ? n : -1;
}

// Switches push on and waits until the controller reports the connection.
bool switchOnAndConnect(Fixture &f)
{
    // qWaitFor polls while processing events until the controller reports a connection, or gives
    // up after its default timeout and returns false, so the caller's QVERIFY fails instead of
    // hanging.
    f.controller->togglePushNotification(true);
    return QTest::qWaitFor([&f] { return f.controller->isConnected(); });
}
} // namespace

// Each private slot is one test function. A slot with a _data twin runs once for every row that
// twin adds.
class TestPush : public QObject
{
    Q_OBJECT
private slots:
    // The push lines checked here are off unless asked for.
    void initTestCase() { logging::enableVerbose(); }
    // Runs before every test function and before every data row.
    void init() { resetConsoleState(); }

    // A socket that never got a channel must fail ready() with a fixed error text rather than
    // wait. QCoro::waitFor runs the awaitable to completion on this thread.
    void readyWithoutChannelFails()
    {
        PlatformWebSocket socket;
        const auto result = QCoro::waitFor(socket.ready());
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("WebSocket not initialized"));
        QVERIFY(!socket.closeCode().has_value());
        socket.send(QStringLiteral("ping"));   // no channel: dropped, no crash
    }

    // Covers the normal connect path and the case where every beat is answered.
    void connectsAndAnsweredHeartbeatNeverLoses()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        f.controller->togglePushNotification(true);
        // Checked with no wait, so the starting snack must be emitted synchronously inside
        // togglePushNotification.
        QVERIFY(f.hasSnack(QStringLiteral("推送开启中...")));
        QTRY_VERIFY(f.controller->isConnected());
        // records() keeps the newest first, so first() is the record the connection just added.
        QCOMPARE(f.controller->records().first().message, QStringLiteral("推送已连接"));
        QCOMPARE(f.controller->records().first().address, QStringLiteral("动环主机"));
        QVERIFY(!f.controller->records().first().isAlarm);
        QVERIFY(f.hasSnack(QStringLiteral("推送已开启")));
        QVERIFY(f.controller->heartbeatRunning());
        // The switch went to the host.
        QTRY_VERIFY(sim->setting(QStringLiteral("sc_lan_web_socket_server")).toBool());

        // Beat after beat, each answered before the next: never a loss.
        for (int beat = 1; beat <= 4; ++beat) {
            f.controller->heartbeatTick();
            QTRY_COMPARE_WITH_TIMEOUT(sim->counters().pingsReceived, beat, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(f.controller->missedHeartbeats(), 0, 10000);
        }
        QVERIFY(f.controller->isConnected());
        QVERIFY(!f.hasRecord(QStringLiteral("心跳丢失超过阈值，判定为断连")));
    }

    // With pings unanswered, the second tick declares the loss; the checks that follow trace what
    // the controller does after it lets the link go.
    void unansweredHeartbeatIsLoss()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        // A long retry period keeps the next attempt from landing between
        // the loss and the checks below on a loaded machine.
        f.controller->setTimings(PushTimings{kNoHeartbeatMs, 1000});
        QVERIFY(switchOnAndConnect(f));
        // Created only after the connection is up, so the single change it counts is the loss.
        QSignalSpy lost(f.controller.get(), &PushController::connectedChanged);
        sim->setAnswerPings(false);
        f.controller->heartbeatTick();
        // The first ping must have reached the host before the second tick, otherwise that tick
        // would not follow an unanswered beat.
        QTRY_COMPARE_WITH_TIMEOUT(sim->counters().pingsReceived, 1, 10000);
        QVERIFY(f.controller->isConnected());   // one unanswered beat is no loss yet
        f.controller->heartbeatTick();
        // Checked without waiting: the loss is decided inside heartbeatTick itself.
        QVERIFY(!f.controller->isConnected());
        QCOMPARE(lost.count(), 1);
        // Only at least one ping is required, because the tick that declares the loss need not
        // send another.
        QCOMPARE(sim->counters().pingsReceived >= 1, true);
        const PushRecord &record = f.controller->records().first();
        QCOMPARE(record.message, QStringLiteral("心跳丢失超过阈值，判定为断连"));
        QVERIFY(record.isAlarm);
        // The console let go of the channel; the host sees the client leave.
        QVERIFY(!f.controller->socket().hasChannel());
        QTRY_COMPARE(sim->pushClientCount(), 0);
        // The end of the released channel is not reported a second time.
        QVERIFY(!f.hasRecord(QStringLiteral("⚠️ 推送连接已断开（网络异常）")));
        // Push is still on, so the console tries again.
        QTRY_COMPARE(f.banner.value(0), 1);
        QTRY_VERIFY(sim->counters().wsConnections >= 2);
        QVERIFY(!f.hasRecord(QStringLiteral("⚠️ 推送连接已断开（网络异常）")));
    }

    // With the simulator's HTTP side unreachable, every attempt fails, and the 40 ms retry period
    // produces successive banners numbered from 1.
    void unreachableHostRetriesWithCountingBanner()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        Fixture f(kHostA);
        f.controller->togglePushNotification(true);
        QTRY_VERIFY(f.banner.size() >= 3);
        // mid(0, 3) compares only the first three attempts, because more may arrive before the
        // check runs.
        QCOMPARE(f.banner.mid(0, 3), (QList<int>{1, 2, 3}));
        QVERIFY(!f.controller->isConnected());
        const PushRecord &failed = f.controller->records().first();
        QVERIFY(failed.isAlarm);
        QVERIFY(failed.message.startsWith(QStringLiteral("推送连接失败：")));
        bool redFailureSnack = false;
        for (const SnackBarRequest &r : f.snacks)
            redFailureSnack |= r.text.startsWith(QStringLiteral("❌ 推送连接失败：")) && r.tone == SnackTone::Red
                               && r.durationMs == 2000;
        QVERIFY(redFailureSnack);

        // Once the host answers again, the next retry must connect, close the banner, reset the
        // attempt counter to 0 and record the connected text as newest.
        sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_VERIFY(f.controller->isConnected());
        QVERIFY(f.bannerClosed >= 1);
        QCOMPARE(f.controller->reconnectAttempts(), 0);
        QCOMPARE(f.controller->records().first().message, QStringLiteral("推送已连接"));
    }

    // Switching push off while attempts are failing must stop the retry chain after the retry that
    // was already scheduled.
    void switchedOffStopsRetrying()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        Fixture f(kHostA);
        // retryDue carries a bool; in this file it is false when a retry fires with push off (this
        // test) and true when it goes on to reconnect (lossWithSwitchOffStaysDown).
        QSignalSpy due(f.controller.get(), &PushController::retryDue);
        f.controller->togglePushNotification(true);
        QTRY_VERIFY(f.banner.size() >= 1);
        f.controller->togglePushNotification(false);
        // An attempt already under way may still finish; wait until it has
        // failed and released its channel before the host comes back.
        QTRY_VERIFY(!f.controller->socket().hasChannel());
        // Banner count taken after the last attempt has released its channel; any new attempt
        // would raise it.
        const int attempts = f.banner.size();
        sim->setHttpMode(HostSimulator::Mode::Normal);
        // The retry that was scheduled comes due and, push being off, does
        // not connect; nothing else is scheduled after it.
        QTRY_VERIFY_WITH_TIMEOUT(!due.isEmpty() && !due.last().first().toBool(), 10000);
        QCOMPARE(f.banner.size(), attempts);
        QVERIFY(!f.controller->isConnected());
    }

    void hostCloseTexts_data()
    {
        QTest::addColumn<QString>("language");
        // The tone is carried as int, so the column needs no registered SnackTone metatype.
        QTest::addColumn<int>("code");          // -1: cut without a close frame
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        // Code 1000 with no reason gives the orange manual-close text.
        QTest::newRow("normal close") << "CN" << 1000 << QString() << QStringLiteral("推送已手动关闭")
                                      << int(SnackTone::Orange);
        // A reason sent with the close frame appears inside the parentheses of the red disconnect
        // text.
        QTest::newRow("close with reason") << "CN" << 4000 << QStringLiteral("维护中")
                                           << QStringLiteral("⚠️ 推送连接已断开（维护中）") << int(SnackTone::Red);
        // A non-1000 code without a reason gives the same network-error text as a connection cut
        // with no close frame.
        QTest::newRow("close without reason") << "CN" << 1011 << QString()
                                              << QStringLiteral("⚠️ 推送连接已断开（网络异常）") << int(SnackTone::Red);
        QTest::newRow("dropped") << "CN" << -1 << QString() << QStringLiteral("⚠️ 推送连接已断开（网络异常）")
                                 << int(SnackTone::Red);
        QTest::newRow("dropped, English") << "EN" << -1 << QString()
                                          << QStringLiteral("⚠️ Push disconnected（Network error）") << int(SnackTone::Red);
        QTest::newRow("normal close, English") << "EN" << 1000 << QString() << QStringLiteral("Push manually closed")
                                               << int(SnackTone::Orange);
    }

    // For each row, the host ends the link, and the test checks the record and the snack it
    // produces and that the console comes back.
    void hostCloseTexts()
    {
        QFETCH(QString, language);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QFETCH(QString, text);
        QFETCH(int, tone);
        const bool english = language == QLatin1String("EN");
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        // A 60 s heartbeat period keeps the timer from firing during the test, just as the
        // fixture's hour-long period does.
        f.controller->setTimings(PushTimings{60000, 40});
        QVERIFY(switchOnAndConnect(f));
        // The language is set only after connecting, so the close notice and the later reconnect
        // record are in the row's language while the first connect record is not.
        globals::setLanguage(language);
        // Cleared so that last() below can only be a snack raised by the close.
        f.snacks.clear();
        if (code < 0)
            sim->dropAllPushClients();
        else
            sim->closeAllPushClients(code, reason);
        // The record is not localized by message alone; its address field is the localized host
        // label as well.
        QTRY_VERIFY(!f.controller->isConnected());
        const PushRecord &record = f.controller->records().first();
        QCOMPARE(record.message, text);
        QVERIFY(record.isAlarm);
        QCOMPARE(record.address, english ? QStringLiteral("Host") : QStringLiteral("动环主机"));
        QVERIFY(!f.snacks.isEmpty());
        QCOMPARE(f.snacks.last().text, text);
        QCOMPARE(int(f.snacks.last().tone), tone);
        QCOMPARE(f.snacks.last().durationMs, 2000);
        // Push is on: the dead channel is let go and the console comes back.
        QTRY_COMPARE(f.banner.value(0), 1);
        QTRY_VERIFY(f.controller->isConnected());
        QCOMPARE(f.controller->records().first().message,
                 english ? QStringLiteral("Push connected") : QStringLiteral("推送已连接"));
    }

    // A lost link is retried while push is on, and left down once the
    // operator switched push off. The test holds the retry timer, so "no
    // retry" is seen at once instead of waited for.
    void lossWithSwitchOffStaysDown_data()
    {
        QTest::addColumn<bool>("pushOn");
        QTest::newRow("push on: retried") << true;
        QTest::newRow("push off: stays down") << false;
    }

    // Push is switched on first so a connection exists; in the off row it is switched off before
    // the drop, since switching off keeps the socket open.
    void lossWithSwitchOffStaysDown()
    {
        QFETCH(bool, pushOn);
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        QList<std::function<void()>> retries;
        // The int delay is ignored; each scheduled callback is stored and runs only when the test
        // calls it.
        f.controller->setRetryScheduler([&retries](int, std::function<void()> due) { retries.append(std::move(due)); });
        if (!pushOn)
            f.controller->togglePushNotification(false);
        QSignalSpy due(f.controller.get(), &PushController::retryDue);
        sim->dropAllPushClients();
        // The retry, if any, is scheduled as the loss is handled.
        QTRY_VERIFY(!f.controller->isConnected());
        // With push off, nothing is scheduled, no retryDue is emitted, no banner is shown, and the
        // host still counts only the first connection.
        if (!pushOn) {
            QVERIFY(retries.isEmpty());
            QVERIFY(due.isEmpty());
            QVERIFY(f.banner.isEmpty());
            QCOMPARE(sim->counters().wsConnections, 1);
            return;
        }
        QCOMPARE(retries.size(), 1);
        QCOMPARE(sim->counters().wsConnections, 1);
        // Running the stored callback emits retryDue synchronously, which is why due is checked
        // without a wait.
        retries.takeFirst()();
        QCOMPARE(due.size(), 1);
        QVERIFY(due.first().first().toBool());
        QTRY_VERIFY(f.controller->isConnected());
        QTRY_COMPARE(sim->counters().wsConnections, 2);
    }

    // Switching push off only changes the host setting and the notice; the channel and sample
    // handling carry on.
    void switchOffKeepsSocketOpen()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        f.controller->togglePushNotification(false);
        // The off notice is red and lasts 500 ms, the shortest duration asserted in this file.
        QCOMPARE(f.snacks.last().text, QStringLiteral("推送通知已关闭"));
        QCOMPARE(f.snacks.last().tone, SnackTone::Red);
        QCOMPARE(f.snacks.last().durationMs, 500);
        QVERIFY(f.controller->isConnected());
        QCOMPARE(sim->pushClientCount(), 1);
        sim->pushSample(QJsonObject{{QStringLiteral("address"), QStringLiteral("A-7")},
                                    {QStringLiteral("message"), QStringLiteral("still here")}});
        QTRY_COMPARE(f.controller->records().first().message, QStringLiteral("still here"));
        // The host setting reaches false through the write queue, so it needs a wait while the
        // snack above did not.
        QTRY_VERIFY(!sim->setting(QStringLiteral("sc_lan_web_socket_server")).toBool());
    }

    // With each HTTP call slowed by 200 ms, four quick flips must reach the host as only two
    // writes in order.
    void quickFlipsReachTheHostInOrder()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        sim->setHttpMode(HostSimulator::Mode::Slow, 200);
        Fixture f(kHostA);
        for (bool on : {true, false, true, false})
            f.controller->togglePushNotification(on);
        // Waits for the first two writes, then below for the queue to go idle, so that a third
        // write would have shown before the count is checked.
        QTRY_VERIFY(sim->callsTo(QStringLiteral("set_sp")).size() >= 2);
        // Once the queue has nothing left, nothing else can follow.
        QTRY_VERIFY_WITH_TIMEOUT(testWrites().isIdle(), 20000);
        const QList<HostSimulator::ReceivedCall> writes = sim->callsTo(QStringLiteral("set_sp"));
        // The first flip is sent at once; while it is in flight, the three later values replace
        // one another and only the last, false, follows.
        QCOMPARE(writes.size(), 2);   // the first flip, then only the newest value
        QCOMPARE(writes.first().inner, (QJsonObject{{QStringLiteral("sc_lan_web_socket_server"), true}}));
        QCOMPARE(writes.last().inner, (QJsonObject{{QStringLiteral("sc_lan_web_socket_server"), false}}));
        QCOMPARE(sim->setting(QStringLiteral("sc_lan_web_socket_server")), QJsonValue(false));
    }

    // Stored values that restore push as on are true, the text "  ON " and the number 1; "yes",
    // false, and any value behind an unreachable host leave it off.
    void restoresSwitchFromHost_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("true") << QJsonValue(true) << true << true;
        QTest::newRow("ON with spaces") << QJsonValue(QStringLiteral("  ON ")) << true << true;
        QTest::newRow("1") << QJsonValue(1) << true << true;
        QTest::newRow("yes") << QJsonValue(QStringLiteral("yes")) << true << false;
        QTest::newRow("false") << QJsonValue(false) << true << false;
        QTest::newRow("unreachable") << QJsonValue(true) << false << false;
    }

    // The restored state follows the simulator's stored setting; the load is awaited to completion
    // before the check.
    void restoresSwitchFromHost()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, reachable);
        QFETCH(bool, enabled);
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), stored);
        if (!reachable)
            sim->setHttpMode(HostSimulator::Mode::Unreachable);
        Fixture f(kHostA);
        QCoro::waitFor(f.controller->loadPushStateFromLocalStorage());
        QCOMPARE(f.controller->pushEnabled(), enabled);
        if (enabled) {
            QTRY_VERIFY(f.controller->isConnected());
        } else {
            // On the off path, the off notice is shown and no channel is opened.
            QCOMPARE(f.snacks.last().text, QStringLiteral("推送通知已关闭"));
            QVERIFY(!f.controller->socket().hasChannel());
        }
    }

    // A new LAN address must move the channel from host A to host B.
    void addressChangeReconnectsToNewHost()
    {
        auto simA = startSimulator(kHostA);
        QVERIFY(simA);
        auto simB = startSimulator(kHostB);
        QVERIFY(simB);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        // The console's address is switched before updateLanIp, matching the order the fixture
        // uses for construction.
        switchLanIp(kHostB);
        f.controller->updateLanIp(kHostB);
        // The URL is rebuilt from the new address immediately, before any reconnect completes.
        QCOMPARE(f.controller->url(), QStringLiteral("ws://127.0.0.32:8887"));
        QTRY_COMPARE(simB->pushClientCount(), 1);
        QTRY_COMPARE(simA->pushClientCount(), 0);
        QTRY_VERIFY(f.controller->isConnected());
        QTRY_COMPARE(f.controller->records().first().message, QStringLiteral("推送已连接"));
        // Samples from the new host are handled.
        simB->pushSample(QJsonObject{{QStringLiteral("address"), QStringLiteral("B-1")}});
        QTRY_COMPARE(f.controller->records().first().address, QStringLiteral("B-1"));
    }

    // Unlike a host-side drop with push off, an address change still reconnects.
    void addressChangeWithSwitchOffStillFollowsHost()
    {
        auto simA = startSimulator(kHostA);
        QVERIFY(simA);
        auto simB = startSimulator(kHostB);
        QVERIFY(simB);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        f.controller->togglePushNotification(false);
        switchLanIp(kHostB);
        f.controller->updateLanIp(kHostB);
        // The released channel's end reconnects to the new address.
        QTRY_COMPARE(simB->pushClientCount(), 1);
        // Here the end of the released channel is recorded as a network-error disconnect, whereas
        // unansweredHeartbeatIsLoss expects that text to be absent.
        QVERIFY(f.hasRecord(QStringLiteral("⚠️ 推送连接已断开（网络异常）")));
        QCOMPARE(f.banner.value(0), 1);
        QTRY_VERIFY(f.controller->isConnected());
    }

    // Each row is one incoming text and what it must produce: record fields, snack, log fragment
    // and whether an event reaches the bus.
    void messageRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("snack");     // empty: none
        QTest::addColumn<int>("snackMs");
        QTest::addColumn<int>("snackTone");
        QTest::addColumn<QString>("log");       // a log fragment expected, or empty
        QTest::addColumn<bool>("event");

        // An online alarm sample with every field typed as expected; the alarm online row also
        // checks id, temp and isAlarm on the event.
        const QString alarm = compact(QJsonObject{{QStringLiteral("id"), QStringLiteral("d1")},
                                                  {QStringLiteral("address"), QStringLiteral("A-01")},
                                                  {QStringLiteral("temp"), 31.5},
                                                  {QStringLiteral("humi"), 40},
                                                  {QStringLiteral("message"), QStringLiteral("温度过高")},
                                                  {QStringLiteral("isAlarm"), true},
                                                  {QStringLiteral("state"), QStringLiteral("online")}});
        // The heartbeat answer text is swallowed: no record, no snack, no event.
        QTest::newRow("heartbeat answer") << QStringLiteral("Echo: ping") << false << false << QString() << QString()
                                          << QString() << 0 << 0 << QString() << false;
        // Text that is not JSON, including truncated JSON, is shown as a 1000 ms black-on-white
        // snack and is not recorded.
        QTest::newRow("plain text") << QStringLiteral("host says hi") << false << false << QString() << QString()
                                    << QStringLiteral("host says hi") << 1000 << int(SnackTone::BlackOnWhite)
                                    << QString() << false;
        QTest::newRow("broken json is text") << QStringLiteral("{\"address\":") << false << false << QString()
                                             << QString() << QStringLiteral("{\"address\":") << 1000
                                             << int(SnackTone::BlackOnWhite) << QString() << false;
        QTest::newRow("alarm online") << alarm << true << true << QStringLiteral("A-01") << QStringLiteral("温度过高")
                                      << QStringLiteral("⚠报警提醒：设备 A-01 温度过高") << PushController::AlarmNoticeMs << int(SnackTone::Red)
                                      << QString() << true;
        // A sample without state is treated as offline: it is recorded and logged as a
        // device-disconnected toast, with no snack.
        QTest::newRow("no state counts as offline")
            << compact(QJsonObject{{QStringLiteral("address"), QStringLiteral("B-2")},
                                   {QStringLiteral("message"), QStringLiteral("ok")}})
            << true << false << QStringLiteral("B-2") << QStringLiteral("ok") << QString() << 0 << 0
            << QStringLiteral("Toast: 设备B-2 已断开连接") << true;
        // The OffLine row expects the state to match however its letters are cased.
        QTest::newRow("OFFLINE any case")
            << compact(QJsonObject{{QStringLiteral("address"), QStringLiteral("B-3")},
                                   {QStringLiteral("state"), QStringLiteral("OffLine")}})
            << true << false << QStringLiteral("B-3") << QString() << QString() << 0 << 0
            << QStringLiteral("Toast: 设备B-3 已断开连接") << true;
        // An empty object is still recorded, with address "unknown" and an empty message, and
        // still reaches the bus.
        QTest::newRow("defaults") << QStringLiteral("{}") << true << false << QStringLiteral("unknown") << QString()
                                  << QString() << 0 << 0 << QString() << true;
        // A field of the wrong JSON type drops the whole message; the log names the offending key.
        QTest::newRow("isAlarm as text")
            << compact(QJsonObject{{QStringLiteral("address"), QStringLiteral("C")},
                                   {QStringLiteral("isAlarm"), QStringLiteral("true")}})
            << false << false << QString() << QString() << QString() << 0 << 0
            << QStringLiteral("Push: message dropped: type error: \"isAlarm\"") << false;
        QTest::newRow("address as number") << QStringLiteral("{\"address\":5}") << false << false << QString()
                                           << QString() << QString() << 0 << 0
                                           << QStringLiteral("Push: message dropped") << false;
        QTest::newRow("temp as text") << QStringLiteral("{\"temp\":\"20\"}") << false << false << QString()
                                      << QString() << QString() << 0 << 0 << QStringLiteral("Push: message dropped")
                                      << false;
        // Valid JSON that is not an object is dropped with its own log text.
        QTest::newRow("array") << QStringLiteral("[1,2]") << false << false << QString() << QString() << QString()
                               << 0 << 0 << QStringLiteral("not a JSON object") << false;
        QTest::newRow("bare number") << QStringLiteral("42") << false << false << QString() << QString() << QString()
                                     << 0 << 0 << QStringLiteral("not a JSON object") << false;
        // MaxMessageBytes ASCII characters plus the 14-character wrapper exceed the limit by 14
        // bytes.
        QTest::newRow("oversized")
            << (QStringLiteral("{\"message\":\"") + QString(PushController::MaxMessageBytes, QLatin1Char('x'))
                + QStringLiteral("\"}"))
            << false << false << QString() << QString() << QString() << 0 << 0 << QStringLiteral("dropped (limit")
            << false;
        // Fewer characters than the limit, but three bytes each on the wire.
        QTest::newRow("oversized in bytes")
            << (QStringLiteral("{\"message\":\"") + QString(PushController::MaxMessageBytes / 2, QChar(0x6e29))
                + QStringLiteral("\"}"))
            << false << false << QString() << QString() << QString() << 0 << 0 << QStringLiteral("dropped (limit")
            << false;
        // 300 × 1024 = 307,200 characters × 3 bytes = 921,600 bytes plus a 28-byte wrapper must be
        // accepted.
        QTest::newRow("large but within the limit")
            << (QStringLiteral("{\"address\":\"L\",\"message\":\"") + QString(300 * 1024, QChar(0x6e29))
                + QStringLiteral("\"}"))
            << true << false << QStringLiteral("L") << QString(300 * 1024, QChar(0x6e29)) << QString() << 0 << 0
            << QString() << true;
    }

    void messageRules()
    {
        QFETCH(QString, text);
        QFETCH(bool, record);
        QFETCH(bool, alarm);
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(QString, snack);
        QFETCH(int, snackMs);
        QFETCH(int, snackTone);
        QFETCH(QString, log);
        QFETCH(bool, event);

        Fixture f(kHostA);
        QList<PcTHSensorData> samples;
        // Counts events on the fixture's own bus, which is the one the controller was given.
        Subscription sub = f.bus.on<SonavelEvent>([&samples](const SonavelEvent &e) { samples.append(e.data); });
        // Nothing goes to another bus, the process-wide one included.
        int elsewhere = 0;
        Subscription other = testBus().on<SonavelEvent>([&elsewhere](const SonavelEvent &) { ++elsewhere; });
        LogCapture logs;
        f.controller->handleWebSocketMessage(text);
        // Lets any queued delivery or signal run before the counts are read.
        QCoreApplication::processEvents();

        QCOMPARE(f.controller->records().size(), record ? 1 : 0);
        if (record) {
            const PushRecord &r = f.controller->records().first();
            QCOMPARE(r.isAlarm, alarm);
            QCOMPARE(r.address, address);
            QCOMPARE(r.message, message);
        }
        if (snack.isEmpty() && snackMs == 0) {
            // On failure, prints the first unexpected snack text.
            QVERIFY2(f.snacks.isEmpty(), qPrintable(f.snacks.value(0).text));
        } else {
            QCOMPARE(f.snacks.size(), 1);
            QCOMPARE(f.snacks.first().text, snack);
            QCOMPARE(f.snacks.first().durationMs, snackMs);
            QCOMPARE(int(f.snacks.first().tone), snackTone);
        }
        if (!log.isEmpty())
            QVERIFY2(logs.contains(log), qPrintable(logs.lines().join(QLatin1Char('\n')).left(2000)));
        QCOMPARE(samples.size(), event ? 1 : 0);
        QCOMPARE(elsewhere, 0);
        // Only the alarm row carries id and temp to compare against.
        if (event && QTest::currentDataTag() == QByteArray("alarm online")) {
            QCOMPARE(samples.first().id, QStringLiteral("d1"));
            QCOMPARE(samples.first().temp, 31.5);
            QVERIFY(samples.first().isAlarm);
        }
        // A dropped message never stops the next one.
        f.controller->handleWebSocketMessage(QStringLiteral("{\"address\":\"next\"}"));
        QCOMPARE(f.controller->records().first().address, QStringLiteral("next"));
    }

    // A known device id names the device in the notice; an unknown one falls back to the sample's
    // address, in either language.
    void alarmNoticeNamesTheDevice_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("known CN") << "CN" << "d1" << QStringLiteral("⚠报警提醒：一号机房温湿度 温度过高");
        QTest::newRow("known EN") << "EN" << "d1" << QStringLiteral("⚠Alarm: 一号机房温湿度 温度过高");
        QTest::newRow("unknown id") << "CN" << "zz" << QStringLiteral("⚠报警提醒：设备 A-01 温度过高");
        QTest::newRow("unknown EN") << "EN" << "zz" << QStringLiteral("⚠Alarm: Device A-01 温度过高");
    }

    void alarmNoticeNamesTheDevice()
    {
        QFETCH(QString, language);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        globals::setLanguage(language);
        // Declared before the fixture, so the store outlives the controller that is given its
        // address.
        DeviceStore store;
        DeviceDetailCustom entry;
        entry.deviceDetail.id = QStringLiteral("d1");
        entry.deviceDetail.name = QStringLiteral("一号机房温湿度");
        store.replaceAll({entry});
        Fixture f(kHostA);
        f.controller->setDevices(&store);
        QJsonObject sample;
        sample.insert(QStringLiteral("id"), id);
        sample.insert(QStringLiteral("address"), QStringLiteral("A-01"));
        sample.insert(QStringLiteral("message"), QStringLiteral("温度过高"));
        sample.insert(QStringLiteral("isAlarm"), true);
        sample.insert(QStringLiteral("state"), QStringLiteral("online"));
        f.controller->handleWebSocketMessage(compact(sample));
        // The language is reset before the checks, so a failing QCOMPARE, which returns at once,
        // cannot leave English set for later tests.
        globals::setLanguage(QStringLiteral("CN"));
        QCOMPARE(f.snacks.size(), 1);
        QCOMPARE(f.snacks.first().text, expected);
        QCOMPARE(f.snacks.first().durationMs, PushController::AlarmNoticeMs);
    }

    void offlineSamplesMakeOfflineRecords_data()
    {
        QTest::addColumn<QJsonObject>("sample");
        QTest::addColumn<bool>("alarm");
        QTest::addColumn<bool>("offline");
        // A null state omits the key entirely, which is the no-state case.
        const auto sample = [](const QString &state, bool isAlarm) {
            QJsonObject o{{QStringLiteral("id"), QStringLiteral("d1")},
                          {QStringLiteral("address"), QStringLiteral("A-01")},
                          {QStringLiteral("message"), QStringLiteral("设备离线")},
                          {QStringLiteral("isAlarm"), isAlarm}};
            if (!state.isNull())
                o.insert(QStringLiteral("state"), state);
            return o;
        };
        // The offline flag depends only on state, while isAlarm is taken as sent, so all four
        // combinations are covered.
        QTest::newRow("offline, not flagged") << sample(QStringLiteral("offline"), false) << false << true;
        QTest::newRow("OffLine, flagged") << sample(QStringLiteral("OffLine"), true) << true << true;
        QTest::newRow("no state") << sample(QString(), false) << false << true;
        QTest::newRow("online") << sample(QStringLiteral("online"), false) << false << false;
        QTest::newRow("online alarm") << sample(QStringLiteral("online"), true) << true << false;
    }

    void offlineSamplesMakeOfflineRecords()
    {
        QFETCH(QJsonObject, sample);
        QFETCH(bool, alarm);
        QFETCH(bool, offline);
        Fixture f(kHostA);
        f.controller->handleWebSocketMessage(compact(sample));
        QCOMPARE(f.controller->records().size(), 1);
        const PushRecord &r = f.controller->records().first();
        QCOMPARE(r.isAlarm, alarm);
        QCOMPARE(r.offline, offline);
        // The model built from the records must expose the same two flags through its roles.
        PushRecordModel model(f.controller->records());
        QCOMPARE(model.index(0).data(PushRecordModel::IsOfflineRole).toBool(), offline);
        QCOMPARE(model.index(0).data(PushRecordModel::IsAlarmRole).toBool(), alarm);
    }

    // An empty text is handled as plain text: one black-on-white snack and no record.
    void emptyTextIsPlainText()
    {
        Fixture f(kHostA);
        f.controller->handleWebSocketMessage(QString());
        QCOMPARE(f.controller->records().size(), 0);
        QCOMPARE(f.snacks.size(), 1);
        QCOMPARE(f.snacks.first().tone, SnackTone::BlackOnWhite);
    }

    void echoResetsMissedHeartbeats()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        // With answers off, the only thing that can reset the count is the text fed in by hand
        // below.
        sim->setAnswerPings(false);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        f.controller->heartbeatTick();
        // One tick with no answer counts one missed beat; it is checked immediately, since the
        // tick is synchronous.
        QCOMPARE(f.controller->missedHeartbeats(), 1);
        f.controller->handleWebSocketMessage(QStringLiteral("Echo: ping"));
        QCOMPARE(f.controller->missedHeartbeats(), 0);
    }

    // A host still pushing is alive, answered pings or not: any frame it
    // sends resets the count of missed beats.
    void anyFrameFromTheHostKeepsTheLinkAlive()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        sim->setAnswerPings(false);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        // linkLost must stay silent even though no ping is ever answered.
        QSignalSpy lost(f.controller.get(), &PushController::linkLost);
        for (int beat = 1; beat <= 3; ++beat) {
            f.controller->heartbeatTick();
            QCOMPARE(f.controller->missedHeartbeats(), 1);
            // An ordinary sample, not an echo, is what resets the count.
            sim->pushText(QStringLiteral("{\"address\":\"A\",\"state\":\"online\"}"));
            QTRY_COMPARE_WITH_TIMEOUT(f.controller->missedHeartbeats(), 0, 10000);
        }
        QVERIFY(f.controller->isConnected());
        QCOMPARE(lost.count(), 0);
        // Three pings reach the host although none is answered.
        QTRY_COMPARE(sim->counters().pingsReceived, 3);
    }

    // A burst pushed as fast as the socket takes it, far more than one turn
    // of the event loop handles. The host's answer to a ping sent meanwhile
    // leaves after the whole burst; the console still hears the host while
    // most of the burst waits, keeps the link, and hands every alarm on
    // once, in the order sent.
    void unpacedBurstKeepsTheLinkAndEveryAlarm()
    {
        constexpr int kAlarms = 12000;
        constexpr int kDevices = 300;
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        // Small slices: the burst takes hundreds of turns of the event loop
        // however fast the machine is.
        f.controller->setSliceLimits(32, 0);
        // Listening on the same bus, the annunciator must end with exactly one unacknowledged
        // alarm per burst sample.
        AlarmAnnunciator annunciator;
        annunciator.setHost(kHostA);
        annunciator.listen(f.bus);
        QList<int> order;
        order.reserve(kAlarms);
        Subscription sub = f.bus.on<SonavelEvent>([&order](const SonavelEvent &e) { order.append(burstNumber(e.data)); });
        QSignalSpy lost(f.controller.get(), &PushController::linkLost);
        QSignalSpy dropped(f.controller.get(), &PushController::messagesDropped);
        QVERIFY(switchOnAndConnect(f));

        sim->pushAlarmBurst(kAlarms, kDevices);
        // The beats start only once the burst has begun arriving.
        QTRY_VERIFY_WITH_TIMEOUT(!order.isEmpty(), 30000);
        // Two beats while the burst is handled, each heard before the next.
        for (int beat = 1; beat <= 2; ++beat) {
            f.controller->heartbeatTick();
            QVERIFY(f.controller->isConnected());
            // The wait ends either when the host is heard again or when the whole burst has been
            // handled; the next check tells the two apart.
            QTRY_VERIFY_WITH_TIMEOUT(f.controller->missedHeartbeats() == 0 || order.size() == kAlarms, 30000);
            QVERIFY2(order.size() < kAlarms, "the host was heard only after the whole burst");
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), kAlarms, 120000);
        // Burst numbers must arrive as 0, 1, 2, … with no gap, repeat or swap.
        for (int i = 0; i < kAlarms; ++i)
            QVERIFY2(order.at(i) == i, qPrintable(QStringLiteral("alarm %1 arrived as number %2").arg(order.at(i)).arg(i)));
        QTRY_COMPARE(annunciator.unacknowledgedCount(), kAlarms);
        QVERIFY(f.controller->isConnected());
        QCOMPARE(lost.count(), 0);
        QCOMPARE(dropped.count(), 0);
        QCOMPARE(f.controller->pendingMessages(), 0);
        QCOMPARE(f.controller->pendingBytes(), 0);
        // One alarm notice per slice at most, the newest of it last.
        QVERIFY(f.snacks.size() < kAlarms / 16);
        // The last notice must name the final burst sample, number 11999.
        QVERIFY(f.snacks.last().text.endsWith(QStringLiteral("#%1").arg(kAlarms - 1)));
    }

    // More than the inbox may hold: what does not fit is let go unread and
    // said, with how many, when and why; what was kept stays in order.
    void fullInboxDropsAreSaid()
    {
        constexpr int kAlarms = 2000;
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        // One text per slice with a 4000-byte inbox makes the inbox fill early, so drops are
        // certain.
        f.controller->setSliceLimits(1, 0);
        f.controller->setInboxLimitBytes(4000);
        QList<int> order;
        Subscription sub = f.bus.on<SonavelEvent>([&order](const SonavelEvent &e) { order.append(burstNumber(e.data)); });
        QSignalSpy dropped(f.controller.get(), &PushController::messagesDropped);
        QVERIFY(switchOnAndConnect(f));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        sim->pushAlarmBurst(kAlarms, 7);
        // Sums the count argument over every messagesDropped signal, since one signal may report
        // several texts.
        const auto droppedCount = [&dropped] {
            int n = 0;
            for (const QList<QVariant> &signal : dropped)
                n += signal.at(0).toInt();
            return n;
        };
        // Every burst sample is either handed on or counted as dropped; none may vanish.
        QTRY_COMPARE_WITH_TIMEOUT(order.size() + droppedCount(), kAlarms, 60000);
        QVERIFY(droppedCount() > 0);
        QVERIFY(f.controller->pendingBytes() <= 4000);
        // Each signal's first drop time must not precede the previous signal's last drop time,
        // starting from the moment the burst was requested.
        qint64 previousLast = before;
        for (const QList<QVariant> &signal : dropped) {
            QVERIFY(signal.at(0).toInt() > 0);
            // Arguments are count, first time, last time in epoch ms, host and a non-empty reason.
            QVERIFY(signal.at(1).toLongLong() >= previousLast);
            QVERIFY(signal.at(2).toLongLong() >= signal.at(1).toLongLong());
            QVERIFY(signal.at(2).toLongLong() <= QDateTime::currentMSecsSinceEpoch());
            QCOMPARE(signal.at(3).toString(), kHostA);
            QVERIFY(!signal.at(4).toString().isEmpty());
            previousLast = signal.at(2).toLongLong();
        }
        // Strictly increasing: the kept samples stay in order, with gaps where drops fell.
        for (int i = 1; i < order.size(); ++i)
            QVERIFY(order.at(i) > order.at(i - 1));
        // Room again: the next message is taken.
        QTRY_COMPARE(f.controller->pendingMessages(), 0);
        sim->pushText(QStringLiteral("{\"address\":\"after\",\"state\":\"online\"}"));
        QTRY_COMPARE(f.controller->records().first().address, QStringLiteral("after"));
        QVERIFY(f.controller->isConnected());
    }

    // Texts still waiting when the window closes are never handled; they are
    // said as dropped rather than vanish.
    void disposeWithWaitingTextsSaysThem()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        f.controller->setSliceLimits(1, 0);
        QSignalSpy dropped(f.controller.get(), &PushController::messagesDropped);
        QVERIFY(switchOnAndConnect(f));
        sim->pushAlarmBurst(500, 5);
        // One text per slice leaves a backlog to wait on; more than one must be waiting for the
        // count to be meaningful.
        QTRY_VERIFY_WITH_TIMEOUT(f.controller->pendingMessages() > 1, 30000);
        const int waiting = int(f.controller->pendingMessages());
        f.controller->dispose();
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.first().at(0).toInt(), waiting);
        QCOMPARE(dropped.first().at(3).toString(), kHostA);
        QCOMPARE(f.controller->pendingMessages(), 0);
    }

    // 501 records go in; the oldest, m1, is evicted, leaving m501 first and m2 last.
    void recordListKeepsNewest500()
    {
        Fixture f(kHostA);
        for (int i = 1; i <= 501; ++i)
            f.controller->handleWebSocketMessage(
                compact(QJsonObject{{QStringLiteral("address"), QStringLiteral("A")},
                                    {QStringLiteral("message"), QStringLiteral("m%1").arg(i)}}));
        QCOMPARE(f.controller->records().size(), 500);
        QCOMPARE(f.controller->records().first().message, QStringLiteral("m501"));
        QCOMPARE(f.controller->records().last().message, QStringLiteral("m2"));
    }

    // The manager holds at most ten addresses, ignores an eleventh, and after the 20 ms debounce
    // logs them all in one line in arrival order, then empties.
    void addressUpdateLogWaitsForTen()
    {
        AddressUpdateToastManager manager;
        manager.setDebounceMs(20);
        LogCapture logs;
        for (int i = 0; i < 10; ++i)
            manager.showAddressUpdateToast(QStringLiteral("a%1").arg(i));
        QCOMPARE(manager.pending().size(), 10);
        manager.showAddressUpdateToast(QStringLiteral("a10"));
        QCOMPARE(manager.pending().size(), 10);   // the eleventh is not kept
        QTRY_VERIFY(logs.contains(QStringLiteral("Toast: 数据更新，地址：a0、a1、a2、a3、a4、a5、a6、a7、a8、a9")));
        QVERIFY(manager.pending().isEmpty());
    }

    // dispose stops the heartbeat, releases the channel so the host sees no clients, and silences
    // any later text.
    void disposeClosesSocketAndStopsHeartbeat()
    {
        auto sim = startSimulator(kHostA);
        QVERIFY(sim);
        Fixture f(kHostA);
        QVERIFY(switchOnAndConnect(f));
        f.controller->dispose();
        QVERIFY(!f.controller->heartbeatRunning());
        QVERIFY(!f.controller->socket().hasChannel());
        QTRY_COMPARE(sim->pushClientCount(), 0);
        // Nothing is reported once the window is gone.
        const int snacks = f.snacks.size();
        f.controller->handleWebSocketMessage(QStringLiteral("late text"));
        QCOMPARE(f.snacks.size(), snacks);
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc include below is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestPush)
#include "tst_push.moc"
