/*
 * Tests the fleet dialog and its model against gateways saved in test storage. The first test
 * activates a row with the Return key and checks that the session switches to that row's LAN host
 * exactly once and that the dialog finishes. The second test has an alarm centre record two alarms
 * while a cloud gateway is shown, then moves the session to another LAN host. It then checks the
 * model's unacknowledged count for each row and the never-used marker of a cloud gateway that was
 * never shown.
 */
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "TestSupport.h"
#include "alarmviews/AlarmCenter.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Session.h"
#include "dialogs/FleetDialog.h"
#include "fleet/FleetModel.h"

// The view only hands a row's activation to the model; the route is
// switched by the session, through the gateway dialogs' path.
class TestFleetDialog : public QObject
{
    Q_OBJECT

private slots:
    // Every test starts from a reset console state, so gateways saved by one test do not show up
    // as rows in the next.
    void init() { resetConsoleState(); }

    void activatingARowSwitchesAndCloses()
    {
        // Nothing listens on these loopback addresses: the checks fail fast.
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.248"), QStringLiteral("甲"));
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.249"), QStringLiteral("乙"));
        Session &session = testSession();
        Route start;
        start.lanIp = QStringLiteral("127.0.0.248");
        session.switchTo(start);

        auto dialog = std::make_unique<FleetDialog>(testContext(), nullptr, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTableView *table = dialog->table();
        // Exactly the two saved gateways are listed. Their order is not assumed, which is why the
        // loop searches the address column for 127.0.0.249.
        QCOMPARE(table->model()->rowCount(), 2);
        int target = -1;
        for (int r = 0; r < 2; ++r)
            if (table->model()->index(r, FleetModel::AddressColumn).data().toString() == QStringLiteral("127.0.0.249"))
                target = r;
        QVERIFY(target >= 0);
        QSignalSpy changed(&session, &Session::routeChanged);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        table->setFocus();
        table->setCurrentIndex(table->model()->index(target, 0));
        // Return on the current row counts as activation. QTRY waits for one routeChanged, the
        // session's lanIp must then be the activated host, and the dialog must emit finished once.
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(session.route().lanIp, QStringLiteral("127.0.0.249"));
        QTRY_COMPARE(finished.size(), 1);
    }

    // The alarms the alarm centre journals while a cloud gateway is shown
    // are that gateway's count in the fleet view once another host is
    // shown; a gateway never shown here has no count to give.
    void cloudRowCountsWhatTheAlarmCentreJournalled()
    {
        const QString lanA = QStringLiteral("127.0.0.248");
        const QString lanB = QStringLiteral("127.0.0.249");
        AppConfig::addGateway(testStorage(), lanA, QStringLiteral("甲"));
        AppConfig::addGateway(testStorage(), lanB, QStringLiteral("乙"));
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-used"), QStringLiteral("远端甲"));
        AppConfig::addCloudGateway(testStorage(), QStringLiteral("gw-never"), QStringLiteral("远端乙"));
        Session &session = testSession();
        Route start;
        start.lanIp = lanA;
        session.switchTo(start);

        // The journal files go into a temporary directory that is removed when the test ends, so
        // no alarms carry over between runs.
        QTemporaryDir journals;
        QWidget window;
        AppContext context = testContext();
        AlarmCenter center(context, &window, journals.path());
        // The route moves to the cloud channel on gw-used before the alarms are raised, so both
        // alarms are journalled against that gateway.
        session.switchTo(start.withCloudGateway(QStringLiteral("gw-used")).withChannel(QStringLiteral("cloud")));
        center.annunciator().raise(QStringLiteral("5"), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("th-5"));
        center.annunciator().raise(QStringLiteral("6"), AlarmKind::Offline, QStringLiteral("设备离线"), QStringLiteral("th-6"));
        // Waits until both alarms are written, so the fleet model reads a complete journal.
        center.journal().waitForWrites();
        // Back on the LAN, at the other host.
        session.switchTo(start.withLanIp(lanB));

        // The dialog is given the centre's journal. From it the model counts gw-used's two
        // unacknowledged alarms, counts 0 for the LAN host now shown, and marks gw-never as never
        // used with a Chinese caption in its unacked column.
        FleetDialog dialog(context, &center.journal(), nullptr);
        FleetModel *model = dialog.model();
        QSignalSpy refreshed(model, &FleetModel::refreshed);
        model->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 15000);
        // Rows are matched by the end of the address text, so a cloud row whose address column
        // carries more than the bare id is still found.
        auto rowOf = [model](const QString &address) {
            for (int r = 0; r < model->rowCount(); ++r)
                if (model->index(r, FleetModel::AddressColumn).data().toString().endsWith(address))
                    return r;
            return -1;
        };
        const int used = rowOf(QStringLiteral("gw-used"));
        const int never = rowOf(QStringLiteral("gw-never"));
        QVERIFY(used >= 0 && never >= 0);
        QCOMPARE(model->unackedAt(used), 2);
        QCOMPARE(model->unackedAt(rowOf(lanB)), 0);
        QVERIFY(model->neverUsedAt(never));
        QCOMPARE(model->index(never, FleetModel::UnackedColumn).data().toString(), QStringLiteral("未使用过"));
    }
};

QTEST_MAIN(TestFleetDialog)
#include "tst_fleetdialog.moc"
