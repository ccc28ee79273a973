/*
 * Tests the monitoring host list page against a simulated host. init resets the console state,
 * points the LAN channel at kHost and starts a simulator there. It then builds a fresh page in a
 * 1600x1000 window, with a copy of the test context whose bus is this test's own EventBus, and
 * waits until the shared device store holds as many devices as the simulator. The grid builds
 * cards only for rows in view, so tests flush it and find cards by device id through cardFor,
 * after scrolling when a card lies further down. Tests fire samples on the bus and click switches,
 * buttons and cards. They also change the simulator's device list or HTTP mode, then check the
 * store, the cards, the simulator's recorded calls and the empty-state text.
 */
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/AppConfig.h"
#include "cards/CardWidgets.h"
#include "cards/DeviceGridView.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "HostSimulator.h"
#include "pages/UpsDetailPage.h"

#include <QTableView>
#include "pages/DeviceDetailPage.h"
#include "pages/MonitoringHostListPage.h"

namespace {
const QString kHost = QStringLiteral("127.0.0.43");
}

class TestLiveList : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<HostSimulator> sim;
    // Owns the page through Qt parenting, so resetting it in cleanup destroys the page as well.
    std::unique_ptr<QWidget> window;
    MonitoringHostListPage *page = nullptr;
    EventBus bus;
    AppContext context;
    // Set as the global notifier in init; tests read its recorded snack bar requests.
    RecordingNotifier *notifier = nullptr;

    // The store index of the id is the card's index in the grid; an unknown id gives null. Tests
    // that scroll first wait until this is non-null.
    DeviceItem *cardFor(const QString &id) const
    {
        const qsizetype index = testDevices().indexOf(id);
        return index < 0 ? nullptr : page->grid().cardAt(index);
    }

private slots:
    void init()
    {
        resetConsoleState();
        notifier = new RecordingNotifier();
        globals::setNotifier(notifier);
        DeviceStore::resetInstance();
        // The LAN IP and channel are set before the simulator and the page exist, so the page's
        // first fetch goes to kHost.
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        sim = std::make_unique<HostSimulator>();
        HostSimulator::Options options;
        options.address = QHostAddress(kHost);
        options.wsPort = 0;
        options.pushIntervalMs = 0;
        QVERIFY(sim->start(options));

        window = std::make_unique<QWidget>();
        window->resize(1600, 1000);
        // A copy of the test context with the bus swapped, so events fired on bus reach this page.
        context = testContext();
        context.bus = &bus;
        page = new MonitoringHostListPage(context, window.get());
        page->setGeometry(window->rect());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Waits for the first fetch to fill the store, then flush() builds the cards in view.
        QTRY_COMPARE_WITH_TIMEOUT(testDevices().size(), sim->devices().size(), 10000);
        page->grid().flush();
    }

    void cleanup()
    {
        // The window goes first, so the page is gone before its host stops.
        window.reset();
        sim.reset();
        globals::setNotifier(nullptr);
    }

    void gridShowsTheSiteInFourColumns()
    {
        // At 1600 wide the grid has four columns: card 1 sits one card width plus a 12 px gap to
        // the right, and card 4 starts the second row 180+12 px lower at card 0's x.
        const QList<DeviceItem *> cards = page->grid().visibleCards();
        QVERIFY(cards.size() >= 8);
        QVERIFY(cards.size() < testDevices().size());   // only the cards in view exist
        QCOMPARE(cards.at(0)->height(), 180);
        QCOMPARE(cards.at(1)->x() - cards.at(0)->x(), cards.at(0)->width() + 12);
        QCOMPARE(cards.at(4)->y() - cards.at(0)->y(), 180 + 12);
        QCOMPARE(cards.at(4)->x(), cards.at(0)->x());
        QCOMPARE(cards.at(1)->entry().deviceDetail.id, testDevices().at(1).deviceDetail.id);
    }

    // The floating refresh button never has to sit on a card's switch:
    // scrolled to the end, at a small window's size, every switch is clear.
    void refreshButtonLeavesTheSwitchesClear_data()
    {
        QTest::addColumn<QSize>("size");
        // The sizes are those of the page, which is smaller than the window named in the row.
        QTest::newRow("1024x700 window") << QSize(830, 600);
        QTest::newRow("1600x1000 window") << QSize(1400, 900);
    }
    void refreshButtonLeavesTheSwitchesClear()
    {
        QFETCH(QSize, size);
        window->resize(size);
        page->setGeometry(window->rect());
        QTRY_COMPARE(page->size(), size);
        auto *refresh = page->findChild<QToolButton *>(QStringLiteral("refreshButton"));
        const QRect button(refresh->mapTo(page, QPoint(0, 0)), refresh->size());
        QVERIFY(page->rect().contains(button));
        // Row by row through the whole grid: whatever scrolls beneath the
        // button, no switch (nor any card) is under it.
        QScrollBar *bar = page->grid().verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        int switches = 0;
        // Steps 60 px at a time and clamps the last step to the maximum, then stops. With a
        // maximum of 130 the tops are 0, 60, 120, 130.
        for (int top = 0;; top = std::min(top + 60, bar->maximum())) {
            bar->setValue(top);
            page->grid().flush();
            for (DeviceItem *card : page->grid().visibleCards()) {
                QVERIFY2(!QRect(card->mapTo(page, QPoint(0, 0)), card->size()).intersects(button),
                         qPrintable(card->entry().deviceDetail.id));
                for (ToggleSwitch *toggle : card->findChildren<ToggleSwitch *>())
                    switches += toggle->isVisibleTo(page) ? 1 : 0;
            }
            if (top == bar->maximum())
                break;
        }
        // Visible switches are counted, so the sweep is shown to have passed over some.
        QVERIFY(switches > 0);
        // The scroll bar stays reachable too.
        QVERIFY(!QRect(bar->mapTo(page, QPoint(0, 0)), bar->size()).intersects(button));
    }

    void cardValuesAreDrawnLight()
    {
        auto *value = cardFor(QStringLiteral("th-002"))->findChild<ElidedLabel *>(QStringLiteral("tempValue"));
        QVERIFY(value);
        QCOMPARE(value->color(), QColor(Qt::white));
        // Counts light pixels in a grab of the label; more than 20 means the value is drawn in its
        // white colour.
        const int light = lightPixels(value);
        QVERIFY(light > 20);
    }

    void pushedSampleRedrawsOneCard()
    {
        DeviceItem *target = cardFor(QStringLiteral("th-003"));
        DeviceItem *neighbour = cardFor(QStringLiteral("th-004"));
        QVERIFY(target && neighbour);
        const DeviceDetailCustom neighbourBefore = neighbour->entry();
        QSignalSpy changed(&testDevices(), &DeviceStore::entryChanged);
        PcTHSensorData sample;
        sample.id = QStringLiteral("th-003");
        // 39.94 is drawn with one decimal as "39.9°"; the offline state makes the card covered.
        sample.temp = 39.94;
        sample.humi = 51;
        sample.state = QStringLiteral("offline");
        bus.fire(SonavelEvent{sample});
        // Exactly one entry changes, and the neighbour's entry must stay equal to its copy from
        // before.
        QTRY_COMPARE(changed.count(), 1);
        QTRY_VERIFY(target->texts().contains(QStringLiteral("39.9°")));
        QVERIFY(target->isCovered());
        QCOMPARE(neighbour->entry(), neighbourBefore);
    }

    void switchWritesThePropertyToTheHost()
    {
        DeviceItem *card = cardFor(QStringLiteral("th-002"));
        QVERIFY(card);
        auto *sw = card->findChild<ToggleSwitch *>(QStringLiteral("tempSwitch"));
        QVERIFY(sw && sw->isVisible() && sw->isChecked());
        QTest::mouseClick(sw, Qt::LeftButton);
        // The store entry flips at once, in the click itself, before the host has answered.
        QVERIFY(!testDevices().at(testDevices().indexOf(QStringLiteral("th-002"))).isAlarmTempSwitch);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->callsTo(QStringLiteral("WRITE_PROPERTY")).isEmpty(), 10000);
        const HostSimulator::ReceivedCall write = sim->lastCallTo(QStringLiteral("WRITE_PROPERTY"));
        QCOMPARE(write.properties.value(QLatin1String("deviceId")).toString(), QStringLiteral("th-002"));
        QVERIFY(write.inner.contains(QLatin1String("temp_alarm_switch")));
        // The simulator's second device is th-002, the same order as the store.
        QTRY_VERIFY(!sim->devices().at(1).toObject().value(QStringLiteral("isAlarmTempSwitch")).toBool());
        // The rebuilt card shows the new position.
        QTRY_VERIFY(!cardFor(QStringLiteral("th-002"))->findChild<ToggleSwitch *>(QStringLiteral("tempSwitch"))->isChecked());
        // The click on the switch must not also open the detail page.
        QVERIFY(page->openedPage() == nullptr);
    }

    void switchFlipKeepsASamplePushedJustBefore()
    {
        DeviceItem *card = cardFor(QStringLiteral("th-002"));
        QVERIFY(card);
        // The sample reaches the shared entry at once, the card only at its
        // next redraw: the card's own copy is older than the entry.
        PcTHSensorData sample;
        sample.id = QStringLiteral("th-002");
        sample.temp = 41.5;
        sample.humi = 12;
        sample.isAlarm = true;
        sample.state = QStringLiteral("online");
        QSignalSpy changed(&testDevices(), &DeviceStore::entryChanged);
        bus.fire(SonavelEvent{sample});
        // The flip comes right after the sample reached the entry, before
        // the card's next redraw.
        QVERIFY(changed.wait(10000));
        auto *sw = card->findChild<ToggleSwitch *>(QStringLiteral("tempSwitch"));
        QVERIFY(sw && sw->isChecked());
        // The flip must take the newer sample from the store, not the card's older copy: 41.5, 12
        // and the alarm are checked below.
        QTest::mouseClick(sw, Qt::LeftButton);
        const DeviceStore &store = testDevices();
        const DeviceDetailCustom &entry = store.at(store.indexOf(QStringLiteral("th-002")));
        QVERIFY(!entry.isAlarmTempSwitch);
        QCOMPARE(entry.temp, 41.5);
        QCOMPARE(entry.humi, 12.0);
        QVERIFY(entry.isAlarm);
        QTRY_VERIFY(cardFor(QStringLiteral("th-002"))->texts().contains(QStringLiteral("41.5°")));
    }

    void hostSwitchEmptiesTheGrid()
    {
        QVERIFY(!page->grid().visibleCards().isEmpty());
        QSignalSpy done(&page->controller(), &DeviceListController::fetchFinished);
        // Nothing listens there: the new host is unreachable.
        const QString unreachable = QStringLiteral("127.0.0.100");
        switchLanIp(unreachable);
        // The store is emptied as the event is handled, before the fetch from the new host even
        // ends.
        bus.fire(LanIpChangedEvent{unreachable});
        QCOMPARE(testDevices().size(), 0);
        // Up to 30 s for the fetch to an address with no listener to give up; the store must still
        // be empty then.
        QVERIFY(done.wait(30000));
        QCOMPARE(testDevices().size(), 0);
        page->grid().flush();
        QVERIFY(page->grid().visibleCards().isEmpty());
        QTRY_COMPARE(page->emptyStateText(), QStringLiteral("无法获取设备列表，请检查主机连接后点击刷新"));
    }

    void silenceButtonRunsTheHostFunction()
    {
        // Scrolls a third of the way down, so the card for al-019 is built.
        page->grid().verticalScrollBar()->setValue(page->grid().verticalScrollBar()->maximum() / 3);
        QTRY_VERIFY(cardFor(QStringLiteral("al-019")));
        auto *button = cardFor(QStringLiteral("al-019"))->findChild<QPushButton *>(QStringLiteral("silenceButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!sim->callsTo(QStringLiteral("close_voice_alarm")).isEmpty(), 10000);
        // The silence call goes to the host for that one device, and the operator gets a snack bar
        // notice.
        QCOMPARE(sim->lastCallTo(QStringLiteral("close_voice_alarm")).subDeviceId, QStringLiteral("al-019"));
        QTRY_VERIFY(!notifier->snacks.isEmpty());
    }

    void tapOpensTheDetailOrTheUpsPage()
    {
        // Clicked at (20,20) inside the card; th-002 opens the general detail page.
        QTest::mouseClick(cardFor(QStringLiteral("th-002")), Qt::LeftButton, {}, QPoint(20, 20));
        auto *detailPage = qobject_cast<DeviceDetailPage *>(page->openedPage());
        QVERIFY(detailPage);
        QCOMPARE(detailPage->device().id, QStringLiteral("th-002"));
        detailPage->close();

        // Halfway down, where the UPS card is built; a UPS card opens the UPS page instead.
        page->grid().verticalScrollBar()->setValue(page->grid().verticalScrollBar()->maximum() / 2);
        QTRY_VERIFY(cardFor(QStringLiteral("ups-026")));
        QTest::mouseClick(cardFor(QStringLiteral("ups-026")), Qt::LeftButton, {}, QPoint(20, 20));
        auto *upsPage = qobject_cast<UpsDetailPage *>(page->openedPage());
        QVERIFY(upsPage);
        QCOMPARE(upsPage->device().id, QStringLiteral("ups-026"));
        // The page reads the unit's values from the host it was opened on.
        QTRY_VERIFY_WITH_TIMEOUT(upsPage->table()->model()->rowCount() > 0, 10000);
        upsPage->close();
    }

    void emptyPageSaysWhy()
    {
        // An empty text while the grid has cards.
        QCOMPARE(page->emptyStateText(), QString());   // the site is shown

        // The host now answers with an empty list, so the page says the host has no devices.
        sim->setDevices(QJsonArray());
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(testDevices().size(), 0);
        QTRY_COMPARE(page->emptyStateText(), QStringLiteral("主机暂无设备"));

        sim->setHttpMode(HostSimulator::Mode::Unreachable);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        // Read right after the click, before the fetch ends: the loading text is shown.
        QCOMPARE(page->emptyStateText(), QStringLiteral("正在获取设备列表…"));
        QTRY_COMPARE(page->emptyStateText(), QStringLiteral("无法获取设备列表，请检查主机连接后点击刷新"));
        globals::setLanguage(QStringLiteral("EN"));
        // The text follows the language at once; CN is set back afterwards.
        QVERIFY(page->emptyStateText().startsWith(QStringLiteral("Could not load the device list")));
        globals::setLanguage(QStringLiteral("CN"));
    }

    void malformedRefreshKeepsTheGrid()
    {
        const QList<DeviceDetailCustom> before = testDevices().deviceDetailCustoms();
        QJsonArray devices = sim->devices();
        QJsonObject bad = devices.at(0).toObject();
        // isAlarmTemp gets a string, so the whole refreshed list is rejected.
        bad.insert(QStringLiteral("isAlarmTemp"), QStringLiteral("yes"));
        devices[0] = bad;
        sim->setDevices(devices);
        QSignalSpy done(&page->controller(), &DeviceListController::fetchFinished);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(done.wait(10000));
        // fetchFinished reports false, and the store and grid keep the list from before the
        // refresh.
        QVERIFY(!done.first().first().toBool());
        QCOMPARE(testDevices().deviceDetailCustoms(), before);
        QVERIFY(!page->grid().visibleCards().isEmpty());
    }

    void languageSwitchRedrawsCards()
    {
        globals::setLanguage(QStringLiteral("EN"));
        // The cards are redrawn in English without a refresh, and so is the refresh button's
        // tooltip.
        QTRY_VERIFY(cardFor(QStringLiteral("th-002"))->texts().contains(QStringLiteral("temperature and humidity sensor")));
        QCOMPARE(page->refreshButton()->toolTip(), QStringLiteral("Refresh"));
    }
};

QTEST_MAIN(TestLiveList)
#include "tst_livelist.moc"
