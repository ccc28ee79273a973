// Figures for the web large screen: the cost of one 2 s refresh (after two
// seconds of samples at 100 per second) and of one 500 ms blink frame, at 20
// and 200 placed cards. With --screenshot it instead shows the web screen
// and the HDMI layout tab against a running host and saves pictures.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTabWidget>

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "BenchSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Globals.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "pages/DashBoardLayoutPage.h"
#include "pages/WebLargeScreenPage.h"
#include "theme/Theme.h"
#include "screens/WebScreenLayout.h"
#include "SiteModel.h"
#include "storage/PlatformStorage.h"

namespace {
using bench::settle;

// A machine-room floor plan: walls, racks, doors and room names.
QByteArray floorPlanPng(QSize size)
{
    // Draws an RGB plan on a 40-pixel grid: an outer wall inset 20 pixels, and a partition at 62%
    // of the width with a gap between 45% and 58% of the height. It adds a wall across the right
    // half at mid height, three rows of six racks, two colored rooms and three labels. The result
    // is returned PNG-encoded through an in-memory QBuffer.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xf7, 0xf9, 0xfb));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    p.setPen(QPen(QColor(0x90, 0xa4, 0xae), 1));
    for (int x = 0; x < w; x += 40)
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    for (int y = 0; y < h; y += 40)
        p.drawLine(QPointF(0, y), QPointF(w, y));
    p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(20, 20, w - 40, h - 40));
    p.drawLine(QPointF(w * 0.62, 20), QPointF(w * 0.62, h * 0.45));
    p.drawLine(QPointF(w * 0.62, h * 0.58), QPointF(w * 0.62, h - 20));
    p.drawLine(QPointF(w * 0.62, h * 0.5), QPointF(w - 20, h * 0.5));
    p.setPen(QPen(QColor(0x54, 0x6e, 0x7a), 2));
    p.setBrush(QColor(0xcf, 0xd8, 0xdc));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 6; ++col)
            p.drawRect(QRectF(80 + col * w * 0.085, 120 + row * h * 0.25, w * 0.06, h * 0.14));
    p.setBrush(QColor(0xff, 0xe0, 0xb2));
    p.drawRect(QRectF(w * 0.68, h * 0.1, w * 0.24, h * 0.22));
    p.setBrush(QColor(0xc8, 0xe6, 0xc9));
    p.drawRect(QRectF(w * 0.68, h * 0.62, w * 0.24, h * 0.26));
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x45, 0x5a, 0x64));
    p.drawText(QRectF(40, h - 70, w * 0.5, 40), Qt::AlignLeft, QStringLiteral("主机房 Server room"));
    p.drawText(QRectF(w * 0.66, h * 0.36, w * 0.3, 40), Qt::AlignLeft, QStringLiteral("UPS / 配电室"));
    p.drawText(QRectF(w * 0.66, h * 0.9, w * 0.3, 40), Qt::AlignLeft, QStringLiteral("值班室 Duty room"));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Points the bench world at the host's LAN address and fetches the device list synchronously; it
// returns 1 if the fetch fails or yields nothing. Background, fit and placement are written to
// storage before any page exists. Then the web screen with one alarm and the HDMI layout tab are
// shot in both languages.
int screenshots(const QString &host, const QString &dir)
{
    QDir().mkpath(dir);
    bench::switchLanIp(host);
    bench::switchChannel(QStringLiteral("lan"));
    const auto fetched = QCoro::waitFor(devicelist::fetchAllDevicesLan(*bench::world().context().api));
    if (!fetched || fetched->isEmpty()) {
        fprintf(stderr, "no devices from %s\n", qPrintable(host));
        return 1;
    }
    // The store is filled first so the PlacedSensor entries below can copy devices from it by id.
    bench::devices().replaceAll(*fetched);
    AppContext context = bench::world().context();

    // The page reads its floor plan and cards from the store, as after a restart.
    const QSize area(1600 - 220, 1000 - 50);
    // The floor plan is drawn at the 1380x950 area size and stored as a data URL under the
    // background key.
    LocalStorageHelper::set(bench::world().storage(), QLatin1String(WebScreen::BackgroundKey),
                            *WebScreen::backgroundDataUrl(QStringLiteral("floor.png"), floorPlanPng(area)));
    LocalStorageHelper::set(bench::world().storage(), QLatin1String(WebScreen::FitKey), QStringLiteral("fill"));
    QList<PlacedSensor> placed;
    // Twelve fixed card positions, so at most twelve sensors are placed, fewer if the host has
    // fewer devices of the four listed product types.
    const QList<QPointF> spots = {{90, 70},   {330, 70},  {570, 70},  {90, 330},  {330, 330}, {570, 330},
                                  {90, 590},  {330, 590}, {960, 120}, {1160, 120}, {960, 700}, {1160, 700}};
    QStringList ids;
    for (const DeviceDetailCustom &device : std::as_const(*fetched)) {
        if (device.productType == QLatin1String("TEMPERATURE_HUMIDITY") || device.productType == QLatin1String("SMOKE")
            || device.productType == QLatin1String("WATER_IMMERSION") || device.productType == QLatin1String("INFRARED"))
            ids.append(device.deviceDetail.id);
    }
    // Spots pair with qualifying ids in fetch order, so the fifth such device lands at (330, 330).
    for (int i = 0; i < spots.size() && i < ids.size(); ++i)
        placed.append(PlacedSensor{bench::devices().at(bench::devices().indexOf(ids.at(i))), spots.at(i).x(),
                                   spots.at(i).y(), true});
    LocalStorageHelper::set(bench::world().storage(), QLatin1String(WebScreen::SensorsKey), WebScreen::writePlacedSensors(placed));

    for (const QString &lang : {QStringLiteral("CN"), QStringLiteral("EN")}) {
        globals::setLanguage(lang);
        QWidget window;
        window.setWindowTitle(QStringLiteral("envconsole web screen"));
        window.resize(1600, 1000);
        // The page is a child of the stack window and is destroyed with it at the end of each
        // language pass.
        auto *page = new WebLargeScreenPage(context, &window);
        page->setGeometry(window.rect());
        page->setTimings(-1, -1);   // the picture shows the red half of a blink
        window.show();
        settle(300);
        // One sensor raises an alarm the way a pushed sample delivers it.
        PcTHSensorData alarm;
        // The alarm goes to the fifth placed sensor, the card at (330, 330).
        alarm.id = ids.at(4);
        alarm.temp = 41.5;
        alarm.humi = 38;
        alarm.isAlarm = true;
        alarm.state = QStringLiteral("online");
        bench::devices().applySample(alarm);
        // One refresh takes in the alarm sample, and a blink tick follows. A second tick is issued
        // when the first left the canvas out of its red phase, so the picture catches red.
        page->refreshTick();
        page->blinkTick();
        if (!page->canvas()->isRed())
            page->blinkTick();
        settle(200);
        const QString file = QDir(dir).filePath(QStringLiteral("webscreen_alarm_%1.png").arg(lang.toLower()));
        window.grab().save(file);
        printf("saved %s\n", qPrintable(file));
        // After the picture the sensor gets a normal reading without the alarm flag, so the store
        // holds no alarm when the next pass begins.
        PcTHSensorData calm = alarm;
        calm.temp = 24.3;
        calm.isAlarm = false;
        bench::devices().applySample(calm);
    }

    for (const QString &lang : {QStringLiteral("CN"), QStringLiteral("EN")}) {
        globals::setLanguage(lang);
        QWidget window;
        window.resize(1600, 1000);
        window.setObjectName(QStringLiteral("shotWindow"));
        auto *page = new DashBoardLayoutPage(context, &window);
        page->setGeometry(window.rect());
        window.show();
        // Selects the 2-2 layout, then lets events run for 700 ms before the window is grabbed.
        page->chooseType(QStringLiteral("2-2"), QStringLiteral("摄像头矩阵显示"));
        settle(700);
        const QString file = QDir(dir).filePath(QStringLiteral("hdmi_layout_%1.png").arg(lang.toLower()));
        window.grab().save(file);
        printf("saved %s\n", qPrintable(file));
        // Only the CN pass also opens the type dialog for 1-3, grabs the dialog alone rather than
        // the window, and closes it.
        if (lang == QLatin1String("CN")) {
            page->openTypeDialog(QStringLiteral("1-3"));
            settle(300);
            const QString dialogFile = QDir(dir).filePath(QStringLiteral("hdmi_layout_dialog.png"));
            page->typeDialog()->grab().save(dialogFile);
            printf("saved %s\n", qPrintable(dialogFile));
            page->typeDialog()->close();
        }
    }
    return 0;
}

// A site of `count` devices: the simulator's seeded site repeated with
// distinct ids, every one online.
QList<DeviceDetailCustom> site(int count)
{
    // With n seed entries, device i copies entry i % n. It then takes id dev-i, its own name,
    // state online and product type TEMPERATURE_HUMIDITY. If parsing fails, the problem text is
    // dropped and an empty list is returned.
    const QJsonArray seed = hostsim::SiteModel::seededDevices(7);
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        QJsonObject element = seed.at(i % seed.size()).toObject();
        QJsonObject detail = element.value(QStringLiteral("deviceDetail")).toObject();
        detail.insert(QStringLiteral("id"), QStringLiteral("dev-%1").arg(i));
        detail.insert(QStringLiteral("name"), QStringLiteral("传感器 %1").arg(i));
        detail.insert(QStringLiteral("state"), QStringLiteral("online"));
        element.insert(QStringLiteral("deviceDetail"), detail);
        element.insert(QStringLiteral("productType"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        out.append(element);
    }
    QString problem;
    return devicelist::parseDeviceList(out, &problem).value_or(QList<DeviceDetailCustom>{});
}

// Takes the list by value so sorting leaves the caller's list alone. With 30 rounds it returns
// index 15, the upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bench::ScreenshotRequest shot = bench::parseScreenshotOptions(app, true);
    QStandardPaths::setTestModeEnabled(true);   // keep preferences out of the real profile
    // Creates the shared bench world, then clears the three web-screen keys so each run starts
    // with no stored cards, background or fit.
    bench::world();
    for (const char *key : {WebScreen::SensorsKey, WebScreen::BackgroundKey, WebScreen::FitKey})
        LocalStorageHelper::remove(bench::world().storage(), QLatin1String(key));
    if (shot.wanted) {
        theme::install(app);   // the pictures show the console's own look
        return screenshots(shot.host, shot.dir);
    }

    qInstallMessageHandler(bench::quietLog);
    DeviceStore &store = bench::devices();
    // 200 synthetic devices, enough for the larger card count.
    const QList<DeviceDetailCustom> devices = site(200);
    store.replaceAll(devices);
    AppContext context = bench::world().context();
    const QSize area(1600 - 220, 1000 - 50);
    LocalStorageHelper::set(bench::world().storage(), QLatin1String(WebScreen::BackgroundKey),
                            *WebScreen::backgroundDataUrl(QStringLiteral("floor.png"), floorPlanPng(area)));
    // A fixed seed makes every run apply the same sample sequence, so figures compare across runs.
    QRandomGenerator rng(5);

    printf("%-7s %22s %20s %20s\n", "cards", "200 samples ms", "refresh frame ms", "blink frame ms");
    for (int cards : {20, 200}) {
        QList<PlacedSensor> placed;
        for (int i = 0; i < cards; ++i)
            placed.append(PlacedSensor{devices.at(i), double((i % 16) * 85), double((i / 16) * 75), true});
        // Stored before the page is built, since the page reads its cards from storage.
        LocalStorageHelper::set(bench::world().storage(), QLatin1String(WebScreen::SensorsKey), WebScreen::writePlacedSensors(placed));

        // A fresh window and page for each card count; both go out of scope at the end of the
        // iteration.
        QWidget window;
        window.resize(1600, 1000);
        auto *page = new WebLargeScreenPage(context, &window);
        page->setGeometry(window.rect());
        page->setTimings(-1, -1);   // ticks are driven and timed below
        window.show();
        settle(200);
        QImage frame(page->canvas()->size(), QImage::Format_ARGB32_Premultiplied);
        page->canvas()->render(&frame);   // the picture is fitted once

        QList<double> sampleMs, refreshMs, blinkMs;
        for (int round = 0; round < 30; ++round) {
            // Two seconds of samples at 100 per second, spread over the site.
            QElapsedTimer t;
            t.start();
            for (int s = 0; s < 200; ++s) {
                PcTHSensorData sample;
                sample.id = QStringLiteral("dev-%1").arg(rng.bounded(200));
                sample.temp = 20 + rng.generateDouble() * 8;
                sample.humi = 40 + rng.generateDouble() * 20;
                // Each sample goes to a random one of the 200 devices and raises the alarm with
                // odds of 1 in 400, about 0.5 alarms per round of 200.
                sample.isAlarm = rng.bounded(400) == 0;
                sample.state = QStringLiteral("online");
                store.applySample(sample);
            }
            sampleMs.append(t.nsecsElapsed() / 1e6);

            t.restart();
            // Both timed frames include rendering the whole canvas into the reused frame image,
            // not only the tick.
            page->refreshTick();
            page->canvas()->render(&frame);
            refreshMs.append(t.nsecsElapsed() / 1e6);

            t.restart();
            page->blinkTick();
            page->canvas()->render(&frame);
            blinkMs.append(t.nsecsElapsed() / 1e6);
        }
        printf("%-7d %22.2f %20.2f %20.2f\n", cards, median(sampleMs), median(refreshMs), median(blinkMs));
    }
    printf("(medians of 30 rounds; a frame is the tick plus painting the whole %dx%d drawing area)\n", area.width(),
           area.height());
    return 0;
}
