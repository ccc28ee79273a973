#include "history/HistoryApi.h"

#include <QFuture>
#include <QJsonArray>
#include <QPromise>
#include <QThreadPool>

#include <memory>

#include <qcoro/qcorofuture.h>

#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "net/ReplyValue.h"
#include "util/Log.h"

namespace history {

namespace {

HistoryPage pageOf(const DecodedPage &decoded)
{
    HistoryPage page;
    page.total = decoded.total;
    page.error = decoded.error;
    page.statusFailed = decoded.statusFailed;
    switch (decoded.outcome) {
    case DecodedPage::Outcome::Records:
        page.outcome = HistoryPage::Outcome::Records;
        page.records = decoded.records;
        break;
    case DecodedPage::Outcome::NoRecords:
        page.outcome = HistoryPage::Outcome::NoRecords;
        break;
    case DecodedPage::Outcome::Failed:
        page.outcome = HistoryPage::Outcome::Failed;
        break;
    }
    return page;
}

bool isLarge(const ReplyValue &reply)
{
    const EnvelopeSource source = envelopeOfReply(reply);
    return source.envelope && source.envelope->isString()
        && source.envelope->toString().size() >= kOffThreadDecodeChars;
}

// Runs a pure decoder on a worker thread when the reply is large, inline
// otherwise. The decoders share no state, so nothing else needs guarding.
template <class R, class F>
QCoro::Task<R> decode(ReplyValue reply, F decoder)
{
    if (!isLarge(reply))
        co_return decoder(reply);
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, decoder, reply] {
        promise->addResult(decoder(reply));
        promise->finish();
    });
    co_return co_await future;
}

QString boundedForLog(const QString &text)
{
    constexpr qsizetype kMax = 4000;
    return text.size() <= kMax ? text : text.left(kMax) + QStringLiteral("…");
}

} // namespace

HistoryPage readDataPage(const ReplyValue &reply)
{
    HistoryPage page = pageOf(decodeReply(reply));
    if (page.outcome != HistoryPage::Outcome::Records)
        return page;
    std::optional<QList<HistoricalDataModel>> models = modelsFromRecords(page.records);
    if (!models) {
        allDataRecords(page.records, &page.error);
        page.outcome = HistoryPage::Outcome::Failed;
        page.records.clear();
        return page;
    }
    page.models = std::move(*models);
    return page;
}

HistoryPage readAlarmPage(const ReplyValue &reply)
{
    HistoryPage page = pageOf(decodeReply(reply));
    if (page.outcome != HistoryPage::Outcome::Records)
        return page;
    std::optional<QList<HistoricalDataModel>> models = modelsFromAlarmRecords(page.records);
    if (!models) {
        allAlarmRecords(page.records, &page.error);
        page.outcome = HistoryPage::Outcome::Failed;
        page.records.clear();
        return page;
    }
    page.models = std::move(*models);
    return page;
}

HistoryRecords readAverageRecords(const ReplyValue &reply, QString *error)
{
    const DecodedPage decoded = decodeReply(reply);
    if (decoded.outcome == DecodedPage::Outcome::Failed && error)
        *error = decoded.error;
    return decoded.outcome == DecodedPage::Outcome::Records ? decoded.records : HistoryRecords();
}

OrderedJsonObject historyProperties(const HistoryQuery &query)
{
    OrderedJsonObject properties;
    properties.insert(QStringLiteral("from_date_time"), query.from)
        .insert(QStringLiteral("to_date_time"), query.to)
        .insert(QStringLiteral("subdevice_id"), query.deviceId)
        .insert(QStringLiteral("paging"), true)
        .insert(QStringLiteral("firstPageIndex"), query.pageIndex)
        .insert(QStringLiteral("pageSize"), query.pageSize)
        .insert(QStringLiteral("interval"), 0);
    return properties;
}

OrderedJsonObject averageProperties(const QString &deviceId, qint64 from, qint64 to, int pageSize)
{
    OrderedJsonObject properties;
    properties.insert(QStringLiteral("from_date_time"), from)
        .insert(QStringLiteral("to_date_time"), to)
        .insert(QStringLiteral("subdevice_id"), deviceId)
        .insert(QStringLiteral("paging"), false)
        .insert(QStringLiteral("firstPageIndex"), 0)
        .insert(QStringLiteral("pageSize"), pageSize)
        .insert(QStringLiteral("interval"), 0);
    return properties;
}

QCoro::Task<HistoryPage> HistoryApi::readHistoricalData(HistoryQuery query, QString gateway)
{
    const OrderedJsonObject properties = historyProperties(query);
    const ReplyValue reply = co_await _api.invokeFunctions(
        QString::fromLatin1(FunctionIds::ReadSubdeviceHistoricalData), properties, gateway);
    HistoryPage page = co_await decode<HistoryPage>(reply, &readDataPage);
    page.unreachable = reply.isError();
    switch (page.outcome) {
    case HistoryPage::Outcome::Records:
        logPayload(QStringLiteral("test read sub device historical data") + QString::number(page.records.size()));
        break;
    case HistoryPage::Outcome::NoRecords:
        break;
    case HistoryPage::Outcome::Failed:
        logLine(page.statusFailed ? page.error : QStringLiteral("History data not decoded: ") + page.error);
        break;
    }
    co_return page;
}

QCoro::Task<HistoryPage> HistoryApi::readHistoricalAlarmData(HistoryQuery query)
{
    const OrderedJsonObject properties = historyProperties(query);
    const ReplyValue reply = co_await _api.invokeFunctions(
        QString::fromLatin1(FunctionIds::ReadSubdeviceHistoricalAlarmData), properties,
        QString::fromLatin1(GatewaySelectors::None));
    HistoryPage page = co_await decode<HistoryPage>(reply, &readAlarmPage);
    page.unreachable = reply.isError();
    switch (page.outcome) {
    case HistoryPage::Outcome::Records: {
        QJsonArray list;
        for (const QJsonObject &record : std::as_const(page.records))
            list.append(record);
        logPayload(boundedForLog(compactJson(list)));
        break;
    }
    case HistoryPage::Outcome::NoRecords:
        break;
    case HistoryPage::Outcome::Failed:
        logLine(page.statusFailed ? page.error : QStringLiteral("解压失败:") + page.error);
        break;
    }
    co_return page;
}

QCoro::Task<HistoryRecords> HistoryApi::averages(QString functionId, QString deviceId, qint64 from, qint64 to,
                                                 int pageSize, QString gateway)
{
    const OrderedJsonObject properties = averageProperties(deviceId, from, to, pageSize);
    const ReplyValue reply = co_await _api.invokeFunctions(functionId, properties, gateway);
    const EnvelopeSource source = envelopeOfReply(reply);
    if (!source.envelope) {
        logLine(source.statusFailed ? QStringLiteral("Failed to fetch data")
                                    : QStringLiteral("Error resolving data: ") + source.error);
        co_return HistoryRecords();
    }
    const DecodedPage decoded = co_await decode<DecodedPage>(
        reply, [](const ReplyValue &r) { return decodeReply(r); });
    if (decoded.outcome == DecodedPage::Outcome::Failed) {
        logLine(QStringLiteral("Error parsing data: ") + decoded.error);
        co_return HistoryRecords();
    }
    co_return decoded.records;
}

QCoro::Task<HistoryRecords> HistoryApi::getHourlyAverages(QString deviceId, qint64 from, qint64 to, QString gateway)
{
    return averages(QString::fromLatin1(FunctionIds::ReadDailyHourlyAverage), deviceId, from, to,
                    kHourlyAveragePageSize, gateway);
}

QCoro::Task<HistoryRecords> HistoryApi::getDailyAverages(QString deviceId, qint64 from, qint64 to, QString gateway)
{
    return averages(QString::fromLatin1(FunctionIds::ReadMonthlyDailyAverage), deviceId, from, to,
                    kDailyAveragePageSize, gateway);
}

QCoro::Task<std::optional<QList<DailyAverage>>> HistoryApi::loadDailyAverages(QString deviceId, QString gateway,
                                                                              QString monthText)
{
    const auto range = monthRange(monthText);
    if (!range)
        co_return std::nullopt;
    const HistoryRecords records = co_await getDailyAverages(deviceId, range->first, range->second, gateway);
    co_return dailyAveragesFromRecords(records);
}

QCoro::Task<std::optional<QList<HourlyAverage>>> HistoryApi::loadHourlyAverages(QString deviceId, QString gateway,
                                                                                QString dayText)
{
    const auto range = dayRange(dayText);
    if (!range)
        co_return std::nullopt;
    const HistoryRecords records = co_await getHourlyAverages(deviceId, range->first, range->second, gateway);
    co_return hourlyAveragesFromRecords(records);
}

} // namespace history
