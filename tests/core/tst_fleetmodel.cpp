#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "alarm/AlarmJournal.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "fleet/FleetModel.h"
#include "hostsimulator.h"
#include "TestSupport.h"

namespace {

// One host answers, the other is a loopback address nobody listens on.
const QString kUpHost = QStringLiteral("127.0.0.246");
const QString kDownHost = QStringLiteral("127.0.0.247");
const QString kCloudGateway = QStringLiteral("gw-fleet-1");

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

    void currentHostLinkComesFromPush()
    {
        Session &session = Session::instance();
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
        Session &session = Session::instance();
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
        Session &session = Session::instance();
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
