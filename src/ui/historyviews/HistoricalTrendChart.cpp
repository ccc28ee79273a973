/*
 * Shows a sensor's history as a trend chart of either temperature or humidity, chosen by two side
 * tabs, with a placeholder page when there is no data. setModels, setChoice and retranslate all
 * end in rebuild(). That either switches the stacked layout to the placeholder, or styles the tabs
 * and builds a whole new QChart (smoothed area, line and dots, with axes snapped to steps of the
 * chosen measure) and swaps it into the view. Points sit at x equal to the record index, and
 * hovering maps x back to that index for the tooltip.
 */
#include "historyviews/HistoricalTrendChart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QEasingCurve>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QStackedLayout>
#include <QToolButton>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>

#include "app/Globals.h"
#include "theme/Theme.h"
#include "historyviews/HistoryIcons.h"

namespace {

// The chart's lines and labels in the theme's colours, on its card.
const QColor kLightGrey = theme::color(theme::Role::Border);
// Both colours are read once, when the file's statics are initialised, so they keep the theme's
// colours of that moment.
const QColor kGrey = theme::color(theme::Role::MutedText);

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// The curve drawn through the points, as a polyline fine enough to look
// smooth: a monotone cubic (Fritsch-Carlson), so it never swings above or
// below the points on either side of a segment. The line and the upper edge
// of the filled area are both this polyline, so the fill meets the line
// everywhere; a spline series would bend on its own control points, which
// an area series cannot follow.
QList<QPointF> smoothCurve(const QList<QPointF> &points, int stepsPerSegment = 12)
{
    const qsizetype n = points.size();
    // With fewer than three points there is nothing to bend: two are joined straight and one is a
    // lone dot.
    if (n < 3)
        return points;
    QList<qreal> secant(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const qreal dx = points[i + 1].x() - points[i].x();
        // Slope of each segment; a segment whose two points share an x gets slope 0 instead of a
        // division by zero.
        secant[i] = dx != 0 ? (points[i + 1].y() - points[i].y()) / dx : 0;
    }
    QList<qreal> tangent(n);
    // The end points take the slope of their only segment.
    tangent[0] = secant[0];
    tangent[n - 1] = secant[n - 2];
    for (qsizetype i = 1; i + 1 < n; ++i)
        tangent[i] = secant[i - 1] * secant[i] <= 0 ? 0 : (secant[i - 1] + secant[i]) / 2;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (secant[i] == 0) {
            // A flat segment forces flat tangents at both ends, so it is drawn as a level straight
            // line.
            tangent[i] = tangent[i + 1] = 0;
            continue;
        }
        const qreal a = tangent[i] / secant[i];
        const qreal b = tangent[i + 1] / secant[i];
        const qreal h = a * a + b * b;
        // Tangents too steep for the segment slope are scaled so that a² + b² becomes exactly 9,
        // which keeps the piece monotone; e.g. a = 4, b = 0 gives h = 16, t = 0.75 and a tangent
        // of 3 times the slope.
        if (h > 9) {
            const qreal t = 3 / std::sqrt(h);
            tangent[i] = t * a * secant[i];
            tangent[i + 1] = t * b * secant[i];
        }
    }
    QList<QPointF> curve;
    // Each of the n - 1 segments adds its start point and stepsPerSegment - 1 points inside it,
    // plus the final point: 5 points at 12 steps give 49.
    curve.reserve((n - 1) * stepsPerSegment + 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF p0 = points[i];
        const QPointF p1 = points[i + 1];
        const qreal dx = p1.x() - p0.x();
        curve.append(p0);
        for (int k = 1; k < stepsPerSegment; ++k) {
            const qreal t = qreal(k) / stepsPerSegment;
            const qreal t2 = t * t;
            const qreal t3 = t2 * t;
            // Cubic Hermite interpolation between p0 and p1; the tangents are slopes in y per x,
            // so they are multiplied by dx to become derivatives in t.
            const qreal y = (2 * t3 - 3 * t2 + 1) * p0.y() + (t3 - 2 * t2 + t) * dx * tangent[i]
                            + (-2 * t3 + 3 * t2) * p1.y() + (t3 - t2) * dx * tangent[i + 1];
            curve.append(QPointF(p0.x() + t * dx, y));
        }
    }
    curve.append(points.last());
    return curve;
}

} // namespace

HistoricalTrendChart::HistoricalTrendChart(const QList<HistoricalDataModel> &models, QWidget *parent)
    : QWidget(parent), _models(models)
{
    setObjectName(QStringLiteral("HistoricalTrendChart"));
    _stack = new QStackedLayout(this);

    _empty = new QLabel(this);
    _empty->setObjectName(QStringLiteral("trendEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setTextFormat(Qt::PlainText);
    theme::setRole(_empty, "emptyTitle");
    _stack->addWidget(_empty);

    _content = new QWidget(this);
    auto *row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *tabs = new QVBoxLayout();
    tabs->setSpacing(8);
    const auto makeTab = [this](Choice choice) {
        auto *tab = new QToolButton(_content);
        tab->setFixedSize(70, 64);
        tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tab->setIconSize(QSize(22, 22));
        tab->setCursor(Qt::PointingHandCursor);
        connect(tab, &QToolButton::clicked, this, [this, choice] { setChoice(choice); });
        return tab;
    };
    _tempTab = makeTab(Choice::Temperature);
    _tempTab->setObjectName(QStringLiteral("trendTempTab"));
    _humiTab = makeTab(Choice::Humidity);
    _humiTab->setObjectName(QStringLiteral("trendHumiTab"));
    tabs->addWidget(_tempTab);
    tabs->addWidget(_humiTab);
    tabs->addStretch();
    row->addLayout(tabs);

    auto *card = new QFrame(_content);
    card->setObjectName(QStringLiteral("trendCard"));
    card->setFixedHeight(520);
    auto *cardBox = new QVBoxLayout(card);
    cardBox->setContentsMargins(16, 16, 16, 16);
    _view = new QChartView(card);
    _view->setRenderHint(QPainter::Antialiasing);
    cardBox->addWidget(_view);
    row->addWidget(card, 1, Qt::AlignTop);
    _stack->addWidget(_content);

    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // Called last because retranslate() touches the label and both tabs and ends in the first
    // rebuild(), which draws the models given here.
    retranslate();
}

void HistoricalTrendChart::setModels(const QList<HistoricalDataModel> &models)
{
    _models = models;
    rebuild();
}

void HistoricalTrendChart::setChoice(Choice choice)
{
    _choice = choice;
    rebuild();
}

QStringList HistoricalTrendChart::timeLabels(const QList<HistoricalDataModel> &models)
{
    QStringList labels;
    const qsizetype n = models.size();
    for (qsizetype i = 0; i < n; ++i)
        labels.append(i % 5 == 0 || i == n - 1 ? models.at(i).formattedTime() : QString());
    return labels;
}

QList<QPointF> HistoricalTrendChart::plottedPoints() const
{
    QList<QPointF> points;
    // x is the record's index, not its time, so records are spaced evenly whatever their
    // timestamps.
    for (qsizetype i = 0; i < _models.size(); ++i)
        points.append(QPointF(qreal(i), _choice == Choice::Temperature ? _models.at(i).temperature
                                                                       : _models.at(i).humidity));
    return points;
}

QString HistoricalTrendChart::axisTitle() const
{
    return _choice == Choice::Temperature ? globals::tr(QStringLiteral("温度趋势"), QStringLiteral("Temperature Trend"))
                                          : globals::tr(QStringLiteral("湿度趋势"), QStringLiteral("Humidity Trend"));
}

QString HistoricalTrendChart::unit() const
{
    return _choice == Choice::Temperature ? QStringLiteral("℃") : QStringLiteral("%");
}

int HistoricalTrendChart::step() const
{
    return _choice == Choice::Temperature ? 2 : 5;
}

QColor HistoricalTrendChart::seriesColor() const
{
    return _choice == Choice::Temperature ? theme::color(theme::Role::Temperature) : theme::color(theme::Role::Humidity);
}

QString HistoricalTrendChart::tooltipLine(int index) const
{
    if (index < 0 || index >= _models.size())
        return QString();
    QString shortName = axisTitle();
    // The axis title minus its trend word gives the measure's name; " Trend" is removed before the
    // bare "Trend", so "Temperature Trend" leaves no trailing space.
    shortName.remove(QStringLiteral("趋势")).remove(QStringLiteral(" Trend")).remove(QStringLiteral("Trend"));
    const HistoricalDataModel &m = _models.at(index);
    const double value = _choice == Choice::Temperature ? m.temperature : m.humidity;
    // The value is shown with one decimal, e.g. 23.46 appears as "Temperature: 23.5 ℃" after the
    // time text.
    return m.formattedTime() + QLatin1Char(' ') + shortName + QStringLiteral(": ") + QString::number(value, 'f', 1)
        + QLatin1Char(' ') + unit();
}

bool HistoricalTrendChart::isEmptyShown() const
{
    return _stack->currentWidget() == _empty;
}

void HistoricalTrendChart::retranslate()
{
    _empty->setText(globals::tr(QStringLiteral("📊 暂无历史数据"), QStringLiteral("📊 No history data")));
    _tempTab->setText(globals::tr(QStringLiteral("温度"), QStringLiteral("Temp")));
    _humiTab->setText(globals::tr(QStringLiteral("湿度"), QStringLiteral("Humi")));
    rebuild();
}

void HistoricalTrendChart::styleTabs()
{
    const auto style = [](QToolButton *tab, bool selected, historyicons::Name icon) {
        const QColor fg = theme::color(selected ? theme::Role::OnAccent : theme::Role::MutedText);
        tab->setIcon(historyicons::icon(icon, fg, 22));
        tab->setProperty("selected", selected);
        theme::setRole(tab, "sideTab");   // and re-polished for the new state
    };
    style(_tempTab, _choice == Choice::Temperature, historyicons::Name::Thermometer);
    style(_humiTab, _choice == Choice::Humidity, historyicons::Name::Drop);
}

void HistoricalTrendChart::rebuild()
{
    if (_models.isEmpty()) {
        _stack->setCurrentWidget(_empty);
        // The placeholder takes at least 70 percent of the window's height, e.g. 560 px in an 800
        // px window; this early return also keeps points.first() below from meeting an empty list.
        _empty->setMinimumHeight(int(window()->height() * 0.7));
        return;
    }
    // A stacked layout's minimum size covers all its pages, so a leftover placeholder minimum
    // would keep the chart page tall.
    _empty->setMinimumHeight(0);
    _stack->setCurrentWidget(_content);
    styleTabs();

    const QColor color = seriesColor();
    const QList<QPointF> points = plottedPoints();
    const QStringList labels = timeLabels(_models);

    auto *chart = new QChart();
    theme::styleChart(chart);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(150);
    chart->setAnimationEasingCurve(QEasingCurve::Linear);

    double minY = points.first().y();
    double maxY = minY;
    for (const QPointF &p : points) {
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    const int stepValue = step();
    // The value range is widened outward to multiples of the step, 2 ℃ or 5 %: temperatures from
    // 21.3 to 26.8 give 20 to 28.
    double low = std::floor(minY / stepValue) * stepValue;
    double high = std::ceil(maxY / stepValue) * stepValue;
    // Equal values on a step boundary give an empty range, e.g. humidity all at 60 gives 60 to 60,
    // so one step is added, making 60 to 65.
    if (high - low < stepValue)
        high = low + stepValue;

    const QList<QPointF> curve = smoothCurve(points);
    auto *areaTop = new QLineSeries();
    auto *areaBottom = new QLineSeries();
    areaTop->append(curve);
    for (const QPointF &p : curve)
        areaBottom->append(p.x(), low);
    auto *area = new QAreaSeries(areaTop, areaBottom);
    // The area series does not own its edge lines: without a parent they
    // outlived every rebuild (a sanitized run of the chart test found them).
    areaTop->setParent(area);
    areaBottom->setParent(area);
    area->setPen(Qt::NoPen);
    area->setBrush(withAlpha(color, 0.15));

    auto *line = new QLineSeries();
    line->append(curve);
    QPen pen(color, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    line->setPen(pen);

    auto *dots = new QScatterSeries();
    // Dots mark the real readings, not the smoothed curve points, ringed in the card colour.
    dots->append(points);
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    dots->setMarkerSize(6.4);
    dots->setColor(color);
    dots->setBorderColor(theme::color(theme::Role::Card));
    dots->setPen(QPen(theme::color(theme::Role::Card), 1.2));

    chart->addSeries(area);
    chart->addSeries(line);
    chart->addSeries(dots);

    QFont labelFont = font();
    labelFont.setPointSize(10);
    QFont titleFont = font();
    titleFont.setPointSize(12);

    // Labels are written out: a value axis' printf format cannot carry "℃".
    auto *yAxis = new QCategoryAxis();
    yAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    yAxis->setStartValue(low);
    // One label at each step from low to high, the 1e-9 letting high itself through despite
    // rounding, e.g. 20 to 28 in steps of 2 gives 20℃ through 28℃.
    for (double v = low; v <= high + 1e-9; v += stepValue)
        yAxis->append(QString::number(qint64(v)) + unit(), v);
    yAxis->setRange(low, high);
    yAxis->setLabelsFont(labelFont);
    yAxis->setLabelsColor(withAlpha(color, 0.8));
    yAxis->setTitleText(axisTitle());
    yAxis->setTitleFont(titleFont);
    yAxis->setTitleBrush(color);
    yAxis->setGridLinePen(QPen(kLightGrey, 1));
    yAxis->setLinePen(QPen(kLightGrey, 1));
    yAxis->setMinorGridLineVisible(false);

    auto *xAxis = new QCategoryAxis();
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // A margin of 0.3 on each side keeps the first and last dots from being cut by the plot's
    // edge.
    xAxis->setRange(-0.3, qMax<qreal>(points.size() - 1, 0) + 0.3);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // Category labels must be unique; a repeated time keeps its first place.
        if (!labels.at(i).isEmpty() && !xAxis->categoriesLabels().contains(labels.at(i)))
            xAxis->append(labels.at(i), qreal(i));
    }
    xAxis->setLabelsFont(labelFont);
    xAxis->setLabelsColor(kGrey);
    xAxis->setTitleText(globals::tr(QStringLiteral("时间"), QStringLiteral("Time")));
    xAxis->setTitleFont(titleFont);
    xAxis->setTitleBrush(kGrey);
    xAxis->setGridLineVisible(false);
    xAxis->setLinePen(QPen(kGrey, 1));

    chart->addAxis(yAxis, Qt::AlignLeft);
    chart->addAxis(xAxis, Qt::AlignBottom);
    // The right border: a light line and nothing else.
    auto *rightAxis = new QValueAxis();
    rightAxis->setRange(low, high);
    rightAxis->setLabelsVisible(false);
    rightAxis->setGridLineVisible(false);
    // Two ticks, at low and high, with no labels or grid, so this axis only draws the border line;
    // no series is attached to it.
    rightAxis->setTickCount(2);
    rightAxis->setLinePen(QPen(kLightGrey, 1));
    chart->addAxis(rightAxis, Qt::AlignRight);
    // All three series share the bottom and left axes, so curve, fill and dots line up on one
    // scale.
    for (QAbstractSeries *series : {static_cast<QAbstractSeries *>(area), static_cast<QAbstractSeries *>(line),
                                    static_cast<QAbstractSeries *>(dots)}) {
        series->attachAxis(xAxis);
        series->attachAxis(yAxis);
    }
    connect(line, &QLineSeries::hovered, this, &HistoricalTrendChart::onHovered);
    connect(dots, &QScatterSeries::hovered, this, &HistoricalTrendChart::onHovered);

    QChart *old = _view->chart();
    _view->setChart(chart);
    // The view takes over the new chart but does not delete the one it replaces, so that chart is
    // deleted here, along with its series and axes.
    delete old;
}

void HistoricalTrendChart::onHovered(const QPointF &point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    // The hovered x is rounded to the nearest record, e.g. 3.4 on the curve gives record 3; an
    // index outside the records yields an empty line and no tooltip.
    const int index = int(std::lround(point.x()));
    const QString line = tooltipLine(index);
    if (line.isEmpty())
        return;
    const QString html = QStringLiteral("<div style='color:%1; font-size:12pt; text-align:center;'>%2</div>")
                             .arg(seriesColor().name(), line.toHtmlEscaped());
    QToolTip::showText(QCursor::pos(), html, _view);
}
