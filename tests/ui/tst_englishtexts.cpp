// Every page and dialog opened in English: no Chinese text in what the
// operator sees, apart from device names and other text the host sent, and
// the pages that stay Chinese in both languages. Simulator on 127.0.0.57.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "device/DeviceStore.h"
#include "dialogs/CloudGatewayDialog.h"
#include "dialogs/DeviceMultiSelectDialog.h"
#include "dialogs/EditNameDialog.h"
#include "dialogs/FleetDialog.h"
#include "dialogs/GatewaySwitchDialog.h"
#include "dialogs/ScreenDialogs.h"
#include "dialogs/TimeRangeDialog.h"
#include "historyviews/DetailDialogs.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"
#include "HostSimulator.h"
#include "pages/DashBoardPage.h"
#include "pages/DeviceDetailPage.h"
#include "pages/DeviceManagementPage.h"
#include "pages/ReportExportPage.h"
#include "pages/SystemSettingsPage.h"
#include "pages/UpsDetailPage.h"
#include "screendesign/ScreenAssets.h"
#include "window/MyApp.h"

namespace {

// Every test here points the LAN channel at this loopback address. initTestCase starts the
// simulator on it, and init switches the session to it before each test.
const QString kHost = QStringLiteral("127.0.0.57");

// Returns true when any character of the text falls in the CJK symbols and punctuation block, the
// ideograph range from Extension A through the unified block, or the half-width and full-width
// forms block. "Temperature: 23.5" never matches, but a single full-width colon does.
bool hasChinese(const QString &text)
{
    // Han characters and the full-width punctuation that goes with them.
    static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{303F}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    // The pattern is not anchored, so one matching character anywhere in the text is enough.
    return han.match(text).hasMatch();
}

// Captions that are Chinese in both languages by design: the history
// tables' first columns, the alarm table's, and the data screen's building
// types, which are also the values the host stores.
const QStringList &chineseInBothLanguages()
{
    // Built once, on first use. The list includes whatever screenassets::layoutKinds() returns.
    // These captions are skipped only in combo box entries and table headers, so a label showing
    // one of them is still checked.
    static const QStringList captions = QStringList{QStringLiteral("序号"), QStringLiteral("时间"),
                                                    QStringLiteral("报警时间"), QStringLiteral("报警内容")}
                                        + screenassets::layoutKinds();
    // Returned by reference to the static, so the loops below can call this for every entry
    // without copying the list.
    return captions;
}

// The pages whose texts are Chinese only, whatever the language: the device
// management page (with its arming section and alarm periods) and the host's
// system settings page.
bool chineseOnlyPage(const QWidget *w)
{
    // Walks from the widget up through each ancestor, so any descendant of these pages or dialogs
    // is exempt, however deeply it is nested.
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        // qobject_cast also matches subclasses, so a widget derived from one of these four types
        // is exempt as well.
        if (qobject_cast<const DeviceManagementPage *>(p) || qobject_cast<const SystemSettingsPage *>(p)
            || qobject_cast<const TimeRangeDialog *>(p) || qobject_cast<const PeriodDialog *>(p))
            return true;
    }
    return false;
}

// The texts the operator sees in `root`: labels, buttons, placeholders,
// table headers, list entries, tab and window titles of visible widgets.
QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    // findChildren is recursive, so it reaches widgets inside layouts, stacks and scroll areas.
    // Root is put first so that its own title and text are read.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : widgets) {
        // isVisibleTo(root) asks whether the widget would show if root were shown. This leaves out
        // hidden tabs and sections even before root is exposed, while root itself is always read.
        if ((w != root && !w->isVisibleTo(root)) || chineseOnlyPage(w))
            continue;
        // Each text is prefixed with "ClassName#objectName: " so that a failure names the widget
        // it came from.
        const QString where = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName()
                              + QStringLiteral(": ");
        // Only top-level widgets add a title, because an embedded page's window title is not shown
        // anywhere.
        if (w->isWindow())
            texts << where + w->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << where + label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << where + button->text();
        // Only the placeholder is read, not the text the field currently holds.
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            texts << where + edit->placeholderText();
        if (auto *box = qobject_cast<QGroupBox *>(w))
            texts << where + box->title();
        // Every entry is read, not just the current one, and entries that are Chinese in both
        // languages are dropped.
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i) {
                if (!chineseInBothLanguages().contains(combo->itemText(i)))
                    texts << where + combo->itemText(i);
            }
        }
        if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << where + tabs->tabText(i);
        }
        // A table with no model adds nothing. Only horizontal header captions of visible columns
        // are read.
        if (auto *table = qobject_cast<QTableView *>(w); table && table->model()) {
            for (int c = 0; c < table->model()->columnCount(); ++c) {
                const QString caption = table->model()->headerData(c, Qt::Horizontal).toString();
                if (!table->isColumnHidden(c) && !chineseInBothLanguages().contains(caption))
                    texts << where + caption;
            }
        }
    }
    return texts;
}

} // namespace

// Opens the real window, its pages and its dialogs against the host simulator in English, and
// fails each check with the full list of offending texts. The simulator is shared by all tests,
// while the notifier is replaced per test.
class TestEnglishTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // Installed as the global notifier in init and detached in cleanup.
    RecordingNotifier *_notifier = nullptr;

    // What the host named: device names and ids, the host's own text.
    QStringList hostTexts() const
    {
        // Collects the name, id, product name and product type of every device in the test store,
        // so text the host sent can be removed before the check.
        QStringList names;
        for (const DeviceDetailCustom &d : testDevices().deviceDetailCustoms())
            names << d.deviceDetail.name << d.deviceDetail.id << d.deviceDetail.productName << d.productType;
        // Devices without a name or product name would add empty strings. They are dropped so that
        // no replace call below runs with an empty pattern.
        names.removeAll(QString());
        // Longest first, so a name inside another one is not cut out first.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return names;
    }

    // Fails with every visible Chinese text of `root` that is not host text.
    void expectEnglish(QWidget *root, const QString &what)
    {
        // Read again on every call, because the device list can change between checks.
        const QStringList names = hostTexts();
        QStringList chinese;
        // Iterates by value so each text can be stripped in place. shown keeps the original, with
        // its widget prefix, for the failure message.
        for (QString text : visibleTexts(root)) {
            const QString shown = text;
            // Removes every occurrence anywhere in the text, so a sentence that embeds a device
            // name passes if the rest of it is English.
            for (const QString &name : names)
                text.replace(name, QString());
            if (hasChinese(text))
                chinese << shown;
        }
        // The same text can be collected from several widgets, so duplicates are dropped and each
        // text is listed once.
        chinese.removeDuplicates();
        // QVERIFY2 returns from this helper only. The calling test goes on, but the failure is
        // already recorded with every offending text.
        QVERIFY2(chinese.isEmpty(), qPrintable(what + QStringLiteral(" shows Chinese in English:\n  ")
                                               + chinese.join(QStringLiteral("\n  "))));
    }

    // Pictures for a person to look at, when asked for (ENGLISH_SHOTS=dir).
    static void shot(QWidget *widget, const QString &name)
    {
        // Does nothing unless ENGLISH_SHOTS is set; the file is written into that directory.
        const QString target = qEnvironmentVariable("ENGLISH_SHOTS");
        if (target.isEmpty())
            return;
        // Pending layout requests are delivered first, so the grab shows widgets at their laid-out
        // sizes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        widget->grab().save(QDir(target).filePath(name));
    }

    // A copy: the window may replace the list while the test runs.
    std::optional<DeviceDetailCustom> firstOf(const QString &category) const
    {
        // Returns a copy of the first device whose productType matches exactly, or nullopt. The
        // store's order decides which device is chosen.
        for (const DeviceDetailCustom &d : testDevices().deviceDetailCustoms())
            if (d.productType == category)
                return d;
        return std::nullopt;
    }

private slots:
    // The simulator is started once for all tests and held in _sim. If it fails to start, QVERIFY
    // stops the whole run.
    void initTestCase()
    {
        resetConsoleState();
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
    }

    // English is set last, after the channel, address and notifier, so every widget a test builds
    // afterwards takes the English texts.
    void init()
    {
        resetConsoleState();
        switchChannel(QStringLiteral("lan"));
        switchLanIp(kHost);
        _notifier = new RecordingNotifier();
        globals::setNotifier(_notifier);
        globals::setLanguage(QStringLiteral("EN"));
    }

    // Chinese is restored and the notifier detached, so later tests in the same process start from
    // the default.
    void cleanup()
    {
        globals::setLanguage(QStringLiteral("CN"));
        globals::setNotifier(nullptr);
    }

    // The window with each side-menu page, and the tabs of the data screen page.
    void everyPageOfTheWindow()
    {
        AppConfig config;
        // This Chinese system name is not among the host texts, so any visible text that shows it
        // counts as Chinese.
        config.systemName = QStringLiteral("一号站点");
        auto window = std::make_unique<MyApp>(config, testContext());
        window->resize(1600, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Waits up to 20 s for the simulator's devices to reach the store, so pages are checked
        // with device rows present.
        QTRY_VERIFY_WITH_TIMEOUT(testDevices().size() > 0, 20000);
        // The five side-menu buttons are named menuItem0 to menuItem4, and each click must make
        // that index the selected page.
        for (int i = 0; i < 5; ++i) {
            window->findChild<QToolButton *>(QStringLiteral("menuItem%1").arg(i))->click();
            QCOMPARE(window->selectedPage(), i);
            // The report page is checked only after a query has filled its table with at least one
            // row, so texts that depend on rows are included.
            if (auto *report = qobject_cast<ReportExportPage *>(window->page(i))) {
                // The alarm log with its captions and the controller's texts.
                report->findChild<QPushButton *>(QStringLiteral("query"))->click();
                QTRY_VERIFY_WITH_TIMEOUT(report->findChild<QTableView *>(QStringLiteral("table"))->model()->rowCount() > 0, 20000);
            }
            // Each of the four data-screen tabs is checked on its own, before the whole page is
            // checked.
            if (auto *screens = qobject_cast<DashBoardPage *>(window->page(i))) {
                for (int tab = 0; tab < 4; ++tab) {
                    screens->selectTab(tab);
                    expectEnglish(window.get(), QStringLiteral("data screen tab %1").arg(tab));
                }
            }
            shot(window.get(), QStringLiteral("english-page-%1.png").arg(i));
            // The check runs on the whole window, not just the page, so the menu and title texts
            // are covered on every page.
            expectEnglish(window.get(), QStringLiteral("page %1").arg(i));
        }
    }

    // The pages and dialogs that open over the window.
    void everyDialogAndDetailPage()
    {
        AppConfig config;
        auto window = std::make_unique<MyApp>(config, testContext());
        window->resize(1600, 1000);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(testDevices().size() > 0, 20000);
        const std::optional<DeviceDetailCustom> th = firstOf(QStringLiteral("TEMPERATURE_HUMIDITY"));
        const std::optional<DeviceDetailCustom> ups = firstOf(QStringLiteral("UPS"));
        // Both a temperature-humidity device and a UPS must exist, because the openers below
        // dereference th and ups.
        QVERIFY(th && ups);

        using Opener = std::function<QWidget *(QWidget *parent)>;
        // Each opener builds one widget under the given parent. The loop below gives each one a
        // fresh host.
        const QList<std::pair<QString, Opener>> openers{
            {QStringLiteral("device multi-select dialog"),
             [th](QWidget *parent) -> QWidget * {
                 return new DeviceMultiSelectDialog(testDevices(), {*th}, parent);
             }},
            {QStringLiteral("cloud gateway dialog"),
             [&window](QWidget *parent) -> QWidget * { return new CloudGatewayDialog(window->context(), parent); }},
            {QStringLiteral("gateway switch dialog"),
             [&window](QWidget *parent) -> QWidget * { return new GatewaySwitchDialog(window->context(), parent); }},
            {QStringLiteral("all hosts dialog"),
             [&window](QWidget *parent) -> QWidget * {
                 return new FleetDialog(window->context(), nullptr, nullptr, parent);
             }},
            {QStringLiteral("component create dialog"),
             [](QWidget *parent) -> QWidget * { return new ComponentCreateDialog({}, parent); }},
            {QStringLiteral("sensor choice dialog"),
             [th](QWidget *parent) -> QWidget * {
                 return new SelectionDialog({SelectableItem{th->deviceDetail.id, th->deviceDetail.name, Qt::red, 1.0, false}},
                                            parent);
             }},
            {QStringLiteral("threshold dialog"),
             [this](QWidget *parent) -> QWidget * {
                 // The four threshold fields point into _texts, a member that lives as long as the
                 // test object and so outlives the dialog.
                 return new TempHumiSettingsDialog(&_texts[0], &_texts[1], &_texts[2], &_texts[3], true, false, parent);
             }},
            {QStringLiteral("rename dialog"),
             [th](QWidget *parent) -> QWidget * { return new RenameDeviceDialog(th->deviceDetail.name, parent); }},
            {QStringLiteral("query settings dialog"),
             [](QWidget *parent) -> QWidget * { return new QuerySettingsDialog(20, 5, parent); }},
            {QStringLiteral("date picker"),
             [](QWidget *parent) -> QWidget * { return new DatePickerDialog(QDate(2024, 5, 20), parent); }},
            {QStringLiteral("time picker"),
             [](QWidget *parent) -> QWidget * { return new TimePickerDialog(QTime(8, 30), parent); }},
            {QStringLiteral("report page"),
             [&window](QWidget *parent) -> QWidget * { return new ReportExportPage(window->context(), parent); }},
            {QStringLiteral("temperature-humidity detail page"),
             [&window, th](QWidget *parent) -> QWidget * {
                 return new DeviceDetailPage(window->context(), th->deviceDetail, *th, {}, parent);
             }},
            {QStringLiteral("UPS page"),
             [&window, ups](QWidget *parent) -> QWidget * {
                 return new UpsDetailPage(window->context(), ups->deviceDetail, parent);
             }},
        };
        // Each opener gets its own host, which is deleted at the end of its iteration together
        // with the child it made.
        for (const auto &[what, open] : openers) {
            auto host = std::make_unique<QWidget>();
            host->resize(1400, 900);
            QWidget *shown = open(host.get());
            // Pages are stretched over the host. Dialogs are windows of their own and keep their
            // own size.
            if (!shown->isWindow())
                shown->setGeometry(host->rect());
            host->show();
            shown->show();
            // Waits on the shown widget's top-level window, which for a page is the host.
            QVERIFY(QTest::qWaitForWindowExposed(shown->window()));
            // Spaces in the name become hyphens, so "date picker" is saved as
            // english-date-picker.png.
            shot(shown->window(), QStringLiteral("english-%1.png").arg(QString(what).replace(QLatin1Char(' '), QLatin1Char('-'))));
            // Only the shown widget's subtree is checked, not the empty host around it.
            expectEnglish(shown, what);
        }
    }

    // The statistics view with its three tabs and its dialogs.
    void statisticsViewAndItsDialogs()
    {
        // One record with a millisecond timestamp under "c", a temperature under "t" and a
        // humidity under "h".
        QList<QJsonObject> records{QJsonObject{{QStringLiteral("c"), 1716192000000.0}, {QStringLiteral("t"), 23.5},
                                               {QStringLiteral("h"), 45.0}}};
        // Both fetchers are coroutines that complete at once with fixed lists. The view receives
        // them through the event loop, so the checks below use QTRY.
        auto daily = [](QString) -> QCoro::Task<std::optional<QList<DailyAverage>>> {
            co_return QList<DailyAverage>{DailyAverage{QStringLiteral("2024-05-01"), 22.0, 40.0}};
        };
        auto hourly = [](QString) -> QCoro::Task<std::optional<QList<HourlyAverage>>> {
            co_return QList<HourlyAverage>{HourlyAverage{8, 22.0, 40.0}, HourlyAverage{20, 21.0, 42.0}};
        };
        QWidget host;
        host.resize(1000, 700);
        // The view is a child of host and is destroyed with it at the end of the test.
        auto *view = new HumidityTemperatureStatsWidget(records, daily, hourly, &host, QDate(2024, 5, 20));
        view->setGeometry(0, 0, 900, 520);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Each of the three tabs is checked once the daily list has arrived.
        for (int tab = 0; tab < 3; ++tab) {
            view->setTab(tab);
            QTRY_VERIFY(!view->dailyAverages().isEmpty());
            expectEnglish(&host, QStringLiteral("statistics tab %1").arg(tab));
        }
        view->setTab(1);
        // Picking 1 May on tab 1 loads the hourly averages, which are shown as buttons named
        // hourRow.
        view->selectDay(QDate(2024, 5, 1));
        QTRY_VERIFY(!view->hourlyAverages().isEmpty());
        expectEnglish(&host, QStringLiteral("statistics hourly list"));
        QVERIFY(!view->findChildren<QPushButton *>(QStringLiteral("hourRow")).isEmpty());
        // Clicking the first hour row opens the hour detail dialog, which openDialog returns once
        // it is visible.
        view->findChildren<QPushButton *>(QStringLiteral("hourRow")).first()->click();
        QTRY_VERIFY(view->openDialog() && view->openDialog()->isVisible());
        expectEnglish(view->openDialog(), QStringLiteral("hour detail dialog"));
        // Opening the day chart for the first daily average replaces the open dialog with the
        // hourly analysis dialog.
        view->openDayChart(view->dailyAverages().first());
        QTRY_VERIFY(view->openDialog() && view->openDialog()->isVisible());
        expectEnglish(view->openDialog(), QStringLiteral("hourly analysis dialog"));
    }

private:
    QString _texts[4] = {QStringLiteral("30"), QStringLiteral("10"), QStringLiteral("80"), QStringLiteral("20")};
};

// QTEST_MAIN creates the application and runs each private slot between init and cleanup. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEnglishTexts)
#include "tst_englishtexts.moc"
