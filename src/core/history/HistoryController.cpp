#include "history/HistoryController.h"

#include <QPointer>

#include "net/FunctionIds.h"
#include "util/Log.h"

namespace {

const QString kChipPattern = QStringLiteral("yyyy-MM-dd HH:mm");

QDateTime toMinute(const QDateTime &time)
{
    const QTime t = time.time();
    return QDateTime(time.date(), QTime(t.hour(), t.minute()), time.timeSpec());
}

int wholeNumberOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

HistoryController::HistoryController(ApiService &api, DeviceDetail device, QString category, Clock clock,
                                     QObject *parent)
    : QObject(parent)
    , _api(api)
    , _device(std::move(device))
    , _category(std::move(category))
    , _clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    _end = _clock();
    _start = _end.addSecs(-24 * 60 * 60);
    initTime();
}

bool HistoryController::isAlarmCategory(const QString &category)
{
    static const QStringList alarmCategories{
        QStringLiteral("SMOKE_DETECTOR"), QStringLiteral("DOOR_SENSOR"),    QStringLiteral("WATER_IMMERSION"),
        QStringLiteral("HUMAN_INVASION"), QStringLiteral("POWER_OUTAGE"),   QStringLiteral("FIRE_MONITORING"),
        QStringLiteral("CIRCUIT_BREAKER"),
    };
    return alarmCategories.contains(category);
}

void HistoryController::initTime()
{
    _startText = _start.toString(kChipPattern);
    _endText = _end.toString(kChipPattern);
    emit rangeChanged();
}

void HistoryController::setStartTime(const QDateTime &time)
{
    _start = toMinute(time);
    initTime();
}

void HistoryController::setEndTime(const QDateTime &time)
{
    _end = toMinute(time);
    initTime();
}

QString HistoryController::counterText() const
{
    return QString::number(_currentPage) + QStringLiteral(" / ") + QString::number(_totalPages);
}

void HistoryController::moveTo(int page)
{
    _currentPage = page;
    emit pagingChanged();
    queryHistoryDataNow();
}

void HistoryController::firstPage()
{
    if (canFirst())
        moveTo(1);
}

void HistoryController::previousPage()
{
    if (canPrevious())
        moveTo(_currentPage - 1);
}

void HistoryController::nextPage()
{
    if (canNext())
        moveTo(_currentPage + 1);
}

void HistoryController::lastPage()
{
    if (canLast())
        moveTo(_totalPages);
}

void HistoryController::applyQuerySettings(const QString &pageSizeText, const QString &totalPagesText)
{
    _pageSize = wholeNumberOr(pageSizeText, 50);
    _totalPages = wholeNumberOr(totalPagesText, 10);
    moveTo(1);
}

history::HistoryQuery HistoryController::currentQuery() const
{
    history::HistoryQuery query;
    query.from = _start.toMSecsSinceEpoch();
    query.to = _end.toMSecsSinceEpoch();
    query.deviceId = _device.id;
    query.pageIndex = _currentPage - 1;
    query.pageSize = _pageSize;
    return query;
}

QString HistoryController::gatewaySelector() const
{
    return isAlarmHistory() ? QString::fromLatin1(GatewaySelectors::None) : _device.parentId;
}

QCoro::Task<void> HistoryController::queryHistoryDataNow()
{
    logLine(QStringLiteral("queryHistoryDataNow,deviceType=") + _category + QStringLiteral(",name=") + _device.name);
    const history::HistoryQuery query = currentQuery();
    const bool alarms = isAlarmHistory();
    if (alarms) {
        _historicalMapData.clear();
        emit dataChanged();
    }
    // A newer query makes this one's reply stale, whatever order replies
    // come back in.
    const quint64 ticket = ++_latestQuery;
    ++_pending;
    QPointer<HistoryController> self(this);
    // co_await stays out of conditional expressions: GCC 12 mis-builds those.
    history::HistoryPage page;
    if (alarms)
        page = co_await _api.readHistoricalAlarmData(query);
    else
        page = co_await _api.readHistoricalData(query, _device.parentId);
    if (!self)
        co_return;
    --_pending;
    if (ticket != _latestQuery) {
        logLine(QStringLiteral("History reply for page %1 dropped: a newer query is pending").arg(query.pageIndex + 1));
        emit queryFinished();
        co_return;
    }
    switch (page.outcome) {
    case history::HistoryPage::Outcome::Records:
        _models = page.models;
        _historicalMapData = page.records;
        _export.merge(page.records);
        emit dataChanged();
        break;
    case history::HistoryPage::Outcome::NoRecords:
        emit noHistoryData();
        break;
    case history::HistoryPage::Outcome::Failed:
        emit queryFailed(page.unreachable);
        break;
    }
    emit queryFinished();
}
