#include <QSignalSpy>
#include <QTest>

#include "FakeSoundPlayer.h"
#include "app/Globals.h"

#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmSoundPlayer.h"
#include "alarm/DataAgeTracker.h"
#include "bean/PcTHSensorData.h"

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

} // namespace

class TestAlarmAnnunciator : public QObject
{
    Q_OBJECT

    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0));
    FakeSoundPlayer player;

    void setUp(AlarmAnnunciator &a)
    {
        player = FakeSoundPlayer();
        a.setClock([this] { return now; });
        a.setSoundPlayer(&player);
        a.setCoalesceMs(60 * 60 * 1000);   // tests flush by hand
    }

private slots:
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
                a.observeSample(sample(QStringLiteral("B7"), true));
            else if (step == 'c')
                a.observeSample(sample(QStringLiteral("B7"), false));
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

        now = now.addSecs(299);
        a.checkMute();
        QCOMPARE(a.muteRemainingSeconds(), 1);
        QVERIFY(!player.isPlaying());
        now = now.addSecs(1);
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

    // A click on the notice acknowledges what it announced, not what came
    // after it; a second click finds nothing left to acknowledge.
    void notificationClickAcknowledgesWhatItAnnounced()
    {
        AlarmAnnunciator a;
        setUp(a);
        a.raise(QStringLiteral("E1"), AlarmKind::Value, QStringLiteral("x"));
        a.raise(QStringLiteral("E2"), AlarmKind::Offline, QStringLiteral("y"));
        a.flushNotification();
        a.raise(QStringLiteral("E3"), AlarmKind::Value, QStringLiteral("z"));
        QCOMPARE(a.acknowledgeNotified(), 2);
        QCOMPARE(a.unacknowledgedCount(), 1);
        QVERIFY(a.hasUnacknowledged(QStringLiteral("E3")));
        QVERIFY(player.isPlaying());
        QCOMPARE(a.acknowledgeNotified(), 0);
        a.flushNotification();
        QCOMPARE(a.acknowledgeNotified(), 1);
        QVERIFY(!player.isPlaying());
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

    void acknowledgedByAddressOrId()
    {
        AlarmAnnunciator a;
        setUp(a);
        PcTHSensorData s = sample(QStringLiteral("12"), true, QStringLiteral("offline"));
        s.id = QStringLiteral("dev-abc");
        a.observeSample(s);
        QCOMPARE(a.unacknowledgedCount(), 2);
        QVERIFY(a.hasUnacknowledged(QStringLiteral("dev-abc")));
        QVERIFY(a.hasUnacknowledged(QStringLiteral("12")));
        QCOMPARE(a.acknowledgeDevice(QStringLiteral("dev-abc")), 2);
        QVERIFY(!a.hasUnacknowledged(QStringLiteral("12")));
        QVERIFY(!player.isPlaying());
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
        ages.setThresholdSeconds(300);
        QVERIFY(!ages.isStale(QStringLiteral("never")));
        ages.record(QStringLiteral("T1"));
        now = now.addSecs(silentSeconds);
        QTEST(ages.isStale(QStringLiteral("T1")), "stale");
        QTEST(ages.ageText(QStringLiteral("T1")), "text");
        // A device silent since the watch began ages the same way.
        QTEST(ages.isStale(QStringLiteral("never")), "stale");

        QFETCH(bool, stale);
        QSignalSpy freshened(&ages, &DataAgeTracker::freshened);
        ages.record(QStringLiteral("T1"));
        QCOMPARE(freshened.count(), stale ? 1 : 0);
        QVERIFY(!ages.isStale(QStringLiteral("T1")));
        globals::setLanguage(QStringLiteral("ZH"));
    }

    void trackingIsBounded()
    {
        AlarmAnnunciator a;
        setUp(a);
        for (int i = 0; i < AlarmAnnunciator::MaxTracked + 50; ++i)
            a.raise(QString::number(i), AlarmKind::Value, {});
        QCOMPARE(a.unacknowledgedCount(), AlarmAnnunciator::MaxTracked);
        QCOMPARE(int(a.alarms().size()), AlarmAnnunciator::MaxTracked);
    }
};

QTEST_GUILESS_MAIN(TestAlarmAnnunciator)
#include "tst_alarmannunciator.moc"
