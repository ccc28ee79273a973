#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "bean/DeviceDetail.h"
#include "history/ExportRecords.h"
#include "history/HistoricalDataModel.h"
#include "history/HistoryApi.h"

// The history section of a device detail page without its widgets: the time
// range, the paging rules, the query settings, which function a category
// asks, and what a reply changes. Only the reply of the latest query is
// applied, so the rows always belong to the page the counter names.
class HistoryController : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    HistoryController(ApiService &api, DeviceDetail device, QString category, Clock clock = {},
                      QObject *parent = nullptr);

    static bool isAlarmCategory(const QString &category);
    bool isAlarmHistory() const { return isAlarmCategory(_category); }

    // --- range ------------------------------------------------------------
    QDateTime startTime() const { return _start; }
    QDateTime endTime() const { return _end; }
    QString startText() const { return _startText; }
    QString endText() const { return _endText; }
    void initTime();
    // Minutes precision, seconds zero; no order check (the host gets the
    // range as picked).
    void setStartTime(const QDateTime &time);
    void setEndTime(const QDateTime &time);

    // --- paging -----------------------------------------------------------
    int pageSize() const { return _pageSize; }
    int currentPage() const { return _currentPage; }
    int totalPages() const { return _totalPages; }
    QString counterText() const;
    bool canPrevious() const { return _currentPage > 1; }
    bool canNext() const { return _currentPage < _totalPages; }
    bool canFirst() const { return canPrevious(); }
    bool canLast() const { return canNext(); }
    // Each moves the page when its rule allows and queries; otherwise nothing.
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();
    // The query settings dialog's Confirm: whole numbers, or 50 and 10.
    void applyQuerySettings(const QString &pageSizeText, const QString &totalPagesText);

    // --- data -------------------------------------------------------------
    const QList<QJsonObject> &historicalMapData() const { return _historicalMapData; }
    const QList<QJsonObject> &historicalDataForExport() const { return _export.records(); }
    const QList<HistoricalDataModel> &models() const { return _models; }
    // The request of the next query, as it would be sent.
    history::HistoryQuery currentQuery() const;
    QString gatewaySelector() const;

    // Sends the query for the current page; the returned task ends when its
    // reply has been handled (or dropped as stale).
    QCoro::Task<void> queryHistoryDataNow();
    int pendingQueries() const { return _pending; }

signals:
    void rangeChanged();
    void pagingChanged();
    void dataChanged();
    // "total" below 1: the page tells the operator there is no history.
    void noHistoryData();
    void queryFinished();
    // The latest query got no usable page: `unreachable` when the host did
    // not answer at all.
    void queryFailed(bool unreachable);

private:
    void moveTo(int page);

    history::HistoryApi _api;
    DeviceDetail _device;
    QString _category;
    Clock _clock;
    QDateTime _start;
    QDateTime _end;
    QString _startText;
    QString _endText;
    int _pageSize = 24;
    int _currentPage = 1;
    int _totalPages = 100;
    QList<QJsonObject> _historicalMapData;
    QList<HistoricalDataModel> _models;
    ExportRecords _export;
    quint64 _latestQuery = 0;
    int _pending = 0;
};
