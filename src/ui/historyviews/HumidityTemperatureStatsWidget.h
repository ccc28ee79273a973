#pragma once

#include <QDate>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "historyviews/DataTableGenerator.h"
#include "history/THStatistics.h"

class QButtonGroup;
class QLabel;
class QComboBox;
class QStackedWidget;
class QTableView;
class QToolButton;
class QVBoxLayout;

// The hourly averages of one day as two curves over 0..23 h and 0..100.
class HourlyAverageChart : public QWidget
{
    Q_OBJECT
public:
    explicit HourlyAverageChart(const QList<HourlyAverage> &hours, QWidget *parent = nullptr);
    // The hours sorted by hour, as drawn.
    const QList<HourlyAverage> &points() const { return _points; }
    // The tooltip of the point nearest to `pos`, or empty.
    QString tooltipAt(const QPoint &pos) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QRectF plotRect() const;
    QPointF toPixel(double hour, double value) const;
    QList<HourlyAverage> _points;
};

// The "Table" tab of a temperature and humidity sensor: the page's records,
// daily and hourly averages with their dialogs and export, and the page's
// analysis.
class HumidityTemperatureStatsWidget : public QWidget
{
    Q_OBJECT
public:
    HumidityTemperatureStatsWidget(const QList<QJsonObject> &records, DataTableGenerator::DailyLoader daily,
                                   DataTableGenerator::HourlyLoader hourly, QWidget *parent = nullptr,
                                   QDate today = QDate::currentDate());

    // Another page of records: the history and analysis tabs follow it; the
    // tab, the month, the selected day and the averages stay.
    void setRecords(const QList<QJsonObject> &records);
    const QList<QJsonObject> &records() const { return _records; }

    int tab() const { return _tab; }
    void setTab(int tab);
    int year() const { return _year; }
    int month() const { return _month; }
    void setYearMonth(int year, int month);
    const QList<DailyAverage> &dailyAverages() const { return _daily; }
    const QList<HourlyAverage> &hourlyAverages() const { return _hourly; }
    std::optional<QDate> selectedDay() const { return _selectedDay; }
    QDialog *openDialog() const { return _dialog; }
    QComboBox *yearBox() const { return _yearBox; }
    QComboBox *monthBox() const { return _monthBox; }

    // --- operations -----------------------------------------------------
    // "Table" of a day row: select it and load its hours.
    QCoro::Task<void> selectDay(QDate day);
    // "Chart" of a day row: its hours are loaded first so the chart shows that day.
    QCoro::Task<void> openDayChart(DailyAverage day);

private:
    QString _currentMonthStr() const;
    QCoro::Task<void> _loadDailyAverages();
    QCoro::Task<void> _loadHourlyAverages(std::optional<QString> day = std::nullopt);
    thstats::AnalysisData _calculateAnalysis() const;
    void _showHourDetailDialog(const HourlyAverage &hour);
    void _showHourlyAnalysisDialog(const DailyAverage &day);
    // Returns the path written, or empty.
    QString _exportAveragesData();

    void buildUi();
    void retranslate();
    void redraw();
    void rebuildHistory();
    void rebuildAverages();
    void rebuildAnalysis();
    QWidget *emptyText(QWidget *parent) const;
    void showDialog(QDialog *dialog);

    QList<QJsonObject> _records;
    DataTableGenerator::DailyLoader _dailyLoader;
    DataTableGenerator::HourlyLoader _hourlyLoader;
    QDate _today;
    int _tab = 0;
    int _year;
    int _month;
    QList<DailyAverage> _daily;
    QList<HourlyAverage> _hourly;
    std::optional<QDate> _selectedDay;

    QPointer<QDialog> _dialog;
    QList<QToolButton *> _tabButtons;
    QStackedWidget *_stack = nullptr;
    QWidget *_historyPage = nullptr;
    QWidget *_averagesPage = nullptr;
    QWidget *_analysisPage = nullptr;
    QComboBox *_yearBox = nullptr;
    QComboBox *_monthBox = nullptr;
    QToolButton *_exportButton = nullptr;
    QWidget *_lists = nullptr;
    QLabel *_monthCaption = nullptr;
};
