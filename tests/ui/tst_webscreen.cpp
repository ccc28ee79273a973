/*
 * Qt Test suite for the web large-screen page, which places sensor cards on a background plan and
 * keeps the layout in console storage. Before each test, init resets the in-memory storage, the
 * notifier and the shared device store. Most tests then fill the store with a three-device site,
 * open the page in a 1200x800 window and check what it writes under the WebScreen keys, what the
 * canvas hit-tests and draws, and how its timers and dialogs behave. The page's timers are off
 * when it opens, so tests call blinkTick and refreshTick themselves. Images come from an injected
 * picker instead of a file dialog.
 */
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QtTest>

#include "TestSupport.h"
#include "app/AppContext.h"
#include "device/DeviceStore.h"
#include "net/ApiService.h"
#include "pages/WebLargeScreenPage.h"
#include "screens/WebScreenLayout.h"

namespace {

// Builds an online device with fixed readings of 23.0 and 45.5; the type defaults to
// TEMPERATURE_HUMIDITY, so only smoke sensors pass a type.
DeviceDetailCustom device(const QString &id, const QString &name, const QString &type = QStringLiteral("TEMPERATURE_HUMIDITY"))
{
    DeviceDetailCustom entry;
    entry.deviceDetail.id = id;
    entry.deviceDetail.name = name;
    entry.deviceDetail.state = QStringLiteral("online");
    entry.productType = type;
    entry.temp = 23.0;
    entry.humi = 45.5;
    return entry;
}

// The order matters: tests address rows and cards by index, so 0 is th-1, 1 is th-2 and 2 is
// smoke-1.
QList<DeviceDetailCustom> site()
{
    return {device(QStringLiteral("th-1"), QStringLiteral("机房温湿度1")), device(QStringLiteral("th-2"), QStringLiteral("机房温湿度2")),
            device(QStringLiteral("smoke-1"), QStringLiteral("烟感1"), QStringLiteral("SMOKE"))};
}

// Encodes a solid-colour image as PNG bytes in memory through a QBuffer, without touching disk;
// used both for a stored background and for a picked image.
QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x60, 0x90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Delivers a synthetic mouse event synchronously, so the page has handled it before the next line
// runs. The changing button is always left; callers pass LeftButton as the held state while
// pressing or moving and NoButton on release.
void sendMouse(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Returns the raw layout text the page stored, which tests parse back with readPlacedSensors to
// see what the page persisted.
QString sensorsStored(MemoryStorage *storage)
{
    return storage->values.value(QLatin1String(WebScreen::SensorsKey));
}

} // namespace

// The web large screen tab: storing and restoring the layout, placing,
// moving and removing cards, the background, the blink and the wall mode.
class TestWebScreen : public QObject
{
    Q_OBJECT

    MemoryStorage *storage = nullptr;
    // Collects the snack messages the page shows; replaced in every init and unregistered in
    // cleanup.
    RecordingNotifier *notifier = nullptr;
    AppContext context;
    // Owns the page as a child widget, so resetting it also destroys the page; that is why cleanup
    // nulls the page pointer.
    std::unique_ptr<QWidget> window;
    WebLargeScreenPage *page = nullptr;

    // Any background and layout must be in storage before the page is built; storedLayoutComesBack
    // inserts its keys first and checks the result right after opening.
    void openPage(bool withBackground = true)
    {
        if (withBackground)
            storage->values.insert(QLatin1String(WebScreen::BackgroundKey),
                                   *WebScreen::backgroundDataUrl(QStringLiteral("plan.png"), pngBytes(64, 40)));
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        page = new WebLargeScreenPage(context, window.get());
        page->setGeometry(window->rect());
        page->setTimings(-1, -1);   // each test drives the ticks itself
        window->show();
        // On failure, QVERIFY returns only from this helper, not from the calling test.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // A negative size reports the real byte count. A larger size lets the oversize test exceed the
    // limit without building that much data.
    void pickImage(const QByteArray &bytes, qint64 size = -1)
    {
        page->setImagePicker([bytes, size]() -> std::optional<PickedImage> {
            return PickedImage{QStringLiteral("floor.png"), bytes, size < 0 ? bytes.size() : size};
        });
        page->chooseBackground();
    }

private slots:
    // A sensor row shows name, kind and online state: a pushed reading
    // leaves the list alone, a sensor going offline redraws its row.
    void sensorRowRedrawsOnlyForWhatItShows()
    {
        // Uses its own store and model rather than the shared test store, so nothing else reacts
        // to these changes.
        DeviceStore store;
        store.replaceAll(site());
        SensorListModel model(store);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        PcTHSensorData sample;
        sample.id = QStringLiteral("th-2");
        sample.temp = 31.5;
        sample.humi = 50.0;
        sample.state = QStringLiteral("online");
        QCOMPARE(store.applySample(sample), 1);
        QCOMPARE(changed.size(), 0);

        sample.state = QStringLiteral("offline");
        QCOMPARE(store.applySample(sample), 1);
        QCOMPARE(changed.size(), 1);
        // Row 1 is th-2, the sensor whose state changed.
        QCOMPARE(changed.first().first().value<QModelIndex>().row(), 1);
        QCOMPARE(model.index(1).data(SensorListModel::OnlineRole).toBool(), false);

        // A rename through updateEntry touches a shown field, so it emits a second dataChanged,
        // this time for row 2, smoke-1.
        QVERIFY(store.updateEntry(QStringLiteral("smoke-1"),
                                  [](DeviceDetailCustom &e) { e.deviceDetail.name = QStringLiteral("烟感A"); }));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model.index(2).data(SensorListModel::NameRole).toString(), QStringLiteral("烟感A"));
    }

    void init()
    {
        // Runs before every test slot, so each test starts from empty storage and an empty device
        // store.
        storage = resetConsoleState();
        notifier = new RecordingNotifier();
        globals::setNotifier(notifier);
        DeviceStore::resetInstance();
        context = testContext();
    }

    void cleanup()
    {
        window.reset();
        page = nullptr;
        globals::setNotifier(nullptr);
    }

    // Card 0 is th-2 at (300, 50), so (310, 60) hits it. (20, 410) falls inside smoke-1 at (10,
    // 400), and (700, 700) is outside both cards, so cardAt returns -1.
    void storedLayoutComesBack()
    {
        testDevices().replaceAll(site());
        storage->values.insert(QLatin1String(WebScreen::FitKey), QStringLiteral("cover"));
        storage->values.insert(QLatin1String(WebScreen::SensorsKey),
                               QStringLiteral(R"([{"sensorId":"th-2","left":300,"top":50},{"sensorId":"smoke-1","left":10,"top":400}])"));
        openPage();
        QCOMPARE(page->fit(), BackgroundFit::Cover);
        QVERIFY(page->canvas()->hasBackground());
        QCOMPARE(page->placedSensors().size(), 2);
        QCOMPARE(page->placedSensors().at(0).sensor.deviceDetail.name, QStringLiteral("机房温湿度2"));
        QCOMPARE(page->canvas()->cardAt(QPointF(310, 60)), 0);
        QCOMPARE(page->canvas()->cardAt(QPointF(20, 410)), 1);
        QCOMPARE(page->canvas()->cardAt(QPointF(700, 700)), -1);
    }

    // Cards restored before the device list arrives stay in place, marked unknown. QTRY_VERIFY
    // waits for the page to notice the store change.
    void cardsWaitForALateDeviceList()
    {
        const QString stored = QStringLiteral(R"([{"sensorId":"th-1","left":100,"top":100},{"sensorId":"th-2","left":200,"top":300}])");
        storage->values.insert(QLatin1String(WebScreen::SensorsKey), stored);
        openPage();   // the device list has not arrived
        QCOMPARE(page->placedSensors().size(), 2);
        QVERIFY(!page->placedSensors().at(0).known);

        testDevices().replaceAll(site());
        QTRY_VERIFY(page->placedSensors().at(0).known);
        QCOMPARE(page->placedSensors().at(1).sensor.deviceDetail.name, QStringLiteral("机房温湿度2"));

        // The next change stores every card, the waiting ones included.
        page->placeDevice(QStringLiteral("smoke-1"));
        // The third card gets left 140 because each new card is offset 20 px from the one before,
        // starting at 100. The waiting th-2 card keeps its stored 200.
        const WebScreen::LoadResult again = WebScreen::readPlacedSensors(sensorsStored(storage), {});
        QCOMPARE(again.sensors.size(), 3);
        QCOMPARE(again.sensors.at(1).left, 200.0);
        QCOMPARE(again.sensors.at(2).left, 140.0);
    }

    void malformedStoreStartsEmptyAndIsLogged()
    {
        testDevices().replaceAll(site());
        // "left" is a string, not a number, so the whole stored list is rejected instead of one
        // entry being skipped.
        storage->values.insert(QLatin1String(WebScreen::SensorsKey), QStringLiteral(R"([{"sensorId":"th-1","left":"100","top":1}])"));
        LogCapture log;
        openPage();
        QVERIFY(page->placedSensors().isEmpty());
        QVERIFY(log.contains(QStringLiteral("Error loading placed sensors: ")));
    }

    // The hint names the side the sensor list is really on.
    void emptyHintPointsAtTheList_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("side");
        // Each row pairs a language code with the text that names the right side in that language.
        QTest::newRow("CN") << "CN" << "右侧";
        QTest::newRow("EN") << "EN" << "from the right";
    }
    void emptyHintPointsAtTheList()
    {
        QFETCH(QString, language);
        QFETCH(QString, side);
        globals::setLanguage(language);
        testDevices().replaceAll(site());
        openPage();
        QListView *list = page->sensorList();
        // The list's left edge must lie at or beyond the canvas's right edge, with 1 px of
        // tolerance.
        QVERIFY(list->mapTo(page, QPoint(0, 0)).x() > page->canvas()->mapTo(page, QPoint(page->canvas()->width(), 0)).x() - 1);
        QVERIFY2(WebScreenCanvas::emptyHints().last().contains(side), qPrintable(WebScreenCanvas::emptyHints().last()));
    }

    void tappingListRowsPlacesCards()
    {
        testDevices().replaceAll(site());
        openPage();
        QListView *list = page->sensorList();
        QVERIFY(list->isVisible());
        // Twelve clicks cycle over rows 0, 1 and 2, so the same device is placed several times;
        // duplicates are allowed.
        for (int i = 0; i < 12; ++i) {
            const QRect row = list->visualRect(list->model()->index(i % 3, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        }
        QCOMPARE(page->placedSensors().size(), 12);
        // Card 10 is back at (100, 100) and card 11 at (120, 120), so after ten cards the 20 px
        // steps wrap to the start.
        QCOMPARE(QPointF(page->placedSensors().at(10).left, page->placedSensors().at(10).top), QPointF(100, 100));
        QCOMPARE(QPointF(page->placedSensors().at(11).left, page->placedSensors().at(11).top), QPointF(120, 120));
        QCOMPARE(page->placedSensors().at(2).sensor.deviceDetail.id, QStringLiteral("smoke-1"));
        QCOMPARE(WebScreen::readPlacedSensors(sensorsStored(storage), {}).sensors.size(), 12);
    }

    void draggedCardLandsWhereReleasedInsideTheArea()
    {
        testDevices().replaceAll(site());
        openPage();
        page->placeDevice(QStringLiteral("th-1"));   // at (100, 100)
        WebScreenCanvas *canvas = page->canvas();
        const QSize area = canvas->size();

        // Grabbed 10 px into the card, released 260 px further right and 90 lower.
        sendMouse(canvas, QEvent::MouseButtonPress, QPointF(110, 110), Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, QPointF(200, 150), Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseMove, QPointF(370, 200), Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, QPointF(370, 200), Qt::NoButton);
        QCOMPARE(QPointF(page->placedSensors().at(0).left, page->placedSensors().at(0).top), QPointF(360, 190));
        QVERIFY(sensorsStored(storage).contains(QStringLiteral(R"("left":360)")));
        QVERIFY(!page->removalDialog());   // a drag is not a tap

        // Beyond the right and bottom edges: the card stays wholly visible.
        sendMouse(canvas, QEvent::MouseButtonPress, QPointF(365, 195), Qt::LeftButton);
        // The drop is clamped so that left is at most width-150 and top at most height-80.
        sendMouse(canvas, QEvent::MouseMove, QPointF(area.width() + 300, area.height() + 300), Qt::LeftButton);
        sendMouse(canvas, QEvent::MouseButtonRelease, QPointF(area.width() + 300, area.height() + 300), Qt::NoButton);
        QCOMPARE(QPointF(page->placedSensors().at(0).left, page->placedSensors().at(0).top),
                 QPointF(area.width() - 150, area.height() - 80));
    }

    void tappingACardAsksBeforeRemoving()
    {
        testDevices().replaceAll(site());
        openPage();
        page->placeDevice(QStringLiteral("th-1"));
        page->placeDevice(QStringLiteral("th-2"));   // at (120, 120), on top of the first
        // (200, 180) lies inside both overlapping cards. The dialog names th-2, so the card placed
        // later, drawn on top, wins the hit test.
        QTest::mouseClick(page->canvas(), Qt::LeftButton, {}, QPoint(200, 180));
        QTRY_VERIFY(page->removalDialog());
        QDialog *dialog = page->removalDialog();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("question"))->text(),
                 QStringLiteral("确定要移除 \"机房温湿度2\" 吗？"));
        // Cancel closes the dialog and removes nothing.
        dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QCOMPARE(page->placedSensors().size(), 2);

        // askRemoval opens the same dialog directly by card index, here th-1. Deleting it leaves
        // th-2 as card 0, and storage shrinks to match.
        page->askRemoval(0);
        QTRY_VERIFY(page->removalDialog());
        page->removalDialog()->findChild<QPushButton *>(QStringLiteral("deleteButton"))->click();
        QCOMPARE(page->placedSensors().size(), 1);
        QCOMPARE(page->placedSensors().at(0).sensor.deviceDetail.id, QStringLiteral("th-2"));
        QCOMPARE(WebScreen::readPlacedSensors(sensorsStored(storage), {}).sensors.size(), 1);
    }

    void alarmBlinksTheCanvasUntilItClears()
    {
        testDevices().replaceAll(site());
        openPage();
        page->placeDevice(QStringLiteral("th-1"));
        page->placeDevice(QStringLiteral("smoke-1"));
        // With no alarm, a blink tick leaves the canvas unred.
        page->blinkTick();
        QVERIFY(!page->canvas()->isRed());

        testDevices().updateEntry(QStringLiteral("smoke-1"), [](DeviceDetailCustom &e) { e.isAlarm = true; });
        // The blink only reacts after refreshTick has picked up the alarm. Frames then alternate,
        // starting with red.
        page->refreshTick();
        QList<bool> frames;
        for (int i = 0; i < 4; ++i) {
            page->blinkTick();
            frames.append(page->canvas()->isRed());
        }
        QCOMPARE(frames, (QList<bool>{true, false, true, false}));
        // The fifth tick is red again, continuing the alternation.
        page->blinkTick();
        QVERIFY(page->canvas()->isRed());
        // The red frame is drawn: a spot of the area that no card covers.
        const QImage frame = page->canvas()->grab().toImage();
        // The bottom-right corner is far from the cards near (100, 100), so the pixel shows the
        // frame colour rather than a card.
        const QColor spot = frame.pixelColor(frame.width() - 5, frame.height() - 5);
        QVERIFY2(spot.red() > spot.blue() + 40, qPrintable(spot.name()));

        testDevices().updateEntry(QStringLiteral("smoke-1"), [](DeviceDetailCustom &e) { e.isAlarm = false; });
        // Once the alarm clears and a refresh notices it, blink ticks stay unred.
        page->refreshTick();
        page->blinkTick();
        QVERIFY(!page->canvas()->isRed());
        page->blinkTick();
        QVERIFY(!page->canvas()->isRed());
    }

    void timersFollowTheAlarmOnTheirOwn()
    {
        DeviceDetailCustom alarmed = device(QStringLiteral("th-1"), QStringLiteral("机房温湿度1"));
        testDevices().replaceAll({alarmed});
        openPage();
        page->placeDevice(QStringLiteral("th-1"));
        // Real 20 ms timers now run; each QTRY waits up to 10 s, first for red and then for unred.
        page->setTimings(20, 20);
        testDevices().updateEntry(QStringLiteral("th-1"), [](DeviceDetailCustom &e) { e.isAlarm = true; });
        QTRY_VERIFY_WITH_TIMEOUT(page->canvas()->isRed(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->canvas()->isRed(), 10000);   // it blinks
        // Hidden, the page does no work: the timers stop.
        window->hide();
        // Only the page's direct child timers are checked.
        for (QTimer *timer : page->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
            QVERIFY(!timer->isActive());
    }

    void backgroundIsStoredFittedAndCleared()
    {
        testDevices().replaceAll(site());
        openPage(false);
        QVERIFY(!page->canvas()->hasBackground());
        page->placeDevice(QStringLiteral("th-1"));
        // Without a background, cards are not drawn, so even a spot inside the card hits nothing.
        QCOMPARE(page->canvas()->cardAt(QPointF(110, 110)), -1);   // not drawn without a background

        pickImage(pngBytes(80, 50));
        QVERIFY(page->canvas()->hasBackground());
        // The picked image is stored as a PNG data URL, and the fit defaults to contain.
        QVERIFY(storage->values.value(QLatin1String(WebScreen::BackgroundKey)).startsWith(QStringLiteral("data:image/png;base64,")));
        QCOMPARE(storage->values.value(QLatin1String(WebScreen::FitKey)), QStringLiteral("contain"));
        page->findChild<QPushButton *>(QStringLiteral("fit_fill"))->click();
        QCOMPARE(page->fit(), BackgroundFit::Fill);
        QCOMPARE(storage->values.value(QLatin1String(WebScreen::FitKey)), QStringLiteral("fill"));

        // Clearing removes both the background and fit keys but keeps the cards, which hit-test
        // again once a new image is picked.
        page->clearBackground();
        QVERIFY(!storage->values.contains(QLatin1String(WebScreen::BackgroundKey)));
        QVERIFY(!storage->values.contains(QLatin1String(WebScreen::FitKey)));
        QCOMPARE(page->placedSensors().size(), 1);   // the cards wait for the next background
        pickImage(pngBytes(80, 50));
        QCOMPARE(page->canvas()->cardAt(QPointF(110, 110)), 0);
    }

    void oversizedBackgroundIsRefused()
    {
        openPage(false);
        // Empty bytes with a reported size one over the limit: the size alone gets the image
        // refused, with one red snack that mentions 8 MiB.
        pickImage(QByteArray(), WebScreen::MaxBackgroundBytes + 1);
        QVERIFY(!page->canvas()->hasBackground());
        QVERIFY(!storage->values.contains(QLatin1String(WebScreen::BackgroundKey)));
        QCOMPARE(notifier->snacks.size(), 1);
        QCOMPARE(notifier->snacks.at(0).tone, SnackTone::Red);
        QVERIFY(notifier->snacks.at(0).text.contains(QStringLiteral("8 MiB")));
    }

    void wallModeShowsTheAreaAloneAndEscapeLeaves()
    {
        testDevices().replaceAll(site());
        openPage();
        page->placeDevice(QStringLiteral("th-1"));
        // Wall mode moves the canvas into a separate full-screen top-level window. Escape on the
        // canvas returns it to the test window, and hit-testing still finds the card.
        page->setWallMode(true);
        QVERIFY(page->isWallMode());
        QWidget *wall = page->canvas()->window();
        QVERIFY(wall != window.get());
        QVERIFY(wall->windowState() & Qt::WindowFullScreen);
        QVERIFY(QTest::qWaitForWindowExposed(wall));
        QTest::keyClick(page->canvas(), Qt::Key_Escape);
        QVERIFY(!page->isWallMode());
        QCOMPARE(page->canvas()->window(), window.get());
        QCOMPARE(page->canvas()->cardAt(QPointF(110, 110)), 0);
    }
};

// QTEST_MAIN supplies main. The moc include is needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestWebScreen)
#include "tst_webscreen.moc"
