#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "alarm/AlarmJournal.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "fleet/FleetModel.h"
#include "HostSimulator.h"
#include "net/ApiService.h"
#include "storage/PlatformStorage.h"
#include "TestSupport.h"

namespace {

// One host answers, the other is a loopback address nobody listens on.
const QString kUpHost = QStringLiteral("127.0.0.246");
const QString kDownHost = QStringLiteral("127.0.0.247");
const QString kCloudGateway = QStringLiteral("gw-fleet-1");
// The cloud platform's relay, and a host behind it that is away.
const QString kRelayHost = QStringLiteral("127.0.0.243");
constexpr quint16 kRelayPort = 18246;
const QString kAwayHost = QStringLiteral("127.0.0.244");
const QString kAwayGateway = QStringLiteral("gw-fleet-2");
// A saved id that is also one of the platform's own selectors (which name
// whichever gateway is current).
const QString kSelectorGateway = QStringLiteral("gateway");

Route cloudRoute(const QString &lanIp, const QString &gateway)
{
    Route route;
    route.lanIp = lanIp;
    return route.withCloudGateway(gateway).withChannel(QStringLiteral("cloud"));
}

JournalEntry row(const QString &episode, JournalEvent event, int minute)
{
    JournalEntry e;
    e.time = QDateTime(QDate(2026, 3, 1), QTime(8, minute));
    e.device = QStringLiteral("温湿度-") + episode;
    e.event = event;
    e.message = QStringLiteral("温度过高");
    e.episode = episode;
    return e;
}

int rowOf(const FleetModel &model, const QString &address)
{
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.index(r, FleetModel::AddressColumn).data().toString().endsWith(address))
            return r;
    return -1;
}

} // namespace

class TestFleetModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<AlarmJournal> _journal;

private slots:
    void init()
    {
        resetConsoleState();
        _sim = startSimulator(kUpHost);
        QVERIFY(_sim);
        AppConfig::addGateway(testStorage(), kUpHost, QStringLiteral("一楼"));
        AppConfig::addGateway(testStorage(), kDownHost, QStringLiteral("二楼"));
        AppConfig::addCloudGateway(testStorage(), kCloudGateway, QStringLiteral("远端"));
        _dir = std::make_unique<QTemporaryDir>();
        _journal = std::make_unique<AlarmJournal>(_dir->path());
        // Up host: two alarms, one of them acknowledged. Down host: three,
        // none acknowledged. Counts must stay per host.
        _journal->open(fleet::journalKeyFor(kUpHost));
        _journal->append(row(QStringLiteral("a1"), JournalEvent::Raised, 1));
        _journal->append(row(QStringLiteral("a2"), JournalEvent::Raised, 2));
        _journal->append(row(QStringLiteral("a1"), JournalEvent::Acknowledged, 3));
        _journal->open(fleet::journalKeyFor(kDownHost));
        for (int i = 0; i < 3; ++i)
            _journal->append(row(QStringLiteral("b%1").arg(i), JournalEvent::Raised, 10 + i));
        _journal->waitForWrites();
    }
    void cleanup()
    {
        _journal.reset();
        _dir.reset();
        _sim.reset();
    }

    void linksAndCounts()
    {
        FleetModel model(testContext(), _journal.get());
        model.setCheckTimeoutMs(10000);   // a stopped loopback port refuses at once
        QSignalSpy refreshed(&model, &FleetModel::refreshed);
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 15000);

        QCOMPARE(model.rowCount(), 3);
        const int up = rowOf(model, kUpHost);
        const int down = rowOf(model, kDownHost);
        const int cloud = rowOf(model, kCloudGateway);
        QVERIFY(up >= 0 && down >= 0 && cloud >= 0);
        QCOMPARE(model.index(up, FleetModel::NameColumn).data().toString(), QStringLiteral("一楼"));

        struct Expect { int row; FleetModel::Link link; int unacked; };
        const Expect expected[] = {
            {up, FleetModel::Link::Up, 1},
            {down, FleetModel::Link::Down, 3},
            {cloud, FleetModel::Link::Unknown, -1},
        };
        for (const Expect &e : expected) {
            QCOMPARE(model.linkAt(e.row), e.link);
            QCOMPARE(model.unackedAt(e.row), e.unacked);
        }
        QVERIFY(!model.countsFromShared());

        // The host that went away is found down on the next refresh.
        _sim->stop();
        refreshed.clear();
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 15000);
        QCOMPARE(model.linkAt(up), FleetModel::Link::Down);
    }

    // A cloud gateway's link is what the platform's relay gets from that
    // gateway (whichever gateway the route uses), never the platform's own
    // answer for a gateway that is away.
    void cloudLinksAreCheckedThroughTheRelay()
    {
        auto relay = startSimulator(kRelayHost, kRelayPort);
        QVERIFY(relay);
        auto away = startSimulator(kAwayHost);
        QVERIFY(away);
        away->stop();
        relay->mapGateway(kCloudGateway, _sim.get());
        relay->mapGateway(kAwayGateway, away.get());
        AppConfig::addCloudGateway(testStorage(), kAwayGateway, QStringLiteral("停电的机房"));
        AppConfig::addCloudGateway(testStorage(), kSelectorGateway);
        // The console shows another gateway: each row is asked on its own.
        testSession().switchTo(cloudRoute(kUpHost, QStringLiteral("gw-shown")));

        AppContext context = testContext();
        ApiService api(*context.http, *context.session, *context.storage, *context.secrets, *context.deployment);
        api.setApiRoot(QStringLiteral("http://%1:%2").arg(kRelayHost).arg(kRelayPort));
        context.api = &api;
        FleetModel model(context, _journal.get());
        model.setCheckTimeoutMs(20000);
        QSignalSpy refreshed(&model, &FleetModel::refreshed);
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 30000);

        const struct
        {
            QString gateway;
            FleetModel::Link link;
        } expected[] = {
            {kCloudGateway, FleetModel::Link::Up},
            {kAwayGateway, FleetModel::Link::Down},
            {kSelectorGateway, FleetModel::Link::Unknown},
        };
        for (const auto &e : expected) {
            const int row = rowOf(model, e.gateway);
            QVERIFY2(row >= 0, qPrintable(e.gateway));
            QCOMPARE(model.linkAt(row), e.link);
        }
        // Each gateway was asked by its own id.
        QStringList targets;
        for (const HostSimulator::ReceivedCall &call : relay->calls())
            if (call.channel == HostSimulator::ReceivedCall::Channel::Cloud && !call.functionId.isEmpty())
                targets << call.target;
        QVERIFY2(targets.contains(kAwayGateway), qPrintable(targets.join(u',')));
        QVERIFY2(!targets.contains(QStringLiteral("gw-shown")), qPrintable(targets.join(u',')));

        // A platform that holds the call is a gateway not answering once the
        // check's own limit has passed; the refresh still ends.
        relay->setCloudSlowMs(10 * 60 * 1000);
        model.setCheckTimeoutMs(200);
        refreshed.clear();
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 30000);
        QCOMPARE(model.linkAt(rowOf(model, kCloudGateway)), FleetModel::Link::Down);
    }

    // Where a cloud gateway's alarms were filed is remembered per gateway,
    // most recently used first, within a bound; other routes leave it be.
    void remembersWhereCloudGatewaysWereFiled()
    {
        Route lan;
        lan.lanIp = kUpHost;
        fleet::rememberCloudRoute(testStorage(), lan.withCloudGateway(kCloudGateway));   // a LAN route naming a gateway
        QVERIFY(!fleet::cloudGatewayHost(testStorage(), kCloudGateway));

        fleet::rememberCloudRoute(testStorage(), cloudRoute(kUpHost, kCloudGateway));
        QCOMPARE(fleet::cloudGatewayHost(testStorage(), kCloudGateway).value_or(QString()), kUpHost);
        // Used again while another LAN address was current: that one now.
        fleet::rememberCloudRoute(testStorage(), cloudRoute(kDownHost, kCloudGateway));
        QCOMPARE(fleet::cloudGatewayHost(testStorage(), kCloudGateway).value_or(QString()), kDownHost);

        // The oldest goes when the bound is reached; the one used again
        // stays.
        for (int i = 0; i < fleet::MaxRememberedCloudGateways; ++i) {
            fleet::rememberCloudRoute(testStorage(), cloudRoute(kUpHost, QStringLiteral("gw-%1").arg(i)));
            if (i == 0)
                fleet::rememberCloudRoute(testStorage(), cloudRoute(kDownHost, kCloudGateway));
        }
        QVERIFY(!fleet::cloudGatewayHost(testStorage(), QStringLiteral("gw-0")));
        QCOMPARE(fleet::cloudGatewayHost(testStorage(), kCloudGateway).value_or(QString()), kDownHost);
        QCOMPARE(fleet::cloudGatewayHost(testStorage(), QStringLiteral("gw-%1").arg(fleet::MaxRememberedCloudGateways - 1))
                     .value_or(QString()),
                 kUpHost);

        // A store that holds something else is no mapping, and no crash.
        for (const QString &junk : {QStringLiteral("not json"), QStringLiteral("{\"order\":[1,{}],\"hosts\":[]}"),
                                    QStringLiteral("{\"order\":[\"gw\"],\"hosts\":{\"gw\":5}}")}) {
            LocalStorageHelper::set(testStorage(), QStringLiteral("app_cloud_gateway_hosts"), junk);
            QVERIFY2(!fleet::cloudGatewayHost(testStorage(), QStringLiteral("gw")), qPrintable(junk));
            QVERIFY(!fleet::cloudGatewayHost(testStorage(), kCloudGateway));
        }
    }

    // A cloud row counts the alarms journalled under the LAN address its
    // gateway was used over; one this console never used says so instead of
    // a count nobody can know.
    void cloudRowsCountWhereTheirAlarmsWereFiled_data()
    {
        QTest::addColumn<QString>("usedOver");   // empty: never used
        QTest::addColumn<bool>("current");
        QTest::addColumn<int>("unacked");
        QTest::newRow("used over the down host") << kDownHost << false << 3;
        QTest::newRow("used over the up host") << kUpHost << false << 1;
        QTest::newRow("never used") << QString() << false << -1;
        QTest::newRow("current route") << kUpHost << true << 1;
    }
    void cloudRowsCountWhereTheirAlarmsWereFiled()
    {
        QFETCH(QString, usedOver);
        QFETCH(bool, current);
        QFETCH(int, unacked);
        Session &session = testSession();
        Route lan;
        lan.lanIp = kDownHost;
        session.switchTo(lan);
        // The gateway shown now needs nothing remembered: the route says
        // where its alarms go.
        if (current)
            session.switchTo(cloudRoute(usedOver, kCloudGateway));
        else if (!usedOver.isEmpty())
            fleet::rememberCloudRoute(testStorage(), cloudRoute(usedOver, kCloudGateway));
        FleetModel model(testContext(), _journal.get());
        model.setCheckTimeoutMs(10000);
        QSignalSpy refreshed(&model, &FleetModel::refreshed);
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 15000);
        const int row = rowOf(model, kCloudGateway);
        QCOMPARE(model.unackedAt(row), unacked);
        QCOMPARE(model.neverUsedAt(row), usedOver.isEmpty());
        const QString shown = model.index(row, FleetModel::UnackedColumn).data().toString();
        QCOMPARE(shown, usedOver.isEmpty() ? QStringLiteral("未使用过") : QString::number(unacked));
    }

    void currentHostLinkComesFromPush()
    {
        Session &session = testSession();
        Route route;
        route.lanIp = kDownHost;
        session.switchTo(route);
        FleetModel model(testContext(), _journal.get());
        model.setCurrentHostLink(true);
        QSignalSpy refreshed(&model, &FleetModel::refreshed);
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 15000);
        const int down = rowOf(model, kDownHost);
        QCOMPARE(model.linkAt(down), FleetModel::Link::Up);
        QVERIFY(model.index(down, 0).data(FleetModel::CurrentRole).toBool());
    }

    // The current host's count is the console's own (what the title and
    // the menu show), and follows it; other hosts' come from their files.
    void currentHostCountIsTheConsolesOwn()
    {
        Session &session = testSession();
        Route route;
        route.lanIp = kDownHost;
        session.switchTo(route);
        FleetModel model(testContext(), _journal.get());
        model.setCurrentHostCount(5);
        QSignalSpy refreshed(&model, &FleetModel::refreshed);
        model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 15000);
        const int down = rowOf(model, kDownHost);
        const int up = rowOf(model, kUpHost);
        QCOMPARE(model.unackedAt(down), 5);
        QCOMPARE(model.unackedAt(up), 1);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setCurrentHostCount(2);
        QCOMPARE(model.unackedAt(down), 2);
        QCOMPARE(model.index(down, FleetModel::UnackedColumn).data().toString(), QStringLiteral("2"));
        QVERIFY(!changed.isEmpty());
    }

    void activatingARowSwitchesTheRoute_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("cloud");
        QTest::newRow("lan") << kDownHost << false;
        QTest::newRow("cloud") << kCloudGateway << true;
    }
    void activatingARowSwitchesTheRoute()
    {
        QFETCH(QString, target);
        QFETCH(bool, cloud);
        Session &session = testSession();
        Route start;
        start.lanIp = kUpHost;
        session.switchTo(start);
        FleetModel model(testContext(), _journal.get());
        QSignalSpy changed(&session, &Session::routeChanged);
        const int row = rowOf(model, target);
        QVERIFY(model.activate(row));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(session.route().isCloud(), cloud);
        QCOMPARE(cloud ? session.route().cloudGatewayId : session.route().lanIp, target);
        QVERIFY(model.index(row, 0).data(FleetModel::CurrentRole).toBool());
        // The current host again: nothing moves.
        QVERIFY(!model.activate(row));
        QCOMPARE(changed.size(), 1);
    }

    void cloudRouteBackToLanHost()
    {
        Session &session = testSession();
        Route start;
        start.lanIp = kUpHost;
        session.switchTo(start.withCloudGateway(kCloudGateway).withChannel(QStringLiteral("cloud")));
        FleetModel model(testContext(), _journal.get());
        QSignalSpy changed(&session, &Session::routeChanged);
        QVERIFY(model.activate(rowOf(model, kDownHost)));
        QVERIFY(!session.route().isCloud());
        QCOMPARE(session.route().lanIp, kDownHost);
        // Address and channel in one announcement: no moment of the new
        // address over the cloud.
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFleetModel)
#include "tst_fleetmodel.moc"
