// Figures for the live device list: decoding the host's list, fetching it,
// drawing the grid, pushed samples, and peak memory. Each timed figure is
// the median (and minimum) of several runs, printed beside its baseline: the
// bare JSON parse of the same bytes for the list, and for the samples a bare
// QWebSocket that receives and parses the same messages. Samples take the
// whole path: simulator (on its own thread) -> WebSocket -> PushController
// (message rules, records, alarm notices) -> event bus -> list -> the cards
// in view, redraw timer included. With --screenshot it instead shows the
// live page against a running host and saves pictures.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWebSocket>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "BenchSupport.h"
#include "app/AppConfig.h"
#include "app/Globals.h"
#include "cards/DeviceGridView.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "pages/MonitoringHostListPage.h"
#include "push/PushController.h"
#include "widgets/WidgetNotifier.h"
#include "SiteModel.h"
#include "theme/Theme.h"

namespace {
using bench::onSimThread;
using bench::settle;
using bench::waitFor;

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A site of `count` devices: the simulator's seeded site repeated with
// distinct ids.
QJsonArray site(int count)
{
    const QJsonArray seed = hostsim::SiteModel::seededDevices(7);
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        QJsonObject element = seed.at(i % seed.size()).toObject();
        QJsonObject detail = element.value(QStringLiteral("deviceDetail")).toObject();
        const QString id = detail.value(QStringLiteral("id")).toString() + QStringLiteral("-")
                           + QString::number(i / seed.size());
        detail.insert(QStringLiteral("id"), id);
        element.insert(QStringLiteral("deviceDetail"), detail);
        out.append(element);
    }
    return out;
}

constexpr int kRuns = 5;

struct Spread
{
    double median = 0;
    double min = 0;
};

// Runs `body` kRuns times and returns the median and minimum in ms.
Spread timed(const std::function<void()> &body)
{
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        body();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return Spread{ms[ms.size() / 2], ms.front()};
}

QByteArray sampleMessage(const QString &id, int i)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("address"), QString::number(i % 16 + 1));
    o.insert(QStringLiteral("message"), QStringLiteral("sample %1").arg(i));
    o.insert(QStringLiteral("temp"), 20.0 + (i % 100) / 10.0);
    o.insert(QStringLiteral("humi"), 40.0 + (i % 50) / 5.0);
    o.insert(QStringLiteral("isAlarm"), (i % 97) == 0);
    o.insert(QStringLiteral("state"), QStringLiteral("online"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

const QString kHost = QStringLiteral("127.0.0.44");
// The baseline's own host, so neither side pays for the other's client.
const QString kBareHost = QStringLiteral("127.0.0.173");
constexpr int kSamples = 10000;
constexpr int kBatch = 250;

// Sends the messages from the simulator's thread in batches, never more
// than a few batches ahead of what `handled` says has arrived.
void sendAll(HostSimulator &sim, const std::vector<QByteArray> &messages, const int &handled)
{
    const int total = int(messages.size());
    for (int sent = 0; sent < total; sent += kBatch) {
        bench::postToSimThread([&sim, &messages, first = sent, total] {
            for (int i = first; i < std::min(first + kBatch, total); ++i)
                sim.pushText(QString::fromUtf8(messages[size_t(i)]));
        });
        waitFor([&] { return handled >= sent - 4 * kBatch; }, 10000);
    }
    waitFor([&] { return handled >= total; }, 60000);
}

int screenshots(const QString &host, const QString &dir)
{
    theme::install(*qApp);
    QDir().mkpath(dir);
    bench::switchLanIp(host);
    bench::switchChannel(QStringLiteral("lan"));
    EventBus &bus = bench::bus();
    QWidget window;
    window.setWindowTitle(QStringLiteral("envconsole live list"));
    window.resize(1600, 1000);
    AppContext context = bench::world().context();
    context.bus = &bus;
    auto *page = new MonitoringHostListPage(context, &window);
    page->setGeometry(window.rect());
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (bench::devices().size() == 0 && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (bench::devices().size() == 0) {
        fprintf(stderr, "no devices from %s\n", qPrintable(host));
        return 1;
    }
    // One intrusion alarm pushed the way the push channel delivers it, so
    // the blinking badge is in the picture.
    PcTHSensorData intrusion;
    intrusion.id = QStringLiteral("ir-017");
    intrusion.isAlarm = true;
    intrusion.state = QStringLiteral("online");
    bus.fire(SonavelEvent{intrusion});
    settle(400);

    QScrollBar *bar = page->grid().verticalScrollBar();
    const QList<int> stops = {0, bar->maximum() / 3, 2 * bar->maximum() / 3, bar->maximum()};
    for (const QString &lang : {QStringLiteral("CN"), QStringLiteral("EN")}) {
        globals::setLanguage(lang);
        for (int i = 0; i < stops.size(); ++i) {
            bar->setValue(stops.at(i));
            settle(300);
            const QString file = QDir(dir).filePath(QStringLiteral("livelist_%1_%2.png").arg(lang.toLower()).arg(i));
            window.grab().save(file);
            printf("saved %s\n", qPrintable(file));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bench::ScreenshotRequest shot = bench::parseScreenshotOptions(app, true);
    QStandardPaths::setTestModeEnabled(true);   // keep the device cache out of the real documents folder
    if (shot.wanted)
        return screenshots(shot.host, shot.dir);

    qInstallMessageHandler(bench::quietLog);
    globals::setNotifier(new WidgetNotifier());   // alarms raise their real notices

    bench::SimulatorThread simThread;
    HostSimulator *const simStarted = simThread.start(kHost);
    HostSimulator *const bareStarted = simThread.start(kBareHost);
    const auto stop = [&](int code) {
        simThread.stop();
        return code;
    };
    if (!simStarted || !bareStarted)
        return stop(1);
    HostSimulator &sim = *simStarted;
    HostSimulator &bareSim = *bareStarted;
    onSimThread([&] { sim.setDevices(QJsonArray()); });
    bench::switchLanIp(kHost);
    bench::switchChannel(QStringLiteral("lan"));
    // The push path fires on the process-wide bus, as in the console.
    AppContext context = bench::world().context();
    QWidget window;
    window.resize(1600, 1000);
    auto *page = new MonitoringHostListPage(context, &window);
    page->setGeometry(window.rect());
    window.show();
    DeviceStore &store = *context.devices;
    waitFor([&] { return page->controller().lastFetchOutcome() != DeviceListController::FetchOutcome::Failed; }, 10000);

    PushController push(bench::bus(), *bench::world().context().api, *bench::world().context().writes);
    push.setUrl(PushController::urlFor(kHost));
    push.togglePushNotification(true);
    if (!waitFor([&] { return push.isConnected(); }, 10000)) {
        fprintf(stderr, "push did not connect\n");
        return stop(1);
    }
    QWebSocket bare;
    bare.setMaxAllowedIncomingMessageSize(1024 * 1024);
    int bareHandled = 0;
    QObject::connect(&bare, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
        volatile double v = o.value(QLatin1String("temp")).toDouble() + o.value(QLatin1String("humi")).toDouble();
        (void)v;
        if (!o.value(QLatin1String("id")).toString().isEmpty())
            ++bareHandled;
    });
    bare.open(QUrl(PushController::urlFor(kBareHost)));
    if (!waitFor([&] { return bare.state() == QAbstractSocket::ConnectedState; }, 10000)) {
        fprintf(stderr, "bare socket did not connect\n");
        return stop(1);
    }

    printf("%-8s %22s %16s %22s %14s %22s %22s %12s\n", "devices", "decode ms (min)", "bare parse ms",
           "LAN fetch ms (min)", "list->grid ms", "10k pushed ms (min)", "bare socket ms (min)", "peak RSS MB");
    for (int count : {200, 2000}) {
        const QJsonArray devices = site(count);
        const QByteArray body = hostsim::SiteModel::serialize(devices);
        QString problem;
        std::optional<QList<DeviceDetailCustom>> list;
        const Spread decode = timed([&] {
            // What the fetch runs on the reply's bytes (on a worker thread
            // from devicelist::OffThreadListBytes on).
            devicelist::LanListDecode decoded = devicelist::decodeLanList(body, QByteArray("application/json"));
            problem = decoded.error;
            list = std::move(decoded.list);
        });
        if (!list) {
            fprintf(stderr, "decode failed: %s\n", qPrintable(problem));
            return stop(1);
        }
        const Spread bareDecode = timed([&] {
            volatile qsizetype n = QJsonDocument::fromJson(body).array().size();
            (void)n;
        });
        onSimThread([&] { sim.setDevices(devices); });
        bool fetchedAll = true;
        const Spread fetch = timed([&] {
            const auto fetched = QCoro::waitFor(devicelist::fetchAllDevicesLan(*bench::world().context().api));
            fetchedAll = fetchedAll && fetched && fetched->size() == count;
        });
        if (!fetchedAll) {
            fprintf(stderr, "fetch failed\n");
            return stop(1);
        }
        store.replaceAll(QList<DeviceDetailCustom>());
        page->grid().flush();
        QElapsedTimer t;
        t.restart();
        store.replaceAll(*list);
        page->grid().flush();
        const QPixmap drawn = window.grab();
        const double gridMs = t.nsecsElapsed() / 1e6;
        Q_UNUSED(drawn);
        // Samples land on the cards in view at both site sizes: the first
        // rows are shown.
        const int visible = std::min(count, 16);
        std::vector<QByteArray> messages;
        messages.reserve(kSamples);
        for (int i = 0; i < kSamples; ++i)
            messages.push_back(sampleMessage(list->at(i % visible).deviceDetail.id, i));
        int handled = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&store, &DeviceStore::entryChanged, [&handled](qsizetype) { ++handled; });
        bool lost = false;
        const Spread samples = timed([&] {
            handled = 0;
            sendAll(sim, messages, handled);
            lost = lost || handled < kSamples;
            // Drawing happened on the way (the window is shown and its
            // redraw timer runs); what is still pending is drawn here.
            page->grid().flush();
        });
        QObject::disconnect(counting);
        const Spread bareSamples = timed([&] {
            bareHandled = 0;
            sendAll(bareSim, messages, bareHandled);
            lost = lost || bareHandled < kSamples;
        });
        printf("%-8d %12.1f (%7.1f) %16.1f %12.1f (%7.1f) %14.1f %12.1f (%7.1f) %12.1f (%7.1f) %12.1f%s\n", count,
               decode.median, decode.min, bareDecode.median, fetch.median, fetch.min, gridMs, samples.median,
               samples.min, bareSamples.median, bareSamples.min, peakRssKb() / 1024.0, lost ? "  (samples lost)" : "");
        fflush(stdout);
    }
    push.dispose();
    bare.close();
    return stop(0);
}
