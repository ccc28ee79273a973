// Pushes samples from a simulated host through the real path (WebSocket ->
// PushController -> message handler -> event bus) and prints how many are
// handled per second and the longest pause between two handled samples.
// Rounds: the controller alone, then the whole main window with a small and
// a large site, to show that a sample costs the same whatever the site size.
// Every round runs several times (minimum and median printed) beside its
// baseline: a bare QWebSocket that receives and parses the same messages.
// The window rounds also print the console thread's share of a core while
// the host pushes a steady 100 samples a second, beside the idle window's
// (run it under xvfb-run with QT_QPA_PLATFORM=xcb for a real X display).
// The simulators run on a thread of their own, so making and sending the
// messages is not charged to the console; in the window rounds alarms raise
// their real notices.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

#include <time.h>

#include <algorithm>
#include <vector>

#include <cstdio>
#include <functional>
#include <memory>

#include "BenchSupport.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "push/PushController.h"
#include "widgets/WidgetNotifier.h"
#include "window/MyApp.h"

namespace {
using bench::onSimThread;
using bench::waitFor;

const QString kHost = QStringLiteral("127.0.0.39");
// The baseline's own host: its socket is the only client there, so neither
// the console nor the baseline pays for the other.
const QString kBareHost = QStringLiteral("127.0.0.103");
constexpr int kSamples = 10000;
constexpr int kBatch = 250;
constexpr int kRuns = 3;
constexpr int kVisibleCards = 16;   // a 1440x900 window shows four rows of four

QJsonArray siteOf(const QJsonArray &model, int size)
{
    QJsonArray site;
    for (int i = 0; i < size; ++i) {
        QJsonObject entry = model.at(i % model.size()).toObject();
        QJsonObject detail = entry.value(QStringLiteral("deviceDetail")).toObject();
        detail.insert(QStringLiteral("id"), QStringLiteral("bench-%1").arg(i));
        detail.insert(QStringLiteral("address"), QString::number(i + 1));
        entry.insert(QStringLiteral("deviceDetail"), detail);
        site.append(entry);
    }
    return site;
}

struct Figures
{
    double perSecond = 0;
    double worstGapMs = 0;
    int handled = 0;
};

// Counts handled samples and the longest pause between two of them.
struct Counter
{
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worstGapNs = 0;
    int handled = 0;
    void hit()
    {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            worstGapNs = std::max(worstGapNs, now - last);
        last = now;
        ++handled;
    }
};

Figures sendAndCount(HostSimulator &sim, int siteSize, Counter &counter);

// Sample number `n`: only cards in view cost a redraw, so every sample lands
// on one, at both site sizes; one in fifty is an alarm.
QString sampleText(int n, int siteSize)
{
    const int device = n % std::min(siteSize, kVisibleCards);
    const QJsonObject sample{{QStringLiteral("id"), QStringLiteral("bench-%1").arg(device)},
                             {QStringLiteral("address"), QString::number(device + 1)},
                             {QStringLiteral("temp"), 20.0 + (n % 100) / 10.0},
                             {QStringLiteral("humi"), 40.0 + (n % 50) / 10.0},
                             {QStringLiteral("message"), QStringLiteral("sample %1").arg(n)},
                             {QStringLiteral("isAlarm"), n % 50 == 0},
                             {QStringLiteral("state"), QStringLiteral("online")}};
    return QString::fromUtf8(QJsonDocument(sample).toJson(QJsonDocument::Compact));
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

// The console's thread's share of a core over `seconds` of real time while
// the host pushes `rate` samples a second (0: the window idles), the event
// loop sleeping between them as it does in use.
double coreShare(HostSimulator &sim, int siteSize, int rate, int seconds)
{
    QTimer *sender = nullptr;
    if (rate > 0) {
        onSimThread([&] {
            sender = new QTimer();
            sender->setTimerType(Qt::PreciseTimer);
            QObject::connect(sender, &QTimer::timeout, sender, [&sim, siteSize, n = 0]() mutable {
                sim.pushText(sampleText(n++, siteSize));
            });
            sender->start(1000 / rate);
        });
    }
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double share = (threadCpuSeconds() - cpuBefore) / (wall.nsecsElapsed() / 1e9);
    if (sender)
        onSimThread([&] { delete sender; });
    return share;
}

Figures pushThrough(HostSimulator &sim, int siteSize)
{
    Counter counter;
    Subscription sub = bench::bus().on<SonavelEvent>([&](const SonavelEvent &) { counter.hit(); });
    return sendAndCount(sim, siteSize, counter);
}

// The baseline: a bare socket that receives the same messages and parses
// each into the fields a sample carries, nothing more.
bool openBare(QWebSocket &socket, const std::function<void()> &hit)
{
    socket.setMaxAllowedIncomingMessageSize(1024 * 1024);
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [hit](const QString &text) {
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        volatile double sink = o.value(QLatin1String("temp")).toDouble() + o.value(QLatin1String("humi")).toDouble();
        (void)sink;
        if (!o.value(QLatin1String("id")).toString().isEmpty() && o.contains(QLatin1String("state")))
            hit();
    });
    socket.open(QUrl(PushController::urlFor(kBareHost)));
    return waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
}

void closeBare(QWebSocket &socket)
{
    socket.close();
    waitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000);
}

Figures bareLoop(HostSimulator &sim, int siteSize)
{
    Counter counter;
    QWebSocket socket;
    if (!openBare(socket, [&counter] { counter.hit(); }))
        return Figures{};
    Figures f = sendAndCount(sim, siteSize, counter);
    closeBare(socket);
    return f;
}

// The bare socket's share of a core at the same steady rate.
double bareCoreShare(HostSimulator &sim, int siteSize, int rate, int seconds)
{
    QWebSocket socket;
    if (!openBare(socket, [] {}))
        return 0;
    const double share = coreShare(sim, siteSize, rate, seconds);
    closeBare(socket);
    return share;
}

Figures sendAndCount(HostSimulator &sim, int siteSize, Counter &counter)
{
    int &handled = counter.handled;
    QElapsedTimer &clock = counter.clock;
    clock.start();
    for (int sent = 0; sent < kSamples; sent += kBatch) {
        // Made and sent on the simulator's thread; the console's thread
        // only receives.
        bench::postToSimThread(
            [&sim, siteSize, first = sent] {
                for (int sent = first; sent < std::min(first + kBatch, kSamples); ++sent) {
                    // Only cards in view cost a redraw: every sample lands
                    // on one, at both site sizes.
                    sim.pushText(sampleText(sent, siteSize));
                }
            });
        // Keep the sender at most a few batches ahead, as a host would be.
        waitFor([&] { return handled >= sent - 4 * kBatch; }, 10000);
        QCoreApplication::processEvents();
    }
    QElapsedTimer wait;
    wait.start();
    while (handled < kSamples && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Figures f;
    f.handled = handled;
    f.perSecond = handled / (clock.nsecsElapsed() / 1e9);
    f.worstGapMs = counter.worstGapNs / 1e6;
    return f;
}

double microsPerSample(const Figures &f)
{
    return f.perSecond > 0 ? 1e6 / f.perSecond : 0;
}

// Several runs of a round and of its baseline, interleaved so that a
// passing load on the machine hits both alike.
void runRound(const char *round, const std::function<Figures()> &console, const std::function<Figures()> &bare)
{
    std::vector<double> ours;
    std::vector<double> base;
    double worstGap = 0;
    int lost = 0;
    for (int run = 0; run < kRuns; ++run) {
        const Figures f = console();
        ours.push_back(microsPerSample(f));
        worstGap = std::max(worstGap, f.worstGapMs);
        lost += kSamples - f.handled;
        base.push_back(microsPerSample(bare()));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(base.begin(), base.end());
    const double median = ours[ours.size() / 2];
    const double baseMedian = base[base.size() / 2];
    std::printf("%-30s %7.2f us/sample (min %7.2f)  bare loop %7.2f (min %7.2f)  ratio %4.2fx  worst gap %7.2f ms"
                "  lost %d\n",
                round, median, ours.front(), baseMedian, base.front(), baseMedian > 0 ? median / baseMedian : 0.0,
                worstGap, lost);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    bench::quietHeadlessStart(kHost);

    bench::SimulatorThread simThread;
    HostSimulator *const simStarted = simThread.start(kHost);
    HostSimulator *const bareStarted = simThread.start(kBareHost);
    const auto stopSimulators = [&] { simThread.stop(); };
    if (!simStarted || !bareStarted) {
        stopSimulators();
        return 1;
    }
    HostSimulator &sim = *simStarted;
    HostSimulator &bareSim = *bareStarted;
    QJsonArray model;
    onSimThread([&] { model = sim.devices(); });

    {
        onSimThread([&] { sim.setDevices(siteOf(model, 10)); });
        PushController controller(bench::bus(), *bench::world().context().api, *bench::world().context().writes);
        controller.setUrl(PushController::urlFor(kHost));
        controller.togglePushNotification(true);
        if (!waitFor([&] { return controller.isConnected(); }, 5000)) {
            std::fprintf(stderr, "push did not connect\n");
            stopSimulators();
            return 1;
        }
        runRound("controller only", [&] { return pushThrough(sim, 10); }, [&] { return bareLoop(bareSim, 10); });
        controller.dispose();
    }

    for (int siteSize : {10, 2000}) {
        onSimThread([&] {
            sim.setDevices(siteOf(model, siteSize));
            sim.setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
        });
        // The window shows alarms the way the console does.
        globals::setNotifier(new WidgetNotifier());
        auto window = std::make_unique<MyApp>(AppConfig(), bench::world().context());
        window->resize(1440, 900);
        window->show();
        if (!waitFor([&] { return window->pushController().isConnected(); }, 30000)) {
            std::fprintf(stderr, "push did not connect\n");
            stopSimulators();
            return 1;
        }
        // The live list loads the site first.
        if (!waitFor([&] { return window->context().devices->size() == siteSize; }, 30000)) {
            std::fprintf(stderr, "the live list did not load the site\n");
            stopSimulators();
            return 1;
        }
        const QByteArray round = QStringLiteral("main window, %1 devices").arg(siteSize).toUtf8();
        runRound(round.constData(), [&] { return pushThrough(sim, siteSize); },
                 [&] { return bareLoop(bareSim, siteSize); });
        // What the operator's machine pays at a realistic rate. The idle
        // window is the baseline here: its clocks and animations run anyway.
        const double idle = coreShare(sim, siteSize, 0, 5);
        const double busy = coreShare(sim, siteSize, 100, 10);
        const double bare = bareCoreShare(bareSim, siteSize, 100, 10);
        std::printf("%-30s %6.2f %% of a core at 100 samples/s (idle window %.2f %%, bare loop %.2f %%)\n",
                    round.constData(), 100 * busy, 100 * idle, 100 * bare);
        std::fflush(stdout);
        window->close();
        window.reset();
        QCoreApplication::processEvents();
        globals::setNotifier(new bench::SilentNotifier());
    }
    stopSimulators();
    return 0;
}
