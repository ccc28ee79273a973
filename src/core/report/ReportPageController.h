#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

#include "bean/DeviceDetailCustom.h"
#include "report/ReportTables.h"

class ApiService;

// The report page without its widgets: the time window, the page, the
// device selection, the two kinds of query and the rows they yield.
class ReportPageController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLastPage = 10;
    static constexpr int kPageSize = 50;

    explicit ReportPageController(ApiService &api, QObject *parent = nullptr);

    QDateTime start() const { return _start; }
    QDateTime end() const { return _end; }
    void setStart(const QDateTime &time) { _start = time; }
    void setEnd(const QDateTime &time) { _end = time; }
    static QString formatPickerTime(const QDateTime &time);   // "yyyy-MM-dd HH:mm"

    int currentPage() const { return _page; }
    const QList<DeviceDetailCustom> &selection() const { return _selection; }
    bool isMultiDeviceMode() const { return !_selection.isEmpty(); }
    // Replaces the selection and empties the results; the page stays.
    void setSelection(const QList<DeviceDetailCustom> &selection);

    const QList<QJsonObject> &historicalData() const { return _rows; }
    const QList<QJsonObject> &historicalDataForExport() const { return _exportRows; }
    bool isBusy() const { return _busy; }

    // Runs the query of the current mode and page.
    QCoro::Task<void> queryHistoryDataNow();
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();

    // The table of the current mode: captions and the text of each cell.
    struct Column
    {
        QString caption;
        std::function<QString(const QJsonObject &)> cell;
        bool wraps = false;   // alarm texts: two lines, then an ellipsis
    };
    QList<Column> columns() const;
    // The current rows decoded once into the texts of those columns.
    QList<QStringList> cellTexts() const;
    // The report of the current mode (PDF and spreadsheet layouts).
    report::ReportKind reportKind() const;
    QString spreadsheetFileName() const;   // "report_<start>_to_<end>.xlsx"
    QString pdfFileName() const;           // the same with ".pdf"

signals:
    void rowsChanged();
    void pageChanged(int page);
    void busyChanged(bool busy);
    // "无历史数据" / "No history data" and similar short notices.
    void notice(const QString &text);

private:
    QCoro::Task<void> _queryAlarmLog(int generation);
    QCoro::Task<void> _queryMultiDeviceHistoryData(int generation);
    void setBusy(bool busy);

    ApiService &_api;
    QDateTime _start;
    QDateTime _end;
    int _page = 1;
    QList<DeviceDetailCustom> _selection;
    QList<QJsonObject> _rows;
    QList<QJsonObject> _exportRows;
    int _generation = 0;
    bool _busy = false;
};
