// Figures for the live device list: decoding the host's list, drawing the
// grid, applying pushed samples, and peak memory. Each timed figure is the
// median (and minimum) of several runs, printed beside its baseline: the
// bare JSON parse of the same bytes, and a bare parse of the same sample
// messages as a socket would hand them over. With --screenshot it
// instead shows the live page against a running host and saves pictures.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "cards/DeviceGridView.h"
#include "device/DeviceListService.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "hostsimulator.h"
#include "pages/MonitoringHostListPage.h"
#include "sitemodel.h"

namespace {

void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type >= QtWarningMsg && !message.startsWith(QLatin1String("This plugin")))
        fprintf(stderr, "%s\n", qPrintable(message));
}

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
    o.insert(QStringLiteral("temp"), 20.0 + (i % 100) / 10.0);
    o.insert(QStringLiteral("humi"), 40.0 + (i % 50) / 5.0);
    o.insert(QStringLiteral("isAlarm"), (i % 97) == 0);
    o.insert(QStringLiteral("state"), QStringLiteral("online"));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

int screenshots(const QString &host, const QString &dir)
{
    QDir().mkpath(dir);
    AppConfig::setCurrentLanIp(host);
    AppConfig::setCurrentChannel(QStringLiteral("lan"));
    EventBus &bus = EventBus::instance();
    QWidget window;
    window.setWindowTitle(QStringLiteral("envconsole live list"));
    window.resize(1600, 1000);
    AppContext context = AppContext::processWide();
    context.bus = &bus;
    auto *page = new MonitoringHostListPage(context, &window);
    page->setGeometry(window.rect());
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (DeviceStore::instance().size() == 0 && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (DeviceStore::instance().size() == 0) {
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
    QCommandLineParser parser;
    const QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Save screenshots into this folder."),
                                  QStringLiteral("dir"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Host address for --screenshot."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    parser.addOptions({shot, host});
    parser.addHelpOption();
    parser.process(app);
    QStandardPaths::setTestModeEnabled(true);   // keep the device cache out of the real documents folder
    if (parser.isSet(shot))
        return screenshots(parser.value(host), parser.value(shot));

    qInstallMessageHandler(quietHandler);
    HostSimulator sim;
    HostSimulator::Options options;
    options.address = QHostAddress(QStringLiteral("127.0.0.44"));
    options.wsPort = 0;
    options.pushIntervalMs = 0;
    QString error;
    if (!sim.start(options, &error)) {
        fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    AppConfig::setCurrentLanIp(QStringLiteral("127.0.0.44"));
    AppConfig::setCurrentChannel(QStringLiteral("lan"));
    sim.setDevices(QJsonArray());

    EventBus bus;
    QWidget window;
    window.resize(1600, 1000);
    AppContext context = AppContext::processWide();
    context.bus = &bus;
    auto *page = new MonitoringHostListPage(context, &window);
    page->setGeometry(window.rect());
    window.show();
    settle(300);
    DeviceStore &store = DeviceStore::instance();

    printf("%-8s %22s %14s %14s %14s %22s %22s %12s\n", "devices", "decode ms (min)", "bare parse ms", "LAN fetch ms",
           "list->grid ms", "10k samples ms (min)", "bare 10k parse ms", "peak RSS MB");
    for (int count : {200, 2000}) {
        const QJsonArray devices = site(count);
        const QByteArray body = hostsim::SiteModel::serialize(devices);

        QString problem;
        std::optional<QList<DeviceDetailCustom>> list;
        const Spread decode = timed([&] {
            const QString text = QString::fromUtf8(body);   // as the reply reader hands it over
            const auto array = devicelist::decodeLanBody(text, &problem);
            list = array ? devicelist::parseDeviceList(*array, &problem) : std::nullopt;
        });
        if (!list) {
            fprintf(stderr, "decode failed: %s\n", qPrintable(problem));
            return 1;
        }
        const Spread bareDecode = timed([&] {
            volatile qsizetype n = QJsonDocument::fromJson(body).array().size();
            (void)n;
        });

        sim.setDevices(devices);
        QElapsedTimer t;
        t.restart();
        const auto fetched = QCoro::waitFor(devicelist::fetchAllDevicesLan());
        const double fetchMs = t.nsecsElapsed() / 1e6;
        if (!fetched || fetched->size() != count) {
            fprintf(stderr, "fetch failed\n");
            return 1;
        }

        store.replaceAll(QList<DeviceDetailCustom>());
        settle(50);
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
        messages.reserve(10000);
        for (int i = 0; i < 10000; ++i)
            messages.push_back(sampleMessage(list->at(i % visible).deviceDetail.id, i));
        const Spread samples = timed([&] {
            for (int i = 0; i < 10000; ++i) {
                const std::optional<PcTHSensorData> sample =
                    PcTHSensorData::fromJson(QJsonDocument::fromJson(messages[size_t(i)]).object());
                if (sample)
                    bus.fire(SonavelEvent{*sample});
                // Samples arrive one message at a time; let the grid catch
                // up, redraw timer included, as the event loop would.
                if (i % 10 == 9)
                    QCoreApplication::processEvents();
            }
            page->grid().flush();
            window.grab();
        });
        const Spread bareSamples = timed([&] {
            for (int i = 0; i < 10000; ++i) {
                const QJsonObject o = QJsonDocument::fromJson(messages[size_t(i)]).object();
                volatile double v = o.value(QLatin1String("temp")).toDouble();
                (void)v;
            }
        });

        printf("%-8d %12.1f (%7.1f) %14.1f %14.1f %14.1f %12.1f (%7.1f) %14.1f (%5.1f) %12.1f\n", count, decode.median,
               decode.min, bareDecode.median, fetchMs, gridMs, samples.median, samples.min, bareSamples.median,
               bareSamples.min, peakRssKb() / 1024.0);
        fflush(stdout);
    }
    return 0;
}
