// The internet channel chosen on a console whose deployment names no cloud
// address, and the way back to the LAN, in the main window against a
// simulated host: one cause is told once, in plain words, and the host's
// unacknowledged alarms are still counted when the console is back.

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "FakeSoundPlayer.h"
#include "TestSupport.h"
#include "alarmviews/AlarmCenter.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "app/Session.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "HostSimulator.h"
#include "net/ApiService.h"
#include "pages/DashBoardPage.h"
#include "pages/MonitoringHostListPage.h"
#include "push/PushController.h"
#include "window/MyApp.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.193");

// One way the operator moves the console onto the internet channel or back.
using Move = std::function<void()>;
} // namespace

Q_DECLARE_METATYPE(Move)

class TestCloudChannel : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> sim;
    MyApp *window = nullptr;
    RecordingNotifier *notices = nullptr;
    FakeSoundPlayer player;

    AlarmCenter *center() const { return window->findChild<AlarmCenter *>(); }

    template <class Page>
    Page *currentPage() const
    {
        for (int i = 0; window->page(i); ++i)
            if (auto *page = qobject_cast<Page *>(window->page(i)))
                return page;
        return nullptr;
    }

    // Everything the operator was told since the last call, in order of kind.
    QStringList takeTold()
    {
        QStringList told;
        for (const SnackBarRequest &r : std::as_const(notices->snacks))
            told << QStringLiteral("snack: ") + r.text;
        for (const QString &d : std::as_const(notices->dialogs))
            told << QStringLiteral("dialog: ") + d;
        notices->snacks.clear();
        notices->dialogs.clear();
        return told;
    }

    QString alarmTool() const { return window->findChild<QToolButton *>(QStringLiteral("toolAlarms"))->text(); }

    // The route changed, the pages were built again for it and each made
    // its first requests; what they report has been reported by now.
    void waitForPagesOf(bool cloud)
    {
        QTRY_COMPARE_WITH_TIMEOUT(testSession().isCloud(), cloud, 15000);
        const Route route = testSession().route();
        QCOMPARE(route.lanIp, kHost);
        QTRY_COMPARE_WITH_TIMEOUT(window->pageKey(), route.key(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(currentPage<DashBoardPage>() && currentPage<DashBoardPage>()->isDocumentRead(), 15000);
        auto *live = currentPage<MonitoringHostListPage>();
        QVERIFY(live);
        // The empty list names the cause, not the host's connection.
        if (cloud)
            QTRY_VERIFY_WITH_TIMEOUT(live->emptyStateText() == gatewayrules::cloudRootMissingNotice()
                                         && live->controller().lastFetchOutcome()
                                                == DeviceListController::FetchOutcome::Failed,
                                     15000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0 && live->emptyStateText().isEmpty(), 15000);
    }

private slots:
    void init()
    {
        resetConsoleState();
        switchLanIp(kHost);
        notices = new RecordingNotifier();
        globals::setNotifier(notices);
        sim = startSimulator(kHost);
        QVERIFY(sim);
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
        testApi().setApiRoot(QString());
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        globals::setNotifier(nullptr);
        notices = nullptr;
        sim.reset();
    }

    void oneNoticeAndTheCountStays_data()
    {
        QTest::addColumn<Move>("toCloud");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<Move>("back");
        const Move channelButton = [] {
            CloudGatewaySelection channel(nullptr, testContext());
            channel.open();
            channel.setMode(QStringLiteral("cloud"));
        };
        const Move gatewayChosen = [] {
            CloudGatewaySelection channel(nullptr, testContext());
            channel.open();
            channel.switchTo(QStringLiteral("gw-3"));
        };
        const Move lanButton = [] {
            CloudGatewaySelection channel(nullptr, testContext());
            channel.open();
            channel.setMode(QStringLiteral("lan"));
        };
        const Move hostChosenInTheFleet = [] {
            LanGatewaySelection hosts(nullptr, testContext());
            hosts.open();
            hosts.switchToOverLan(kHost);
        };
        QTest::newRow("channel buttons") << channelButton << QString() << lanButton;
        QTest::newRow("gateway, back by the fleet view") << gatewayChosen << QStringLiteral("gw-3") << hostChosenInTheFleet;
    }

    void oneNoticeAndTheCountStays()
    {
        QFETCH(Move, toCloud);
        QFETCH(QString, gateway);
        QFETCH(Move, back);
        AppConfig config;
        config.systemName = QStringLiteral("一号站点");
        window = new MyApp(config, testContext());
        center()->setSoundPlayer(&player);
        window->pushController().setTimings(PushTimings{60000, 50});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 15000);
        waitForPagesOf(false);
        // The simulated site starts with devices in alarm: the fetched list
        // announces them, and nobody acknowledges them here.
        QTRY_VERIFY_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount() > 0, 15000);
        const int count = center()->annunciator().unacknowledgedCount();
        const QString countShown = alarmTool();
        QVERIFY2(countShown.contains(QString::number(count)), qPrintable(countShown));
        takeTold();

        toCloud();
        waitForPagesOf(true);
        QCOMPARE(testSession().cloudGatewayId(), gateway);
        // One cause, one notice: not a box per request refused for it, and
        // not as a host's error.
        QCOMPARE(takeTold(), QStringList{QStringLiteral("snack: ") + gatewayrules::cloudRootMissingNotice()});
        QCOMPARE(center()->annunciator().unacknowledgedCount(), count);

        back();
        waitForPagesOf(false);
        // The page's own read of the host's layout is no news on the way back.
        QCOMPARE(takeTold(), QStringList());
        QCOMPARE(center()->annunciator().unacknowledgedCount(), count);
        QCOMPARE(alarmTool(), countShown);
        QVERIFY2(window->windowTitle().contains(QString::number(count)), qPrintable(window->windowTitle()));
    }

    // An operator's own request over that channel is refused in plain words,
    // once: a short line, not a host error with a box.
    void requestOverTheChannelIsRefusedPlainly()
    {
        window = new MyApp(AppConfig(), testContext());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        CloudGatewaySelection channel(nullptr, testContext());
        channel.open();
        channel.setMode(QStringLiteral("cloud"));
        waitForPagesOf(true);
        takeTold();

        bool answered = false;
        QObject screen;
        globals::onFunctionWithCallBack(testApi(), QStringLiteral("th-002"), QStringLiteral("close_voice_alarm"), &screen,
                                        [&answered](const ReplyValue &reply) { answered = reply.isError(); });
        QTRY_VERIFY(answered);
        QCOMPARE(takeTold(), QStringList{QStringLiteral("snack: ") + gatewayrules::cloudRootMissingWriteNotice()});
    }
};

QTEST_MAIN(TestCloudChannel)
#include "tst_cloudchannel.moc"
