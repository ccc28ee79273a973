/*
 * Drives the report page without its widgets: a time window, a page number from 1 to kLastPage,
 * and a device selection whose emptiness picks the query. With no devices it reads one page of the
 * host's alarm log; with devices it asks for each selected device's page and merges the answers by
 * time. Each query takes a new _generation number and applies its reply only while that number is
 * still current, so a page change or setSelection drops late replies. Results go to _rows and
 * _exportRows before rowsChanged, and columns(), cellTexts() and reportKind() follow the current
 * mode.
 */
#include "report/ReportPageController.h"

#include <QPointer>

#include <vector>

#include "app/Globals.h"
#include "report/ReportApi.h"
#include "report/ReportFormat.h"
#include "report/ReportRows.h"
#include "util/Log.h"

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Short PDF-style time of the alarm's "timestamp"; "-" when it is missing or not an integer.
QString alarmTime(const QJsonObject &row)
{
    return report::defaultFormatTime(row, key("timestamp"));
}

// "c" wins whenever the key is present, even as null, which prints "-" rather than falling back to
// "timestamp".
QString multiTime(const QJsonObject &row)
{
    return report::longTimeText(row.contains(key("c")) ? row.value(key("c")) : row.value(key("timestamp")));
}

} // namespace

// The window opens one day (86400 s) before construction and ends at it.
ReportPageController::ReportPageController(ApiService &api, QObject *parent)
    : QObject(parent), _api(api), _start(QDateTime::currentDateTime().addSecs(-86400)),
      _end(QDateTime::currentDateTime())
{
}

QString ReportPageController::formatPickerTime(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The generation bump abandons any running query, so busy is cleared here; no new query starts
// until queryHistoryDataNow or a page method runs.
void ReportPageController::setSelection(const QList<DeviceDetailCustom> &selection)
{
    _selection = selection;
    _rows.clear();
    _exportRows.clear();
    ++_generation;   // a reply still on its way belongs to the old selection
    setBusy(false);
    emit rowsChanged();
}

void ReportPageController::setBusy(bool busy)
{
    if (_busy == busy)
        return;
    _busy = busy;
    emit busyChanged(busy);
}

QCoro::Task<void> ReportPageController::queryHistoryDataNow()
{
    // The table empties before the request goes out, so it stays blank while busy and after a
    // NoData or Failed reply.
    _rows.clear();
    _exportRows.clear();
    emit rowsChanged();
    // Only the newest query may fill the table: an older reply arriving
    // late would show rows of another page under this page's number.
    const int generation = ++_generation;
    setBusy(true);
    if (isMultiDeviceMode())
        co_await _queryMultiDeviceHistoryData(generation);
    else
        co_await _queryAlarmLog(generation);
}

QCoro::Task<void> ReportPageController::_queryAlarmLog(int generation)
{
    // Tells whether the controller was destroyed while the request was pending; it is tested
    // before _generation is read.
    QPointer<ReportPageController> self(this);
    report::ReportApi api(_api);
    report::AlarmLogQuery query;
    query.fromMillis = _start.toMSecsSinceEpoch();
    query.toMillis = _end.toMSecsSinceEpoch();
    // The page number is 1-based, the host's index 0-based: page 3 asks for index 2, rows 100 to
    // 149 at 50 per page.
    query.pageIndex = _page - 1;
    query.pageSize = kPageSize;
    const report::RowsPage page = co_await api.readHistoricalAlarmData(query);
    if (!self || generation != _generation)
        co_return;
    // Only the newest query clears busy; an outdated reply leaves it to the query that replaced
    // it.
    setBusy(false);
    switch (page.outcome) {
    case report::RowsPage::Outcome::Rows:
        _rows = page.rows;
        // Appends the rows whose deviceId-timestamp key is not yet in _exportRows; that list was
        // emptied when this query began.
        report::addNewRows(_exportRows, page.rows);
        emit rowsChanged();
        break;
    case report::RowsPage::Outcome::NoData:
        emit notice(globals::tr("无历史数据", "No history data"));
        break;
    case report::RowsPage::Outcome::Failed:
        logLine(QStringLiteral("read_historical_alarm_data failed: ") + page.error);
        emit notice(globals::tr("查询失败：", "Query failed: ") + page.error);
        break;
    }
}

QCoro::Task<void> ReportPageController::_queryMultiDeviceHistoryData(int generation)
{
    QPointer<ReportPageController> self(this);
    report::ReportApi api(_api);
    // A copy, so devices.at(i) still names the device of pending[i] even if the selection changes
    // meanwhile.
    const QList<DeviceDetailCustom> devices = _selection;
    // Every device's request goes out at once; the table waits for all.
    std::vector<QCoro::Task<report::RowsPage>> pending;
    for (const DeviceDetailCustom &device : devices) {
        report::ReportApi::DeviceQuery query;
        query.deviceId = device.deviceDetail.id;
        query.parentId = device.deviceDetail.parentId;
        query.category = device.productType;
        query.fromMillis = _start.toMSecsSinceEpoch();
        query.toMillis = _end.toMSecsSinceEpoch();
        query.pageIndex = _page - 1;
        query.pageSize = kPageSize;
        pending.push_back(api.readSubdeviceHistoricalData(query));
    }
    QList<report::DeviceRows> perDevice;
    QStringList failed;
    for (int i = 0; i < int(pending.size()); ++i) {
        const report::RowsPage page = co_await std::move(pending[i]);
        if (!self)
            co_return;
        // A failing device is left out of the table and named in the notice while the others still
        // appear: with three devices and the second failing, the merge gets two lists and the
        // notice names the second.
        if (page.outcome == report::RowsPage::Outcome::Failed) {
            logLine(QStringLiteral("Multi-device query error: ") + page.error);
            failed << devices.at(i).deviceDetail.name;
            continue;
        }
        report::DeviceRows rows;
        rows.deviceId = devices.at(i).deviceDetail.id;
        rows.deviceName = devices.at(i).deviceDetail.name;
        rows.rows = page.rows;
        perDevice.append(rows);
    }
    // Checked only once every reply is in, so a superseded query still waits for all its devices
    // before giving up.
    if (generation != _generation)
        co_return;
    setBusy(false);
    // Each device's rows get its name and id and are sorted by time; the export list is the same
    // list.
    _rows = report::mergeByTime(perDevice);
    _exportRows = _rows;
    emit rowsChanged();
    // A failure notice takes precedence over the empty-table notice.
    if (!failed.isEmpty())
        emit notice(globals::tr("部分设备查询失败：", "Some devices could not be queried: ") + failed.join(QStringLiteral(", ")));
    else if (_rows.isEmpty())
        emit notice(globals::tr("无历史数据", "No history data"));
}

void ReportPageController::firstPage()
{
    _page = 1;
    emit pageChanged(_page);
    queryHistoryDataNow();
}

void ReportPageController::previousPage()
{
    // At page 1 nothing happens: no signal and no query.
    if (_page <= 1)
        return;
    --_page;
    emit pageChanged(_page);
    queryHistoryDataNow();
}

void ReportPageController::nextPage()
{
    // The cap is the fixed kLastPage (10), not a count reported by the host.
    if (_page >= kLastPage)
        return;
    ++_page;
    emit pageChanged(_page);
    queryHistoryDataNow();
}

void ReportPageController::lastPage()
{
    _page = kLastPage;
    emit pageChanged(_page);
    queryHistoryDataNow();
}

report::ReportKind ReportPageController::reportKind() const
{
    // Only the first selected device's category decides, so a mixed selection takes that device's
    // layout; first() is reached only in multi-device mode, where the selection is non-empty.
    if (!isMultiDeviceMode())
        return report::ReportKind::AlarmLog;
    return report::multiKindFor(_selection.first().productType);
}

QList<ReportPageController::Column> ReportPageController::columns() const
{
    // Each column's key is built once and captured; cellText gives "-" for missing, null or empty
    // values.
    const auto text = [](const char *name) {
        return [k = key(name)](const QJsonObject &row) { return report::cellText(row.value(k)); };
    };
    switch (reportKind()) {
    case report::ReportKind::MultiTempHumi:
        return {{globals::tr("时间", "Time"), multiTime},
                {globals::tr("设备名称", "Device Name"), text("deviceName")},
                {globals::tr("温度", "Temp"), text("t")},
                {globals::tr("湿度", "Humi"), text("h")}};
    case report::ReportKind::MultiOther:
        return {{globals::tr("时间", "Time"), multiTime},
                {globals::tr("设备名称", "Device Name"), text("deviceName")},
                {globals::tr("告警内容", "Alarm Content"), text("alarmMessage"), true}};
    // The alarm log's five columns match its spreadsheet headers in reportTable, device ID
    // included.
    default:
        return {{globals::tr("告警设备", "Alarm Device"), text("deviceName")},
                {globals::tr("设备地址", "Address"), text("address")},
                {globals::tr("告警内容", "Alarm Content"), text("alarmMessage"), true},
                {globals::tr("设备ID", "Device ID"), text("deviceId")},
                {globals::tr("告警时间", "Alarm Time"), alarmTime}};
    }
}

QList<QStringList> ReportPageController::cellTexts() const
{
    // Columns are built once per call, not per row; the result is row-major in column order.
    const QList<Column> table = columns();
    QList<QStringList> cells;
    cells.reserve(_rows.size());
    for (const QJsonObject &row : _rows) {
        QStringList texts;
        texts.reserve(table.size());
        for (const Column &column : table)
            texts.append(column.cell(row));
        cells.append(std::move(texts));
    }
    return cells;
}

QString ReportPageController::spreadsheetFileName() const
{
    return report::reportFileName(_start.toMSecsSinceEpoch(), _end.toMSecsSinceEpoch());
}

QString ReportPageController::pdfFileName() const
{
    QString name = spreadsheetFileName();
    // Drops the five characters of ".xlsx" before adding ".pdf".
    name.chop(5);
    return name + QStringLiteral(".pdf");
}
