/*
 * Simulates the host's history functions: per-minute sensor readings, alarm records, and hourly or
 * daily averages. None of these are stored; each value is computed from a hash of the device id
 * and the timestamp. call() picks the function, clips the window to the injectable clock, builds
 * the record list (or, for raw data, only the requested page of minutes), slices it by page and
 * passes it through encodeRecords() and reply(). The averages reuse sampleAt(), and alarmRecords()
 * derives threshold crossings from the same temperature curve that sampleAt() reports. reply()
 * lets a set status, an override pair or the host's hostility settings replace what was computed.
 */
#include "HistoryModule.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringList>

#include <cmath>

#include <zlib.h>

#include "SiteModel.h"
#include "SimUtil.h"

namespace hostsim {

using simutil::categoryOf;
using simutil::mix;
using simutil::round1;

namespace {

// All times in this file are epoch milliseconds, so these spans are in milliseconds too.
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
// A reply never carries more records than this, whatever the page size.
constexpr qint64 kMaxRecordsPerReply = 100000;
// Alarm history looks at most this far back from the end of the window.
constexpr qint64 kAlarmScanSpan = 92 * kDay;
constexpr double kPi = 3.14159265358979323846;


// Folds each UTF-16 unit of the id in by xor then multiply, then passes the result through mix.
// This value seeds every per-device property below, so two devices with the same id produce
// identical readings.
quint64 idHash(const QString &id)
{
    quint64 h = 1469598103934665603ull;
    for (QChar c : id) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return mix(h);
}

// Maps the top 53 bits of x onto [0, 1), the full precision of a double; x = 2^63 gives 0.5.
double unit(quint64 x)
{
    return double(x >> 11) / double(1ull << 53);
}



QString idOf(const QJsonObject &device)
{
    return device.value(QLatin1String("deviceDetail")).toObject().value(QLatin1String("id")).toString();
}

// Besides the temperature/humidity category, an unclassified or empty category and any id ending
// in _0 also count here. Those devices get t and h curves and threshold alarms.
bool isTempHumi(const QJsonObject &device)
{
    const QString category = categoryOf(device);
    return category == QLatin1String("TEMPERATURE_HUMIDITY") || category == QLatin1String("UNCLASSIFIED_SENSORS")
        || category.isEmpty() || idOf(device).endsWith(QLatin1String("_0"));
}

// Message of an alarm category's events, as the host words them.
QString eventMessage(const QString &category)
{
    static const QHash<QString, QString> messages{
        {QStringLiteral("SMOKE_DETECTOR"), QStringLiteral("烟雾报警")},
        {QStringLiteral("DOOR_SENSOR"), QStringLiteral("门磁打开报警")},
        {QStringLiteral("WATER_IMMERSION"), QStringLiteral("水浸报警")},
        {QStringLiteral("HUMAN_INVASION"), QStringLiteral("红外入侵报警")},
        {QStringLiteral("POWER_OUTAGE"), QStringLiteral("市电停电报警")},
        {QStringLiteral("FIRE_MONITORING"), QStringLiteral("消防火警")},
        {QStringLiteral("CIRCUIT_BREAKER"), QStringLiteral("断路器跳闸报警")},
    };
    // Categories without an entry get the generic alarm text.
    return messages.value(category, QStringLiteral("设备报警"));
}

// Shape of an analog reading: a level, the amplitude of a daily sine around it, and the reach of
// the per-minute noise.
struct Analog
{
    double base;
    double daily;
    double noise;
};

Analog analogOf(const QString &category)
{
    if (category == QLatin1String("WIND_SENSOR"))
        return {3.5, 1.8, 0.9};
    if (category == QLatin1String("GAS_SENSOR"))
        return {12.0, 3.0, 1.5};
    if (category == QLatin1String("LIQUID_LEVEL"))
        return {2.4, 0.1, 0.02};
    if (category == QLatin1String("LIGHT_SENSOR"))
        return {320.0, 180.0, 12.0};
    if (category == QLatin1String("NOISE_SENSOR"))
        return {52.0, 6.0, 2.0};
    // Any other category reads a flat zero, since every term of the reading scales by these three
    // values.
    return {0.0, 0.0, 0.0};
}

// Local hour of day as a fraction, and the local day number (for the
// days on which the air conditioning struggles).
void localClock(qint64 ms, double *hourOfDay, qint64 *dayNumber)
{
    // The offset is looked up for this very instant, so readings follow daylight-saving changes of
    // the local zone.
    const int offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    const qint64 local = ms + qint64(offset) * 1000;
    // Floor division keeps times before the epoch on the earlier day: local = -1 gives day -1 and
    // an hour of almost 24.
    const qint64 day = local >= 0 ? local / kDay : (local - kDay + 1) / kDay;
    *dayNumber = day;
    *hourOfDay = double(local - day * kDay) / double(kHour);
}

struct ThValues
{
    double temp;
    double humi;
};

ThValues tempHumiAt(quint64 h, qint64 minuteMs)
{
    double hod = 0;
    qint64 day = 0;
    localClock(minuteMs, &hod, &day);
    const quint64 minuteIndex = quint64(minuteMs / kMinute);
    const double curve = std::sin(2.0 * kPi * (hod - 9.0) / 24.0);   // peak at 15:00
    // Each device gets its own base of 21 to 25 degrees and a daily swing of 1.5 to 3 degrees,
    // both taken from its hash.
    const double baseTemp = 21.0 + 4.0 * unit(h);
    const double amplitude = 1.5 + 1.5 * unit(mix(h + 1));
    double spike = 0.0;
    // On roughly one local day in six per device, a half-sine spike runs from 13:30 to 16:30. It
    // adds up to 13 degrees at 15:00 and lowers humidity by 0.9 per degree of spike.
    if (mix(h ^ quint64(day) * 0x2545F4914F6CDD1Dull) % 6 == 0 && hod >= 13.5 && hod <= 16.5)
        spike = 13.0 * std::sin(kPi * (hod - 13.5) / 3.0);
    // Noise keys on the minute index, so any time within one minute reads the same. The two noise
    // terms differ because the second uses the inverted hash.
    const double n1 = unit(mix(h ^ minuteIndex)) * 2.0 - 1.0;
    const double n2 = unit(mix(~h ^ minuteIndex)) * 2.0 - 1.0;
    const double temp = baseTemp + amplitude * curve + spike + 0.35 * n1;
    double humi = 45.0 + 12.0 * unit(mix(h + 2)) - 7.0 * curve - 0.9 * spike + 1.5 * n2;
    // Humidity stays within 5..98 whatever the curve, spike and noise add up to.
    humi = std::clamp(humi, 5.0, 98.0);
    return {round1(temp), round1(humi)};
}

bool isEventCategory(const QString &category)
{
    static const QStringList events{
        QStringLiteral("SMOKE_DETECTOR"), QStringLiteral("DOOR_SENSOR"),   QStringLiteral("WATER_IMMERSION"),
        QStringLiteral("HUMAN_INVASION"), QStringLiteral("POWER_OUTAGE"),  QStringLiteral("FIRE_MONITORING"),
        QStringLiteral("CIRCUIT_BREAKER"),
    };
    return events.contains(category);
}

// Events of an alarm category: about one hour in nine has one.
std::optional<qint64> eventInHour(quint64 h, qint64 hourStart)
{
    // r is fixed per device and hour. r % 9 == 0 picks the hours that hold an event, and higher
    // bits place it inside that hour: (r >> 8) % 60 = 17 with (r >> 16) % 60 = 5 puts it at
    // hh:17:05.
    const quint64 r = mix(h ^ quint64(hourStart / kHour) * 0x9E3779B97F4A7C15ull);
    if (r % 9 != 0)
        return std::nullopt;
    return hourStart + qint64((r >> 8) % 60) * kMinute + qint64((r >> 16) % 60) * 1000;
}

qint64 ceilTo(qint64 value, qint64 step)
{
    // For negative values, truncating division already rounds up; otherwise adding step - 1 first
    // does. So ceilTo(61000, 60000) = 120000 and ceilTo(-61000, 60000) = -60000.
    const qint64 q = value >= 0 ? (value + step - 1) / step : value / step;
    return q * step;
}

} // namespace

HistoryModule::HistoryModule(HostSimulator &host) : FunctionModule(host) {}

qint64 HistoryModule::now() const
{
    // When _clock is set, it replaces the wall clock for every window clip in this module.
    return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

QJsonObject HistoryModule::sampleAt(const QJsonObject &device, qint64 minuteMs)
{
    const quint64 h = idHash(idOf(device));
    // Every sample carries c (the minute's timestamp), t and h; only temperature/humidity devices
    // give h a nonzero value.
    if (isTempHumi(device)) {
        const ThValues v = tempHumiAt(h, minuteMs);
        return QJsonObject{{QStringLiteral("c"), double(minuteMs)}, {QStringLiteral("t"), v.temp},
                           {QStringLiteral("h"), v.humi}};
    }
    const QString category = categoryOf(device);
    double t = 0.0;
    if (isEventCategory(category)) {
        const qint64 hourStart = minuteMs - (minuteMs % kHour);
        const std::optional<qint64> event = eventInHour(h, hourStart);
        // An alarm-type device reads 1 only in the minute that holds its hour's event, and 0 in
        // every other minute.
        t = event && *event / kMinute == minuteMs / kMinute ? 1.0 : 0.0;
    } else {
        const Analog a = analogOf(category);
        double hod = 0;
        qint64 day = 0;
        localClock(minuteMs, &hod, &day);
        const double n = unit(mix(h ^ quint64(minuteMs / kMinute))) * 2.0 - 1.0;
        // The level is scaled by 0.8 to 1.2 per device, and the result is floored at 0 so that
        // noise never yields a negative reading.
        t = std::max(0.0, round1(a.base * (0.8 + 0.4 * unit(h)) + a.daily * std::sin(2.0 * kPi * (hod - 9.0) / 24.0)
                                 + a.noise * n));
    }
    return QJsonObject{{QStringLiteral("c"), double(minuteMs)}, {QStringLiteral("t"), t}, {QStringLiteral("h"), 0.0}};
}

QJsonArray HistoryModule::alarmRecords(const QJsonObject &device, qint64 from, qint64 to) const
{
    QJsonArray records;
    // Nothing later than now is reported; the +1 keeps the current millisecond inside the
    // exclusive end.
    to = std::min(to, now() + 1);
    // The start is held to 92 days before the end, which bounds the minute loop below to about
    // 132,480 steps.
    from = std::max(from, to - kAlarmScanSpan);
    if (to <= from)
        return records;
    const quint64 h = idHash(idOf(device));
    const QString category = categoryOf(device);
    if (isEventCategory(category)) {
        const QString message = eventMessage(category);
        // Starts at the hour that holds from, since that hour's event may still fall after from.
        // The range check below drops events outside [from, to).
        for (qint64 hour = from - (from % kHour); hour < to; hour += kHour) {
            const std::optional<qint64> event = eventInHour(h, hour);
            if (event && *event >= from && *event < to)
                records.append(QJsonObject{{QStringLiteral("timestamp"), double(*event)},
                                           {QStringLiteral("alarmMessage"), message}});
        }
        return records;
    }
    // Devices that are neither event categories nor temperature/humidity have no alarm history.
    if (!isTempHumi(device))
        return records;
    // One record where a value leaves its band, none while it stays out.
    const double tMax = device.value(QLatin1String("tempMax")).toDouble();
    const double tMin = device.value(QLatin1String("tempMin")).toDouble();
    const double hMax = device.value(QLatin1String("humiMax")).toDouble();
    const double hMin = device.value(QLatin1String("humiMin")).toDouble();
    // band is 1 above hi, -1 below lo and 0 inside; a reading equal to a bound counts as inside.
    const auto band = [](double v, double lo, double hi) { return v > hi ? 1 : v < lo ? -1 : 0; };
    qint64 minute = ceilTo(from, kMinute);
    // Seeding with the minute before the window means a reading already out of band when the
    // window opens is not reported as a new alarm.
    ThValues previous = tempHumiAt(h, minute - kMinute);
    int tempBand = band(previous.temp, tMin, tMax);
    int humiBand = band(previous.humi, hMin, hMax);
    for (; minute < to; minute += kMinute) {
        const ThValues v = tempHumiAt(h, minute);
        const int tb = band(v.temp, tMin, tMax);
        const int hb = band(v.humi, hMin, hMax);
        // A record is made whenever the band becomes nonzero and differs from the previous
        // minute's. A jump straight from above to below therefore counts, while staying out adds
        // nothing.
        if (tb != 0 && tb != tempBand)
            records.append(QJsonObject{
                {QStringLiteral("timestamp"), double(minute)},
                {QStringLiteral("alarmMessage"), QString((tb > 0 ? QStringLiteral("温度过高报警：") : QStringLiteral("温度过低报警："))
                                                             + QString::number(v.temp, 'f', 1) + QStringLiteral("℃"))}});
        if (hb != 0 && hb != humiBand)
            records.append(QJsonObject{
                {QStringLiteral("timestamp"), double(minute)},
                {QStringLiteral("alarmMessage"), QString((hb > 0 ? QStringLiteral("湿度过高报警：") : QStringLiteral("湿度过低报警："))
                                                             + QString::number(v.humi, 'f', 1) + QStringLiteral("%"))}});
        tempBand = tb;
        humiBand = hb;
    }
    return records;
}

QByteArray HistoryModule::gzip(const QByteArray &data)
{
    z_stream s{};
    // 16 + MAX_WBITS asks zlib for a gzip header and trailer instead of a raw zlib stream. An init
    // failure yields an empty array.
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // The buffer is sized from deflateBound so that one Z_FINISH call can write the whole stream;
    // it is then cut to what was actually written.
    QByteArray out(qsizetype(deflateBound(&s, uLong(data.size()))) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.truncate(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

QString HistoryModule::byteList(const QByteArray &bytes, bool signedValues)
{
    QString text;
    text.reserve(bytes.size() * 4 + 2);
    text.append(QLatin1Char('['));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            text.append(QLatin1Char(','));
        // Each byte becomes one decimal number, read as signed (-128..127) or unsigned (0..255);
        // 0xFF is written as -1 or 255.
        const int value = signedValues ? int(qint8(bytes.at(i))) : int(quint8(bytes.at(i)));
        text.append(QString::number(value));
    }
    text.append(QLatin1Char(']'));
    return text;
}

QString HistoryModule::encodeRecords(const QJsonArray &records, Encoding encoding)
{
    // The records are first serialised as compact JSON; the two compressed encodings differ only
    // in how the gzip bytes are printed.
    const QByteArray json = QJsonDocument(records).toJson(QJsonDocument::Compact);
    switch (encoding) {
    case Encoding::Plain:
        return QString::fromUtf8(json);
    case Encoding::CompressedSigned:
        return byteList(gzip(json), true);
    case Encoding::CompressedUnsigned:
        return byteList(gzip(json), false);
    }
    return QString();
}

QString HistoryModule::envelopeText(qint64 total, const QString &data)
{
    // The envelope is turned into text, and reply() puts that text in the result array, so data
    // ends up as JSON inside a string inside JSON.
    const QJsonObject envelope{{QStringLiteral("total"), double(total)}, {QStringLiteral("data"), data}};
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

HostSimulator::FunctionReply HistoryModule::reply(qint64 total, const QString &data) const
{
    // A hostility total of 0 or more replaces the computed total without touching the records, so
    // the count and the list can disagree.
    if (host().hostility().historyTotal >= 0)
        total = host().hostility().historyTotal;
    // A non-200 status outranks everything. After it, an override pair (total, data) replaces both
    // computed values.
    if (_status != 200)
        return json(QJsonObject{{QStringLiteral("status"), _status}, {QStringLiteral("result"), QStringLiteral("error")}});
    if (_override)
        return json(QJsonObject{{QStringLiteral("status"), 200},
                                {QStringLiteral("result"), QJsonArray{envelopeText(_override->first, _override->second)}}});
    return json(QJsonObject{{QStringLiteral("status"), 200},
                            {QStringLiteral("result"), QJsonArray{envelopeText(total, data)}}});
}

std::optional<HostSimulator::FunctionReply> HistoryModule::call(const FunctionCall &call)
{
    const QString &id = call.functionId;
    const bool data = id == QLatin1String("read_subdevice_historical_data");
    const bool alarms = id == QLatin1String("read_subdevice_historical_alarm_data");
    const bool hourly = id == QLatin1String("read_daily_hourly_average");
    const bool daily = id == QLatin1String("read_monthly_daily_average");
    if (!data && !alarms && !hourly && !daily)
        return std::nullopt;
    // The counter rises before any argument is checked, so empty or refused requests are counted
    // too.
    ++_calls;

    const QJsonObject &p = call.properties;
    const qint64 from = qint64(p.value(QLatin1String("from_date_time")).toDouble());
    const qint64 to = qint64(p.value(QLatin1String("to_date_time")).toDouble());
    const bool paging = p.value(QLatin1String("paging")).toBool();
    // A missing or negative page index becomes 0, and the page size is held between 0 and
    // kMaxRecordsPerReply. A missing pageSize reads as 0 and gives empty pages.
    const qint64 pageIndex = std::max<qint64>(0, qint64(p.value(QLatin1String("firstPageIndex")).toDouble()));
    const qint64 pageSize = std::clamp<qint64>(qint64(p.value(QLatin1String("pageSize")).toDouble()), 0, kMaxRecordsPerReply);
    const QJsonObject device = host().siteModel().device(p.value(QLatin1String("subdevice_id")).toString());
    // Alarm records always go out as plain JSON; the other three functions use the configured
    // encoding.
    const Encoding encoding = alarms ? Encoding::Plain : _encoding;
    // An unknown device or an empty window still gets a normal reply, with total 0 and no records.
    if (device.isEmpty() || to <= from)
        return reply(0, encodeRecords(QJsonArray(), encoding));

    // The slice of `total` records this request asks for.
    const auto slice = [&](qint64 total) {
        // With paging, the slice starts at pageIndex * pageSize; without it, it starts at 0, yet
        // pageSize still caps the count. With total 250 and page size 100, page 2 gives records
        // 200 to 249 and page 3 gives none.
        const qint64 first = paging ? std::min(total, pageIndex * pageSize) : 0;
        return std::make_pair(first, std::min(total, first + pageSize));
    };
    const qint64 end = std::min(to, now() + 1);

    if (data) {
        const qint64 firstMinute = ceilTo(from, kMinute);
        // Counts whole minutes from the first minute boundary at or after from up to end. From
        // 10:00:30 with end 10:05:00, firstMinute is 10:01 and total is 4 (10:01 to 10:04).
        const qint64 total = end > firstMinute ? (end - firstMinute + kMinute - 1) / kMinute : 0;
        auto [first, last] = slice(total);
        // Only the records are widened here; total keeps the true count.
        if (host().hostility().endlessPages && paging) {
            // Every page full, however far past the end it lies.
            first = pageIndex * pageSize;
            last = first + pageSize;
        }
        QJsonArray records;
        // Only the requested minutes are computed, so a long window costs no more than one page.
        for (qint64 i = first; i < last; ++i)
            records.append(sampleAt(device, firstMinute + i * kMinute));
        return reply(total, encodeRecords(records, encoding));
    }
    if (alarms) {
        const QJsonArray all = alarmRecords(device, from, to);
        const auto [first, last] = slice(all.size());
        QJsonArray records;
        for (qint64 i = first; i < last; ++i)
            records.append(all.at(i));
        return reply(all.size(), encodeRecords(records, encoding));
    }

    // Averages: one record per hour of the day, or per local day of the month.
    QJsonArray all;
    if (hourly) {
        // One record per whole hour starting at or after from, up to 24 * 62 records. The last
        // hour may be partial and then averages only the minutes before end.
        for (qint64 hour = ceilTo(from, kHour); hour < end && all.size() < 24 * 62; hour += kHour) {
            double t = 0, hu = 0;
            int n = 0;
            // n is never 0 here, because this loop only runs while hour < end.
            for (qint64 m = hour; m < hour + kHour && m < end; m += kMinute, ++n) {
                const QJsonObject s = sampleAt(device, m);
                t += s.value(QLatin1String("t")).toDouble();
                hu += s.value(QLatin1String("h")).toDouble();
            }
            all.append(QJsonObject{{QStringLiteral("c"), double(hour)}, {QStringLiteral("t"), round1(t / n)},
                                   {QStringLiteral("h"), round1(hu / n)}});
        }
    } else {
        // Starts at local midnight of from's day, or the next midnight if that one lies before
        // from, so only days beginning inside the window are listed, up to 400.
        QDateTime day = QDateTime::fromMSecsSinceEpoch(from);
        day = QDateTime(day.date(), QTime(0, 0));
        if (day.toMSecsSinceEpoch() < from)
            day = day.addDays(1);
        for (; day.toMSecsSinceEpoch() < end && all.size() < 400; day = day.addDays(1)) {
            const qint64 start = day.toMSecsSinceEpoch();
            // addDays steps from local midnight to local midnight, so a day around a
            // daylight-saving change spans 23 or 25 hours; the last day stops at end.
            const qint64 stop = std::min(day.addDays(1).toMSecsSinceEpoch(), end);
            double t = 0, hu = 0;
            int n = 0;
            // Every minute, like the hours: a day's average is then the mean of its
            // hourly averages, so the two lists an operator compares agree.
            for (qint64 m = start; m < stop; m += kMinute, ++n) {
                const QJsonObject s = sampleAt(device, m);
                t += s.value(QLatin1String("t")).toDouble();
                hu += s.value(QLatin1String("h")).toDouble();
            }
            all.append(QJsonObject{{QStringLiteral("c"), double(start)}, {QStringLiteral("t"), round1(t / n)},
                                   {QStringLiteral("h"), round1(hu / n)}});
        }
    }
    // Both average lists are built in full before slicing, so total is the full count of hours or
    // days, not the page size.
    const auto [first, last] = slice(all.size());
    QJsonArray records;
    for (qint64 i = first; i < last; ++i)
        records.append(all.at(i));
    return reply(all.size(), encodeRecords(records, encoding));
}

} // namespace hostsim
