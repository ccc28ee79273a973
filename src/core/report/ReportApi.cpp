#include "report/ReportApi.h"

#include <QJsonDocument>

#include "app/Globals.h"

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

QString rowBoundError(qsizetype maxRows)
{
    return globals::tr(QStringLiteral("报表行数超过上限 %1"), QStringLiteral("The report has more rows than the limit of %1"))
        .arg(maxRows);
}

QString byteBoundError(qint64 maxBytes)
{
    return globals::tr(QStringLiteral("报表数据超过上限 %1 MiB"), QStringLiteral("The report data exceeds the limit of %1 MiB"))
        .arg(maxBytes / (1024 * 1024));
}

namespace {
// What holding a record costs, roughly: its text, plus what a decoded
// object spends on each record beyond its text (measured with the alarm
// log's five-field rows). A host sending many tiny rows is bounded as surely
// as one sending a few fat ones.
constexpr qint64 kRecordOverheadBytes = 256;
qint64 recordBytes(const QJsonObject &record)
{
    return QJsonDocument(record).toJson(QJsonDocument::Compact).size() + kRecordOverheadBytes;
}
} // namespace

QCoro::Task<AllPages> fetchAllPages(PageFetcher fetch, int pageSize, PageProgress progress, PageBounds bounds)
{
    AllPages all;
    const int size = qMax(1, pageSize);
    const qsizetype maxRows = qMax<qsizetype>(1, bounds.maxRows);
    QList<QJsonObject> rows;
    qint64 bytes = 0;
    int expectedPages = 1;
    const auto stop = [&all](const QString &why) {
        all.error = why;
        all.pastBound = true;
    };
    for (int index = 0; index < expectedPages; ++index) {
        RowsPage page = co_await fetch(index, size);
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
            // More rows than the bound announced: refused before asking for
            // them. The host's first answer fixes the walk otherwise: a
            // total that grows meanwhile must not keep it going forever.
            if (page.total > maxRows) {
                stop(rowBoundError(maxRows));
                co_return all;
            }
            expectedPages = int((page.total + size - 1) / size);
        }
        // Checked before the page joins the others, so a refused walk never
        // holds more than one page past the bound.
        if (rows.size() + page.rows.size() > maxRows) {
            stop(rowBoundError(maxRows));
            co_return all;
        }
        for (const QJsonObject &record : std::as_const(page.rows))
            bytes += recordBytes(record);
        if (bytes > bounds.maxBytes) {
            stop(byteBoundError(bounds.maxBytes));
            co_return all;
        }
        const bool empty = page.rows.isEmpty();
        rows.append(std::move(page.rows));
        if (progress)
            progress(index + 1, expectedPages, rows.size(), all.total);
        if (empty)
            break;
    }
    all.rows = distinctInTimeOrder(rows);
    all.ok = true;
    co_return all;
}

} // namespace report
