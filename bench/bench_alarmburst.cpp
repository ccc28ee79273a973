// Alarm bursts end to end: WebSocket -> PushController's inbox -> event bus
// -> AlarmAnnunciator (tray icon and menu following) -> AlarmJournal on its
// thread, until the last row is committed to the file.
//
// First 10,000 alarms straight into the annunciator (no socket), then bursts
// pushed unpaced by a simulated host on its own thread (so making the
// messages is not charged to the console's thread): 10,000 over 10,000
// devices and 120,000 over 2,000 devices. For each: the time until every
// alarm was handed to the annunciator, until the journal committed them
// all, the throughput from the first byte to the last commit beside its
// goal, the longest stall of the UI thread during the burst beside its
// limit, whether the link held, how often the sound started and how many
// notifications were raised.

#include <QApplication>
#include <QElapsedTimer>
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
#include "event/Events.h"
#include "HostSimulator.h"
#include "push/PushController.h"

namespace {
using bench::waitFor;

const QString kHost = QStringLiteral("127.0.0.230");
constexpr double kGoalAlarmsPerSecond = 50000;
constexpr double kStallLimitMs = 50;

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
            worstNs = std::max(worstNs, now - last);
            last = now;
        });
        clock.start();
        timer.start();
    }
    void stop()
    {
        timer.stop();
        worstNs = std::max(worstNs, clock.nsecsElapsed() - last);
    }
};

struct Round
{
    int alarms = 0;
    double countedMs = 0;
    double journalledMs = 0;
    double worstStallMs = 0;
    int counted = 0;
    int journalled = 0;
    int soundStarts = 0;
    int notifications = 0;
    int linkLosses = -1;   // -1: no link in this round
    int dropped = 0;
};

void print(const char *name, const Round &r)
{
    std::printf("%-34s counted %6d/%d in %8.1f ms | journal %6d rows in %8.1f ms | sound started %d | "
                "notifications %d\n",
                name, r.counted, r.alarms, r.countedMs, r.journalled, r.journalledMs, r.soundStarts,
                r.notifications);
    const double perSecond = r.journalledMs > 0 ? r.journalled / (r.journalledMs / 1000.0) : 0;
    std::printf("%-34s throughput %9.0f alarms/s (goal >= %.0f) %s | worst UI stall %7.1f ms (limit <= %.0f) %s\n", "",
                perSecond, kGoalAlarmsPerSecond, perSecond >= kGoalAlarmsPerSecond ? "ok" : "MISSED", r.worstStallMs,
                kStallLimitMs, r.worstStallMs <= kStallLimitMs ? "ok" : "MISSED");
    if (r.linkLosses >= 0)
        std::printf("%-34s link lost %d times | messages dropped unread %d\n", "", r.linkLosses, r.dropped);
    std::fflush(stdout);
}

// Members in the order they depend on each other: the annunciator talks to
// the player until its own destructor has run, so the player is made first
// and goes last (the other way round the annunciator stopped a player that
// was already gone: "pure virtual method called").
struct Rig
{
    QTemporaryDir dir;
    FakeSoundPlayer player;
    AlarmJournal journal{dir.path()};
    AlarmAnnunciator annunciator;
    AlarmTray tray{annunciator};
    int journalled = 0;
    int notifications = 0;
    int counted = 0;
    Subscription countSub;
    Rig()
    {
        journal.open(kHost);
        annunciator.setHost(kHost);
        annunciator.setJournal(&journal);
        annunciator.setSoundPlayer(&player);
        QObject::connect(&journal, &AlarmJournal::batchWritten, [this](int n) { journalled += n; });
        QObject::connect(&annunciator, &AlarmAnnunciator::notificationReady,
                         [this](const QString &, const QString &, int) { ++notifications; });
    }
    // Pushed samples reach the annunciator, and then this count.
    void listen(EventBus &bus)
    {
        annunciator.listen(bus);
        countSub = bus.on<SonavelEvent>([this](const SonavelEvent &) { ++counted; });
    }
};

Round finish(Rig &rig, int alarms, const std::function<int()> &counted, QElapsedTimer &clock, StallMeter &stall)
{
    Round r;
    r.alarms = alarms;
    waitFor([&] { return counted() >= alarms; }, 300000);
    r.counted = counted();
    r.countedMs = clock.nsecsElapsed() / 1e6;
    waitFor([&] { return rig.journalled >= alarms; }, 300000);
    r.journalled = rig.journalled;
    r.journalledMs = clock.nsecsElapsed() / 1e6;
    stall.stop();
    r.worstStallMs = stall.worstNs / 1e6;
    waitFor([&] { return rig.notifications > 0; }, 5000);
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
    std::printf("%-34s %6d alarms in %8.1f ms | journal %6d rows in %8.1f ms | sound playing %s\n",
                "  acknowledge all", acknowledged, ackMs, rig.journalled - before, clock.nsecsElapsed() / 1e6,
                rig.player.playing ? "yes" : "no");
    std::fflush(stdout);
}

void pushedBurst(const char *name, PushController &controller, HostSimulator *sim, int alarms, int devices)
{
    Rig rig;
    rig.listen(bench::bus());
    int losses = 0;
    int dropped = 0;
    const QMetaObject::Connection lossWatch =
        QObject::connect(&controller, &PushController::linkLost, [&losses](const QString &) { ++losses; });
    const QMetaObject::Connection dropWatch = QObject::connect(
        &controller, &PushController::messagesDropped,
        [&dropped](int count, qint64, qint64, const QString &, const QString &) { dropped += count; });
    StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    bench::postToSimThread([sim, alarms, devices] { sim->pushAlarmBurst(alarms, devices); });
    Round r = finish(rig, alarms, [&rig] { return rig.counted; }, clock, stall);
    r.linkLosses = losses;
    r.dropped = dropped;
    QObject::disconnect(lossWatch);
    QObject::disconnect(dropWatch);
    print(name, r);
    acknowledgeAll(rig);
}
} // namespace

int main(int argc, char *argv[])
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    bench::quietHeadlessStart(kHost);

    {
        constexpr int kAlarms = 10000;
        Rig rig;
        StallMeter stall;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kAlarms; ++i)
            rig.annunciator.raise(QStringLiteral("dev-%1").arg(i), AlarmKind::Value, QStringLiteral("温度过高"));
        print("annunciator + journal", finish(rig, kAlarms, [&rig] { return rig.annunciator.unacknowledgedCount(); },
                                              clock, stall));
        acknowledgeAll(rig);
    }

    bench::SimulatorThread simThread;
    HostSimulator *sim = simThread.start(kHost);
    if (!sim)
        return 1;
    {
        PushController controller(bench::bus(), *bench::world().context().api, *bench::world().context().writes);
        controller.setUrl(PushController::urlFor(kHost));
        controller.togglePushNotification(true);
        if (!waitFor([&] { return controller.isConnected(); }, 5000)) {
            std::fprintf(stderr, "push did not connect\n");
            return 1;
        }
        pushedBurst("host push 10,000 / 10,000 devices", controller, sim, 10000, 10000);
        pushedBurst("host push 120,000 / 2,000 devices", controller, sim, 120000, 2000);
        controller.dispose();
    }
    simThread.stop();
    return 0;
}
