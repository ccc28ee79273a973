#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "ups/UpsModels.h"

class ApiService;
class QTimer;

namespace ups {

// Both answers of one fetch.
struct UpsReading
{
    ReadResult<UpsModel> values;
    ReadResult<AlarmSetting> settings;
};

// Values first, then (after that answer) the alarm settings.
QCoro::Task<UpsReading> fetchReading(ApiService *api, QString deviceId);

// The UPS page's state and rules without a screen: the rows, the violation
// log since opening, the countdown refresh and what the operator must be told
// when the host does not deliver.
class UpsMonitor : public QObject
{
    Q_OBJECT
public:
    using Fetcher = std::function<QCoro::Task<UpsReading>()>;
    using Clock = std::function<QDateTime()>;

    explicit UpsMonitor(Fetcher fetcher, Clock clock = {}, QObject *parent = nullptr);

    // Fetches at once and starts the one-second countdown.
    void start();
    void stop();
    bool running() const;

    // One second passed.
    void tick();
    // Any other value than the offered intervals is ignored.
    void setRefreshInterval(int seconds);
    // "Refresh": countdown back to the interval and a fetch now.
    void refreshNow();

    // What a fetch does once both answers are in.
    void applyReading(const UpsReading &reading);
    // The limit dialog's save: the displayed row only, until the next fetch.
    void setRowLimits(qsizetype row, double minLimit, double maxLimit);

    const QList<UpsMonitorItem> &rows() const { return _rows; }
    const QList<AlarmLog> &alarmLog() const { return _log; }
    bool loading() const { return _loading; }
    int refreshInterval() const { return _interval; }
    int countdown() const { return _countdown; }
    int fetchesStarted() const { return _fetchesStarted; }

    // The last fetch's outcome of the values; Ok before any.
    ReadOutcome lastOutcome() const { return _lastOutcome; }
    bool settingsUnreadable() const { return _settingsUnreadable; }
    // When the host last answered with usable values.
    std::optional<QDateTime> lastGoodReading() const { return _lastGood; }

signals:
    void changed();
    void fetchStarted();

private:
    QCoro::Task<void> _fetchUpsConfig();
    void _detectAlarmChanges(const QList<UpsMonitorItem> &rows);
    void _addAlarmLog(const QString &message);

    Fetcher _fetcher;
    Clock _clock;
    QTimer *_timer;
    QList<UpsMonitorItem> _rows;
    QList<AlarmLog> _log;
    QHash<QString, bool> _lastAlarm;
    bool _loading = true;
    int _interval = kDefaultInterval;
    int _countdown = kDefaultInterval;
    int _fetchesStarted = 0;
    ReadOutcome _lastOutcome = ReadOutcome::Ok;
    bool _settingsUnreadable = false;
    std::optional<QDateTime> _lastGood;
};

} // namespace ups
