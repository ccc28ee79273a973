/*
 * Computes the figures and texts of the temperature and humidity statistics view from records and
 * from hourly and daily averages. calculateAnalysis gathers the finite "t" and "h" numbers of a
 * page and summarizes each list through summarize, which takes its variance from
 * calculateVariance. fixed is the one rounding routine behind the hourly and spreadsheet texts,
 * and averagesSheet wraps averagesHeader and averagesRow into the table the report writer
 * consumes.
 */
#include "history/THStatistics.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace thstats {

namespace {

// Any JSON number is taken as milliseconds since the epoch, its fraction cut off by the cast; a
// missing key or a text value gives "-".
QString localTime(const QJsonValue &c)
{
    if (!c.isDouble())
        return QStringLiteral("-");
    return QDateTime::fromMSecsSinceEpoch(qint64(c.toDouble())).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A number as the host sent it, or "-" when it is missing.
QString valueText(const QJsonValue &v)
{
    // Shortest form that reads back as the same double, so 23.5 stays "23.5" rather than gaining
    // trailing digits.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (v.isString())
        return v.toString();
    return QStringLiteral("-");
}

struct Summary
{
    double max = 0, min = 0, avg = 0, variance = 0, stdDev = 0;
};

// All figures stay 0 for an empty list. The mean is summed here and again inside
// calculateVariance; e.g. 20, 22, 24 give min 20, max 24, avg 22, variance 8/3 ≈ 2.667 and stdDev
// ≈ 1.633.
Summary summarize(const QList<double> &values)
{
    Summary s;
    if (values.isEmpty())
        return s;
    const auto [lo, hi] = std::minmax_element(values.cbegin(), values.cend());
    s.min = *lo;
    s.max = *hi;
    double sum = 0;
    for (double v : values)
        sum += v;
    s.avg = sum / double(values.size());
    s.variance = calculateVariance(values);
    s.stdDev = std::sqrt(s.variance);
    return s;
}

// The value as a number only when it is one and is finite.
bool finiteNumber(const QJsonValue &value, double *out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return false;
    *out = d;
    return true;
}

} // namespace

double calculateVariance(const QList<double> &values)
{
    if (values.isEmpty())
        return 0.0;
    // Two passes: subtracting the mean first keeps a month of readings near
    // 25 from losing its spread to cancellation.
    double sum = 0;
    for (double v : values)
        sum += v;
    const double mean = sum / double(values.size());
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return squares / double(values.size());
}

AnalysisData calculateAnalysis(const QList<QJsonObject> &records)
{
    QList<double> temps, humis;
    temps.reserve(records.size());
    humis.reserve(records.size());
    for (const QJsonObject &record : records) {
        double v = 0;
        if (finiteNumber(record.value(QLatin1String("t")), &v))
            temps.append(v);
        if (finiteNumber(record.value(QLatin1String("h")), &v))
            humis.append(v);
    }
    AnalysisData a;
    // Without any temperature the humidity figures are not computed either, even when "h" values
    // were found.
    if (temps.isEmpty())
        return a;
    const Summary t = summarize(temps);
    const Summary h = summarize(humis);
    a.tempMax = t.max;
    a.tempMin = t.min;
    a.tempAvg = t.avg;
    a.tempVariance = t.variance;
    a.tempStdDev = t.stdDev;
    a.humiMax = h.max;
    a.humiMin = h.min;
    a.humiAvg = h.avg;
    a.humiVariance = h.variance;
    a.humiStdDev = h.stdDev;
    // count reports only the temperature values; records with "h" but no usable "t" are not in it.
    a.count = int(temps.size());
    return a;
}

HistoryRow historyRow(const QJsonObject &record)
{
    return {localTime(record.value(QLatin1String("c"))),
            valueText(record.value(QLatin1String("t"))) + QStringLiteral("°C"),
            valueText(record.value(QLatin1String("h"))) + QStringLiteral("%")};
}

bool isDayHour(int hour)
{
    return hour >= 6 && hour < 18;
}

DayNight splitDayNight(const QList<HourlyAverage> &hours)
{
    DayNight split;
    for (const HourlyAverage &h : hours)
        (isDayHour(h.hour) ? split.day : split.night).append(h);
    return split;
}

QString fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("-");
    // Round the shortest decimal text of the value, not its binary
    // neighbour: 23.45 is stored as 23.4499..., yet reads and rounds as 23.45.
    QString digits = QString::number(std::fabs(value), 'f', QLocale::FloatingPointShortest);
    const bool negative = value < 0;
    qsizetype dot = digits.indexOf(QLatin1Char('.'));
    // A value without fraction, such as 12, gets a trailing dot so the split below yields an empty
    // fraction that is then padded with zeros.
    if (dot < 0) {
        dot = digits.size();
        digits += QLatin1Char('.');
    }
    QString frac = digits.mid(dot + 1);
    QString whole = digits.left(dot);
    bool carry = false;
    // Only the first dropped digit decides: 23.45 to 1 decimal keeps "4", sees "5" and sets carry.
    if (frac.size() > decimals) {
        carry = frac.at(decimals) >= QLatin1Char('5');
        frac.truncate(decimals);
    }
    while (frac.size() < decimals)
        frac += QLatin1Char('0');
    QString all = whole + frac;
    // The carry walks left through the whole and fraction digits joined, turning 9s into 0s: 9.96
    // to 1 decimal becomes "99", then "00", and the leftover carry prepends "1", giving "10.0".
    for (qsizetype i = all.size() - 1; carry && i >= 0; --i) {
        if (all[i] == QLatin1Char('9')) {
            all[i] = QLatin1Char('0');
        } else {
            all[i] = QChar(all[i].unicode() + 1);
            carry = false;
        }
    }
    if (carry)
        all.prepend(QLatin1Char('1'));
    QString out = decimals > 0 ? all.left(all.size() - decimals) + QLatin1Char('.') + all.right(decimals) : all;
    // A result that rounds to all zeros drops the sign, so -0.04 to 1 decimal reads "0.0", not
    // "-0.0".
    const bool zero = std::all_of(all.cbegin(), all.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    if (negative && !zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

QString hourText(int hour)
{
    return QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
}

QString hourlyValueText(const HourlyAverage &hour)
{
    return fixed(hour.avgTemp, 1) + QStringLiteral("°C ") + fixed(hour.avgHumi, 0) + QLatin1Char('%');
}

QString monthText(int year, int month)
{
    return QStringLiteral("%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
}

QList<int> pickerYears(int currentYear)
{
    QList<int> years;
    // Ten years: 2024 gives 2019 through 2028.
    for (int y = currentYear - 5; y <= currentYear + 4; ++y)
        years.append(y);
    return years;
}

QString averagesFileName(const QString &monthText)
{
    // For "2024-05" this gives "daily_averages_2024-05-01_to_2024-05-31.xlsx".
    return QStringLiteral("daily_averages_") + monthText + QStringLiteral("-01_to_") + monthText
           + QStringLiteral("-31.xlsx");
}

QStringList averagesHeader()
{
    return {QStringLiteral("日期"), QStringLiteral("平均温度(°C)"), QStringLiteral("平均湿度(%)"),
            QStringLiteral("数据条数")};
}

QStringList averagesRow(const DailyAverage &day)
{
    // NaN is written as "NaN" here, while infinities still go through fixed and give "-".
    const auto two = [](double v) { return std::isnan(v) ? QStringLiteral("NaN") : fixed(v, 2); };
    return {day.date, two(day.avgTemp), two(day.avgHumi), QString::number(day.count)};
}

AveragesSheet averagesSheet(const QList<DailyAverage> &days)
{
    // The writer walks rows of JSON; each row names its day by index into a
    // copy taken now, so a load landing meanwhile cannot change the file.
    AveragesSheet sheet;
    sheet.table.sheetHeaders = averagesHeader();
    sheet.table.sheetRow = [days](const QJsonObject &row) {
        // A row without a usable "i" reads as -1 and, like an index past the copy, gives an empty
        // cell list.
        const int i = row.value(QLatin1String("i")).toInt(-1);
        return i >= 0 && i < days.size() ? averagesRow(days.at(i)) : QStringList();
    };
    sheet.rows.reserve(days.size());
    for (int i = 0; i < days.size(); ++i) {
        QJsonObject row;
        row.insert(QStringLiteral("i"), i);
        sheet.rows.append(row);
    }
    return sheet;
}

std::optional<Extremes> hourlyExtremes(const QList<HourlyAverage> &hours)
{
    if (hours.isEmpty())
        return std::nullopt;
    // Seeding from the first entry rather than 0 keeps all-negative temperatures from reporting a
    // maximum of 0.
    Extremes e{hours.first().avgTemp, hours.first().avgTemp, hours.first().avgHumi, hours.first().avgHumi};
    for (const HourlyAverage &h : hours) {
        e.tempMax = std::max(e.tempMax, h.avgTemp);
        e.tempMin = std::min(e.tempMin, h.avgTemp);
        e.humiMax = std::max(e.humiMax, h.avgHumi);
        e.humiMin = std::min(e.humiMin, h.avgHumi);
    }
    return e;
}

} // namespace thstats
