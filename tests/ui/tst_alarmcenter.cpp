// The alarms in the main window against a simulated host: a pushed alarm is
// heard, counted in the title, marked on its card and journalled; the card's
// badge and the push records page acknowledge; the journal outlives the
// window. With ENVCONSOLE_ALARM_SHOTS set to a folder, the tray menu, the
// card and the journal view are saved there as pictures.

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QLineEdit>
#include <QTest>
#include <QSystemTrayIcon>
#include <QToolButton>

#include "FakeSoundPlayer.h"
#include "TestSupport.h"
#include "alarmviews/AlarmAckButton.h"
#include "alarmviews/AlarmBadge.h"
#include "alarmviews/AlarmCenter.h"
#include "alarmviews/AlarmJournalView.h"
#include "alarm/JournalTableModel.h"
#include "alarm/OutageRecovery.h"
#include "alarm/AlarmSoundPlayer.h"
#include "alarmviews/AlarmTray.h"
#include "alarmviews/CardAlarmMarks.h"
#include "app/AppConfig.h"
#include "app/Session.h"
#include "cards/DeviceItem.h"
#include "device/DeviceStore.h"
#include "HostSimulator.h"
#include "modules/AlarmLogModule.h"
#include "pages/PushRecordPage.h"
#include "push/PushController.h"
#include "window/MyApp.h"
#include "window/TitleBar.h"
#include "app/AppContext.h"
#include "reportviews/ReportOutput.h"
#include "theme/Theme.h"
#include "../report/ReportTestTools.h"
#include <QTemporaryDir>

namespace {
const QString kHost = QStringLiteral("127.0.0.231");

QJsonObject sample(const QString &id, bool alarm, const QString &message = QStringLiteral("温度过高"))
{
    QJsonObject s;
    s.insert(QStringLiteral("id"), id);
    // The site's own numbering: th-002 is device number 2.
    s.insert(QStringLiteral("address"), QString::number(id.right(3).toInt()));
    s.insert(QStringLiteral("message"), alarm ? message : QString());
    s.insert(QStringLiteral("isAlarm"), alarm);
    s.insert(QStringLiteral("state"), QStringLiteral("online"));
    // A normal reading is within the site's limits, so the host's list
    // agrees that the device is no longer in alarm.
    s.insert(QStringLiteral("temp"), alarm ? 41.5 : 22.0);
    s.insert(QStringLiteral("humi"), 38.0);
    return s;
}

void shoot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("ENVCONSOLE_ALARM_SHOTS");
    if (dir.isEmpty() || !widget)
        return;
    QDir().mkpath(dir);
    QVERIFY(widget->grab().save(QDir(dir).filePath(name)));
}
} // namespace

class TestAlarmCenter : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> sim;
    MyApp *window = nullptr;
    FakeSoundPlayer player;
    qint64 steady = 0;   // the data age clock, when a test drives it

    AlarmCenter *center() const { return window ? window->findChild<AlarmCenter *>() : nullptr; }

    DeviceItem *cardFor(const QString &id) const
    {
        for (DeviceItem *card : window->findChildren<DeviceItem *>())
            if (card->entry().deviceDetail.id == id && card->isVisible())
                return card;
        return nullptr;
    }

    void open()
    {
        AppConfig config;
        config.systemName = QStringLiteral("一号站点");
        window = new MyApp(config, testContext());
        QVERIFY(center());
        player = FakeSoundPlayer();
        center()->setSoundPlayer(&player);
        window->pushController().setTimings(PushTimings{60000, 50});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(cardFor(QStringLiteral("th-002")), 15000);
        // The site starts with devices in alarm and offline: the fetched
        // list announces them. The tests start from a quiet console.
        QTRY_VERIFY_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount() > 0, 15000);
        center()->annunciator().acknowledgeAll();
        QVERIFY(!player.isPlaying());
    }

    void close()
    {
        delete window;
        window = nullptr;
    }

private slots:
    void initTestCase()
    {
        // Pictures for the documentation show the console's own look.
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_ALARM_SHOTS"))
            theme::install(*qApp);
    }

    void init()
    {
        resetConsoleState();
        globals::setLanguage(QStringLiteral("ZH"));
        switchLanIp(kHost);
        // Journals of earlier runs stay in the test data folder: start empty.
        {
            const QString file = AlarmJournal().filePathFor(testSession().route().key());
            for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(file + suffix);
        }
        sim = startSimulator(kHost);
        QVERIFY(sim);
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
        // The host's log holds only what the tests raise or push, so what
        // a reconnect fetches is known.
        sim->module<hostsim::AlarmLogModule>()->setGeneratedLog(false);
    }

    void cleanup()
    {
        close();
        sim.reset();
    }

    void pushedAlarmIsHeardCountedMarkedAndAcknowledgedOnTheCard()
    {
        open();
        QVERIFY(!player.isPlaying());
        const int starts = player.starts;
        sim->pushSample(sample(QStringLiteral("th-002"), true));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral("1 条未确认报警")), 15000);
        // The count is added to the title the window keeps (the host it shows), not put in its place.
        QVERIFY2(window->windowTitle().contains(kHost), qPrintable(window->windowTitle()));

        DeviceItem *card = cardFor(QStringLiteral("th-002"));
        QVERIFY(card);
        CardAlarmMarks *marks = CardAlarmMarks::of(card);
        QVERIFY(marks);
        QTRY_VERIFY_WITH_TIMEOUT(marks->badge()->isVisible(), 15000);
        QVERIFY(!CardAlarmMarks::of(cardFor(QStringLiteral("th-003")))->badge()->isVisible());
        shoot(card, QStringLiteral("alarm-card-unacknowledged.png"));

        sim->pushSample(sample(QStringLiteral("th-004"), true, QStringLiteral("湿度过高")));
        QTRY_COMPARE_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount(), 2, 15000);
        AlarmTray &tray = center()->tray();
        tray.refresh();
        QVERIFY(tray.trayIcon()->toolTip().contains(QStringLiteral("2 条未确认报警")));
        if (!qEnvironmentVariableIsEmpty("ENVCONSOLE_ALARM_SHOTS")) {
            // No tray on a virtual screen: the icon as the tray would show
            // it, beside the menu it opens.
            tray.menu()->adjustSize();
            const QPixmap menu = tray.menu()->grab();
            QWidget strip;
            strip.setStyleSheet(QStringLiteral("background:#2b2b2b;"));
            strip.resize(menu.width() + 56, std::max(menu.height(), 40) + 8);
            auto *icon = new QLabel(&strip);
            icon->setPixmap(tray.trayIcon()->icon().pixmap(32, 32));
            icon->setGeometry(8, 4, 32, 32);
            auto *menuShot = new QLabel(&strip);
            menuShot->setPixmap(menu);
            menuShot->setGeometry(48, 4, menu.width(), menu.height());
            shoot(&strip, QStringLiteral("alarm-tray-menu.png"));
        }

        QTest::mouseClick(marks->badge(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!marks->badge()->isVisible(), 15000);
        QVERIFY(player.isPlaying());   // th-004 still waits
        center()->annunciator().acknowledgeDevice(QStringLiteral("th-004"));
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!marks->badge()->isVisible(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowTitle().contains(QStringLiteral("未确认")), 15000);

        // The journal names this console as the one that acknowledged.
        center()->journal().waitForWrites();
        JournalFilter acks;
        acks.event = JournalEvent::Acknowledged;
        acks.device = QStringLiteral("一号机房温湿度");
        const QList<JournalEntry> rows = center()->journal().queryNow(acks);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].device, QStringLiteral("一号机房温湿度 (2)"));
        QCOMPARE(rows[0].console, QHostInfo::localHostName());

        // Cleared, then back: a new alarm, heard again.
        sim->pushSample(sample(QStringLiteral("th-002"), false));
        sim->pushSample(sample(QStringLiteral("th-002"), true, QStringLiteral("温度再次过高")));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 15000);
        QCOMPARE(player.starts, starts + 2);
        QTRY_VERIFY_WITH_TIMEOUT(marks->badge()->isVisible(), 15000);
    }

    void pushRecordsPageAcknowledgesOneOrAll()
    {
        open();
        for (const QString &id : {QStringLiteral("th-002"), QStringLiteral("th-003"), QStringLiteral("th-004")})
            sim->pushSample(sample(id, true));
        QTRY_COMPARE_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount(), 3, 15000);
        window->findChild<QToolButton *>(QStringLiteral("toolRecords"))->click();
        auto *page = window->findChild<PushRecordPage *>();
        QVERIFY(page);
        auto *button = page->findChild<AlarmAckButton *>();
        QVERIFY(button && button->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(button->text().contains(QStringLiteral("3")) && button->isEnabled(), 15000);

        // One from the menu: the newest alarm first.
        emit button->menu()->aboutToShow();
        QCOMPARE(button->menu()->actions().size(), 3);
        QVERIFY(button->menu()->actions().constFirst()->text().startsWith(QStringLiteral("确认 配电室温湿度 (4)：")));
        button->menu()->actions().constFirst()->trigger();
        QCOMPARE(center()->annunciator().unacknowledgedCount(), 2);
        QVERIFY(!center()->annunciator().hasUnacknowledged(QStringLiteral("th-004")));
        QVERIFY(player.isPlaying());

        button->click();
        QCOMPARE(center()->annunciator().unacknowledgedCount(), 0);
        QVERIFY(!player.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!button->isEnabled(), 15000);
    }

    void staleCardShowsItsAgeAndGreysUntilASampleArrives()
    {
        open();
        DataAgeTracker &ages = center()->ages();
        steady = 0;
        ages.setMonotonicClock([this] { return steady; });
        ages.setThresholdSeconds(300);
        // Silent since the watch began, then a sample: it freshens.
        steady = 10 * 60 * 1000;
        QSignalSpy freshened(&ages, &DataAgeTracker::freshened);
        sim->pushSample(sample(QStringLiteral("th-003"), false));
        QTRY_VERIFY_WITH_TIMEOUT(freshened.contains(QVariantList{QStringLiteral("th-003")}), 15000);

        steady += 7 * 60 * 1000;
        emit center()->cardsShouldLook();
        CardAlarmMarks *marks = CardAlarmMarks::of(cardFor(QStringLiteral("th-003")));
        QVERIFY(marks);
        QVERIFY(marks->ageLabel()->isVisible());
        QCOMPARE(marks->ageLabel()->text(), QStringLiteral("数据 7 分钟前"));
        QVERIFY(marks->valuesGreyed());

        sim->pushSample(sample(QStringLiteral("th-003"), false));
        QTRY_VERIFY_WITH_TIMEOUT(!marks->valuesGreyed(), 15000);
        QVERIFY(!marks->ageLabel()->isVisible());
    }

    // The journal of this host outlives the window; the view finds it again.
    void journalSurvivesARestart()
    {
        open();
        sim->pushSample(sample(QStringLiteral("th-005"), true, QStringLiteral("水浸报警")));
        sim->pushSample(sample(QStringLiteral("th-006"), true, QStringLiteral("烟感报警")));
        QTRY_COMPARE_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount(), 2, 15000);
        center()->annunciator().acknowledgeDevice(QStringLiteral("th-005"));
        sim->pushSample(sample(QStringLiteral("th-005"), false));
        // Acknowledged and cleared: forgotten; th-006 still waits.
        const auto tracked = [this](const QString &id) {
            for (const Alarm &a : center()->annunciator().alarms())
                if (a.subject.deviceId == id)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!tracked(QStringLiteral("th-005")), 15000);
        QVERIFY(tracked(QStringLiteral("th-006")));
        close();

        open();
        center()->openJournalView();
        AlarmJournalView *view = center()->journalView();
        QVERIFY(view);
        view->deviceFilter()->setText(QStringLiteral("电池室温湿度"));
        view->reload();
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), 3, 15000);
        QCOMPARE(view->rows().at(0).event, JournalEvent::Cleared);
        QCOMPARE(view->rows().at(1).event, JournalEvent::Acknowledged);
        QCOMPARE(view->rows().at(2).message, QStringLiteral("水浸报警"));
        view->resize(1000, 420);
        shoot(view, QStringLiteral("alarm-journal-view.png"));
    }

    // Another channel or cloud gateway to the same host keeps its alarms,
    // its sound and its journal; another host starts afresh and ends a mute.
    void sameHostByAnotherRouteKeepsTheAlarms()
    {
        open();
        const QString journalKey = center()->journal().hostKey();
        sim->pushSample(sample(QStringLiteral("th-002"), true));
        QTRY_COMPARE_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount(), 1, 15000);
        QVERIFY(player.isPlaying());
        center()->annunciator().mute(15);

        switchCloudGateway(QStringLiteral("gw-elsewhere"));
        switchCloudGateway(QString());
        QCOMPARE(center()->annunciator().unacknowledgedCount(), 1);
        QVERIFY(center()->annunciator().isMuted());
        QCOMPARE(center()->journal().hostKey(), journalKey);
        QVERIFY(window->windowTitle().contains(QStringLiteral("1 条未确认报警")));

        const QString other = QStringLiteral("127.0.0.232");
        switchLanIp(other);
        QCOMPARE(center()->annunciator().unacknowledgedCount(), 0);
        QVERIFY(!center()->annunciator().isMuted());
        QVERIFY(center()->journal().hostKey() != journalKey);
        QCOMPARE(center()->host(), other);
    }

    // With the host gone the lost link is an alarm (counted, heard, in the
    // journal) and every card says its values are from before the outage;
    // back again, the alarm clears and waits for its acknowledgement.
    void lostLinkIsAnAlarmAndMarksTheCards()
    {
        open();
        CardAlarmMarks *marks = CardAlarmMarks::of(cardFor(QStringLiteral("th-002")));
        QVERIFY(marks);
        QVERIFY(!marks->valuesGreyed());
        sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(center()->annunciator().linkLost(), 15000);
        QCOMPARE(center()->annunciator().unacknowledgedCount(), 1);
        QVERIFY(player.isPlaying());
        QVERIFY(window->windowTitle().contains(QStringLiteral("1 条未确认报警")));
        QTRY_VERIFY_WITH_TIMEOUT(marks->valuesGreyed(), 15000);
        QVERIFY2(marks->ageLabel()->text().startsWith(QStringLiteral("断线前的数据")), qPrintable(marks->ageLabel()->text()));

        sim = startSimulator(kHost);
        QVERIFY(sim);
        sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 30000);
        QVERIFY(!center()->annunciator().linkLost());
        // The cleared link alarm still waits for its acknowledgement. The
        // restarted host may meanwhile report alarms of its own (its log,
        // its list), so the link alarm is looked for, not the total.
        const QList<Alarm> waiting = center()->annunciator().unacknowledged();
        QVERIFY(std::any_of(waiting.cbegin(), waiting.cend(),
                            [](const Alarm &a) { return a.kind == AlarmKind::Link && !a.active; }));
        QTRY_VERIFY_WITH_TIMEOUT(!marks->valuesGreyed(), 15000);

        center()->journal().waitForWrites();
        JournalFilter host;
        host.device = kHost;
        const QList<JournalEntry> rows = center()->journal().queryNow(host);
        QVERIFY(rows.size() >= 2);
        QCOMPARE(rows.at(0).event, JournalEvent::Cleared);
        QCOMPARE(rows.at(0).kind, AlarmKind::Link);
        QCOMPARE(rows.last().event, JournalEvent::Raised);
    }

    // Only the push link goes; the host keeps answering and raises alarms
    // nobody hears. After the reconnect they are in the journal once, with
    // the host's times, announced in one notice and heard; a second outage
    // adds nothing twice.
    void alarmsRaisedWhileThePushLinkWasDownAreFetchedOnce()
    {
        open();
        QSignalSpy passes(&center()->recovery(), &OutageRecovery::passFinished);
        QSignalSpy notices(&center()->annunciator(), &AlarmAnnunciator::notificationReady);
        sim->setPushLinkUp(false);
        QTRY_VERIFY_WITH_TIMEOUT(center()->annunciator().linkLost(), 15000);
        center()->annunciator().acknowledgeAll();
        QVERIFY(!player.isPlaying());
        const int starts = player.starts;
        const qint64 smokeAt = sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"));
        const qint64 waterAt = sim->raiseAlarm(QStringLiteral("th-005"), QStringLiteral("水浸报警"));
        QCOMPARE(window->pushController().isConnected(), false);

        sim->setPushLinkUp(true);
        QTRY_VERIFY_WITH_TIMEOUT(window->pushController().isConnected(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, 30000);
        QCOMPARE(passes.first().at(0).toInt(), 2);
        QCOMPARE(passes.first().at(1).toInt(), 0);

        center()->journal().waitForWrites();
        JournalFilter fetched;
        fetched.origin = JournalOrigin::Outage;
        QHash<QString, JournalEntry> byDevice;
        for (const JournalEntry &e : center()->journal().queryNow(fetched))
            byDevice.insert(e.deviceId, e);
        QCOMPARE(byDevice.size(), 2);
        QCOMPARE(byDevice.value(QStringLiteral("th-005")).time.toMSecsSinceEpoch(), waterAt);
        QCOMPARE(byDevice.value(QStringLiteral("sm-012")).time.toMSecsSinceEpoch(), smokeAt);
        QCOMPARE(byDevice.value(QStringLiteral("sm-012")).message, QStringLiteral("烟雾报警"));
        QCOMPARE(byDevice.value(QStringLiteral("sm-012")).device, QStringLiteral("一号机房烟感 (12)"));

        QStringList outageNotices;
        for (const QList<QVariant> &n : std::as_const(notices))
            if (n.at(1).toString().startsWith(QStringLiteral("断线期间的报警")))
                outageNotices << n.at(1).toString();
        QCOMPARE(outageNotices, QStringList{QStringLiteral("断线期间的报警：2 条")});
        QVERIFY(center()->annunciator().hasUnacknowledged(QStringLiteral("sm-012")));
        QVERIFY(player.isPlaying());
        QCOMPARE(player.starts, starts + 1);

        // The journal view says where they came from.
        center()->openJournalView();
        AlarmJournalView *view = center()->journalView();
        QVERIFY(view);
        view->deviceFilter()->setText(QStringLiteral("一号机房烟感"));
        view->reload();
        const auto marked = [view] {
            for (int row = 0; row < view->model()->rowCount(); ++row)
                if (view->model()->index(row, JournalTableModel::MessageColumn).data().toString()
                    == QStringLiteral("烟雾报警（断线期间的报警，重连后取回）"))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(marked(), 15000);

        // Down and back again: the period overlaps the first one, nothing twice.
        sim->setPushLinkUp(false);
        QTRY_VERIFY_WITH_TIMEOUT(!window->pushController().isConnected(), 15000);
        sim->setPushLinkUp(true);
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 2, 30000);
        QCOMPARE(passes.at(1).at(0).toInt(), 0);
        center()->journal().waitForWrites();
        QCOMPARE(center()->journal().queryNow(fetched).size(), 2);
    }

    // A fetch that fails leaves the period in the journal as unknown; a
    // later reconnect whose fetch works covers it.
    void failedFetchShowsTheGapUntilALaterOneCoversIt()
    {
        open();
        QSignalSpy passes(&center()->recovery(), &OutageRecovery::passFinished);
        auto *log = sim->module<hostsim::AlarmLogModule>();
        sim->setPushLinkUp(false);
        QTRY_VERIFY_WITH_TIMEOUT(center()->annunciator().linkLost(), 15000);
        sim->raiseAlarm(QStringLiteral("sm-012"), QStringLiteral("烟雾报警"));
        log->setFailureStatus(500);
        sim->setPushLinkUp(true);
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 1, 30000);
        QCOMPARE(passes.first().at(1).toInt(), 1);

        center()->openJournalView();
        AlarmJournalView *view = center()->journalView();
        QVERIFY(view);
        const auto shows = [view](const QString &text) {
            for (int row = 0; row < view->model()->rowCount(); ++row)
                if (view->model()->index(row, JournalTableModel::MessageColumn).data().toString().startsWith(text))
                    return true;
            return false;
        };
        view->reload();
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("期间报警未能取回")), 15000);

        log->setFailureStatus(0);
        sim->setPushLinkUp(false);
        QTRY_VERIFY_WITH_TIMEOUT(!window->pushController().isConnected(), 15000);
        sim->setPushLinkUp(true);
        QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 2, 30000);
        QCOMPARE(passes.at(1).at(1).toInt(), 0);
        view->reload();
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("断线期间的报警已取回：1 条")), 15000);
        QVERIFY(!shows(QStringLiteral("期间报警未能取回")));
        QVERIFY(center()->annunciator().hasUnacknowledged(QStringLiteral("sm-012")));
    }

    // One action on an alarm of the journal view, or on the card's alarm,
    // writes the incident report: a PDF and the same as a spreadsheet.
    void incidentReportFromTheJournalAndTheCard()
    {
        open();
        QTemporaryDir dir;
        QString suggested;
        QString target = dir.filePath(QStringLiteral("journal-incident.pdf"));
        reportoutput::setSavePathChooser([&](QWidget *, const QString &offered) {
            suggested = offered;
            return target;
        });
        sim->pushSample(sample(QStringLiteral("th-002"), true));
        QTRY_VERIFY_WITH_TIMEOUT(center()->annunciator().hasUnacknowledged(QStringLiteral("th-002")), 15000);
        center()->openJournalView();
        AlarmJournalView *view = center()->journalView();
        QVERIFY(view);
        view->deviceFilter()->setText(QStringLiteral("一号机房温湿度"));
        const auto alarmRow = [view] {
            for (int row = 0; row < view->rows().size(); ++row)
                if (view->rows().at(row).event == JournalEvent::Raised && view->rows().at(row).message == QStringLiteral("温度过高"))
                    return row;
            return -1;
        };
        view->reload();
        QTRY_VERIFY_WITH_TIMEOUT(alarmRow() >= 0, 15000);
        QVERIFY(!view->incidentButton()->isEnabled());
        view->table()->selectRow(alarmRow());
        QVERIFY(view->incidentButton()->isEnabled());

        QSignalSpy written(center(), &AlarmCenter::incidentWritten);
        view->incidentButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 60000);
        QCOMPARE(written.first().first().toString(), target);
        QVERIFY2(QFileInfo(suggested).fileName().startsWith(QStringLiteral("incident_th-002_")), qPrintable(suggested));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("journal-incident.xlsx"))));
        const QString text = reporttest::pdfText(target);
        // (pdftotext reads some of the CJK font's glyphs as radicals: 高 as ⾼.)
        for (const QString &expected : {QStringLiteral("报警事件报告"), QStringLiteral("th-002"), QStringLiteral("温度过"), kHost})
            QVERIFY2(text.contains(expected), qPrintable(expected));

        // The card's badge offers the same for the device's newest alarm.
        target = dir.filePath(QStringLiteral("card-incident.pdf"));
        center()->openIncidentForDevice(QStringLiteral("th-002"));
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 2, 60000);
        QCOMPARE(written.last().first().toString(), target);
        QVERIFY(reporttest::pdfText(target).contains(QStringLiteral("th-002")));
        reportoutput::setSavePathChooser({});
    }

    // Alarms that are not heard say so where the operator looks: the title,
    // the title bar's alarm button and the alarm menu.
    void silentAlarmsAreSaid()
    {
        open();
        player.broken = true;
        sim->pushSample(sample(QStringLiteral("th-002"), true));
        QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral("无法播放报警声音")), 15000);
        QVERIFY(window->titleBar()->alarmButton()->toolTip().contains(QStringLiteral("无法播放报警声音")));
        center()->tray().refresh();
        bool said = false;
        for (QAction *a : center()->tray().menu()->actions())
            said = said || a->text().contains(QStringLiteral("无法播放报警声音"));
        QVERIFY(said);

        player.broken = false;
        center()->annunciator().setSoundEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(window->windowTitle().contains(QStringLiteral("报警声音已关闭")), 15000);
        center()->annunciator().acknowledgeAll();
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowTitle().contains(QStringLiteral("报警声音已关闭")), 15000);
    }

    // A click on the desktop notice shows the window and its alarms; it
    // acknowledges nothing. The title bar's alarm button opens the same menu.
    void noticeClickShowsTheAlarmsWithoutAcknowledging()
    {
        open();
        sim->pushSample(sample(QStringLiteral("th-002"), true));
        sim->pushSample(sample(QStringLiteral("th-003"), true));
        QTRY_COMPARE_WITH_TIMEOUT(center()->annunciator().unacknowledgedCount(), 2, 15000);
        center()->annunciator().flushNotification();
        QSignalSpy requested(center(), &AlarmCenter::alarmsRequested);
        emit center()->tray().trayIcon()->messageClicked();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(center()->annunciator().unacknowledgedCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(center()->tray().menu()->isVisible(), 15000);
        center()->tray().menu()->hide();

        QToolButton *button = window->titleBar()->alarmButton();
        QVERIFY(button->isVisible());
        QVERIFY(button->text().contains(QStringLiteral("2")));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(center()->tray().menu()->isVisible(), 15000);
        shoot(window, QStringLiteral("alarm-menu-title-bar.png"));
        center()->tray().menu()->hide();
    }

    // A journal folder that cannot be written is said in the title; once
    // it can be, the waiting rows are written and the title is clear again.
    void unwritableJournalIsShown()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("journals"));
        {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        player = FakeSoundPlayer();
        QWidget shell;
        shell.setWindowTitle(QStringLiteral("站点"));
        AppContext context = testContext();
        auto *center = new AlarmCenter(context, &shell, folder);
        center->setSoundPlayer(&player);
        center->journal().setRetryMs(60 * 60 * 1000);
        QTRY_VERIFY_WITH_TIMEOUT(shell.windowTitle().contains(QStringLiteral("报警日志未能写入")), 15000);
        center->annunciator().raise(QStringLiteral("9"), AlarmKind::Value, QStringLiteral("水浸报警"), QStringLiteral("ws-9"));
        center->journal().flush();
        QTRY_COMPARE_WITH_TIMEOUT(center->journal().backlog(), 1, 15000);

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        center->journal().retryNow();
        QTRY_VERIFY_WITH_TIMEOUT(!shell.windowTitle().contains(QStringLiteral("报警日志未能写入")), 15000);
        QCOMPARE(center->journal().queryNow({}).size(), 1);
    }
};

QTEST_MAIN(TestAlarmCenter)
#include "tst_alarmcenter.moc"
