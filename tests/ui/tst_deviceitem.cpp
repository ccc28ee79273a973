/*
 * Tests the device card and the widgets around it: card texts per category and language, the
 * offline cover, switches and the writes they send, alarm marks, value fitting, tooltips, switch
 * geometry, the value pulse and the grid's column count. show() builds a single card whose
 * callbacks only record into Calls, gives it index 3, and waits for it to be exposed. Its
 * entry-update callback hands the change a deliberately different "newer" shared entry and keeps
 * the result. That lets tests check that a switch flips only its own field. Most tests build
 * entries with entry(), whose fixed readings and limits explain the expected strings.
 */
#include <cmath>
#include <QPushButton>
#include <QTemporaryFile>
#include <QtTest>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "theme/Theme.h"
#include "cards/CardWidgets.h"
#include "cards/DeviceGridView.h"
#include "cards/DeviceItem.h"
#include "device/DeviceStore.h"

namespace {

// Online device with fixed readings, limits and the temperature alarm switch on; the id, product
// id, category and name vary per call.
DeviceDetailCustom entry(const QString &id, const QString &productId, const QString &category,
                         const QString &name = QStringLiteral("一号机房温湿度"))
{
    DeviceDetailCustom e;
    e.deviceDetail.id = id;
    e.deviceDetail.name = name;
    e.deviceDetail.productId = productId;
    e.deviceDetail.address = QStringLiteral("17");
    e.deviceDetail.state = QStringLiteral("online");
    e.productType = category;
    // 21.46 is shown with one decimal as "21.5°", and 45 as "45.0%".
    e.temp = 21.46;
    e.humi = 45;
    e.tempMin = 10;
    e.tempMax = 35.5;
    e.humiMin = 20;
    // 80.25 keeps both decimals in "20.0~80.25%", while the minimum 20 shows as "20.0".
    e.humiMax = 80.25;
    // The smoke switch starts checked because of this, and turning it off writes temp_alarm_switch
    // false.
    e.isAlarmTempSwitch = true;
    return e;
}

struct Calls
{
    // (device id, what the change made of a newer shared entry)
    QList<QPair<QString, DeviceDetailCustom>> changed;
    // Each write is the device id and a one-key JSON object, alarm-switch property to its new
    // value.
    QList<QPair<QString, QJsonObject>> writes;
    QStringList silenced;
    // Indices passed to onTap; show() gives each card index 3, so a tap records 3.
    QList<qsizetype> taps;
};

} // namespace

class TestDeviceItem : public QObject
{
    Q_OBJECT
private:
    // Reset to empty in init so no test sees another's calls.
    Calls calls;
    // One card at a time: show() replaces the previous card and cleanup drops it.
    std::unique_ptr<DeviceItem> card;

    // Returns null if the card never gets exposed, so callers must check it. processEvents lets
    // posted layout work finish before the card is read.
    DeviceItem *show(const DeviceDetailCustom &e, int width = 380)
    {
        DeviceItemCallbacks cb;
        cb.onUpdateEntry = [this](const QString &id, const std::function<void(DeviceDetailCustom &)> &change) {
            // The shared entry has moved on since the card drew it: a pushed
            // sample set other values. The change must keep them.
            DeviceDetailCustom shared;
            // These values differ from what entry() gives; if the change wrote the card's whole
            // entry back, switchRule would see them replaced.
            shared.temp = 77.7;
            shared.isAlarm = true;
            shared.isAlarmTempSwitch = true;
            shared.deviceDetail.state = QStringLiteral("offline");
            change(shared);
            calls.changed.append({id, shared});
        };
        cb.onAlarmSwitch = [this](const QString &id, devicelist::AlarmSwitch which, bool on) {
            // Records the write the card asks for, keyed by the property name devicelist maps the
            // switch to.
            calls.writes.append({id, QJsonObject{{devicelist::alarmSwitchProperty(which), on}}});
        };
        cb.onSilenceAlarm = [this](const QString &id) { calls.silenced.append(id); };
        cb.onTap = [this](qsizetype i) { calls.taps.append(i); };
        card = std::make_unique<DeviceItem>(cb);
        card->resize(width, 180);
        card->setEntry(e, 3);
        card->show();
        if (!QTest::qWaitForWindowExposed(card.get()))
            return nullptr;
        QCoreApplication::processEvents();
        return card.get();
    }

    // A picture a hostile name may point at.
    QTemporaryFile picture;

private slots:
    // Opening the temporary file gives it a real path, which the hostile names point at.
    void initTestCase() { QVERIFY(picture.open()); }

    void init()
    {
        resetConsoleState();
        calls = Calls();
    }
    void cleanup() { card.reset(); }

    void textsPerKind_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<DeviceDetailCustom>("device");
        QTest::addColumn<QStringList>("expected");
        // Sets isAlarmTemp, which some categories show as an alarm while the UPS card does not.
        auto alarmed = [](DeviceDetailCustom e) {
            e.isAlarmTemp = true;
            return e;
        };
        // Sets isAlarm, the pushed alarm flag that drives the UPS, water and infrared alarm texts.
        auto pushedAlarm = [](DeviceDetailCustom e) {
            e.isAlarm = true;
            return e;
        };
        const DeviceDetailCustom th = entry(QStringLiteral("th-1"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        QTest::newRow("th CN") << "CN" << th
                               << QStringList{"一号机房温湿度", "ID: th-1", "编号 17", "21.5°", "45.0%", "10.0~35.5℃",
                                              "20.0~80.25%"};
        // The operator's name stays the title in English; the product label sits beside it.
        QTest::newRow("th EN") << "EN" << th << QStringList{"一号机房温湿度", "Unknown sensor name", "ID: th-1", "No. 17", "21.5°"};
        DeviceDetailCustom unsent = th;
        // Without temperature or humidity sent, the reading shows "-", but the configured range is
        // still listed.
        unsent.hasTemp = unsent.hasHumi = false;
        QTest::newRow("th nothing sent") << "CN" << unsent << QStringList{"-", "10.0~35.5℃"};
        const DeviceDetailCustom smoke = entry(QStringLiteral("s"), QStringLiteral("QX_SMOKE_ALARM"), QStringLiteral("SMOKE_DETECTOR"));
        QTest::newRow("smoke CN") << "CN" << smoke << QStringList{"状态正常", "报警启用"};
        QTest::newRow("smoke EN alarm") << "EN" << alarmed(smoke) << QStringList{"smoke sensor", "SMOKE ALARM", "Alarm Switch"};
        const DeviceDetailCustom power = entry(QStringLiteral("p"), QStringLiteral("y"), QStringLiteral("POWER_OUTAGE"));
        QTest::newRow("power CN alarm") << "CN" << alarmed(power) << QStringList{"市电断电", "报警开关"};
        QTest::newRow("power EN") << "EN" << power << QStringList{"POWER NORMAL", "Alarm Switch"};
        const DeviceDetailCustom water = entry(QStringLiteral("w"), QStringLiteral("WL_WATER"), QStringLiteral("WATER_IMMERSION"));
        QTest::newRow("water EN alarm") << "EN" << pushedAlarm(water) << QStringList{"Water immersion sensor", "WATER ALARM", "Water Alarm"};
        QTest::newRow("water CN") << "CN" << water << QStringList{"状态正常", "水浸告警"};
        const DeviceDetailCustom ir = entry(QStringLiteral("i"), QStringLiteral("IR_PX011_R485"), QStringLiteral("HUMAN_INVASION"));
        QTest::newRow("infrared CN alarm") << "CN" << pushedAlarm(ir) << QStringList{"入侵报警", "报警时段设置"};
        QTest::newRow("infrared EN") << "EN" << ir << QStringList{"Infrared intrusion", "SAFE", "Alarm Schedule"};
        const DeviceDetailCustom av = entry(QStringLiteral("a"), QStringLiteral("qx_sound_light_alarm"), QStringLiteral("SOUND_AND_LIGHT_ALARM"));
        QTest::newRow("audible CN") << "CN" << av << QStringList{"正常", "声光报警器", "关闭声光报警"};
        QTest::newRow("audible EN alarm") << "EN" << alarmed(av) << QStringList{"ALARM", "Audible-visual Alarm", "Silence Alarm"};
        // The sensor's own reading, sent as "temp".
        DeviceDetailCustom wind = entry(QStringLiteral("a"), QStringLiteral("anemometer_sensor"), QStringLiteral("WIND_SENSOR"));
        QTest::newRow("wind EN") << "EN" << wind << QStringList{"21.5 m/s", "Wind Alarm"};
        // 3.04 rounds to "3.0 m/s"; the wind card shows the temp field with one decimal.
        wind.temp = 3.04;
        QTest::newRow("wind CN") << "CN" << wind << QStringList{"3.0 m/s", "风速告警"};
        wind.hasTemp = false;
        QTest::newRow("wind nothing sent") << "CN" << wind << QStringList{"-"};
        const DeviceDetailCustom ups = entry(QStringLiteral("u"), QStringLiteral("ups_1"), QStringLiteral("UPS"));
        // isAlarmTemp does not drive the UPS alarm column, isAlarm does.
        QTest::newRow("ups CN temp alarm") << "CN" << alarmed(ups) << QStringList{"状态正常", "是否报警"};
        QTest::newRow("ups EN pushed alarm") << "EN" << pushedAlarm(ups) << QStringList{"IN ALARM", "Alarm"};
        // An unclassified sensor lists its two readings as "21.5" and "45.0", each with a numbered
        // caption.
        QTest::newRow("unclassified") << "EN" << entry(QStringLiteral("g"), QStringLiteral("z"), QStringLiteral("UNCLASSIFIED_SENSORS"))
                                      << QStringList{"21.5", "Value 1", "45.0", "Value 2"};
        // The literal category string "null" gets the fallback texts; alarmed() makes it show an
        // alarm.
        QTest::newRow("unknown category") << "CN" << alarmed(entry(QStringLiteral("g"), QStringLiteral("z"), QStringLiteral("null")))
                                          << QStringList{"告警中", "报警开关"};
        QTest::newRow("unknown category EN") << "EN" << entry(QStringLiteral("g"), QStringLiteral("z"), QStringLiteral("null"))
                                             << QStringList{"NORMAL"};
        QTest::newRow("three-in-one _1") << "CN" << entry(QStringLiteral("5_1"), QStringLiteral("300_520_9"), QStringLiteral("SMOKE_DETECTOR"))
                                         << QStringList{"状态正常", "报警启用"};
    }

    // Expected texts are checked for containment, so a card may show more; the language is set
    // before show() so the card is built in it.
    void textsPerKind()
    {
        QFETCH(QString, language);
        QFETCH(DeviceDetailCustom, device);
        QFETCH(QStringList, expected);
        globals::setLanguage(language);
        DeviceItem *c = show(device);
        QVERIFY(c);
        const QStringList texts = c->texts();
        for (const QString &t : expected)
            QVERIFY2(texts.contains(t), qPrintable(t + QStringLiteral(" not in ") + texts.join(QStringLiteral(" | "))));
    }

    void runningValuesAreLightOnTheDarkCard()
    {
        DeviceItem *c = show(entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY")));
        auto *value = c->findChild<ElidedLabel *>(QStringLiteral("tempValue"));
        QVERIFY(value);
        QCOMPARE(value->color(), QColor(Qt::white));
        // The colour alone is not enough: more than 20 light pixels must actually be painted.
        const int light = lightPixels(value);
        QVERIFY(light > 20);
    }

    void languageChangeRereadsTexts()
    {
        DeviceItem *c = show(entry(QStringLiteral("s"), QStringLiteral("QX_SMOKE_ALARM"), QStringLiteral("SMOKE_DETECTOR")));
        QVERIFY(c->texts().contains(QStringLiteral("报警启用")));
        globals::setLanguage(QStringLiteral("EN"));
        // The card is told to retranslate explicitly after the language switch.
        c->retranslate();
        QVERIFY(c->texts().contains(QStringLiteral("Alarm Switch")));
        QVERIFY(c->texts().contains(QStringLiteral("smoke sensor")));
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // A 12-character name fits the title whole; the 13-character row below is cut to 12 plus
        // "...".
        QTest::newRow("12") << "一二三四五六七八九十甲乙" << "一二三四五六七八九十甲乙";
        QTest::newRow("13") << "一二三四五六七八九十甲乙丙" << "一二三四五六七八九十甲乙...";
        QTest::newRow("empty") << "" << "";
        // A 100000-character name gives the same 12 characters plus "...".
        QTest::newRow("huge") << QString(100000, QLatin1Char('x')) << QString(12, QLatin1Char('x')) + "...";
    }

    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        DeviceItem *c = show(entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY"), name));
        QCOMPARE(c->findChild<ElidedLabel *>(QStringLiteral("title"))->text(), title);
    }

    // The name on the card's tooltip is the host's text as written: markup
    // in it is neither drawn nor followed to a file.
    void nameTooltipShowsTheNameAsWritten_data()
    {
        QTest::addColumn<QString>("name");
        // One row per hostile name built around the temporary picture's path.
        for (const auto &[row, name] : hostileNames(picture.fileName()))
            QTest::newRow(row) << name;
    }

    // The check above sees the fault: a raw name handed to a tooltip is
    // taken for HTML, its picture asked for and its markup dropped.
    void rawNameOnATooltipIsTakenForMarkup()
    {
        // Control case for the tooltip check. Rendering the first hostile name unescaped asks for
        // resources whose path is the picture's, and "<b>Rack</b> 4" renders as plain "Rack 4".
        // This shows renderTip can see what nameTooltipShowsTheNameAsWritten rules out.
        const QString picturePath = picture.fileName();
        const RenderedTip raw = renderTip(hostileNames(picturePath).first().second);
        QVERIFY(!raw.resources.isEmpty());
        for (const QUrl &asked : raw.resources)
            QCOMPARE(asked.path(), picturePath);
        QCOMPARE(renderTip(QStringLiteral("<b>Rack</b> 4")).text, QStringLiteral("Rack 4"));
    }

    void nameTooltipShowsTheNameAsWritten()
    {
        QFETCH(QString, name);
        DeviceItem *c = show(entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY"), name));
        // The title's tooltip, rendered, must read as the exact name and ask for no resources.
        const RenderedTip shown = renderTip(c->findChild<ElidedLabel *>(QStringLiteral("title"))->toolTip());
        QCOMPARE(shown.text, name);
        QCOMPARE(shown.resources, QList<QUrl>());
    }

    void offlineCoverHidesControlsButKeepsValues()
    {
        DeviceDetailCustom e = entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        // A state of "device offline" covers the card, as "offline" does in
        // offlineControlsIgnoreTheKeyboard.
        e.deviceDetail.state = QStringLiteral("device offline");
        DeviceItem *c = show(e);
        QVERIFY(c->isCovered());
        QVERIFY(c->texts().contains(QStringLiteral("设备未连接")));
        // The number stays in the header; the cover adds no text over the values.
        QVERIFY(c->texts().contains(QStringLiteral("编号 17")));
        QVERIFY(!c->texts().contains(QStringLiteral("编号: 17")));
        QVERIFY(c->texts().contains(QStringLiteral("21.5°")));
        // A click on the switch's place lands on the cover: no write, a tap.
        auto *sw = c->findChild<ToggleSwitch *>(QStringLiteral("tempSwitch"));
        QVERIFY(sw && sw->isVisible());
        // Clicks the switch's centre in card coordinates, where the cover catches it.
        QTest::mouseClick(c, Qt::LeftButton, {}, sw->mapTo(c, sw->rect().center()));
        QVERIFY(calls.writes.isEmpty());
        // The tap carries index 3, the index show() set.
        QCOMPARE(calls.taps, QList<qsizetype>{3});
    }

    void offlineControlsIgnoreTheKeyboard_data()
    {
        QTest::addColumn<DeviceDetailCustom>("device");
        QTest::addColumn<QString>("control");
        QTest::newRow("temperature switch")
            << entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY")) << "tempSwitch";
        QTest::newRow("smoke switch")
            << entry(QStringLiteral("s"), QStringLiteral("QX_SMOKE_ALARM"), QStringLiteral("SMOKE_DETECTOR")) << "smokeSwitch";
        // The category is "x" here; the silence button is still expected for this product id.
        QTest::newRow("silence button")
            << entry(QStringLiteral("a"), QStringLiteral("qx_sound_light_alarm"), QStringLiteral("x")) << "silenceButton";
    }

    void offlineControlsIgnoreTheKeyboard()
    {
        QFETCH(DeviceDetailCustom, device);
        QFETCH(QString, control);
        device.deviceDetail.state = QStringLiteral("offline");
        DeviceItem *c = show(device);
        QVERIFY(c->isCovered());
        auto *button = c->findChild<QAbstractButton *>(control);
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        // Both Space and Return are tried, since either can activate a focused button.
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        QVERIFY(calls.writes.isEmpty());
        QVERIFY(calls.changed.isEmpty());
        QVERIFY(calls.silenced.isEmpty());

        // Back online, the same control answers again.
        device.deviceDetail.state = QStringLiteral("online");
        // Re-found after setEntry, since setEntry can rebuild a card's widgets.
        c->setEntry(device, 3);
        QCoreApplication::processEvents();
        button = c->findChild<QAbstractButton *>(control);
        QVERIFY(button && button->isEnabled());
    }

    void switchRule()
    {
        // Category "x" with this product id still gets a humidity switch, which starts off.
        DeviceItem *c = show(entry(QStringLiteral("th-9"), QStringLiteral("th_probe_01"), QStringLiteral("x")));
        auto *sw = c->findChild<ToggleSwitch *>(QStringLiteral("humiSwitch"));
        QVERIFY(sw && sw->isVisible());
        QVERIFY(!sw->isChecked());
        QTest::mouseClick(sw, Qt::LeftButton);
        QCOMPARE(calls.changed.size(), 1);
        QCOMPARE(calls.changed.first().first, QStringLiteral("th-9"));
        const DeviceDetailCustom &after = calls.changed.first().second;
        QVERIFY(after.isAlarmHumiSwitch);
        // Only the flipped field is written; the newer values stay.
        QVERIFY(after.isAlarmTempSwitch);
        // 77.7, the alarm flag and "offline" come from the shared entry built in show(), not from
        // the card.
        QCOMPARE(after.temp, 77.7);
        QVERIFY(after.isAlarm);
        QCOMPARE(after.deviceDetail.state, QStringLiteral("offline"));
        QCOMPARE(calls.writes.size(), 1);
        QCOMPARE(calls.writes.first().first, QStringLiteral("th-9"));
        // Exactly one write, carrying only the flipped switch.
        QCOMPARE(calls.writes.first().second, QJsonObject({{QStringLiteral("humi_alarm_switch"), true}}));
        QVERIFY(calls.taps.isEmpty());
    }

    void smokeSwitchWritesTheTemperatureSwitch()
    {
        DeviceItem *c = show(entry(QStringLiteral("s"), QStringLiteral("QX_SMOKE_ALARM"), QStringLiteral("SMOKE_DETECTOR")));
        auto *sw = c->findChild<ToggleSwitch *>(QStringLiteral("smokeSwitch"));
        // Checked through isAlarmTempSwitch from entry(); one click writes that same switch as
        // false.
        QVERIFY(sw->isChecked());
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!calls.changed.first().second.isAlarmTempSwitch);
        QCOMPARE(calls.writes.first().second, QJsonObject({{QStringLiteral("temp_alarm_switch"), false}}));
    }

    void indicatorSwitchesCannotBeFlipped()
    {
        DeviceItem *c = show(entry(QStringLiteral("w"), QStringLiteral("WL_WATER"), QStringLiteral("WATER_IMMERSION")));
        // The indicator mirrors state: it starts checked but is disabled, so a click sends
        // nothing.
        auto *sw = c->findChild<ToggleSwitch *>(QStringLiteral("indicatorSwitch"));
        QVERIFY(sw->isChecked());
        QVERIFY(!sw->isEnabled());
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(calls.writes.isEmpty());
    }

    void narrowCardHasNoSwitches()
    {
        // At 180 px the switches are hidden but the range text stays; widening to 400 brings them
        // back once the layout runs, hence QTRY.
        DeviceItem *c = show(entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY")), 180);
        QCOMPARE(c->width(), 180);
        QVERIFY(!c->findChild<ToggleSwitch *>(QStringLiteral("tempSwitch"))->isVisible());
        QVERIFY(!c->findChild<ToggleSwitch *>(QStringLiteral("humiSwitch"))->isVisible());
        QVERIFY(c->texts().contains(QStringLiteral("10.0~35.5℃")));
        c->resize(400, 180);
        QTRY_VERIFY(c->findChild<ToggleSwitch *>(QStringLiteral("tempSwitch"))->isVisible());
    }

    void silenceButtonAsksTheListToSilence()
    {
        DeviceItem *c = show(entry(QStringLiteral("al-1"), QStringLiteral("qx_sound_light_alarm_2"), QStringLiteral("x")));
        QTest::mouseClick(c->findChild<QPushButton *>(QStringLiteral("silenceButton")), Qt::LeftButton);
        QCOMPARE(calls.silenced, QStringList{QStringLiteral("al-1")});
        QVERIFY(calls.taps.isEmpty());
    }

    void intrusionAlarmBlinks()
    {
        DeviceDetailCustom e = entry(QStringLiteral("i"), QStringLiteral("QX-485-IR"), QStringLiteral("HUMAN_INVASION"));
        e.isAlarm = true;
        DeviceItem *c = show(e);
        auto *pulse = c->findChild<OpacityPulse *>(QStringLiteral("intrusionPulse"));
        QVERIFY(pulse && pulse->isRunning());
        // Falling below 0.95 within the QTRY timeout shows the pulse is really animating.
        QTRY_VERIFY(pulse->opacity() < 0.95);
    }

    // The knob sits inside its track, at either end, whatever the size the
    // layout gives the switch.
    void switchKnobStaysInItsTrack_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(36, 20);
        QTest::newRow("tall") << QSize(36, 30);
        QTest::newRow("wide") << QSize(60, 20);
        QTest::newRow("small") << QSize(24, 14);
    }
    void switchKnobStaysInItsTrack()
    {
        QFETCH(QSize, size);
        // For each size the track lies inside the widget's rect. The knob lies inside the track,
        // shares its vertical centre, and sits right of centre only when on.
        const QRectF track = ToggleSwitch::trackRect(size);
        QVERIFY(QRectF(QPointF(0, 0), QSizeF(size)).contains(track));
        for (bool on : {false, true}) {
            const QRectF knob = ToggleSwitch::knobRect(size, on);
            QVERIFY(knob.width() > 0);
            QVERIFY2(track.contains(knob), on ? "on" : "off");
            QCOMPARE(knob.center().y(), track.center().y());
            QCOMPARE(knob.center().x() > track.center().x(), on);
        }
        // What is painted: just above and below the knob lies the track's
        // colour, not the page's (the old knob was taller than its track).
        ToggleSwitch toggle;   // a fixed size of its own
        toggle.setChecked(true);
        // A black background means any pixel the switch leaves unpainted cannot match the accent.
        QImage image(toggle.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        toggle.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        const QRectF knob = ToggleSwitch::knobRect(toggle.size(), true);
        const int x = int(knob.center().x());
        const QColor trackColour = theme::color(theme::Role::Accent);
        // One row above the knob's top and the row at the ceiling of its bottom must both show the
        // track's accent. For example, a knob spanning 3.0 to 17.0 checks rows 2 and 17.
        QCOMPARE(image.pixelColor(x, int(knob.top()) - 1), trackColour);
        QCOMPARE(image.pixelColor(x, int(std::ceil(knob.bottom()))), trackColour);
    }

    // Nothing supplies a stream address: the card says so instead of a
    // spinner that never stops.
    void cameraWithoutAStreamSaysSo()
    {
        DeviceItem *c = show(entry(QStringLiteral("c"), QStringLiteral("CAM_DS_A"), QStringLiteral("SURVEILLANCE_CAMERA")));
        auto *view = c->findChild<StreamView *>(QStringLiteral("streamView"));
        QVERIFY(view && view->isVisible());
        // The stream view keeps a fixed 100x60 inside the card.
        QCOMPARE(view->size(), QSize(100, 60));
        QVERIFY(!view->isSpinning());
        QCOMPARE(view->notice(), QStringLiteral("未配置视频流"));
        globals::setLanguage(QStringLiteral("EN"));
        // The notice follows the language switch without the test calling retranslate.
        QCOMPARE(view->notice(), QStringLiteral("No stream configured"));
    }

    void sampleUpdatesValuesInPlace()
    {
        DeviceDetailCustom e = entry(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY"));
        DeviceItem *c = show(e);
        // QPointer turns null once its widget is deleted, which shows whether setEntry kept or
        // replaced it.
        QPointer<ElidedLabel> value = c->findChild<ElidedLabel *>(QStringLiteral("tempValue"));
        QPointer<ToggleSwitch> sw = c->findChild<ToggleSwitch *>(QStringLiteral("humiSwitch"));
        QVERIFY(value && sw);
        e.temp = 30.04;
        e.humi = 61;
        e.tempMax = 50;
        e.isAlarmHumiSwitch = true;
        c->setEntry(e, 3);
        // Flushes deleteLater calls so a replaced widget is really gone before the QPointer
        // checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Same widgets, new values.
        QCOMPARE(c->findChild<ElidedLabel *>(QStringLiteral("tempValue")), value.data());
        // 30.04 shows as "30.0°", and the new maximum of 50 gives "10.0~50.0℃".
        QCOMPARE(value->text(), QStringLiteral("30.0°"));
        QVERIFY(c->texts().contains(QStringLiteral("61.0%")));
        QVERIFY(c->texts().contains(QStringLiteral("10.0~50.0℃")));
        QVERIFY(sw && sw->isChecked());
        // Another kind gets other views.
        e.productType = QStringLiteral("SMOKE_DETECTOR");
        e.deviceDetail.productId = QStringLiteral("QX_SMOKE_ALARM");
        c->setEntry(e, 3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A change of category deletes the old temperature label.
        QVERIFY(!value);
        QVERIFY(c->texts().contains(QStringLiteral("报警启用")));
    }

    void alarmStaysOnTheCardUntilItClears_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("temp");
        QTest::addColumn<bool>("pushedAlarm");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<bool>("redValue");
        // Rows against entry()'s 10 to 35.5 range. 95 and -20 only turn the value red. A pushed
        // alarm only shows the badge. The wind alarm does both.
        QTest::newRow("within limits") << "TEMPERATURE_HUMIDITY" << 21.0 << false << false << false;
        QTest::newRow("far over the limit, no flag") << "TEMPERATURE_HUMIDITY" << 95.0 << false << false << true;
        QTest::newRow("under the limit") << "TEMPERATURE_HUMIDITY" << -20.0 << false << false << true;
        QTest::newRow("pushed alarm") << "TEMPERATURE_HUMIDITY" << 21.0 << true << true << false;
        QTest::newRow("wind alarm") << "WIND_SENSOR" << 21.0 << true << true << true;
    }

    void alarmStaysOnTheCardUntilItClears()
    {
        QFETCH(QString, category);
        QFETCH(double, temp);
        QFETCH(bool, pushedAlarm);
        QFETCH(bool, badge);
        QFETCH(bool, redValue);
        const bool wind = category == QLatin1String("WIND_SENSOR");
        DeviceDetailCustom e = entry(QStringLiteral("t"), wind ? QStringLiteral("anemometer_sensor") : QStringLiteral("x"),
                                     category);
        e.temp = temp;
        e.isAlarm = pushedAlarm;
        DeviceItem *c = show(e);
        auto *value = c->findChild<ElidedLabel *>(wind ? QStringLiteral("windValue") : QStringLiteral("tempValue"));
        auto *alarmBadge = c->findChild<StatusBadge *>(QStringLiteral("alarmBadge"));
        QVERIFY(value && alarmBadge);
        QCOMPARE(alarmBadge->isVisible(), badge);
        QCOMPARE(value->color() != QColor(Qt::white), redValue);
        // Samples that keep the alarm keep the marks; the clearing one removes them.
        e.temp += 0.5;
        c->setEntry(e, 3);
        QCOMPARE(alarmBadge->isVisible(), badge);
        QCOMPARE(value->color() != QColor(Qt::white), redValue);
        // A reading of 21 is within 10 to 35.5, and with isAlarm false both marks must clear.
        e.temp = 21;
        e.isAlarm = false;
        c->setEntry(e, 3);
        QVERIFY(!alarmBadge->isVisible());
        QCOMPARE(value->color(), QColor(Qt::white));
    }

    void valuesNeverElideOnANarrowCard_data()
    {
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("category");
        QTest::newRow("temperature") << "x" << "TEMPERATURE_HUMIDITY";
        // (A UPS card shows a badge, which scales its text down rather than cut it.)
        QTest::newRow("pdu") << "pdu_1" << "PDU";
        QTest::newRow("unclassified") << "z" << "UNCLASSIFIED_SENSORS";
        QTest::newRow("wind") << "anemometer_sensor" << "WIND_SENSOR";
    }

    void valuesNeverElideOnANarrowCard()
    {
        QFETCH(QString, productId);
        QFETCH(QString, category);
        DeviceDetailCustom e = entry(QStringLiteral("t"), productId, category);
        // A long negative reading with decimals stresses the narrowest width.
        e.temp = -1234.56;
        e.humi = 100;
        // The narrowest card the grid makes.
        DeviceItem *c = show(e, DeviceGridView::MinCardWidth);
        const QList<ElidedLabel *> labels = c->findChildren<ElidedLabel *>();
        int readings = 0;
        for (ElidedLabel *l : labels) {
            // Only visible shrink-to-fit labels with text are measured; their advance at the drawn
            // pixel size must fit their width.
            if (!l->shrinksToFit() || !l->isVisibleTo(c) || l->text().isEmpty())
                continue;
            ++readings;
            QFont f = l->font();
            f.setPixelSize(l->drawnPixelSize());
            QVERIFY2(QFontMetrics(f).horizontalAdvance(l->text()) <= l->width(),
                     qPrintable(l->text() + QStringLiteral(" cut at width %1").arg(l->width())));
        }
        // Guards against passing because no label was measured at all.
        QVERIFY(readings > 0);
    }

    void gridColumnsFollowTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("phone-narrow") << 200 << 1;
        QTest::newRow("1024 window beside the menu") << 800 << 2;
        QTest::newRow("1280") << 1000 << 3;
        QTest::newRow("1600") << 1400 << 4;
        // 3000 px gives the same 4 columns as 1400.
        QTest::newRow("wall screen") << 3000 << 4;
    }

    void gridColumnsFollowTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        DeviceStore store;
        QList<DeviceDetailCustom> list;
        // Twelve cards, so a second row exists for every column count checked.
        for (int i = 0; i < 12; ++i)
            list.append(entry(QStringLiteral("th-%1").arg(i), QStringLiteral("x"), QStringLiteral("TEMPERATURE_HUMIDITY")));
        store.replaceAll(list);
        DeviceGridView grid(store, DeviceItemCallbacks{});
        grid.resize(width, 700);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QTRY_COMPARE(grid.columns(), columns);
        DeviceItem *first = grid.cardAt(0);
        QVERIFY(first);
        // With more than one column, the first two cards share a row; the card at index columns
        // starts the next row at the first card's x.
        if (columns > 1) {
            QVERIFY(grid.cardAt(1));
            QCOMPARE(grid.cardAt(1)->y(), first->y());
        }
        QVERIFY(grid.cardAt(columns));
        QVERIFY(grid.cardAt(columns)->y() > first->y());
        QCOMPARE(grid.cardAt(columns)->x(), first->x());
        // Narrower than a card's least width, the one column takes what the
        // viewport leaves beside the scroll bar.
        QVERIFY(first->width() >= std::min(DeviceGridView::MinCardWidth, grid.viewport()->width() - 2 * DeviceGridView::Margin));
    }

    void alarmValueWidgetFades()
    {
        // Not alarmed at first, so no pulse exists. An alarmed value starts one, and a normal
        // value stops it and restores full opacity.
        AlarmValueWidget w(QStringLiteral("230.5"), false, QColor(Qt::darkGreen));
        w.show();
        QVERIFY(!w.pulse());
        w.setValue(QStringLiteral("280.1"), true, QColor(Qt::red));
        QVERIFY(w.pulse() && w.pulse()->isRunning());
        QTRY_VERIFY(w.pulse()->opacity() < 0.9);
        w.setValue(QStringLiteral("230.5"), false, QColor(Qt::darkGreen));
        QVERIFY(!w.pulse()->isRunning());
        QCOMPARE(w.pulse()->opacity(), 1.0);
    }
};

QTEST_MAIN(TestDeviceItem)
#include "tst_deviceitem.moc"
