/*
 * Runs the UPS page's state without a screen. A one-second QTimer counts down from the refresh
 * interval, and when the countdown runs out it fetches through the injected Fetcher. The fetch
 * coroutine awaits both answers and hands them to applyReading, which rebuilds the rows, records
 * the outcome and logs each row that newly enters alarm. _lastAlarm remembers the alarm state of
 * each row name between fetches. changed is emitted after each state change, and the injected
 * Clock stamps good readings and log entries.
 */
#include "ups/UpsMonitor.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "app/Globals.h"
#include "ups/UpsApi.h"

namespace ups {

QCoro::Task<UpsReading> fetchReading(ApiService *api, QString deviceId)
{
    UpsReading reading;
    UpsApi upsApi(*api);
    // The settings request is sent only after the values answer, and it is sent even when the
    // values failed; each result carries its own outcome.
    reading.values = co_await upsApi.getUpsConfig(deviceId);
    reading.settings = co_await upsApi.getUpsAlarmConfig(deviceId);
    co_return reading;
}

UpsMonitor::UpsMonitor(Fetcher fetcher, Clock clock, QObject *parent)
    : QObject(parent)
    , _fetcher(std::move(fetcher))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
    , _timer(new QTimer(this))
{
    // The timer fires every second; the refresh interval itself is counted in ticks by _countdown.
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &UpsMonitor::tick);
}

void UpsMonitor::start()
{
    // The fetch runs until its first suspension, so loading and fetchStarted are already set
    // before the timer starts.
    _fetchUpsConfig();
    _timer->start();
}

void UpsMonitor::stop()
{
    _timer->stop();
}

bool UpsMonitor::running() const
{
    return _timer->isActive();
}

void UpsMonitor::tick()
{
    // With interval 10 the countdown shows 10 down to 2; the tick that finds 1 resets it to 10 and
    // fetches, so a fetch happens every 10 ticks.
    if (_countdown > 1) {
        --_countdown;
    } else {
        _countdown = _interval;
        _fetchUpsConfig();
    }
    emit changed();
}

void UpsMonitor::setRefreshInterval(int seconds)
{
    // Only 5, 10, 15, 30 and 60 are accepted.
    if (std::find(std::begin(kIntervals), std::end(kIntervals), seconds) == std::end(kIntervals))
        return;
    _interval = seconds;
    _countdown = seconds;
    // Restarted so the first second of the new interval is a whole one.
    _timer->start();
    emit changed();
}

void UpsMonitor::refreshNow()
{
    _countdown = _interval;
    emit changed();
    _fetchUpsConfig();
}

QCoro::Task<void> UpsMonitor::_fetchUpsConfig()
{
    // The monitor can be destroyed while the fetch is suspended, so the QPointer is checked after
    // resuming before any member is touched.
    QPointer<UpsMonitor> self(this);
    _loading = true;
    ++_fetchesStarted;
    emit fetchStarted();
    emit changed();
    const UpsReading reading = co_await _fetcher();
    if (!self)
        co_return;
    applyReading(reading);
}

void UpsMonitor::applyReading(const UpsReading &reading)
{
    _lastOutcome = reading.values.outcome;
    // Settings are marked unreadable only when the values arrived, so a host that sends nothing
    // does not raise both warnings. The rows then use only the values' own limits.
    _settingsUnreadable = reading.values.outcome == ReadOutcome::Ok && reading.settings.outcome != ReadOutcome::Ok;
    // Only usable values update the last-good time. On failure the items are empty, so the rows
    // are rebuilt empty.
    if (reading.values.outcome == ReadOutcome::Ok)
        _lastGood = _clock();
    const QList<AlarmSetting> settings =
        reading.settings.outcome == ReadOutcome::Ok ? reading.settings.items : QList<AlarmSetting>();
    const QList<UpsMonitorItem> rows =
        buildRows(reading.values.items, settings, globals::tr(QStringLiteral("未知"), QStringLiteral("Unknown")));
    // A row already in alarm at the last fetch logs nothing again. A row that leaves alarm clears
    // its flag, so re-entering alarm logs once more. Names missing from the new rows keep their
    // old flag.
    _detectAlarmChanges(rows);
    _rows = rows;
    _loading = false;
    emit changed();
}

void UpsMonitor::_detectAlarmChanges(const QList<UpsMonitorItem> &rows)
{
    for (const UpsMonitorItem &row : rows) {
        const bool alarm = inAlarm(rowStatus(row));
        if (alarm && !_lastAlarm.value(row.name, false))
            _addAlarmLog(alarmMessage(row, globals::language() != QLatin1String("EN")));
        _lastAlarm.insert(row.name, alarm);
    }
}

void UpsMonitor::_addAlarmLog(const QString &message)
{
    // The newest entry goes first, and the oldest entries are dropped beyond kMaxLogEntries (10).
    _log.prepend(AlarmLog{_clock().toString(QStringLiteral("HH:mm:ss")), message});
    while (_log.size() > kMaxLogEntries)
        _log.removeLast();
    emit changed();
}

void UpsMonitor::setRowLimits(qsizetype row, double minLimit, double maxLimit)
{
    // An out-of-range row is ignored. The new limits last until the next applyReading replaces
    // _rows, and they skip alarm detection, so they log nothing.
    if (row < 0 || row >= _rows.size())
        return;
    _rows[row].minLimit = minLimit;
    _rows[row].maxLimit = maxLimit;
    emit changed();
}

} // namespace ups
