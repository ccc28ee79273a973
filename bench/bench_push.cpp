// Pushes samples from a simulated host through the real path (WebSocket ->
// PushController -> message handler -> event bus) and prints how many are
// handled per second and the longest pause between two handled samples.
// Rounds: the controller alone, then the whole main window with a small and
// a large site, to show that a sample costs the same whatever the site size.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "hostsimulator.h"
#include "push/PushController.h"
#include "storage/PlatformStorage.h"
#include "window/MyApp.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.39");
constexpr int kSamples = 10000;
constexpr int kBatch = 250;

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class SilentNotifier : public Notifier
{
public:
    void showSnackBar(const SnackBarRequest &, QObject *) override {}
    void showMiddleDialog(const QString &, QObject *) override {}
};

void quietLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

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

Figures pushThrough(HostSimulator &sim, int siteSize)
{
    int handled = 0;
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 worstGapNs = 0;
    Subscription sub = EventBus::instance().on<SonavelEvent>([&](const SonavelEvent &) {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            worstGapNs = std::max(worstGapNs, now - last);
        last = now;
        ++handled;
    });
    clock.start();
    for (int sent = 0; sent < kSamples;) {
        for (int i = 0; i < kBatch && sent < kSamples; ++i, ++sent) {
            const int device = sent % siteSize;
            QJsonObject sample{{QStringLiteral("id"), QStringLiteral("bench-%1").arg(device)},
                               {QStringLiteral("address"), QString::number(device + 1)},
                               {QStringLiteral("temp"), 20.0 + (sent % 100) / 10.0},
                               {QStringLiteral("humi"), 40.0 + (sent % 50) / 10.0},
                               {QStringLiteral("message"), QStringLiteral("sample %1").arg(sent)},
                               {QStringLiteral("isAlarm"), sent % 50 == 0},
                               {QStringLiteral("state"), QStringLiteral("online")}};
            sim.pushText(QString::fromUtf8(QJsonDocument(sample).toJson(QJsonDocument::Compact)));
        }
        QCoreApplication::processEvents();
    }
    QElapsedTimer wait;
    wait.start();
    while (handled < kSamples && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Figures f;
    f.handled = handled;
    f.perSecond = handled / (clock.nsecsElapsed() / 1e9);
    f.worstGapMs = worstGapNs / 1e6;
    return f;
}

void print(const char *round, const Figures &f)
{
    std::printf("%-34s handled %5d/%d  %9.0f samples/s  worst gap %7.2f ms\n", round, f.handled, kSamples, f.perSecond,
                f.worstGapMs);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    QStandardPaths::setTestModeEnabled(true);
    PlatformStorage::instance().init();
    globals::setNotifier(new SilentNotifier());
    AppConfig::setCurrentLanIp(kHost);

    HostSimulator sim;
    HostSimulator::Options options;
    options.address = QHostAddress(kHost);
    options.pushIntervalMs = 0;
    QString error;
    if (!sim.start(options, &error)) {
        std::fprintf(stderr, "simulator did not start on %s: %s\n", qPrintable(kHost), qPrintable(error));
        return 1;
    }
    const QJsonArray model = sim.devices();

    {
        sim.setDevices(siteOf(model, 10));
        PushController controller;
        controller.setUrl(PushController::urlFor(kHost));
        controller._togglePushNotification(true);
        if (!waitFor([&] { return controller.isConnected(); }, 5000)) {
            std::fprintf(stderr, "push did not connect\n");
            return 1;
        }
        print("controller only", pushThrough(sim, 10));
        controller.dispose();
    }

    for (int siteSize : {10, 2000}) {
        sim.setDevices(siteOf(model, siteSize));
        sim.setSetting(QStringLiteral("sc_lan_web_socket_server"), true);
        auto window = std::make_unique<MyApp>(AppConfig());
        window->resize(1440, 900);
        window->show();
        if (!waitFor([&] { return window->pushController().isConnected(); }, 5000)) {
            std::fprintf(stderr, "push did not connect\n");
            return 1;
        }
        waitFor([] { return false; }, 1500);   // the live list loads the site first
        const QByteArray round = QStringLiteral("main window, %1 devices").arg(siteSize).toUtf8();
        print(round.constData(), pushThrough(sim, siteSize));
        window->close();
        window.reset();
        QCoreApplication::processEvents();
    }
    return 0;
}
