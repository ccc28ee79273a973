/*
 * Checks that DeviceListModel follows a DeviceStore it is built on. Rows appear and vanish as the
 * store is replaced or cleared, and a pushed sample raises dataChanged for that one row only.
 * setData writes only the editable roles back into the store. Each test builds its own store and
 * model and attaches a QAbstractItemModelTester in QtTest mode, so any break of the item-model
 * contract during these calls fails the test.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "device/DeviceListModel.h"
#include "device/DeviceStore.h"

namespace {
// Builds an online entry with temperature 20 and humidity 40, and takes the last character of the
// id as its address ("a-1" gives "1"), so later checks can see whether a write disturbed these
// fields.
DeviceDetailCustom device(const QString &id, const QString &name)
{
    DeviceDetailCustom e;
    e.deviceDetail.id = id;
    e.deviceDetail.name = name;
    e.deviceDetail.address = id.right(1);
    e.deviceDetail.state = QStringLiteral("online");
    e.temp = 20;
    e.humi = 40;
    return e;
}
} // namespace

class TestDeviceListModel : public QObject
{
    Q_OBJECT
private slots:
    void followsTheStore()
    {
        DeviceStore store;
        DeviceListModel model(store);
        // The tester is attached before the store changes, so it watches the signals raised by
        // replaceAll, applySample and clear.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        // Rows follow the store's order: the second entry given here is expected at row 1.
        store.replaceAll({device(QStringLiteral("a-1"), QStringLiteral("一号")), device(QStringLiteral("b-2"), QStringLiteral("二号"))});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1).data(DeviceListModel::NameRole).toString(), QStringLiteral("二号"));

        // A pushed sample announces its row alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        PcTHSensorData sample;
        sample.id = QStringLiteral("b-2");
        sample.temp = 31.5;
        sample.isAlarm = true;
        sample.state = QStringLiteral("online");
        // Only b-2 (row 1) is targeted, so the spy must see a single dataChanged whose top-left
        // and bottom-right are both row 1; the new temperature and isAlarm are then read through
        // TempRole and AnyAlarmRole.
        store.applySample(sample);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(model.index(1).data(DeviceListModel::TempRole).toDouble(), 31.5);
        QVERIFY(model.index(1).data(DeviceListModel::AnyAlarmRole).toBool());

        // Emptying the store must empty the model as well, with the tester checking the model
        // stays consistent while it does.
        store.clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void setsOneFieldAndKeepsTheOthers_data()
    {
        // Accepted rows are the name (also through Qt::EditRole), both alarm switches and the
        // temperature upper limit. Rejected rows are a value of the wrong type (text for a switch
        // or a limit), the id, and the derived alarm.
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("name") << int(DeviceListModel::NameRole) << QVariant(QStringLiteral("机房")) << true;
        QTest::newRow("edit role names") << int(Qt::EditRole) << QVariant(QStringLiteral("机房")) << true;
        QTest::newRow("temperature switch") << int(DeviceListModel::TempAlarmSwitchRole) << QVariant(true) << true;
        QTest::newRow("humidity switch") << int(DeviceListModel::HumiAlarmSwitchRole) << QVariant(true) << true;
        QTest::newRow("upper limit") << int(DeviceListModel::TempMaxRole) << QVariant(35.5) << true;
        QTest::newRow("switch from text") << int(DeviceListModel::TempAlarmSwitchRole) << QVariant(QStringLiteral("yes")) << false;
        QTest::newRow("limit from text") << int(DeviceListModel::TempMaxRole) << QVariant(QStringLiteral("hot")) << false;
        QTest::newRow("id is the host's") << int(DeviceListModel::IdRole) << QVariant(QStringLiteral("x")) << false;
        QTest::newRow("derived alarm") << int(DeviceListModel::AnyAlarmRole) << QVariant(true) << false;
    }

    void setsOneFieldAndKeepsTheOthers()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        DeviceStore store;
        store.replaceAll({device(QStringLiteral("a-1"), QStringLiteral("一号"))});
        DeviceListModel model(store);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A sample arrives after the editor read the row.
        PcTHSensorData sample;
        sample.id = QStringLiteral("a-1");
        sample.temp = 44.4;
        sample.state = QStringLiteral("online");
        store.applySample(sample);
        // The snapshot is taken after the sample, so it already holds 44.4 and a rejected write
        // can be compared field by field.
        const DeviceDetailCustom before = store.at(0);

        QCOMPARE(model.setData(model.index(0), value, role), accepted);
        const DeviceDetailCustom after = store.at(0);
        // Whatever the role and outcome, the sampled 44.4 must survive. The write therefore has to
        // change only its one field on the store's current entry, not on a copy read before the
        // sample.
        QCOMPARE(after.temp, 44.4);
        if (!accepted) {
            // A refused write leaves the entry equal to the snapshot in every field.
            QCOMPARE(after, before);
            return;
        }
        // Qt::EditRole writes the name, so its result is read back through NameRole; every other
        // role is read back through itself.
        const int readRole = role == Qt::EditRole ? int(DeviceListModel::NameRole) : role;
        QCOMPARE(model.index(0).data(readRole), value);
        QCOMPARE(after.deviceDetail.id, QStringLiteral("a-1"));
    }

    // setField addresses an entry by id rather than by row. An id the store does not hold is
    // refused, and rowOf gives the store row, or -1 when the id is unknown.
    void unknownDeviceIsNotWritten()
    {
        DeviceStore store;
        store.replaceAll({device(QStringLiteral("a-1"), QStringLiteral("一号"))});
        DeviceListModel model(store);
        QVERIFY(!model.setField(QStringLiteral("gone"), DeviceListModel::NameRole, QStringLiteral("x")));
        QCOMPARE(model.rowOf(QStringLiteral("a-1")), 0);
        QCOMPARE(model.rowOf(QStringLiteral("gone")), -1);
    }
};

QTEST_MAIN(TestDeviceListModel)
#include "tst_devicelistmodel.moc"
