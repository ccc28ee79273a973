/*
 * Tests UpsTableModel, the table behind the UPS page, through its data and signals only. It covers
 * the five columns of name, value with unit, min, max and status, a status role on every cell, and
 * switching to English with one header signal and one data signal. It also covers resets only when
 * rows really change, and bounds on very long host texts. Each test sets the language through
 * globals before building or retranslating the model, and init and cleanupTestCase return it to CN
 * so the Chinese expectations hold.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "app/Globals.h"
#include "ups/UpsTableModel.h"

using ups::UpsTableModel;

// Registered so rows_data can pass a whole row as a data column.
Q_DECLARE_METATYPE(UpsMonitorItem)

namespace {

// Keeps the field order name, value, unit, min, max in one place.
UpsMonitorItem item(const QString &name, double value, const QString &unit, double min, double max)
{
    return UpsMonitorItem{name, value, unit, min, max};
}

// Reads the display text of every column of one row, in column order.
QStringList rowTexts(const UpsTableModel &model, int row)
{
    QStringList texts;
    for (int c = 0; c < model.columnCount(); ++c)
        texts << model.index(row, c).data().toString();
    return texts;
}

} // namespace

// The UPS value table as the page shows it, without a screen.
class TestUpsTableModel : public QObject
{
    Q_OBJECT
private slots:
    void init() { globals::setLanguage(QStringLiteral("CN")); }
    void cleanupTestCase() { globals::setLanguage(QStringLiteral("CN")); }

    // Each case goes in second, behind a fixed first row, so row 1 is checked. Numbers show at one
    // decimal, so 95.04 shows as 95.0 and 240.55 as 240.6, with the value joined to its unit by a
    // space. Markup in names and units stays plain text.
    void rows_data()
    {
        QTest::addColumn<UpsMonitorItem>("row");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("chinese");
        QTest::addColumn<QString>("englishStatus");
        QTest::newRow("within its limits") << item("输出负载", 42, "%", 0, 80) << int(ups::RowStatus::Normal)
                                           << QStringList{"输出负载", "42.0 %", "0.0", "80.0", "正常"} << "Normal";
        QTest::newRow("above") << item("输出负载", 95.04, "%", 0, 80) << int(ups::RowStatus::HighAlarm)
                               << QStringList{"输出负载", "95.0 %", "0.0", "80.0", "上限告警"} << "High Alarm";
        QTest::newRow("below") << item("输入电压", 180, "V", 200, 240.55) << int(ups::RowStatus::LowAlarm)
                               << QStringList{"输入电压", "180.0 V", "200.0", "240.6", "下限告警"} << "Low Alarm";
        QTest::newRow("no limits") << item("后备时间", 30, "min", 0, 0) << int(ups::RowStatus::NotSet)
                                   << QStringList{"后备时间", "30.0 min", "0.0", "0.0", "未设置"} << "Not Set";
        QTest::newRow("markup is text") << item("<b>x</b>", 1, "<i>", 0, 2) << int(ups::RowStatus::Normal)
                                        << QStringList{"<b>x</b>", "1.0 <i>", "0.0", "2.0", "正常"} << "Normal";
    }

    void rows()
    {
        QFETCH(UpsMonitorItem, row);
        QFETCH(int, status);
        QFETCH(QStringList, chinese);
        QFETCH(QString, englishStatus);
        UpsTableModel model;
        // The tester checks the model's consistency rules for the whole test and reports any
        // breach as a QtTest failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({item("first", 1, "V", 0, 2), row});
        QCOMPARE(rowTexts(model, 1), chinese);
        for (int c = 0; c < model.columnCount(); ++c)
            QCOMPARE(model.index(1, c).data(UpsTableModel::StatusRole).toInt(), status);

        QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
        QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
        globals::setLanguage(QStringLiteral("EN"));
        // retranslate must emit exactly one header change and one data change, not one per cell.
        model.retranslate();
        QCOMPARE(headers.size(), 1);
        QCOMPARE(cells.size(), 1);
        QCOMPARE(model.index(1, UpsTableModel::StatusColumn).data().toString(), englishStatus);
    }

    void headers_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("CN") << "CN" << QStringList{"监测项", "当前值", "下限", "上限", "状态"};
        QTest::newRow("EN") << "EN" << QStringList{"Item", "Value", "Min", "Max", "Status"};
    }

    void headers()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, captions);
        // The language is set before the model is built, so the captions follow it without
        // retranslate.
        globals::setLanguage(language);
        UpsTableModel model;
        QStringList shown;
        for (int c = 0; c < model.columnCount(); ++c)
            shown << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(shown, captions);
    }

    // A refresh with the same rows changes nothing on screen; new rows
    // arrive as one reset.
    void resetOnlyOnChange()
    {
        UpsTableModel model;
        const QList<UpsMonitorItem> rows{item("a", 1, "V", 0, 2), item("b", 3, "A", 0, 2)};
        model.setRows(rows);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // Equal rows a second time give no reset.
        model.setRows(rows);
        QCOMPARE(reset.size(), 0);
        QList<UpsMonitorItem> changed = rows;
        changed[1].value = 1;
        // Changing b's value from 3 to 1 brings it inside 0 to 2, so its status becomes Normal.
        // The change arrives as one reset, not as inserted rows.
        model.setRows(changed);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(model.index(1, UpsTableModel::StatusColumn).data(UpsTableModel::StatusRole).toInt(),
                 int(ups::RowStatus::Normal));
        // Clearing is a change too: a second reset and no rows left.
        model.setRows({});
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.rowCount(), 0);
    }

    // Host names and units are bounded on screen; the name's tool tip keeps more.
    void hugeHostTextsAreBounded()
    {
        // A 100000-character name and a 1000-character unit.
        const QString name(100000, QLatin1Char('n'));
        const QString unit(1000, QLatin1Char('u'));
        UpsTableModel model;
        model.setRows({item(name, 1, unit, 0, 2), item("short", 1, "V", 0, 2)});
        const QString shownName = model.index(0, UpsTableModel::ItemColumn).data().toString();
        // The shown name is cut to MaxNameChars, its last character an ellipsis.
        QCOMPARE(shownName.size(), UpsTableModel::MaxNameChars);
        QVERIFY(shownName.endsWith(QChar(0x2026)));
        // The tool tip is bounded as well, under 1000 characters.
        QVERIFY(model.index(0, UpsTableModel::ItemColumn).data(Qt::ToolTipRole).toString().size() < 1000);
        // The value cell holds the value, a space and the cut unit. The 4 allows for 1.0 and the
        // space.
        QVERIFY(model.index(0, UpsTableModel::ValueColumn).data().toString().size()
                <= UpsTableModel::MaxUnitChars + 4);
        // A name that fits has no tool tip at all.
        QVERIFY(!model.index(1, UpsTableModel::ItemColumn).data(Qt::ToolTipRole).isValid());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestUpsTableModel)
#include "tst_upstablemodel.moc"
