#include "report/ReportApi.h"

#include "history/HistoryApi.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "report/ReportRows.h"
#include "report/ReportTables.h"
#include "util/Log.h"

namespace report {

RowsPage readRowsPage(const ReplyValue &reply)
{
    const history::DecodedPage decoded = history::decodeReply(reply);
    RowsPage page;
    page.total = decoded.total;
    page.noAnswer = reply.isError() && reply.statusCode() == 0;
    switch (decoded.outcome) {
    case history::DecodedPage::Outcome::Records:
        page.outcome = RowsPage::Outcome::Rows;
        page.rows = decoded.records;
        break;
    case history::DecodedPage::Outcome::NoRecords:
        page.outcome = RowsPage::Outcome::NoData;
        break;
    case history::DecodedPage::Outcome::Failed:
        page.error = reply.isError() ? reply.errorMessage() : decoded.error;
        if (!decoded.statusFailed && !reply.isError())
            logLine(QStringLiteral("解压失败:") + decoded.error);
        break;
    }
    return page;
}

OrderedJsonObject alarmLogProperties(const AlarmLogQuery &query)
{
    OrderedJsonObject properties;
    properties.insert(QStringLiteral("from_date_time"), query.fromMillis)
        .insert(QStringLiteral("to_date_time"), query.toMillis)
        .insert(QStringLiteral("paging"), true)
        .insert(QStringLiteral("firstPageIndex"), query.pageIndex)
        .insert(QStringLiteral("pageSize"), query.pageSize)
        .insert(QStringLiteral("interval"), 0);
    return properties;
}

namespace {
history::HistoryQuery historyQueryOf(const ReportApi::DeviceQuery &query)
{
    history::HistoryQuery asked;
    asked.from = query.fromMillis;
    asked.to = query.toMillis;
    asked.deviceId = query.deviceId;
    asked.pageIndex = query.pageIndex;
    asked.pageSize = query.pageSize;
    return asked;
}
} // namespace

QCoro::Task<RowsPage> ReportApi::readHistoricalAlarmData(AlarmLogQuery query)
{
    const OrderedJsonObject properties = alarmLogProperties(query);
    const ReplyValue reply = co_await _api.invokeFunctions(QString::fromLatin1(FunctionIds::ReadHistoricalAlarmData),
                                                           properties, QString());
    co_return readRowsPage(reply);
}

QCoro::Task<RowsPage> ReportApi::readSubdeviceHistoricalData(DeviceQuery query)
{
    const OrderedJsonObject properties = history::historyProperties(historyQueryOf(query));
    const ReplyValue reply = co_await _api.invokeFunctions(
        QString::fromLatin1(FunctionIds::ReadSubdeviceHistoricalData), properties, query.parentId);
    // A report lists what the host sent; a record short of a value shows
    // "-" in its cell rather than losing the whole page.
    co_return readRowsPage(reply);
}

QCoro::Task<RowsPage> ReportApi::readDeviceHistory(DeviceQuery query)
{
    if (!isAlarmCategory(query.category))
        co_return co_await readSubdeviceHistoricalData(query);
    const OrderedJsonObject properties = history::historyProperties(historyQueryOf(query));
    const ReplyValue reply = co_await _api.invokeFunctions(
        QString::fromLatin1(FunctionIds::ReadSubdeviceHistoricalAlarmData), properties, QString());
    co_return readRowsPage(reply);
}

QCoro::Task<AllPages> fetchAllPages(PageFetcher fetch, int pageSize, PageProgress progress)
{
    AllPages all;
    const int size = qMax(1, pageSize);
    QList<QJsonObject> rows;
    int expectedPages = 1;
    for (int index = 0; index < expectedPages; ++index) {
        const RowsPage page = co_await fetch(index, size);
        if (page.outcome == RowsPage::Outcome::Failed) {
            all.error = page.error;
            all.noAnswer = page.noAnswer;
            co_return all;
        }
        ++all.pagesFetched;
        if (page.outcome == RowsPage::Outcome::NoData)
            break;
        if (index == 0) {
            all.total = page.total;
            // The host's first answer fixes the walk: a total that grows
            // meanwhile must not keep it going forever.
            expectedPages = int(qMin<qint64>((page.total + size - 1) / size, 1000000));
        }
        rows.append(page.rows);
        if (progress)
            progress(index + 1, expectedPages, rows.size(), all.total);
        if (page.rows.isEmpty())
            break;
    }
    all.rows = distinctInTimeOrder(rows);
    all.ok = true;
    co_return all;
}

} // namespace report
