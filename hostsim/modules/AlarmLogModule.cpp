/*
 * Serves the host's historical alarm log for the "read_historical_alarm_data" function. By default
 * the log is computed, not stored: time is cut into slots of _slotMs, each slot holds one alarm at
 * a fixed pseudo-random offset, and the slot number is hashed to choose its device and message, so
 * counts and pages follow from arithmetic alone. Fixed entries set by tests replace the computed
 * log, and alarms recorded at run time are served beside it. call() filters by time, sorts newest
 * first, cuts a page and wraps it as JSON text inside JSON text.
 */
#include "AlarmLogModule.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>

#include <algorithm>

#include "SiteModel.h"
#include "SimUtil.h"

namespace hostsim {

using simutil::categoryOf;
using simutil::mix;
using simutil::round1;

namespace {

// Largest page the simulated host hands out in one reply.
constexpr qint64 kMaxPageSize = 10000;


// Categories missing from the table give an empty list, and generated() uses that to leave devices
// that cannot alarm out of the log.
QStringList messagesFor(const QString &category)
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("TEMPERATURE_HUMIDITY"),
         {QStringLiteral("温度过高报警"), QStringLiteral("湿度过高报警"), QStringLiteral("温度过低报警"),
          QStringLiteral("湿度过低报警")}},
        {QStringLiteral("SMOKE_DETECTOR"), {QStringLiteral("烟雾报警")}},
        {QStringLiteral("WATER_IMMERSION"), {QStringLiteral("水浸报警")}},
        {QStringLiteral("HUMAN_INVASION"), {QStringLiteral("红外入侵报警")}},
        {QStringLiteral("DOOR_SENSOR"), {QStringLiteral("门磁打开报警")}},
        {QStringLiteral("POWER_OUTAGE"), {QStringLiteral("市电停电报警"), QStringLiteral("市电恢复")}},
        {QStringLiteral("FIRE_MONITORING"), {QStringLiteral("火警报警")}},
        {QStringLiteral("CIRCUIT_BREAKER"), {QStringLiteral("断路器跳闸报警")}},
        {QStringLiteral("UPS"), {QStringLiteral("UPS市电异常报警"), QStringLiteral("UPS电池电压低报警")}},
        {QStringLiteral("WIND_SENSOR"), {QStringLiteral("风速过大报警")}},
        {QStringLiteral("GAS_SENSOR"), {QStringLiteral("氢气浓度超标报警")}},
        {QStringLiteral("CRAC"), {QStringLiteral("精密空调高温报警")}},
    };
    return table.value(category);
}


// Floor division that also holds for times before 1970.
qint64 floorDiv(qint64 a, qint64 b)
{
    // Assumes b > 0, which setSlotMs guarantees for _slotMs (at least 1000). Example with b =
    // 420000: floorDiv(-1, 420000) is -((1 + 419999) / 420000) = -1, where plain division would
    // give 0 and put the time in the wrong slot.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

// The alarm lies inside its own slot: slot start plus a hash of the slot number modulo the slot
// length, so it falls in [slot * _slotMs, (slot + 1) * _slotMs) and is the same on every call.
qint64 AlarmLogModule::timeOfSlot(qint64 slot) const
{
    return slot * _slotMs + qint64(mix(quint64(slot)) % quint64(_slotMs));
}

QJsonObject AlarmLogModule::entryForSlot(qint64 slot, const QJsonArray &devices) const
{
    // Requires a non-empty devices array in which each device has at least one message, otherwise
    // the modulo divides by zero; generated() filters the array to ensure both. The hash picks the
    // device with its low bits and the message with its bits from 20 up.
    const quint64 h = mix(quint64(slot) ^ 0xA5A5A5A5ULL);
    const QJsonObject element = devices.at(qsizetype(h % quint64(devices.size()))).toObject();
    const QJsonObject detail = element.value(QLatin1String("deviceDetail")).toObject();
    const QStringList messages = messagesFor(categoryOf(element));
    QJsonObject entry;
    entry.insert(QStringLiteral("deviceName"), detail.value(QLatin1String("name")).toString());
    entry.insert(QStringLiteral("address"), detail.value(QLatin1String("address")).toString());
    entry.insert(QStringLiteral("alarmMessage"), messages.at(qsizetype((h >> 20) % quint64(messages.size()))));
    entry.insert(QStringLiteral("deviceId"), detail.value(QLatin1String("id")).toString());
    entry.insert(QStringLiteral("timestamp"), timeOfSlot(slot));
    return entry;
}

// Counts the slots whose alarm time lies in [fromMs, toMs]. The slots holding the bounds may have
// their alarm just outside, so first and last move inward. Example with 420000 ms slots, from 0
// and to 1000000: slots 0 to 2; if slot 2's alarm is at 1100000 last becomes 1 and the count is 2.
// A range inside one slot that misses its alarm gives first > last, which qMax turns into 0.
qint64 AlarmLogModule::generatedCount(qint64 fromMs, qint64 toMs) const
{
    if (toMs < fromMs)
        return 0;
    qint64 first = floorDiv(fromMs, _slotMs);
    if (timeOfSlot(first) < fromMs)
        ++first;
    qint64 last = floorDiv(toMs, _slotMs);
    if (timeOfSlot(last) > toMs)
        --last;
    return qMax<qint64>(0, last - first + 1);
}

// Index 0 is the newest alarm in range: entry i comes from slot last - i, so firstIndex and count
// reach any page without building the ones before it.
QJsonArray AlarmLogModule::generated(qint64 fromMs, qint64 toMs, qint64 firstIndex, qint64 count) const
{
    QJsonArray devices;
    for (const QJsonValue &value : host().siteModel().devices()) {
        if (!messagesFor(categoryOf(value.toObject())).isEmpty())
            devices.append(value);
    }
    QJsonArray out;
    const qint64 total = generatedCount(fromMs, toMs);
    if (devices.isEmpty() || total == 0)
        return out;
    qint64 last = floorDiv(toMs, _slotMs);
    if (timeOfSlot(last) > toMs)
        --last;
    // Stops at total, so a page that runs past the end is short and one that starts past it is
    // empty.
    for (qint64 i = firstIndex; i < qMin(total, firstIndex + count); ++i)
        out.append(entryForSlot(last - i, devices));
    return out;
}

// The stored time is machine time plus the clock offset, i.e. host time, so it compares with
// ranges the console asks for in host time. Past MaxRecorded the earliest appended entries are
// dropped first.
void AlarmLogModule::record(const QString &deviceId, const QString &deviceName, const QString &address,
                            const QString &message, qint64 timestampMs)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("deviceName"), deviceName);
    entry.insert(QStringLiteral("address"), address);
    entry.insert(QStringLiteral("alarmMessage"), message);
    entry.insert(QStringLiteral("deviceId"), deviceId);
    entry.insert(QStringLiteral("timestamp"), timestampMs + _clockOffsetMs);
    _recorded.append(entry);
    while (_recorded.size() > MaxRecorded)
        _recorded.removeFirst();
}

// Returns no reply for any other function id. The call counter and the last properties are updated
// before the failure check, so failed calls are counted too.
std::optional<HostSimulator::FunctionReply> AlarmLogModule::call(const FunctionCall &call)
{
    if (call.functionId != QLatin1String("read_historical_alarm_data"))
        return std::nullopt;
    ++_calls;
    // The console sends the query as the outer properties; older tools
    // nest them under "properties".
    const QJsonObject q = call.inner.isEmpty() ? call.properties : call.inner;
    _lastProperties = q;
    if (_failureStatus != 0) {
        QJsonObject reply;
        reply.insert(QStringLiteral("status"), _failureStatus);
        reply.insert(QStringLiteral("result"), QJsonArray{QStringLiteral("internal error")});
        return json(reply);
    }
    if (_raisedPerCall > 0) {
        // Raised alarms start after the later of host time now and the newest recorded timestamp,
        // each 1 ms after the previous, so they sort ahead of everything already logged.
        qint64 newest = QDateTime::currentMSecsSinceEpoch() + _clockOffsetMs;
        for (const QJsonValue &value : std::as_const(_recorded))
            newest = qMax(newest, value.toObject().value(QLatin1String("timestamp")).toInteger());
        for (int i = 0; i < _raisedPerCall; ++i) {
            QJsonObject entry = _raisedEntry;
            entry.insert(QStringLiteral("timestamp"), newest + 1 + i);
            _recorded.append(entry);
        }
    }
    // Missing bounds read as 0, giving the range [0, 0].
    const qint64 from = q.value(QLatin1String("from_date_time")).toInteger();
    const qint64 to = q.value(QLatin1String("to_date_time")).toInteger();
    const bool paging = q.value(QLatin1String("paging")).toBool(true);
    const qint64 pageIndex = qMax<qint64>(0, q.value(QLatin1String("firstPageIndex")).toInteger());
    // Example: paging on, pageSize 20, firstPageIndex 3 gives first = 60 and rows 60 to 79.
    // pageSize defaults to 50 and is clamped to 1..kMaxPageSize; without paging one page of
    // kMaxPageSize starting at row 0 is served, and the whole-log switch serves up to MaxRecorded
    // rows from row 0.
    const qint64 pageSize = _wholeLog ? qint64(MaxRecorded)
                          : paging ? qBound<qint64>(1, q.value(QLatin1String("pageSize")).toInteger(50), kMaxPageSize)
                                   : kMaxPageSize;
    const qint64 first = paging && !_wholeLog ? pageIndex * pageSize : 0;

    qint64 total = 0;
    QJsonArray page;
    // The arithmetic path serves any range size without materialising it, but only while there are
    // neither fixed nor recorded entries.
    if (_entries.isEmpty() && _recorded.isEmpty() && _generated) {
        total = generatedCount(from, to);
        page = generated(from, to, first, pageSize);
    } else {
        QList<QJsonObject> matching;
        const auto collect = [&](const QJsonArray &entries) {
            for (const QJsonValue &value : entries) {
                const qint64 t = value.toObject().value(QLatin1String("timestamp")).toInteger();
                if (t >= from && t <= to)
                    matching.append(value.toObject());
            }
        };
        // Fixed entries take the place of the generated log; recorded entries are added in either
        // case.
        if (!_entries.isEmpty())
            collect(_entries);
        else if (_generated)
            // Bounded like any reply: the generated part of a range with
            // recorded alarms in it is materialised up to one full page.
            collect(generated(from, to, 0, kMaxPageSize));
        collect(_recorded);
        // The stable sort keeps rows with equal timestamps in the order they were collected.
        std::stable_sort(matching.begin(), matching.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QLatin1String("timestamp")).toInteger() > b.value(QLatin1String("timestamp")).toInteger();
        });
        total = matching.size();
        for (qint64 i = first; i < qMin<qint64>(total, first + pageSize); ++i)
            page.append(matching.at(i));
    }
    QJsonObject envelope;
    envelope.insert(QStringLiteral("total"), total);
    // "data" is the page serialised to a compact JSON string, and the whole envelope is serialised
    // again into the single string of "result", so a reader parses twice.
    envelope.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact)));
    QJsonObject reply;
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("result"),
                 QJsonArray{QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))});
    return json(reply);
}

} // namespace hostsim
