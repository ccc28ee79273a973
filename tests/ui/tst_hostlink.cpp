/*
 * Tests how the main window picks, names and follows the host it talks to, against host simulators
 * on loopback addresses. Each test starts a simulator on kHost with its push switch on and the
 * name "一号机房", and tears it down afterwards. Data-driven cases check the pure rules: the host
 * label, and the identity read from two replies. Window tests call open(), which sets a 100 ms
 * host retry interval. They then change the simulator's HTTP mode, the gateway dialog, the channel
 * or the language, and wait up to 15 s for the title, push, device list and notices to follow.
 */
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>

#include "MainWindowFixture.h"
#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "app/HostLink.h"
#include "app/Session.h"
#include "device/DeviceStore.h"
#include "dialogs/GatewaySwitchDialog.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "net/ApiService.h"
#include "push/PushController.h"
#include "widgets/WebSocketAlertDialog.h"
#include "pages/DeviceManagementPage.h"
#include "window/MyApp.h"
#include "window/SideMenu.h"
#include "theme/Theme.h"

namespace {
// Two loopback addresses, so a second simulated host can listen while the first one runs.
const QString kHost = QStringLiteral("127.0.0.171");
const QString kOtherHost = QStringLiteral("127.0.0.172");

// Returns whatever startSimulator gave, so it is null when the start failed; callers QVERIFY it.
// The settings are set only on a started simulator.
std::unique_ptr<HostSimulator> startHost(const QString &address, const QString &systemName)
{
    auto sim = startSimulator(address);
    if (sim) {
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
        sim->setSetting(QStringLiteral("system_name"), systemName);
    }
    return sim;
}

// Saves a PNG of `w` to $ENVCONSOLE_SHOTS/name when that is set (for docs).
void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name));
}

// Maps the widget's origin into its top-level window, so widgets with different parents can be
// compared with intersects().
QRect inWindow(QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}
} // namespace

// Which host the window shows, and how it keeps up with a host that is
// down, comes back or is replaced.
class TestHostLink : public QObject, private MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Pictures for the documentation show the console's own look.
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS"))
            theme::install(*qApp);
    }

    void init()
    {
        // The system name given here is the title the window tests wait for; QVERIFY(sim) stops
        // the test when the simulator did not start.
        setUp(kHost, true, QStringLiteral("一号机房"));
        QVERIFY(sim);
    }

    void cleanup() { tearDown(); }

    void hostLabelNamesTheHost_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<QString>("gatewayId");
        QTest::addColumn<QString>("label");
        QTest::newRow("saved name") << "CN" << "lan" << "127.0.0.9" << "" << "一楼 (127.0.0.9)";
        QTest::newRow("no name") << "CN" << "lan" << "127.0.0.8" << "" << "127.0.0.8";
        QTest::newRow("cloud named") << "EN" << "cloud" << "127.0.0.9" << "gw-1" << "北京机房 (gw-1)";
        QTest::newRow("cloud unknown id") << "CN" << "cloud" << "127.0.0.9" << "gw-7" << "gw-7";
        QTest::newRow("cloud none CN") << "CN" << "cloud" << "127.0.0.9" << "" << "未选择网关";
        QTest::newRow("cloud none EN") << "EN" << "cloud" << "127.0.0.9" << "" << "No gateway selected";
    }

    void hostLabelNamesTheHost()
    {
        QFETCH(QString, language);
        QFETCH(QString, channel);
        QFETCH(QString, lanIp);
        QFETCH(QString, gatewayId);
        QFETCH(QString, label);
        globals::setLanguage(language);
        const QList<GatewayInfo> lan{{QStringLiteral("127.0.0.9"), QStringLiteral("一楼")},
                                     {QStringLiteral("127.0.0.8"), QString()}};
        const QList<CloudGatewayInfo> cloud{{QStringLiteral("gw-1"), QStringLiteral("北京机房")}};
        QCOMPARE(gatewayrules::hostLabel(channel, lanIp, gatewayId, lan, cloud), label);
    }

    // answered=false means no identity is returned at all; name and push are then not checked.
    // Traced rows: a JSON list holding the object is read like the object; the text " ON " reads
    // as on, but "yes" reads as off; a blank name gives the default name. A failed switch read
    // alone is enough for no identity, and so is a non-JSON settings reply.
    void identityReplies_data()
    {
        QTest::addColumn<ReplyValue>("settings");   // the gate check's "get_sps"
        QTest::addColumn<ReplyValue>("pushSwitch"); // "get_sp" of the switch
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("push");
        const ReplyValue named = ReplyValue::json(QJsonObject{{"system_name", "二号站"}});
        QTest::newRow("name and switch on") << named << ReplyValue::json(true) << true << "二号站" << true;
        QTest::newRow("switch as text, list wrapped")
            << ReplyValue::json(QJsonArray{QJsonObject{{"system_name", "站"}}}) << ReplyValue::text(QStringLiteral(" ON "))
            << true << "站" << true;
        QTest::newRow("empty name reads as the default")
            << ReplyValue::json(QJsonObject{{"system_name", "  "}}) << ReplyValue::text(QStringLiteral("yes")) << true
            << "智能环境感知平台" << false;
        // The switch comes from its own read: a key of that name in the
        // settings map is not the answer.
        QTest::newRow("switch only in the map")
            << ReplyValue::json(QJsonObject{{"system_name", "站"}, {"sc_lan_web_socket_server", true}})
            << ReplyValue::json(false) << true << "站" << false;
        QTest::newRow("host down") << ReplyValue::error(QStringLiteral("Connection refused"))
                                   << ReplyValue::error(QStringLiteral("Connection refused")) << false << "" << false;
        QTest::newRow("switch read failed") << named << ReplyValue::error(QStringLiteral("Request timeout: get_sp"))
                                            << false << "" << false;
        QTest::newRow("garbled") << ReplyValue::text(QStringLiteral("<html>")) << ReplyValue::json(true) << false << ""
                                 << false;
    }

    void identityReplies()
    {
        QFETCH(ReplyValue, settings);
        QFETCH(ReplyValue, pushSwitch);
        QFETCH(bool, answered);
        QFETCH(QString, name);
        QFETCH(bool, push);
        // Both replies go in together; the result is empty unless both can be read.
        const std::optional<HostIdentity> identity = hostIdentityFromReplies(settings, pushSwitch);
        QCOMPARE(identity.has_value(), answered);
        if (identity) {
            QCOMPARE(identity->systemName, name);
            QCOMPARE(identity->pushEnabled, push);
        }
    }

    // The name is read with the gate check's own request and the switch
    // with its own, never in one combined read a host need not answer.
    void identityIsReadAsTheHostIsAsked()
    {
        // A bare Session and HostLink against the test API, outside any window, so only the link's
        // own requests reach the simulator.
        Session session;
        HostLink link(session, testApi());
        QSignalSpy read(&link, &HostLink::identityRead);
        // Calls made before start() are dropped, so the list holds only the identity reads.
        sim->clearCalls();
        link.start();
        QVERIFY(read.wait(15000));
        QCOMPARE(link.identity().systemName, QStringLiteral("一号机房"));
        QVERIFY(link.identity().pushEnabled);
        QStringList asked;
        // Only calls to the LAN function path are kept, as "functionId properties".
        for (const HostSimulator::ReceivedCall &call : sim->calls()) {
            if (call.path == QLatin1String("/functionIdLan"))
                asked.append(call.functionId + QLatin1Char(' ') + call.propertiesText);
        }
        // Sorted, because the two reads are not required to arrive in a set order.
        asked.sort();
        // Pinned byte for byte: get_sp asks for the switch key alone, with false as its
        // placeholder, and get_sps asks for the password fields and system_name, with the default
        // name as its placeholder.
        QCOMPARE(asked, (QStringList{
                            QStringLiteral("get_sp {\"deviceId\":\"gateway\",\"properties\":\"{\\\"sc_lan_web_socket_server\\\":false}\"}"),
                            QStringLiteral("get_sps {\"deviceId\":\"gateway\",\"properties\":\"{\\\"enablePassword\\\":false,\\\"newPassword\\\":\\\"\\\",\\\"system_name\\\":\\\"智能环境感知平台\\\"}\"}"),
                        }));
    }

    // After a switch the title names the new host and shows its own system
    // name, and the device list comes from the new host.
    void routeChangeRenamesAndFetchesTheList()
    {
        auto other = startHost(kOtherHost, QStringLiteral("二号机房"));
        QVERIFY(other);
        AppConfig::addGateway(testStorage(), kOtherHost, QStringLiteral("二楼"));
        open();
        QTRY_COMPARE_WITH_TIMEOUT(titleText(), QStringLiteral("一号机房"), 15000);
        QCOMPARE(hostText(), kHost);
        QVERIFY(window->windowTitle().contains(QStringLiteral("一号机房")));

        // The dialog is driven through its object names, the way the operator fills and confirms
        // it.
        GatewaySwitchDialog dialog(window->context(), window);
        dialog.findChild<QLineEdit *>(QStringLiteral("addressField"))->setText(kOtherHost);
        dialog.findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();

        QTRY_COMPARE_WITH_TIMEOUT(titleText(), QStringLiteral("二号机房"), 15000);
        QCOMPARE(hostText(), QStringLiteral("二楼 (127.0.0.172)"));
        QVERIFY(window->windowTitle().contains(QStringLiteral("二号机房")));
        QVERIFY(window->windowTitle().contains(QStringLiteral("二楼 (127.0.0.172)")));
        // The fetch is counted on the second simulator, so the list has to come from the new host
        // and not the old one.
        QTRY_VERIFY_WITH_TIMEOUT(other->counters().deviceListFetches >= 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0, 15000);
        // One switch, one notice, naming the host switched to.
        QStringList notices;
        // Only notices with the switch prefix are kept; exactly one is expected, naming the new
        // host by its label.
        for (const SnackBarRequest &r : notifier->snacks)
            if (r.text.startsWith(QStringLiteral("IP 已更新为")))
                notices << r.text;
        QCOMPARE(notices, QStringList{QStringLiteral("IP 已更新为 二楼 (127.0.0.172)")});
    }

    // Started while the host is down: the window keeps asking, the gateway
    // tool stays usable, and once the host is up the title, push and the
    // device list come alive without the operator doing anything.
    void startWithHostDownComesAliveWhenTheHostDoes()
    {
        // Unreachable before open(), so the window's first identity read already fails.
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        open();
        // The spy is made after open() and can miss early signals; waiting for two more shows the
        // link keeps retrying at its 100 ms interval.
        QSignalSpy unanswered(&window->hostLink(), &HostLink::unanswered);
        QTRY_VERIFY_WITH_TIMEOUT(unanswered.size() >= 2, 15000);
        // While unanswered, the link reports waiting and push stays off.
        QVERIFY(window->hostLink().waiting());
        QVERIFY(!window->pushController().pushEnabled());

        // The gateway tool opens its dialog meanwhile.
        auto *tool = window->findChild<QToolButton *>(QStringLiteral("toolGateways"));
        QTest::mouseClick(tool, Qt::LeftButton);
        QTRY_VERIFY(window->findChild<GatewaySwitchDialog *>() && window->findChild<GatewaySwitchDialog *>()->isVisible());
        // reject() closes the dialog without switching, so the host stays kHost.
        window->findChild<GatewaySwitchDialog *>()->reject();

        // The test does nothing more after this: the retries alone must bring the title, push and
        // the device list.
        sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(titleText(), QStringLiteral("一号机房"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().pushEnabled(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0, 15000);
    }

    // While push reconnects, the banner takes a row of its own: the tool bar
    // and the pages stay uncovered and usable. When push is back after the
    // loss, the device list is read again.
    void bannerNeverBlocksAndRestartFetchesTheListAgain()
    {
        open();
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(sim->counters().deviceListFetches >= 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0, 15000);
        // The fetch count before the loss, against which the fetch after the reconnect is
        // measured.
        const int fetchesBefore = sim->counters().deviceListFetches;

        // Making the host unreachable drops push, which brings up the reconnect banner.
        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QTRY_VERIFY_WITH_TIMEOUT(WebSocketAlertDialog::current() && WebSocketAlertDialog::current()->isVisible(), 15000);
        // Lets pending layout run before the rectangles are measured.
        QCoreApplication::processEvents();
        WebSocketAlertDialog *banner = WebSocketAlertDialog::current();
        const QRect bannerRect = inWindow(banner);
        auto *toolGroup = window->findChild<QFrame *>(QStringLiteral("toolGroup"));
        auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("pageStack"));
        QVERIFY(!bannerRect.intersects(inWindow(toolGroup)));
        // Polled, because the page stack can still move down while the layout makes room for the
        // banner's row.
        QTRY_VERIFY(!inWindow(banner).intersects(inWindow(stack)));
        // What the operator clicks on is the control, not the banner.
        for (const char *name : {"toolGateways", "toolChannel"}) {
            auto *tool = window->findChild<QToolButton *>(QLatin1String(name));
            // childAt at the centre of each tool must return the tool itself: if the banner lay
            // over it, the banner would be returned.
            QCOMPARE(window->childAt(tool->mapTo(window, tool->rect().center())), tool);
        }
        // A point 4 px into the top of the page stack must not belong to the banner either.
        QCOMPARE(window->childAt(stack->mapTo(window, QPoint(stack->width() / 2, 4))) == banner, false);

        sim->setHttpMode(HostSimulator::Mode::Normal);
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 15000);
        // A count above the earlier one shows the list was read again after push came back.
        QTRY_VERIFY_WITH_TIMEOUT(sim->counters().deviceListFetches > fetchesBefore, 15000);
        QTRY_VERIFY(WebSocketAlertDialog::current() == nullptr);
    }

    // The internet channel without a cloud API root cannot reach any host:
    // a switch to it is told on screen, not only in the log.
    void cloudWithoutRootIsTold()
    {
        // An empty cloud API root leaves the internet channel with no host to reach.
        testApi().setApiRoot(QString());
        open();
        QTRY_COMPARE_WITH_TIMEOUT(titleText(), QStringLiteral("一号机房"), 15000);
        switchChannel(QStringLiteral("cloud"));
        // The notice must name the config key cloudApiRoot, so the operator knows what to set.
        QTRY_VERIFY(std::any_of(notifier->snacks.cbegin(), notifier->snacks.cend(), [](const SnackBarRequest &r) {
            return r.text.startsWith(QStringLiteral("互联网通道不可用")) && r.text.contains(QStringLiteral("cloudApiRoot"));
        }));
        // The channel badge also says why, as well as the notice.
        QTRY_VERIFY(window->findChild<QLabel *>(QStringLiteral("channelBadgeText"))->text().endsWith(QStringLiteral("未配置云平台地址")));
    }

    // After "批量设置成功" the cards show the limits the host now has,
    // without the operator refreshing.
    void batchLimitsReachTheCards()
    {
        open();
        QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0, 15000);
        // Collects tempMin and tempMax of each entry whose product name contains 温湿度. It is read
        // again on each call, so the polling below sees the store's updates.
        const auto sensorLimits = [this] {
            QList<QPair<double, double>> limits;
            const DeviceStore &store = *window->context().devices;
            for (qsizetype i = 0; i < store.size(); ++i) {
                const DeviceDetailCustom &entry = store.at(i);
                if (entry.deviceDetail.productName.contains(QStringLiteral("温湿度")))
                    limits.append({entry.tempMin, entry.tempMax});
            }
            return limits;
        };
        QVERIFY(!sensorLimits().isEmpty());
        auto *page = window->findChild<DeviceManagementPage *>();
        QVERIFY(page);
        // Texts and field names pair by index: temperature -12.5..61.5, humidity 5..95. Only the
        // temperature pair is checked on the cards.
        const QStringList texts{"-12.5", "61.5", "5", "95"};
        const QStringList names{"tempMinField", "tempMaxField", "humidityMinField", "humidityMaxField"};
        for (int i = 0; i < 4; ++i)
            page->findChild<QLineEdit *>(names.at(i))->setText(texts.at(i));
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("batchButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(notifier->snacks, [](const SnackBarRequest &r) {
                                     return r.text == QStringLiteral("批量设置成功");
                                 }), 15000);
        // Every sensor's pair must reach -12.5 and 61.5 without a refresh click.
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::all_of(sensorLimits(), [](const QPair<double, double> &l) {
                                     return l.first == -12.5 && l.second == 61.5;
                                 }), 15000);
    }

    // Two window sizes, each run through the same language switches.
    void languageSwitchKeepsTheWindowSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024x700") << QSize(1024, 700);
        QTest::newRow("1440x900") << QSize(1440, 900);
    }

    void languageSwitchKeepsTheWindowSize()
    {
        QFETCH(QSize, size);
        open();
        window->resize(size);
        QCoreApplication::processEvents();
        // Polled, because the window system may apply the resize later.
        QTRY_COMPARE(window->size(), size);
        // Opening the menu gives its widest state, where longer labels could push the window
        // wider.
        window->findChild<QToolButton *>(QStringLiteral("menuToggle"))->click();   // widest menu
        auto *menu = window->findChild<SideMenu *>();
        QVERIFY(menu);
        // The menu's first QVariantAnimation is taken as its width animation; the menu counts as
        // settled once it is no longer running.
        const auto *widthAnimation = menu->findChild<QVariantAnimation *>();
        QVERIFY(widthAnimation);
        const auto menuSettled = [widthAnimation] { return widthAnimation->state() != QAbstractAnimation::Running; };
        QTRY_VERIFY(menuSettled());
        // EN, CN, EN switches back and forth, so growth in either direction would show.
        for (const char *language : {"EN", "CN", "EN"}) {
            QVERIFY(chooseLanguage(QLatin1String(language)));
            // Let layouts settle: a posted layout request is what widened it.
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            // The menu's width follows its labels through an animation.
            QTRY_VERIFY(menuSettled());
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(window->size(), size);
        }
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS")) {
            QTRY_VERIFY_WITH_TIMEOUT(window->context().devices->size() > 0, 15000);
            window->findChild<QToolButton *>(QStringLiteral("menuToggle"))->click();
            QTRY_VERIFY(menuSettled());
            // One picture per language, for example main-window-1024x700-cn.png.
            for (const char *language : {"CN", "EN"}) {
                QVERIFY(chooseLanguage(QLatin1String(language)));
                QTRY_VERIFY(menuSettled());
                for (int i = 0; i < 5; ++i) {
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents();
                }
                shoot(window, QStringLiteral("main-window-%1x%2-%3.png")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(QString::fromLatin1(language).toLower()));
            }
            // The alarm menu opened from the title bar; the menu is a window
            // of its own, so it is drawn onto the window's picture.
            QVERIFY(chooseLanguage(QStringLiteral("CN")));
            QTRY_VERIFY(menuSettled());
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            // Clicking the alarms tool opens a popup, which is found through
            // QApplication::activePopupWidget().
            QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("toolAlarms")), Qt::LeftButton);
            QTRY_VERIFY(QApplication::activePopupWidget());
            QWidget *menu = QApplication::activePopupWidget();
            QPixmap picture = window->grab();
            {
                QPainter painter(&picture);
                // The popup is drawn at its offset from the window, found from global positions: a
                // popup at (500,140) over a window at (100,100) is drawn at (400,40).
                painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0)), menu->grab());
            }
            picture.save(QDir(qEnvironmentVariable("ENVCONSOLE_SHOTS"))
                             .filePath(QStringLiteral("alarm-menu-title-bar-%1x%2.png").arg(size.width()).arg(size.height())));
            // Closed, so the popup does not outlive the test into cleanup.
            menu->close();
        }
    }

private:
    void open()
    {
        // A 100 ms retry keeps the down-host tests short; show() must succeed before the test goes
        // on.
        create()->setHostRetryIntervalMs(100);
        QVERIFY(show());
    }

    // Both labels are found by object name on each call, so they give the window's current text.
    QString titleText() const { return window->findChild<QLabel *>(QStringLiteral("title"))->text(); }
    QString hostText() const { return window->findChild<QLabel *>(QStringLiteral("hostLabel"))->text(); }
};

QTEST_MAIN(TestHostLink)
#include "tst_hostlink.moc"
