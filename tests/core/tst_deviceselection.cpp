// The report's device selection: one category per report, the first pick
// locks it, a second tick takes a device out again.
#include <QtTest>

#include "TestSupport.h"
#include "app/Globals.h"
#include "report/DeviceSelection.h"

namespace {

// "id:category"
DeviceDetailCustom device(const QString &idAndType)
{
    // Builds a test device from "id:category". A section starting at 1 with no end takes
    // everything after the first colon, so "x-2:" gives an empty product type and "x-1:null" gives
    // the literal text "null". The rows below treat both as having no category.
    DeviceDetailCustom d;
    d.deviceDetail.id = idAndType.section(QLatin1Char(':'), 0, 0);
    d.deviceDetail.name = d.deviceDetail.id;
    d.productType = idAndType.section(QLatin1Char(':'), 1);
    return d;
}

// Keeps the order of the entries, so a selection starts in the same order as a row's "before"
// list.
QList<DeviceDetailCustom> devices(const QStringList &entries)
{
    QList<DeviceDetailCustom> list;
    for (const QString &entry : entries)
        list << device(entry);
    return list;
}

// Extracts ids in selection order, so the comparison in toggle also checks that removing a device
// keeps the others' order.
QStringList ids(const QList<DeviceDetailCustom> &list)
{
    QStringList out;
    for (const DeviceDetailCustom &d : list)
        out << d.deviceDetail.id;
    return out;
}

} // namespace

// Registers the enum so it can serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(DeviceSelection::Toggle)

class TestDeviceSelection : public QObject
{
    Q_OBJECT
private slots:
    // Resets shared console state before every test function, so no row sees what an earlier test
    // left behind.
    void init() { resetConsoleState(); }

    // Each row gives the starting selection, the device ticked, the expected Toggle result and the
    // ids left afterwards. For example, "ticked again" starts with th-006 and th-007, ticks
    // th-006, and expects Removed with only th-007 left.
    void toggle_data()
    {
        using T = DeviceSelection::Toggle;
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("ticked");
        QTest::addColumn<DeviceSelection::Toggle>("result");
        QTest::addColumn<QStringList>("after");
        const QString th6 = QStringLiteral("th-006:TEMPERATURE_HUMIDITY");
        const QString th7 = QStringLiteral("th-007:TEMPERATURE_HUMIDITY");
        QTest::newRow("first pick") << QStringList{} << th6 << T::Added << QStringList{"th-006"};
        QTest::newRow("same category") << QStringList{th6} << th7 << T::Added << QStringList{"th-006", "th-007"};
        // While the selection holds TEMPERATURE_HUMIDITY devices, a smoke detector is refused and
        // the list stays exactly as it was.
        QTest::newRow("other category") << QStringList{th6, th7} << QStringLiteral("sm-1:SMOKE_DETECTOR") << T::Refused
                                        << QStringList{"th-006", "th-007"};
        QTest::newRow("no category while locked") << QStringList{th6} << QStringLiteral("x-1:null") << T::Refused
                                                  << QStringList{"th-006"};
        // A selection that starts with an uncategorised device is locked to "no category", so a
        // UPS is refused too.
        QTest::newRow("no category locks too") << QStringList{QStringLiteral("x-1:null")}
                                               << QStringLiteral("ups-1:UPS") << T::Refused << QStringList{"x-1"};
        QTest::newRow("two without category") << QStringList{QStringLiteral("x-1:null")} << QStringLiteral("x-2:")
                                              << T::Added << QStringList{"x-1", "x-2"};
        QTest::newRow("ticked again") << QStringList{th6, th7} << th6 << T::Removed << QStringList{"th-007"};
        QTest::newRow("last one out") << QStringList{th7} << th7 << T::Removed << QStringList{};
    }
    void toggle()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, ticked);
        QFETCH(DeviceSelection::Toggle, result);
        QFETCH(QStringList, after);
        DeviceSelection selection(devices(before));
        QCOMPARE(selection.toggle(device(ticked)), result);
        QCOMPARE(ids(selection.selected()), after);
        // isSelected must agree with the resulting list: true after Added, false after Removed,
        // and unchanged after Refused.
        QCOMPARE(selection.isSelected(device(ticked).deviceDetail.id), after.contains(device(ticked).deviceDetail.id));
    }

    // With the last device gone any category can start a new selection.
    void emptiedSelectionUnlocks()
    {
        DeviceSelection selection(devices({QStringLiteral("th-006:TEMPERATURE_HUMIDITY")}));
        // A non-empty starting selection reports a locked product type. Ticking its only device
        // again empties the selection and clears the lock.
        QVERIFY(selection.lockedProductType());
        selection.toggle(device(QStringLiteral("th-006:TEMPERATURE_HUMIDITY")));
        QVERIFY(!selection.lockedProductType());
        QCOMPARE(selection.toggle(device(QStringLiteral("sm-1:SMOKE_DETECTOR"))), DeviceSelection::Toggle::Added);
    }

    void refusalTextFollowsTheLanguage()
    {
        // The refusal text is looked up at call time, so switching the global language between
        // calls changes the result.
        globals::setLanguage(QStringLiteral("ZH"));
        QCOMPARE(DeviceSelection::refusedText(), QStringLiteral("只能选择同一种产品类型的设备"));
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(DeviceSelection::refusedText(), QStringLiteral("Only devices of the same product type can be selected"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceSelection)
#include "tst_deviceselection.moc"
