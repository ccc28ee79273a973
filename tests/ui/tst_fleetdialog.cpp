#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <memory>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "dialogs/FleetDialog.h"
#include "fleet/FleetModel.h"

// The view only hands a row's activation to the model; the route is
// switched by the session, through the gateway dialogs' path.
class TestFleetDialog : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetConsoleState(); }

    void activatingARowSwitchesAndCloses()
    {
        // Nothing listens on these loopback addresses: the checks fail fast.
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.248"), QStringLiteral("甲"));
        AppConfig::addGateway(testStorage(), QStringLiteral("127.0.0.249"), QStringLiteral("乙"));
        Session &session = Session::instance();
        Route start;
        start.lanIp = QStringLiteral("127.0.0.248");
        session.switchTo(start);

        auto dialog = std::make_unique<FleetDialog>(testContext(), nullptr, nullptr);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTableView *table = dialog->table();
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
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(session.route().lanIp, QStringLiteral("127.0.0.249"));
        QTRY_COMPARE(finished.size(), 1);
    }
};

QTEST_MAIN(TestFleetDialog)
#include "tst_fleetdialog.moc"
