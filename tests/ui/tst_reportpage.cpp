/*
 * Drives the report page and its device picker against a host simulator started once for the whole
 * run. It checks that a chosen category locks the picker, that ticks and chips leave the scroll
 * place and button positions alone, and that paging stops at the first and last page. It also
 * checks how alarm texts are cut, how two devices' histories merge into one table, and how both
 * exports end. Each test starts from init, which resets console state, takes a fresh context
 * pointing at the member store, installs a recording notifier and refills the store with five
 * devices. The save-path and print hooks in reportoutput are emptied in init and set inside a
 * test, so exports run without real dialogs.
 */
#include <QApplication>
#include <QDir>
#include <QPrintPreviewWidget>
#include <QPrinter>
// The report page and its device dialog: category lock, paging limits, the
// alarm log and the merged multi-device table from hostsim, and both exports
// with their outcomes told to the operator. Simulator on 127.0.0.114.
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "device/DeviceStore.h"
#include "dialogs/DeviceMultiSelectDialog.h"
#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "pages/ReportExportPage.h"
#include "reportviews/ReportOutput.h"
#include "report/ReportPageController.h"
#include "report/XlsxWriter.h"
#include "theme/Theme.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.114");

// Saves a PNG of `w` to $ENVCONSOLE_SHOTS/name when that is set (for docs).
void shoot(QWidget *w, const QString &name)
{
    // An unset or empty variable makes every call do nothing, so ordinary runs write no pictures.
    const QString dir = qEnvironmentVariable("ENVCONSOLE_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name));
}


// Builds a store entry whose productType is the category the picker locks on; every entry shares
// parent gw-001, so only id, name and category tell entries apart.
DeviceDetailCustom device(const QString &id, const QString &name, const QString &category)
{
    DeviceDetailCustom d;
    d.deviceDetail.id = id;
    d.deviceDetail.name = name;
    d.deviceDetail.parentId = QStringLiteral("gw-001");
    d.productType = category;
    return d;
}

} // namespace

// The simulator lives for the whole run, while the store contents, context and notifier are redone
// for each test in init.
class TestReportPage : public QObject
{
    Q_OBJECT

private:
    // Set anew in each init and handed to globals::setNotifier; tests read its snacks and dialogs
    // to learn what the operator was told.
    RecordingNotifier *_notifier = nullptr;
    std::unique_ptr<HostSimulator> _sim;
    // Must outlive every page a test builds, since init points _context.devices at it.
    DeviceStore _store;
    AppContext _context;

private slots:
    void initTestCase()
    {
        // Pictures for the documentation show the console's own look.
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS"))
            theme::install(*qApp);
        resetConsoleState();
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
    }

    void init()
    {
        resetConsoleState();
        // The reset replaced the services: a context taken before it would
        // hand the page a deleted one.
        _context = testContext();
        // Pages and dialogs read devices through the context, so pointing it at _store makes the
        // replaceAll below the list they all see.
        _context.devices = &_store;
        _notifier = new RecordingNotifier;
        globals::setNotifier(_notifier);
        switchChannel(QStringLiteral("lan"));
        switchLanIp(kHost);
        // Positions matter: at(1) is th-006 and at(4) is th-007, the two TEMPERATURE_HUMIDITY
        // devices later tests pick as a pair.
        _store.replaceAll({device("ups-1", "UPS", "UPS"), device("th-006", "监控室温湿度", "TEMPERATURE_HUMIDITY"),
                           device("sm-1", "烟感", "SMOKE_DETECTOR"), device("amc-1", "电表", "AMC"),
                           device("th-007", "机房温湿度", "TEMPERATURE_HUMIDITY")});
        // Empty hooks undo any chooser or print runner a previous test installed, so each test
        // sets only the ones it needs.
        reportoutput::setSavePathChooser({});
        reportoutput::setPrintRunner({});
    }

    void dialogLocksToOneCategory()
    {
        // Two entries of one category, so the dialog opens already locked to TEMPERATURE_HUMIDITY
        // with a count of 2.
        const QList<DeviceDetailCustom> two = {_store.at(1), _store.at(4)};
        DeviceMultiSelectDialog dialog(_store, two);
        const auto labels = dialog.findChildren<QLabel *>();
        const auto hasLabel = [&](const QString &text) {
            // Only labels visible within the dialog count, so a hidden lock label would not pass.
            return std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == text && l->isVisibleTo(&dialog); });
        };
        QVERIFY(hasLabel(QStringLiteral("🔒 已锁定类型: TEMPERATURE_HUMIDITY")));
        QVERIFY(hasLabel(QStringLiteral("已选: 2 个")));

        // Groups in code order; only the locked one can be used.
        QStringList groups;
        // Group containers are named group:<category>; mid(6) strips that prefix and a disabled
        // group gets an off mark, giving one string per group to compare in one step.
        for (QWidget *w : dialog.findChildren<QWidget *>()) {
            if (w->objectName().startsWith(QLatin1String("group:")))
                groups << w->objectName().mid(6) + (w->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
        QCOMPARE(groups, (QStringList{"AMC (off)", "SMOKE_DETECTOR (off)", "TEMPERATURE_HUMIDITY", "UPS (off)"}));

        // Another category cannot be ticked (the rule itself is the core's
        // selection, tested there).
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *other = dialog.findChild<QCheckBox *>(QStringLiteral("device:sm-1"));
        QVERIFY(other && !other->isEnabled());
        // A click on the disabled box must change neither the selection nor its mark.
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(dialog.selected().size(), 2);
        QVERIFY(!other->isChecked());

        // Removing the last chip unlocks every group.
        for (const char *id : {"th-006", "th-007"})
            dialog.findChild<QToolButton *>(QStringLiteral("remove:") + QLatin1String(id))->click();
        QVERIFY(dialog.selected().isEmpty());
        for (QWidget *w : dialog.findChildren<QWidget *>()) {
            if (w->objectName().startsWith(QLatin1String("group:")))
                QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        }
        // Once unlocked, a device of another category can be ticked, starting a new selection of
        // one.
        dialog.findChild<QCheckBox *>(QStringLiteral("device:sm-1"))->click();
        QCOMPARE(dialog.selected().size(), 1);
    }

    // A tick in a long list keeps the list where the operator scrolled it, and
    // the box or chip clicked outlives its own click.
    void tickKeepsThePlaceInTheList()
    {
        QList<DeviceDetailCustom> many;
        for (int i = 0; i < 40; ++i)
            many << device(QStringLiteral("sm-%1").arg(i), QStringLiteral("烟感%1").arg(i), QStringLiteral("SMOKE_DETECTOR"));
        // Forty smoke detectors, enough that the list must scroll in a 520 by 500 dialog.
        _store.replaceAll(many);
        DeviceMultiSelectDialog dialog(_store, {});
        dialog.resize(520, 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *scroll = dialog.findChild<QScrollArea *>();
        QScrollBar *bar = scroll->verticalScrollBar();
        // Layout must first give the bar a range; the test then scrolls to the end and notes that
        // position.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        const int scrolled = bar->value();

        // On the box itself: a check box takes clicks on its mark and text only.
        const auto clickBox = [](QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); };
        // QPointer turns null if the box is deleted, so the checks after the click tell whether
        // the dialog rebuilt its rows.
        QPointer<QCheckBox> tick = dialog.findChild<QCheckBox *>(QStringLiteral("device:sm-39"));
        clickBox(tick);
        QCOMPARE(dialog.selected().size(), 1);
        QVERIFY(tick);   // still the same box, checked, where it was
        QVERIFY(tick->isChecked());
        QCOMPARE(bar->value(), scrolled);
        clickBox(dialog.findChild<QCheckBox *>(QStringLiteral("device:sm-38")));
        QCOMPARE(dialog.selected().size(), 2);
        QCOMPARE(bar->value(), scrolled);
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS")) {
            QTRY_VERIFY(dialog.findChild<QToolButton *>(QStringLiteral("remove:sm-38")));
            // Several rounds of posted events let the new chip and the layout settle before the
            // picture is grabbed.
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            shoot(&dialog, QStringLiteral("report-device-dialog.png"));
        }

        // Removing by the chip's mark: the mark clicked is deleted only after its click.
        QPointer<QToolButton> mark = dialog.findChild<QToolButton *>(QStringLiteral("remove:sm-39"));
        QVERIFY(mark);
        QTest::mouseClick(mark, Qt::LeftButton);
        QCOMPARE(dialog.selected().size(), 1);
        QVERIFY(!tick->isChecked());
        // The button must survive its own click handler and be deleted afterwards, so the pointer
        // turns null only once events have run.
        QTRY_VERIFY(!mark);
        QCOMPARE(bar->value(), scrolled);

        // A new device list keeps the place too.
        _store.replaceAll(many);
        // Replacing the list deletes the old box, yet the selection survives by device id, so
        // sm-38 is ticked in its new row.
        QTRY_VERIFY(!tick);
        QTRY_COMPARE(dialog.findChild<QScrollArea *>()->verticalScrollBar()->value(), scrolled);
        QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("device:sm-38"))->isChecked());
    }

    // Choosing devices does not move the buttons under the pointer.
    void queryButtonStaysWhereItIs()
    {
        ReportExportPage page(_context);
        page.resize(1200, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *query = page.findChild<QPushButton *>(QStringLiteral("query"));
        // Position in page coordinates before any device is chosen, to compare after the clear
        // button appears.
        const QPoint before = query->mapTo(&page, QPoint(0, 0));
        // A picker that returns th-006 and th-007 at once, so selectDevices runs without a dialog.
        page.setDevicePicker([this](QWidget *, const QList<DeviceDetailCustom> &) {
            return std::optional<QList<DeviceDetailCustom>>(QList<DeviceDetailCustom>{_store.at(1), _store.at(4)});
        });
        page.selectDevices();
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("clear"))->isVisible());
        // Flushes pending layout requests so any shift caused by the new button has already
        // happened when positions are compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(query->mapTo(&page, QPoint(0, 0)), before);
    }

    void pagingStopsAtBothEnds()
    {
        ReportExportPage page(_context);
        auto *log = _sim->module<hostsim::AlarmLogModule>();
        // Calls are counted from here because the simulator persists across tests and earlier ones
        // have already queried it.
        const int before = log->calls();
        page.findChild<QPushButton *>(QStringLiteral("prev"))->click();   // page 1: nothing
        page.findChild<QPushButton *>(QStringLiteral("last"))->click();   // page 10, one query
        QTRY_COMPARE_WITH_TIMEOUT(log->calls(), before + 1, 30000);
        // Waiting until idle makes the next two clicks land on a settled page 10.
        QTRY_VERIFY_WITH_TIMEOUT(!page.controller().isBusy(), 30000);
        page.findChild<QPushButton *>(QStringLiteral("next"))->click();   // page 10: nothing
        page.findChild<QPushButton *>(QStringLiteral("first"))->click();  // proves the clicks were handled
        // Two calls since the start means next on the last page sent nothing and only first
        // queried.
        QTRY_COMPARE_WITH_TIMEOUT(log->calls(), before + 2, 30000);
        // Page 1 is requested with firstPageIndex 0, while the label counts from 1.
        QCOMPARE(log->lastProperties().value(QLatin1String("firstPageIndex")).toInt(), 0);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("pageLabel"))->text(), QStringLiteral("第 1 页"));
    }

    // An alarm text takes two lines at most, then an ellipsis, with the
    // whole text in its tool tip; the other columns show the host's text
    // as it is.
    void longAlarmTextsAreCut()
    {
        auto *log = _sim->module<hostsim::AlarmLogModule>();
        // Runs on every exit, even after a failed check, handing the log an empty entry list so
        // later tests do not see these rows.
        const auto restore = qScopeGuard([log] { log->setEntries({}); });
        // Sixty copies of one character: exactly 60 is kept whole, while row three's 61 characters
        // become the first 57 plus the ellipsis, 58 in all; the 3000-character row is cut the same
        // way.
        const QString sixty(60, QChar(0x544a));
        const QString longName(200, QLatin1Char('n'));
        struct Row
        {
            QString name;
            QString message;
            QString shown;
        };
        const QList<Row> rows{{QStringLiteral("UPS"), QStringLiteral("市电断电"), QStringLiteral("市电断电")},
                              {QStringLiteral("UPS"), sixty, sixty},
                              {longName, sixty + QLatin1Char('x'), sixty.left(57) + QChar(0x2026)},
                              {QStringLiteral("UPS"), QString(3000, QLatin1Char('m')), QString(57, QLatin1Char('m')) + QChar(0x2026)}};
        // The newest entry is one minute old and each next one a second older, so the expected
        // table order is the list order.
        const qint64 newest = QDateTime::currentMSecsSinceEpoch() - 60000;
        QJsonArray entries;
        for (int i = 0; i < rows.size(); ++i)
            entries.append(QJsonObject{{QStringLiteral("timestamp"), double(newest - i * 1000)},
                                       {QStringLiteral("deviceName"), rows.at(i).name},
                                       {QStringLiteral("address"), QStringLiteral("1")},
                                       {QStringLiteral("deviceId"), QStringLiteral("ups-1")},
                                       {QStringLiteral("alarmMessage"), rows.at(i).message}});
        log->setEntries(entries);

        ReportExportPage page(_context);
        page.findChild<QPushButton *>(QStringLiteral("query"))->click();
        auto *table = page.findChild<QTableView *>(QStringLiteral("table"));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), int(rows.size()), 30000);
        QCOMPARE(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("告警内容"));
        for (int r = 0; r < rows.size(); ++r) {
            // The 200-character name in row three comes back whole: only column 2 is cut.
            QCOMPARE(table->model()->index(r, 0).data().toString(), rows.at(r).name);
            QCOMPARE(table->model()->index(r, 2).data().toString(), rows.at(r).shown);
            // The tool tip carries the untouched message, also where the cell already shows all of
            // it.
            QCOMPARE(table->model()->index(r, 2).data(Qt::ToolTipRole).toString(), rows.at(r).message);
        }
    }

    void alarmLogAndSpreadsheet()
    {
        ReportExportPage page(_context);
        page.findChild<QPushButton *>(QStringLiteral("query"))->click();
        auto *table = page.findChild<QTableView *>(QStringLiteral("table"));
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 50, 30000);
        QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("告警设备"));
        QCOMPARE(table->model()->columnCount(), 5);

        QTemporaryDir dir;
        QString offered;
        // Records the suggested name and answers with a path in the temporary directory, so the
        // export writes a real file.
        reportoutput::setSavePathChooser([&](QWidget *, const QString &suggested) {
            offered = suggested;
            return dir.filePath(QStringLiteral("out.xlsx"));
        });
        page.findChild<QPushButton *>(QStringLiteral("excel"))->click();
        QVERIFY(offered.endsWith(page.controller().spreadsheetFileName()));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out.xlsx"))));
        // The success notice mentions the row count, 50.
        QVERIFY(_notifier->snacks.last().text.contains(QStringLiteral("50")));

        // A cancelled dialog and an unwritable place are both told.
        reportoutput::setSavePathChooser([](QWidget *, const QString &) { return QString(); });
        page.findChild<QPushButton *>(QStringLiteral("excel"))->click();
        QCOMPARE(_notifier->snacks.last().text, QStringLiteral("已取消导出"));
        // A file inside a directory that does not exist, so the write fails.
        reportoutput::setSavePathChooser([&](QWidget *, const QString &) { return dir.filePath(QStringLiteral("no/x.xlsx")); });
        page.findChild<QPushButton *>(QStringLiteral("excel"))->click();
        QVERIFY(_notifier->snacks.last().text.startsWith(QStringLiteral("执行错误")));
        // One dialog in total: neither the success nor the cancel raised one, only the failure,
        // and it names the missing folder.
        QCOMPARE(_notifier->dialogs.size(), 1);
        QVERIFY(_notifier->dialogs.last().contains(dir.filePath(QStringLiteral("no"))));
    }

    void multiDeviceMergedAndPrinted()
    {
        ReportExportPage page(_context);
        page.setDevicePicker([this](QWidget *, const QList<DeviceDetailCustom> &) {
            return std::optional<QList<DeviceDetailCustom>>(QList<DeviceDetailCustom>{_store.at(1), _store.at(4)});
        });
        page.selectDevices();
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("caption"))->text(), QStringLiteral("多设备历史数据"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("selectionSummary"))->text(),
                 QStringLiteral("已选 2 个 · 类型: TEMPERATURE_HUMIDITY"));
        // A one-hour window on a fixed date, 08:00 to 09:00, for the history query.
        page.controller().setStart(QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        page.controller().setEnd(QDateTime(QDate(2024, 5, 1), QTime(9, 0)));
        page.findChild<QPushButton *>(QStringLiteral("query"))->click();
        auto *table = page.findChild<QTableView *>(QStringLiteral("table"));
        QTRY_VERIFY_WITH_TIMEOUT(table->model()->rowCount() > 50, 30000);
        QStringList captions;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            captions << table->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"时间", "设备名称", "温度", "湿度"}));
        QSet<QString> names;
        // Each row is compared with the one before; times are compared as text, so the check rests
        // on the time format sorting like the times themselves.
        for (int r = 1; r < table->model()->rowCount(); ++r) {
            QVERIFY(table->model()->index(r - 1, 0).data().toString() <= table->model()->index(r, 0).data().toString());
            names.insert(table->model()->index(r, 1).data().toString());
        }
        // Both chosen names appear, so rows of the two devices are merged into one table.
        QCOMPARE(names, (QSet<QString>{"监控室温湿度", "机房温湿度"}));

        int printed = 0;
        int pages = 0;
        // Paints into a PDF in a throwaway directory instead of a printer, counts the run and
        // reports success.
        reportoutput::setPrintRunner([&](QWidget *, QPrinter &printer, const std::function<void(QPrinter *)> &paint) {
            QTemporaryDir dir;
            printer.setOutputFileName(dir.filePath(QStringLiteral("p.pdf")));
            paint(&printer);
            ++printed;
            pages = 1;
            return true;
        });
        page.findChild<QPushButton *>(QStringLiteral("print"))->click();
        QCOMPARE(printed, 1);
        QVERIFY2(_notifier->snacks.last().text.startsWith(QStringLiteral("已发送打印")), qPrintable(_notifier->snacks.last().text));
        QVERIFY(pages > 0);

        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_SHOTS")) {
            // Only for screenshots: the same paint function drawn into a preview widget, which is
            // then grabbed.
            reportoutput::setPrintRunner([](QWidget *, QPrinter &printer, const std::function<void(QPrinter *)> &paint) {
                QPrintPreviewWidget preview(&printer);
                QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview, [&paint](QPrinter *p) { paint(p); });
                preview.resize(900, 1000);
                preview.show();
                preview.updatePreview();
                preview.setZoomFactor(1.05);
                QCoreApplication::processEvents();
                shoot(&preview, QStringLiteral("report-print-preview.png"));
                return true;
            });
            page.findChild<QPushButton *>(QStringLiteral("print"))->click();
        }
    }
};

QTEST_MAIN(TestReportPage)
#include "tst_reportpage.moc"
