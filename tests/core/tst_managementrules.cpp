/*
 * Unit tests feed the device-management helpers table data and compare what they return. The
 * helpers cover batch limit validation and its JSON text, the site alarm switch counts and what a
 * batch would switch off, and the period list's stored form, reading and overlap check. They also
 * cover the disarm durations and countdown, and the readers that turn a ReplyValue into a defense
 * status, expire time or write outcome. Each slot with a _data twin runs once per newRow, and its
 * QFETCH names and types must match the addColumn calls. No state is shared between slots; each
 * builds its own BatchLimits, DeviceStore or TimeRange list.
 */
#include <QtTest>

#include "bean/DeviceDetailCustom.h"
#include "bean/TimeRange.h"
#include "device/DeviceStore.h"
#include "management/BatchLimits.h"
#include "management/DefenseController.h"
#include "management/DeviceManagementApi.h"

// Registering these types lets QTest carry ReplyValue and std::optional<bool> as column types;
// addColumn and QFETCH need a known metatype.
Q_DECLARE_METATYPE(ReplyValue)
Q_DECLARE_METATYPE(std::optional<bool>)

// The plain rules of device management: batch limit checks, the period
// list's stored form, reading and overlap, and the disarm durations and
// countdown.
class TestManagementRules : public QObject
{
    Q_OBJECT

    static TimeRange range(const char *start, const char *end)
    {
        // The parsed optionals are dereferenced unchecked, so this helper is only given
        // well-formed times; storedForm below shows that "6:05" is accepted and written back as
        // "06:05".
        return TimeRange{*timeranges::parseTimeOfDay(QString::fromLatin1(start)),
                         *timeranges::parseTimeOfDay(QString::fromLatin1(end))};
    }

private slots:
    // The rows show which failure wins when several apply: a non-number is reported before any
    // order or range message, and temperature before humidity.
    void batchValidation_data()
    {
        QTest::addColumn<QString>("tempMin");
        QTest::addColumn<QString>("tempMax");
        QTest::addColumn<QString>("humidityMin");
        QTest::addColumn<QString>("humidityMax");
        QTest::addColumn<QString>("message");   // empty: may be sent

        // Builds the not-a-number message for one field, so each expected text names the field
        // that failed.
        const auto notNumber = [](const char *field) {
            return QStringLiteral("错误：请输入有效数字（%1）").arg(QString::fromUtf8(field));
        };
        const QString tempOrder = QStringLiteral("错误：最低温度不能大于最高温度");
        const QString tempRange = QStringLiteral("错误：温度必须在 -80 ~ 1000");
        const QString humOrder = QStringLiteral("错误：最低湿度不能大于最高湿度");
        const QString humRange = QStringLiteral("错误：湿度必须在 0 ~ 100");
        // With all four fields empty only the minimum temperature is named, so the fields are
        // checked in column order and the first failure ends the check.
        QTest::newRow("all empty: the first is named") << "" << "" << "" << "" << notNumber("最低温度");
        QTest::newRow("one empty") << "10" << "30" << "20" << "" << notNumber("最高湿度");
        QTest::newRow("letters") << "10" << "abc" << "20" << "80" << notNumber("最高温度");
        QTest::newRow("humidity minimum") << "10" << "30" << "x" << "80" << notNumber("最低湿度");
        // "nan" and "inf" are refused as non-numbers and never reach the range comparisons, where
        // a NaN would compare false against both bounds.
        QTest::newRow("nan slips no range check") << "nan" << "30" << "20" << "80" << notNumber("最低温度");
        QTest::newRow("infinity") << "10" << "inf" << "20" << "80" << notNumber("最高温度");
        // A comma decimal is refused, so "10,5" is not read the way a comma locale would write
        // 10.5.
        QTest::newRow("comma decimal") << "10,5" << "30" << "20" << "80" << notNumber("最低温度");
        // Temperature order is reported although humidity 500 is also out of range: temperature is
        // checked first.
        QTest::newRow("temp order first, humidity also wrong") << "30" << "20" << "90" << "500" << tempOrder;
        // -80 and 1000 themselves pass, so the bounds are inclusive; -80.5 and 1000.01, just past
        // them, fail.
        QTest::newRow("temp bounds inclusive") << "-80" << "1000" << "20" << "80" << "";
        QTest::newRow("min below -80") << "-80.5" << "20" << "20" << "80" << tempRange;
        // -100 and -80.5 are valid numbers in the right order, so only the range check can catch
        // them.
        QTest::newRow("max below -80") << "-100" << "-80.5" << "20" << "80" << tempRange;
        QTest::newRow("max above 1000") << "10" << "1000.01" << "20" << "80" << tempRange;
        QTest::newRow("both above 1000") << "1001" << "2000" << "20" << "80" << tempRange;
        QTest::newRow("humidity order") << "10" << "30" << "80" << "20" << humOrder;
        QTest::newRow("humidity bounds inclusive") << "10" << "30" << "0" << "100" << "";
        QTest::newRow("humidity above 100") << "10" << "30" << "20" << "100.5" << humRange;
        QTest::newRow("humidity below 0") << "10" << "30" << "-1" << "50" << humRange;
        // Equal minimum and maximum pass, so the order check refuses only a minimum above the
        // maximum.
        QTest::newRow("equal limits") << "25" << "25" << "50" << "50" << "";
        // Surrounding blanks and exponent form are accepted: " 1e1 " reads as 10, which lies
        // inside -80..1000 and below the maximum 30.
        QTest::newRow("blanks and exponent") << " 1e1 " << "30" << "20.0" << "80" << "";
    }

    void batchValidation()
    {
        QFETCH(QString, tempMin);
        QFETCH(QString, tempMax);
        QFETCH(QString, humidityMin);
        QFETCH(QString, humidityMax);
        QFETCH(QString, message);
        BatchLimits limits{tempMin, tempMax, humidityMin, humidityMax, false, false};
        // validate returns no message when the limits may be sent; value_or maps that to an empty
        // string so it matches the empty message column.
        QCOMPARE(batchlimits::validate(limits).value_or(QString()), message);
        // The switches do not decide which fields are checked.
        limits.tempAlarmEnabled = limits.humidityAlarmEnabled = true;
        QCOMPARE(batchlimits::validate(limits).value_or(QString()), message);
    }

    void batchObjectKeepsTheHostsKeyOrderAndTypedText()
    {
        const BatchLimits limits{QStringLiteral(" -5.50"), QStringLiteral("35"), QStringLiteral("10"),
                                 QStringLiteral("9\"0"), true, false};
        // The keys come out in a fixed order, the four limits and then the two switches, and each
        // limit text is kept exactly as typed. The leading blank and trailing zero of " -5.50"
        // survive, and the quote inside 9"0 is escaped.
        QCOMPARE(limits.toJsonText(),
                 QStringLiteral("{\"tempMin\":\" -5.50\",\"tempMax\":\"35\",\"humidityMin\":\"10\","
                                "\"humidityMax\":\"9\\\"0\",\"tempAlarmEnabled\":true,\"humidityAlarmEnabled\":false}"));
    }

    // A switch the operator left alone is not in the object: the host keeps
    // each sensor's own setting.
    void batchObjectCarriesOnlyTheSwitchesSet_data()
    {
        QTest::addColumn<std::optional<bool>>("temp");
        QTest::addColumn<std::optional<bool>>("humidity");
        QTest::addColumn<QString>("tail");
        QTest::newRow("neither") << std::optional<bool>() << std::optional<bool>() << "\"humidityMax\":\"90\"}";
        QTest::newRow("temperature off") << std::optional<bool>(false) << std::optional<bool>()
                                         << "\"humidityMax\":\"90\",\"tempAlarmEnabled\":false}";
        QTest::newRow("humidity on") << std::optional<bool>() << std::optional<bool>(true)
                                     << "\"humidityMax\":\"90\",\"humidityAlarmEnabled\":true}";
    }

    void batchObjectCarriesOnlyTheSwitchesSet()
    {
        QFETCH(std::optional<bool>, temp);
        QFETCH(std::optional<bool>, humidity);
        QFETCH(QString, tail);
        // The four-text form leaves both switch optionals empty until the fetched values are
        // assigned below.
        BatchLimits limits{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("90")};
        limits.tempAlarmEnabled = temp;
        limits.humidityAlarmEnabled = humidity;
        // Only the tail is compared, since the limit part is covered above. A switch key is
        // appended only when its optional holds a value, false included, and the full text is
        // printed on failure.
        QVERIFY2(limits.toJsonText().endsWith(tail), qPrintable(limits.toJsonText()));
    }

    // The switches the batch form starts from: only the sensors the host
    // applies a batch to count; a smoke detector's switch (held in the same
    // field) does not.
    void siteSwitchesCountTheSensorsTheBatchReaches()
    {
        // Builds an entry with only the fields the switch count reads: id, product id, category
        // and the two switch flags.
        const auto entry = [](const QString &id, const QString &productId, const QString &category, bool temp, bool humi) {
            DeviceDetailCustom e;
            e.deviceDetail.id = id;
            e.deviceDetail.productId = productId;
            e.productType = category;
            e.isAlarmTempSwitch = temp;
            e.isAlarmHumiSwitch = humi;
            return e;
        };
        DeviceStore store;
        // An empty store counts zero sensors and still reports mixed(), so it is neither all on
        // nor all off.
        QCOMPARE(batchlimits::siteSwitches(store).temperature.sensors, 0);
        QVERIFY(batchlimits::siteSwitches(store).temperature.mixed());
        store.replaceAll({entry("th-1", "x", "TEMPERATURE_HUMIDITY", true, false),
                          entry("th-2", "x", "TEMPERATURE_HUMIDITY", true, true),
                          entry("5_0", "300_520_9", "SMOKE_DETECTOR", true, false),   // the temperature half
                          entry("5_1", "300_520_9", "SMOKE_DETECTOR", false, true),   // the smoke half
                          entry("s", "QX_SMOKE_ALARM", "SMOKE_DETECTOR", false, true),
                          entry("w", "WL_WATER", "WATER_IMMERSION", false, true)});
        // Temperature counts three sensors, all on: th-1, th-2 and 5_0. If 5_1 or s counted, on
        // would fall below sensors. Humidity has one on and is mixed, so the humidity flags set on
        // 5_1, s and w are not counted, only th-2's.
        const SiteAlarmSwitches site = batchlimits::siteSwitches(store);
        QCOMPARE(site.temperature.sensors, 3);
        QCOMPARE(site.temperature.on, 3);
        QVERIFY(site.temperature.allOn());
        QCOMPARE(site.humidity.on, 1);
        QVERIFY(site.humidity.mixed());
    }

    void switchOffsCountWhoLosesWhichAlarm_data()
    {
        QTest::addColumn<int>("sensors");
        QTest::addColumn<std::optional<bool>>("temp");
        QTest::addColumn<std::optional<bool>>("humidity");
        QTest::addColumn<QList<int>>("expected");   // temperature, humidity, any, unknown site
        // An empty optional means the batch leaves that switch alone.
        const std::optional<bool> unchanged, on(true), off(false);
        QTest::newRow("nothing sent") << 12 << unchanged << unchanged << QList<int>{0, 0, 0, 0};
        QTest::newRow("switching on loses nothing") << 12 << on << on << QList<int>{0, 0, 0, 0};
        // Switching temperature off while 9 of 12 temperature sensors are on reports those 9;
        // humidity, left unchanged, loses none.
        QTest::newRow("temperature off") << 12 << off << unchanged << QList<int>{9, 0, 1, 0};
        QTest::newRow("both off") << 12 << off << off << QList<int>{9, 4, 1, 0};
        // With no sensors known, a humidity switch-off reports zero sensors yet any() is true and
        // unknownSite is set, so a zero count here does not mean nothing is lost.
        QTest::newRow("no sensors known") << 0 << unchanged << off << QList<int>{0, 0, 1, 1};
    }

    void switchOffsCountWhoLosesWhichAlarm()
    {
        QFETCH(int, sensors);
        QFETCH(std::optional<bool>, temp);
        QFETCH(std::optional<bool>, humidity);
        QFETCH(QList<int>, expected);
        SiteAlarmSwitches site;
        // Each count is {sensors, on}. With sensors present, 9 temperature and 4 humidity sensors
        // are on; otherwise none are.
        site.temperature = {sensors, sensors ? 9 : 0};
        site.humidity = {sensors, sensors ? 4 : 0};
        BatchLimits limits;
        limits.tempAlarmEnabled = temp;
        limits.humidityAlarmEnabled = humidity;
        const AlarmSwitchOffs offs = batchlimits::switchOffs(limits, site);
        // The four results are packed into one list, booleans as 1 or 0, so each row is checked in
        // a single compare.
        QCOMPARE((QList<int>{offs.temperature, offs.humidity, offs.any() ? 1 : 0, offs.unknownSite ? 1 : 0}), expected);
    }

    void storedForm()
    {
        // An empty list is stored as "[]", not as empty text.
        QCOMPARE(timeranges::storedForm({}), QStringLiteral("[]"));
        // Periods keep their list order and each time is written zero-padded as HH:MM. A period
        // running past midnight is stored as given.
        QCOMPARE(timeranges::storedForm({range("08:30", "12:00"), range("22:00", "6:05")}),
                 QStringLiteral(R"([{"startTime":"08:30","endTime":"12:00"},{"startTime":"22:00","endTime":"06:05"}])"));
        // displayText puts two blanks on each side of the tilde; the reading tests below compare
        // against this form.
        QCOMPARE(range("22:00", "06:00").displayText(), QStringLiteral("22:00  ~  06:00"));
        QCOMPARE(range("00:00", "23:59").toJson(),
                 (QJsonObject{{QStringLiteral("startTime"), QStringLiteral("00:00")},
                              {QStringLiteral("endTime"), QStringLiteral("23:59")}}));
    }

    void praseTimeRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("complete");

        // Empty text and an empty array both read as a complete, empty list.
        QTest::newRow("empty text") << "" << QStringList{} << true;
        QTest::newRow("empty list") << "[]" << QStringList{} << true;
        QTest::newRow("two periods in stored order")
            << R"([{"startTime":"13:30","endTime":"18:00"},{"startTime":"08:30","endTime":"12:00"}])"
            << QStringList{"13:30  ~  18:00", "08:30  ~  12:00"} << true;
        QTest::newRow("keys in any order, spaces")
            << R"([ {"endTime": "06:00", "startTime": "22:00"} ])" << QStringList{"22:00  ~  06:00"} << true;
        QTest::newRow("not json") << "08:00-09:00" << QStringList{} << false;
        QTest::newRow("an object") << R"({"startTime":"08:00","endTime":"09:00"})" << QStringList{} << false;
        // Reading stops at the first bad element: the valid period before it is kept, the valid
        // one after it is dropped, and complete is false.
        QTest::newRow("missing key keeps the ones before")
            << R"([{"startTime":"08:00","endTime":"09:00"},{"startTime":"10:00"},{"startTime":"11:00","endTime":"12:00"}])"
            << QStringList{"08:00  ~  09:00"} << false;
        // A numeric start time is refused; only text values are read as times.
        QTest::newRow("number instead of text")
            << R"([{"startTime":"08:00","endTime":"09:00"},{"startTime":800,"endTime":"09:00"}])"
            << QStringList{"08:00  ~  09:00"} << false;
        // "24:00" and a time with seconds are refused, so hours stay within 0-23 and only hours
        // and minutes are allowed.
        QTest::newRow("hour 24") << R"([{"startTime":"24:00","endTime":"09:00"}])" << QStringList{} << false;
        QTest::newRow("seconds") << R"([{"startTime":"08:00:00","endTime":"09:00"}])" << QStringList{} << false;
        QTest::newRow("element not an object") << R"([{"startTime":"08:00","endTime":"09:00"},"10:00"])"
                                               << QStringList{"08:00  ~  09:00"} << false;
        // No count limit is applied when reading: all six periods come back.
        QTest::newRow("more than five are all read")
            << R"([{"startTime":"01:00","endTime":"02:00"},{"startTime":"03:00","endTime":"04:00"},)"
               R"({"startTime":"05:00","endTime":"06:00"},{"startTime":"07:00","endTime":"08:00"},)"
               R"({"startTime":"09:00","endTime":"10:00"},{"startTime":"11:00","endTime":"12:00"}])"
            << QStringList{"01:00  ~  02:00", "03:00  ~  04:00", "05:00  ~  06:00", "07:00  ~  08:00",
                           "09:00  ~  10:00", "11:00  ~  12:00"}
            << true;
    }

    void praseTimeRange()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        QFETCH(bool, complete);
        const timeranges::Parsed parsed = timeranges::praseTimeRange(text);
        QStringList texts;
        for (const TimeRange &r : parsed.ranges)
            texts.append(r.displayText());
        QCOMPARE(texts, shown);
        QCOMPARE(parsed.complete, complete);
        // The error text is set exactly when reading was incomplete.
        QCOMPARE(parsed.error.isEmpty(), complete);
    }

    void overlap_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("except");
        QTest::addColumn<bool>("overlaps");
        // Against 10:00-12:00, 14:00-15:00 and 22:00-06:00.
        QTest::newRow("touching before") << "09:00-10:00" << -1 << false;
        QTest::newRow("touching after") << "12:00-13:00" << -1 << false;
        QTest::newRow("straddles a start") << "09:30-10:30" << -1 << true;
        QTest::newRow("inside") << "10:30-11:30" << -1 << true;
        QTest::newRow("covers") << "09:00-16:00" << -1 << true;
        // except is the index of the period being edited, here 0 (10:00-12:00), so that period is
        // skipped; -1 skips none. Moved to 10:30-14:30, the edit still hits 14:00-15:00.
        QTest::newRow("edited against itself") << "10:30-11:30" << 0 << false;
        QTest::newRow("edited into another") << "10:30-14:30" << 0 << true;
        // 22:00-06:00 is compared as given, not wrapped past midnight, so neither 01:00-02:00 nor
        // 23:00-23:30 overlaps it.
        QTest::newRow("past midnight not special") << "01:00-02:00" << -1 << false;
        QTest::newRow("late evening against 22-06") << "23:00-23:30" << -1 << false;
        // A start equal to its end still counts: 11:00-11:00 lies inside 10:00-12:00, while
        // 12:00-12:00 only touches its end.
        QTest::newRow("one minute inside") << "11:00-11:00" << -1 << true;
        QTest::newRow("one minute at an end") << "12:00-12:00" << -1 << false;
    }

    void overlap()
    {
        QFETCH(QString, candidate);
        QFETCH(int, except);
        QFETCH(bool, overlaps);
        const QList<TimeRange> ranges{range("10:00", "12:00"), range("14:00", "15:00"), range("22:00", "06:00")};
        // The candidate is written as start-end and split on the dash, which no time contains.
        const QStringList ends = candidate.split(QLatin1Char('-'));
        const TimeRange c{*timeranges::parseTimeOfDay(ends.at(0)), *timeranges::parseTimeOfDay(ends.at(1))};
        QCOMPARE(timeranges::isOverlapping(ranges, c, except), overlaps);
    }

    void durations_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<int>("minutes");   // 0: refused
        // A preset option ignores the custom text, even an invalid one.
        QTest::newRow("10") << "10分钟" << "abc" << 10;
        QTest::newRow("30") << "30分钟" << "" << 30;
        QTest::newRow("hour") << "1小时" << "" << 60;
        // The custom option takes a positive whole number of minutes with blanks trimmed. Zero,
        // negative, fractional, non-numeric, empty and oversized texts are refused.
        QTest::newRow("custom 90") << "自定义" << "90" << 90;
        QTest::newRow("custom blanks") << "自定义" << " 20 " << 20;
        QTest::newRow("custom 0") << "自定义" << "0" << 0;
        QTest::newRow("custom empty") << "自定义" << "" << 0;
        QTest::newRow("custom negative") << "自定义" << "-5" << 0;
        QTest::newRow("custom letters") << "自定义" << "abc" << 0;
        QTest::newRow("custom fraction") << "自定义" << "2.5" << 0;
        QTest::newRow("custom too large for a number") << "自定义" << "99999999999" << 0;
        // An option text outside the known ones is refused.
        QTest::newRow("unknown option") << "2小时" << "" << 0;
    }

    void durations()
    {
        QFETCH(QString, option);
        QFETCH(QString, custom);
        QFETCH(int, minutes);
        // minutesFor returns no value when it refuses; value_or(0) maps that onto the 0 the table
        // uses.
        QCOMPARE(defense::minutesFor(option, custom).value_or(0), minutes);
    }

    void countdownText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Every row shows minutes and seconds without zero padding. Hours appear from 3600 s on
        // and are not rolled into days: 100*3600+61 gives 100 hours, 1 minute, 1 second.
        QTest::newRow("zero") << qint64(0) << "0分0秒";
        QTest::newRow("125 s") << qint64(125) << "2分5秒";
        QTest::newRow("just under an hour") << qint64(3599) << "59分59秒";
        QTest::newRow("one hour") << qint64(3600) << "1时0分0秒";
        QTest::newRow("90 minutes") << qint64(5400) << "1时30分0秒";
        QTest::newRow("days stay hours") << qint64(100 * 3600 + 61) << "100时1分1秒";
    }

    void countdownText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(defense::formatCountDown(seconds), text);
    }

    void secondsUntilCountsWholeSecondsUp()
    {
        // Times are epoch milliseconds, and the remaining time is rounded up to whole seconds:
        // 124001 ms gives 125 and 1 ms gives 1. An end at or before now gives 0, not a negative
        // count.
        const qint64 now = 1'765'000'000'000;
        QCOMPARE(defense::secondsUntil(now + 125'000, now), 125);
        QCOMPARE(defense::secondsUntil(now + 124'001, now), 125);
        QCOMPARE(defense::secondsUntil(now + 1, now), 1);
        QCOMPARE(defense::secondsUntil(now, now), 0);
        QCOMPARE(defense::secondsUntil(now - 5'000, now), 0);
        QCOMPARE(defense::secondsUntil(0, now), 0);
    }

    void defenseReplies_data()
    {
        QTest::addColumn<ReplyValue>("status");
        QTest::addColumn<int>("armed");   // 1 armed, 0 disarmed, -1 unknown
        // Every reachable reply gives a known state. true, 1 and "ON" with blanks around it read
        // as armed; anything else, even the text "armed", reads as disarmed. Only an error reply
        // leaves the state unknown.
        QTest::newRow("json true") << ReplyValue::json(true) << 1;
        QTest::newRow("json false") << ReplyValue::json(false) << 0;
        QTest::newRow("ON with blanks") << ReplyValue::text(QStringLiteral("  ON \n")) << 1;
        QTest::newRow("1 as number") << ReplyValue::json(1) << 1;
        QTest::newRow("0") << ReplyValue::text(QStringLiteral("0")) << 0;
        QTest::newRow("other text") << ReplyValue::text(QStringLiteral("armed")) << 0;
        QTest::newRow("unreachable") << ReplyValue::error(QStringLiteral("Connection refused")) << -1;
        QTest::newRow("time-out") << ReplyValue::error(QStringLiteral("Request timeout: getAlarmDefenseStatus")) << -1;
    }

    void defenseReplies()
    {
        QFETCH(ReplyValue, status);
        QFETCH(int, armed);
        const DeviceManagementApi::DefenseStatus read = DeviceManagementApi::readDefenseStatus(status);
        QCOMPARE(read.armed.has_value() ? int(*read.armed) : -1, armed);
        // An error text is set exactly when the state is unknown.
        QCOMPARE(read.error.isEmpty(), armed >= 0);
    }

    void expireTimeReplies()
    {
        // The end time is read in milliseconds from a JSON number or a trimmed numeric text.
        // Non-numeric text, null and an error all give 0.
        QCOMPARE(DeviceManagementApi::readDefenseExpireTime(ReplyValue::json(1765000125000.0)).endMs, 1765000125000);
        QCOMPARE(DeviceManagementApi::readDefenseExpireTime(ReplyValue::text(QStringLiteral(" 1765000125000 "))).endMs,
                 1765000125000);
        QCOMPARE(DeviceManagementApi::readDefenseExpireTime(ReplyValue::text(QStringLiteral("soon"))).endMs, 0);
        QCOMPARE(DeviceManagementApi::readDefenseExpireTime(ReplyValue::json(QJsonValue::Null)).endMs, 0);
        QVERIFY(!DeviceManagementApi::readDefenseExpireTime(ReplyValue::error(QStringLiteral("x"))).endMs);
    }

    void writeReplies()
    {
        using Kind = DeviceManagementApi::WriteOutcome::Kind;
        // "succeed" is accepted whether it arrives as text or as a JSON string. Other text is
        // Refused, and only an error reply is Failed.
        QCOMPARE(DeviceManagementApi::readSucceed(ReplyValue::text(QStringLiteral("succeed"))).kind, Kind::Accepted);
        QCOMPARE(DeviceManagementApi::readSucceed(ReplyValue::json(QStringLiteral("succeed"))).kind, Kind::Accepted);
        QCOMPARE(DeviceManagementApi::readSucceed(ReplyValue::text(QStringLiteral("refused"))).kind, Kind::Refused);
        QCOMPARE(DeviceManagementApi::readSucceed(ReplyValue::error(QStringLiteral("Connection refused"))).kind, Kind::Failed);
        // A 5000-character reply must come back with a detail under 300 characters.
        const auto long_ = DeviceManagementApi::readSucceed(ReplyValue::text(QString(5000, QLatin1Char('x'))));
        QVERIFY(long_.detail.size() < 300);
        // Period writes have their own reader: the completion sentence is Accepted, while plain
        // "succeed", which readSucceed accepts, counts as Refused here.
        QCOMPARE(DeviceManagementApi::readPeriodsReply(
                     ReplyValue::json(QStringLiteral("ok: Alarm disable time period setting completed")))
                     .kind,
                 Kind::Accepted);
        QCOMPARE(DeviceManagementApi::readPeriodsReply(ReplyValue::text(QStringLiteral("succeed"))).kind, Kind::Refused);
        QCOMPARE(DeviceManagementApi::readPeriodsReply(ReplyValue::error(QStringLiteral("x"))).kind, Kind::Failed);
    }
};

// Creates a QCoreApplication rather than a GUI application and runs each private slot, once per
// data row where a _data slot exists.
QTEST_GUILESS_MAIN(TestManagementRules)
#include "tst_managementrules.moc"
