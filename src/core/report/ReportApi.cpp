#include "report/ReportApi.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "report/ReportRows.h"
#include "report/ReportTables.h"
#include "util/Log.h"

namespace report {

namespace {

RowsPage failed(const QString &why)
{
    RowsPage page;
    page.error = why;
    return page;
}

} // namespace

RowsPage readRowsPage(const ReplyValue &reply)
{
    if (reply.isError()) {
        RowsPage page = failed(reply.errorMessage());
        page.noAnswer = reply.statusCode() == 0;
        return page;
    }
    if (!reply.isJson())
        return failed(QStringLiteral("not a data reply: ") + reply.rawText().left(80));
    QJsonValue value = reply.jsonValue();
    if (value.isObject() && value.toObject().contains(QLatin1String("status"))) {
        const QJsonObject outer = value.toObject();
        if (outer.value(QLatin1String("status")).toInt(-1) != 200)
            return failed(QStringLiteral("status ") + jsonValueText(outer.value(QLatin1String("status"))));
        value = outer.value(QLatin1String("result"));
    }
    if (value.isArray()) {
        if (value.toArray().isEmpty())
            return failed(QStringLiteral("empty result"));
        value = value.toArray().first();
    }
    if (value.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        if (!doc.isObject())
            return failed(QStringLiteral("envelope is not a JSON object"));
        value = doc.object();
    }
    if (!value.isObject() || !value.toObject().value(QLatin1String("total")).isDouble())
        return failed(QStringLiteral("no paged data envelope"));
    const QJsonObject envelope = value.toObject();
    RowsPage page;
    page.total = envelope.value(QLatin1String("total")).toInteger();
    if (page.total < 1) {
        page.outcome = RowsPage::Outcome::NoData;
        return page;
    }
    QJsonValue data = envelope.value(QLatin1String("data"));
    if (data.isString()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8(), &error);
        if (!doc.isArray()) {
            logLine(QStringLiteral("解压失败:") + error.errorString());
            return failed(QStringLiteral("undecodable data: ") + error.errorString());
        }
        data = doc.array();
    }
    if (!data.isArray())
        return failed(QStringLiteral("data is not a list"));
    for (const QJsonValue &element : data.toArray()) {
        if (element.isObject())
            page.rows.append(element.toObject());
    }
    page.outcome = RowsPage::Outcome::Rows;
    return page;
}

QCoro::Task<RowsPage> ReportApi::readHistoricalAlarmData(AlarmLogQuery query)
{
    QJsonObject properties;
    properties.insert(QStringLiteral("from_date_time"), query.fromMillis);
    properties.insert(QStringLiteral("to_date_time"), query.toMillis);
    properties.insert(QStringLiteral("paging"), true);
    properties.insert(QStringLiteral("firstPageIndex"), query.pageIndex);
    properties.insert(QStringLiteral("pageSize"), query.pageSize);
    properties.insert(QStringLiteral("interval"), 0);
    const ReplyValue reply = co_await _api.invokeFunctions(QString::fromLatin1(FunctionIds::ReadHistoricalAlarmData),
                                                           properties, QString());
    co_return readRowsPage(reply);
}

QCoro::Task<RowsPage> ReportApi::readDeviceHistory(DeviceQuery query)
{
    const bool alarms = isAlarmCategory(query.category);
    QJsonObject properties;
    properties.insert(QStringLiteral("from_date_time"), query.fromMillis);
    properties.insert(QStringLiteral("to_date_time"), query.toMillis);
    properties.insert(QStringLiteral("subdevice_id"), query.deviceId);
    properties.insert(QStringLiteral("paging"), true);
    properties.insert(QStringLiteral("firstPageIndex"), query.pageIndex);
    properties.insert(QStringLiteral("pageSize"), query.pageSize);
    properties.insert(QStringLiteral("interval"), 0);
    const QString functionId = QString::fromLatin1(alarms ? FunctionIds::ReadSubdeviceHistoricalAlarmData
                                                          : FunctionIds::ReadSubdeviceHistoricalData);
    const ReplyValue reply = co_await _api.invokeFunctions(functionId, properties, alarms ? QString() : query.parentId);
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
