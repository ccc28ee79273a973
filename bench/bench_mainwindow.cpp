// Figures for the main window against a simulated host on 127.0.0.181: how
// long from showing the window until the live list and push are up, and,
// with the host down at start, until both come up after the host does.
// With --screenshot DIR it saves the window at 1024x700 and 1600x1000 in
// both languages with an alarm on a card.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "BenchSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Globals.h"
#include "device/DeviceStore.h"
#include "HostSimulator.h"
#include "push/PushController.h"
#include "storage/PlatformStorage.h"
#include "theme/Theme.h"
#include "window/MyApp.h"

namespace {

const QString kHost = QStringLiteral("127.0.0.181");

// Returns null if the simulator cannot start. The websocket setting is turned on so the window's
// push connection can come up.
std::unique_ptr<HostSimulator> startHost()
{
    std::unique_ptr<HostSimulator> sim = bench::startSimulator(kHost);
    if (!sim)
        return nullptr;
    sim->setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
    sim->setSetting(QStringLiteral("system_name"), QStringLiteral("一号机房动环监控"));
    return sim;
}

// Runs a local event loop rather than sleeping, so sockets, timers and repaints keep working
// during the pause.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls every 20 ms and checks the condition at least once. Returns false once more than ms
// milliseconds have passed without the condition holding.
bool waitFor(const std::function<bool()> &condition, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        pause(20);
    }
    return true;
}

// The first temperature and humidity sensor goes far over its limit.
void raiseAlarm(HostSimulator &sim)
{
    // Uses the list the console loaded and sends one alarm sample for the first temperature and
    // humidity device only. If no such device exists, nothing is sent.
    for (const DeviceDetailCustom &device : bench::devices().deviceDetailCustoms()) {
        if (device.productType != QLatin1String("TEMPERATURE_HUMIDITY"))
            continue;
        QJsonObject sample;
        sample.insert(QStringLiteral("id"), device.deviceDetail.id);
        sample.insert(QStringLiteral("address"), device.deviceDetail.address);
        sample.insert(QStringLiteral("temp"), 58.5);
        sample.insert(QStringLiteral("humi"), 41.0);
        sample.insert(QStringLiteral("isAlarm"), true);
        sample.insert(QStringLiteral("state"), QStringLiteral("online"));
        sample.insert(QStringLiteral("message"), QStringLiteral("温度超上限"));
        sim.pushSample(sample);
        return;
    }
}

int screenshots(const QString &dir)
{
    theme::install(*qApp);   // the pictures show the console's own look
    QDir().mkpath(dir);
    auto sim = startHost();
    if (!sim)
        return 1;
    bench::switchLanIp(kHost);
    AppConfig::addGateway(bench::world().storage(), kHost, QStringLiteral("一楼机房"));
    // Two sizes times two languages make four pictures.
    for (const QSize size : {QSize(1024, 700), QSize(1600, 1000)}) {
        for (const QString &language : {QStringLiteral("CN"), QStringLiteral("EN")}) {
            globals::setLanguage(language);
            // A new window is built for each picture, after the language is set.
            auto *window = new MyApp(AppConfig(), bench::world().context());
            window->resize(size);
            window->show();
            // Waits for both the push connection and the loaded list, so the alarm sample reaches
            // a card that is already shown.
            if (!waitFor([&] { return window->pushController().isConnected() && bench::devices().size() > 0; })) {
                fprintf(stderr, "window did not come up\n");
                return 1;
            }
            raiseAlarm(*sim);
            // Gives the alarm time to appear on the card before the picture is grabbed.
            pause(1500);
            const QString file = QDir(dir).filePath(QStringLiteral("main-window-%1x%2-%3.png")
                                                        .arg(size.width())
                                                        .arg(size.height())
                                                        .arg(language.toLower()));
            window->grab().save(file);
            printf("saved %s\n", qPrintable(file));
            delete window;
            // Lets the event loop run after the window is deleted, before the next one is built.
            pause(200);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bench::ScreenshotRequest shot = bench::parseScreenshotOptions(app, false);
    QStandardPaths::setTestModeEnabled(true);   // keep preferences out of the real profile
    bench::world();
    globals::setNotifier(nullptr);
    if (shot.wanted)
        return screenshots(shot.dir);

    auto sim = startHost();
    if (!sim)
        return 1;
    bench::switchLanIp(kHost);
    printf("%-26s %10s %10s\n", "start", "list ms", "push ms");
    // First round: the host is up from the start. Second round: the host is unreachable for the
    // first two seconds.
    for (const bool hostDown : {false, true}) {
        if (hostDown)
            sim->setHttpMode(HostSimulator::Mode::Unreachable);
        auto *window = new MyApp(AppConfig(), bench::world().context());
        // Short retry intervals so that, in the host-down round, the figure mostly measures
        // recovery and not a long wait between retries.
        window->setHostRetryIntervalMs(500);
        window->pushController().setTimings(PushTimings{60000, 500});
        // Emptied so that the list left over from the last round does not count as loaded at once.
        bench::devices().clear();
        window->show();
        if (hostDown) {
            pause(2000);
            sim->setHttpMode(HostSimulator::Mode::Normal);
        }
        QElapsedTimer t;
        // In the host-down round the clock starts only after the host is back, so both times count
        // from its return.
        t.start();
        qint64 listMs = -1;
        qint64 pushMs = -1;
        // The result is ignored: a figure not reached within 20 s stays -1 and is printed as -1.
        waitFor([&] {
            if (listMs < 0 && bench::devices().size() > 0)
                listMs = t.elapsed();
            if (pushMs < 0 && window->pushController().isConnected())
                pushMs = t.elapsed();
            return listMs >= 0 && pushMs >= 0;
        });
        printf("%-26s %10lld %10lld\n", hostDown ? "host up after 2 s down" : "host up", listMs, pushMs);
        delete window;
        pause(200);
    }
    return 0;
}
