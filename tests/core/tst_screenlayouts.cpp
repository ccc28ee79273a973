/*
 * Checks the web screen's stored card list, card placement and drop limits, the alarm blink,
 * background image data URLs, and the HDMI dashboard layout calls made against a host simulator.
 * One simulator is started in initTestCase and kept in _sim for the whole class. Before every
 * test, init resets the console, points it at the simulator over LAN, restores normal HTTP mode
 * and empties the layout module and its recorded calls, so each test starts with no stored
 * layouts. The pure WebScreen and HdmiLayout functions are driven by data tables over device lists
 * that are built with device() and searched through lookupIn().
 */
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "modules/HdmiLayoutModule.h"
#include "net/ApiService.h"
#include "screens/DashboardLayoutApi.h"
#include "screens/WebScreenLayout.h"
#include "SiteModel.h"

namespace {
// Loopback address that the simulator listens on and that the console is pointed at.
const QString kHost = QStringLiteral("127.0.0.175");

// Builds an online TEMPERATURE_HUMIDITY entry with the given id and name; alarm sets isAlarm and
// is false by default.
DeviceDetailCustom device(const QString &id, const QString &name, bool alarm = false)
{
    DeviceDetailCustom entry;
    entry.deviceDetail.id = id;
    entry.deviceDetail.name = name;
    entry.deviceDetail.state = QStringLiteral("online");
    entry.productType = QStringLiteral("TEMPERATURE_HUMIDITY");
    entry.isAlarm = alarm;
    return entry;
}

// Returns a lookup that scans the list for the first entry with the id and returns a pointer into
// the list, or nullptr if there is none. The list is captured by reference, so it must outlive the
// lookup, and later changes to it are seen by the lookup.
WebScreen::DeviceLookup lookupIn(const QList<DeviceDetailCustom> &list)
{
    return [&list](const QString &id) -> const DeviceDetailCustom * {
        for (const DeviceDetailCustom &entry : list) {
            if (entry.deviceDetail.id == id)
                return &entry;
        }
        return nullptr;
    };
}
} // namespace

// The stored web screen layout, the card placement rules, the blink, and the
// HDMI layout calls against the simulator.
Q_DECLARE_METATYPE(ReplyValue)

class TestScreenLayouts : public QObject
{
    Q_OBJECT

    std::unique_ptr<HostSimulator> _sim;

    // Valid only once _sim has been started; initTestCase verifies both the simulator and the
    // module.
    hostsim::HdmiLayoutModule *layouts() const { return _sim->module<hostsim::HdmiLayoutModule>(); }

private slots:
    void initTestCase()
    {
        // Started once and shared by every test; init puts its state back between tests.
        _sim = startSimulator(kHost);
        QVERIFY(_sim);
        QVERIFY(layouts());
    }

    void init()
    {
        resetConsoleState();
        switchLanIp(kHost);
        switchChannel(QStringLiteral("lan"));
        // Restored here in case a test left the host Unreachable.
        _sim->setHttpMode(HostSimulator::Mode::Normal);
        // Clearing the stored layouts and the recorded calls makes received().last() and
        // lastCallTo() refer only to this test's calls.
        layouts()->reset();
        _sim->clearCalls();
    }

    // --- stored card list ---------------------------------------------------

    void storedLayoutIsRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");        // "id@left,top" or "?id@left,top" for unknown
        QTest::addColumn<bool>("failed");
        // Empty text means nothing was stored: no cards and no error.
        QTest::newRow("nothing stored") << "" << QStringList{} << false;
        QTest::newRow("two known") << R"([{"sensorId":"a","left":100,"top":120},{"sensorId":"b","left":3.5,"top":0}])"
                                   << QStringList{"a@100,120", "b@3.5,0"} << false;
        // A card whose sensorId matches no device keeps its place and is marked unknown, shown
        // here with a leading "?".
        QTest::newRow("unknown device kept in its place")
            << R"([{"sensorId":"gone","left":40,"top":50},{"sensorId":"a","left":1,"top":2}])"
            << QStringList{"?gone@40,50", "a@1,2"} << false;
        // Duplicates are not merged; both cards stay, in their stored order.
        QTest::newRow("same device twice") << R"([{"sensorId":"a","left":1,"top":1},{"sensorId":"a","left":2,"top":2}])"
                                           << QStringList{"a@1,1", "a@2,2"} << false;
        // Coordinates are clamped to the range -32768..32768, so 1e300 becomes 32768 and -1e300
        // becomes -32768.
        QTest::newRow("far away pulled back") << R"([{"sensorId":"a","left":1e300,"top":-1e300}])"
                                              << QStringList{"a@32768,-32768"} << false;
        // Any element of the wrong shape fails the whole read and returns no cards, not even the
        // valid ones. This covers a number given as text, a numeric id, a missing key, an element
        // that is not an object, and a top-level object instead of a list.
        QTest::newRow("left as text") << R"([{"sensorId":"a","left":"100","top":1}])" << QStringList{} << true;
        QTest::newRow("id as number") << R"([{"sensorId":7,"left":1,"top":1}])" << QStringList{} << true;
        QTest::newRow("top missing") << R"([{"sensorId":"a","left":1}])" << QStringList{} << true;
        QTest::newRow("element not an object") << R"([{"sensorId":"a","left":1,"top":1}, 5])" << QStringList{} << true;
        QTest::newRow("object, not list") << R"({"sensorId":"a","left":1,"top":1})" << QStringList{} << true;
        // Truncated JSON and text that is not JSON also fail.
        QTest::newRow("cut off") << "[{\"sensorId\":\"a\",\"le" << QStringList{} << true;
        QTest::newRow("not json") << "\xff\xfe garbage" << QStringList{} << true;
    }

    void storedLayoutIsRead()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        QFETCH(bool, failed);
        const QList<DeviceDetailCustom> devices{device("a", "机房A"), device("b", "机房B")};
        const WebScreen::LoadResult result = WebScreen::readPlacedSensors(text, lookupIn(devices));
        QCOMPARE(!result.error.isEmpty(), failed);
        QStringList got;
        for (const PlacedSensor &placed : result.sensors) {
            // Each card prints as "id@left,top", with "?" in front of unknown ids; QString::arg
            // prints 3.5 as "3.5" and 100 as "100".
            got.append(QStringLiteral("%1%2@%3,%4")
                           .arg(placed.known ? QString() : QStringLiteral("?"), placed.sensor.deviceDetail.id)
                           .arg(placed.left)
                           .arg(placed.top));
            // A known card must hold an entry equal to the one the lookup finds for its id.
            if (placed.known)
                QCOMPARE(placed.sensor, *lookupIn(devices)(placed.sensor.deviceDetail.id));
        }
        QCOMPARE(got, ids);
    }

    void unknownCardsSurviveAStoreAndResolveLater()
    {
        QList<DeviceDetailCustom> devices;   // the list has not arrived yet
        const QString stored = R"([{"sensorId":"a","left":10,"top":20},{"sensorId":"b","left":30,"top":40}])";
        // With an empty device list, both cards load as unknown but keep their ids and positions.
        QList<PlacedSensor> sensors = WebScreen::readPlacedSensors(stored, lookupIn(devices)).sensors;
        QCOMPARE(sensors.size(), 2);
        // A change before the list arrives stores every card, known or not.
        sensors.append(PlacedSensor{device("c", "新"), 100, 100, true});
        // All three cards are written, unknown ones included; QJsonObject orders keys
        // alphabetically, hence left, sensorId, top.
        const QString written = WebScreen::writePlacedSensors(sensors);
        QCOMPARE(written, QStringLiteral(R"([{"left":10,"sensorId":"a","top":20},{"left":30,"sensorId":"b","top":40},)"
                                         R"({"left":100,"sensorId":"c","top":100}])"));

        devices = {device("b", "机房B"), device("c", "新")};
        // After b and c appear, refresh reports only index 1. Card a still has no device, and c
        // already held the same entry.
        const QList<qsizetype> changed = WebScreen::refreshPlaced(sensors, lookupIn(devices));
        QCOMPARE(changed, QList<qsizetype>{1});
        // Card a stays unknown, while b takes the device's name and keeps the position it was
        // stored with.
        QVERIFY(!sensors.at(0).known);
        QVERIFY(sensors.at(1).known);
        QCOMPARE(sensors.at(1).sensor.deviceDetail.name, QStringLiteral("机房B"));
        QCOMPARE(QPointF(sensors.at(1).left, sensors.at(1).top), QPointF(30, 40));
    }

    void refreshKeepsLastValuesOfAVanishedDevice()
    {
        QList<DeviceDetailCustom> devices{device("a", "A")};
        devices[0].temp = 21.5;
        // The card holds a copy made while temp was 21.5; the device then changes to 30.0 and
        // starts alarming.
        QList<PlacedSensor> sensors{{devices.at(0), 1, 1, true}};
        devices[0].temp = 30.0;
        devices[0].isAlarm = true;
        // Refresh copies the new values into the card and reports index 0, so the alarm becomes
        // visible through the card.
        QCOMPARE(WebScreen::refreshPlaced(sensors, lookupIn(devices)), QList<qsizetype>{0});
        QCOMPARE(sensors.at(0).sensor.temp, 30.0);
        QVERIFY(WebScreen::anyPlacedAlarm(sensors));
        devices.clear();
        // Once the device is gone, refresh reports nothing and the card keeps its last values
        // instead of losing them.
        QVERIFY(WebScreen::refreshPlaced(sensors, lookupIn(devices)).isEmpty());
        QCOMPARE(sensors.at(0).sensor.temp, 30.0);
    }

    // --- placement and dropping ---------------------------------------------

    void placementStaircase_data()
    {
        QTest::addColumn<int>("placed");
        QTest::addColumn<double>("offset");
        // New cards go on a diagonal staircase at 100 + 20 × (count mod 10) on both axes. Card 10
        // (count 9) lands at 280, and card 11 (count 10) starts again at 100.
        QTest::newRow("first") << 0 << 100.0;
        QTest::newRow("second") << 1 << 120.0;
        QTest::newRow("tenth") << 9 << 280.0;
        QTest::newRow("eleventh") << 10 << 100.0;
        QTest::newRow("twelfth") << 11 << 120.0;
    }

    void placementStaircase()
    {
        QFETCH(int, placed);
        QFETCH(double, offset);
        QCOMPARE(WebScreen::placementFor(placed), QPointF(offset, offset));
    }

    void dropPositionIsClampedToTheDrawingArea_data()
    {
        QTest::addColumn<QPointF>("released");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QPointF>("stored");
        const QSizeF area(1000, 600);
        // The area is 1000 by 600, and a card's top-left may go no further than 850 across and 520
        // down. Positions past those limits are pulled back to them.
        QTest::newRow("inside stays where released") << QPointF(300, 200) << area << QPointF(300, 200);
        QTest::newRow("beyond the right edge") << QPointF(990, 200) << area << QPointF(850, 200);
        QTest::newRow("beyond the bottom edge") << QPointF(10, 700) << area << QPointF(10, 520);
        QTest::newRow("above and left") << QPointF(-40, -5) << area << QPointF(0, 0);
        // The limit itself is allowed.
        QTest::newRow("exactly at the corner") << QPointF(850, 520) << area << QPointF(850, 520);
        // When the area is smaller than a card, the result is 0,0 rather than a negative position.
        QTest::newRow("area smaller than a card") << QPointF(50, 50) << QSizeF(100, 60) << QPointF(0, 0);
        // NaN and infinity are stored as 0,0.
        QTest::newRow("not a number") << QPointF(qQNaN(), qInf()) << area << QPointF(0, 0);
    }

    void dropPositionIsClampedToTheDrawingArea()
    {
        QFETCH(QPointF, released);
        QFETCH(QSizeF, area);
        QFETCH(QPointF, stored);
        QCOMPARE(WebScreen::dropPosition(released, area), stored);
    }

    // --- blink ----------------------------------------------------------------

    void blinkFollowsTheAlarm()
    {
        // tick(alarm) returns whether a redraw is needed, and red() gives the colour to draw.
        WebScreen::BlinkState state;
        QVERIFY(!state.tick(false));   // nothing to draw while all is quiet
        QVERIFY(!state.red());
        QList<bool> frames;
        // While the alarm holds, every tick asks for a redraw and the colour alternates, starting
        // with red.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(state.tick(true));
            frames.append(state.red());
        }
        QCOMPARE(frames, (QList<bool>{true, false, true, false}));
        // The fifth tick is red again, continuing the alternation.
        QVERIFY(state.tick(true));
        QVERIFY(state.red());
        // The alarm clears: grey at the next tick and stays so.
        QVERIFY(state.tick(false));
        QVERIFY(!state.red());
        // blink is cleared together with the colour, and a further quiet tick asks for no redraw.
        QVERIFY(!state.blink);
        QVERIFY(!state.tick(false));
    }

    // --- background ---------------------------------------------------------

    void backgroundSizeBound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("prefix");   // empty: refused
        // The MIME type follows the last extension, read regardless of case, and defaults to png
        // when there is none. "jpeg" and "jpg" are kept as written.
        QTest::newRow("png") << "plan.PNG" << qint64(10) << "data:image/png;base64,";
        QTest::newRow("no extension") << "plan" << qint64(10) << "data:image/png;base64,";
        QTest::newRow("jpeg") << "floor.v2.jpeg" << qint64(10) << "data:image/jpeg;base64,";
        // The size bound is inclusive: exactly MaxBackgroundBytes passes and one byte more is
        // refused. An empty file is refused too.
        QTest::newRow("exactly the bound") << "big.jpg" << WebScreen::MaxBackgroundBytes << "data:image/jpg;base64,";
        QTest::newRow("one byte over") << "big.jpg" << WebScreen::MaxBackgroundBytes + 1 << "";
        QTest::newRow("empty file") << "empty.png" << qint64(0) << "";
    }

    void backgroundSizeBound()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, prefix);
        const QByteArray bytes(size, 'x');
        QString error;
        // On refusal no URL is returned and the error text is filled in.
        const std::optional<QString> url = WebScreen::backgroundDataUrl(name, bytes, &error);
        QCOMPARE(url.has_value(), !prefix.isEmpty());
        if (!url) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY(url->startsWith(prefix));
        // An accepted URL must decode back to exactly the original bytes.
        QCOMPARE(WebScreen::decodeDataUrl(*url), std::optional<QByteArray>(bytes));
    }

    void dataUrlDecodingRefusesOthers_data()
    {
        QTest::addColumn<QString>("text");
        // Only the "data:...;base64," form with a valid, non-empty payload decodes; every row here
        // must be refused.
        QTest::newRow("plain text") << "hello";
        QTest::newRow("not base64 form") << "data:image/png,abc";
        QTest::newRow("broken base64") << "data:image/png;base64,@@@@";
        QTest::newRow("empty payload") << "data:image/png;base64,";
        // 12 Mi base64 characters would decode to 9 MiB; decoding must refuse it.
        QTest::newRow("oversized") << QStringLiteral("data:image/png;base64,") + QString(12 * 1024 * 1024, QLatin1Char('A'));
    }

    void dataUrlDecodingRefusesOthers()
    {
        QFETCH(QString, text);
        QVERIFY(!WebScreen::decodeDataUrl(text));
    }

    void fitNamesRoundTrip()
    {
        // Each fit survives a round trip through its name; an unknown name such as "stretch" falls
        // back to Contain.
        for (BackgroundFit fit : {BackgroundFit::Contain, BackgroundFit::Cover, BackgroundFit::Fill})
            QCOMPARE(WebScreen::fitFromName(WebScreen::fitName(fit)), fit);
        QCOMPARE(WebScreen::fitFromName(QStringLiteral("stretch")), BackgroundFit::Contain);
    }

    // The simulator's push stream lets a sensor alarm and calm down again, so
    // the blink can be watched against it.
    void pushStreamRaisesAndClearsAlarms()
    {
        hostsim::SiteModel model(3);
        QHash<QString, bool> alarmed;
        bool cleared = false;
        // Steps the site model up to 2000 times and remembers each id that reported an alarm. The
        // loop ends as soon as one of those ids reports no alarm again.
        for (int period = 0; period < 2000 && !cleared; ++period) {
            for (const QJsonObject &sample : model.step()) {
                const QString id = sample.value(QLatin1String("id")).toString();
                if (sample.value(QLatin1String("isAlarm")).toBool())
                    alarmed.insert(id, true);
                else if (alarmed.value(id))
                    cleared = true;
            }
        }
        QVERIFY(cleared);
    }

    // --- HDMI layout ----------------------------------------------------------

    void sectionChoices()
    {
        // Section 1-3 offers ten types, and neither of the two types that section 2-2 offers is
        // among them.
        const QStringList side = HdmiLayout::choicesFor(QStringLiteral("1-3"));
        QCOMPARE(side.size(), 10);
        QVERIFY(!side.contains(QStringLiteral("3D大屏状态")));
        QVERIFY(!side.contains(QStringLiteral("摄像头矩阵显示")));
        QCOMPARE(HdmiLayout::choicesFor(QStringLiteral("2-2")),
                 (QStringList{QStringLiteral("3D大屏状态"), QStringLiteral("摄像头矩阵显示")}));
        // Known section types are translated for EN and left alone for CN; a type with no
        // translation is returned unchanged even for EN.
        QCOMPARE(HdmiLayout::localizeSectionType(QStringLiteral("烟雾与水浸状态统计"), QStringLiteral("EN")),
                 QStringLiteral("Smoke & Water Status"));
        QCOMPARE(HdmiLayout::localizeSectionType(QStringLiteral("烟雾与水浸状态统计"), QStringLiteral("CN")),
                 QStringLiteral("烟雾与水浸状态统计"));
        QCOMPARE(HdmiLayout::localizeSectionType(QStringLiteral("自定义"), QStringLiteral("EN")), QStringLiteral("自定义"));
    }

    void layoutCallsCarryTheSceneAndTheChoices()
    {
        DashboardLayoutApi api(testApi());
        // Scene 0 travels as deviceId. The simulator receives a JSON text holding one key, the
        // section, and stores it under that scene.
        auto outcome = QCoro::waitFor(api.notifyDashboardLayoutItem(0, QStringLiteral("2-2"), QStringLiteral("摄像头矩阵显示")));
        QVERIFY(outcome.accepted);
        QCOMPARE(layouts()->received().last(), QStringLiteral(R"({"2-2":"摄像头矩阵显示"})"));
        QCOMPARE(_sim->lastCallTo(QStringLiteral("notify_dashboard_layout_item")).properties.value(QLatin1String("deviceId")),
                 QJsonValue(0));
        QCOMPARE(layouts()->layout(0).value(QStringLiteral("2-2")).toString(), QStringLiteral("摄像头矩阵显示"));

        // setType accepts 2-2 and 1-1 but refuses 9-9, which is not a key of the default map. The
        // same type may sit in two sections, as 1-1 and 2-3-2 do here.
        HdmiLayout::SectionMap sections = HdmiLayout::defaultSections();
        QVERIFY(HdmiLayout::setType(sections, QStringLiteral("2-2"), QStringLiteral("摄像头矩阵显示")));
        QVERIFY(HdmiLayout::setType(sections, QStringLiteral("1-1"), QStringLiteral("告警天数统计")));
        QVERIFY(!HdmiLayout::setType(sections, QStringLiteral("9-9"), QStringLiteral("告警天数统计")));
        outcome = QCoro::waitFor(api.setDashboardLayoutConfig(1, sections));
        QVERIFY(outcome.accepted);
        // The whole map is sent, eleven sections in key order, with the two changed sections in
        // place.
        QCOMPARE(layouts()->received().last(),
                 QStringLiteral(R"({"1-1":"告警天数统计","1-2":"传感器在线统计","1-3":"WEB与HTTP服务器运行状态统计",)"
                                R"("1-4":"红外入侵状态统计","2-1-1":"传感器报警记录列表","2-1-2":"实时温度走势图",)"
                                R"("2-1-3":"实时湿度走势图","2-2":"摄像头矩阵显示","2-3-1":"传感器矩阵实时状态",)"
                                R"("2-3-2":"告警天数统计","2-3-3":"开关机与断网记录统计"})"));
        QCOMPARE(_sim->lastCallTo(QStringLiteral("set_dashboard_layout_config")).properties.value(QLatin1String("deviceId")),
                 QJsonValue(1));
        QCOMPARE(layouts()->layout(1).size(), 11);

        // Clearing sends an empty object, and the simulator's layout for scene 1 ends up empty.
        outcome = QCoro::waitFor(api.clearDashboardLayoutConfig(1));
        QVERIFY(outcome.accepted);
        QCOMPARE(layouts()->received().last(), QStringLiteral("{}"));
        QVERIFY(layouts()->layout(1).isEmpty());
    }

    void sectionMapTextKeepsOrderAndEscapes()
    {
        // b is inserted before a and stays first in the text, so the map keeps insertion order
        // instead of sorting keys. Quotes and backslashes are escaped as JSON requires.
        const HdmiLayout::SectionMap sections{{QStringLiteral("b"), QStringLiteral("say \"hi\"")},
                                              {QStringLiteral("a"), QStringLiteral("中\\文")}};
        QCOMPARE(HdmiLayout::toJsonText(sections), QStringLiteral("{\"b\":\"say \\\"hi\\\"\",\"a\":\"中\\\\文\"}"));
    }

    void refusalsAndFailuresAreReported()
    {
        DashboardLayoutApi api(testApi());
        // The simulator's refusal message must reach the outcome's reason.
        layouts()->setRefusal(QStringLiteral("layout locked"));
        auto outcome = QCoro::waitFor(api.setDashboardLayoutConfig(0, HdmiLayout::defaultSections()));
        QVERIFY(!outcome.accepted);
        QVERIFY(outcome.reason.contains(QStringLiteral("layout locked")));
        // Cleared again so that the following calls in this test are not refused.
        layouts()->setRefusal(QString());

        // With the host unreachable, the call fails with a non-empty reason.
        _sim->setHttpMode(HostSimulator::Mode::Unreachable);
        outcome = QCoro::waitFor(api.notifyDashboardLayoutItem(0, QStringLiteral("1-1"), QStringLiteral("告警天数统计")));
        QVERIFY(!outcome.accepted);
        QVERIFY(!outcome.reason.isEmpty());
        _sim->setHttpMode(HostSimulator::Mode::Normal);

        // An 11-character prefix plus 5000 letters; the reason is cut to at most 201 characters.
        const QString longReply = QStringLiteral("Exception: ") + QString(5000, QLatin1Char('x'));
        QVERIFY(DashboardLayoutApi::readOutcome(ReplyValue::text(longReply)).reason.size() <= 201);
    }

    // The host answers a layout change with nothing: that, and any answer
    // that is not an error or an exception, is the change taken.
    void outcomeOfAReply_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<bool>("accepted");
        // Empty text, "succeed", an empty object and other plain text are all taken as accepted.
        // Text naming an exception and a transport error are not.
        QTest::newRow("no answer") << ReplyValue::text(QString()) << true;
        QTest::newRow("succeed") << ReplyValue::text(QStringLiteral("succeed")) << true;
        QTest::newRow("an empty object") << ReplyValue::json(QJsonObject{}) << true;
        QTest::newRow("other text") << ReplyValue::text(QStringLiteral("done")) << true;
        QTest::newRow("exception") << ReplyValue::text(QStringLiteral("java.lang.IllegalStateException: busy")) << false;
        QTest::newRow("transport error") << ReplyValue::error(QStringLiteral("Connection refused")) << false;
    }

    void outcomeOfAReply()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(bool, accepted);
        QCOMPARE(DashboardLayoutApi::readOutcome(reply).accepted, accepted);
    }

    // Each of the three calls, answered by the host with nothing, is taken.
    void noAnswerIsAccepted()
    {
        DashboardLayoutApi api(testApi());
        // A raw call shows that the simulator answers a clear with empty text, the reply that all
        // three API calls must accept.
        const auto reply = QCoro::waitFor(testApi().invokeFunctions(
            QStringLiteral("set_dashboard_layout_config"), DashboardLayoutApi::clearProperties(0)));
        QCOMPARE(reply.textForm(), QString());
        QVERIFY(QCoro::waitFor(api.notifyDashboardLayoutItem(0, QStringLiteral("1-1"), QStringLiteral("告警天数统计"))).accepted);
        QVERIFY(QCoro::waitFor(api.setDashboardLayoutConfig(1, HdmiLayout::defaultSections())).accepted);
        QVERIFY(QCoro::waitFor(api.clearDashboardLayoutConfig(1)).accepted);
    }

    void simulatorRefusesMalformedLayouts()
    {
        DashboardLayoutApi api(testApi());
        const auto call = [](const QJsonObject &properties) {
            return QCoro::waitFor(testApi().invokeFunctions(QStringLiteral("set_dashboard_layout_config"), properties));
        };
        // The simulator refuses a list where an object is expected, deviceId 7, and a section
        // value that is a number instead of text.
        QVERIFY(!DashboardLayoutApi::readOutcome(call(QJsonObject{{QStringLiteral("deviceId"), 0}, {QStringLiteral("properties"), QStringLiteral("[1]")}})).accepted);
        QVERIFY(!DashboardLayoutApi::readOutcome(call(QJsonObject{{QStringLiteral("deviceId"), 7}, {QStringLiteral("properties"), QStringLiteral("{}")}})).accepted);
        QVERIFY(!DashboardLayoutApi::readOutcome(call(QJsonObject{{QStringLiteral("deviceId"), 0}, {QStringLiteral("properties"), QStringLiteral(R"({"1-1":5})")}})).accepted);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestScreenLayouts)
#include "tst_screenlayouts.moc"
