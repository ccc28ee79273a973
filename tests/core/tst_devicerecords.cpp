/*
 * Exercises the device-record layer: the JSON readers for list elements, nested details and pushed
 * samples, and the kind and catalogue lookups that pick views and column texts. It also covers
 * display formatting, the unwrapping of cloud replies, the shared DeviceStore, and the
 * SQLite-backed DeviceCache. Reader tests start from the valid element built by elementJson and
 * change one key through patched, so each data row isolates one rule. init calls resetConsoleState
 * before every test. Tests that depend on the display language set it themselves through
 * globals::setLanguage.
 */
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "TestSupport.h"
#include "bean/DeviceDetailCustom.h"
#include "device/DeviceCache.h"
#include "device/DeviceKinds.h"
#include "util/Log.h"

#include <QScopeGuard>
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"

using namespace devicekinds;

namespace {

// The nested detail with only the keys the reader needs; the "valid" row shows the element built
// around it is accepted as is.
QJsonObject detailJson()
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("th-1")},          {QStringLiteral("photoUrl"), QString()},
        {QStringLiteral("name"), QStringLiteral("机房温湿度")},     {QStringLiteral("productName"), QStringLiteral("TH")},
        {QStringLiteral("productId"), QStringLiteral("th_probe_09")}, {QStringLiteral("address"), QStringLiteral("7")},
        {QStringLiteral("state"), QStringLiteral("online")},
    };
}

// A valid element with no limit, switch or alarm keys, so readers fill those from their defaults,
// as elementDefaultsAndTextForms checks.
QJsonObject elementJson()
{
    return QJsonObject{{QStringLiteral("deviceDetail"), detailJson()},
                       {QStringLiteral("temp"), 23.5},
                       {QStringLiteral("humi"), 45.5},
                       {QStringLiteral("productType"), QStringLiteral("TEMPERATURE_HUMIDITY")}};
}

QJsonObject parse(const char *json)
{
    // Text that is not a JSON object yields an empty QJsonObject, because object() of a null or
    // array document is empty.
    return QJsonDocument::fromJson(json).object();
}

// Applies a JSON patch (top-level or inside "deviceDetail") to the valid element.
QJsonObject patched(const QString &where, const QString &key, const QJsonValue &value)
{
    QJsonObject element = elementJson();
    if (where == QLatin1String("detail")) {
        QJsonObject d = element.value(QLatin1String("deviceDetail")).toObject();
        // An Undefined value means remove the key, which gives the rows for missing fields; any
        // other value replaces or adds it.
        if (value.isUndefined())
            d.remove(key);
        else
            d.insert(key, value);
        // toObject returned a copy, so the edited detail must be put back into the element or the
        // change would be lost.
        element.insert(QStringLiteral("deviceDetail"), d);
    } else if (value.isUndefined()) {
        element.remove(key);
    } else {
        element.insert(key, value);
    }
    return element;
}

ReplyValue jsonReply(const char *json)
{
    // The result of parseJsonValue is dereferenced without a check, so every literal passed here
    // must be valid JSON.
    return ReplyValue::json(*parseJsonValue(QString::fromUtf8(json)));
}

} // namespace

class TestDeviceRecords : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConsoleState(); }

    // --- the device list element reader --------------------------------

    void elementReader_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");

        // Undefined is the marker patched turns into removing the key.
        const QJsonValue absent = QJsonValue(QJsonValue::Undefined);
        QTest::newRow("valid") << "top" << "temp" << QJsonValue(23.5) << true;
        QTest::newRow("integral temp") << "top" << "temp" << QJsonValue(25) << true;
        // A JSON null limit is accepted, while wrong types are refused: numbers given as text,
        // flags given as text or as a number, and an array where the offline configuration object
        // belongs.
        QTest::newRow("null limit") << "top" << "tempMax" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("text temp") << "top" << "temp" << QJsonValue(QStringLiteral("23.5")) << false;
        QTest::newRow("text flag") << "top" << "isAlarmTemp" << QJsonValue(QStringLiteral("true")) << false;
        QTest::newRow("number flag") << "top" << "isAlarmHumiSwitch" << QJsonValue(1) << false;
        QTest::newRow("upper flag text") << "top" << "isAlarmTempUpper" << QJsonValue(QStringLiteral("x")) << false;
        QTest::newRow("offline config array") << "top" << "offlineOptimizationConfig" << QJsonValue(QJsonArray()) << false;
        // The nested detail must be present and must be an object; the text "{}" is not parsed as
        // one.
        QTest::newRow("detail missing") << "top" << "deviceDetail" << absent << false;
        QTest::newRow("detail is text") << "top" << "deviceDetail" << QJsonValue(QStringLiteral("{}")) << false;
        QTest::newRow("id missing") << "detail" << "id" << absent << false;
        QTest::newRow("id is number") << "detail" << "id" << QJsonValue(12) << false;
        // Inside the detail, state may not be null and deviceType must be an object. A numeric
        // modifierId is refused while a numeric orgName is accepted and read as text
        // (elementDefaultsAndTextForms shows 12 becoming "12").
        QTest::newRow("state null") << "detail" << "state" << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("deviceType text") << "detail" << "deviceType" << QJsonValue(QStringLiteral("x")) << false;
        QTest::newRow("deviceType object") << "detail" << "deviceType"
                                           << QJsonValue(QJsonObject{{QStringLiteral("text"), QStringLiteral("子设备")}})
                                           << true;
        QTest::newRow("modifierId number") << "detail" << "modifierId" << QJsonValue(3) << false;
        QTest::newRow("orgName number") << "detail" << "orgName" << QJsonValue(3) << true;
        // A 200000-character name is still accepted.
        QTest::newRow("huge name") << "detail" << "name" << QJsonValue(QString(200000, QLatin1Char('x'))) << true;
    }

    void elementReader()
    {
        QFETCH(QString, where);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        QString error;
        // The error text is filled exactly when reading fails: both checks tie its emptiness to
        // the expected outcome.
        const auto entry = DeviceDetailCustom::fromJson(patched(where, key, value), &error);
        QCOMPARE(entry.has_value(), accepted);
        QCOMPARE(error.isEmpty(), accepted);
    }

    void elementDefaultsAndTextForms()
    {
        QJsonObject element = elementJson();
        // With productType removed and an integral temp, the reader stores the text "null" and
        // 25.0. tempMin falls back to 0, and the temperature switch and isAlarm to false.
        element.remove(QStringLiteral("productType"));
        element.insert(QStringLiteral("temp"), 25);
        const auto entry = DeviceDetailCustom::fromJson(element);
        QVERIFY(entry);
        QCOMPARE(entry->productType, QStringLiteral("null"));
        QCOMPARE(entry->temp, 25.0);
        QCOMPARE(entry->tempMin, 0.0);
        QVERIFY(!entry->isAlarmTempSwitch);
        QVERIFY(!entry->isAlarm);
        // The nested reader turns absent organisation and description into
        // empty text, not into absent values.
        QCOMPARE(entry->deviceDetail.orgName, std::optional<QString>(QString()));
        QCOMPARE(entry->deviceDetail.description, std::optional<QString>(QString()));
        QCOMPARE(entry->deviceDetail.parentId, QString());

        // A numeric productType is kept as its decimal text, 7 giving "7".
        element.insert(QStringLiteral("productType"), 7);
        QCOMPARE(DeviceDetailCustom::fromJson(element)->productType, QStringLiteral("7"));
        QJsonObject withOrg = patched(QStringLiteral("detail"), QStringLiteral("orgName"), 12);
        QCOMPARE(DeviceDetailCustom::fromJson(withOrg)->deviceDetail.orgName, std::optional<QString>(QStringLiteral("12")));
    }

    // The name and organisation of every element are logged only when asked
    // for (`--verbose`); the error always.
    void identityReaderLogsAndReportsErrors_data()
    {
        // Both rows run the same checks; only the expected presence of the name and organisation
        // lines in the log differs.
        QTest::addColumn<bool>("verbose");
        QTest::newRow("default") << false;
        QTest::newRow("verbose") << true;
    }
    void identityReaderLogsAndReportsErrors()
    {
        QFETCH(bool, verbose);
        if (verbose)
            logging::enableVerbose();
        // On exit, whichever row ran, the guard clears the logging filter rules so a verbose row
        // does not leave later tests verbose.
        const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        LogCapture log;
        QString error;
        // The numeric id makes fromJson2 fail. The name and organisation lines are logged only in
        // verbose mode, the error line in both rows, and the returned error names the id key.
        const auto detail = DeviceDetail::fromJson2(parse(R"({"id": 5, "name": "甲", "orgName": "组"})"), &error);
        QVERIFY(!detail);
        QCOMPARE(log.contains(QStringLiteral("甲")), verbose);
        QCOMPARE(log.contains(QStringLiteral("orgName: 组")), verbose);
        QVERIFY(log.contains(QStringLiteral("An error occurred while parsing JSON: ")));
        QVERIFY(error.contains(QStringLiteral("id")));
        log.clear();
        // The log is cleared first, so only the organisation line from this valid element is
        // looked for.
        QVERIFY(DeviceDetailCustom::fromJson(elementJson()));
        QCOMPARE(log.contains(QStringLiteral("orgName: ")), verbose);
    }

    void oneBadElementRejectsTheWholeList()
    {
        QJsonArray list{elementJson(), elementJson()};
        QVERIFY(devicelist::parseDeviceList(list));
        // Appending the number 42 after two good elements makes it element 2, counted from zero.
        // The whole list is then refused and the error names that index.
        list.append(42);
        QString error;
        QVERIFY(!devicelist::parseDeviceList(list, &error));
        QVERIFY(error.contains(QStringLiteral("element 2")));
    }

    void pushSampleDefaults()
    {
        // A sample with only id and temp reads 21 as 21.0, state as "offline" and address as
        // "unknown". Text in isAlarm refuses the sample.
        const auto sample = PcTHSensorData::fromJson(parse(R"({"id": "a", "temp": 21})"));
        QVERIFY(sample);
        QCOMPARE(sample->temp, 21.0);
        QCOMPARE(sample->state, QStringLiteral("offline"));
        QCOMPARE(sample->address, QStringLiteral("unknown"));
        QVERIFY(!PcTHSensorData::fromJson(parse(R"({"isAlarm": "true"})")));
    }

    // --- kinds -------------------------------------------------------------

    void viewKinds_data()
    {
        // The rows show the category taking precedence: a TEMPERATURE_HUMIDITY category overrides
        // a smoke product, and power categories give the Power running view while the bottom view
        // still follows the product. For product 300_520_9 the device id decides: "5_0" gives the
        // temperature-humidity views, while "5_1" and a bare "0" give the smoke views. Lower-case
        // "wl_water" with category "ups" falls to Generic, so matching is case-sensitive.
        QTest::addColumn<QString>("productId");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("category");
        QTest::addColumn<RunningViewKind>("running");
        QTest::addColumn<BottomViewKind>("bottom");
        using R = RunningViewKind;
        using B = BottomViewKind;
        QTest::newRow("category TH wins over product") << "QX_SMOKE_ALARM" << "d" << "TEMPERATURE_HUMIDITY"
                                                       << R::TemperatureHumidity << B::TemperatureHumidityLimits;
        QTest::newRow("power outage with smoke product") << "QX_SMOKE_ALARM" << "d" << "POWER_OUTAGE" << R::Power
                                                         << B::SmokeAlarmSwitch;
        QTest::newRow("power off unlisted product") << "x" << "d" << "POWER_OFF" << R::Power << B::Generic;
        QTest::newRow("smoke") << "qx_photoelectric_smoke_detector" << "d" << "null" << R::Smoke << B::SmokeAlarmSwitch;
        QTest::newRow("th product") << "probe_dx30" << "d" << "null" << R::TemperatureHumidity
                                    << B::TemperatureHumidityLimits;
        QTest::newRow("camera") << "cam_3k3405" << "d" << "SURVEILLANCE_CAMERA" << R::Camera << B::Generic;
        QTest::newRow("audible") << "qx_relay_single" << "d" << "RELAY_CONTROL" << R::AudibleVisual << B::SilenceButton;
        QTest::newRow("three-in-one _0") << "300_520_9" << "5_0" << "SMOKE_DETECTOR" << R::TemperatureHumidity
                                         << B::TemperatureHumidityLimits;
        QTest::newRow("three-in-one _1") << "300_520_9" << "5_1" << "SMOKE_DETECTOR" << R::Smoke << B::SmokeAlarmSwitch;
        QTest::newRow("three-in-one short id") << "300_520_9" << "0" << "" << R::Smoke << B::SmokeAlarmSwitch;
        QTest::newRow("water") << "WL_WATER_2" << "d" << "WATER_IMMERSION" << R::WaterImmersion << B::WaterAlarmIndicator;
        QTest::newRow("infrared") << "QX-485-IR" << "d" << "HUMAN_INVASION" << R::InfraredIntrusion
                                  << B::AlarmScheduleButton;
        QTest::newRow("wind") << "anemometer_sensor" << "d" << "WIND_SENSOR" << R::WindSpeed << B::WindAlarmIndicator;
        QTest::newRow("case matters") << "wl_water" << "d" << "ups" << R::Generic << B::Generic;
        QTest::newRow("ups") << "ups_x" << "d" << "UPS" << R::Generic << B::Generic;
    }

    void viewKinds()
    {
        QFETCH(QString, productId);
        QFETCH(QString, deviceId);
        QFETCH(QString, category);
        QFETCH(RunningViewKind, running);
        QFETCH(BottomViewKind, bottom);
        // Both lookups take the same three inputs; a row fixes the expected result of each.
        QCOMPARE(runningViewKind(productId, deviceId, category), running);
        QCOMPARE(bottomViewKind(productId, deviceId, category), bottom);
    }

    void catalogueTexts()
    {
        // An unknown product type is shown as its own code, and an unknown English name gives a
        // fixed fallback text. The UPS card columns pair display names with the keys they read,
        // and "null" has no columns.
        QCOMPARE(getProductTypeText(QStringLiteral("ABC")), QStringLiteral("ABC"));
        QCOMPARE(getProductTypeText(QStringLiteral("SMOKE_DETECTOR")), QStringLiteral("烟感传感器"));
        QCOMPARE(getEnName(QStringLiteral("QX_SMOKE_ALARM")), QStringLiteral("smoke sensor"));
        QCOMPARE(getEnName(QStringLiteral("anemometer_sensor")), QStringLiteral("Unknown sensor name"));
        QCOMPARE(cardColumnConfig(QStringLiteral("UPS")),
                 (ColumnConfig{{QStringLiteral("是否报警")}, {QStringLiteral("alarm"), QStringLiteral("state")}}));
        QCOMPARE(cardColumnConfig(QStringLiteral("null")), ColumnConfig{});
        // The rest of this test reads English texts: unknown codes still come back unchanged, and
        // the UPS table columns differ from its card columns.
        globals::setLanguage(QStringLiteral("EN"));
        QCOMPARE(getProductTypeText(QStringLiteral("DH")), QStringLiteral("Humidifier/Dehumidifier"));
        QCOMPARE(getProductTypeText(QStringLiteral("ABC")), QStringLiteral("ABC"));
        QCOMPARE(tableColumnConfig(QStringLiteral("UPS")), (ColumnConfig{{QStringLiteral("UPS Status")}, {QStringLiteral("t")}}));
        QCOMPARE(cardColumnConfig(QStringLiteral("UNCLASSIFIED_SENSORS")).names,
                 (QStringList{QStringLiteral("Value 1"), QStringLiteral("Value 2")}));
    }

    void numberFormsAndNames()
    {
        // Running values always show one decimal, rounded (21.46 gives "21.5", 0 gives "0.0").
        // Limits show at least one decimal but keep more when needed (10 gives "10.0", -5.25 gives
        // "-5.25").
        QCOMPARE(formatRunningValue(21.46), QStringLiteral("21.5"));
        QCOMPARE(formatRunningValue(0), QStringLiteral("0.0"));
        QCOMPARE(formatLimit(10), QStringLiteral("10.0"));
        QCOMPARE(formatLimit(35.5), QStringLiteral("35.5"));
        QCOMPARE(formatLimit(-5.25), QStringLiteral("-5.25"));
    }

    void truncatedNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // A character outside the Basic Multilingual Plane, so it takes a surrogate pair in
        // QString.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x94\xA5");   // one character, two UTF-16 units
        QTest::newRow("empty") << QString() << QString();
        // Names are cut at 12 characters with "..." appended: 12 ideographs stay whole and the
        // 13th is dropped. A surrogate pair counts as one character, so 12 emoji fit.
        QTest::newRow("12") << "一二三四五六七八九十甲乙" << "一二三四五六七八九十甲乙";
        QTest::newRow("13") << "一二三四五六七八九十甲乙丙" << "一二三四五六七八九十甲乙...";
        QTest::newRow("ascii 13") << "abcdefghijklm" << "abcdefghijkl...";
        QTest::newRow("12 emoji whole") << emoji.repeated(12) << emoji.repeated(12);
        QTest::newRow("13 emoji") << emoji.repeated(13) << emoji.repeated(12) + "...";
        // Here the 12th character is the emoji: the cut keeps both of its units and drops only the
        // trailing y.
        QTest::newRow("emoji at the cut") << QString(11, QLatin1Char('x')) + emoji + "y"
                                          << QString(11, QLatin1Char('x')) + emoji + "...";
    }

    void truncatedNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QString title = truncateName(name);
        QCOMPARE(title, shown);
        // No half of a character is left behind at the cut.
        QCOMPARE(QString::fromUtf8(title.toUtf8()), title);
    }

    void genericColumnKeys_data()
    {
        // Each row sets the language, the isAlarm flag and whether temp and humi were sent, then
        // expects a badge or plain cell with its text and alarm colour.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("pushedAlarm");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("badge");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alarm");
        // Readings are drawn as alarmed when their own flag is set (it is,
        // for both, in every row).
        for (const char *key : {"t", "temp", "temperature", "windSpeed", "gasValue", "liquidLevel", "lightValue",
                                "noiseValue"})
            QTest::newRow(key) << QString::fromLatin1(key) << false << true << "CN" << false << "12.3" << true;
        // Humidity keys read humi, 56.75 shown as "56.8"; the temperature-like keys above read
        // temp, 12.34 shown as "12.3".
        for (const char *key : {"h", "humi", "humidity"})
            QTest::newRow(key) << QString::fromLatin1(key) << false << true << "CN" << false << "56.8" << true;
        // A reading the host never sent is no number.
        QTest::newRow("temp not sent") << "temp" << false << false << "CN" << false << "-" << true;
        QTest::newRow("humi not sent") << "humi" << false << false << "CN" << false << "-" << true;
        // The alarm key gives a badge whose text follows the language and isAlarm alone.
        QTest::newRow("alarm CN") << "alarm" << false << true << "CN" << true << "状态正常" << false;
        QTest::newRow("alarm EN") << "alarm" << false << true << "EN" << true << "NORMAL" << false;
        QTest::newRow("alarm pushed CN") << "alarm" << true << true << "CN" << true << "告警中" << true;
        QTest::newRow("alarm pushed EN") << "alarm" << true << true << "EN" << true << "IN ALARM" << true;
        // Keys the card cannot read show no invented value.
        QTest::newRow("state") << "state" << false << true << "CN" << false << "-" << false;
        QTest::newRow("case matters") << "Temp" << false << true << "CN" << false << "-" << false;
        QTest::newRow("empty key") << "" << false << true << "CN" << false << "-" << false;
    }

    void genericColumnKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, pushedAlarm);
        QFETCH(bool, sent);
        QFETCH(QString, language);
        QFETCH(bool, badge);
        QFETCH(QString, text);
        QFETCH(bool, alarm);
        globals::setLanguage(language);
        DeviceDetailCustom entry;
        entry.temp = 12.34;
        entry.humi = 56.75;
        // One flag drives both presence markers, so each row tests temperature and humidity keys
        // under the same condition.
        entry.hasTemp = entry.hasHumi = sent;
        // The alarm column reads isAlarm alone: the other two flags are set
        // here and must not turn it red.
        entry.isAlarmTemp = true;
        entry.isAlarmHumi = true;
        entry.isAlarm = pushedAlarm;
        const ColumnValue value = genericColumnValue(key, entry);
        QCOMPARE(value.kind == ColumnValue::Kind::AlarmBadge, badge);
        QCOMPARE(value.text, text);
        QCOMPARE(value.alarm, alarm);
    }

    // --- cloud unwrapping --------------------------------------------------

    void cloudUnwrap_data()
    {
        // Expected outcomes: a top-level array is the list, and when its first element is an array
        // that inner array is the list ("[[{},{}],{}]" gives 2). A "result" key is unwrapped the
        // same way. Text, an object or a number gives NoList. Text bodies and JSON strings are
        // parsed again: an array gives List and "null" gives NoList, while an object or unparsable
        // text gives Failure. So do error replies.
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("count");
        using O = devicelist::CloudUnwrap::Outcome;
        QTest::newRow("array") << jsonReply("[{}, {}, {}]") << int(O::List) << 3;
        QTest::newRow("nested array") << jsonReply("[[{}, {}], {}]") << int(O::List) << 2;
        QTest::newRow("empty array") << jsonReply("[]") << int(O::List) << 0;
        QTest::newRow("result nested") << jsonReply(R"({"status": 200, "result": [[{}, {}]]})") << int(O::List) << 2;
        QTest::newRow("result plain") << jsonReply(R"({"result": [{}]})") << int(O::List) << 1;
        QTest::newRow("result text") << jsonReply(R"({"result": "gateway offline"})") << int(O::NoList) << 0;
        QTest::newRow("object") << jsonReply(R"({"a": 1})") << int(O::NoList) << 0;
        QTest::newRow("number") << jsonReply("5") << int(O::NoList) << 0;
        QTest::newRow("raw text array") << ReplyValue::text(QStringLiteral("[{}, {}]")) << int(O::List) << 2;
        QTest::newRow("json string array") << jsonReply(R"("[{}]")") << int(O::List) << 1;
        QTest::newRow("text null") << ReplyValue::text(QStringLiteral("null")) << int(O::NoList) << 0;
        QTest::newRow("text object") << ReplyValue::text(QStringLiteral("{}")) << int(O::Failure) << 0;
        QTest::newRow("garbage text") << ReplyValue::text(QStringLiteral("<html>")) << int(O::Failure) << 0;
        QTest::newRow("error") << ReplyValue::error(QStringLiteral("Cloud request timeout")) << int(O::Failure) << 0;
    }

    void cloudUnwrap()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(int, outcome);
        QFETCH(int, count);
        const devicelist::CloudUnwrap u = devicelist::unwrapCloudReply(reply);
        // The outcome and the list length are both compared, so a Failure must also come with an
        // empty list.
        QCOMPARE(int(u.outcome), outcome);
        QCOMPARE(u.list.size(), count);
    }

    // --- the shared list ---------------------------------------------------

    void pushedSampleChangesExactlyOneEntry()
    {
        DeviceStore store;
        // Three entries: th-1, th-2, and a second th-1 at index 2 that must stay untouched.
        auto a = *DeviceDetailCustom::fromJson(elementJson());
        auto b = a;
        b.deviceDetail.id = QStringLiteral("th-2");
        auto dup = a;   // a later entry with the same id is not touched
        store.replaceAll({a, b, dup});
        QSignalSpy changed(&store, &DeviceStore::entryChanged);

        const auto sample =
            *PcTHSensorData::fromJson(parse(R"({"id": "th-1", "temp": 30.5, "humi": 60, "isAlarm": true})"));
        // applySample updates only the first entry whose id matches and returns its index, 0 here.
        // It emits entryChanged once, carrying that index as a qsizetype.
        QCOMPARE(store.applySample(sample), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<qsizetype>(), 0);
        QCOMPARE(store.at(0).temp, 30.5);
        QCOMPARE(store.at(0).humi, 60.0);
        QVERIFY(store.at(0).isAlarm);
        // The sample had no state, so its default "offline" replaces the entry's "online".
        QCOMPARE(store.at(0).deviceDetail.state, QStringLiteral("offline"));   // sample had no state
        QCOMPARE(store.at(1), b);
        QCOMPARE(store.at(2), dup);

        const auto stranger = *PcTHSensorData::fromJson(parse(R"({"id": "nobody", "temp": 1})"));
        // An unknown id returns -1 and emits nothing, so the spy count stays at 1.
        QCOMPARE(store.applySample(stranger), -1);
        QCOMPARE(changed.count(), 1);
    }

    void setEntryIgnoresAReplacedList()
    {
        DeviceStore store;
        auto a = *DeviceDetailCustom::fromJson(elementJson());
        store.replaceAll({a});
        auto other = a;
        other.deviceDetail.id = QStringLiteral("other");
        // setEntry refuses an entry whose id differs from the one at that index, and refuses an
        // index out of range. The same entry with an edited switch is stored.
        QVERIFY(!store.setEntry(0, other));
        QVERIFY(!store.setEntry(5, a));
        a.isAlarmTempSwitch = true;
        QVERIFY(store.setEntry(0, a));
        QVERIFY(store.at(0).isAlarmTempSwitch);
    }

    // --- the device cache --------------------------------------------------

    void freshCacheCreatesTheTable()
    {
        QTemporaryDir dir;
        // The path lies in a subdirectory that does not exist yet; open is expected to create it
        // along with the database.
        const QString path = dir.filePath(QStringLiteral("sub/sonavi.db"));
        {
            DeviceCache cache;
            QString error;
            QVERIFY2(cache.open(path, &error), qPrintable(error));
            // A freshly created table reads as an empty list, not as a failure.
            const auto rows = cache.readAll(&error);
            QVERIFY(rows);
            QVERIFY(rows->isEmpty());
        }
        // The inner scope has destroyed the cache, so a separate connection named "check" inspects
        // the file. The schema version must be 1 and the stored table SQL must match
        // CreateTableSql.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'devices'")) && q.next());
        QCOMPARE(q.value(0).toString(), QString::fromLatin1(DeviceCache::CreateTableSql));
        // The query is finished, the connection closed and the handle dropped before
        // removeDatabase, which Qt warns about while a QSqlDatabase for the name is still held.
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    void defaultPathHonoursTestMode()
    {
        // The test expects the default path to end in sonavi.db and to contain "qttest".
        QVERIFY(DeviceCache::defaultPath().endsWith(QStringLiteral("/sonavi.db")));
        QVERIFY(DeviceCache::defaultPath().contains(QStringLiteral("qttest")));
    }

    void cacheRowsAndNullRows_data()
    {
        QTest::addColumn<QString>("badColumn");
        QTest::addColumn<QVariant>("badValue");
        QTest::addColumn<bool>("abandoned");
        // A null QString variant binds as SQL NULL and a QByteArray binds as a BLOB.
        const QVariant null = QVariant(QMetaType::fromType<QString>());
        const QVariant blob = QByteArray("\x01\x02");
        // NULL in name, parentId, deviceType or createTime abandons the whole read, while
        // creatorId and modifyTime may be NULL. A BLOB is refused in every column tested, even
        // nullable creatorId. An integer in a text column is read as text, and the time columns
        // accept only integers.
        QTest::newRow("all set") << QString() << null << false;
        QTest::newRow("NULL name") << "name" << null << true;
        QTest::newRow("NULL parentId") << "parentId" << null << true;
        QTest::newRow("NULL deviceType") << "deviceType" << null << true;
        QTest::newRow("NULL createTime") << "createTime" << null << true;
        QTest::newRow("NULL creatorId allowed") << "creatorId" << null << false;
        QTest::newRow("NULL modifyTime allowed") << "modifyTime" << null << false;
        QTest::newRow("BLOB name") << "name" << blob << true;
        QTest::newRow("BLOB deviceType") << "deviceType" << blob << true;
        QTest::newRow("BLOB creatorId") << "creatorId" << blob << true;
        QTest::newRow("number in a text column is text") << "address" << QVariant(qint64(17)) << false;
        QTest::newRow("text createTime") << "createTime" << QVariant(QStringLiteral("yesterday")) << true;
        QTest::newRow("BLOB createTime") << "createTime" << QVariant(QByteArray("12")) << true;
        QTest::newRow("real modifyTime") << "modifyTime" << QVariant(1.5) << true;
    }

    void cacheRowsAndNullRows()
    {
        QFETCH(QString, badColumn);
        QFETCH(QVariant, badValue);
        QFETCH(bool, abandoned);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sonavi.db"));
        DeviceCache cache;
        QVERIFY(cache.open(path));
        {
            // Rows are written through the cache's own named connection, so they land in the
            // database the cache has open.
            QSqlDatabase db = QSqlDatabase::database(cache.connectionName());
            QSqlQuery q(db);
            const QStringList columns = {QStringLiteral("id"), QStringLiteral("photoUrl"), QStringLiteral("name"),
                                         QStringLiteral("productName"), QStringLiteral("deviceType"),
                                         QStringLiteral("productId"), QStringLiteral("address"), QStringLiteral("state"),
                                         QStringLiteral("creatorId"), QStringLiteral("createTime"),
                                         QStringLiteral("modifyTime"), QStringLiteral("parentId")};
            // Prepares an insert naming all twelve columns with twelve placeholders. It binds the
            // row's bad value to the chosen column, an integer to both time columns, the given id
            // and parent, and "<column>-<id>" to everything else.
            const auto insert = [&](const QString &id, const QString &parent, const QString &nullColumn) {
                q.prepare(QStringLiteral("INSERT INTO devices (%1) VALUES (%2)")
                              .arg(columns.join(QLatin1Char(',')),
                                   QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))));
                for (const QString &c : columns) {
                    QVariant v;
                    if (c == nullColumn)
                        v = badValue;
                    else if (c == QLatin1String("createTime") || c == QLatin1String("modifyTime"))
                        v = qint64(1700000000000);
                    else if (c == QLatin1String("id"))
                        v = id;
                    else if (c == QLatin1String("parentId"))
                        v = parent;
                    else
                        v = QString(c + QStringLiteral("-") + id);
                    q.addBindValue(v);
                }
                QVERIFY2(q.exec(), qPrintable(q.lastQuery()));
            };
            // gw has an empty parent, c1 hangs under gw, and c2 names a parent that does not exist
            // and carries the bad value. In "all set" no column name is empty, so nothing is
            // swapped.
            insert(QStringLiteral("gw"), QStringLiteral(""), QString());
            insert(QStringLiteral("c1"), QStringLiteral("gw"), QString());
            insert(QStringLiteral("c2"), QStringLiteral("elsewhere"), badColumn);
        }
        QString error;
        const auto rows = cache.readAll(&error);
        // One bad row fails the whole read, and the error must name the offending column.
        QVERIFY2(rows.has_value() != abandoned, qPrintable(error));
        if (abandoned) {
            QVERIFY(error.contains(badColumn));
            return;
        }
        // Rows come back in insertion order, c1 second. Cache rows carry no organisation or
        // description, unlike the JSON reader's empty text.
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(1).name, QStringLiteral("name-c1"));
        QVERIFY(!rows->at(0).orgName.has_value());
        QVERIFY(!rows->at(0).description.has_value());
        // sortByParent puts gw at the top level and both rows with a non-empty parent among the
        // children. parentMap keys only known parents, so gw maps to c1 alone.
        const DeviceHierarchy h = sortByParent(*rows);
        QCOMPARE(h.topLevel.size(), 1);
        QCOMPARE(h.children.size(), 2);
        QCOMPARE(h.parentMap.size(), 1);
        QCOMPARE(h.parentMap.value(QStringLiteral("gw")).size(), 1);   // c2's parent is unknown
    }

    void corruptCacheIsReportedAndLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sonavi.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes 4096 bytes that do not form a database, so open must fail.
        file.write(QByteArray(4096, 'Z'));
        file.close();

        DeviceCache cache;
        QString error;
        // open fails with an error message, and readAll after a failed open gives no rows.
        QVERIFY(!cache.open(path, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!cache.readAll());
        // The file must be byte-for-byte unchanged, so a failed open neither recreates nor
        // overwrites it.
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray(4096, 'Z'));
    }
};

QTEST_GUILESS_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
