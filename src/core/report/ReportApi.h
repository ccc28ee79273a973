#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"
#include "report/XlsxWriter.h"
#include "util/OrderedJson.h"

class ApiService;

// The report's host functions: the host's alarm log, a device's history for
// the merged table, and walking every page of a range for full exports.
namespace report {

// One page of a paged data reply, read.
struct RowsPage
{
    enum class Outcome {
        Rows,     // "total" >= 1 (rows may still be empty past the last page)
        NoData,   // "total" below 1
        Failed,   // no answer, or one that is not a paged data reply
    };
    Outcome outcome = Outcome::Failed;
    QString error;            // why, for Failed
    bool noAnswer = false;    // Failed because nothing came back (unreachable, time-out)
    qint64 total = 0;
    QList<QJsonObject> rows;
};

// Reads a host function reply carrying the paged data envelope.
RowsPage readRowsPage(const ReplyValue &reply);

struct AlarmLogQuery
{
    qint64 fromMillis = 0;
    qint64 toMillis = 0;
    int pageIndex = 0;   // from 0
    int pageSize = 50;
};

// "read_historical_alarm_data"'s properties, keys in the host's order.
OrderedJsonObject alarmLogProperties(const AlarmLogQuery &query);

class ReportApi
{
public:
    explicit ReportApi(ApiService &api) : _api(api) {}

    // "read_historical_alarm_data" for the current gateway.
    QCoro::Task<RowsPage> readHistoricalAlarmData(AlarmLogQuery query);

    struct DeviceQuery
    {
        QString deviceId;
        QString parentId;    // the gateway selector of the sample history
        QString category;
        qint64 fromMillis = 0;
        qint64 toMillis = 0;
        int pageIndex = 0;
        int pageSize = 50;
    };
    // The report page's multi-device query: "read_subdevice_historical_data"
    // to the device's parentId whatever its category; what the host keeps
    // for an alarm-only device is the host's to answer.
    QCoro::Task<RowsPage> readSubdeviceHistoricalData(DeviceQuery query);
    // One page of one device's history as its detail page reads it: the
    // alarm history for the alarm categories, the samples for the others.
    QCoro::Task<RowsPage> readDeviceHistory(DeviceQuery query);

private:
    ApiService &_api;
};

// Every page of a range, asked one after another until the host's total is
// reached or a page comes back empty. What the walk takes in is bounded
// across all pages and checked as each page arrives: a host announcing a
// larger total than the bound is refused before the second page, and one
// that keeps sending full pages is cut off at the bound, whatever its pages
// hold and whatever total it named.
struct PageBounds
{
    qsizetype maxRows = kMaxSheetRows;        // one sheet's rows
    qint64 maxBytes = 96LL * 1024 * 1024;     // the rows' text and per-record cost
};

struct AllPages
{
    bool ok = false;
    QString error;
    bool noAnswer = false;
    bool pastBound = false;   // refused at a bound of PageBounds; error names it
    qint64 total = 0;
    int pagesFetched = 0;
    QList<QJsonObject> rows;   // each record once, in time order
};

using PageFetcher = std::function<QCoro::Task<RowsPage>(int pageIndex, int pageSize)>;
using PageProgress = std::function<void(int pagesDone, int pagesExpected, qsizetype rows, qint64 total)>;

QCoro::Task<AllPages> fetchAllPages(PageFetcher fetch, int pageSize, PageProgress progress = {},
                                    PageBounds bounds = {});

// The operator's words for a walk stopped at a bound.
QString rowBoundError(qsizetype maxRows);
QString byteBoundError(qint64 maxBytes);

} // namespace report
