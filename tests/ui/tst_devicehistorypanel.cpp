/*
 * Exercises the history panel on its own, against a host simulator whose history module and each
 * controller read the same fixed clock. Each test calls open() first. It builds a
 * HistoryController from a device's site-model entry, puts a panel for it into a fresh window, and
 * only then calls initTime. Tests then drive the controller directly, or click the query bar's
 * paging buttons. They check what the panel shows: the page counter, which buttons are enabled,
 * the failure or empty notice, or the table. cleanup waits for every pending query to finish
 * before it tears down the window and the controller, then restores the CN language.
 */
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include "TestSupport.h"
#include "bean/DeviceDetailCustom.h"
#include "detailviews/DeviceHistoryPanel.h"
#include "detailviews/HistoryQueryBar.h"
#include "history/HistoryController.h"
#include "historyviews/BusyIndicator.h"
#include "modules/HistoryModule.h"
#include "SiteModel.h"
#include "theme/Theme.h"

using hostsim::HistoryModule;

namespace {

// Simulated host for every test here; init switches the LAN address and channel to it before each
// test.
const QString kHost = QStringLiteral("127.0.0.165");

// One pinned instant, handed to both the simulator's history module (as milliseconds since epoch)
// and each controller, so neither reads the real clock.
QDateTime simNow()
{
    return QDateTime(QDate(2024, 5, 20), QTime(12, 0));
}

} // namespace

// The history section of the detail page on its own: it follows the
// controller it is handed, without a page around it.
class TestDeviceHistoryPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;
    // Fresh top-level window per test, 1400x900; the panel is its child, so resetting it deletes
    // the panel too.
    std::unique_ptr<QWidget> _window;
    // Created by open(); cleanup resets _window before this, so the panel, which was handed this
    // controller in its constructor, is gone before the controller is.
    std::unique_ptr<HistoryController> _history;
    // Owned by _window through Qt parenting; it dangles after cleanup until open() assigns it
    // again.
    DeviceHistoryPanel *_panel = nullptr;

    // Dereferences fromJson's result, so the id must exist in the simulator's site model. initTime
    // is called last, once the panel already follows the controller and is shown at the window's
    // size.
    void open(const QString &id)
    {
        const DeviceDetailCustom entry = *DeviceDetailCustom::fromJson(_sim->siteModel().device(id));
        _history = std::make_unique<HistoryController>(*testContext().api, entry.deviceDetail, entry.productType,
                                                       [] { return simNow(); });
        _panel = new DeviceHistoryPanel(*_history, *testContext().api, entry.deviceDetail, entry.productType,
                                        _window.get());
        _panel->resize(_window->size());
        _panel->show();
        _history->initTime();
    }

    // Finds a paging button by object name through the query bar; it can return null, which the
    // click loop catches with QVERIFY2 before clicking.
    QPushButton *button(const char *name) const { return _panel->queryBar()->pagingButton(QLatin1String(name)); }

    // Polls until the controller has no query in flight, failing the test after 30 s.
    void waitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(_history->pendingQueries() == 0, 30000); }

private slots:
    void initTestCase()
    {
        theme::install(*qApp);
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
        // Pins the history module's clock to simNow so the data served matches the controller's
        // time range.
        _sim->module<HistoryModule>()->setClock([] { return simNow().toMSecsSinceEpoch(); });
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        // Tests switch the HTTP mode and data override, so both go back to their defaults before
        // the next one.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        _sim->module<HistoryModule>()->setDataOverride(std::nullopt);
        _window = std::make_unique<QWidget>();
        _window->resize(1400, 900);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    void cleanup()
    {
        // _history is null when a test never called open(), so there is nothing to wait for.
        if (_history)
            waitIdle();
        _window.reset();
        _history.reset();
        // Some tests switch to EN; the next test expects CN again.
        globals::setLanguage(QStringLiteral("CN"));
    }

    // Each paging button is live exactly when the controller's rule lets it
    // move, and moves the way its name says.
    void pagingButtonsFollowTheController_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("totalPages");   // "" keeps the default
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QList<bool>>("enabled");   // prev, next, first, last
        // With no clicks and the default page count, the counter reads "1 / 100" and only next and
        // last are live.
        QTest::newRow("opening") << QStringList{} << "" << "1 / 100" << QList<bool>{false, true, false, true};
        QTest::newRow("next") << QStringList{"nextButton"} << "" << "2 / 100" << QList<bool>{true, true, true, true};
        QTest::newRow("last") << QStringList{"lastButton"} << "" << "100 / 100" << QList<bool>{true, false, true, false};
        QTest::newRow("last, previous") << QStringList{"lastButton", "prevButton"} << "" << "99 / 100"
                                        << QList<bool>{true, true, true, true};
        QTest::newRow("last, first") << QStringList{"lastButton", "firstButton"} << "" << "1 / 100"
                                     << QList<bool>{false, true, false, true};
        // A page count of "1" leaves nowhere to move, so all four buttons are disabled.
        QTest::newRow("one page") << QStringList{} << "1" << "1 / 1" << QList<bool>{false, false, false, false};
        QTest::newRow("two pages, next") << QStringList{"nextButton"} << "2" << "2 / 2"
                                         << QList<bool>{true, false, true, false};
    }
    void pagingButtonsFollowTheController()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, totalPages);
        QFETCH(QString, counter);
        QFETCH(QList<bool>, enabled);
        open(QStringLiteral("wd-022"));
        // Only rows with a page count replace the default of 100 that the other rows see.
        if (!totalPages.isEmpty())
            _history->applyQuerySettings(QStringLiteral("24"), totalPages);
        for (const QString &name : clicks) {
            QPushButton *b = button(qPrintable(name));
            // Each click must land on an enabled button, so a row also checks that the button was
            // live at that step.
            QVERIFY2(b && b->isEnabled(), qPrintable(name));
            QTest::mouseClick(b, Qt::LeftButton);
        }
        QCOMPARE(_panel->queryBar()->counterLabel()->text(), counter);
        const QList<bool> shown{button("prevButton")->isEnabled(), button("nextButton")->isEnabled(),
                                button("firstButton")->isEnabled(), button("lastButton")->isEnabled()};
        QCOMPARE(shown, enabled);
        // The label must match the controller's own state, formatted as "current / total".
        QCOMPARE(QString::number(_history->currentPage()) + QStringLiteral(" / ") + QString::number(_history->totalPages()),
                 counter);
    }

    // A failed query is told until something else comes: another language
    // shows the notice again in that language, not a spinner for a query
    // nobody is waiting on; Retry asks again and the rows replace it.
    void failureNoticeOutlivesALanguageSwitch()
    {
        // The host is unreachable before the panel opens, so the first query fails.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        open(QStringLiteral("sm-011"));
        QSignalSpy retried(_panel, &DeviceHistoryPanel::retryRequested);
        _history->queryHistoryDataNow();
        // The retry button appears only once the failure notice is shown.
        QTRY_VERIFY_WITH_TIMEOUT(_panel->findChild<QPushButton *>(QStringLiteral("historyRetry")), 30000);
        globals::setLanguage(QStringLiteral("EN"));
        // The view shown now, not the one on its way out.
        QWidget *view = _panel->historyView();
        QVERIFY(!qobject_cast<BusyIndicator *>(view));
        QCOMPARE(view->objectName(), QStringLiteral("historyFailure"));
        auto *text = view->findChild<QLabel *>(QStringLiteral("historyFailureText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("The host cannot be reached; no history was read"));

        // The host is back before Retry, so the repeated query succeeds and a table replaces the
        // notice.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("historyRetry")), Qt::LeftButton);
        // The click reaches the test as exactly one retryRequested signal.
        QCOMPARE(retried.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QTableView *>(_panel->historyView()), 30000);
        globals::setLanguage(QStringLiteral("CN"));
        // Switching the language back keeps the table; the earlier failure does not come back.
        QVERIFY(qobject_cast<QTableView *>(_panel->historyView()));
    }

    // A range the host holds nothing for is said so, in the language shown,
    // instead of a spinner waiting for a query that has already answered;
    // records arriving later replace the notice.
    void emptyRangeIsToldNotAwaited()
    {
        // Set before opening, so the first query for this device gets the override's answer
        // instead of the module's normal data.
        _sim->module<HistoryModule>()->setDataOverride(std::make_pair(qint64(0), QString()));
        open(QStringLiteral("sm-011"));
        _history->queryHistoryDataNow();
        QTRY_VERIFY_WITH_TIMEOUT(_panel->historyView() && _panel->historyView()->objectName() == QLatin1String("historyEmpty"),
                                 30000);
        // The empty notice must have replaced the spinner, not sat beside it anywhere in the
        // panel.
        QVERIFY(!_panel->findChild<BusyIndicator *>());
        globals::setLanguage(QStringLiteral("EN"));
        auto *empty = qobject_cast<QLabel *>(_panel->historyView());
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("No history data"));

        // With the override cleared, the next query returns records and the table replaces the
        // notice.
        _sim->module<HistoryModule>()->setDataOverride(std::nullopt);
        _history->queryHistoryDataNow();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QTableView *>(_panel->historyView()), 30000);
    }

    // The table's header has the history table's look (accent captions),
    // not the plain header's: its role must be in place before the header
    // is first polished.
    void tableHeaderHasTheHistoryLook()
    {
        open(QStringLiteral("wd-022"));
        _history->queryHistoryDataNow();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QTableView *>(_panel->historyView()), 30000);
        QHeaderView *header = qobject_cast<QTableView *>(_panel->historyView())->horizontalHeader();
        // The header must be laid out with a width before grab() can capture its captions.
        QTRY_VERIFY(header->isVisible() && header->width() > 0);
        const QImage image = header->grab().toImage();
        const QColor accent = theme::color(theme::Role::AccentHover);
        // Pixels count as accent when the summed channel distance is under 40. For example,
        // (110,140,205) against (100,150,200) gives 10+10+5 = 25, so it counts.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
        };
        int accentPixels = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                accentPixels += near(image.pixelColor(x, y), accent) ? 1 : 0;
        // More than 20 accent pixels means the captions were painted in the accent colour; the
        // count is printed on failure.
        QVERIFY2(accentPixels > 20, qPrintable(QString::number(accentPixels)));
    }
};

QTEST_MAIN(TestDeviceHistoryPanel)
#include "tst_devicehistorypanel.moc"
