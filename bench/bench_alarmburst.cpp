// A burst of 10,000 alarms from a simulated host, end to end: WebSocket ->
// PushController -> event bus -> AlarmAnnunciator (tray icon and menu
// following) -> AlarmJournal on its thread, until the last row is in the
// file. Prints the time to count every alarm, the time until the journal
// holds them all, the longest stall of the UI thread, how often the sound
// started and how many notifications were raised.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "BenchSupport.h"
#include "FakeSoundPlayer.h"
#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarmviews/AlarmTray.h"
#include "event/EventBus.h"
#include "HostSimulator.h"
#include "push/PushController.h"

namespace {
using bench::waitFor;

const QString kHost = QStringLiteral("127.0.0.230");
constexpr int kAlarms = 10000;

// Longest time the event loop did not come round, sampled by a 1 ms timer.
struct StallMeter
{
    QTimer timer;
    QElapsedTimer clock;
    // From the start: a burst handled before the first tick is a stall too.
    qint64 last = 0;
    qint64 worstNs = 0;
    StallMeter()
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 0)
                worstNs = std::max(worstNs, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
};

struct Round
{
    double countedMs = 0;
    double journalledMs = 0;
    double worstStallMs = 0;
    int counted = 0;
    int journalled = 0;
    int soundStarts = 0;
    int notifications = 0;
};

void print(const char *name, const Round &r)
{
    std::printf("%-26s counted %5d/%d in %8.1f ms | journal %6d rows in %8.1f ms | worst UI stall %7.1f ms | "
                "sound started %d | notifications %d\n",
                name, r.counted, kAlarms, r.countedMs, r.journalled, r.journalledMs, r.worstStallMs, r.soundStarts,
                r.notifications);
    std::fflush(stdout);
}

struct Rig
{
    QTemporaryDir dir;
    AlarmJournal journal{dir.path()};
    AlarmAnnunciator annunciator;
    FakeSoundPlayer player;
    AlarmTray tray{annunciator};
    int journalled = 0;
    int notifications = 0;
    Rig()
    {
        journal.open(kHost);
        annunciator.setJournal(&journal);
        annunciator.setSoundPlayer(&player);
        QObject::connect(&journal, &AlarmJournal::batchWritten, [this](int n) { journalled += n; });
        QObject::connect(&annunciator, &AlarmAnnunciator::notificationReady,
                         [this](const QString &, const QString &, int) { ++notifications; });
    }
};

Round finish(Rig &rig, QElapsedTimer &clock, StallMeter &stall)
{
    Round r;
    waitFor([&] { return rig.annunciator.unacknowledgedCount() >= kAlarms; }, 120000);
    r.counted = rig.annunciator.unacknowledgedCount();
    r.countedMs = clock.nsecsElapsed() / 1e6;
    waitFor([&] { return rig.journalled >= kAlarms; }, 120000);
    r.journalled = rig.journalled;
    r.journalledMs = clock.nsecsElapsed() / 1e6;
    waitFor([&] { return rig.notifications > 0; }, 5000);
    r.worstStallMs = stall.worstNs / 1e6;
    r.soundStarts = rig.player.starts;
    r.notifications = rig.notifications;
    return r;
}

// The operator acknowledges the whole burst at once.
void acknowledgeAll(Rig &rig)
{
    QElapsedTimer clock;
    clock.start();
    const int acknowledged = rig.annunciator.acknowledgeAll();
    const double ackMs = clock.nsecsElapsed() / 1e6;
    const int before = rig.journalled;
    waitFor([&] { return rig.journalled >= before + acknowledged; }, 120000);
    std::printf("%-26s %5d alarms in %8.1f ms | journal %6d rows in %8.1f ms | sound playing %s\n",
                "  acknowledge all", acknowledged, ackMs, rig.journalled - before, clock.nsecsElapsed() / 1e6,
                rig.player.playing ? "yes" : "no");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    bench::quietHeadlessStart(kHost);

    {
        Rig rig;
        StallMeter stall;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kAlarms; ++i)
            rig.annunciator.raise(QStringLiteral("dev-%1").arg(i), AlarmKind::Value, QStringLiteral("温度过高"));
        print("annunciator + journal", finish(rig, clock, stall));
        acknowledgeAll(rig);
    }

    const std::unique_ptr<HostSimulator> simOwner = bench::startSimulator(kHost);
    if (!simOwner)
        return 1;
    HostSimulator &sim = *simOwner;
    PushController controller(bench::bus(), *bench::world().context().api, *bench::world().context().writes);
    controller.setUrl(PushController::urlFor(kHost));
    controller.togglePushNotification(true);
    if (!waitFor([&] { return controller.isConnected(); }, 5000)) {
        std::fprintf(stderr, "push did not connect\n");
        return 1;
    }
    {
        Rig rig;
        rig.annunciator.listen(bench::bus());
        StallMeter stall;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kAlarms; ++i) {
            QJsonObject sample;
            sample.insert(QStringLiteral("id"), QStringLiteral("burst-%1").arg(i));
            sample.insert(QStringLiteral("address"), QString::number(i + 1));
            sample.insert(QStringLiteral("message"), QStringLiteral("温度过高 %1").arg(i));
            sample.insert(QStringLiteral("isAlarm"), true);
            sample.insert(QStringLiteral("state"), QStringLiteral("online"));
            sim.pushText(QString::fromUtf8(QJsonDocument(sample).toJson(QJsonDocument::Compact)));
            if (i % 250 == 249)
                QCoreApplication::processEvents();
        }
        print("host push, end to end", finish(rig, clock, stall));
        acknowledgeAll(rig);
    }
    controller.dispose();
    return 0;
}
