/*
 * Checks the temperature and humidity statistics: the analysis figures over a page of records,
 * variance, fixed-point rounding, day and night splits, month and export texts, and the reading of
 * average replies. Pure functions are called directly on built records; the last case starts a
 * simulated host, pins its clock, points the console at it and loads daily and hourly averages
 * through HistoryApi over ApiService. Expected figures are compared as texts from fixed, so its
 * rounding is part of each of those checks.
 */
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>

#include <qcoro/qcorotask.h>

#include "TestSupport.h"
#include "app/AppConfig.h"
#include "history/HistoryApi.h"
#include "history/THStatistics.h"
#include "modules/HistoryModule.h"
#include "net/ApiService.h"
#include "net/ReplyValue.h"

using namespace thstats;

namespace {

// Loopback address the simulated host listens on and the console is switched to in
// simulatedAveragesAgree.
const QString kAddress = QStringLiteral("127.0.0.220");

// Builds a record with time c in epoch milliseconds; t and h are left out only when undefined, so
// a default QJsonValue, which is null, is stored as a null member.
QJsonObject rec(const QJsonValue &t, const QJsonValue &h, qint64 c = 1716192000000)
{
    QJsonObject o;
    o.insert(QStringLiteral("c"), double(c));
    if (!t.isUndefined())
        o.insert(QStringLiteral("t"), t);
    if (!h.isUndefined())
        o.insert(QStringLiteral("h"), h);
    return o;
}

} // namespace

// The statistics view's figures: analysis, rounding, day and night, month
// texts, the averages sheet, and the average replies it is fed from.
class TestThStatistics : public QObject
{
    Q_OBJECT

private slots:
    void analysis_data()
    {
        QTest::addColumn<QList<QJsonObject>>("records");
        // Texts are fixed to one decimal for max, min and average, and to two for standard
        // deviation and variance.
        QTest::addColumn<QStringList>("temp");   // max, min, avg, sd, var as shown
        QTest::addColumn<QStringList>("humi");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tempRange");
        const QJsonValue none;
        // Temperatures 20, 22, 24 give mean 22 and population variance (4 + 0 + 4) / 3 = 2.67,
        // deviation 1.63; humidity 40, 50, 60 gives 200 / 3 = 66.67 and 8.16.
        QTest::newRow("three known values")
            << QList<QJsonObject>{rec(20, 40), rec(22, 50), rec(24, 60)}
            << QStringList{"24.0", "20.0", "22.0", "1.63", "2.67"} << QStringList{"60.0", "40.0", "50.0", "8.16", "66.67"}
            << 3 << "4.0";
        // Dividing by n, not n - 1: for 20 and 24 the variance is 4, where a sample variance would
        // be 8.
        QTest::newRow("two values: population variance, not sample")
            << QList<QJsonObject>{rec(20, 50), rec(24, 50)}
            << QStringList{"24.0", "20.0", "22.0", "2.00", "4.00"} << QStringList{"50.0", "50.0", "50.0", "0.00", "0.00"}
            << 2 << "4.0";
        QTest::newRow("single record: no spread, no division by zero")
            << QList<QJsonObject>{rec(21.5, 45)}
            << QStringList{"21.5", "21.5", "21.5", "0.00", "0.00"} << QStringList{"45.0", "45.0", "45.0", "0.00", "0.00"}
            << 1 << "0.0";
        // An empty page gives zeros everywhere and count 0, not NaN.
        QTest::newRow("empty page") << QList<QJsonObject>{}
            << QStringList{"0.0", "0.0", "0.0", "0.00", "0.00"} << QStringList{"0.0", "0.0", "0.0", "0.00", "0.00"}
            << 0 << "0.0";
        // The null t values are skipped, and with no temperature left the humidity figures are
        // zero too although 40 and 60 are present; count is 0.
        QTest::newRow("no record has t") << QList<QJsonObject>{rec(none, 40), rec(none, 60)}
            << QStringList{"0.0", "0.0", "0.0", "0.00", "0.00"} << QStringList{"0.0", "0.0", "0.0", "0.00", "0.00"}
            << 0 << "0.0";
        // Each quantity keeps its own values: temperatures 20 and 24, humidities 50 and 70, giving
        // humidity mean 60, variance 100 and deviation 10.
        QTest::newRow("missing and non-numeric values skipped per quantity")
            << QList<QJsonObject>{rec(20, none), rec(QStringLiteral("n/a"), 50), rec(24, QJsonValue()), rec(none, 70)}
            << QStringList{"24.0", "20.0", "22.0", "2.00", "4.00"} << QStringList{"70.0", "50.0", "60.0", "10.00", "100.00"}
            << 2 << "4.0";
        // Humidity with no usable value reads zero while the temperature figures stand, and count
        // follows the two temperatures.
        QTest::newRow("temperature without any humidity")
            << QList<QJsonObject>{rec(20, none), rec(24, QStringLiteral("x"))}
            << QStringList{"24.0", "20.0", "22.0", "2.00", "4.00"} << QStringList{"0.0", "0.0", "0.0", "0.00", "0.00"}
            << 2 << "4.0";
    }
    void analysis()
    {
        QFETCH(QList<QJsonObject>, records);
        QFETCH(QStringList, temp);
        QFETCH(QStringList, humi);
        QFETCH(int, count);
        QFETCH(QString, tempRange);
        const AnalysisData a = calculateAnalysis(records);
        QCOMPARE((QStringList{fixed(a.tempMax, 1), fixed(a.tempMin, 1), fixed(a.tempAvg, 1), fixed(a.tempStdDev, 2),
                              fixed(a.tempVariance, 2)}),
                 temp);
        QCOMPARE((QStringList{fixed(a.humiMax, 1), fixed(a.humiMin, 1), fixed(a.humiAvg, 1), fixed(a.humiStdDev, 2),
                              fixed(a.humiVariance, 2)}),
                 humi);
        QCOMPARE(a.count, count);
        // The range shown in the view is max minus min, fixed to one decimal.
        QCOMPARE(fixed(a.tempMax - a.tempMin, 1), tempRange);
        // No figure may be NaN or infinite for any of the rows, the empty ones included.
        for (double v : {a.tempAvg, a.tempVariance, a.tempStdDev, a.humiAvg, a.humiVariance, a.humiStdDev})
            QVERIFY(std::isfinite(v));
    }

    void varianceKeepsItsSpreadNearLargeValues()
    {
        // A naive sum of squares minus the squared sum loses this to cancellation.
        QList<double> values;
        // 43200 values alternating 1e6 - 0.5 and 1e6 + 0.5 have mean 1e6 and every squared
        // deviation 0.25, so the population variance is exactly 0.25.
        for (int i = 0; i < 43200; ++i)
            values.append(1.0e6 + (i % 2 ? 0.5 : -0.5));
        QCOMPARE(fixed(calculateVariance(values), 2), QStringLiteral("0.25"));
        // An empty list gives 0 rather than dividing by zero.
        QCOMPARE(calculateVariance({}), 0.0);
    }

    void fixedRoundsHalfAwayFromZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("23.46 one") << 23.46 << 1 << "23.5";
        // 23.45 as a double lies just below the half, yet fixed is expected to give 23.5, rounding
        // as the decimal text reads.
        QTest::newRow("23.45 one (stored below the half)") << 23.45 << 1 << "23.5";
        QTest::newRow("45.5 none") << 45.5 << 0 << "46";
        QTest::newRow("2.675 two") << 2.675 << 2 << "2.68";
        QTest::newRow("9.95 carries") << 9.95 << 1 << "10.0";
        // Negative halves round away from zero, and a result that rounds to zero prints without a
        // minus sign.
        QTest::newRow("-0.05 away from zero") << -0.05 << 1 << "-0.1";
        QTest::newRow("-0.04 is zero") << -0.04 << 1 << "0.0";
        QTest::newRow("whole") << 22.0 << 1 << "22.0";
        QTest::newRow("tiny") << 0.004 << 2 << "0.00";
        // NaN and infinity print "-" instead of a number.
        QTest::newRow("nan") << std::nan("") << 1 << "-";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 1 << "-";
    }
    void fixedRoundsHalfAwayFromZero()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(fixed(value, decimals), text);
    }

    // The history tab's row: local time of "c", "t" and "h" with their units,
    // "-" for a missing value.
    void historyRows_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("humidity");
        // Built from a local date and time, so the time text expected in historyRows holds in any
        // zone.
        const double c = double(QDateTime(QDate(2024, 5, 1), QTime(8, 30, 5)).toMSecsSinceEpoch());
        QTest::newRow("numbers") << QJsonObject{{"c", c}, {"t", 23.5}, {"h", 45}} << "23.5°C" << "45%";
        // Text values pass through as written, "23.50" keeping its trailing zero, with the unit
        // appended.
        QTest::newRow("texts") << QJsonObject{{"c", c}, {"t", "23.50"}, {"h", "45"}} << "23.50°C" << "45%";
        // Missing values still carry their unit.
        QTest::newRow("missing") << QJsonObject{{"c", c}} << "-°C" << "-%";
    }

    void historyRows()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, temperature);
        QFETCH(QString, humidity);
        const thstats::HistoryRow row = thstats::historyRow(record);
        QCOMPARE(row.time, QStringLiteral("2024-05-01 08:30:05"));
        QCOMPARE(row.temperature, temperature);
        QCOMPARE(row.humidity, humidity);
        // A record without "c" has "-" as its time.
        QCOMPARE(thstats::historyRow(QJsonObject{{"t", 1}}).time, QStringLiteral("-"));
    }

    void dayAndNightHours()
    {
        QList<HourlyAverage> hours;
        // Hours are given out of order, with avgTemp 20 + hour so each entry can be told apart.
        for (int h : {18, 5, 6, 0, 17, 23, 12})
            hours.append(HourlyAverage{h, 20.0 + h, 50.0, 0});
        const DayNight split = splitDayNight(hours);
        QList<int> day, night;
        for (const HourlyAverage &h : split.day)
            day.append(h.hour);
        for (const HourlyAverage &h : split.night)
            night.append(h.hour);
        // Hours 6 to 17 count as day and the rest as night, each list keeping input order.
        QCOMPARE(day, (QList<int>{6, 17, 12}));        // list order kept
        QCOMPARE(night, (QList<int>{18, 5, 0, 23}));
        QCOMPARE(hourText(8), QStringLiteral("08:00"));
        // Temperature is fixed to one decimal and humidity to none: 23.46 becomes 23.5 and 45.5
        // becomes 46.
        QCOMPARE(hourlyValueText(HourlyAverage{8, 23.46, 45.5, 0}), QStringLiteral("23.5°C 46%"));
    }

    void monthTextsAndExport()
    {
        QCOMPARE(monthText(2024, 2), QStringLiteral("2024-02"));
        // The picker offers five years before the given one and four after it.
        QCOMPARE(pickerYears(2025), (QList<int>{2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029}));
        QCOMPARE(averagesFileName(monthText(2024, 2)), QStringLiteral("daily_averages_2024-02-01_to_2024-02-31.xlsx"));
        // monthRange spans from the start of the month to the start of the next, in local time.
        const auto range = history::monthRange(monthText(2024, 2));
        QVERIFY(range);
        QCOMPARE(range->first, QDateTime(QDate(2024, 2, 1), QTime(0, 0)).toMSecsSinceEpoch());
        QCOMPARE(range->second, QDateTime(QDate(2024, 3, 1), QTime(0, 0)).toMSecsSinceEpoch());
        QCOMPARE(averagesHeader(), (QStringList{"日期", "平均温度(°C)", "平均湿度(%)", "数据条数"}));
        // Export rows fix averages to two decimals; a NaN average prints "NaN", where fixed would
        // print "-".
        QCOMPARE(averagesRow(DailyAverage{"2024-02-03", 23.456, std::nan(""), 1}),
                 (QStringList{"2024-02-03", "23.46", "NaN", "1"}));
        // The sheet handed to the shared writer: one row per day, in list order.
        const AveragesSheet sheet = averagesSheet({DailyAverage{"2024-02-02", 20.005, 41.0, 1},
                                                   DailyAverage{"2024-02-01", 19.5, 40.25, 1}});
        QCOMPARE(sheet.table.sheetHeaders, averagesHeader());
        QCOMPARE(sheet.rows.size(), 2);
        // sheetRow formats each stored day with two decimals: 20.005 becomes 20.01 and 41.0
        // becomes 41.00.
        QCOMPARE(sheet.table.sheetRow(sheet.rows.at(0)), (QStringList{"2024-02-02", "20.01", "41.00", "1"}));
        QCOMPARE(sheet.table.sheetRow(sheet.rows.at(1)), (QStringList{"2024-02-01", "19.50", "40.25", "1"}));
        // No hours give no extremes rather than zeros.
        QVERIFY(!hourlyExtremes({}));
        // Extremes are taken over the hourly averages: highest temperature 25, lowest humidity 40.
        const auto e = hourlyExtremes({HourlyAverage{1, 20, 60, 0}, HourlyAverage{2, 25, 40, 0}});
        QVERIFY(e);
        QCOMPARE(e->tempMax, 25.0);
        QCOMPARE(e->humiMin, 40.0);
    }

    // The average replies arrive in the shapes both channels deliver.
    void averageReadersOnReplyShapes_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<int>("days");
        const QDateTime d1(QDate(2024, 5, 1), QTime(0, 0));
        // Two days of records at local midnight; the first day's humidity 48.25 is the value
        // checked after decoding.
        QJsonArray list{rec(22.5, 48.25, d1.toMSecsSinceEpoch()), rec(23, 50, d1.addDays(1).toMSecsSinceEpoch())};
        const QString listText = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
        // Wraps data in a "total" and "data" envelope and returns it as compact JSON text, one of
        // the shapes a reply carries.
        const auto envelopeText = [](const QJsonValue &data, int total) {
            const QJsonObject e{{"total", total}, {"data", data}};
            return QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
        };
        // The same list in the simulator's compressed signed encoding, which the reader must
        // decode inside the envelope.
        const QString compressed = hostsim::HistoryModule::encodeRecords(list, hostsim::HistoryModule::Encoding::CompressedSigned);
        QTest::newRow("status with envelope text, plain data")
            << QJsonValue(QJsonObject{{"status", 200}, {"result", QJsonArray{envelopeText(listText, 2)}}}) << 2;
        QTest::newRow("status with envelope text, compressed data")
            << QJsonValue(QJsonObject{{"status", 200}, {"result", QJsonArray{envelopeText(compressed, 2)}}}) << 2;
        QTest::newRow("bare envelope, data as a list") << QJsonValue(QJsonObject{{"total", 2}, {"data", list}}) << 2;
        QTest::newRow("bare list holding the envelope") << QJsonValue(QJsonArray{envelopeText(listText, 2)}) << 2;
        // A total of 0 yields no days even though data is a valid empty list.
        QTest::newRow("total 0") << QJsonValue(QJsonObject{{"total", 0}, {"data", "[]"}}) << 0;
        // A non-200 status yields no days.
        QTest::newRow("status 500") << QJsonValue(QJsonObject{{"status", 500}, {"result", "error"}}) << 0;
        // Data that is not valid JSON yields no days.
        QTest::newRow("data not decodable") << QJsonValue(QJsonObject{{"total", 2}, {"data", "[1,2,x]"}}) << 0;
    }
    void averageReadersOnReplyShapes()
    {
        QFETCH(QJsonValue, reply);
        QFETCH(int, days);
        // readAverageRecords unwraps the status, result list, envelope and data layers in
        // whichever of these shapes arrives.
        const auto records = history::readAverageRecords(ReplyValue::json(reply));
        const QList<DailyAverage> daily = history::dailyAveragesFromRecords(records);
        QCOMPARE(daily.size(), days);
        if (days) {
            QCOMPARE(daily.first().date, QStringLiteral("2024-05-01"));
            // 48.25 fixed to one decimal is 48.3, half away from zero.
            QCOMPARE(fixed(daily.first().avgHumi, 1), QStringLiteral("48.3"));
            // Each input record counts once for its day.
            QCOMPARE(daily.first().count, 1);
        }
    }

    // The simulated host's day average is the mean of that day's hours.
    void simulatedAveragesAgree()
    {
        // Starts the simulated host on kAddress and gives access to its modules.
        auto sim = startSimulator(kAddress);
        QVERIFY(sim);
        auto *history = sim->module<hostsim::HistoryModule>();
        const QDateTime now(QDate(2024, 5, 20), QTime(12, 0));
        // Pins the host's clock to the fixed now, so the set of days it reports does not depend on
        // the real time.
        history->setClock([now] { return now.toMSecsSinceEpoch(); });
        // Resets console state and points the LAN address at the simulator before ApiService is
        // built from the test objects.
        resetConsoleState();
        switchLanIp(kAddress);
        ApiService service(testHttp(), testSession(), testStorage(), testSecrets(),
                           testDeployment());
        history::HistoryApi api(service);
        // waitFor runs the coroutine to its end; a failed load gives an empty result and stops the
        // case at QVERIFY.
        const auto days = QCoro::waitFor(api.loadDailyAverages("th-002", "gw-001", "2024-05"));
        QVERIFY(days);
        QCOMPARE(days->size(), 20);   // 1st to 20th: nothing after "now"
        for (const QString &day : {QStringLiteral("2024-05-03"), QStringLiteral("2024-05-11")}) {
            const auto hours = QCoro::waitFor(api.loadHourlyAverages("th-002", "gw-001", day));
            QVERIFY(hours);
            // Every day has one hourly average for each of its 24 hours.
            QCOMPARE(hours->size(), 24);
            double t = 0, h = 0;
            for (const HourlyAverage &x : *hours) {
                t += x.avgTemp;
                h += x.avgHumi;
            }
            const auto it = std::find_if(days->cbegin(), days->cend(), [&](const DailyAverage &d) { return d.date == day; });
            QVERIFY(it != days->cend());
            // Both lists are rounded to one decimal by the host.
            QVERIFY2(std::fabs(t / 24 - it->avgTemp) <= 0.06, qPrintable(QString::number(t / 24) + " vs " + QString::number(it->avgTemp)));
            QVERIFY(std::fabs(h / 24 - it->avgHumi) <= 0.06);
        }
    }
};

QTEST_GUILESS_MAIN(TestThStatistics)
#include "tst_thstatistics.moc"
