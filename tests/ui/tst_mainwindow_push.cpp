#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "app/GatewayRules.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "push/PushController.h"
#include "widgets/WebSocketAlertDialog.h"
#include "window/MyApp.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.53");
const QString kOtherHost = QStringLiteral("127.0.0.54");

// A host with its push service switched on.
std::unique_ptr<HostSimulator> startHost(const QString &address)
{
    auto sim = startSimulator(address);
    if (sim)
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
    return sim;
}
} // namespace

// The main window's side of the push connection: the disconnect banner and
// the LAN address switch as the gateway dialog reports it.
class TestMainWindowPush : public QObject, private MainWindowFixture
{
    Q_OBJECT
private slots:
    void init()
    {
        setUp(kHost);
        QVERIFY(sim);
    }

    void cleanup() { tearDown(); }

    // Closing the banner ends the count: the next attempt is the first again.
    // (The banner has no backdrop any more: it informs and blocks nothing.)
    void dismissingBannerRestartsCount()
    {
        openConnected();
        if (QTest::currentTestFailed())
            return;
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QTRY_VERIFY(WebSocketAlertDialog::current() && WebSocketAlertDialog::current()->attempt() >= 3);
        QSignalSpy shown(&window->pushController(), &PushController::disconnectAlertShown);
        WebSocketAlertDialog *banner = WebSocketAlertDialog::current();
        auto *close = banner->findChild<QToolButton *>(QStringLiteral("webSocketAlertClose"));
        QCOMPARE(close->toolTip(), QStringLiteral("关闭提示"));
        close->click();
        QVERIFY(WebSocketAlertDialog::current() == nullptr);
        QCOMPARE(window->pushController().reconnectAttempts(), 0);

        // The next attempt counts from one again.
        shown.clear();
        QTRY_VERIFY(!shown.isEmpty());
        QCOMPARE(shown.first().at(0).toInt(), 1);
        QVERIFY(WebSocketAlertDialog::current() != nullptr);
        QVERIFY(WebSocketAlertDialog::current()->text().startsWith(QStringLiteral("推送服务已断开，正在第")));
    }

    // The gateway dialog reports one switch twice (its callback and the
    // event); the window runs the update once, says so once, and ends on
    // the new host.
    void oneSwitchIsReportedOnce_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("snack");
        QTest::newRow("CN") << "CN" << QStringLiteral("IP 已更新为 127.0.0.54");
        QTest::newRow("EN") << "EN" << QStringLiteral("IP updated to 127.0.0.54");
    }

    void oneSwitchIsReportedOnce()
    {
        QFETCH(QString, language);
        QFETCH(QString, snack);
        auto other = startHost(kOtherHost);
        openConnected();
        if (QTest::currentTestFailed())
            return;
        globals::setLanguage(language);
        QPointer<QWidget> before = window->page(0);

        LanGatewaySelection selection(window, testContext());
        selection.open();
        QSignalSpy announced(&testSession(), &Session::routeChanged);
        QVERIFY(selection.switchTo(kOtherHost));
        QCOMPARE(announced.size(), 1);
        // The event follows from the event loop.
        QTRY_COMPARE(snackCount(snack), 1);
        QPointer<QWidget> afterFirst = window->page(0);
        QVERIFY(afterFirst.data() != before.data());

        // Everything fired with the switch has reached every listener once
        // this later event is heard.
        bool eventDelivered = false;
        Subscription probe = testBus().on<CloudGatewayChangedEvent>(
            [&](const CloudGatewayChangedEvent &) { eventDelivered = true; });
        testBus().fire(CloudGatewayChangedEvent{});
        QTRY_VERIFY(eventDelivered);
        QCOMPARE(snackCount(snack), 1);
        QCOMPARE(announced.size(), 1);
        QCOMPARE(testSession().lanIp(), kOtherHost);
        QCOMPARE(window->pushController().url(), QStringLiteral("ws://127.0.0.54:8887"));
        QCOMPARE(window->pageKey(), testSession().route().key());
        // The pages were built for the new route once; later redraws keep them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(before.isNull());
        QVERIFY(!afterFirst.isNull());
        QCOMPARE(window->page(0), afterFirst.data());

        QTRY_VERIFY(window->pushController().isConnected());
        QTRY_COMPARE(other->pushClientCount(), 1);
        QTRY_COMPARE(sim->pushClientCount(), 0);
        QCOMPARE(window->pushController().records().first().message,
                 language == QLatin1String("EN") ? QStringLiteral("Push connected") : QStringLiteral("推送已连接"));
        // Samples now come from the new host.
        other->pushSample(QJsonObject{{QStringLiteral("address"), QStringLiteral("N-1")}});
        QTRY_COMPARE(window->pushController().records().first().address, QStringLiteral("N-1"));
    }

private:
    void openConnected()
    {
        QVERIFY(open());
        QTRY_VERIFY(window->pushController().isConnected());
    }
};

QTEST_MAIN(TestMainWindowPush)
#include "tst_mainwindow_push.moc"
