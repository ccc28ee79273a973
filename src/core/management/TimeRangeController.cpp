#include "management/TimeRangeController.h"

#include <QPointer>

#include "app/Globals.h"
#include "app/Session.h"
#include "device/DeviceStore.h"
#include "util/Log.h"

TimeRangeController::TimeRangeController(ApiService &api, DeviceStore &devices, Session &session, QString deviceId,
                                         QString fallbackDescription, QObject *parent)
    : QObject(parent), _api(api), _devices(&devices), _session(&session), _deviceId(std::move(deviceId)),
      _fallbackDescription(std::move(fallbackDescription))
{
    reload();
}

bool TimeRangeController::overlaps(const TimeRange &candidate, qsizetype except) const
{
    return timeranges::isOverlapping(_ranges, candidate, except);
}

TimeRangeController::Change TimeRangeController::add(const TimeRange &range)
{
    if (_busy)
        return Change::Busy;
    if (isFull())
        return Change::Full;
    if (overlaps(range))
        return Change::Overlap;
    QList<TimeRange> next = _ranges;
    next.append(range);
    return _send(next);
}

TimeRangeController::Change TimeRangeController::edit(qsizetype index, const TimeRange &range)
{
    if (_busy)
        return Change::Busy;
    if (index < 0 || index >= _ranges.size())
        return Change::NoSuchPeriod;
    if (overlaps(range, index))
        return Change::Overlap;
    QList<TimeRange> next = _ranges;
    next[index] = range;
    return _send(next);
}

TimeRangeController::Change TimeRangeController::remove(qsizetype index)
{
    if (_busy)
        return Change::Busy;
    if (index < 0 || index >= _ranges.size())
        return Change::NoSuchPeriod;
    QList<TimeRange> next = _ranges;
    next.removeAt(index);
    return _send(next);
}

void TimeRangeController::reload()
{
    _show(_storedDescription());
}

TimeRangeController::Change TimeRangeController::_send(QList<TimeRange> ranges)
{
    // The list shows the change at once; it is replaced by the host's copy
    // when the answer comes. One send at a time keeps the host's order ours.
    _ranges = std::move(ranges);
    _busy = true;
    emit changed();
    _sendTask(timeranges::storedForm(_ranges));
    return Change::Sent;
}

QCoro::Task<void> TimeRangeController::_sendTask(QString text)
{
    QPointer<TimeRangeController> self(this);
    DeviceManagementApi api = _api;
    const QString deviceId = _deviceId;
    const quint64 route = _session->routeNumber();
    const DeviceManagementApi::WriteOutcome outcome = co_await api.changeInfraredIntrusionSettings(deviceId, text);
    if (!self)
        co_return;
    _busy = false;
    // The previous host's answer: the store now holds another host's
    // devices, which may share this id.
    if (!_session->isCurrent(route)) {
        logLine(QStringLiteral("Periods answer of a previous route dropped"));
        emit changed();
        co_return;
    }
    if (outcome.accepted()) {
        _devices->updateEntry(_deviceId, [&text](DeviceDetailCustom &entry) { entry.deviceDetail.description = text; });
        _fallbackDescription = text;
        _show(text);
        emit saved();
        co_return;
    }
    const QString why = outcome.kind == DeviceManagementApi::WriteOutcome::Kind::Failed
                            ? globals::tr(QStringLiteral("报警时段未保存，主机无应答："),
                                          QStringLiteral("Periods not saved, the host did not answer: "))
                            : globals::tr(QStringLiteral("报警时段未保存，主机拒绝："),
                                          QStringLiteral("Periods not saved, the host refused: "));
    _show(_storedDescription());
    emit sendFailed(why + outcome.detail);
}

QString TimeRangeController::_storedDescription() const
{
    const qsizetype index = _devices->indexOf(_deviceId);
    if (index < 0)
        return _fallbackDescription;
    return _devices->at(index).deviceDetail.description.value_or(QString());
}

void TimeRangeController::_show(const QString &text)
{
    const timeranges::Parsed parsed = timeranges::praseTimeRange(text);
    if (!parsed.complete)
        logLine(QStringLiteral("报警禁用时段读取不完整：") + parsed.error);
    _ranges = parsed.ranges;
    _damaged = !parsed.complete;
    emit changed();
}
