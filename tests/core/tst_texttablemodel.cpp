/*
 * Checks the text table model that the history and alarm tables paint from: data-driven cell
 * cases, reset and insertion signals, and rows built by the history row decoders. Each case loads
 * headers and rows with setTable or setRows, then reads the display and tool tip roles back
 * through model indexes, while QAbstractItemModelTester watches the model's signals and indexes
 * for consistency. Expected times are formatted in local time, so the cases hold in any time zone.
 */
#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "history/HistoryTableRows.h"
#include "util/TextTableModel.h"

namespace {

// The single ellipsis character, U+2026, that bounded and elided texts end with.
const QChar ellipsis(0x2026);

// Formats an epoch time in milliseconds as local time with a QDateTime pattern, so expected texts
// follow the test machine's time zone.
QString timeText(qint64 ms, const char *pattern)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QLatin1String(pattern));
}

} // namespace

// The history and report tables paint from this model: texts decoded once
// from host rows, bounded for the screen, a reload as one reset.
class TestTextTableModel : public QObject
{
    Q_OBJECT
private slots:
    void cells_data()
    {
        // Every case loads three columns A, B and C; rows holds the host texts per row, and a row
        // may hold fewer cells than there are columns.
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("elideColumn");   // -1: none
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("shown");
        // An invalid QVariant here means the cell must give no tool tip at all, not an empty one.
        QTest::addColumn<QVariant>("toolTip");

        // sixty just fits the 60-character elision width used in cells; sixtyOne is one character
        // over.
        const QString sixty(60, QLatin1Char('a'));
        const QString sixtyOne = sixty + QLatin1Char('b');
        // A text of 100000 characters, far over both MaxCellChars and MaxToolTipChars.
        const QString huge(100000, QLatin1Char('x'));
        QTest::newRow("plain") << QList<QStringList>{{"1", "2", "3"}} << -1 << 0 << 1 << "2" << QVariant();
        // Column 2 of a one-cell row is still a valid index and reads as an empty string.
        QTest::newRow("short row shows an empty cell") << QList<QStringList>{{"1"}} << -1 << 0 << 2 << "" << QVariant();
        QTest::newRow("markup stays text") << QList<QStringList>{{"<b>x</b>", "", ""}} << -1 << 0 << 0 << "<b>x</b>"
                                           << QVariant();
        // An elided column that fits shows its text unchanged, yet still carries the full text as
        // its tool tip.
        QTest::newRow("elided column, fits") << QList<QStringList>{{"", sixty, ""}} << 1 << 0 << 1 << sixty
                                             << QVariant(sixty);
        // At 61 characters the cell shows the first 57 characters plus the ellipsis, 58 in all,
        // while the tool tip keeps all 61.
        QTest::newRow("elided column, one too many")
            << QList<QStringList>{{"", sixtyOne, ""}} << 1 << 0 << 1 << QString(sixty.left(57) + ellipsis)
            << QVariant(sixtyOne);
        // Only the elided column is shortened: column 0 with the same 61 characters shows them
        // whole and has no tool tip.
        QTest::newRow("another column keeps its text")
            << QList<QStringList>{{sixtyOne, sixtyOne, ""}} << 1 << 0 << 0 << sixtyOne << QVariant();
        // Without elision the display text is cut to MaxCellChars - 1 characters plus the
        // ellipsis, and a tool tip still appears, bounded the same way by MaxToolTipChars.
        QTest::newRow("huge host text is bounded")
            << QList<QStringList>{{huge, "", ""}} << -1 << 0 << 0
            << QString(huge.left(TextTableModel::MaxCellChars - 1) + ellipsis)
            << QVariant(QString(huge.left(TextTableModel::MaxToolTipChars - 1) + ellipsis));
        // When both bounds apply, the elision width decides the display text, while the tool tip
        // is bounded by MaxToolTipChars.
        QTest::newRow("huge text in an elided column")
            << QList<QStringList>{{"", huge, ""}} << 1 << 0 << 1 << QString(huge.left(57) + ellipsis)
            << QVariant(QString(huge.left(TextTableModel::MaxToolTipChars - 1) + ellipsis));
    }

    void cells()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(int, elideColumn);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, shown);
        QFETCH(QVariant, toolTip);

        TextTableModel model;
        // For the rest of the case the tester checks every signal and index the model produces and
        // reports a breach as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // setElided comes before setTable here, with 60 as the character width for that one
        // column.
        if (elideColumn >= 0)
            model.setElided(elideColumn, 60);
        model.setTable({"A", "B", "C"}, rows);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.rowCount(), int(rows.size()));
        const QModelIndex cell = model.index(row, column);
        QCOMPARE(cell.data().toString(), shown);
        QCOMPARE(cell.data(Qt::ToolTipRole), toolTip);
        // Header texts come from the first list given to setTable, one per column.
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), QStringList({"A", "B", "C"}).at(column));
    }

    void extraCellsAreNotColumns()
    {
        TextTableModel model;
        // The column count follows the header list, so the second cell of the row does not become
        // a column.
        model.setTable({"A"}, {{"1", "beyond"}});
        QCOMPARE(model.columnCount(), 1);
        QVERIFY(!model.index(0, 1).isValid());
        // cellText gives an empty string rather than failing for a column past the last one.
        QCOMPARE(model.cellText(0, 1), QString());
    }

    void alignment()
    {
        TextTableModel model;
        model.setTable({"A"}, {{"1"}});
        // With no alignment set, the alignment role is an invalid QVariant, so the view falls back
        // to its default.
        QVERIFY(!model.index(0, 0).data(Qt::TextAlignmentRole).isValid());
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Changing the alignment emits exactly one dataChanged for the whole table, not one per
        // cell.
        model.setAlignment(Qt::AlignCenter);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(model.index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }

    // A page of 5,000 rows arrives as one reset, more rows as one insertion.
    void reloadIsOneReset()
    {
        TextTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The starting table has one row, so replacing it exercises a reset from a model that is
        // not empty.
        model.setTable({"No.", "Time"}, {{"1", "a"}});
        QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QList<QStringList> page;
        for (int i = 0; i < 5000; ++i)
            page.append({QString::number(i + 1), QStringLiteral("t")});
        // setRows replaces every row with one modelAboutToBeReset and modelReset pair and no
        // rowsInserted.
        model.setRows(page);
        QCOMPARE(aboutToReset.size(), 1);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(model.rowCount(), 5000);
        QCOMPARE(model.index(4999, 0).data().toString(), QStringLiteral("5000"));

        // appendRows reports one rowsInserted whose first and last arguments, at(1) and at(2), are
        // 5000 and 5001: the new rows follow the 5000 already present.
        model.appendRows({{"5001", "u"}, {"5002", "v"}});
        QCOMPARE(reset.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 5000);
        QCOMPARE(inserted.first().at(2).toInt(), 5001);
        QCOMPARE(model.index(5001, 1).data().toString(), QStringLiteral("v"));
        // Appending an empty list emits no insertion, since an insert of zero rows would have its
        // last row before its first.
        model.appendRows({});
        QCOMPARE(inserted.size(), 1);

        // Loading empty headers and rows is a second reset and leaves zero columns as well as zero
        // rows.
        model.setTable({}, {});
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
    }

    // Odd host rows decode to the texts the history tables show: a missing
    // or non-integral time and a missing value read "-", any JSON value is
    // shown as its text, and the row number counts the records.
    void historyRowsThroughTheModel_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QStringList>("cells");
        const qint64 at = 1716184800000;   // 2024-05-20 06:00 UTC
        // The expected time uses the same local-time pattern as the decoded cell, so the case
        // holds in any zone.
        const QString time = timeText(at, "yyyy-MM-dd HH:mm:ss");
        // dataTableRows yields the record number, the time from "c", then one cell per listed key,
        // here "t" and "h".
        QTest::newRow("regular") << QJsonObject{{"c", double(at)}, {"t", 21.5}, {"h", 40}}
                                 << QStringList{"1", time, "21.5", "40"};
        QTest::newRow("missing time") << QJsonObject{{"t", 1}, {"h", 2}} << QStringList{"1", "-", "1", "2"};
        // A time given as a string is not read, even when it holds the same digits.
        QTest::newRow("time as text") << QJsonObject{{"c", QString::number(at)}, {"t", 1}, {"h", 2}}
                                      << QStringList{"1", "-", "1", "2"};
        // A fractional number is refused as a time just like a missing one.
        QTest::newRow("fractional time") << QJsonObject{{"c", 1.5}, {"t", 1}, {"h", 2}} << QStringList{"1", "-", "1", "2"};
        // An absent "t" and a null "h" both read "-".
        QTest::newRow("missing and null values") << QJsonObject{{"c", double(at)}, {"h", QJsonValue::Null}}
                                                 << QStringList{"1", time, "-", "-"};
        QTest::newRow("values of other types")
            << QJsonObject{{"c", double(at)}, {"t", "hot"}, {"h", true}} << QStringList{"1", time, "hot", "true"};
        // An array value is shown as its compact JSON text.
        QTest::newRow("a nested value") << QJsonObject{{"c", double(at)}, {"t", QJsonArray{1, 2}}, {"h", 0}}
                                        << QStringList{"1", time, "[1,2]", "0"};
    }

    void historyRowsThroughTheModel()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QStringList, cells);
        TextTableModel model;
        // Row numbers start at 1 for the first record.
        model.setTable({"No.", "Time", "T", "H"}, history::dataTableRows({record}, {"t", "h"}));
        QCOMPARE(model.rowCount(), 1);
        QStringList shown;
        for (int c = 0; c < model.columnCount(); ++c)
            shown << model.index(0, c).data().toString();
        QCOMPARE(shown, cells);
    }

    void alarmRowsThroughTheModel()
    {
        // A 20000-character message, well past MaxCellChars.
        const QString huge(20000, QChar(0x8b66));
        TextTableModel model;
        // alarmTableRows gives two cells per record: the "timestamp" time with milliseconds and
        // the "alarmMessage" text.
        model.setTable({"Time", "Message"},
                       history::alarmTableRows({QJsonObject{{"timestamp", 1000.0}, {"alarmMessage", "smoke"}},
                                                QJsonObject{{"timestamp", "soon"}, {"alarmMessage", 7}},
                                                QJsonObject{{"alarmMessage", huge}}}));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0, 0).data().toString(), timeText(1000, "yyyy-MM-dd HH:mm:ss.zzz"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("smoke"));
        // A string timestamp reads "-", as does the missing one in the third record.
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("-"));
        QCOMPARE(model.index(1, 1).data().toString(), QString());   // not a text: nothing
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("-"));
        // The bounded cell, ellipsis included, is exactly MaxCellChars long.
        QCOMPARE(model.index(2, 1).data().toString().size(), TextTableModel::MaxCellChars);
    }
};

// Runs the tests without a GUI application, since the model needs no widgets.
QTEST_GUILESS_MAIN(TestTextTableModel)
#include "tst_texttablemodel.moc"
