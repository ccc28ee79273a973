#include <QSignalSpy>
#include <QTest>

#include "FakeSoundPlayer.h"
#include "app/Globals.h"

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmSoundPlayer.h"
#include "alarm/AlarmJournal.h"
#include "alarm/DataAgeTracker.h"
#include "bean/DeviceDetailCustom.h"
#include "bean/PcTHSensorData.h"
#include "event/EventBus.h"
#include "event/Events.h"

#include <QTemporaryDir>

namespace {

PcTHSensorData sample(const QString &address, bool alarm, const QString &state = QStringLiteral("online"))
{
    PcTHSensorData s;
    s.address = address;
    s.isAlarm = alarm;
    s.message = alarm ? QStringLiteral("温度过高") : QString();
    s.state = state;
    return s;
}

PcTHSensorData sampleOf(const QString &id, const QString &address, bool alarm, const QString &message = {},
                        const QString &state = QStringLiteral("online"))
{
    PcTHSensorData s = sample(address, alarm, state);
    s.id = id;
    if (!message.isEmpty())
        s.message = message;
    return s;
}

} // namespace

class TestAlarmAnnunciator : public QObject
{
    Q_OBJECT

    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
    qint64 steady = 0;   // the monotonic clock, in ms
    FakeSoundPlayer player;

    void setUp(AlarmAnnunciator &a)
    {
        player = FakeSoundPlayer();
        a.setClock([this] { return now; });
        a.setMonotonicClock([this] { return steady; });
        a.setSoundPlayer(&player);
        a.setCoalesceMs(60 * 60 * 1000);   // tests flush by hand
    }

private slots:
    void init()
    {
        now = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
        steady = 0;
    }

    void soundStartsOnAlarmAndStopsOnAcknowledgement()
    {
        AlarmAnnunciator a;
        setUp(a);
        QVERIFY(!player.isPlaying());
        a.observeSample(sample(QStringLiteral("A1"), true));
        QVERIFY(player.isPlaying());
        QCOMPARE(a.unacknowledgedCount(), 1);
        a.observeSample(sample(QStringLiteral("A2"), false, QStringLiteral("offline")));
        QCOMPARE(a.unacknowledgedCount(), 2);

        // One of two acknowledged: the sound goes on.
        QVERIFY(a.acknowledge(a.unacknowledged().constFirst().id));
        QVERIFY(player.isPlaying());
        QCOMPARE(a.acknowledgeAll(), 1);
        QVERIFY(!player.isPlaying());
        QCOMPARE(a.unacknowledgedCount(), 0);
        QCOMPARE(player.starts, 1);
    }

    void alarmLifecycle_data()
    {
        // Steps: r = raise, c = clear, k = acknowledge the device.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("tracked");
        QTest::newRow("raised") << "r" << 1 << 1;
        QTest::newRow("raised twice is one alarm") << "rr" << 1 << 1;
        QTest::newRow("cleared unacknowledged still counts") << "rc" << 1 << 1;
        QTest::newRow("cleared then back is the same alarm") << "rcr" << 1 << 1;
        QTest::newRow("acknowledged while active stays tracked") << "rk" << 0 << 1;
        QTest::newRow("acknowledged and cleared is forgotten") << "rkc" << 0 << 0;
        QTest::newRow("cleared then acknowledged is forgotten") << "rck" << 0 << 0;
        QTest::newRow("acknowledged, cleared, back is new") << "rkcr" << 1 << 1;
        QTest::newRow("clear without alarm is nothing") << "c" << 0 << 0;
    }
    void alarmLifecycle()
    {
        QFETCH(QString, steps);
        AlarmAnnunciator a;
        setUp(a);
        QSignalSpy counts(&a, &AlarmAnnunciator::countChanged);
        for (QChar step : steps) {
            if (step == 'r')
                a.observeSample(sampleOf(QStringLiteral("B7"), QStringLiteral("7"), true));
            else if (step == 'c')
                a.observeSample(sampleOf(QStringLiteral("B7"), QStringLiteral("7"), false));
            else
                a.acknowledgeDevice(QStringLiteral("B7"));
        }
        QTEST(a.unacknowledgedCount(), "count");
        QTEST(int(a.alarms().size()), "tracked");
        QCOMPARE(player.isPlaying(), a.unacknowledgedCount() > 0);
        QCOMPARE(a.hasUnacknowledged(QStringLiteral("B7")), a.unacknowledgedCount() > 0);
        if (!counts.isEmpty())
            QCOMPARE(counts.constLast().at(0).toInt(), a.unacknowledgedCount());
    }

    void muteSilencesForItsTimeButKeepsTheCount()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.raise(QStringLiteral("C1"), AlarmKind::Value, QStringLiteral("水浸"));
        QVERIFY(player.isPlaying());
        a.mute(5);
        QVERIFY(!player.isPlaying());
        QVERIFY(a.isMuted());
        QCOMPARE(a.muteRemainingSeconds(), 300);
        QCOMPARE(a.unacknowledgedCount(), 1);

        // A new alarm while muted is counted but not heard.
        a.raise(QStringLiteral("C2"), AlarmKind::Value, QStringLiteral("水浸"));
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(!player.isPlaying());

        // The wall clock set back an hour changes nothing of the mute.
        now = now.addSecs(-3600);
        steady += 299 * 1000;
        a.checkMute();
        QCOMPARE(a.muteRemainingSeconds(), 1);
        QVERIFY(!player.isPlaying());
        steady += 1000;
        a.checkMute();
        QVERIFY(!a.isMuted());
        QCOMPARE(a.muteRemainingSeconds(), 0);
        QVERIFY(player.isPlaying());
    }

    void soundSwitchedOffKeepsSilent()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.setSoundEnabled(false);
        a.raise(QStringLiteral("D1"), AlarmKind::Offline, QStringLiteral("离线"));
        QVERIFY(!player.isPlaying());
        QCOMPARE(a.unacknowledgedCount(), 1);
        a.setSoundEnabled(true);
        QVERIFY(player.isPlaying());
    }

    void burstSoundsOnceAndNotifiesOnce()
    {
        AlarmAnnunciator a;
        setUp(a);
        QSignalSpy notes(&a, &AlarmAnnunciator::notificationReady);
        for (int i = 0; i < 10000; ++i)
            a.raise(QStringLiteral("dev-%1").arg(i), AlarmKind::Value, QStringLiteral("x"));
        QCOMPARE(player.starts, 1);
        QCOMPARE(a.unacknowledgedCount(), 10000);
        QCOMPARE(notes.count(), 0);
        a.flushNotification();
        QCOMPARE(notes.count(), 1);
        QCOMPARE(notes.at(0).at(2).toInt(), 10000);
        QVERIFY(notes.at(0).at(1).toString().contains(QStringLiteral("10000")));

        QSignalSpy counts(&a, &AlarmAnnunciator::countChanged);
        QCOMPARE(a.acknowledgeAll(), 10000);
        QCOMPARE(counts.count(), 1);
        QVERIFY(!player.isPlaying());
    }

    // The notice remembers what it announced (a click shows those); it
    // acknowledges nothing by itself.
    void notificationRemembersWhatItAnnounced()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.raise(QStringLiteral("E1"), AlarmKind::Value, QStringLiteral("x"));
        a.raise(QStringLiteral("E2"), AlarmKind::Offline, QStringLiteral("y"));
        a.flushNotification();
        a.raise(QStringLiteral("E3"), AlarmKind::Value, QStringLiteral("z"));
        QCOMPARE(a.notifiedIds().size(), 2);
        QCOMPARE(a.unacknowledgedCount(), 3);
        a.flushNotification();
        QCOMPARE(a.notifiedIds().size(), 1);
        QCOMPARE(a.alarm(a.notifiedIds().constFirst())->message, QStringLiteral("z"));
        QCOMPARE(a.unacknowledgedCount(), 3);
    }

    void singleNotificationNamesTheDevice()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.setCoalesceMs(0);
        QSignalSpy notes(&a, &AlarmAnnunciator::notificationReady);
        a.raise(QStringLiteral("机房-3"), AlarmKind::Value, QStringLiteral("湿度过高"));
        QTRY_COMPARE_WITH_TIMEOUT(notes.count(), 1, 10000);
        QCOMPARE(notes.at(0).at(1).toString(), QStringLiteral("机房-3: 湿度过高"));
    }

    // Ids and addresses are separate spaces: the card of device id "12"
    // does not see (or acknowledge) the alarm of the device at address 12.
    void idsAndAddressesDoNotMeet()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.observeSample(sampleOf(QStringLiteral("dev-abc"), QStringLiteral("12"), true, {}, QStringLiteral("offline")));
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(a.hasUnacknowledged(QStringLiteral("dev-abc")));
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("12")));
        QCOMPARE(a.acknowledgeDevice(QStringLiteral("12")), 0);
        QCOMPARE(a.acknowledgeDevice(QStringLiteral("dev-abc")), 2);
        QVERIFY(!player.isPlaying());

        // Without a usable id the address is the identity, and the label says so.
        a.setLabeler([](const AlarmSubject &s) -> QString { return s.byAddress() ? QStringLiteral("addr:") + s.address : s.deviceId; });
        a.observeSample(sampleOf(QStringLiteral("unknown"), QStringLiteral("12"), true));
        QVERIFY(a.hasUnacknowledged({}, QStringLiteral("12")));
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("12")));
        QCOMPARE(a.unacknowledged().constFirst().label, QStringLiteral("addr:12"));
    }

    // Two devices behind one bus address (a three-in-one sensor): two
    // alarms, two journal rows under their own names, and a healthy
    // reading of one leaves the other's alarm alone.
    void devicesSharingAnAddressAlarmApart()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("127.0.0.1"));
        AlarmAnnunciator a;
        setUp(a);
        a.setJournal(&journal);
        a.setLabeler([](const AlarmSubject &s) -> QString { return s.deviceId + QStringLiteral(" (") + s.address + QLatin1Char(')'); });
        a.observeSample(sampleOf(QStringLiteral("s3-013_0"), QStringLiteral("13"), true, QStringLiteral("温度过高")));
        a.observeSample(sampleOf(QStringLiteral("s3-013_1"), QStringLiteral("13"), true, QStringLiteral("烟雾报警")));
        QCOMPARE(a.unacknowledgedCount(), 2);
        QCOMPARE(player.starts, 1);
        a.flushNotification();
        QCOMPARE(a.notifiedIds().size(), 2);

        a.observeSample(sampleOf(QStringLiteral("s3-013_0"), QStringLiteral("13"), false));
        const QList<Alarm> alarms = a.alarms();
        QCOMPARE(alarms.size(), 2);
        QCOMPARE(alarms.at(0).subject.deviceId, QStringLiteral("s3-013_1"));
        QVERIFY(alarms.at(0).active);
        QCOMPARE(alarms.at(0).message, QStringLiteral("烟雾报警"));
        QVERIFY(!alarms.at(1).active);   // cleared, still unacknowledged
        QCOMPARE(a.unacknowledgedCount(), 2);

        journal.waitForWrites();
        const QList<JournalEntry> rows = journal.queryNow({});
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).event, JournalEvent::Cleared);
        QCOMPARE(rows.at(0).device, QStringLiteral("s3-013_0 (13)"));
        QCOMPARE(rows.at(0).message, QStringLiteral("温度过高"));
        QCOMPARE(rows.at(1).device, QStringLiteral("s3-013_1 (13)"));
        QCOMPARE(rows.at(1).message, QStringLiteral("烟雾报警"));
        QCOMPARE(rows.at(2).device, QStringLiteral("s3-013_0 (13)"));
    }

    // Another condition of a device whose first alarm was acknowledged and
    // is still active is a new alarm: heard, counted, notified.
    void secondConditionOfAnAcknowledgedDeviceIsNew()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("4"), true, QStringLiteral("温度过高")));
        QCOMPARE(a.acknowledgeDevice(QStringLiteral("th-1")), 1);
        QVERIFY(!player.isPlaying());
        a.flushNotification();
        QSignalSpy notes(&a, &AlarmAnnunciator::notificationReady);
        // The same condition again is nothing new.
        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("4"), true, QStringLiteral("温度过高")));
        QCOMPARE(a.unacknowledgedCount(), 0);
        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("4"), true, QStringLiteral("湿度过高")));
        QCOMPARE(a.unacknowledgedCount(), 1);
        QVERIFY(player.isPlaying());
        QVERIFY(a.hasUnacknowledged(QStringLiteral("th-1")));
        a.flushNotification();
        QCOMPARE(notes.count(), 1);
        QVERIFY(notes.at(0).at(1).toString().contains(QStringLiteral("湿度过高")));
        // A normal reading clears both conditions.
        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("4"), false));
        for (const Alarm &alarm : a.alarms())
            QVERIFY(!alarm.active);
    }

    // An offline device reports no values: its message (isAlarm false)
    // clears the offline state's opposite, never a value alarm.
    void offlineMessageLeavesAValueAlarmAlone()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.observeSample(sampleOf(QStringLiteral("ws-1"), QStringLiteral("15"), true, QStringLiteral("水浸报警")));
        a.observeSample(sampleOf(QStringLiteral("ws-1"), QStringLiteral("15"), false, {}, QStringLiteral("OFFLINE")));
        QList<Alarm> alarms = a.alarms();
        QCOMPARE(alarms.size(), 2);
        for (const Alarm &alarm : alarms)
            QVERIFY2(alarm.active, qPrintable(alarm.message));
        // Back online and normal: both clear.
        a.observeSample(sampleOf(QStringLiteral("ws-1"), QStringLiteral("15"), false));
        for (const Alarm &alarm : a.alarms())
            QVERIFY(!alarm.active);
    }

    // A sensor chattering at its threshold while nobody acknowledges is one
    // episode with a count: two journal rows, however often it flaps.
    void chatteringIsOneEpisode()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        journal.open(QStringLiteral("127.0.0.1"));
        AlarmAnnunciator a;
        setUp(a);
        a.setJournal(&journal);
        for (int i = 0; i < 50; ++i) {
            now = now.addSecs(5);
            a.observeSample(sampleOf(QStringLiteral("th-9"), QStringLiteral("9"), true, QStringLiteral("温度过高")));
            now = now.addSecs(5);
            a.observeSample(sampleOf(QStringLiteral("th-9"), QStringLiteral("9"), false));
        }
        QCOMPARE(a.unacknowledgedCount(), 1);
        QCOMPARE(a.alarms().constFirst().repeats, 50);
        journal.waitForWrites();
        QList<JournalEntry> rows = journal.queryNow({});
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).event, JournalEvent::Cleared);
        QCOMPARE(rows.at(0).time, now);
        QCOMPARE(rows.at(1).event, JournalEvent::Raised);
        QCOMPARE(rows.at(1).repeats, 50);
        QCOMPARE(rows.at(1).lastTime, now.addSecs(-5));
        QCOMPARE(rows.at(1).time, QDateTime(QDate(2026, 1, 1), QTime(12, 0, 5)));

        // Acknowledged and cleared, its return is a new alarm.
        QCOMPARE(a.acknowledgeAll(), 1);
        a.observeSample(sampleOf(QStringLiteral("th-9"), QStringLiteral("9"), true, QStringLiteral("温度过高")));
        QCOMPARE(a.unacknowledgedCount(), 1);
        QCOMPARE(a.alarms().constFirst().repeats, 1);
        journal.waitForWrites();
        QCOMPARE(journal.queryNow({}).size(), 4);
    }

    // Samples still queued on the bus when the host changed are the
    // previous host's: they raise nothing for the next one.
    void queuedSamplesOfThePreviousHostAreDropped()
    {
        EventBus bus;
        AlarmAnnunciator a;
        setUp(a);
        a.setHost(QStringLiteral("127.0.0.2"));
        a.listen(bus);
        bus.fire(SonavelEvent{sampleOf(QStringLiteral("x-1"), QStringLiteral("1"), true), QStringLiteral("127.0.0.1")});
        bus.fire(SonavelEvent{sampleOf(QStringLiteral("x-2"), QStringLiteral("2"), true), QStringLiteral("127.0.0.2")});
        QTRY_COMPARE_WITH_TIMEOUT(a.unacknowledgedCount(), 1, 10000);
        QVERIFY(a.hasUnacknowledged(QStringLiteral("x-2")));
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("x-1")));
    }

    // A device the fetched list shows in alarm is announced at once; the
    // host's first push of it names the condition instead of adding one.
    void listedAlarmsAreRaisedAndTakeThePushedCondition()
    {
        AlarmAnnunciator a;
        setUp(a);
        DeviceDetailCustom hot;
        hot.deviceDetail.id = QStringLiteral("th-10");
        hot.deviceDetail.address = QStringLiteral("10");
        hot.deviceDetail.state = QStringLiteral("online");
        hot.isAlarmTemp = true;
        DeviceDetailCustom gone;
        gone.deviceDetail.id = QStringLiteral("ups-27");
        gone.deviceDetail.address = QStringLiteral("27");
        gone.deviceDetail.state = QStringLiteral("offline");
        DeviceDetailCustom fine;
        fine.deviceDetail.id = QStringLiteral("th-2");
        fine.deviceDetail.state = QStringLiteral("online");
        for (const DeviceDetailCustom &d : {hot, gone, fine})
            a.observeListedDevice(d);
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(player.isPlaying());
        // The same list again (a reconnect) adds nothing.
        a.observeListedDevice(hot);
        QCOMPARE(a.unacknowledgedCount(), 2);

        a.observeSample(sampleOf(QStringLiteral("th-10"), QStringLiteral("10"), true, QStringLiteral("温度过高报警")));
        QCOMPARE(a.unacknowledgedCount(), 2);
        QCOMPARE(a.unacknowledged().constLast().message, QStringLiteral("温度过高报警"));
    }

    // A player that cannot sound is a silence the operator is told of, and
    // the next alarm tries it again.
    void brokenPlayerIsToldAndTriedAgain()
    {
        AlarmAnnunciator a;
        setUp(a);
        player.broken = true;
        QSignalSpy silence(&a, &AlarmAnnunciator::silenceChanged);
        a.raise(QStringLiteral("F1"), AlarmKind::Value, QStringLiteral("烟雾"));
        QCOMPARE(a.silence(), AlarmAnnunciator::Silence::PlayerFailed);
        QVERIFY(a.silenceText().contains(QStringLiteral("no audio output")));
        QVERIFY(!silence.isEmpty());
        QVERIFY(!player.isPlaying());
        const int attempts = player.attempts;
        // Acknowledging or clearing does not hammer a failed output...
        a.raise(QStringLiteral("F1"), AlarmKind::Value, QStringLiteral("烟雾"));
        QCOMPARE(player.attempts, attempts);
        // ...a new alarm tries it again, and a working output sounds.
        player.broken = false;
        a.raise(QStringLiteral("F2"), AlarmKind::Value, QStringLiteral("水浸"));
        QCOMPARE(player.attempts, attempts + 1);
        QVERIFY(player.isPlaying());
        QCOMPARE(a.silence(), AlarmAnnunciator::Silence::None);
        QVERIFY(a.silenceText().isEmpty());

        a.setSoundEnabled(false);
        QCOMPARE(a.silence(), AlarmAnnunciator::Silence::SoundOff);
        QVERIFY(!a.silenceText().isEmpty());
    }

    // A host switch ends a mute: it answered the previous host's alarms.
    void resetEndsTheMute()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.mute(60);
        QVERIFY(a.isMuted());
        a.reset();
        QVERIFY(!a.isMuted());
        a.raise(QStringLiteral("G1"), AlarmKind::Value, QStringLiteral("x"));
        QVERIFY(player.isPlaying());
    }

    // The lost push link is an alarm of the host: counted, heard, and
    // cleared (still to acknowledge) when the link is back.
    void lostLinkIsAnAlarmOfTheHost()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.setHost(QStringLiteral("127.0.0.9"));
        a.raiseLinkLost(QStringLiteral("connection refused"));
        a.raiseLinkLost(QStringLiteral("connection refused"));
        QCOMPARE(a.unacknowledgedCount(), 1);
        QVERIFY(a.linkLost());
        QVERIFY(player.isPlaying());
        QCOMPARE(a.alarms().constFirst().kind, AlarmKind::Link);
        QVERIFY(a.alarms().constFirst().subject.isHost());
        a.clearLinkLost();
        QVERIFY(!a.linkLost());
        QCOMPARE(a.unacknowledgedCount(), 1);
        QCOMPARE(a.acknowledgeAll(), 1);
        QVERIFY(a.alarms().isEmpty());
    }

    // "Acknowledge all" on a page covers what the page showed: its devices'
    // alarms raised by the time it opened.
    void acknowledgingWhatAPageShowed()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.observeSample(sampleOf(QStringLiteral("a"), QStringLiteral("1"), true));
        a.observeSample(sampleOf(QStringLiteral("b"), QStringLiteral("2"), true));
        const QDateTime opened = now;
        now = now.addSecs(10);
        a.observeSample(sampleOf(QStringLiteral("a"), QStringLiteral("1"), true, QStringLiteral("湿度过高")));
        QCOMPARE(a.acknowledgeShown({AlarmSubject::of(QStringLiteral("a"), QStringLiteral("1"))}, opened), 1);
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(a.hasUnacknowledged(QStringLiteral("b")));
    }

    void dataAge_data()
    {
        QTest::addColumn<int>("silentSeconds");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("text");
        QTest::newRow("fresh") << 10 << false << "";
        QTest::newRow("at the threshold") << 300 << false << "";
        QTest::newRow("just past") << 301 << true << "5 min ago";
        QTest::newRow("hours") << 7200 << true << "2 h ago";
        QTest::newRow("days") << 3 * 86400 << true << "3 d ago";
    }
    void dataAge()
    {
        QFETCH(int, silentSeconds);
        globals::setLanguage(QStringLiteral("EN"));
        DataAgeTracker ages;
        ages.setClock([this] { return now; });
        ages.setMonotonicClock([this] { return steady; });
        ages.setThresholdSeconds(300);
        QVERIFY(!ages.isStale(QStringLiteral("never")));
        ages.record(QStringLiteral("T1"));
        // The wall clock stepped back does not make anything look fresher.
        now = now.addSecs(-7200);
        steady += qint64(silentSeconds) * 1000;
        QTEST(ages.isStale(QStringLiteral("T1")), "stale");
        QTEST(ages.ageText(QStringLiteral("T1")), "text");
        // A device silent since the watch began ages the same way.
        QTEST(ages.isStale(QStringLiteral("never")), "stale");

        QFETCH(bool, stale);
        QSignalSpy freshened(&ages, &DataAgeTracker::freshened);
        ages.record(QStringLiteral("T1"));
        QCOMPARE(freshened.count(), stale ? 1 : 0);
        QVERIFY(!ages.isStale(QStringLiteral("T1")));

        // While the link is down every value is from before the outage.
        ages.setLinkDown(true);
        QVERIFY(ages.isStale(QStringLiteral("T1")));
        QCOMPARE(ages.cardText(QStringLiteral("T1")), QStringLiteral("Values from before the outage (since 10:00)"));
        ages.setLinkDown(false);
        QVERIFY(!ages.isStale(QStringLiteral("T1")));
        globals::setLanguage(QStringLiteral("ZH"));
    }

    // Past the bound of unacknowledged alarms, the ones left out are not
    // silent: one gap alarm of the console counts them, and it is counted.
    void trackingIsBoundedAndSaysWhatItLeftOut()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.setHost(QStringLiteral("192.168.1.10"));
        for (int i = 0; i < AlarmAnnunciator::MaxTracked + 50; ++i)
            a.raise(QString::number(i), AlarmKind::Value, {});
        QCOMPARE(a.unacknowledgedCount(), AlarmAnnunciator::MaxTracked + 1);
        QCOMPARE(int(a.alarms().size()), AlarmAnnunciator::MaxTracked + 1);
        const Alarm gap = a.unacknowledged().constFirst();
        QCOMPARE(gap.condition, QStringLiteral("lost"));
        QCOMPARE(gap.repeats, 50);
        QVERIFY(gap.message.contains(QStringLiteral("50")));
    }

    // Acknowledged alarms that still stand never keep an unacknowledged one
    // out: with more of them than the old ceiling, a new smoke alarm is
    // counted, sounded and badged.
    void acknowledgedAlarmsNeverCrowdOutANewOne()
    {
        AlarmAnnunciator a;
        setUp(a);
        for (int i = 0; i < 20050; ++i)
            a.raise(QString::number(i), AlarmKind::Value, QStringLiteral("温度过高"), QStringLiteral("th-%1").arg(i));
        a.flushNotification();
        QCOMPARE(a.acknowledgeAll(), 20050);   // "全部确认"
        QCOMPARE(a.unacknowledgedCount(), 0);
        QVERIFY(!player.isPlaying());

        a.observeSample(sampleOf(QStringLiteral("smoke-1"), QStringLiteral("77"), true, QStringLiteral("烟雾报警")));
        QCOMPARE(a.unacknowledgedCount(), 1);
        QVERIFY(player.isPlaying());
        QVERIFY(a.hasUnacknowledged(QStringLiteral("smoke-1")));
        a.flushNotification();
        QCOMPARE(a.notifiedIds().size(), 1);
    }

    // A device whose first condition was acknowledged and still stands gets
    // a second one: that is one more alarm to count, and acknowledging the
    // device (its card's badge) takes exactly it off, however often clicked.
    void secondConditionIsCountedOnceAndAcknowledgedOnce_data()
    {
        QTest::addColumn<bool>("listedTemp");      // first seen in the device list as a temperature alarm
        QTest::addColumn<bool>("listedUnknown");   // first seen in the list with no condition
        QTest::addColumn<QString>("second");
        QTest::newRow("pushed, then another") << false << false << QStringLiteral("湿度过高");
        QTest::newRow("listed temperature, then smoke") << true << false << QStringLiteral("烟雾报警");
        QTest::newRow("listed unknown, then smoke") << false << true << QStringLiteral("烟雾报警");
    }

    void secondConditionIsCountedOnceAndAcknowledgedOnce()
    {
        QFETCH(bool, listedTemp);
        QFETCH(bool, listedUnknown);
        QFETCH(QString, second);
        AlarmAnnunciator a;
        setUp(a);
        const QString id = QStringLiteral("th-5");
        // Another device's alarm keeps waiting throughout.
        a.observeSample(sampleOf(QStringLiteral("th-9"), QStringLiteral("9"), true, QStringLiteral("温度过低")));
        const auto consistent = [&a] { return a.unacknowledgedCount() == a.unacknowledged().size(); };

        if (listedTemp || listedUnknown) {
            DeviceDetailCustom listed;
            listed.deviceDetail.id = id;
            listed.deviceDetail.address = QStringLiteral("5");
            listed.deviceDetail.state = QStringLiteral("online");
            listed.isAlarmTemp = listedTemp;
            listed.isAlarm = listedUnknown;
            a.observeListedDevice(listed);
        } else {
            a.observeSample(sampleOf(id, QStringLiteral("5"), true, QStringLiteral("温度过高")));
        }
        QCOMPARE(a.acknowledgeDevice(id), 1);
        QCOMPARE(a.unacknowledgedCount(), 1);

        a.observeSample(sampleOf(id, QStringLiteral("5"), true, second));
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(a.hasUnacknowledged(id));
        QVERIFY(consistent());

        QSignalSpy count(&a, &AlarmAnnunciator::countChanged);
        QCOMPARE(a.acknowledgeDevice(id), 1);
        QCOMPARE(a.acknowledgeDevice(id), 0);
        QCOMPARE(a.unacknowledgedCount(), 1);
        QCOMPARE(count.size(), 1);
        QCOMPARE(count.constLast().at(0).toInt(), 1);
        QVERIFY(consistent());
        QVERIFY(player.isPlaying());
    }

    // The alarm is the device and its condition in words no language owns:
    // the host's Chinese and English texts of one condition are one alarm,
    // and the offline alarm's row does not carry the console's language.
    void identityIsFreeOfLanguage()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        AlarmAnnunciator a;
        setUp(a);
        a.setJournal(&journal);
        a.setDeviceTyper([](const QString &id) { return id == QLatin1String("sd-1") ? QStringLiteral("SMOKE_DETECTOR") : QString(); });
        journal.open(QStringLiteral("h"));
        QSignalSpy restored(&a, &AlarmAnnunciator::restored);
        QVERIFY(restored.wait(10000));

        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("1"), true, QStringLiteral("温度过高报警")));
        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("1"), true, QStringLiteral("Temperature too high")));
        a.observeSample(sampleOf(QStringLiteral("sd-1"), QStringLiteral("2"), true, QStringLiteral("报警")));
        globals::setLanguage(QStringLiteral("EN"));
        a.observeSample(sampleOf(QStringLiteral("th-3"), QStringLiteral("3"), false, {}, QStringLiteral("offline")));
        globals::setLanguage(QStringLiteral("ZH"));
        QCOMPARE(a.unacknowledgedCount(), 3);
        journal.waitForWrites();
        QStringList conditions;
        for (const JournalEntry &row : journal.queryNow({}))
            conditions << row.condition;
        std::sort(conditions.begin(), conditions.end());
        QCOMPARE(conditions, (QStringList{QStringLiteral("offline"), QStringLiteral("smoke"), QStringLiteral("temp-high")}));
    }

    // A restart with open alarms: the same ones are tracked (the same
    // count), and seeing them again writes no row.
    void restartRestoresTheSetAndWritesNoRow()
    {
        QTemporaryDir dir;
        const QString host = QStringLiteral("192.168.1.10_lan_");
        DeviceDetailCustom listed;
        listed.deviceDetail.id = QStringLiteral("th-7");
        listed.deviceDetail.address = QStringLiteral("7");
        listed.deviceDetail.state = QStringLiteral("online");
        listed.isAlarmHumi = true;
        const auto feed = [&](AlarmAnnunciator &a) {
            a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("1"), true, QStringLiteral("温度过高")));
            a.observeSample(sampleOf(QStringLiteral("th-2"), QStringLiteral("2"), false, {}, QStringLiteral("offline")));
            a.observeSample(sample(QStringLiteral("40"), true));   // no device id: its address names it
            a.observeListedDevice(listed);
        };
        int rows = 0;
        {
            AlarmJournal journal(dir.path());
            AlarmAnnunciator a;
            setUp(a);
            a.setJournal(&journal);
            journal.open(host);
            QSignalSpy restored(&a, &AlarmAnnunciator::restored);
            QVERIFY(restored.wait(10000));
            feed(a);
            // Acknowledged and standing: still open, not counted.
            QCOMPARE(a.acknowledgeDevice(QStringLiteral("th-1")), 1);
            // Cleared before it was acknowledged: open, counted.
            a.observeSample(sampleOf(QStringLiteral("th-2"), QStringLiteral("2"), false));
            QCOMPARE(a.unacknowledgedCount(), 3);
            journal.waitForWrites();
            rows = journal.queryPageNow({}).total;
        }

        AlarmJournal journal(dir.path());
        AlarmAnnunciator a;
        setUp(a);
        a.setJournal(&journal);
        journal.open(host);
        // What comes in before the journal answers is heard at once, and
        // joins its open episode once the journal answers.
        feed(a);
        QVERIFY(a.unacknowledgedCount() > 0);
        QVERIFY(player.isPlaying());
        QSignalSpy restored(&a, &AlarmAnnunciator::restored);
        QVERIFY(restored.wait(10000));
        QCOMPARE(a.unacknowledgedCount(), 3);
        QCOMPARE(a.alarms().size(), 4);
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("th-1")));
        QVERIFY(a.hasUnacknowledged(QStringLiteral("th-2")));
        QVERIFY(a.hasUnacknowledged({}, QStringLiteral("40")));
        feed(a);
        QCOMPARE(a.unacknowledgedCount(), 3);
        journal.waitForWrites();
        // th-2 went offline again: the same episode once more, no new row.
        QCOMPARE(journal.queryPageNow({}).total, rows);
        QVERIFY(!player.isPlaying() || a.unacknowledgedCount() > 0);
    }

    // Another host and back: the first host's set is what it was.
    void hostSwitchAndBackKeepsTheSet()
    {
        QTemporaryDir dir;
        AlarmJournal journal(dir.path());
        AlarmAnnunciator a;
        setUp(a);
        a.setJournal(&journal);
        QSignalSpy restored(&a, &AlarmAnnunciator::restored);
        const auto switchTo = [&](const QString &host) {
            a.reset();
            a.setHost(host);
            journal.open(host + QStringLiteral("_lan_"));
            const int before = int(restored.size());
            return QTest::qWaitFor([&] { return restored.size() > before; }, 10000);
        };
        QVERIFY(switchTo(QStringLiteral("10.0.0.1")));
        a.observeSample(sampleOf(QStringLiteral("th-1"), QStringLiteral("1"), true, QStringLiteral("温度过高")));
        a.observeSample(sampleOf(QStringLiteral("sd-2"), QStringLiteral("2"), true, QStringLiteral("烟雾报警")));
        a.raiseLinkLost(QStringLiteral("timeout"));
        QCOMPARE(a.acknowledgeDevice(QStringLiteral("sd-2")), 1);
        QCOMPARE(a.unacknowledgedCount(), 2);

        QVERIFY(switchTo(QStringLiteral("10.0.0.2")));
        QCOMPARE(a.unacknowledgedCount(), 0);
        a.raise(QStringLiteral("9"), AlarmKind::Offline, {}, QStringLiteral("ups-9"));
        QCOMPARE(a.unacknowledgedCount(), 1);

        QVERIFY(switchTo(QStringLiteral("10.0.0.1")));
        QCOMPARE(a.unacknowledgedCount(), 2);
        QCOMPARE(a.alarms().size(), 3);
        QVERIFY(a.linkLost());
        QVERIFY(a.hasUnacknowledged(QStringLiteral("th-1")));
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("sd-2")));
        // Its clearing still reaches the acknowledged one: then it is gone.
        a.observeSample(sampleOf(QStringLiteral("sd-2"), QStringLiteral("2"), false));
        QCOMPARE(a.alarms().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAlarmAnnunciator)
#include "tst_alarmannunciator.moc"
