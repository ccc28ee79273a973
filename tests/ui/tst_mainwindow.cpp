/*
 * Qt Test suite for the console's main window, MyApp, driven against a simulated host. Before each
 * test, init() hands MainWindowFixture the first loopback host, and after each test cleanup()
 * tears the fixture down. Each test reaches the fixture's storage, session, bus and simulator
 * through testStorage(), testSession(), testBus() and sim, and keeps the window it builds in the
 * fixture's window member. Tests find widgets by object name and check their texts, tooltips and
 * geometry. They read back what the host received through callsTo, webCommands and setting. QTRY_
 * checks wait out the window's after-first-frame work and its network traffic, which finish later
 * than the call that starts them.
 */
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "theme/Theme.h"
#include "GatedSecretStore.h"
#include "MainWindowFixture.h"
#include "UiTestSupport.h"
#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "alarmviews/AlarmCenter.h"
#include "app/Session.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "modules/ManagementModule.h"
#include "net/ApiService.h"
#include "push/PlatformWebSocket.h"
#include "push/PushController.h"
#include "theme/Theme.h"
#include "widgets/OverlaySnackBar.h"
#include "widgets/SnackBar.h"
#include "widgets/WebSocketAlertDialog.h"
#include "widgets/WidgetNotifier.h"
#include "window/MyApp.h"
#include "window/TitleBar.h"
#include "window/WindowPlacement.h"
#include "window/PlatformFullscreen.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.35");
const QString kOtherHost = QStringLiteral("127.0.0.36");

// Stands in for the fullscreen implementation behind window->fullscreen(), so a test can count
// enter and leave requests instead of changing a real window.
class FakeWindowManager : public FullscreenImpl
{
public:
    void enter(QWidget *) override { ++entered; }
    void leave(QWidget *) override { ++left; }
    // Counters that fullscreenFollowsRequest reads after handing the object to setImpl; the test
    // keeps a raw pointer to it for that.
    int entered = 0;
    int left = 0;
};

// What the host was asked to store under "language", one entry per "set_sp"
// that carried it.
QStringList languagesStored(const HostSimulator &sim)
{
    QStringList stored;
    // Calls without a language key are skipped, such as the push switch writes. For example, one
    // set_sp carrying language=EN and one carrying only sc_lan_web_socket_server yield {"EN"}.
    for (const HostSimulator::ReceivedCall &call : sim.callsTo(QStringLiteral("set_sp"))) {
        if (call.inner.contains(QLatin1String("language")))
            stored.append(call.inner.value(QLatin1String("language")).toString());
    }
    return stored;
}
} // namespace

// Inherits the fixture privately for its members (sim, window, notifier) and its helpers. Qt Test
// runs each argument-free private slot as a test function, calling init() before it and cleanup()
// after it.
class TestMainWindow : public QObject, private MainWindowFixture
{
    Q_OBJECT
private slots:
    // Runs once before the first test, so every window measured below is styled by the same
    // application sheet.
    void initTestCase()
    {
        // Drawn as main() draws it: the look comes from the application sheet.
        theme::install(*qApp);
    }

    void init()
    {
        // Every test starts from a fresh fixture bound to kHost. QVERIFY(sim) stops the test at
        // once if no simulator came up.
        setUp(kHost);
        QVERIFY(sim);
    }

    // Runs after each test function to release what setUp built.
    void cleanup() { tearDown(); }

    // Opens the window and waits for the after-first-frame work.
    void open(bool pushOn)
    {
        // open() takes an argument, so Qt Test does not run it as a test. The host's push switch
        // decides what the window does after its first frame: with it on, the window connects the
        // push socket; with it off, it only posts a start-up snack. Each branch below waits for
        // its own outcome.
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), pushOn);
        AppConfig config;
        config.systemName = QStringLiteral("一号站点");
        // Written as MainWindowFixture::open because this class's open(bool) hides the base
        // class's open by name.
        QVERIFY(MainWindowFixture::open(config));
        // The window has read the host's push switch.
        QTRY_VERIFY(!sim->callsTo(QStringLiteral("get_sp")).isEmpty());
        // Generous: on a loaded machine the first attempt may have to be retried.
        if (pushOn)
            QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 15000);
        else
            QTRY_VERIFY(notifier && !notifier->snacks.isEmpty());
    }

    // The operator switches to the cloud while the keychain is still being
    // read after the first frame: the stored channel read meanwhile must not
    // be written back over the newer choice.
    void channelSwitchDuringTheKeychainReadStays()
    {
        // GatedSecretStore holds each keychain read until open() is called. Its waiting() count
        // shows how many reads are held.
        auto *store = new GatedSecretStore();
        installSecretStore(store);
        // Seeds the state the window reads at start-up: the LAN channel, and a cloud account name
        // that becomes visible through testApi() once the held read is let through.
        AppConfig::saveCommunicationMode(testStorage(), QStringLiteral("lan"));
        testDeployment().saveCloudUsername(testStorage(), QStringLiteral("probe-user"));
        AppConfig config;
        config.systemName = QStringLiteral("一号站点");
        window = new MyApp(config, testContext());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Exactly one held read means the window is paused inside its after-first-frame work, with
        // the LAN channel it read still waiting to be applied.
        QTRY_COMPARE_WITH_TIMEOUT(store->waiting(), 1, 15000);

        // The operator's newer choice, both saved to storage and applied to the session while the
        // read is held.
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-5"));
        AppConfig::saveCommunicationMode(testStorage(), QStringLiteral("cloud"));
        Route cloud = testSession().route();
        cloud.channel = QStringLiteral("cloud");
        cloud.cloudGatewayId = QStringLiteral("gw-5");
        testSession().switchTo(cloud);
        // The route number after the switch. If the stale LAN route were re-applied, the number
        // would rise and the final comparison would fail.
        const quint64 switched = testSession().routeNumber();

        // Releases the held read, letting the after-first-frame work finish with a route that is
        // now out of date.
        store->open();
        // The account read is the step just before the route is applied.
        QTRY_COMPARE_WITH_TIMEOUT(testApi().userName(), QStringLiteral("probe-user"), 15000);
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
        QCOMPARE(testSession().cloudGatewayId(), QStringLiteral("gw-5"));
        QCOMPARE(testSession().routeNumber(), switched);
    }

    // Each row gives a language, channel, cloud gateway id and cloud API root, plus the expected
    // title, badge text and channel tool tooltip. In CN rows the title is the configured system
    // name; in EN rows it is a fixed English name. Cloud badges append "(id)" when an id is set,
    // and a missing-address note when the root is empty.
    void titleAndBadge_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("cloudRoot");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("channelTool");
        const QString root = QStringLiteral("http://127.0.0.1:9/api");   // never contacted here
        QTest::newRow("CN lan") << "CN" << "lan" << "" << "" << "一号站点" << "局域网" << "互联网通道";
        QTest::newRow("EN lan") << "EN" << "lan" << "" << "" << "Intelligent environment monitoring platform" << "LAN"
                                << "Internet Channel";
        QTest::newRow("CN cloud with id") << "CN" << "cloud" << "gw-9" << root << "一号站点" << "互联网 (gw-9)" << "互联网";
        QTest::newRow("EN cloud no id") << "EN" << "cloud" << "" << root << "Intelligent environment monitoring platform"
                                        << "Internet" << "Internet";
        // Without a cloud API root nothing can leave: the badge says so.
        QTest::newRow("CN cloud without root") << "CN" << "cloud" << "gw-9" << "" << "一号站点"
                                               << "互联网 (gw-9) · 未配置云平台地址" << "互联网";
        QTest::newRow("EN cloud without root") << "EN" << "cloud" << "" << "" << "Intelligent environment monitoring platform"
                                               << "Internet · no cloud address configured" << "Internet";
    }

    // The window is never shown here, because the labels checked are already set when the
    // constructor returns.
    void titleAndBadge()
    {
        QFETCH(QString, language);
        QFETCH(QString, channel);
        QFETCH(QString, gateway);
        QFETCH(QString, cloudRoot);
        QFETCH(QString, title);
        QFETCH(QString, badge);
        QFETCH(QString, channelTool);
        globals::setLanguage(language);
        // An empty root in the last two rows is what triggers the missing-address note in the
        // badge.
        testApi().setApiRoot(cloudRoot);
        AppConfig config;
        config.systemName = QStringLiteral("一号站点");
        // The route is set before the window exists, so the constructor reads the row's channel
        // and gateway id.
        switchChannel(channel);
        switchCloudGateway(gateway);
        window = new MyApp(config, testContext());
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("title"))->text(), title);
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("channelBadgeText"))->text(), badge);
        // The badge frame carries the raw channel string as a dynamic property, separate from its
        // translated text.
        QCOMPARE(window->findChild<QFrame *>(QStringLiteral("channelBadge"))->property("channel").toString(), channel);
        QCOMPARE(window->findChild<QToolButton *>(QStringLiteral("toolChannel"))->toolTip(), channelTool);
    }

    // Ten tooltips per language, in the same order as the layout the test walks.
    void toolGroupOrderAndTooltips_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("tooltips");
        QTest::newRow("CN") << "CN"
                            << QStringList{"没有未确认的报警", "网关列表", "互联网通道", "推送通知", "已断开", "推送记录", "重启主机", "重启Web", "全屏", "语言"};
        QTest::newRow("EN") << "EN"
                            << QStringList{"No unacknowledged alarms", "Gateways", "Internet Channel", "Push notifications", "Offline", "Records",
                                           "Restart Host", "Restart Web", "Fullscreen", "Language"};
    }

    // For each slot of the tool group, checks the widget's name, its height limit and its tooltip.
    // The window is not shown, so a widget may not have its final height yet; a maximum height of
    // 32 counts as meeting the limit.
    void toolGroupOrderAndTooltips()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, tooltips);
        globals::setLanguage(language);
        window = new MyApp(AppConfig(), testContext());
        // The alarm button first: the window's own way to the alarms.
        const QStringList order{"toolAlarms", "toolGateways", "toolChannel",     "toolPushSwitch", "toolPushStatus", "toolRecords",
                                "toolRestartHost", "toolRestartWeb", "toolFullscreen", "toolLanguage"};
        QLayout *layout = window->findChild<QFrame *>(QStringLiteral("toolGroup"))->layout();
        // The item count must equal the name list, so an extra item such as a spacer in the group
        // layout fails the test.
        QCOMPARE(layout->count(), order.size());
        for (int i = 0; i < order.size(); ++i) {
            QWidget *control = layout->itemAt(i)->widget();
            QCOMPARE(control->objectName(), order.at(i));
            QCOMPARE(control->height() <= 32 || control->maximumHeight() == 32, true);
            QCOMPARE(control->toolTip(), tooltips.at(i));
        }
        // No socket is open in this test, so the push status label shows the offline text.
        auto *status = window->findChild<QLabel *>(QStringLiteral("toolPushStatus"));
        QVERIFY(status->text().contains(language == "EN" ? QStringLiteral("Offline") : QStringLiteral("已断开")));
        auto *lang = window->findChild<QToolButton *>(QStringLiteral("toolLanguage"));
        // The language button shows the current language as "EN" or as "中".
        QCOMPARE(lang->text(), language == "EN" ? QStringLiteral("EN") : QStringLiteral("中"));
    }

    // The system name and the host label come from the host and the
    // operator: their tooltips show them as written, the labels as plain text.
    void titleBarShowsHostTextAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        // One row per name that hostileNames returns, built around a file path in the temporary
        // directory; each row's name is the row name it supplies.
        for (const auto &[row, name] : hostileNames(QDir::temp().filePath(QStringLiteral("envconsole-title.png"))))
            QTest::newRow(row) << name;
    }

    // Tests a bare TitleBar with no window. For both labels it checks that the text is plain, that
    // the rendered tooltip reads exactly as the label, and that rendering pulled in no resources
    // such as the image path used to build the names.
    void titleBarShowsHostTextAsWritten()
    {
        QFETCH(QString, name);
        TitleBar bar;
        TitleBarHost host;
        host.title = name;
        // Mirrors the host label MyApp builds, the gateway name followed by the address in
        // parentheses, as titleBarFitsTheWidth checks.
        host.hostLabel = name + QStringLiteral(" (127.0.0.35)");
        bar.showHost(host);
        for (const char *labelName : {"title", "hostLabel"}) {
            auto *label = bar.findChild<QLabel *>(QLatin1String(labelName));
            QCOMPARE(label->textFormat(), Qt::PlainText);
            const RenderedTip tip = renderTip(label->toolTip());
            QCOMPARE(tip.text, label->text());
            QCOMPARE(tip.resources, QList<QUrl>());
        }
    }

    // The host's name and address stay whole; the tools keep their labels
    // while the bar has room for them and show icons only (labels as
    // tooltips) when it has not; the title bar never makes the window wider
    // than the screen it was given.
    void titleBarFitsTheWidth_data()
    {
        // Chinese labels all fit at 1600 pixels. English at 1600, and both languages at 1024, must
        // turn at least one tool icon-only.
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("allLabelled");
        QTest::newRow("CN 1600") << "CN" << 1600 << true;
        QTest::newRow("EN 1600") << "EN" << 1600 << false;
        QTest::newRow("CN 1024") << "CN" << 1024 << false;
        QTest::newRow("EN 1024") << "EN" << 1024 << false;
    }

    void titleBarFitsTheWidth()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(bool, allLabelled);
        globals::setLanguage(language);
        AppConfig::addGateway(testStorage(), kHost, QStringLiteral("一楼机房"));
        window = new MyApp(AppConfig(), testContext());
        window->resize(width, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The resize takes effect only after the window is exposed, so both widths are polled.
        QTRY_COMPARE(window->width(), width);
        auto *bar = window->findChild<QFrame *>(QStringLiteral("titleBar"));
        QTRY_COMPARE(bar->width(), width);
        auto *host = window->findChild<QLabel *>(QStringLiteral("hostLabel"));
        QCOMPARE(host->text(), QStringLiteral("一楼机房 (127.0.0.35)"));
        // The host label must be at least as wide as its text, so the name and address are never
        // cut off.
        QTRY_VERIFY(host->width() >= host->fontMetrics().horizontalAdvance(host->text()));
        int labelled = 0;
        // The six tools that can carry a text label. The alarm, push status, fullscreen and
        // language tools are left out.
        const QList<const char *> tools{"toolGateways", "toolChannel", "toolPushSwitch", "toolRecords", "toolRestartHost", "toolRestartWeb"};
        for (const char *name : tools) {
            auto *tool = window->findChild<QToolButton *>(QLatin1String(name));
            // A tool counts as labelled only in the text-beside-icon style; every tool must keep a
            // tooltip either way.
            labelled += tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon ? 1 : 0;
            QVERIFY(!tool->toolTip().isEmpty());
        }
        // Only when all six are labelled does this equal true, so a false row fails unless at
        // least one tool went icon-only.
        QCOMPARE(labelled == tools.size(), allLabelled);
        // Nothing of the bar lies beyond the window's right edge.
        auto *group = window->findChild<QFrame *>(QStringLiteral("toolGroup"));
        // Maps the group's right edge into window coordinates and requires it to lie within the
        // requested width.
        QTRY_VERIFY(group->mapTo(window, QPoint(group->width(), 0)).x() <= width);
    }

    // The window opens at most as large as the screen leaves room for, in
    // its middle: a window larger than a 1024x700 screen hid the language,
    // full screen and web restart tools.
    void opensWithinTheScreen_data()
    {
        // initialGeometry caps the window at 1280x800, centres it in the available rectangle, and
        // clamps each side to the room there is.
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // A screen smaller than the cap gets the whole available area, including the 28-pixel
        // panel offset in the next row.
        QTest::newRow("small screen") << QRect(0, 0, 1024, 700) << QRect(0, 0, 1024, 700);
        QTest::newRow("small screen under a panel") << QRect(0, 28, 1024, 672) << QRect(0, 28, 1024, 672);
        // (1920-1280)/2 = 320 and (1080-800)/2 = 140.
        QTest::newRow("large screen: centred") << QRect(0, 0, 1920, 1080) << QRect(320, 140, 1280, 800);
        // x = 1920 + (1600-1280)/2 = 2080 and y = (900-800)/2 = 50, so the offset of the second
        // screen is kept.
        QTest::newRow("second screen") << QRect(1920, 0, 1600, 900) << QRect(2080, 50, 1280, 800);
        // The width is clamped to 900, and the 800-pixel height is centred: (1600-800)/2 = 400.
        QTest::newRow("narrow, tall") << QRect(0, 0, 900, 1600) << QRect(0, 400, 900, 800);
    }

    // A pure function check; no window is built.
    void opensWithinTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(windowplacement::initialGeometry(available), expected);
    }

    void placedWindowShowsEveryTool_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("CN") << "CN";
        QTest::newRow("EN") << "EN";
    }

    // Places the window exactly as on a 1024x700 screen. Then it checks that the tools at the far
    // right, plus the alarm tool, are visible and lie wholly inside the window.
    void placedWindowShowsEveryTool()
    {
        QFETCH(QString, language);
        globals::setLanguage(language);
        window = new MyApp(AppConfig(), testContext());
        window->setGeometry(windowplacement::initialGeometry(QRect(0, 0, 1024, 700)));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(window->size(), QSize(1024, 700));
        for (const char *name : {"toolLanguage", "toolFullscreen", "toolRestartWeb", "toolAlarms"}) {
            auto *tool = window->findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(tool && tool->isVisible(), name);
            // The tool's rectangle in window coordinates, polled because layout settles after
            // exposure.
            const QRect r(tool->mapTo(window, QPoint(0, 0)), tool->size());
            QTRY_VERIFY2(window->rect().contains(r), name);
        }
    }

    // The side menu starts collapsed at 64 pixels with icon-only items whose text is in the
    // tooltip. It expands to 160 pixels in Chinese and 200 in English, and follows a language
    // change while open.
    void sideMenu()
    {
        window = new MyApp(AppConfig(), testContext());
        QCOMPARE(window->menuCollapsed(), true);
        auto *menu = window->findChild<QFrame *>(QStringLiteral("sideMenu"));
        QCOMPARE(menu->width(), 64);
        auto *toggle = window->findChild<QToolButton *>(QStringLiteral("menuToggle"));
        QCOMPARE(toggle->text(), QStringLiteral("展开菜单"));
        auto *first = window->findChild<QToolButton *>(QStringLiteral("menuItem0"));
        QCOMPARE(first->toolTip(), QStringLiteral("实时状态"));
        QCOMPARE(first->toolButtonStyle(), Qt::ToolButtonIconOnly);

        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("收起菜单"));
        QTRY_COMPARE(menu->width(), 160);
        auto *ip = window->findChild<QToolButton *>(QStringLiteral("menuIpItem"));
        // The IP item shows the current LAN host on a second line under its label.
        QCOMPARE(ip->text(), QStringLiteral("IP设置\n") + kHost);
        QCOMPARE(first->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

        // Switching language while the menu is expanded relabels it and widens it from 160 to 200
        // pixels.
        globals::setLanguage(QStringLiteral("EN"));
        QTRY_COMPARE(menu->width(), 200);
        QCOMPARE(toggle->text(), QStringLiteral("Collapse Menu"));
        QCOMPARE(window->findChild<QToolButton *>(QStringLiteral("menuItem4"))->text(), QStringLiteral("System Settings"));
        toggle->click();
        QTRY_COMPARE(menu->width(), 64);
        QCOMPARE(toggle->text(), QStringLiteral("Expand Menu"));
    }

    // The about item names the running build, in the operator's language.
    void aboutShowsTheVersion_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("version");
        QTest::newRow("CN") << "CN" << "关于" << "版本 9.8.7";
        QTest::newRow("EN") << "EN" << "About" << "Version 9.8.7";
    }
    // Sets a known application version and checks the about dialog shows it with the localized
    // prefix.
    void aboutShowsTheVersion()
    {
        QFETCH(QString, language);
        QFETCH(QString, item);
        QFETCH(QString, version);
        const QString previous = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
        globals::setLanguage(language);
        window = new MyApp(AppConfig(), testContext());
        auto *about = window->findChild<QToolButton *>(QStringLiteral("menuAbout"));
        QVERIFY(about);
        QCOMPARE(about->toolTip(), item);   // collapsed: the text is the tooltip
        // The click must leave the dialog as a child of the window at once, since findChild runs
        // straight after it.
        about->click();
        auto *dialog = window->findChild<QDialog *>(QStringLiteral("aboutDialog"));
        // Restored before any check that could end the test early, so a failing row does not leave
        // 9.8.7 for later tests.
        QCoreApplication::setApplicationVersion(previous);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), item);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(), version);
        dialog->findChild<QPushButton *>(QStringLiteral("aboutClose"))->click();
        // Polled, because the closed dialog disappears from the window's children only after it
        // has been deleted.
        QTRY_VERIFY(!window->findChild<QDialog *>(QStringLiteral("aboutDialog")));
    }

    // Five pages. A menu item selects the page with the same index, and menuItem4 also sets
    // settingsOpened, which stays set after another page is chosen.
    void selectingPages()
    {
        window = new MyApp(AppConfig(), testContext());
        auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("pageStack"));
        QCOMPARE(stack->count(), 5);
        window->findChild<QToolButton *>(QStringLiteral("menuItem2"))->click();
        QCOMPARE(window->selectedPage(), 2);
        QCOMPARE(stack->currentIndex(), 2);
        QVERIFY(!window->settingsOpened());
        window->findChild<QToolButton *>(QStringLiteral("menuItem4"))->click();
        QVERIFY(window->settingsOpened());
        window->findChild<QToolButton *>(QStringLiteral("menuItem0"))->click();
        QVERIFY(window->settingsOpened());   // stays set
    }

    // An unchanged route keeps the page objects. A switch to the cloud, or a new gateway id alone,
    // rebuilds all five.
    void pagesRecreatedWhenRouteChanges_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("recreated");
        QTest::newRow("nothing changed") << "lan" << "" << false;
        QTest::newRow("to cloud") << "cloud" << "" << true;
        QTest::newRow("gateway id only") << "lan" << "gw-2" << true;
    }

    // Page 3 is selected first, to show that the stack keeps its index across a rebuild.
    void pagesRecreatedWhenRouteChanges()
    {
        QFETCH(QString, channel);
        QFETCH(QString, gateway);
        QFETCH(bool, recreated);
        window = new MyApp(AppConfig(), testContext());
        window->findChild<QToolButton *>(QStringLiteral("menuItem3"))->click();
        QCOMPARE(window->selectedPage(), 3);
        // QPointer goes null once a page is deleted, which is how the rebuild is detected.
        QList<QPointer<QWidget>> before;
        for (int i = 0; i < 5; ++i)
            before << window->page(i);
        switchChannel(channel);
        switchCloudGateway(gateway);
        // After the session changes, both events the window reacts to are fired by hand.
        testBus().fire(CloudGatewayChangedEvent{});
        testBus().fire(CommunicationModeChangedEvent{});
        // processEvents runs the queued handlers. The explicit DeferredDelete pass is what
        // actually deletes pages released with deleteLater, which processEvents alone does not do
        // outside an event loop.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = 0; i < 5; ++i) {
            if (recreated) {
                QVERIFY(before.at(i).isNull());
                QVERIFY(window->page(i) != nullptr);
            } else {
                QCOMPARE(window->page(i), before.at(i).data());
            }
        }
        // The window's page key must match the route's key, whether or not the pages were rebuilt.
        QCOMPARE(window->pageKey(), testSession().route().key());
        QCOMPARE(window->findChild<QStackedWidget *>(QStringLiteral("pageStack"))->currentIndex(), 3);
    }

    // One LAN switch, one announcement: the route changes once, the window
    // says so once, the push socket and the pages follow, and the alarm
    // centre has the new host's journal open when anyone hears of it.
    void lanSwitchIsAnnouncedOnce()
    {
        window = new MyApp(AppConfig(), testContext());
        auto *alarms = window->findChild<AlarmCenter *>();
        QVERIFY(alarms);
        QPointer<QWidget> page0 = window->page(0);
        QStringList journals;
        QObject listener;
        // Records the alarm centre's journal key at the moment routeChanged is emitted. The
        // connection is tied to listener, so it goes away with this test.
        connect(&testSession(), &Session::routeChanged, &listener,
                [&] { journals << alarms->journal().hostKey(); });
        // The LAN gateway dialog is opened without a parent, on the same context as the window.
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();

        QVERIFY(lan.switchTo(kOtherHost));

        // A single emission, and by then the alarm centre has already opened kOtherHost's journal.
        QCOMPARE(journals, QStringList{AlarmCenter::journalKeyFor(kOtherHost)});
        const QString updated = QStringLiteral("IP 已更新为 ") + kOtherHost;
        QTRY_VERIFY(snacked(updated));
        QCOMPARE(testSession().lanIp(), kOtherHost);
        // The push socket URL has been moved to the new host on port 8887.
        QCOMPARE(window->pushController().url(), QStringLiteral("ws://127.0.0.36:8887"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page0.isNull());
        // A later event proves everything fired with the switch has arrived.
        QStringList marker;
        // The probe is fired after the switch. Once its handler has run, anything fired with the
        // switch has been delivered too, so the count below is final.
        const Subscription probe = testBus().on<CloudGatewayChangedEvent>(
            [&marker](const CloudGatewayChangedEvent &) { marker << QStringLiteral("probe"); });
        testBus().fire(CloudGatewayChangedEvent{});
        QTRY_COMPARE(marker.size(), 1);
        // Exactly one "IP updated" snack, however many events the switch fired.
        QCOMPARE(std::count_if(notifier->snacks.cbegin(), notifier->snacks.cend(),
                               [&](const SnackBarRequest &r) { return r.text == updated; }),
                 1);
        QCOMPARE(journals.size(), 1);
    }

    // The channel dialog's gateway switch is one change of route: whoever
    // hears of it sees the cloud route already complete, and the alarm
    // centre keeps the host's journal (the push socket still talks to it).
    void cloudGatewaySwitchIsOneAnnouncement()
    {
        // A gateway switch in the cloud dialog must emit routeChanged once. Listeners must see
        // host, channel and gateway already complete, and the journal stays on the host.
        window = new MyApp(AppConfig(), testContext());
        auto *alarms = window->findChild<AlarmCenter *>();
        QVERIFY(alarms);
        const QString journal = alarms->journal().hostKey();
        QList<Route> routes;
        QStringList journals;
        QObject listener;
        connect(&testSession(), &Session::routeChanged, &listener, [&] {
            routes << testSession().route();
            journals << alarms->journal().hostKey();
        });
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();

        QVERIFY(cloud.switchTo(QStringLiteral("gw-7")));

        // Route{host, channel, gateway}: kHost, cloud and gw-7 all set in the single emission.
        QCOMPARE(routes, (QList<Route>{Route{kHost, QStringLiteral("cloud"), QStringLiteral("gw-7")}}));
        QCOMPARE(journals, QStringList{journal});
        // The pages catch up with the new route asynchronously, so this is polled.
        QTRY_COMPARE(window->pageKey(), testSession().route().key());
    }

    void languageWithConnectedSocket()
    {
        open(true);
        // Clears the start-up calls, so only the language choice's traffic is looked at.
        sim->clearCalls();
        QVERIFY(chooseLanguage(QStringLiteral("EN")));
        QCOMPARE(globals::language(), QStringLiteral("EN"));
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("title"))->text(),
                 QStringLiteral("Intelligent environment monitoring platform"));
        // With a socket open, the choice reaches the host both as a web command over the push
        // socket and as a stored setting via set_sp.
        QTRY_VERIFY(sim->webCommands().contains(QStringLiteral("update-system-info-language=EN")));
        QTRY_VERIFY(languagesStored(*sim).contains(QStringLiteral("EN")));
        QTRY_COMPARE(sim->setting(QStringLiteral("language")).toString(), QStringLiteral("EN"));
        QVERIFY(window->findChild<QLabel *>(QStringLiteral("toolPushStatus"))->text().contains(QStringLiteral("Online")));

        // Choosing the language in force does nothing. The commands of the
        // next real choice travel the same socket after it, so once they
        // have arrived a command of the first would have too.
        sim->clearCalls();
        // Re-choosing EN must send nothing. CN is chosen next, and its command arriving proves any
        // EN command would have arrived by now.
        QVERIFY(chooseLanguage(QStringLiteral("EN")));
        QVERIFY(chooseLanguage(QStringLiteral("CN")));
        QTRY_VERIFY(sim->webCommands().contains(QStringLiteral("update-system-info-language=CN")));
        QVERIFY(!sim->webCommands().contains(QStringLiteral("update-system-info-language=EN")));
        QVERIFY(!languagesStored(*sim).contains(QStringLiteral("EN")));
    }

    // Without a socket, the choice is stored once through set_sp and no web command is sent.
    void languageWithoutSocket()
    {
        open(false);
        QVERIFY(!window->pushController().isConnected());
        sim->clearCalls();
        QVERIFY(chooseLanguage(QStringLiteral("EN")));
        QCOMPARE(window->findChild<QToolButton *>(QStringLiteral("toolLanguage"))->text(), QStringLiteral("EN"));
        QTRY_COMPARE(languagesStored(*sim), QStringList{QStringLiteral("EN")});
        // No push socket is open, so no command can reach the host later.
        QCOMPARE(sim->pushClientCount(), 0);
        QVERIFY(sim->webCommands().isEmpty());
    }

    // The language menu lists Chinese and then English. Its check mark is refreshed from the
    // current language when aboutToShow is emitted, so the test emits that signal instead of
    // showing the menu.
    void languageMenuMarksCurrent()
    {
        window = new MyApp(AppConfig(), testContext());
        QMenu *menu = window->languageMenu();
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("中文"));
        QCOMPARE(menu->actions().at(1)->text(), QStringLiteral("English"));
        emit menu->aboutToShow();
        QVERIFY(menu->actions().at(0)->isChecked());
        // Triggering the action changes the global language straight away.
        menu->actions().at(1)->trigger();
        QCOMPARE(globals::language(), QStringLiteral("EN"));
        emit menu->aboutToShow();
        QVERIFY(menu->actions().at(1)->isChecked());
    }

    // Restarting the host is confirmed through a dialog. The "sent" snack appears even with no
    // push socket, and no web command reaches the host.
    void restartHostWithoutSocket()
    {
        open(false);
        // Clears the recorded snacks, including the start-up notice, so only snacks from the
        // restart are matched.
        notifier->snacks.clear();
        window->findChild<QToolButton *>(QStringLiteral("toolRestartHost"))->click();
        auto *dialog = window->findChild<QDialog *>(QStringLiteral("confirmDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("确认重启动环主机"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
                 QStringLiteral("重启将中断所有服务，是否继续？"));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmOk"))->click();
        QVERIFY(snacked(QStringLiteral("主机重启指令已发送")));
        QCOMPARE(sim->pushClientCount(), 0);
        QVERIFY(sim->webCommands().isEmpty());
    }

    void restartWebCommandAndCancel()
    {
        open(true);
        notifier->snacks.clear();
        window->findChild<QToolButton *>(QStringLiteral("toolRestartWeb"))->click();
        auto *dialog = window->findChild<QDialog *>(QStringLiteral("confirmDialog"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("重启Web服务"));
        // Cancelling must send nothing and post no "sent" snack.
        dialog->findChild<QPushButton *>(QStringLiteral("confirmCancel"))->click();
        QVERIFY(!snacked(QStringLiteral("Web服务重启指令已发送")));

        window->findChild<QToolButton *>(QStringLiteral("toolRestartWeb"))->click();
        // Deletes the cancelled dialog now. Without this, findChild could still return it instead
        // of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog = window->findChild<QDialog *>(QStringLiteral("confirmDialog"));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmOk"))->click();
        QVERIFY(snacked(QStringLiteral("Web服务重启指令已发送")));
        QTRY_VERIFY(sim->webCommands().contains(QStringLiteral("restart-termux")));
        // Exactly one restart-termux command for the one confirmed click.
        QCOMPARE(sim->webCommands().count(QStringLiteral("restart-termux")), 1);
    }

    // Switching the host's push server off affects every console: asked
    // first (cancel sends nothing), and afterwards the bar says that alarms
    // are not arriving and how to switch them back on. Switching on is not
    // asked.
    void pushSwitchAndStatus_data()
    {
        // The short text the status label ends with once push is off.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("offText");
        QTest::newRow("CN") << "CN" << "推送已关闭：收不到报警";
        QTest::newRow("EN") << "EN" << "Push off: no alarms";
    }

    void pushSwitchAndStatus()
    {
        QFETCH(QString, language);
        QFETCH(QString, offText);
        globals::setLanguage(language);
        open(true);
        // Counts only the set_sp calls that write the push key, so language or other settings
        // writes do not count.
        const auto pushWrites = [this] {
            int writes = 0;
            for (const HostSimulator::ReceivedCall &call : sim->callsTo(QStringLiteral("set_sp")))
                writes += call.inner.contains(QLatin1String("sc_lan_web_socket_server")) ? 1 : 0;
            return writes;
        };
        auto *status = window->findChild<QLabel *>(QStringLiteral("toolPushStatus"));
        auto *toggle = window->findChild<QToolButton *>(QStringLiteral("toolPushSwitch"));
        auto *bar = window->findChild<TitleBar *>();
        const QString online = language == "EN" ? QStringLiteral("Online") : QStringLiteral("已连接");
        QVERIFY(status->text().contains(online));
        QCOMPARE(status->toolTip(), online);
        // The switch's "on" property mirrors the host setting read at start-up.
        QVERIFY(toggle->property("on").toBool());

        // Turning off asks first; while the question is open, and after it is cancelled, the
        // switch stays on.
        toggle->click();
        QVERIFY(bar->pushConfirmDialog() && bar->pushConfirmDialog()->isVisible());
        QVERIFY(toggle->property("on").toBool());
        bar->pushConfirmDialog()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY(!bar->pushConfirmDialog());
        QVERIFY(toggle->property("on").toBool());

        // Confirming flips the switch and the label at once, before the host has stored the write.
        toggle->click();
        bar->pushConfirmDialog()->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        QVERIFY(!toggle->property("on").toBool());
        QVERIFY2(status->text().endsWith(offText), qPrintable(status->text()));
        // A bar too narrow for the words keeps the dot whole and the words in
        // the tooltip, instead of a label squeezed to one letter.
        const int wide = bar->width();
        // At 500 pixels the words do not fit: the label keeps only the dot and the tooltip keeps
        // the push text.
        bar->resize(500, bar->height());
        QVERIFY2(!status->text().contains(offText) && status->text().contains(QStringLiteral("●")),
                 qPrintable(status->text()));
        QVERIFY(status->toolTip().contains(language == "EN" ? QStringLiteral("Push") : QStringLiteral("推送")));
        bar->resize(wide, bar->height());
        QVERIFY2(status->text().endsWith(offText), qPrintable(status->text()));
        QVERIFY(status->toolTip().contains(language == "EN" ? QStringLiteral("no console receives alarm pushes")
                                                            : QStringLiteral("所有控制台都收不到报警推送")));
        // The open socket stays connected after the server switch is turned off.
        QVERIFY(window->pushController().isConnected());
        QTRY_VERIFY(!sim->setting(QStringLiteral("sc_lan_web_socket_server")).toBool());
        // The one write is the agreed one: the cancelled question sent nothing.
        QCOMPARE(pushWrites(), 1);

        // Turning back on writes straight away, with no dialog, bringing the push writes to two.
        toggle->click();   // back on: no question
        QVERIFY(!bar->pushConfirmDialog());
        QVERIFY(toggle->property("on").toBool());
        QTRY_VERIFY(sim->setting(QStringLiteral("sc_lan_web_socket_server")).toBool());
        QCOMPARE(pushWrites(), 2);
    }

    // A disarmed site is marked in the title bar whatever page is shown, in
    // the window as placed on a small screen.
    void disarmedSiteIsMarkedOnEveryPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("CN") << "CN" << "已撤防 至 ";
        QTest::newRow("EN") << "EN" << "Disarmed until ";
    }

    void disarmedSiteIsMarkedOnEveryPage()
    {
        QFETCH(QString, language);
        QFETCH(QString, prefix);
        globals::setLanguage(language);
        // Disarms the simulated site until one hour from now (3600 * 1000 ms), before the window
        // opens and reads it.
        auto *management = sim->module<hostsim::ManagementModule>();
        management->setDisarmedUntil(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
        open(false);
        window->resize(1024, 700);
        auto *badge = window->titleBar()->findChild<QLabel *>(QStringLiteral("defenseBadge"));
        // The badge appears only after the host's defence state has been read, which can take a
        // while.
        QTRY_VERIFY_WITH_TIMEOUT(!badge->isHidden(), 15000);
        QVERIFY(badge->text().startsWith(prefix));
        QVERIFY(badge->isVisible());   // on the live list, the first page
        // The bar still fits: nothing of it beyond the window's right edge.
        auto *group = window->findChild<QFrame *>(QStringLiteral("toolGroup"));
        QTRY_VERIFY(group->mapTo(window, QPoint(group->width(), 0)).x() <= window->width());
        // The badge must end left of the tool group, so the two do not overlap on a 1024-pixel
        // bar.
        QTRY_VERIFY(badge->mapTo(window, QPoint(badge->width(), 0)).x() <= group->mapTo(window, QPoint(0, 0)).x());
        // If ENVCONSOLE_SHOTS names a directory, a screenshot per language is saved there.
        const QString shots = qEnvironmentVariable("ENVCONSOLE_SHOTS");
        if (!shots.isEmpty())
            window->grab().save(QDir(shots).filePath(QStringLiteral("title-disarmed-1024x700-%1.png").arg(language.toLower())));
        management->setDisarmedUntil(0);
    }

    // Making the host unreachable drops the push socket. The alert dialog counts reconnection
    // attempts, with its text starting with the Chinese "push service disconnected, attempt ..."
    // wording, and an alarm record leads the push records. Once the host is reachable again, the
    // socket reconnects and the dialog goes away.
    void disconnectBannerCounts()
    {
        open(true);
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QTRY_VERIFY(WebSocketAlertDialog::current() && WebSocketAlertDialog::current()->attempt() >= 2);
        QVERIFY(WebSocketAlertDialog::current()->text().startsWith(QStringLiteral("推送服务已断开，正在第")));
        QVERIFY(window->pushController().records().first().isAlarm);
        sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_VERIFY(window->pushController().isConnected());
        QTRY_VERIFY(WebSocketAlertDialog::current() == nullptr);
    }

    void recordsPageOpensWithTheList()
    {
        open(true);
        // One pushed alarm sample; its address and message appear in the snack as "⚠报警提醒：设备 A-9
        // hot".
        sim->pushSample(QJsonObject{{QStringLiteral("address"), QStringLiteral("A-9")},
                                    {QStringLiteral("message"), QStringLiteral("hot")},
                                    {QStringLiteral("isAlarm"), true},
                                    {QStringLiteral("state"), QStringLiteral("online")}});
        QTRY_VERIFY(snacked(QStringLiteral("⚠报警提醒：设备 A-9 hot")));
        window->findChild<QToolButton *>(QStringLiteral("toolRecords"))->click();
        auto *page = window->findChild<QWidget *>(QStringLiteral("pushRecordPage"));
        QVERIFY(page && page->isVisible());
        // The records page covers the whole window rather than sitting inside the page stack.
        QCOMPARE(page->geometry(), window->rect());
    }

    void fullscreenFollowsRequest()
    {
        open(false);
        auto *fake = new FakeWindowManager();
        // setImpl takes ownership. The raw pointer stays usable for reading the counters while the
        // window exists.
        window->fullscreen().setImpl(std::unique_ptr<FullscreenImpl>(fake));
        auto *button = window->findChild<QToolButton *>(QStringLiteral("toolFullscreen"));
        button->click();
        QVERIFY(window->fullscreen().isFullscreen());
        QVERIFY(window->isFullscreenShown());
        QCOMPARE(button->toolTip(), QStringLiteral("退出全屏"));
        QCOMPARE(fake->entered, 1);
        // Closing the window leaves fullscreen, so exactly one leave request is counted.
        window->close();
        QVERIFY(!window->fullscreen().isFullscreen());
        QCOMPARE(fake->left, 1);
    }

    void closingCleansUp()
    {
        open(true);
        // Captures log lines, so a failing overlay check prints what was logged.
        LogCapture logs;
        OverlaySnackBar::show(QStringLiteral("x"), window);
        QVERIFY2(OverlaySnackBar::items().size() == 1, qPrintable(logs.lines().join(QLatin1Char('\n'))));
        window->close();
        // After close the socket has no channel, the simulator sees no push client, and no overlay
        // snack or sweep is left.
        QVERIFY(!window->pushController().socket().hasChannel());
        QTRY_COMPARE(sim->pushClientCount(), 0);
        QVERIFY(OverlaySnackBar::items().empty());
        QVERIFY(!OverlaySnackBar::isSweepRunning());
        // The window no longer listens once closed.
        notifier->snacks.clear();
        // An IP change after close must neither move the push URL nor post a snack.
        testBus().fire(LanIpChangedEvent{kOtherHost});
        QCoreApplication::processEvents();
        QCOMPARE(window->pushController().url(), QStringLiteral("ws://127.0.0.35:8887"));
        QVERIFY(!snacked(QStringLiteral("IP 已更新为 ") + kOtherHost));
        // Nor does it rebuild its pages when the route and the language change.
        QPointer<QWidget> page0 = window->page(0);
        // A route switch and a language change after close must leave the page objects in place,
        // even after deferred deletes run.
        switchLanIp(kOtherHost);
        globals::setLanguage(QStringLiteral("EN"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page0.isNull());
        QCOMPARE(window->page(0), page0.data());
    }

    void outcomeReportsReachTheSnackBar()
    {
        // Installs a real widget notifier instead of the fixture's recording one, and clears the
        // fixture's pointer to match.
        globals::setNotifier(new WidgetNotifier());
        notifier = nullptr;
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), false);
        window = new MyApp(AppConfig(), testContext());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The start-up notice of the push switch comes first.
        QTRY_VERIFY(SnackBar::current(window) != nullptr
                    && SnackBar::current(window)->text() == QStringLiteral("推送通知已关闭"));
        // Runs a device function through the global helper. Its outcome is reported as a snack on
        // the window starting with "执行成功".
        globals::onFunction(testApi(), QStringLiteral("th-002"), QStringLiteral("close_voice_alarm"), window->page(0));
        QTRY_VERIFY(SnackBar::current(window) != nullptr
                    && SnackBar::current(window)->text().startsWith(QStringLiteral("执行成功")));
        // A request made for a page lands on the window's snack bar, with its text, duration and
        // tone kept.
        globals::showSnackBar(SnackBarRequest{QStringLiteral("plain"), 1000, SnackTone::BlackOnWhite}, window->page(1));
        QCOMPARE(SnackBar::current(window)->text(), QStringLiteral("plain"));
        QCOMPARE(SnackBar::current(window)->durationMs(), 1000);
        QCOMPARE(SnackBar::current(window)->tone(), SnackTone::BlackOnWhite);
        // The bar is restyled only when the tone changes: a change must
        // still show, in both directions.
        const QString plainStyle = SnackBar::current(window)->styleSheet();
        // The tone changes in both directions, and each change must restyle the bar. Returning to
        // the first tone must give back the identical sheet.
        globals::showSnackBar(SnackBarRequest{QStringLiteral("red"), 1000, SnackTone::Red}, window);
        QVERIFY(SnackBar::current(window)->styleSheet() != plainStyle);
        globals::showSnackBar(SnackBarRequest{QStringLiteral("plain again"), 1000, SnackTone::BlackOnWhite}, window);
        QCOMPARE(SnackBar::current(window)->styleSheet(), plainStyle);
        // A request with only a text falls back to the bar's default duration.
        globals::showSnackBar(SnackBarRequest{QStringLiteral("default")}, window);
        QCOMPARE(SnackBar::current(window)->durationMs(), SnackBar::DefaultDurationMs);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
