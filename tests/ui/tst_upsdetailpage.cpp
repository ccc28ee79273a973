/*
 * Qt Test suite for the UPS detail page against a host simulator started once for the whole suite,
 * with the simulated UPS clock pinned to one instant. Before each test, init resets console state,
 * points the LAN channel at the simulator, restores normal HTTP mode, the output-load value and
 * the configuration reply, and shows a fresh host window. cleanup destroys that window, and with
 * it the page parented to it. open builds a page for a fixed device and waits for its monitor to
 * finish loading; the tests cover values against limits, the violation log, delegate painting, the
 * limit dialog, the refresh interval and the notices shown when the host fails.
 */
#include <QApplication>
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTableView>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "cards/CardWidgets.h"
#include "modules/UpsModule.h"
#include "pages/UpsDetailPage.h"
#include "SiteModel.h"
#include "theme/Theme.h"

namespace {

// Address the simulator is started on and the LAN channel is switched to in init.
const QString kAddress = QStringLiteral("127.0.0.222");

void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name);
}

} // namespace

// The UPS page against the simulator: values against limits, the violation
// log, the limit dialog, the interval, and what it says when the host fails.
class TestUpsDetailPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // Owned by the simulator; valid for as long as _sim lives.
    hostsim::UpsModule *_ups = nullptr;
    // Parent of each page a test opens; its reset in cleanup deletes that page too.
    std::unique_ptr<QWidget> _window;

    UpsDetailPage *open()
    {
        DeviceDetail device;
        device.id = QStringLiteral("ups-026");
        device.name = QStringLiteral("UPS主机A");
        device.state = QStringLiteral("online");
        // The page is a child of the test window and fills it.
        auto *page = new UpsDetailPage(testContext(), device, _window.get());
        page->setGeometry(_window->rect());
        page->show();
        // The tests check what they need; a page still loading fails there.
        if (!QTest::qWaitFor([page] { return !page->monitor().loading(); }, 20000))
            qWarning("UPS page still loading after 20 s");
        // After 20 s it only warns and still returns the page, so a slow load fails at the test's
        // own check with a clearer message.
        return page;
    }

    int rowOf(UpsDetailPage *page, const QString &name)
    {
        // Searches column 0 for the row's name and returns -1 when no row has it.
        for (int r = 0; r < page->table()->model()->rowCount(); ++r)
            if (page->table()->model()->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }

    static QWidget *cellWidget(UpsDetailPage *page, int row, int column)
    {
        // Columns used here: 1 value badge, 2 limit button, 3 upper limit, 4 status badge.
        return page->table()->indexWidget(page->table()->model()->index(row, column));
    }

    QString statusOf(UpsDetailPage *page, int row)
    {
        return cellWidget(page, row, 4)->findChild<QLabel *>("statusBadge")->text();
    }

private slots:
    void initTestCase()
    {
        // Pictures for the documentation show the console's own look.
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS"))
            theme::install(*qApp);
        // The theme is installed only when pictures are requested; otherwise tests run in the
        // default style.
        _sim = startSimulator(kAddress);
        QVERIFY(_sim);
        _ups = _sim->module<hostsim::UpsModule>();
        // A quiet moment of the drift: nothing in alarm unless a test pins it.
        const qint64 quiet = QDateTime(QDate(2026, 1, 5), QTime(9, 0)).toMSecsSinceEpoch();
        // With the clock fixed, the simulated values stay where they are and nothing alarms unless
        // a test sets a value.
        _ups->setClock([quiet] { return quiet; });
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(kAddress);
        switchChannel(QStringLiteral("lan"));
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // Reset every test because the first test raises this value above its limit.
        _ups->setValueOverride("输出负载", 60.0);
        _ups->setConfigBody(std::nullopt);
        _window = std::make_unique<QWidget>();
        _window->resize(1400, 900);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void cleanup() { _window.reset(); }

    void valuesLimitsAndTheViolationLog()
    {
        UpsDetailPage *page = open();
        // Eight rows; the countdown starts at the default 10 s interval.
        QCOMPARE(page->table()->model()->rowCount(), 8);
        QCOMPARE(page->countdownLabel()->text(), QStringLiteral("10 s"));
        const int load = rowOf(page, "输出负载");
        QVERIFY(load >= 0);
        // The host's 80 % threshold replaces the unit's own 90 %.
        QCOMPARE(cellWidget(page, load, 3)->property("text").toString(), QStringLiteral("80.0"));
        // At 60 against the 80 limit the row reads normal; a row without a limit gets its own
        // unset status.
        QCOMPARE(statusOf(page, load), QStringLiteral("正常"));
        QCOMPARE(statusOf(page, rowOf(page, "后备时间")), QStringLiteral("未设置"));
        QVERIFY(page->findChild<QLabel *>("noAlarms"));
        QVERIFY(page->noticeLabel()->isHidden());

        // 95 is above the 80 limit; a manual refresh fetches it, and the log gains one entry
        // within 20 s.
        _ups->setValueOverride("输出负载", 95.0);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->monitor().alarmLog().size(), 1, 20000);
        QTRY_COMPARE(statusOf(page, load), QStringLiteral("上限告警"));
        auto *badge = cellWidget(page, load, 1)->findChild<AlarmValueWidget *>("valueBadge");
        QVERIFY(badge->isAlarm());
        QCOMPARE(badge->text(), QStringLiteral("95.0 %"));
        QCOMPARE(page->shownLogMessages(), QStringList{"输出负载 上限告警: 当前值 95.0%，范围 [0.0-80.0]%"});
        shoot(_window.get(), "ups_page_alarm_cn.png");

        // Staying high logs nothing more.
        const int fetches = page->monitor().fetchesStarted();
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->monitor().fetchesStarted() > fetches && !page->monitor().loading(), 20000);
        QCOMPARE(page->monitor().alarmLog().size(), 1);
    }

    // Under a cell's widget the table draws only the cell's ground, never a
    // second copy of the text the widget shows ("159.4 mi159.4 min").
    void widgetCellsDrawNoTextOfTheirOwn()
    {
        UpsDetailPage *page = open();
        QTableView *table = page->table();
        const int load = rowOf(page, "输出负载");
        QVERIFY(load >= 0);
        for (int column = 1; column <= 4; ++column) {
            const QModelIndex index = table->model()->index(load, column);
            // The model still holds text for each widget cell, so the delegate must choose not to
            // draw it.
            QVERIFY(!index.data().toString().isEmpty());
            QVERIFY(table->indexWidget(index));
            // The cell as the view paints it under the widget.
            QStyleOptionViewItem option;
            // The option is built as the view builds it, and the delegate paints into an image
            // pre-filled with one colour.
            option.initFrom(table->viewport());
            option.widget = table;
            option.rect = QRect(QPoint(0, 0), table->visualRect(index).size());
            QImage cell(option.rect.size(), QImage::Format_ARGB32);
            cell.fill(QColor(120, 60, 200));   // neither the text colour nor a ground
            {
                QPainter painter(&cell);
                table->itemDelegateForIndex(index)->paint(&painter, option, index);
            }
            // Any pixel unlike the corner counts as text; a delegate that fills the ground evenly
            // changes the corner too and still counts zero.
            int differing = 0;
            for (int y = 0; y < cell.height(); ++y)
                for (int x = 0; x < cell.width(); ++x)
                    differing += cell.pixel(x, y) != cell.pixel(0, 0) ? 1 : 0;
            QVERIFY2(differing == 0, qPrintable(QStringLiteral("column %1: %2 text pixels").arg(column).arg(differing)));
        }
    }

    void limitDialogChangesTheShownRow()
    {
        UpsDetailPage *page = open();
        const int row = rowOf(page, "输入电压");
        // The column-2 cell widget is the button that opens the limit dialog; it opens with the
        // row's lower limit, 187.0.
        QTest::mouseClick(qobject_cast<QPushButton *>(cellWidget(page, row, 2)), Qt::LeftButton);
        QDialog *dialog = page->openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit *>("lowerEdit")->text(), QStringLiteral("187.0"));
        dialog->findChild<QLineEdit *>("lowerEdit")->setText("200");
        dialog->findChild<QLineEdit *>("upperEdit")->setText("210.5");
        QTest::mouseClick(dialog->findChild<QPushButton *>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!page->openDialog());
        // Both limits are stored in the monitor's row, and the shown upper-limit cell follows.
        QCOMPARE(page->monitor().rows().at(row).minLimit, 200.0);
        QCOMPARE(page->monitor().rows().at(row).maxLimit, 210.5);
        QCOMPARE(cellWidget(page, row, 3)->property("text").toString(), QStringLiteral("210.5"));

        // Not a number: ignored, the dialog still closes.
        page->showLimitDialog(row);
        // An unparsable lower limit leaves the stored value at 200.
        page->openDialog()->findChild<QLineEdit *>("lowerEdit")->setText("abc");
        QTest::mouseClick(page->openDialog()->findChild<QPushButton *>("saveButton"), Qt::LeftButton);
        QTRY_VERIFY(!page->openDialog());
        QCOMPARE(page->monitor().rows().at(row).minLimit, 200.0);
    }

    void intervalChoice()
    {
        UpsDetailPage *page = open();
        page->intervalBox()->setCurrentIndex(page->intervalBox()->findData(30));
        // activated is emitted by hand because a programmatic index change does not emit it.
        emit page->intervalBox()->activated(page->intervalBox()->currentIndex());
        QCOMPARE(page->monitor().refreshInterval(), 30);
        QCOMPARE(page->countdownLabel()->text(), QStringLiteral("30 s"));
        QStringList items;
        for (int i = 0; i < page->intervalBox()->count(); ++i)
            items.append(page->intervalBox()->itemText(i));
        // The choices are 5, 10, 15, 30 and 60 seconds.
        QCOMPARE(items, (QStringList{"5s", "10s", "15s", "30s", "60s"}));
    }

    void saysWhenTheHostFails()
    {
        UpsDetailPage *page = open();
        // Timestamp of the last good reading, which both failure notices must repeat.
        QVERIFY(page->monitor().lastGoodReading());
        const QString goodAt = page->monitor().lastGoodReading()->toString("yyyy-MM-dd HH:mm:ss");

        // The reply carries a data field that does not parse as JSON, so the page shows the
        // unusable-data notice and empties its table.
        _ups->setConfigBody(QByteArray("{\"total\":1,\"data\":\"[{broken\"}"));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->noticeLabel()->isVisible(), 20000);
        QCOMPARE(page->noticeLabel()->text(), QStringLiteral("主机返回的数据无法使用。 上次成功读取：") + goodAt);
        QCOMPARE(page->table()->model()->rowCount(), 0);

        _ups->setConfigBody(std::nullopt);
        // An unreachable host gives a different notice, which still ends with the same last good
        // time.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->noticeLabel()->text().startsWith(QStringLiteral("无法连接主机。")), 30000);
        QVERIFY(page->noticeLabel()->text().endsWith(goodAt));

        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        // Once the host answers again, the notice hides and all eight rows return.
        QTRY_VERIFY_WITH_TIMEOUT(page->noticeLabel()->isHidden() && page->table()->model()->rowCount() == 8, 30000);
    }
};

QTEST_MAIN(TestUpsDetailPage)
#include "tst_upsdetailpage.moc"
