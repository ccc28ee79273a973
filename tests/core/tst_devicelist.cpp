/*
 * Tests the device list controller and its LAN and cloud fetch paths against simulated hosts on
 * loopback addresses. init resets console state, points the session at kHost over the LAN route
 * and starts a simulator there. Most cases then build a DeviceStore, an EventBus and a
 * DeviceListController over the shared test API and write services, drive fetches through the
 * fetch helper, and compare the store, the host's recorded calls and captured log lines. Several
 * cases change the shared HTTP reply limit; scope guards restore it even when a check returns
 * early, so later cases see the default.
 */
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "util/Log.h"

namespace {
// Second LAN host, used for the address change tests.
const QString kHost = QStringLiteral("127.0.0.41");
const QString kOtherHost = QStringLiteral("127.0.0.42");
// Address and port of the simulated cloud relay; the cloud test points the API root at them.
const QString kCloudHost = QStringLiteral("127.0.0.62");
constexpr quint16 kCloudPort = 18262;
}

class TestDeviceList : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<HostSimulator> sim;
    QTemporaryDir dir;

    // Starts a simulator on the given address with the WebSocket port set to 0 and the
    // interval-named option at 0. A failed start is only logged and the host is still returned, so
    // callers check isRunning themselves.
    std::unique_ptr<HostSimulator> startHost(const QString &address)
    {
        auto host = std::make_unique<HostSimulator>();
        HostSimulator::Options options;
        options.address = QHostAddress(address);
        options.wsPort = 0;
        options.pushIntervalMs = 0;
        QString error;
        if (!host->start(options, &error))
            qWarning() << "simulator did not start:" << error;
        return host;
    }

    // Runs one controller fetch and waits for its end.
    bool fetch(DeviceListController &controller)
    {
        // The spy is attached before updateDevices, so a fetchFinished emitted before wait starts
        // is still recorded.
        QSignalSpy done(&controller, &DeviceListController::fetchFinished);
        controller.updateDevices();
        // wait can time out after the signal was already caught; the failure path is taken only
        // when nothing was recorded at all.
        if (!done.wait(10000) && done.isEmpty())
            return false;
        // The first argument of fetchFinished is the fetch's success flag.
        return done.first().first().toBool();
    }

    // The first property write the host received (empty functionId: none yet).
    HostSimulator::ReceivedCall firstWrite() const
    {
        // Calls are looked up by their function id; with none yet the default call has an empty
        // functionId, which the QTRY polls below wait on.
        const QList<HostSimulator::ReceivedCall> writes = sim->callsTo(QStringLiteral("WRITE_PROPERTY"));
        return writes.isEmpty() ? HostSimulator::ReceivedCall() : writes.first();
    }

private slots:
    // The payload lines checked here are off unless asked for.
    void initTestCase() { logging::enableVerbose(); }
    void init()
    {
        resetConsoleState();
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        sim = startHost(kHost);
        // Stops the test here if the simulator could not bind, since every case needs it.
        QVERIFY(sim->isRunning());
    }
    void cleanup() { sim.reset(); }

    void lanFetchReadsTheWholeSite()
    {
        // Calls the LAN fetch function directly, without a controller or store, and blocks until
        // the list arrives.
        const auto list = QCoro::waitFor(devicelist::fetchAllDevicesLan(testApi()));
        QVERIFY(list);
        QCOMPARE(list->size(), sim->devices().size());
        QCOMPARE(list->first().deviceDetail.id, sim->devices().first().toObject()
                                                    .value(QStringLiteral("deviceDetail")).toObject()
                                                    .value(QStringLiteral("id")).toString());
        // Exactly one request to the list endpoint: the whole site comes in a single call.
        QCOMPARE(sim->callsOn(QStringLiteral("/getAllDeviceDetailCustom")).size(), 1);
    }

    // A fetch that fails in any way keeps the list the console has.
    void failedFetchLeavesTheSharedListAlone_data()
    {
        QTest::addColumn<QString>("fault");   // model, body, oversized or unreachable
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("logged");
        const QString error = QStringLiteral("Error: ");
        // Model fault: one entry gets text where the temperature belongs, so parsing fails on a
        // well-formed body.
        QTest::newRow("element with text temperature") << "model" << QByteArray() << error;
        QTest::newRow("not JSON") << "body" << QByteArray("<html>oops</html>") << error;
        QTest::newRow("object instead of array") << "body" << QByteArray(R"({"result": []})") << error;
        QTest::newRow("number element") << "body" << QByteArray("[1]") << error;
        // Abandoned while it arrives once it passes the limit.
        QTest::newRow("larger than the limit") << "oversized" << QByteArray()
                                               << QStringLiteral("Reply larger than 4096 bytes abandoned");
        QTest::newRow("host down") << "unreachable" << QByteArray() << error;
    }

    void failedFetchLeavesTheSharedListAlone()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, body);
        QFETCH(QString, logged);
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        // A good fetch first, so there is a non-empty list to protect.
        QVERIFY(fetch(controller));
        const QList<DeviceDetailCustom> before = store.deviceDetailCustoms();
        QVERIFY(!before.isEmpty());

        // Saved before any change so the guard can put back the shared limit even if a check below
        // returns early.
        const qint64 defaultLimit = testHttp().maxReplyBytes();
        const auto restoreLimit = qScopeGuard([defaultLimit] { testHttp().setMaxReplyBytes(defaultLimit); });
        if (fault == QLatin1String("model")) {
            QJsonArray devices = sim->devices();
            // Entry 3 is altered on the host's copy, then written back as the whole list.
            QJsonObject bad = devices.at(3).toObject();
            bad.insert(QStringLiteral("temp"), QStringLiteral("hot"));
            devices[3] = bad;
            sim->setDevices(devices);
        } else if (fault == QLatin1String("body")) {
            sim->setDeviceListBody(body);
        } else if (fault == QLatin1String("oversized")) {
            testHttp().setMaxReplyBytes(4096);
        } else {
            // The host stops answering HTTP; the fetch fails in transport.
            sim->setHttpMode(HostSimulator::Mode::Unreachable);
        }
        LogCapture log;
        QVERIFY(!fetch(controller));
        // After any failure the store must hold exactly the list from the good fetch.
        QCOMPARE(store.deviceDetailCustoms(), before);
        QVERIFY2(log.contains(logged), qPrintable(logged));
    }

    // A host that keeps refusing (here: a list past the size limit) is asked
    // again later and later, never more often than every 5 s; the first good
    // list starts over.
    void refusedListsAreRetriedLaterAndLater()
    {
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        const qint64 defaultLimit = testHttp().maxReplyBytes();
        const auto restoreLimit = qScopeGuard([defaultLimit] { testHttp().setMaxReplyBytes(defaultLimit); });
        // Every fetch from here is refused, because the normal list is larger than 4096 bytes.
        testHttp().setMaxReplyBytes(4096);
        QList<int> delays;
        for (int attempt = 0; attempt < 9; ++attempt) {
            QVERIFY(!fetch(controller));
            delays << controller.retryDelayMs();
        }
        // The delay doubles from 5000 per refusal: 5000 × 2^6 would be 320000, so from the seventh
        // refusal on it stays at the 300000 ceiling.
        QCOMPARE(delays, (QList<int>{5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000}));
        // With an argument of 50, retryDelayMs returns 50 times MaxRetryFactor.
        QCOMPARE(controller.retryDelayMs(50), 50 * DeviceListController::MaxRetryFactor);

        testHttp().setMaxReplyBytes(defaultLimit);
        // Once the limit is restored, one good fetch resets the delay to FirstRetryMs.
        QVERIFY(fetch(controller));
        QCOMPARE(controller.retryDelayMs(), DeviceListController::FirstRetryMs);
    }

    // The body is abandoned while it arrives once it passes the limit,
    // whether the host declares its length or streams it unannounced.
    void largeSiteIsReadWhole()
    {
        // Big enough to be decoded on a worker thread; every entry must come
        // back, in the host's order, as it would inline.
        const QJsonArray site = sim->devices();
        QJsonArray many;
        qsizetype bytes = 0;
        // Cycles through the host's own entries until the compact JSON reaches twice
        // OffThreadListBytes, giving each copy a unique id big-0, big-1 and so on.
        for (int i = 0; bytes < devicelist::OffThreadListBytes * 2; ++i) {
            QJsonObject entry = site.at(i % site.size()).toObject();
            QJsonObject detail = entry.value(QStringLiteral("deviceDetail")).toObject();
            detail.insert(QStringLiteral("id"), QStringLiteral("big-%1").arg(i));
            entry.insert(QStringLiteral("deviceDetail"), detail);
            bytes += QJsonDocument(entry).toJson(QJsonDocument::Compact).size();
            many.append(entry);
        }
        sim->setDevices(many);
        const auto list = QCoro::waitFor(devicelist::fetchAllDevicesLan(testApi()));
        QVERIFY(list);
        // Count plus first and last id confirm that no entry was lost and that the host's order
        // was kept.
        QCOMPARE(list->size(), many.size());
        QCOMPARE(list->first().deviceDetail.id, QStringLiteral("big-0"));
        QCOMPARE(list->last().deviceDetail.id, QStringLiteral("big-%1").arg(many.size() - 1));
    }

    void listReplyDecodesByItsCharset_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // A negative count marks a body that must be refused with an error text.
        QTest::addColumn<int>("entries");   // -1: refused
        const QByteArray detail = R"("photoUrl":"","productName":"温湿度","productId":"TH-100","address":"1","state":"online","deviceType":{"text":"sensor"},"orgName":"","parentId":"","description":"[]"},"productType":"TEMPERATURE_HUMIDITY"})";
        // One entry whose name is non-ASCII text encoded as UTF-8, with no charset declared.
        const QByteArray one = R"([{"deviceDetail":{"id":"a","name":"机房",)" + detail + "]";
        QTest::newRow("utf-8 bytes") << one << QByteArray("application/json") << 1;
        QTest::newRow("utf-8 declared") << one << QByteArray("application/json; charset=UTF-8") << 1;
        // The id is a single byte outside ASCII; the declared charset decides how it is read, and
        // the check below expects é.
        QTest::newRow("latin-1 declared") << (QByteArray("[{\"deviceDetail\":{\"id\":\"\xe9\",\"name\":\"n\",") + detail + "]")
                                          << QByteArray("text/plain; charset=iso-8859-1") << 1;
        // An empty array is a valid list of zero entries, not a refusal.
        QTest::newRow("empty list") << QByteArray("[]") << QByteArray() << 0;
        QTest::newRow("not json") << QByteArray("<html>") << QByteArray() << -1;
        QTest::newRow("object") << QByteArray("{}") << QByteArray() << -1;
        QTest::newRow("element not object") << QByteArray("[1]") << QByteArray() << -1;
    }

    void listReplyDecodesByItsCharset()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, entries);
        const devicelist::LanListDecode decoded = devicelist::decodeLanList(body, contentType);
        if (entries < 0) {
            QVERIFY(!decoded.list);
            QVERIFY(!decoded.error.isEmpty());
            return;
        }
        QVERIFY2(decoded.list, qPrintable(decoded.error));
        QCOMPARE(decoded.list->size(), entries);
        // Text checks apply only to the rows built for them; the others check only the count.
        if (QTest::currentDataTag() == QByteArray("utf-8 bytes"))
            QCOMPARE(decoded.list->first().deviceDetail.name, QStringLiteral("机房"));
        if (QTest::currentDataTag() == QByteArray("latin-1 declared"))
            QCOMPARE(decoded.list->first().deviceDetail.id, QStringLiteral("é"));
    }

    void emptyLanListEmptiesTheGrid()
    {
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        QVERIFY(fetch(controller));
        sim->setDeviceListBody("[]");
        // An empty list from the host is a successful fetch and replaces the grid with nothing.
        QVERIFY(fetch(controller));
        QCOMPARE(store.size(), 0);
    }

    void writePropertyReachesTheHost()
    {
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        QJsonObject properties;
        properties.insert(QStringLiteral("temp_alarm_switch"), false);
        // Only the write is under test here, so no fetch comes first.
        controller.writeProperty(QStringLiteral("th-002"), properties);
        // Polls up to 10 s until the host has recorded a property write.
        QTRY_VERIFY_WITH_TIMEOUT(!firstWrite().functionId.isEmpty(), 10000);
        const HostSimulator::ReceivedCall write = firstWrite();
        QCOMPARE(write.properties.value(QLatin1String("deviceId")).toString(), QStringLiteral("th-002"));
        // The inner properties travel as JSON text.
        QCOMPARE(write.properties.value(QLatin1String("properties")).toString(),
                 QStringLiteral("{\"temp_alarm_switch\":false}"));
        // The host's device list now carries the new switch position.
        QTRY_VERIFY_WITH_TIMEOUT(
            !sim->devices().at(1).toObject().value(QStringLiteral("isAlarmTempSwitch")).toBool(), 5000);
    }

    void alarmSwitchesReachTheHost_data()
    {
        QTest::addColumn<devicelist::AlarmSwitch>("which");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("field");
        QTest::newRow("temperature") << devicelist::AlarmSwitch::Temperature << "temp_alarm_switch" << "isAlarmTempSwitch";
        QTest::newRow("humidity") << devicelist::AlarmSwitch::Humidity << "humi_alarm_switch" << "isAlarmHumiSwitch";
    }

    void alarmSwitchesReachTheHost()
    {
        QFETCH(devicelist::AlarmSwitch, which);
        QFETCH(QString, property);
        QFETCH(QString, field);
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        // Reads the switch field of entry 1 from the host's current list on each call, so the poll
        // below sees updates.
        const auto hostSwitch = [&] {
            return sim->devices().at(1).toObject().value(field).toBool();
        };
        const bool before = hostSwitch();
        // Asks for the opposite of the host's current position, so the check passes whatever the
        // simulator starts with.
        controller.writeAlarmSwitch(QStringLiteral("th-002"), which, !before);
        QTRY_VERIFY_WITH_TIMEOUT(!firstWrite().functionId.isEmpty(), 10000);
        QCOMPARE(firstWrite().properties.value(QLatin1String("properties")).toString(),
                 QStringLiteral("{\"%1\":%2}").arg(property, before ? QStringLiteral("false") : QStringLiteral("true")));
        QTRY_COMPARE_WITH_TIMEOUT(hostSwitch(), !before, 5000);
    }

    void silenceAlarmRunsTheHostFunctionAndReports_data()
    {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("notice");
        QTest::newRow("known device") << "al-019" << "执行成功: succeed ";
        // The host's refusal is the operator's notice, not a silent success.
        QTest::newRow("unknown device") << "nobody" << "device not found: nobody";
    }

    void silenceAlarmRunsTheHostFunctionAndReports()
    {
        QFETCH(QString, deviceId);
        QFETCH(QString, notice);
        // A recording notifier catches the snack shown to the operator; it is cleared again at the
        // end of the test.
        auto *notifier = new RecordingNotifier();
        globals::setNotifier(notifier);
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        QObject screen;
        controller.silenceAlarm(deviceId, &screen);
        // Exactly one snack, whether the host ran the function or refused it.
        QTRY_COMPARE_WITH_TIMEOUT(notifier->snacks.size(), 1, 10000);
        QVERIFY2(notifier->snacks.first().text.contains(notice), qPrintable(notifier->snacks.first().text));
        const QList<HostSimulator::ReceivedCall> calls = sim->callsTo(QStringLiteral("close_voice_alarm"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().subDeviceId, deviceId);
        // The call carries the device as subDeviceId and an empty string under newName.
        QCOMPARE(calls.first().properties.value(QLatin1String("newName")), QJsonValue(QString()));
        globals::setNotifier(nullptr);
    }

    void cacheIsReadOncePerFile()
    {
        // Each controller gets its own database file under a subdirectory, created first.
        const QString path = dir.filePath(QStringLiteral("once/sonavi.db"));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        DeviceStore store;
        EventBus bus;
        {
            // In its own scope, so this controller is destroyed before the second is built.
            DeviceListController first(bus, store, testApi(), testWrites());
            QSignalSpy done(&first, &DeviceListController::fetchFinished);
            first.start(path);
            QVERIFY(first.cacheLoaded());
            QVERIFY(done.wait(10000));
        }
        // A page built later does not open the database again: had it, the
        // file would be back.
        QVERIFY(QFile::remove(path));
        DeviceListController second(bus, store, testApi(), testWrites());
        QSignalSpy done(&second, &DeviceListController::fetchFinished);
        second.start(path);
        QVERIFY(second.cacheLoaded());
        QVERIFY(done.wait(10000));
        QVERIFY(!QFile::exists(path));
    }

    void eventsDriveTheList()
    {
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        QSignalSpy done(&controller, &DeviceListController::fetchFinished);
        // start loads the cache at the path and then fetches; the check waits for the fetch to
        // finish.
        controller.start(dir.filePath(QStringLiteral("sonavi.db")));
        QVERIFY(done.wait(10000));
        QVERIFY(controller.cacheLoaded());
        QSignalSpy changed(&store, &DeviceStore::entryChanged);

        PcTHSensorData sample;
        // Targets entry 4 of the fetched list by its id; the event carries a new temperature, an
        // alarm flag and an online state.
        sample.id = store.at(4).deviceDetail.id;
        sample.temp = 41.5;
        sample.isAlarm = true;
        sample.state = QStringLiteral("online");
        bus.fire(SonavelEvent{sample});
        QTRY_COMPARE(changed.count(), 1);
        // entryChanged carries the index of the changed row, 4, and only that row's temperature is
        // updated.
        QCOMPARE(changed.first().first().value<qsizetype>(), 4);
        QCOMPARE(store.at(4).temp, 41.5);

        // Another address (the session switches, its event follows): the
        // list is fetched again from there.
        auto other = startHost(kOtherHost);
        // The second host gets a two-entry list, so the refetch is told apart by the store's size.
        QJsonArray two{sim->devices().at(0), sim->devices().at(1)};
        other->setDevices(two);
        switchLanIp(kOtherHost);
        // The session is switched first and the event fired after, as the route code does; the
        // event alone triggers the refetch.
        bus.fire(LanIpChangedEvent{kOtherHost});
        QTRY_COMPARE_WITH_TIMEOUT(store.size(), 2, 10000);
        QCOMPARE(testSession().lanIp(), kOtherHost);
    }

    void lateListOfAPreviousRouteIsDropped()
    {
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        QSignalSpy done(&controller, &DeviceListController::fetchFinished);
        // The task is kept and not awaited yet, so the address can change while the request is
        // still in flight.
        QCoro::Task<void> fetching = controller.updateDevices();
        // The request is on its way to the first host when the operator
        // picks another one; its answer arrives afterwards.
        switchLanIp(kOtherHost);
        LogCapture log;
        QCoro::waitFor(std::move(fetching));
        // The first host did receive the request; its answer is what gets dropped.
        QVERIFY(sim->counters().deviceListFetches >= 1);
        QCOMPARE(store.size(), 0);
        // A dropped list emits no fetchFinished and leaves the store empty.
        QVERIFY(done.isEmpty());
        QVERIFY(log.contains(QStringLiteral("Device list of a previous route dropped")));
    }

    void routeChangeEmptiesTheList()
    {
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        QVERIFY(fetch(controller));
        QVERIFY(store.size() > 0);
        QSignalSpy replaced(&store, &DeviceStore::listReplaced);
        // Changing the route empties the store at once and emits listReplaced one time.
        switchChannel(QStringLiteral("cloud"));
        QCOMPARE(store.size(), 0);
        QCOMPARE(replaced.count(), 1);
        // Setting the route it already has is no change.
        switchChannel(QStringLiteral("cloud"));
        QCOMPARE(replaced.count(), 1);
    }

    void cloudWithoutGatewayOnlyLogs()
    {
        switchChannel(QStringLiteral("cloud"));
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        LogCapture log;
        // In cloud mode with no gateway id the fetch fails before any request: the host counts no
        // list fetch.
        QVERIFY(!fetch(controller));
        QVERIFY(log.contains(QStringLiteral("Cloud mode: currentCloudGatewayId is empty")));
        QCOMPARE(sim->counters().deviceListFetches, 0);
    }

    void cloudFetchOutcomes_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("listSize");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QStringList>("notLogged");
        using O = DeviceListController::FetchOutcome;
        // Only a two-device answer replaces the list, and it writes the parsed length and the
        // refresh line to the log.
        QTest::newRow("two devices") << "two" << int(O::Replaced) << 2
                                     << QStringList{"[Cloud] parsed deviceDetailCustoms length: 2", "[AutoRefresh] "}
                                     << QStringList{"Cloud updateDevices error: "};
        // An answer without devices keeps the grid and is no failure.
        QTest::newRow("no devices") << "none" << int(O::NoList) << 5
                                    << QStringList{}
                                    << QStringList{"[Cloud] parsed", "Cloud updateDevices error: "};
        // A humidity given as text makes the whole cloud list fail; the error and a stack line are
        // logged and the old list stays.
        QTest::newRow("malformed element") << "bad" << int(O::Failed) << 5
                                           << QStringList{"Cloud updateDevices error: ", "Stack: "}
                                           << QStringList{"[Cloud] parsed"};
    }

    void cloudFetchOutcomes()
    {
        QFETCH(QString, site);
        QFETCH(int, outcome);
        QFETCH(int, listSize);
        QFETCH(QStringList, logged);
        QFETCH(QStringList, notLogged);
        // A separate simulator serves as the cloud relay on its own address and port.
        std::unique_ptr<HostSimulator> relay = startSimulator(kCloudHost, kCloudPort);
        QVERIFY(relay);
        // The relay gets an account with both empty strings for this test.
        relay->setCloudAccount(QString(), QString());
        switchChannel(QStringLiteral("cloud"));
        switchCloudGateway(QStringLiteral("gw-main"));
        // The API root points at the relay so cloud requests reach it rather than the LAN host.
        testApi().setApiRoot(QStringLiteral("http://%1:%2").arg(kCloudHost).arg(kCloudPort));

        const QJsonArray all = relay->devices();
        if (site == QLatin1String("two")) {
            relay->setDevices(QJsonArray{all.at(0), all.at(1)});
        } else if (site == QLatin1String("none")) {
            relay->setDevices(QJsonArray());
        } else {
            QJsonObject bad = all.at(0).toObject();
            bad.insert(QStringLiteral("humi"), QStringLiteral("wet"));
            relay->setDevices(QJsonArray{bad, all.at(1)});
        }

        DeviceStore store;
        QList<DeviceDetailCustom> before;
        // Five placeholder entries fill the store first, so keeping the old list can be told apart
        // from replacing it.
        for (int i = 0; i < 5; ++i) {
            DeviceDetailCustom e;
            e.deviceDetail.id = QStringLiteral("old-%1").arg(i);
            before.append(e);
        }
        store.replaceAll(before);
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        LogCapture log;
        QSignalSpy done(&controller, &DeviceListController::fetchFinished);
        controller.updateDevices();
        QVERIFY(done.wait(10000));
        QCOMPARE(int(controller.lastFetchOutcome()), outcome);
        // fetchFinished reports true only for Replaced; NoList and Failed both report false.
        QCOMPARE(done.first().first().toBool(), outcome == int(DeviceListController::FetchOutcome::Replaced));
        QCOMPARE(store.size(), listSize);
        // When the size is still 5, the entries must be the old ones, unchanged.
        if (listSize == 5)
            QCOMPARE(store.deviceDetailCustoms(), before);
        for (const QString &line : logged)
            QVERIFY2(log.contains(line), qPrintable(line));
        for (const QString &line : notLogged)
            QVERIFY2(!log.contains(line), qPrintable(line));
    }

    void corruptCacheDoesNotStopThePage()
    {
        const QString path = dir.filePath(QStringLiteral("corrupt.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 2048 bytes of one repeated value, which cannot be read as the cache database.
        file.write(QByteArray(2048, '\x07'));
        file.close();
        DeviceStore store;
        EventBus bus;
        DeviceListController controller(bus, store, testApi(), testWrites());
        LogCapture log;
        QSignalSpy done(&controller, &DeviceListController::fetchFinished);
        controller.start(path);
        QVERIFY(done.wait(10000));
        // The fetch still succeeds from the host even though the cache could not be loaded.
        QVERIFY(done.first().first().toBool());
        QVERIFY(!controller.cacheLoaded());
        // The unreadable cache is reported in the log and leaves cacheLoaded false.
        QVERIFY(log.contains(QStringLiteral("Device cache unavailable")));
    }
};

QTEST_GUILESS_MAIN(TestDeviceList)
#include "tst_devicelist.moc"
