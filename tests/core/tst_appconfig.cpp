/*
 * These tests cover how the console finds and keeps its settings. Session route switches and the
 * bus events and numbers they produce; Deployment choosing between the file beside the program, a
 * system-wide copy and the packaged copy; AppConfig's stored gateway lists, channel and current
 * cloud gateway; and the cloud account, whose password goes through a secret store and whose
 * default comes hidden in the deployment file. init runs before each test: it resets console
 * state, keeps the returned storage so tests can plant or read raw values, removes any file beside
 * the program and points the deployment at that path and a packaged copy holding kPackaged.
 */
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "storage/CredentialObfuscator.h"
#include "storage/SecretStore.h"

namespace {
const QString kPackaged = QStringLiteral(R"({"lanip":"127.0.0.9","name":"打包名称"})");

// A fixed key, so hidden text is the same on every run and can be compared to a stored value.
ObfuscationKey testKey()
{
    ObfuscationKey key;
    key.table = {3, 14, 15, 92, 65, 35, 89, 79, 32, 38, 46, 26, 43, 38, 32, 79};
    key.multiplier = 31;
    key.increment = 7;
    return key;
}
} // namespace

class TestAppConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    // The in-memory storage from resetConsoleState, through which tests plant stored values and
    // check what was saved.
    MemoryStorage *_storage = nullptr;

    // Truncates, so nothing from an earlier test's file remains after a shorter write.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = _dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

    // The path treated as the deployment file beside the program.
    QString beside() const { return _dir.filePath(QStringLiteral("netconfig.json")); }

private slots:
    // The bus events come from the session's one announcement: which ones
    // depends on what moved, and they follow routeChanged, never precede it.
    void routeEventsFollowWhatMoved_data()
    {
        QTest::addColumn<Route>("next");
        QTest::addColumn<QStringList>("events");
        const Route start{QStringLiteral("127.0.0.9"), QStringLiteral("lan"), QStringLiteral("gw-1")};
        // Changing only the address yields a single event naming the new address.
        QTest::newRow("address") << start.withLanIp(QStringLiteral("127.0.0.10"))
                                 << QStringList{QStringLiteral("lan:127.0.0.10")};
        QTest::newRow("channel") << start.withChannel(QStringLiteral("cloud")) << QStringList{QStringLiteral("mode")};
        // A gateway change also reports a mode event.
        QTest::newRow("gateway") << start.withCloudGateway(QStringLiteral("gw-2"))
                                 << QStringList{QStringLiteral("gateway"), QStringLiteral("mode")};
        // Gateway and channel together still give one gateway and one mode event, not two mode
        // events.
        QTest::newRow("gateway and channel")
            << start.withCloudGateway(QStringLiteral("gw-2")).withChannel(QStringLiteral("cloud"))
            << QStringList{QStringLiteral("gateway"), QStringLiteral("mode")};
        QTest::newRow("everything") << Route{QStringLiteral("127.0.0.10"), QStringLiteral("cloud"), QStringLiteral("gw-2")}
                                    << QStringList{QStringLiteral("lan:127.0.0.10"), QStringLiteral("gateway"),
                                                   QStringLiteral("mode")};
        QTest::newRow("nothing") << start << QStringList();
        // "LAN" counts as the current lan channel, so nothing moves and no event is sent.
        QTest::newRow("channel spelled otherwise") << start.withChannel(QStringLiteral("LAN")) << QStringList();
    }
    void routeEventsFollowWhatMoved()
    {
        QFETCH(Route, next);
        QFETCH(QStringList, events);
        resetConsoleState();
        Session &session = testSession();
        session.switchTo(Route{QStringLiteral("127.0.0.9"), QStringLiteral("lan"), QStringLiteral("gw-1")});
        // Delivers the events from the starting switch before recording begins, so they are not
        // counted.
        QCoreApplication::processEvents();
        QStringList delivered;
        // Delivered event names are appended as they arrive; the subscriptions stay alive as long
        // as listening does.
        const std::vector<Subscription> listening = recordRouteEvents(&delivered);
        QStringList order;
        QObject listener;
        // Records what had been delivered when routeChanged fired; "announced" with nothing after
        // it proves the bus events come later.
        connect(&session, &Session::routeChanged, &listener, [&] { order << QStringLiteral("announced") + delivered.join(QLatin1Char(',')); });

        // switchTo reports whether the route actually changed.
        QCOMPARE(session.switchTo(next), !events.isEmpty());

        QCOMPARE(order.size(), events.isEmpty() ? 0 : 1);
        // Only now are the bus events that followed the announcement delivered.
        QCoreApplication::processEvents();
        QCOMPARE(delivered, events);
        if (!events.isEmpty())
            QCOMPARE(order.first(), QStringLiteral("announced"));
    }

    // One announcement per change of route, whichever part moved; none
    // when nothing did; every change gets a new number.
    void routeChangesAreAnnouncedOnce()
    {
        resetConsoleState();
        Session &session = testSession();
        QSignalSpy changed(&session, &Session::routeChanged);
        const quint64 first = session.routeNumber();

        // All three parts change in one switch, which must still be one announcement.
        Route next = session.route();
        next.lanIp = QStringLiteral("10.0.0.9");
        next.channel = QStringLiteral("cloud");
        next.cloudGatewayId = QStringLiteral("gw-2");
        session.switchTo(next);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(session.routeNumber(), first + 1);
        QVERIFY(!session.isCurrent(first));
        // The second signal argument is the route being left, whose channel was lan.
        QCOMPARE(changed.first().at(1).value<Route>().channel, QStringLiteral("lan"));
        // The route key joins address, channel and gateway with underscores.
        QCOMPARE(testSession().route().key(), QStringLiteral("10.0.0.9_cloud_gw-2"));

        // The same route again, then each part set to its current value: none of these is a
        // change.
        session.switchTo(next);
        switchChannel(QStringLiteral("cloud"));
        switchLanIp(QStringLiteral("10.0.0.9"));
        QCOMPARE(changed.count(), 1);

        // Anything but "cloud" is the LAN.
        switchChannel(QStringLiteral("bogus"));
        QCOMPARE(testSession().channel(), QStringLiteral("lan"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(session.routeNumber(), first + 2);
    }

    void init()
    {
        _storage = resetConsoleState();
        // Each test starts with no file beside the program unless it writes one.
        QFile::remove(beside());
        useDeploymentFiles(beside(), writeFile(QStringLiteral("packaged.json"), kPackaged.toUtf8()));
    }

    void deploymentBesideProgramWins()
    {
        // Unknown keys such as "extra" do not stop the file from being used.
        writeFile(QStringLiteral("netconfig.json"), R"({"lanip":"127.0.0.7","name":"机房A","extra":1})");
        const auto config = testDeployment().load(testStorage(), testSession());
        QVERIFY(config);
        QCOMPARE(config->systemName, QStringLiteral("机房A"));
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.7"));
    }

    void unusableDeploymentFallsBackToPackaged_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // Only the missing case has a specific reason; for the others the test checks just the
        // fixed start of the log line.
        QTest::newRow("missing") << QByteArray() << QStringLiteral("外部 netconfig.json 不存在");
        // An empty file, as opposed to the missing case's absent file.
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("not json") << QByteArray("lanip=1.2.3.4") << QString();
        QTest::newRow("array") << QByteArray("[1]") << QString();
        // The address must be a string, and the name must be present.
        QTest::newRow("number address") << QByteArray(R"({"lanip":127,"name":"x"})") << QString();
        QTest::newRow("no name") << QByteArray(R"({"lanip":"127.0.0.7"})") << QString();
    }
    void unusableDeploymentFallsBackToPackaged()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        // The missing case writes no file, relying on init having removed it.
        if (QByteArray(QTest::currentDataTag()) != "missing")
            writeFile(QStringLiteral("netconfig.json"), content);
        LogCapture log;
        const auto config = testDeployment().load(testStorage(), testSession());
        QVERIFY(config);
        QCOMPARE(config->systemName, QStringLiteral("打包名称"));
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.9"));
        QVERIFY(log.contains(QStringLiteral("AppConfig: 读取外部 netconfig.json 失败，回退到 assets: ") + reason));
    }

    // An installed console has nothing beside it: the administrator's copy
    // under /etc comes after the file beside the program and before the
    // packaged one; a broken copy there is reported, not silently skipped.
    void systemWideCopyComesBetween_data()
    {
        // A null array means that file is not written at all; an empty one would be written empty.
        QTest::addColumn<QByteArray>("besideContent");   // null: no file
        QTest::addColumn<QByteArray>("systemContent");   // null: no file
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lanIp");
        QTest::addColumn<bool>("systemFailureLogged");
        const QByteArray good = R"({"lanip":"127.0.0.7","name":"机房A"})";
        const QByteArray system = R"({"lanip":"127.0.0.8","name":"管理员配置"})";
        QTest::newRow("beside wins") << good << system << QStringLiteral("机房A") << QStringLiteral("127.0.0.7") << false;
        QTest::newRow("no beside") << QByteArray() << system << QStringLiteral("管理员配置")
                                   << QStringLiteral("127.0.0.8") << false;
        // A broken beside file falls through to the system copy without a system failure being
        // logged.
        QTest::newRow("broken beside") << QByteArray("[1]") << system << QStringLiteral("管理员配置")
                                       << QStringLiteral("127.0.0.8") << false;
        QTest::newRow("neither") << QByteArray() << QByteArray() << QStringLiteral("打包名称")
                                 << QStringLiteral("127.0.0.9") << false;
        // A broken or nameless system copy falls through to the packaged one, and its path appears
        // in the log.
        QTest::newRow("broken system") << QByteArray() << QByteArray("lanip=127.0.0.8") << QStringLiteral("打包名称")
                                       << QStringLiteral("127.0.0.9") << true;
        QTest::newRow("system without name") << QByteArray() << QByteArray(R"({"lanip":"127.0.0.8"})")
                                             << QStringLiteral("打包名称") << QStringLiteral("127.0.0.9") << true;
    }
    void systemWideCopyComesBetween()
    {
        QFETCH(QByteArray, besideContent);
        QFETCH(QByteArray, systemContent);
        QFETCH(QString, name);
        QFETCH(QString, lanIp);
        QFETCH(bool, systemFailureLogged);
        const QString systemPath = _dir.filePath(QStringLiteral("etc-netconfig.json"));
        QFile::remove(systemPath);
        if (!besideContent.isNull())
            writeFile(QStringLiteral("netconfig.json"), besideContent);
        if (!systemContent.isNull())
            writeFile(QStringLiteral("etc-netconfig.json"), systemContent);
        // Built with explicit places, so the system copy is looked for in the temporary folder and
        // not under /etc.
        Deployment deployment(Deployment::Places{beside(), _dir.filePath(QStringLiteral("packaged.json")), systemPath});
        QCOMPARE(deployment.systemDeploymentFilePath(), systemPath);

        LogCapture log;
        const auto config = deployment.load(testStorage(), testSession());
        QVERIFY(config);
        QCOMPARE(config->systemName, name);
        QCOMPARE(testSession().lanIp(), lanIp);
        // The system copy's path is logged exactly when that copy existed but could not be used.
        QCOMPARE(log.contains(systemPath), systemFailureLogged);
    }

    void unreadablePackagedCopyStopsStartup()
    {
        // The packaged copy points at a file that does not exist, and no beside file exists
        // either.
        useDeploymentFiles(beside(), _dir.filePath(QStringLiteral("nope.json")));
        QString error;
        // Load fails and fills the error text instead of starting with no settings.
        QVERIFY(!testDeployment().load(testStorage(), testSession(), &error));
        QVERIFY(!error.isEmpty());
    }

    void storedAddressOverridesOnlyWhenNotEmpty()
    {
        // An empty stored address leaves the deployment's address in place.
        _storage->values.insert(QStringLiteral("app_lan_ip"), QString());
        QVERIFY(testDeployment().load(testStorage(), testSession()));
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.9"));

        _storage->values.insert(QStringLiteral("app_lan_ip"), QStringLiteral("127.0.0.4"));
        const auto config = testDeployment().load(testStorage(), testSession());
        // A non-empty stored address wins over the file, while the name still comes from the
        // packaged copy.
        QCOMPARE(testSession().lanIp(), QStringLiteral("127.0.0.4"));
        QCOMPARE(config->systemName, QStringLiteral("打包名称"));
    }

    void firstStartPutsCurrentAddressInTheList()
    {
        QVERIFY(testDeployment().load(testStorage(), testSession()));
        // The first load saves the current address as one unnamed gateway.
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()), (QList<GatewayInfo>{{QStringLiteral("127.0.0.9"), QString()}}));
        QVERIFY(testDeployment().load(testStorage(), testSession()));   // a second start adds nothing
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).size(), 1);
    }

    void storedListsAreReadLeniently()
    {
        // Bare strings are kept as unnamed entries; numbers, nulls and objects with an empty or
        // missing ip are dropped; a null name becomes empty.
        _storage->values.insert(QStringLiteral("app_gateway_list"),
                                QStringLiteral(R"(["127.0.0.2", 5, null, {"ip":"127.0.0.3","name":null},)"
                                               R"( {"ip":"","name":"x"}, {"name":"no ip"}, {"ip":"127.0.0.4","name":"库房"}])"));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()),
                 (QList<GatewayInfo>{{QStringLiteral("127.0.0.2"), QString()},
                                     {QStringLiteral("127.0.0.3"), QString()},
                                     {QStringLiteral("127.0.0.4"), QStringLiteral("库房")}}));

        // A cloud list that is an object instead of an array reads as empty.
        _storage->values.insert(QStringLiteral("app_cloud_gateway_list"), QStringLiteral(R"({"id":"x"})"));
        QVERIFY(AppConfig::loadSavedCloudGateways(testStorage()).isEmpty());
    }

    void corruptListIsEmptyLoggedAndOverwritten()
    {
        // Truncated JSON: reading gives an empty list and logs the parse failure.
        _storage->values.insert(QStringLiteral("app_cloud_gateway_list"), QStringLiteral("[{\"id\":"));
        LogCapture log;
        QVERIFY(AppConfig::loadSavedCloudGateways(testStorage()).isEmpty());
        QVERIFY(log.contains(QStringLiteral("AppConfig: 解析云端网关列表失败: ")));
        // Adding writes a fresh list over the corrupt one, trimming the name.
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-1"), QStringLiteral(" 北京机房 "));
        QCOMPARE(AppConfig::loadSavedCloudGateways(testStorage()),
                 (QList<CloudGatewayInfo>{{QStringLiteral("gw-1"), QStringLiteral("北京机房")}}));
    }

    void addingMovesToFrontAndReplacesName()
    {
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.2"), QStringLiteral("一楼"));
        // Addresses are trimmed, and each add puts the entry at the front of the list.
        AppConfig::addGateway(testStorage(), QStringLiteral(" 127.0.0.3 "), QStringLiteral("二楼"));
        // Adding an existing address with no name moves it to the front and clears its name.
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.2"));
        // A blank address is ignored.
        AppConfig::addGateway(testStorage(), QStringLiteral("   "));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()),
                 (QList<GatewayInfo>{{QStringLiteral("127.0.0.2"), QString()},
                                     {QStringLiteral("127.0.0.3"), QStringLiteral("二楼")}}));

        // Switching goes through saveLanIp: the entry moves up and keeps its name,
        // and an address never saved before joins the list unnamed.
        AppConfig::saveLanIp(testStorage(), QStringLiteral("127.0.0.3"));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).first(), (GatewayInfo{QStringLiteral("127.0.0.3"), QStringLiteral("二楼")}));
        QCOMPARE(_storage->values.value(QStringLiteral("app_lan_ip")), QStringLiteral("127.0.0.3"));
        // An address not yet in the list goes to the front unnamed, making three entries.
        AppConfig::saveLanIp(testStorage(), QStringLiteral("127.0.0.4"));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).first(), (GatewayInfo{QStringLiteral("127.0.0.4"), QString()}));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).size(), 3);
    }

    void removeIsExactAndRenameOfUnknownChangesNothing()
    {
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.2"), QStringLiteral("一楼"));
        // The stored text is kept so the test can show that renaming an unknown address leaves it
        // byte for byte unchanged.
        const QString before = _storage->values.value(QStringLiteral("app_gateway_list"));
        AppConfig::updateGatewayName(testStorage(), QStringLiteral("127.0.0.99"), QStringLiteral("新"));
        QCOMPARE(_storage->values.value(QStringLiteral("app_gateway_list")), before);
        AppConfig::removeGateway(testStorage(), QStringLiteral(" 127.0.0.2"));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).size(), 1);
        // Renaming trims both address and name, so this does find the entry.
        AppConfig::updateGatewayName(testStorage(), QStringLiteral(" 127.0.0.2 "), QStringLiteral(" 机房 "));
        QCOMPARE(AppConfig::loadSavedGateways(testStorage()).first().name, QStringLiteral("机房"));
        AppConfig::removeGateway(testStorage(), QStringLiteral("127.0.0.2"));
        QVERIFY(AppConfig::loadSavedGateways(testStorage()).isEmpty());
    }

    void channelAndCloudGateway()
    {
        // With nothing stored, the channel is lan.
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("lan"));
        _storage->values.insert(QStringLiteral("app_communication_mode"), QStringLiteral("Cloud"));
        // Only the exact lowercase "cloud" is read as cloud.
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("lan"));
        AppConfig::saveCommunicationMode(testStorage(), QStringLiteral("cloud"));
        QCOMPARE(AppConfig::loadCommunicationMode(testStorage()), QStringLiteral("cloud"));
        // Saving anything other than "cloud" stores "lan".
        AppConfig::saveCommunicationMode(testStorage(), QStringLiteral("anything"));
        QCOMPARE(_storage->values.value(QStringLiteral("app_communication_mode")), QStringLiteral("lan"));

        QCOMPARE(AppConfig::loadCurrentCloudGatewayId(testStorage()), std::nullopt);
        // A blank gateway id is not saved.
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("  "));
        QCOMPARE(AppConfig::loadCurrentCloudGatewayId(testStorage()), std::nullopt);
        // The id is trimmed, and saving it as current also puts it at the front of the cloud list.
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral(" gw-9 "));
        QCOMPARE(AppConfig::loadCurrentCloudGatewayId(testStorage()), std::optional<QString>(QStringLiteral("gw-9")));
        QCOMPARE(AppConfig::loadSavedCloudGateways(testStorage()).first().id, QStringLiteral("gw-9"));

        // A named cloud gateway keeps its name when switched to.
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-1"), QStringLiteral("北京机房"));
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-9"));
        // Switching to a named gateway moves it to the front with its name kept.
        AppConfig::saveCurrentCloudGatewayId(testStorage(), QStringLiteral("gw-1"));
        QCOMPARE(AppConfig::loadSavedCloudGateways(testStorage()).first(),
                 (CloudGatewayInfo{QStringLiteral("gw-1"), QStringLiteral("北京机房")}));
    }

    void obfuscationRoundTripsAndRejectsBadInput()
    {
        const ObfuscationKey key = testKey();
        // Round trips for ASCII, Chinese with punctuation and an 80-character string; the hidden
        // form must differ from the clear one.
        for (const QString &clear : {QStringLiteral("operator"), QStringLiteral("密码-2026!"), QString(80, QLatin1Char('x'))}) {
            const QString hidden = CredentialObfuscator::obfuscate(clear, key);
            QVERIFY(hidden != clear);
            QCOMPARE(CredentialObfuscator::deobfuscate(hidden, key), clear);
        }
        // Input that is not valid hidden text gives an empty string.
        QCOMPARE(CredentialObfuscator::deobfuscate(QStringLiteral("###"), key), QString());
        QCOMPARE(CredentialObfuscator::deobfuscate(QStringLiteral("YWJj"), ObfuscationKey{}), QString());
    }

    void keyConstantsOfAnySizeKeepTheirLowBits()
    {
        // An existing deployment's hidden text stays readable.
        QCOMPARE(CredentialObfuscator::obfuscate(QStringLiteral("operator"), testKey()), QStringLiteral("a1ktSafw8do="));

        // Only the low 8 bits of "multiplier" and "increment" reach the key,
        // so the extremes a deployment file may carry act like their low
        // byte, without overflowing on the way.
        struct Case
        {
            // An extreme key constant and the small value it must act the same as.
            int multiplier, increment, sameAsMultiplier, sameAsIncrement;
        };
        // Low bytes: INT_MAX gives 255, INT_MIN gives 0, −1 gives 255, 0x12345678 gives 0x78, and
        // −0x12345678 gives 0x100 − 0x78 = 0x88.
        const Case cases[] = {
            {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 255, 255},
            {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, 255},
            {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 255, 0},
            {-1, -1, 255, 255},
            {0x12345678, -0x12345678, 0x78, 0x88},
        };
        const QString clear = QStringLiteral("operator-密码-with-a-long-tail");
        // The extreme key and its low-byte twin must hide the text identically, and the extreme
        // key must also read it back.
        for (const Case &c : cases) {
            ObfuscationKey big = testKey();
            big.multiplier = c.multiplier;
            big.increment = c.increment;
            ObfuscationKey small = testKey();
            small.multiplier = c.sameAsMultiplier;
            small.increment = c.sameAsIncrement;
            const QString hidden = CredentialObfuscator::obfuscate(clear, big);
            QCOMPARE(hidden, CredentialObfuscator::obfuscate(clear, small));
            QCOMPARE(CredentialObfuscator::deobfuscate(hidden, big), clear);
        }

        // And through the deployment file, where such values come from.
        ObfuscationKey big = testKey();
        big.multiplier = std::numeric_limits<int>::max();
        big.increment = std::numeric_limits<int>::max();
        // A deployment whose default account is hidden with the extreme key.
        const QJsonObject root = deploymentWithDefaultAccount(QStringLiteral("127.0.0.7"), QStringLiteral("site-admin"),
                                                              QStringLiteral("s3cret"), big);
        writeFile(QStringLiteral("netconfig.json"), QJsonDocument(root).toJson());
        QVERIFY(testDeployment().load(testStorage(), testSession()));
        // Reading the default username back shows that loading the file copes with those
        // constants.
        QCOMPARE(testDeployment().loadCloudUsername(testStorage()), QStringLiteral("site-admin"));
    }

    void defaultAccountComesFromDeployment()
    {
        const ObfuscationKey key = testKey();
        const QJsonObject root = deploymentWithDefaultAccount(QStringLiteral("127.0.0.7"), QStringLiteral("site-admin"),
                                                              QStringLiteral("s3cret"), key);
        writeFile(QStringLiteral("netconfig.json"), QJsonDocument(root).toJson());
        QVERIFY(testDeployment().load(testStorage(), testSession()));

        QCOMPARE(testDeployment().loadCloudUsername(testStorage()), QStringLiteral("site-admin"));
        // The default password is read back from the deployment.
        QCOMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())), QStringLiteral("s3cret"));
        // A blank username is not stored as blank: the deployment's default is stored instead.
        testDeployment().saveCloudUsername(testStorage(), QStringLiteral("  "));
        QCOMPARE(_storage->values.value(QStringLiteral("app_cloud_username")), QStringLiteral("site-admin"));
        // A real username is trimmed and replaces the default.
        testDeployment().saveCloudUsername(testStorage(), QStringLiteral(" ops "));
        QCOMPARE(testDeployment().loadCloudUsername(testStorage()), QStringLiteral("ops"));
    }

    void blankUserNameWithoutDefaultStoresEmpty()
    {
        QVERIFY(testDeployment().load(testStorage(), testSession()));
        testDeployment().saveCloudUsername(testStorage(), QStringLiteral(" "));
        // Without a deployment default, a blank username is stored as an empty string.
        QCOMPARE(_storage->values.value(QStringLiteral("app_cloud_username")), QString());
        QCOMPARE(testDeployment().loadCloudUsername(testStorage()), QString());
    }

    void clearPasswordIsMovedIntoProtectedStore()
    {
        // A password left in plain storage is still read.
        _storage->values.insert(QStringLiteral("app_cloud_password"), QStringLiteral("legacy"));
        QCOMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())), QStringLiteral("legacy"));
        // Saving trims the password, writes it to the secret store and removes the plain copy.
        QCoro::waitFor(testDeployment().saveCloudPassword(testSecrets(), testStorage(), QStringLiteral(" fresh ")));
        QVERIFY(!_storage->values.contains(QStringLiteral("app_cloud_password")));
        const auto stored = QCoro::waitFor(testSecrets().read(QStringLiteral("app_cloud_password")));
        QCOMPARE(stored.value, QStringLiteral("fresh"));
        QCOMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())), QStringLiteral("fresh"));
    }

    void withoutProtectedStoreThePasswordNeverLandsInClear()
    {
        // A secret store that reports itself unavailable.
        installSecretStore(new MemorySecretStore(false));
        LogCapture log;
        // Saved twice, so the test can check the unavailable store is logged only once.
        QCoro::waitFor(testDeployment().saveCloudPassword(testSecrets(), testStorage(), QStringLiteral("top-secret")));
        QCoro::waitFor(testDeployment().saveCloudPassword(testSecrets(), testStorage(), QStringLiteral("top-secret-2")));
        // No stored value contains either password, since "top-secret-2" also contains
        // "top-secret".
        for (const QString &value : std::as_const(_storage->values))
            QVERIFY(!value.contains(QStringLiteral("top-secret")));
        // The newest password can still be read back without the secret store.
        QCOMPARE(QCoro::waitFor(testDeployment().loadCloudPassword(testSecrets(), testStorage())), QStringLiteral("top-secret-2"));
        const QStringList lines = log.lines();
        // Exactly one log line across both saves.
        QCOMPARE(std::count_if(lines.cbegin(), lines.cend(),
                               [](const QString &l) { return l.contains(QStringLiteral("credential store unavailable")); }),
                 1);
        // No log line contains either password.
        for (const QString &line : lines)
            QVERIFY(!line.contains(QStringLiteral("top-secret")));
    }
};

// A test main that does not create a GUI application.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
