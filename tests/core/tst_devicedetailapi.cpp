/*
 * Checks the device detail page's pure helpers from the detail namespace, with no host or network
 * involved. Each slot feeds fixed input to one reader or rule and compares the result: live values
 * read from a property reply or a list entry, limit parsing, the threshold map's JSON, name
 * trimming, rename properties and the online test. ReplyValue is declared as a metatype so that
 * replies, including transport errors, can be table columns.
 */
#include <QtTest>

#include "TestSupport.h"
#include "bean/DeviceDetailCustom.h"
#include "detail/DeviceDetailApi.h"
#include "net/ReplyValue.h"

using namespace detail;

Q_DECLARE_METATYPE(ReplyValue)

// The detail page's readers and rules that need no host: live values from a
// property read, limit parsing, the threshold map and name trimming.
class TestDeviceDetailApi : public QObject
{
    Q_OBJECT

private slots:
    void liveValues_data()
    {
        QTest::addColumn<ReplyValue>("reply");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("humi");
        // A result object keyed by property name is read directly; numbers become their text, so
        // 48 reads as "48".
        QTest::newRow("result object") << ReplyValue::text(R"({"status":200,"result":{"temp_current":23.5,"humi_current":48}})")
                                       << true << "23.5" << "48";
        // The same values as a list of property and value pairs must read the same way.
        QTest::newRow("result list of properties")
            << ReplyValue::text(R"({"status":200,"result":[{"property":"temp_current","value":21.2},{"property":"humi_current","value":55.5}]})")
            << true << "21.2" << "55.5";
        // A missing humidity still counts as a read, with that value left empty.
        QTest::newRow("one value missing") << ReplyValue::text(R"({"status":200,"result":{"temp_current":19}})")
                                           << true << "19" << "";
        // A non-200 status, a body that is not JSON and a failed request all yield no values at
        // all.
        QTest::newRow("status 404") << ReplyValue::text(R"({"status":404,"message":"设备不存在"})") << false << "" << "";
        QTest::newRow("not JSON") << ReplyValue::text(QStringLiteral("<html>")) << false << "" << "";
        QTest::newRow("request failed") << ReplyValue::error(QStringLiteral("Failed to make request: no login")) << false << "" << "";
    }
    void liveValues()
    {
        QFETCH(ReplyValue, reply);
        QFETCH(bool, read);
        QFETCH(QString, temp);
        QFETCH(QString, humi);
        const std::optional<LiveValues> values = readLiveValuesReply(reply);
        QCOMPARE(values.has_value(), read);
        // Values are compared only when a read was expected; the has_value check above already
        // covers the other rows.
        if (values)
            QCOMPARE(*values, (LiveValues{temp, humi}));
    }

    void entryValuesUseOneDecimal()
    {
        DeviceDetailCustom entry;
        entry.temp = 21.46;
        entry.humi = 50;
        // Entry values are rounded to one decimal: 21.46 gives "21.5", and 50 is written as
        // "50.0".
        QCOMPARE(liveValuesOfEntry(entry), (LiveValues{QStringLiteral("21.5"), QStringLiteral("50.0")}));
    }

    void limits_data()
    {
        QTest::addColumn<QStringList>("texts");   // temp max, temp min, humi max, humi min
        QTest::addColumn<bool>("accepted");
        // Every text is trimmed before parsing, so " 20.5 " is accepted.
        QTest::newRow("decimals") << QStringList{"30", "10.5", "80.0", " 20.5 "} << true;
        // Any one field that fails to parse rejects all four; that covers letters, an empty field
        // and a second decimal point.
        QTest::newRow("letters") << QStringList{"30", "ten", "80", "20"} << false;
        QTest::newRow("empty") << QStringList{"", "10", "80", "20"} << false;
        QTest::newRow("two points") << QStringList{"3.0.1", "10", "80", "20"} << false;
        // No ordering check between min and max: 10 over 30 is kept as typed.
        QTest::newRow("lower above upper is taken as typed") << QStringList{"10", "30", "20", "80"} << true;
    }
    void limits()
    {
        QFETCH(QStringList, texts);
        QFETCH(bool, accepted);
        const std::optional<Limits> limits = parseLimits(texts.at(0), texts.at(1), texts.at(2), texts.at(3));
        QCOMPARE(limits.has_value(), accepted);
        if (limits)
            QCOMPARE(limits->tempMax, texts.at(0).trimmed().toDouble());
    }

    void thresholdMapCarriesSwitchesAndLimits()
    {
        // In this order, limits always with a fraction, switches as booleans.
        QCOMPARE(thresholdMap(true, false, Limits{30, 10.5, 80, 20.5}).toJsonText(),
                 QStringLiteral("{\"temp_alarm_switch\":true,\"humi_alarm_switch\":false,\"temp_min\":10.5,"
                                "\"temp_max\":30.0,\"humi_min\":20.5,\"humi_max\":80.0}"));
        // The same map as an object: limits are JSON doubles even when whole (30 becomes 30.0) and
        // switches are JSON booleans.
        const QJsonObject map = thresholdMap(true, false, Limits{30, 10.5, 80, 20.5}).toJsonObject();
        QCOMPARE(map, (QJsonObject{{"temp_alarm_switch", true}, {"humi_alarm_switch", false}, {"temp_min", 10.5},
                                   {"temp_max", 30.0}, {"humi_min", 20.5}, {"humi_max", 80.0}}));
        QVERIFY(map.value(QLatin1String("temp_max")).isDouble());
        QVERIFY(map.value(QLatin1String("temp_alarm_switch")).isBool());
    }

    void namesAreTrimmed()
    {
        QCOMPARE(trimmedName(QStringLiteral("  一号机房  ")), std::optional<QString>(QStringLiteral("一号机房")));
        // Whitespace-only and null names both give nullopt, so a blank rename cannot be sent.
        QCOMPARE(trimmedName(QStringLiteral("   ")), std::nullopt);
        QCOMPARE(trimmedName(QString()), std::nullopt);
        // An empty organisation name is still sent, as an empty string under orgName.
        QCOMPARE(DeviceDetailApi::renameProperties(QStringLiteral("th-2"), QStringLiteral("n"), QString()),
                 (QJsonObject{{"newName", "n"}, {"orgName", ""}, {"subDeviceId", "th-2"}}));
    }

    void onlineIsExact()
    {
        QVERIFY(isOnline(QStringLiteral("online")));
        // Matching is exact and case-sensitive: only the lower-case word counts as online.
        QVERIFY(!isOnline(QStringLiteral("Online")));
        QVERIFY(!isOnline(QStringLiteral("offline")));
    }
};

QTEST_GUILESS_MAIN(TestDeviceDetailApi)
#include "tst_devicedetailapi.moc"
