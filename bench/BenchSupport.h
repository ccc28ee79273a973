#pragma once

// What the benchmarks share: a thread for the simulators, event-loop waits,
// a quiet message handler and notifier, the simulator start and the
// --screenshot option. Header only: each benchmark is one program.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Deployment.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "HostSimulator.h"
#include "SharedNetworkExit.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "net/LatestWriteQueue.h"
#include "storage/PlatformStorage.h"
#include "storage/SecretStore.h"

namespace bench {

namespace detail {
inline QObject *simThreadContext = nullptr;
}

// The console's services for one benchmark program, built once as main()
// builds them (preferences in test mode, the password in memory) and
// installed as the single instances the benchmark reaches them by.
class World
{
public:
    AppContext context() const { return _context; }
    PlatformStorage &storage() const { return *_context.storage; }

    static World &instance()
    {
        static World *world = new World();   // outlives nothing it uses
        return *world;
    }

private:
    World()
    {
        QStandardPaths::setTestModeEnabled(true);
        auto *storage = new PlatformStorage();
        storage->init();
        SecretStore::replaceInstance(new MemorySecretStore());
        Session::replaceInstance(new Session(EventBus::instance()));
        auto *deployment = new Deployment(Deployment::Places{QString(), QString(), QString()});
        ApiService::replaceInstance(new ApiService(HttpService::instance(), Session::instance(), *storage,
                                                   SecretStore::instance(), *deployment));
        LatestWriteQueue::replaceInstance(new LatestWriteQueue(Session::instance()));
        sharednetwork::closeBeforeApplication();
        _context.api = &ApiService::instance();
        _context.http = &HttpService::instance();
        _context.bus = &EventBus::instance();
        _context.devices = &DeviceStore::instance();
        _context.session = &Session::instance();
        _context.sendPushText = [](const QString &) { return false; };
        _context.writes = &LatestWriteQueue::instance();
        _context.secrets = &SecretStore::instance();
        _context.storage = storage;
        _context.deployment = deployment;
    }
    AppContext _context;
};

inline World &world() { return World::instance(); }
// One service of the world each.
inline ApiService &api() { return *world().context().api; }
inline Session &session() { return *world().context().session; }
inline DeviceStore &devices() { return *world().context().devices; }
inline LatestWriteQueue &writes() { return *world().context().writes; }
inline HttpService &http() { return *world().context().http; }
inline EventBus &bus() { return *world().context().bus; }

// One part of the route moved, with one announcement.
inline void switchLanIp(const QString &ip)
{
    Session &session = *world().context().session;
    session.switchTo(session.route().withLanIp(ip));
}
inline void switchChannel(const QString &channel)
{
    Session &session = *world().context().session;
    session.switchTo(session.route().withChannel(channel));
}

// Everything but debug chatter reaches stderr, less the offscreen platform's
// notes on what it cannot do: those would bury the figures.
inline void quietLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type >= QtWarningMsg && !message.startsWith(QLatin1String("This plugin")))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

class SilentNotifier : public Notifier
{
public:
    void showSnackBar(const SnackBarRequest &, QObject *) override {}
    void showMiddleDialog(const QString &, QObject *) override {}
};

// Headless unless the caller chose a platform; before the application is made.
inline void defaultToOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The common start of a headless benchmark, once the application exists:
// log only what matters, keep preferences out of the real profile, keep
// notices silent and point the console at `host`.
inline void quietHeadlessStart(const QString &host)
{
    qInstallMessageHandler(quietLog);
    world();
    globals::setNotifier(new SilentNotifier());
    switchLanIp(host);
}

// A simulator on `address` that pushes only what it is told to; null, with
// the reason on stderr, when it cannot listen there.
inline std::unique_ptr<HostSimulator> startSimulator(const QString &address)
{
    auto sim = std::make_unique<HostSimulator>();
    HostSimulator::Options options;
    options.address = QHostAddress(address);
    options.pushIntervalMs = 0;
    QString error;
    if (!sim->start(options, &error)) {
        std::fprintf(stderr, "simulator did not start on %s: %s\n", qPrintable(address), qPrintable(error));
        return nullptr;
    }
    return sim;
}

// The simulators live on this thread, so making and sending host messages is
// not charged to the console's thread. One at a time, for the whole run.
class SimulatorThread
{
public:
    SimulatorThread()
    {
        _thread.setObjectName(QStringLiteral("simulators"));
        _thread.start();
        _context.moveToThread(&_thread);
        detail::simThreadContext = &_context;
    }
    ~SimulatorThread()
    {
        stop();
        detail::simThreadContext = nullptr;
    }
    SimulatorThread(const SimulatorThread &) = delete;
    SimulatorThread &operator=(const SimulatorThread &) = delete;

    // A simulator made on this thread and kept there until stop(); null
    // when it cannot listen on `address`.
    HostSimulator *start(const QString &address)
    {
        std::unique_ptr<HostSimulator> sim;
        QMetaObject::invokeMethod(&_context, [&] { sim = startSimulator(address); }, Qt::BlockingQueuedConnection);
        if (!sim)
            return nullptr;
        _simulators.push_back(std::move(sim));
        return _simulators.back().get();
    }

    // Deletes the simulators on their thread, then ends it.
    void stop()
    {
        if (!_thread.isRunning())
            return;
        QMetaObject::invokeMethod(&_context, [this] { _simulators.clear(); }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

private:
    QThread _thread;
    QObject _context;
    std::vector<std::unique_ptr<HostSimulator>> _simulators;
};

// Runs `work` on the simulators' thread and waits for it.
inline void onSimThread(const std::function<void()> &work)
{
    QMetaObject::invokeMethod(detail::simThreadContext, work, Qt::BlockingQueuedConnection);
}

// Queues `work` on the simulators' thread and returns at once.
inline void postToSimThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(detail::simThreadContext, std::move(work), Qt::QueuedConnection);
}

// Keeps the event loop going until `done` holds or `ms` have passed.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Keeps the event loop going for `ms`, so that pending work lands.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct ScreenshotRequest
{
    bool wanted = false;
    QString dir;
    QString host;   // only where the benchmark takes --host
};

// The command line of a benchmark that can instead save pictures:
// --screenshot DIR, and --host ADDRESS when `withHost`.
inline ScreenshotRequest parseScreenshotOptions(const QCoreApplication &app, bool withHost)
{
    QCommandLineParser parser;
    const QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Save screenshots into this folder."),
                                  QStringLiteral("dir"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Host address for --screenshot."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    parser.addOption(shot);
    if (withHost)
        parser.addOption(host);
    parser.addHelpOption();
    parser.process(app);
    ScreenshotRequest request;
    request.wanted = parser.isSet(shot);
    request.dir = parser.value(shot);
    if (withHost)
        request.host = parser.value(host);
    return request;
}

} // namespace bench
