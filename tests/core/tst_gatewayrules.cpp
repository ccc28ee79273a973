#include <QtTest>

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "app/Session.h"
#include "event/EventBus.h"
#include "net/ApiService.h"
#include "net/CloudProtocol.h"
#include "storage/PlatformStorage.h"

// The rules of the gateway and channel dialogs, without a screen.
class TestGatewayRules : public QObject
{
    Q_OBJECT

    MemoryStorage *_store = nullptr;
    // Snack-bar recorder that init replaces for every test and installs globally, so snack counts
    // and indexes start from zero in each test.
    RecordingNotifier *_notices = nullptr;
    QStringList _events;
    // Keeps the route subscriptions alive; clearing it in cleanup stops recording before the next
    // test subscribes anew.
    std::vector<Subscription> _subscriptions;

    QStringList deliveredEvents()
    {
        // Pending events are processed first, so events posted by the calls under test reach
        // _events before the list is compared.
        QCoreApplication::processEvents();
        return _events;
    }

    // Delivers the events of a test's own set-up, which are not under test.
    void forgetEvents()
    {
        QCoreApplication::processEvents();
        _events.clear();
    }

    QStringList savedIps() const
    {
        QStringList ips;
        for (const GatewayInfo &g : AppConfig::loadSavedGateways(testStorage()))
            ips << g.ip + QLatin1Char('|') + g.name;
        return ips;
    }

    // Same flattening for the stored cloud list, as "id|name" in stored order.
    QStringList savedIds() const
    {
        QStringList ids;
        for (const CloudGatewayInfo &g : AppConfig::loadSavedCloudGateways(testStorage()))
            ids << g.id + QLatin1Char('|') + g.name;
        return ids;
    }

private slots:
    void init()
    {
        EventBus::resetInstance();
        _store = resetConsoleState();
        _notices = new RecordingNotifier();
        globals::setNotifier(_notices);
        switchLanIp(QStringLiteral("127.0.0.25"));
        _events.clear();
        _subscriptions = recordRouteEvents(&_events);
    }

    void cleanup()
    {
        _subscriptions.clear();
        globals::setNotifier(nullptr);
    }

    // The rows pin down the accepted form: four dot-separated decimal parts of one to three
    // digits, each 0 to 255, with surrounding whitespace trimmed. Ports, host names, signs,
    // full-width digits, inner whitespace and line breaks are all refused.
    void ipCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.104" << true;
        QTest::newRow("spaces around") << "  10.0.0.1 \t" << true;
        QTest::newRow("edges") << "255.255.255.255" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("leading zeros up to three digits") << "010.001.000.099" << true;
        QTest::newRow("part above 255") << "192.168.1.256" << false;
        QTest::newRow("part 300") << "300.1.1.1" << false;
        QTest::newRow("four digits") << "0001.1.1.1" << false;
        QTest::newRow("three parts") << "192.168.1" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("empty part") << "1..2.3" << false;
        QTest::newRow("trailing dot") << "1.2.3.4." << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("host name") << "host.local" << false;
        QTest::newRow("inner space") << "1.2.3. 4" << false;
        QTest::newRow("port") << "1.2.3.4:8002" << false;
        QTest::newRow("negative") << "1.2.3.-4" << false;
        QTest::newRow("full-width digit") << QStringLiteral("１.2.3.4") << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("line break inside") << "1.2.3.4\n5.6.7.8" << false;
    }
    void ipCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(gatewayrules::isValidIp(text), valid);
    }

    // --- LAN ---------------------------------------------------------------

    void invalidAddressIsRefusedWithTipAndWritesNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("above 255") << "192.168.1.300";
        QTest::newRow("three parts") << "192.168.1";
        QTest::newRow("letters") << "gateway";
        QTest::newRow("empty") << "";
    }
    void invalidAddressIsRefusedWithTipAndWritesNothing()
    {
        QFETCH(QString, address);
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();
        // Snapshot of every stored value, so that any write, even a partial list, makes the
        // comparison fail.
        const auto before = _store->values;

        QVERIFY(!lan.add(QStringLiteral("name"), address));
        QVERIFY(!lan.confirm(address));

        QCOMPARE(_notices->snacks.size(), 2);
        for (const SnackBarRequest &snack : std::as_const(_notices->snacks)) {
            // The default-language form of the invalid-address tip; tipsFollowTheLanguage checks
            // the EN form of the same tip.
            QCOMPARE(snack.text, QStringLiteral("请输入有效的 IP 地址"));
            QCOMPARE(snack.durationMs, 1000);
        }
        QCOMPARE(_store->values, before);
        QVERIFY(switched.isEmpty());
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.25"));
        QVERIFY(deliveredEvents().isEmpty());
    }

    // Name and address are both trimmed before saving, and the entry appears in the dialog's list
    // with a one-second saved tip. The session address does not change.
    void addTrimsAndTipsSaved()
    {
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();
        QVERIFY(lan.add(QStringLiteral("  一楼网关 "), QStringLiteral(" 127.0.0.26  ")));
        QCOMPARE(savedIps(), QStringList{QStringLiteral("127.0.0.26|一楼网关")});
        QCOMPARE(lan.gateways().size(), 1);
        QCOMPARE(_notices->snacks.size(), 1);
        QCOMPARE(_notices->snacks.first().text, QStringLiteral("已保存到列表"));
        QCOMPARE(_notices->snacks.first().durationMs, 1000);
        // Adding is not switching.
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.25"));
        QVERIFY(deliveredEvents().isEmpty());
    }

    void tipsFollowTheLanguage()
    {
        globals::setLanguage(QStringLiteral("EN"));
        LanGatewaySelection lan(nullptr, testContext());
        CloudGatewaySelection cloud(nullptr, testContext());
        lan.add(QString(), QStringLiteral("x"));
        lan.add(QString(), QStringLiteral("127.0.0.27"));
        cloud.add(QString(), QStringLiteral("  "));
        QCOMPARE(_notices->snacks.at(0).text, QStringLiteral("Please enter a valid IP address"));
        QCOMPARE(_notices->snacks.at(1).text, QStringLiteral("Saved to list"));
        QCOMPARE(_notices->snacks.at(2).text, QStringLiteral("Please enter gateway ID"));
    }

    // Confirming the current address, here with surrounding spaces, returns true. It writes
    // nothing, emits no routeChanged, delivers no event and shows no tip.
    void confirmWithCurrentAddressClosesAndChangesNothing()
    {
        // Stored first, so the list holds the current address before the dialog opens.
        AppConfig::addGateway(testStorage(), testSession().lanIp());
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();
        const auto before = _store->values;
        QVERIFY(lan.confirm(QStringLiteral(" 127.0.0.25 ")));
        QCOMPARE(_store->values, before);
        QVERIFY(switched.isEmpty());
        QVERIFY(deliveredEvents().isEmpty());
        QVERIFY(_notices->snacks.isEmpty());
    }

    // addGateway puts each new entry first, so adding 27, 26 and then 25 gives the order 25, 26,
    // 27. Switching to 27 moves it to the front with its name and keeps the others in their order.
    void switchingMovesEntryToFrontKeepingItsName()
    {
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.27"), QStringLiteral("二楼"));
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.26"), QStringLiteral("一楼"));
        AppConfig::addGateway(testStorage(), testSession().lanIp());
        QCOMPARE(savedIps(), (QStringList{QStringLiteral("127.0.0.25|"), QStringLiteral("127.0.0.26|一楼"),
                                          QStringLiteral("127.0.0.27|二楼")}));
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();

        QVERIFY(lan.switchTo(QStringLiteral("127.0.0.27")));

        // The operator's name for the host survives the switch.
        QCOMPARE(savedIps(), (QStringList{QStringLiteral("127.0.0.27|二楼"), QStringLiteral("127.0.0.25|"),
                                          QStringLiteral("127.0.0.26|一楼")}));
        QCOMPARE(lan.gateways().first().ip, QStringLiteral("127.0.0.27"));
        QCOMPARE(lan.currentAddress(), QStringLiteral("127.0.0.27"));
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.27"));
        // The switch is persisted under app_lan_ip as well as applied to the session.
        QCOMPARE(LocalStorageHelper::get(testStorage(), QStringLiteral("app_lan_ip")), std::optional<QString>(QStringLiteral("127.0.0.27")));
        QCOMPARE(switched.size(), 1);
        // One switch gives one event, named "lan:" followed by the new address.
        QCOMPARE(deliveredEvents(), QStringList{QStringLiteral("lan:127.0.0.27")});

        // The same address again is no switch.
        QVERIFY(!lan.switchTo(QStringLiteral("127.0.0.27 ")));
        // The trailing space is trimmed, so the address matches the current one: switchTo returns
        // false and no second routeChanged is emitted.
        QCOMPARE(switched.size(), 1);
    }

    // With a new valid address, confirm switches instead of just closing; the surrounding spaces
    // are trimmed before the address is applied.
    void confirmWithValidAddressSwitchesTrimmed()
    {
        QSignalSpy switched(&testSession(), &Session::routeChanged);
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();
        QVERIFY(lan.confirm(QStringLiteral("  127.0.0.28 ")));
        QCOMPARE(switched.size(), 1);
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.28"));
    }

    void deletingAndRenaming()
    {
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.26"));
        AppConfig::addGateway(testStorage(), testSession().lanIp());
        LanGatewaySelection lan(nullptr, testContext());
        lan.open();
        lan.rename(QStringLiteral("127.0.0.26"), QStringLiteral("  机房 "));
        QCOMPARE(lan.gateways().last().displayName(), QStringLiteral("机房"));
        // Deleting the current address is allowed and changes nothing else.
        lan.remove(QStringLiteral("127.0.0.25"));
        QCOMPARE(savedIps(), QStringList{QStringLiteral("127.0.0.26|机房")});
        QCOMPARE(lan.currentAddress(), QStringLiteral("127.0.0.25"));
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.25"));
        QVERIFY(deliveredEvents().isEmpty());
    }

    // --- channel and cloud gateway ------------------------------------------

    void internetButtonSwitchesChannelAtOnce()
    {
        // setMode applies the channel at once, without confirm. Session and stored mode both
        // change and one "mode" event is delivered, while the cloud gateway id stays empty.
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        QCOMPARE(cloud.channel(), QStringLiteral("lan"));
        cloud.setMode(QStringLiteral("cloud"));
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("cloud"));
        QCOMPARE(testSession().cloudGatewayId(), QString());
        QCOMPARE(deliveredEvents(), QStringList{QStringLiteral("mode")});

        cloud.setMode(QStringLiteral("lan"));
        QCOMPARE(testSession().channel(), QStringLiteral("lan"));
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("lan"));
    }

    // Blank or empty ids are refused by add and by confirm alike: the gateway-id tip is shown
    // twice for one second and nothing is stored.
    void emptyGatewayIdIsRefusedWithTip()
    {
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        cloud.setMode(QStringLiteral("cloud"));
        // Taken after setMode, so the mode write is not counted as a change.
        const auto before = _store->values;
        QVERIFY(!cloud.add(QStringLiteral("北京"), QStringLiteral("   ")));
        QVERIFY(!cloud.confirm(QString()));
        QCOMPARE(_store->values, before);
        QCOMPARE(_notices->snacks.size(), 2);
        QCOMPARE(_notices->snacks.at(0).text, QStringLiteral("请输入网关 ID"));
        QCOMPARE(_notices->snacks.at(1).durationMs, 1000);
    }

    // On the LAN channel, confirm only closes and changes neither gateway nor channel. switchTo
    // trims the id, sets and stores both gateway and channel, moves gw-b to the front with its
    // name, and delivers "gateway" then "mode".
    void switchingCloudGatewayStoresRoutesAndAnnounces()
    {
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-b"), QStringLiteral("北京机房"));
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-a"));
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        QVERIFY(cloud.confirm(QStringLiteral(" gw-b ")));   // still the LAN channel: only closes
        QCOMPARE(testSession().cloudGatewayId(), QString());
        QCOMPARE(testSession().channel(), QStringLiteral("lan"));

        QVERIFY(cloud.switchTo(QStringLiteral(" gw-b ")));
        QCOMPARE(testSession().cloudGatewayId(), QStringLiteral("gw-b"));
        QCOMPARE(testSession().channel(), QStringLiteral("cloud"));
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("cloud"));
        QCOMPARE(AppConfig::loadCurrentCloudGatewayId(testStorage()), std::optional<QString>(QStringLiteral("gw-b")));
        // gw-a was added last and so stood first; the switch brings gw-b back to the front.
        QCOMPARE(savedIds(), (QStringList{QStringLiteral("gw-b|北京机房"), QStringLiteral("gw-a|")}));
        QCOMPARE(deliveredEvents(), (QStringList{QStringLiteral("gateway"), QStringLiteral("mode")}));
        QCOMPARE(cloud.currentGateway(), QStringLiteral("gw-b"));
    }

    // Gateway and channel change together: one announcement, and whoever
    // listens then already sees the final route, never the new gateway
    // over the old channel.
    void cloudGatewaySwitchIsOneAnnouncementOfTheFinalRoute()
    {
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-b"));
        QList<Route> announced;
        // Context object of the connection; it is destroyed at the end of the test, so the lambda
        // cannot run after announced is gone.
        QObject listener;
        connect(&testSession(), &Session::routeChanged, &listener,
                [&announced] { announced << testSession().route(); });
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();

        QVERIFY(cloud.switchTo(QStringLiteral("gw-b")));

        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced.first(), (Route{QStringLiteral("127.0.0.25"), QStringLiteral("cloud"), QStringLiteral("gw-b")}));
        QCOMPARE(deliveredEvents(), (QStringList{QStringLiteral("gateway"), QStringLiteral("mode")}));
    }

    // The set-up stores gw-a as current, routes the session to it over the cloud channel and then
    // drops the set-up's events. Removing the current entry empties the dialog's current gateway,
    // the session gateway and the list.
    void deletingCurrentCloudGatewayLeavesEmptyTarget()
    {
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-a"));
        switchCloudGateway(QStringLiteral("gw-a"));
        switchChannel(QStringLiteral("cloud"));
        forgetEvents();
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        QCOMPARE(cloud.currentGateway(), QStringLiteral("gw-a"));

        cloud.remove(QStringLiteral("gw-a"));
        QCOMPARE(cloud.currentGateway(), QString());
        QCOMPARE(testSession().cloudGatewayId(), QString());
        QVERIFY(cloud.gateways().isEmpty());
        // With no session gateway, the deviceGateway target comes out empty rather than naming the
        // removed id.
        QCOMPARE(cloud::targetFor(QStringLiteral("deviceGateway"), testSession().cloudGatewayId()), QString());
        // The stored current id stays for the next start.
        QCOMPARE(AppConfig::loadCurrentCloudGatewayId(testStorage()), std::optional<QString>(QStringLiteral("gw-a")));

        // Opened again, the dialog shows the stored id; choosing it really
        // routes there again instead of being taken for a no-op.
        CloudGatewaySelection again(nullptr, testContext());
        again.open();
        QCOMPARE(again.currentGateway(), QStringLiteral("gw-a"));
        // The dialog shows gw-a while the session gateway is empty, so confirm sets the session
        // gateway to gw-a again.
        QVERIFY(again.confirm(QStringLiteral("gw-a")));
        QCOMPARE(testSession().cloudGatewayId(), QStringLiteral("gw-a"));
    }

    // The session is already on gw-a over the cloud channel, so confirm with gw-a succeeds and
    // delivers no event.
    void confirmWithGatewayInUseChangesNothing()
    {
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-a"));
        switchCloudGateway(QStringLiteral("gw-a"));
        switchChannel(QStringLiteral("cloud"));
        forgetEvents();
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        QVERIFY(cloud.confirm(QStringLiteral("gw-a")));
        QVERIFY(deliveredEvents().isEmpty());
    }

    // Each row compares the stored account with the deployment default, site-admin and site-pass.
    // A stored user equal to the default is held as empty, and a password equal to the default
    // does not count as own. After confirm, the user and password handed to the API and stored
    // equal the held values, with the default filled in where nothing own is held.
    void accountEqualToDeploymentDefaultIsHeldEmpty_data()
    {
        QTest::addColumn<QString>("storedUser");   // empty: nothing stored
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<QString>("heldUser");
        QTest::addColumn<bool>("ownPassword");
        QTest::newRow("nothing stored") << "" << "" << "" << false;
        QTest::newRow("the default stored") << "site-admin" << "site-pass" << "" << false;
        QTest::newRow("own user, default password") << "alice" << "site-pass" << "alice" << false;
        QTest::newRow("default user, own password") << "site-admin" << "own-pass" << "" << true;
        QTest::newRow("own account") << "alice" << "own-pass" << "alice" << true;
    }
    void accountEqualToDeploymentDefaultIsHeldEmpty()
    {
        QFETCH(QString, storedUser);
        QFETCH(QString, storedPassword);
        QFETCH(QString, heldUser);
        QFETCH(bool, ownPassword);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The deployment file in a temporary directory declares the default account and is loaded
        // before anything is stored.
        loadDeploymentWithDefaultAccount(dir.filePath(QStringLiteral("netconfig.json")), QStringLiteral("127.0.0.25"));
        // The "nothing stored" row skips both saves, so the dialog sees only the defaults.
        if (!storedUser.isEmpty()) {
            testDeployment().saveCloudUsername(testStorage(), storedUser);
            // saveCloudPassword is a coroutine; waitFor runs the event loop until it has finished.
            QCoro::waitFor(testDeployment().saveCloudPassword(testSecrets(), testStorage(), storedPassword));
        }

        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        // The account arrives after open(), so QTRY_VERIFY polls until it is loaded.
        QTRY_VERIFY(cloud.accountLoaded());
        QCOMPARE(cloud.heldUserName(), heldUser);
        QCOMPARE(cloud.holdsOwnPassword(), ownPassword);

        // Handed back, a held empty value becomes the default again.
        QVERIFY(cloud.confirm(QString()));
        // For example, in the "the default stored" row heldUser is empty, so site-admin is
        // expected back in the API and in storage.
        const QString expectedUser = heldUser.isEmpty() ? QStringLiteral("site-admin") : heldUser;
        QTRY_COMPARE(testApi().userName(), expectedUser);
        QCOMPARE(testDeployment().loadCloudUsername(testStorage()), expectedUser);
        // When ownPassword is false, the default site-pass is what ends up stored.
        QTRY_COMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())),
                     ownPassword ? storedPassword : QStringLiteral("site-pass"));
    }

    // Cloud adds go to the front, so gw-c comes before gw-b, with two saved tips and no switch.
    // rename and remove act on the list only, so the single delivered event comes from setMode.
    void cloudAddTrimsRenamesAndRemoves()
    {
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        cloud.setMode(QStringLiteral("cloud"));
        QVERIFY(cloud.add(QStringLiteral("  北京机房 "), QStringLiteral(" gw-b\t")));
        QVERIFY(cloud.add(QString(), QStringLiteral("gw-c")));
        QCOMPARE(savedIds(), (QStringList{QStringLiteral("gw-c|"), QStringLiteral("gw-b|北京机房")}));
        QCOMPARE(cloud.gateways().size(), 2);
        QCOMPARE(_notices->snacks.size(), 2);
        QCOMPARE(_notices->snacks.last().text, QStringLiteral("已保存到列表"));
        QCOMPARE(_notices->snacks.last().durationMs, 1000);
        // Adding is not switching.
        QCOMPARE(testSession().cloudGatewayId(), QString());
        QCOMPARE(cloud.currentGateway(), QString());

        cloud.rename(QStringLiteral("gw-c"), QStringLiteral("上海"));
        QCOMPARE(cloud.gateways().first().displayName(), QStringLiteral("上海"));
        cloud.remove(QStringLiteral("gw-b"));
        QCOMPARE(savedIds(), QStringList{QStringLiteral("gw-c|上海")});
        QCOMPARE(cloud.gateways().size(), 1);
        QCOMPARE(deliveredEvents(), QStringList{QStringLiteral("mode")});
    }

    // On the LAN channel, confirm still hands the stored user name and a password to the API, and
    // the stored password stays as it was.
    void confirmHandsTheHeldAccountToTheCloudChannel()
    {
        testDeployment().saveCloudUsername(testStorage(), QStringLiteral("alice"));
        QCoro::waitFor(testDeployment().saveCloudPassword(testSecrets(), testStorage(), QStringLiteral("s3cret")));
        CloudGatewaySelection cloud(nullptr, testContext());
        cloud.open();
        QVERIFY(cloud.confirm(QString()));   // LAN channel: save the account and close
        QTRY_COMPARE(testApi().userName(), QStringLiteral("alice"));
        QVERIFY(testApi().hasPassword());
        QCOMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())), QStringLiteral("s3cret"));
    }
};

// QTEST_GUILESS_MAIN creates a core application, giving processEvents, QTRY macros and
// QCoro::waitFor an event loop without a GUI.
QTEST_GUILESS_MAIN(TestGatewayRules)
#include "tst_gatewayrules.moc"
