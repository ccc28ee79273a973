#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "history/Averages.h"
#include "report/ReportTables.h"

// Figures of the temperature and humidity statistics view: the analysis of
// a page of records, the day / night split of hourly averages, the texts
// with their fixed decimals, and the rows of the averages spreadsheet. Plain
// functions, so the view only lays them out.
namespace thstats {

struct AnalysisData
{
    double tempMax = 0, tempMin = 0, tempAvg = 0, tempVariance = 0, tempStdDev = 0;
    double humiMax = 0, humiMin = 0, humiAvg = 0, humiVariance = 0, humiStdDev = 0;
    int count = 0;   // temperature values counted

    bool operator==(const AnalysisData &) const = default;
};

// Population variance (squared deviations from the mean divided by n, not
// n - 1): the page is the whole set looked at, not a sample of a larger one.
// 0 for an empty list.
double calculateVariance(const QList<double> &values);

// Over the records in order; "t" and "h" count only when they are finite
// numbers, each quantity on its own. No records or no temperature at all:
// every figure 0. Humidity absent while temperature is present: the
// humidity figures stay 0.
AnalysisData calculateAnalysis(const QList<QJsonObject> &records);

// One row of the history tab as shown: the local time of the record
// ("yyyy-MM-dd HH:mm:ss") and its temperature and humidity with their units;
// a missing value is "-", still followed by its unit.
struct HistoryRow
{
    QString time;
    QString temperature;
    QString humidity;
    bool operator==(const HistoryRow &) const = default;
};
HistoryRow historyRow(const QJsonObject &record);

// Day hours are 6 <= hour < 18, the rest are night.
bool isDayHour(int hour);
struct DayNight
{
    QList<HourlyAverage> day;
    QList<HourlyAverage> night;
};
// Each half in the order of the list.
DayNight splitDayNight(const QList<HourlyAverage> &hours);

// `value` with exactly `decimals` decimals, an exact decimal half rounded
// away from zero (23.45 -> 23.5, -0.05 -> -0.1). Not-a-number and infinite
// values give "-".
QString fixed(double value, int decimals);

// "08:00".
QString hourText(int hour);
// "23.5°C 46%".
QString hourlyValueText(const HourlyAverage &hour);

// "2024-05".
QString monthText(int year, int month);
// The years the month picker offers around `currentYear`: -5 .. +4.
QList<int> pickerYears(int currentYear);

// The averages spreadsheet: file name, header and the cells of one day.
QString averagesFileName(const QString &monthText);
QStringList averagesHeader();
QStringList averagesRow(const DailyAverage &day);
// The averages spreadsheet as the shared report writer takes it: the table
// (header, cells of a row) and one row per day, in list order.
struct AveragesSheet
{
    report::ReportTable table;
    QList<QJsonObject> rows;
};
AveragesSheet averagesSheet(const QList<DailyAverage> &days);

struct Extremes
{
    double tempMax = 0, tempMin = 0, humiMax = 0, humiMin = 0;
};
// Of the hourly averages; nothing when there are none.
std::optional<Extremes> hourlyExtremes(const QList<HourlyAverage> &hours);

} // namespace thstats
