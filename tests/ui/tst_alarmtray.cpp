/*
 * Drives the alarm tray, the device badge and the alarm journal view against a live
 * AlarmAnnunciator, mostly with a FakeSoundPlayer and once with the real QtAlarmSoundPlayer. Each
 * test raises alarms on the annunciator, reads what the tray menu, tooltip, badge or journal table
 * shows, and acts through them as an operator would. It then checks the annunciator's counts and
 * the player's state. The tray menu is rebuilt only by refresh() or by the menu's aboutToShow, so
 * tests call one of them before they look at it.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "FakeSoundPlayer.h"
#include "TestSupport.h"
#include "alarm/AlarmAnnunciator.h"
#include "alarmviews/AlarmBadge.h"
#include "alarm/AlarmJournal.h"
#include "alarmviews/AlarmJournalView.h"
#include "alarm/JournalTableModel.h"
#include "alarm/AlarmSettings.h"
#include "alarm/AlarmSoundPlayer.h"
#include "alarmviews/AlarmTray.h"
#include "alarmviews/QtAlarmSoundPlayer.h"
#include "app/Globals.h"
#include "reportviews/ReportOutput.h"

#include "../report/ReportTestTools.h"

namespace {

// Searches the menu depth-first, submenus included, for the first action whose text contains part
// as a substring, and returns nullptr when nothing matches; callers that trigger the result at
// once rely on the item being there.
QAction *findAction(QMenu *menu, const QString &part)
{
    for (QAction *a : menu->actions()) {
        if (a->text().contains(part))
            return a;
        // A submenu's own title is tested before its items, so a title that contains part wins
        // over anything inside it.
        if (a->menu())
            if (QAction *inner = findAction(a->menu(), part))
                return inner;
    }
    return nullptr;
}

} // namespace

class TestAlarmTray : public QObject
{
    Q_OBJECT

    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(3, 0));

private slots:
    // Menu texts below are matched in Chinese, so the language is set once before any test builds
    // a tray.
    void initTestCase() { globals::setLanguage(QStringLiteral("ZH")); }

    // The real player on a machine that may have no audio device at all:
    // it either sounds or says why not, and then the alarms say they are
    // silent. It never claims to play while silent.
    void realPlayerSaysWhenItCannotSound()
    {
        QtAlarmSoundPlayer player;   // outlives the annunciator that drives it
        AlarmAnnunciator a;
        a.setSoundPlayer(&player);
        a.raise(QStringLiteral("机房-9"), AlarmKind::Value, QStringLiteral("温度过高"));
        QCOMPARE(a.unacknowledgedCount(), 1);
        // Exactly one of the two holds: playing with no failure text, or a failure text while not
        // playing. If both are false this reads false != false and fails, and playing while
        // reporting a failure fails the same way.
        QVERIFY(player.isPlaying() != !player.failure().isEmpty());
        if (!player.failure().isEmpty()) {
            // A player that cannot sound puts the annunciator into PlayerFailed, and the text
            // shown to the operator carries the player's own reason.
            QCOMPARE(a.silence(), AlarmAnnunciator::Silence::PlayerFailed);
            QVERIFY(a.silenceText().contains(player.failure()));
        }
        // The notification body is plain text: & < > come out as entities, and the 500 extra
        // characters are cut back to at most 40 over MaxNotificationChars.
        const QString body = AlarmTray::notificationBody(QStringLiteral("R&D: <b>x</b>") + QString(500, 'y'));
        QVERIFY(!body.contains(QLatin1Char('<')));
        QVERIFY(body.startsWith(QStringLiteral("R&amp;D: &lt;b&gt;x")));
        QVERIFY(body.size() < AlarmTray::MaxNotificationChars + 40);
    }

    void menuAcknowledgesOneOrAll()
    {
        // The player outlives the annunciator, which stops it on the way out.
        FakeSoundPlayer player;
        AlarmAnnunciator a;
        a.setSoundPlayer(&player);
        // The tray is built before the alarms exist; refresh() below is what brings its menu up to
        // date.
        AlarmTray tray(a);
        a.raise(QStringLiteral("机房-1"), AlarmKind::Value, QStringLiteral("温度过高"));
        a.raise(QStringLiteral("机房-2"), AlarmKind::Offline, QStringLiteral("设备离线"));
        a.raise(QStringLiteral("机房-3"), AlarmKind::Value, QStringLiteral("水浸"));
        tray.refresh();
        QVERIFY(findAction(tray.menu(), QStringLiteral("未确认报警：3")));
        QVERIFY(player.isPlaying());

        QAction *one = findAction(tray.menu(), QStringLiteral("机房-2"));
        QVERIFY(one);
        // Triggering one alarm's item acknowledges that device only, so the other two stay
        // counted.
        one->trigger();
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("机房-2")));
        tray.refresh();
        QVERIFY(!findAction(tray.menu(), QStringLiteral("机房-2")));

        // Acknowledging all alarms zeroes the count and also stops the sound; the rebuilt menu
        // then shows its empty-state item.
        findAction(tray.menu(), QStringLiteral("全部确认"))->trigger();
        QCOMPARE(a.unacknowledgedCount(), 0);
        QVERIFY(!player.isPlaying());
        tray.refresh();
        QVERIFY(findAction(tray.menu(), QStringLiteral("没有未确认的报警")));
    }

    // The menu is rebuilt when it opens, not on every alarm; what it shows
    // when opened is the annunciator's state of that moment.
    void menuOpenedAfterAlarmsShowsThem()
    {
        AlarmAnnunciator a;
        AlarmTray tray(a);
        // The spy exists before the raise, so the settle signal that follows it is caught; the
        // tooltip is only checked once that signal has come.
        QSignalSpy settled(&a, &AlarmAnnunciator::alarmsSettled);
        a.raise(QStringLiteral("机房-7"), AlarmKind::Value, QStringLiteral("温度过高"));
        QVERIFY(settled.wait());
        QVERIFY(tray.trayIcon()->toolTip().contains(QStringLiteral("1 条未确认报警")));
        // Emitting aboutToShow stands for the operator opening the menu, which is when the menu is
        // rebuilt.
        emit tray.menu()->aboutToShow();
        QVERIFY(findAction(tray.menu(), QStringLiteral("未确认报警：1")));
        QVERIFY(findAction(tray.menu(), QStringLiteral("机房-7")));

        a.acknowledgeAll();
        QVERIFY(settled.wait());
        emit tray.menu()->aboutToShow();
        QVERIFY(findAction(tray.menu(), QStringLiteral("没有未确认的报警")));
        QVERIFY(!findAction(tray.menu(), QStringLiteral("机房-7")));
    }

    void muteFromMenuShowsTimeLeftAndKeepsCount()
    {
        FakeSoundPlayer player;
        qint64 steady = 0;
        AlarmAnnunciator a;
        // The mute timer reads this injected clock, so advancing steady moves time without
        // waiting.
        a.setMonotonicClock([&steady] { return steady; });
        a.setSoundPlayer(&player);
        AlarmTray tray(a);
        a.raise(QStringLiteral("UPS"), AlarmKind::Value, QStringLiteral("市电中断"));
        tray.refresh();
        // Muting for 15 minutes stops the sound but leaves the alarm unacknowledged.
        findAction(tray.menu(), QStringLiteral("15 分钟"))->trigger();
        QVERIFY(!player.isPlaying());
        // 61 s into a 900 s mute leaves 839 s, which the menu shows as 13:59.
        steady += 61 * 1000;
        tray.refresh();
        QVERIFY(findAction(tray.menu(), QStringLiteral("还剩 13:59")));
        QVERIFY(findAction(tray.menu(), QStringLiteral("未确认报警：1")));
        QCOMPARE(AlarmTray::titleWithCount(QStringLiteral("动环"), a.unacknowledgedCount()),
                 QStringLiteral("动环 (1 条未确认报警)"));
        // Ending the mute restarts the sound because the alarm is still unacknowledged.
        findAction(tray.menu(), QStringLiteral("取消静音"))->trigger();
        QVERIFY(player.isPlaying());
    }

    void menuShowsHostTextLiterally()
    {
        AlarmAnnunciator a;
        AlarmTray tray(a);
        a.raise(QStringLiteral("R&D"), AlarmKind::Value, QStringLiteral("<b>x</b>"));
        tray.refresh();
        // Qt menus read a single & as a shortcut mark, so the host name R&D must appear doubled in
        // the action text to show literally; the markup in the message stays as plain characters.
        QAction *item = findAction(tray.menu(), QStringLiteral("R&&D"));
        QVERIFY(item);
        QVERIFY(item->text().contains(QStringLiteral("<b>x</b>")));

        const QString body = AlarmTray::notificationBody(QStringLiteral("R&D: <b>x</b>") + QString(500, 'y'));
        QVERIFY(!body.contains(QLatin1Char('<')));
        QVERIFY(body.startsWith(QStringLiteral("R&amp;D: &lt;b&gt;x")));
        QVERIFY(body.size() < AlarmTray::MaxNotificationChars + 40);
    }

    void badgeFollowsItsDeviceAndAcknowledges()
    {
        AlarmAnnunciator a;
        QWidget card;
        // The badge watches THS-01 only and starts hidden while that device has no alarm.
        AlarmBadge badge(a, QStringLiteral("THS-01"), &card);
        card.show();
        QVERIFY(badge.isHidden());
        a.raise(QStringLiteral("THS-02"), AlarmKind::Value, {});
        // The badge looks once the changes settle: an unrelated device's
        // alarm leaves it hidden.
        QSignalSpy settled(&a, &AlarmAnnunciator::alarmsSettled);
        // alarmsSettled comes after raise returns, so this spy, made after the raise, still sees
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!settled.isEmpty(), 10000);
        QVERIFY(badge.isHidden());
        // The badge matches on the fourth argument, not on the first, so this alarm belongs to
        // THS-01 even though its first argument is 7.
        a.raise(QStringLiteral("7"), AlarmKind::Value, {}, QStringLiteral("THS-01"));
        QTRY_VERIFY_WITH_TIMEOUT(!badge.isHidden(), 10000);
        // Clicking the badge acknowledges its own device and hides the badge, while THS-02's alarm
        // stays unacknowledged.
        QTest::mouseClick(&badge, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(badge.isHidden(), 10000);
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("THS-01")));
        QVERIFY(a.hasUnacknowledged({}, QStringLiteral("THS-02")));
    }

    void journalViewFiltersAndExports()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("127.0.0.1"));
        AlarmAnnunciator a;
        a.setJournal(&journal);
        a.setConsoleName(QStringLiteral("值班台"));
        a.raise(QStringLiteral("机房-1"), AlarmKind::Value, QStringLiteral("温度过高"));
        a.raise(QStringLiteral("配电-2"), AlarmKind::Offline, QStringLiteral("设备离线"));
        // Two raises and one acknowledgement give three journal rows, which the view's first load
        // must show.
        a.acknowledgeDevice({}, QStringLiteral("机房-1"));
        // Waiting here lets the view read all three rows, not just the ones already written.
        journal.waitForWrites();

        AlarmJournalView view(journal, testStorage());
        QSignalSpy loaded(&view, &AlarmJournalView::loaded);
        view.reload();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && view.model()->rowCount() == 3, 30000);

        view.deviceFilter()->setText(QStringLiteral("机房"));
        // The device filter keeps the 机房 rows, and the state filter, found by its item data, keeps
        // only the acknowledgement. That leaves one row, which also records the console name set
        // above.
        view.stateFilter()->setCurrentIndex(view.stateFilter()->findData(int(JournalEvent::Acknowledged)));
        QTRY_VERIFY_WITH_TIMEOUT(view.model()->rowCount() == 1 && view.rows().constFirst().console == QStringLiteral("值班台"),
                                 30000);

        // Through the console's spreadsheet export, with the save dialog answered.
        const QString path = dir.filePath(QStringLiteral("journal.xlsx"));
        QString suggested;
        // Stands in for the save dialog: it records the suggested name and answers with a path in
        // the temporary directory. It is reset after the export so later tests get the normal
        // chooser.
        reportoutput::setSavePathChooser([&](QWidget *, const QString &s) {
            suggested = s;
            return path;
        });
        QSignalSpy exported(&view, &AlarmJournalView::exported);
        view.exportButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(exported.count(), 1, 30000);
        reportoutput::setSavePathChooser({});
        QCOMPARE(exported.at(0).at(0).toString(), path);
        QVERIFY(QFileInfo(suggested).fileName().startsWith(QStringLiteral("alarm_journal_")));
        const QList<QStringList> sheet = reporttest::xlsxRows(path);
        // A header row plus the single filtered row, so the export follows the filter; columns 1,
        // 2 and 4 hold device, state and console.
        QCOMPARE(sheet.size(), 2);
        QCOMPARE(sheet[1].at(1), QStringLiteral("机房-1"));
        QCOMPARE(sheet[1].at(2), QStringLiteral("已确认"));
        QCOMPARE(sheet[1].at(4), QStringLiteral("值班台"));
    }

    // The view says how many rows match in all, pages through them, and
    // exports every one of them, not the page on screen.
    void journalViewPagesAndExportsEveryMatchingRow()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("127.0.0.1"));
        // 1203 rows one second apart, so the device index grows with time.
        for (int i = 0; i < 1203; ++i) {
            JournalEntry e;
            e.time = now.addSecs(i);
            e.device = QStringLiteral("设备-%1").arg(i);
            e.event = JournalEvent::Raised;
            e.message = QStringLiteral("报警");
            journal.append(e);
        }
        journal.waitForWrites();
        AlarmJournalView view(journal, testStorage());
        // Only one page is loaded into the model, while total() counts every match.
        QTRY_VERIFY_WITH_TIMEOUT(view.total() == 1203 && view.model()->rowCount() == AlarmJournalView::PageRows, 30000);
        QCOMPARE(view.summary()->text(), QStringLiteral("共 1203 条"));
        // Three pages with 203 rows on the last one means PageRows is 500: 1203 − 2 × 500 = 203.
        QCOMPARE(view.pageCount(), 3);
        view.nextButton()->click();
        view.nextButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(view.page() == 2 && view.model()->rowCount() == 203, 30000);
        // The last row of the last page is the oldest entry, so pages run from newest to oldest.
        QCOMPARE(view.rows().constLast().device, QStringLiteral("设备-0"));
        QVERIFY(!view.nextButton()->isEnabled());

        const QString path = dir.filePath(QStringLiteral("all.xlsx"));
        reportoutput::setSavePathChooser([&](QWidget *, const QString &) { return path; });
        QSignalSpy exported(&view, &AlarmJournalView::exported);
        view.exportButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(exported.count(), 1, 30000);
        reportoutput::setSavePathChooser({});
        // One header row plus all 1203 rows, not just the 500 on screen.
        QCOMPARE(reporttest::xlsxRows(path).size(), 1203 + 1);
    }

    // Each preference box writes its own setting over what is stored now:
    // changing the stale minutes does not bring back a sound the tray
    // has just switched off.
    void journalViewWritesOnlyTheSettingChanged()
    {
        resetConsoleState();
        AlarmSettings on;
        on.soundEnabled = true;
        on.save(testStorage());
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("127.0.0.1"));
        AlarmJournalView view(journal, testStorage());
        QVERIFY(view.soundBox()->isChecked());
        // Acts as the tray would: reloads the store and turns sound off while the open view's
        // sound box is still checked.
        AlarmSettings off = AlarmSettings::load(testStorage());
        off.soundEnabled = false;
        off.save(testStorage());   // as the tray menu does
        // Changing only the stale minutes must write that one field over what is stored now, so
        // sound stays off and the new minutes are kept.
        view.staleBox()->setValue(view.staleBox()->value() + 3);
        QCOMPARE(AlarmSettings::load(testStorage()).soundEnabled, false);
        QCOMPARE(AlarmSettings::load(testStorage()).staleMinutes, view.staleBox()->value());
    }
};

QTEST_MAIN(TestAlarmTray)
#include "tst_alarmtray.moc"
