/*
 * Exercises the overlay notification stack against a 900×600 window whose page child fills it.
 * init empties the overlay's static item list and builds the window; cleanup disposes the overlay
 * and replaces its clock and scheduler, since both are static and would otherwise carry into the
 * next test. Tests that call takeTimeInHand swap the overlay's clock and per-item timers for
 * test-held ones, so an item expires only when the test moves clockNow or calls a recorded fire
 * function. The other tests run on real timers and wait with QTRY.
 */
#include <algorithm>
#include <functional>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <QMessageBox>

#include "TestSupport.h"
#include "widgets/OverlaySnackBar.h"
#include "widgets/SnackBar.h"
#include "widgets/WidgetNotifier.h"

// Where a notification's bottom edge sits, measured up from the window's bottom.
static int bottomGap(const SnackBarItem &item)
{
    // Qt's bottom() is y + height - 1, hence the extra 1: an entry whose last row is 591 in a
    // 600-high window gives 600 - 591 - 1 = 8 free rows below it.
    QWidget *window = item.entry->parentWidget();
    return window->height() - item.entry->geometry().bottom() - 1;
}

class TestOverlay : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        resetConsoleState();
        // The overlay's items live in static state, so each test starts from an empty list.
        OverlaySnackBar::clearAll();
        window = new QWidget();
        window->resize(900, 600);
        page = new QWidget(window);
        page->setGeometry(0, 0, 900, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup()
    {
        OverlaySnackBar::dispose();
        // Clock and scheduler are static, so whatever takeTimeInHand installed is replaced here
        // before the next test runs.
        OverlaySnackBar::setScheduler({});
        OverlaySnackBar::setClock({});
        due.clear();
        // Deleting the window also deletes page, its child, and the QPointer field then reads
        // null.
        delete window;
    }

    // Host text with markup: shown as the characters it is, in every notice.
    void hostMarkupIsShownLiterally()
    {
        const QString markup = QStringLiteral("<b>boss</b><img src=\"http://127.0.0.1/x.png\">");
        OverlaySnackBar::show(markup, page);
        // The entry pointer is checked before its labels are read.
        QVERIFY(!OverlaySnackBar::items().empty() && OverlaySnackBar::items().front().entry);
        const QList<QLabel *> overlayLabels = OverlaySnackBar::items().front().entry->findChildren<QLabel *>();
        QVERIFY(!overlayLabels.isEmpty());
        // Every label in the entry must be plain text, not just the one holding the message.
        for (QLabel *label : overlayLabels)
            QCOMPARE(label->textFormat(), Qt::PlainText);

        WidgetNotifier notifier;
        notifier.showSnackBar(SnackBarRequest{markup}, page);
        SnackBar *bar = SnackBar::current(window);
        QVERIFY(bar);
        // contains rather than equality, so the bar may add its own text around the markup.
        QVERIFY(bar->text().contains(markup));
        for (QLabel *label : bar->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);

        notifier.showMiddleDialog(markup, page);
        QMessageBox *box = nullptr;
        // The message box is polled for, so it may only appear once the event loop runs; endsWith
        // leaves room for a prefix before the host text.
        QTRY_VERIFY((box = window->findChild<QMessageBox *>()) != nullptr);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->text().endsWith(markup));
        box->close();
    }

    void burstStacksInFixedSlots()
    {
        OverlaySnackBar::show(QStringLiteral("❌ 推送连接失败：one"), page);
        OverlaySnackBar::show(QStringLiteral("❌ 推送连接失败：two"), page);
        OverlaySnackBar::show(QStringLiteral("❌ 推送连接失败：three"), page);
        const auto &items = OverlaySnackBar::items();
        QCOMPARE(items.size(), size_t(3));
        // Slots sit 56 pixels apart, counted up from the bottom in show order: 8, 8 + 56 = 64, 64
        // + 56 = 120.
        QCOMPARE(bottomGap(items[0]), 8);
        QCOMPARE(bottomGap(items[1]), 64);
        QCOMPARE(bottomGap(items[2]), 120);
        for (const SnackBarItem &item : items) {
            QCOMPARE(item.entry->width(), 300);
            // Each entry is 300 wide with a 16-pixel right margin; the -1 has the same cause as in
            // bottomGap, since right() is x + width - 1.
            QCOMPARE(window->width() - item.entry->geometry().right() - 1, 16);
            QVERIFY(item.entry->isVisible());
        }
        QCOMPARE(items[0].entry->findChild<QLabel *>()->text(), QStringLiteral("❌ 推送连接失败：one"));
        QVERIFY(items[0].id != items[1].id);
        // All go about 800 ms after they appeared; nothing is left behind.
        QTRY_VERIFY(OverlaySnackBar::items().empty());
        // The frame check proves the entry widgets are destroyed, not only dropped from the item
        // list.
        QTRY_VERIFY(window->findChildren<QFrame *>(QStringLiteral("overlaySnackBar")).isEmpty());
    }

    void slotIsTheCountAtCreation()
    {
        // With the scheduler replaced nothing expires by itself, and due gets one entry per show,
        // in show order.
        takeTimeInHand();
        OverlaySnackBar::show(QStringLiteral("a"), page);
        OverlaySnackBar::show(QStringLiteral("b"), page);
        OverlaySnackBar::show(QStringLiteral("c"), page);
        QCOMPARE(due.size(), size_t(3));
        QCOMPARE(due[1].delayMs, OverlaySnackBar::LifetimeMs);
        due[1].fire();   // the middle one's time is up first
        QCOMPARE(OverlaySnackBar::items().size(), size_t(2));
        QCOMPARE(OverlaySnackBar::items()[0].entry->findChild<QLabel *>()->text(), QStringLiteral("a"));
        // The remaining ones do not move.
        QCOMPARE(bottomGap(OverlaySnackBar::items()[1]), 120);
        OverlaySnackBar::show(QStringLiteral("d"), page);
        // A slot is the number of items at creation: two remain, so d gets slot 2 although slot 1
        // is free.
        QCOMPARE(OverlaySnackBar::items().back().slot, 2);
    }

    void removalByIdRunsOnce()
    {
        LogCapture logs;
        takeTimeInHand();
        OverlaySnackBar::show(QStringLiteral("x"), page);
        // The id is taken before removal so the log line can be matched against it.
        const QString id = OverlaySnackBar::items().front().id;
        QCOMPARE(due.size(), size_t(1));
        due[0].fire();
        QVERIFY(OverlaySnackBar::items().empty());
        QVERIFY(logs.contains(QStringLiteral("OverlaySnackBar: 条目") + id + QStringLiteral("已删除，剩余: 0")));
        logs.clear();
        due[0].fire();   // a late second call finds nothing
        // A second fire for an id already removed logs nothing, so a repeated timer has no visible
        // effect.
        QVERIFY(!logs.contains(QStringLiteral("已删除")));
    }

    // The sweep before every show takes out what outlived its time or lost
    // its screen, and nothing younger.
    void sweepBeforeShow_data()
    {
        QTest::addColumn<bool>("closeScreen");
        QTest::addColumn<int>("agedMs");
        QTest::addColumn<bool>("swept");
        QTest::newRow("screen closed") << true << 0 << true;
        // The 800 and 799 rows put the age boundary between those two values: an item 800 ms old
        // is swept, one 799 ms old stays.
        QTest::newRow("time up") << false << 800 << true;
        QTest::newRow("still young") << false << 799 << false;
    }
    void sweepBeforeShow()
    {
        QFETCH(bool, closeScreen);
        QFETCH(int, agedMs);
        QFETCH(bool, swept);
        takeTimeInHand();
        LogCapture logs;
        OverlaySnackBar::show(QStringLiteral("x"), page);
        const QString id = OverlaySnackBar::items().front().id;
        if (closeScreen) {
            // Deleting page takes away the item's screen; page is a QPointer, so it reads null
            // afterwards.
            delete page;
            page = nullptr;
        }
        // Only the test clock moves and no recorded timer is fired, so any removal must come from
        // the sweep run by the next show.
        clockNow = clockNow.addMSecs(agedMs);
        // The second notice goes on window because page may already be deleted.
        OverlaySnackBar::show(QStringLiteral("y"), window);
        const auto &items = OverlaySnackBar::items();
        const bool stillThere = std::any_of(items.cbegin(), items.cend(), [&](const SnackBarItem &i) { return i.id == id; });
        QCOMPARE(stillThere, !swept);
        QCOMPARE(logs.contains(QStringLiteral("OverlaySnackBar: 强制清理条目") + id + QStringLiteral("，原因：超时/无效")), swept);
        QVERIFY(!logs.contains(QStringLiteral("已删除")));   // the sweep did it, not the item's own timer
    }

    void closedScreenIsSkipped()
    {
        LogCapture logs;
        QPointer<QWidget> gone = new QWidget(window);
        // The QPointer reads null after the delete, so show receives a null screen.
        delete gone.data();
        OverlaySnackBar::show(QStringLiteral("late"), gone);
        auto *hidden = new QWidget();   // never shown: not part of a visible window
        OverlaySnackBar::show(QStringLiteral("late"), hidden);
        delete hidden;
        QVERIFY(OverlaySnackBar::items().empty());
        // Each of the two skipped calls logs the skip line once.
        QCOMPARE(logs.lines().count(QStringLiteral("OverlaySnackBar: Context失效，跳过显示")), 2);
    }

    void burstIsBounded()
    {
        for (int i = 0; i < 300; ++i)
            OverlaySnackBar::show(QStringLiteral("error %1").arg(i), page);
        // However many arrive, at most MaxVisible entries are kept at one time.
        QCOMPARE(OverlaySnackBar::items().size(), size_t(OverlaySnackBar::MaxVisible));
        QTRY_VERIFY(OverlaySnackBar::items().empty());
        // Once the burst has expired, the cap no longer blocks a new notice.
        OverlaySnackBar::show(QStringLiteral("after"), page);
        QCOMPARE(OverlaySnackBar::items().size(), size_t(1));
    }

    void longTextIsCutToThreeLines()
    {
        OverlaySnackBar::show(QString(600, QLatin1Char('w')), page);
        const QString shown = OverlaySnackBar::items().front().entry->findChild<QLabel *>()->text();
        // Six hundred characters with no spaces come out as exactly three lines, two newlines,
        // ending in an ellipsis.
        QCOMPARE(shown.count(QLatin1Char('\n')), 2);
        QVERIFY(shown.endsWith(QStringLiteral("…")));
    }

    void clearAllAndDispose()
    {
        LogCapture logs;
        // init starts the periodic sweep; clearAll empties the items but leaves it running, and
        // only dispose stops it.
        OverlaySnackBar::init(*qApp);
        OverlaySnackBar::show(QStringLiteral("a"), page);
        OverlaySnackBar::show(QStringLiteral("b"), page);
        OverlaySnackBar::clearAll();
        QVERIFY(OverlaySnackBar::items().empty());
        QVERIFY(logs.contains(QStringLiteral("OverlaySnackBar: 所有条目已清空")));
        QVERIFY(OverlaySnackBar::isSweepRunning());
        OverlaySnackBar::dispose();
        QVERIFY(!OverlaySnackBar::isSweepRunning());
        // A later show starts the sweep again.
        OverlaySnackBar::show(QStringLiteral("c"), page);
        QVERIFY(OverlaySnackBar::isSweepRunning());
    }

private:
    // The overlay's clock and its per-item timers, in the test's hand.
    struct Due
    {
        // The delay the overlay asked for, as the scheduler received it.
        int delayMs = 0;
        // The callback the overlay wanted run when that delay ends; calling it stands for the
        // timer expiring, and it can be called more than once.
        std::function<void()> fire;
    };
    void takeTimeInHand()
    {
        clockNow = QDateTime(QDate(2026, 1, 5), QTime(8, 0));
        // The clock captures this and returns clockNow when read, so later changes to clockNow are
        // seen on the next read.
        OverlaySnackBar::setClock([this] { return clockNow; });
        OverlaySnackBar::setScheduler(
            [this](int delayMs, QObject *, std::function<void()> fire) { due.push_back({delayMs, std::move(fire)}); });
    }

    QWidget *window = nullptr;
    // A QPointer so that deleting page in sweepBeforeShow, or the window in cleanup, leaves it
    // null instead of dangling.
    QPointer<QWidget> page;
    QDateTime clockNow;
    std::vector<Due> due;
};

QTEST_MAIN(TestOverlay)
#include "tst_overlay.moc"
