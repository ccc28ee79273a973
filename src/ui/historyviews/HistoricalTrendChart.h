#pragma once

#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include "history/HistoricalDataModel.h"

class QChart;
class QChartView;
class QLabel;
class QStackedLayout;
class QToolButton;

// One history page as a line chart of temperature or humidity, plotted by
// index in the order received, with the time under every fifth point and
// the last one.
class HistoricalTrendChart : public QWidget
{
    Q_OBJECT
public:
    enum class Choice { Temperature = 0, Humidity = 1 };

    explicit HistoricalTrendChart(const QList<HistoricalDataModel> &models, QWidget *parent = nullptr);

    void setModels(const QList<HistoricalDataModel> &models);
    Choice choice() const { return _choice; }
    void setChoice(Choice choice);

    // What is drawn, for tests and screenshots.
    static QStringList timeLabels(const QList<HistoricalDataModel> &models);
    QList<QPointF> plottedPoints() const;
    QString axisTitle() const;
    QString unit() const;
    int step() const;
    QColor seriesColor() const;
    // The tooltip line of the point at `index`.
    QString tooltipLine(int index) const;
    bool isEmptyShown() const;
    QToolButton *temperatureTab() const { return _tempTab; }
    QToolButton *humidityTab() const { return _humiTab; }
    QChartView *chartView() const { return _view; }

private:
    void rebuild();
    void retranslate();
    void styleTabs();
    void onHovered(const QPointF &point, bool state);

    QList<HistoricalDataModel> _models;
    Choice _choice = Choice::Temperature;
    QStackedLayout *_stack = nullptr;
    QLabel *_empty = nullptr;
    QWidget *_content = nullptr;
    QToolButton *_tempTab = nullptr;
    QToolButton *_humiTab = nullptr;
    QChartView *_view = nullptr;
};
