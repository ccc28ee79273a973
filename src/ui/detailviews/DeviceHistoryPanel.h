#pragma once

#include <QString>
#include <QWidget>

#include "bean/DeviceDetail.h"

class ApiService;
class HistoricalTrendChart;
class HistoryController;
class HistoryQueryBar;
class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// "HISTORICAL DATA" on the detail page: the query row, the chart / table
// switch of a temperature and humidity sensor, and the view of the current
// page of records, driven by the page's HistoryController. The view follows
// the controller: a spinner while the first page is on its way, a notice
// with Retry when a query got nothing usable.
class DeviceHistoryPanel : public QWidget
{
    Q_OBJECT
public:
    // `api` serves the statistics view's average loaders; `category` is the
    // device's product type.
    DeviceHistoryPanel(HistoryController &history, ApiService &api, const DeviceDetail &device,
                       const QString &category, QWidget *parent = nullptr);

    // The entry changed: the next view is built for this category.
    void setCategory(const QString &category);
    void placeQueryActions(int pageWidth);

    int viewChoice() const { return _viewChoice; }   // 0 chart, 1 table
    void setViewChoice(int choice);
    QWidget *historyView() const { return _view; }
    HistoricalTrendChart *trendChart() const;
    HistoryQueryBar *queryBar() const { return _bar; }

signals:
    // A dialog of the query row, for the page to open.
    void dialogReady(QDialog *dialog);
    // Retry on the failure notice: the panel asks for the page again, the
    // page may want to read the rest afresh too.
    void retryRequested();

private:
    void retranslate();
    void rebuildView();
    void onQueryFailed(bool unreachable);
    QWidget *buildFailureNotice();
    QWidget *buildEmptyNotice();
    QWidget *buildTable();
    void styleTabs();
    void exportRecords();
    void printRecords();

    HistoryController &_history;
    ApiService &_api;
    DeviceDetail _device;
    QString _category;
    int _viewChoice = 0;
    // The last query failed and no data came since: a rebuild (another
    // language, say) shows the notice again, not a spinner for nothing.
    bool _failed = false;
    bool _unreachable = false;
    // The host answered that the range holds no records, and nothing came
    // since: the table says so instead of waiting.
    bool _noRecords = false;
    QLabel *_heading = nullptr;
    HistoryQueryBar *_bar = nullptr;
    QWidget *_tabs = nullptr;
    QToolButton *_chartTab = nullptr;
    QToolButton *_tableTab = nullptr;
    QVBoxLayout *_viewBox = nullptr;
    QWidget *_view = nullptr;
};
