#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "history/Averages.h"
#include "history/HistoricalDataModel.h"
#include "history/HistoryDecoding.h"
#include "util/OrderedJson.h"

class ApiService;
class ReplyValue;

namespace history {

// One page of history asked of the host.
struct HistoryQuery
{
    qint64 from = 0;       // ms since the epoch
    qint64 to = 0;
    QString deviceId;
    int pageIndex = 0;     // counted from 0
    int pageSize = 24;
};

// One page as the host answered it.
struct HistoryPage
{
    enum class Outcome {
        Records,     // records and models hold the page
        NoRecords,   // "total" below 1
        Failed,      // status, transport, encoding or record shape; see error
    };
    Outcome outcome = Outcome::Failed;
    qint64 total = 0;
    HistoryRecords records;
    QList<HistoricalDataModel> models;
    QString error;
    bool statusFailed = false;   // the host answered with a status other than 200
    bool unreachable = false;    // no answer at all (transport error, time-out)
};

// A data history reply (compressed or plain "data") to a page; every record
// must be a data record.
HistoryPage readDataPage(const ReplyValue &reply);
// An alarm history reply; every record must be an alarm record.
HistoryPage readAlarmPage(const ReplyValue &reply);
// The tolerant reader of the average queries: the records, or none.
HistoryRecords readAverageRecords(const ReplyValue &reply, QString *error = nullptr);

// The request properties of the four history functions, keys in the
// host's order.
OrderedJsonObject historyProperties(const HistoryQuery &query);
OrderedJsonObject averageProperties(const QString &deviceId, qint64 from, qint64 to, int pageSize);

inline constexpr int kHourlyAveragePageSize = 1440;
inline constexpr int kDailyAveragePageSize = 43200;

// Replies whose envelope text is at least this long are decoded on a worker
// thread, so a month of averages does not hold the window still.
inline constexpr qsizetype kOffThreadDecodeChars = 256 * 1024;

// The host's history functions: one method per function, each building the
// request and reading the reply into typed results. Never fails towards the
// caller; failures come back as values and are logged.
class HistoryApi
{
public:
    explicit HistoryApi(ApiService &api) : _api(api) {}

    // "read_subdevice_historical_data"; `gateway` is the device's parentId.
    QCoro::Task<HistoryPage> readHistoricalData(HistoryQuery query, QString gateway);
    // "read_subdevice_historical_alarm_data", to the selected gateway.
    QCoro::Task<HistoryPage> readHistoricalAlarmData(HistoryQuery query);
    // "read_daily_hourly_average" / "read_monthly_daily_average": every
    // average of [from, to) in one reply; an empty list on any failure.
    QCoro::Task<HistoryRecords> getHourlyAverages(QString deviceId, qint64 from, qint64 to, QString gateway);
    QCoro::Task<HistoryRecords> getDailyAverages(QString deviceId, qint64 from, qint64 to, QString gateway);

    // The statistics view's loaders: a month text "2024-05" / a day text
    // "2024-05-01". Nothing when the text is malformed (no request is sent).
    QCoro::Task<std::optional<QList<DailyAverage>>> loadDailyAverages(QString deviceId, QString gateway,
                                                                      QString monthText);
    QCoro::Task<std::optional<QList<HourlyAverage>>> loadHourlyAverages(QString deviceId, QString gateway,
                                                                        QString dayText);

private:
    QCoro::Task<HistoryRecords> averages(QString functionId, QString deviceId, qint64 from, qint64 to,
                                         int pageSize, QString gateway);
    ApiService &_api;
};

} // namespace history
