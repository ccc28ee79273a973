/*
 * Shows humidity and temperature statistics in three side-tabbed pages (a numbered history table,
 * daily and hourly averages for a chosen month, and summary analysis cards), plus a painted hourly
 * chart used inside a dialog. Every change of records, tab, month, selected day or language goes
 * through redraw, which restyles the tab buttons and rebuilds all three pages from the stored
 * lists. Daily and hourly averages come from asynchronous loaders passed in by the caller. Each
 * load stores its result and redraws only if the widget still exists and the loader returned a
 * value. Day rows, hour buttons and the export button capture their data by value and open dialogs
 * or start loads, and one dialog at a time is kept open.
 */
#include "historyviews/HumidityTemperatureStatsWidget.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/Globals.h"
#include "theme/Theme.h"
#include "historyviews/HistoryIcons.h"
#include "report/ReportTables.h"
#include "reportviews/ReportOutput.h"
#include "util/TextTableModel.h"

namespace {


// Thin wrapper so every icon in the page is drawn through the shared icon set, defaulting to 18
// pixels.
QPixmap glyph(Icons::Name g, const QColor &color, int size = 18)
{
    return Icons::pixmap(g, color, size);
}

// Plain-text labels keep record values and dates from being read as rich text; the optional role
// string is applied only when given.
QLabel *plainLabel(const QString &text, QWidget *parent, const char *role = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (role)
        theme::setRole(l, role);
    return l;
}

QLabel *iconLabel(const QPixmap &pm, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(pm);
    return l;
}

// Empties a layout front to back, recursing into nested layouts before deleting them; spacer items
// have neither a widget nor a layout and are freed by the final delete of the item.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once (lookups see only what is shown), deleted
            // later: the button being clicked may be among them.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout *l = item->layout()) {
            clearLayout(l);
            delete l;
        }
        delete item;
    }
}

} // namespace

// --- hourly chart -------------------------------------------------------------

HourlyAverageChart::HourlyAverageChart(const QList<HourlyAverage> &hours, QWidget *parent)
    : QWidget(parent)
    , _points(hours)
{
    // Points are ordered by hour so both the curve and the tooltip search run left to right; a
    // stable sort keeps duplicate hours in their given order.
    std::stable_sort(_points.begin(), _points.end(),
                     [](const HourlyAverage &a, const HourlyAverage &b) { return a.hour < b.hour; });
    // Tracking is needed so mouseMoveEvent fires without a pressed button and the tooltip follows
    // the cursor.
    setMouseTracking(true);
    setMinimumHeight(160);
}

QRectF HourlyAverageChart::plotRect() const
{
    // Leaves 40 pixels on each side for the left and right value scales and 22 above and 26 below
    // for the hour labels; for a 400 by 208 widget this is the rectangle at (40, 22) sized 320 by
    // 160.
    return QRectF(40, 22, width() - 80, height() - 48);
}

QPointF HourlyAverageChart::toPixel(double hour, double value) const
{
    const QRectF r = plotRect();
    // The vertical scale is fixed at 0 to 100 for both temperature and humidity. Values are
    // clamped to -20..120, so a stray reading lands at most a fifth of the plot height outside the
    // frame instead of far off the widget. In the 320 by 160 example, hour 23 with value 50 maps
    // to x 360, y 102.
    const double y = std::clamp(value, -20.0, 120.0);
    return {r.left() + hour / 23.0 * r.width(), r.bottom() - y / 100.0 * r.height()};
}

QString HourlyAverageChart::tooltipAt(const QPoint &pos) const
{
    // Only points within 12 pixels of the cursor count; each closer point replaces the text, so
    // the nearest point of either line wins and an equal distance keeps the one found first.
    double best = 12.0;
    QString text;
    for (const HourlyAverage &h : _points) {
        for (int line = 0; line < 2; ++line) {
            const double v = line == 0 ? h.avgTemp : h.avgHumi;
            const QPointF p = toPixel(h.hour, v);
            const double d = std::hypot(p.x() - pos.x(), p.y() - pos.y());
            if (d < best) {
                best = d;
                text = thstats::hourText(h.hour) + QLatin1Char('\n') + thstats::fixed(v, 1)
                       + (line == 0 ? QStringLiteral("°C") : QStringLiteral("%"));
            }
        }
    }
    return text;
}

void HourlyAverageChart::mouseMoveEvent(QMouseEvent *event)
{
    // An empty result means no point is near, so any tooltip still showing is hidden.
    const QString text = tooltipAt(event->position().toPoint());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
}

void HourlyAverageChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing stops here on an empty list, which also guarantees the curve code below has at least
    // one point for first() and last().
    if (_points.isEmpty()) {
        p.setPen(theme::color(theme::Role::MutedText));
        p.drawText(rect(), Qt::AlignCenter, globals::tr("暂无数据", "No Data"));
        return;
    }
    const QRectF r = plotRect();
    QFont f = font();
    f.setPointSize(10);
    p.setFont(f);
    p.setPen(QPen(theme::color(theme::Role::Border), 1));
    // Light grid every 5 units across all 24 hours and every 2 hours down the full value range,
    // drawn before the frame and labels so they sit on top of it.
    for (int v = 0; v <= 100; v += 5)
        p.drawLine(toPixel(0, v), toPixel(23, v));
    for (int h = 0; h <= 23; h += 2)
        p.drawLine(toPixel(h, 0), toPixel(h, 100));
    p.setPen(QPen(theme::color(theme::Role::MutedText), 1));
    p.drawRect(r);
    p.setPen(theme::color(theme::Role::MutedText));
    // The same 0..100 scale is labelled on both sides because the two lines share one axis; hour
    // labels are likewise repeated above and below.
    for (int v = 0; v <= 100; v += 10) {
        const QPointF a = toPixel(0, v);
        p.drawText(QRectF(0, a.y() - 8, r.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
        p.drawText(QRectF(r.right() + 4, a.y() - 8, 36, 16), Qt::AlignLeft | Qt::AlignVCenter, QString::number(v));
    }
    for (int h = 0; h <= 23; h += 2) {
        const QPointF a = toPixel(h, 0);
        const QString label = QString::number(h) + QStringLiteral(":00");
        p.drawText(QRectF(a.x() - 20, r.bottom() + 2, 40, 18), Qt::AlignCenter, label);
        p.drawText(QRectF(a.x() - 20, r.top() - 20, 40, 18), Qt::AlignCenter, label);
    }

    p.save();
    // Clipping slightly outside the plot lets the 3-pixel dots and the 2-pixel pen at the edges
    // show whole while clamped out-of-range values are cut off.
    p.setClipRect(r.adjusted(-4, -4, 4, 4));
    for (int line = 0; line < 2; ++line) {
        const QColor color = line == 0 ? theme::color(theme::Role::Temperature) : theme::color(theme::Role::Humidity);
        QList<QPointF> pts;
        for (const HourlyAverage &h : std::as_const(_points))
            pts.append(toPixel(h.hour, line == 0 ? h.avgTemp : h.avgHumi));
        // A smooth curve through every point (Catmull-Rom as cubic Béziers).
        QPainterPath path(pts.first());
        // Each segment from p1 to p2 uses its neighbours p0 and p3 for the control points; at the
        // ends the index is clamped, so the first and last points stand in for the missing
        // neighbour. With a single point the loop does not run and only the dot is drawn.
        for (qsizetype i = 0; i + 1 < pts.size(); ++i) {
            const QPointF p0 = pts.at(std::max<qsizetype>(0, i - 1));
            const QPointF p1 = pts.at(i);
            const QPointF p2 = pts.at(i + 1);
            const QPointF p3 = pts.at(std::min<qsizetype>(pts.size() - 1, i + 2));
            path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
        }
        // The fill area is the curve closed down to the plot bottom under its first and last x,
        // tinted at 10 percent opacity.
        QPainterPath area = path;
        area.lineTo(pts.last().x(), r.bottom());
        area.lineTo(pts.first().x(), r.bottom());
        area.closeSubpath();
        QColor fill = color;
        fill.setAlphaF(0.1);
        p.fillPath(area, fill);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(color);
        // Dots are drawn after the line so each sample stays visible on top of the curve.
        for (const QPointF &pt : std::as_const(pts))
            p.drawEllipse(pt, 3, 3);
    }
    p.restore();
}

// --- statistics view ------------------------------------------------------------

HumidityTemperatureStatsWidget::HumidityTemperatureStatsWidget(const QList<QJsonObject> &records,
                                                               DataTableGenerator::DailyLoader daily,
                                                               DataTableGenerator::HourlyLoader hourly,
                                                               QWidget *parent, QDate today)
    : QWidget(parent)
    , _records(records)
    , _dailyLoader(std::move(daily))
    , _hourlyLoader(std::move(hourly))
    , _today(today.isValid() ? today : QDate::currentDate())
    , _year(_today.year())
    , _month(_today.month())
{
    // The object name lets the application style sheet and tests find this widget.
    setObjectName(QStringLiteral("humidityTemperatureStats"));
    buildUi();
    // A language change only needs a redraw, since every visible text is set there through
    // globals::tr.
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // The task is not awaited; the first month's daily averages arrive later and trigger their own
    // redraw.
    _loadDailyAverages();
}

void HumidityTemperatureStatsWidget::buildUi()
{
    // The fixed height fits the 480-pixel tables and lists inside the 8-pixel margins.
    setFixedHeight(520);
    setAttribute(Qt::WA_StyledBackground, true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);

    auto *bar = new QWidget(this);
    bar->setFixedWidth(70);
    auto *barBox = new QVBoxLayout(bar);
    barBox->setContentsMargins(0, 0, 0, 0);
    barBox->setSpacing(6);
    // Three tab buttons, matching the three stacked pages by index; each click passes its index to
    // setTab.
    for (int i = 0; i < 3; ++i) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QStringLiteral("statsTab%1").arg(i));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setFixedSize(70, 64);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QToolButton::clicked, this, [this, i] { setTab(i); });
        barBox->addWidget(b);
        _tabButtons.append(b);
    }
    barBox->addStretch(1);
    row->addWidget(bar);

    _stack = new QStackedWidget(this);
    _historyPage = new QWidget(_stack);
    _averagesPage = new QWidget(_stack);
    _analysisPage = new QWidget(_stack);
    // Pages are added in the order of the tab buttons, so _tab doubles as the stack index in
    // redraw.
    for (QWidget *w : {_historyPage, _averagesPage, _analysisPage}) {
        auto *box = new QVBoxLayout(w);
        box->setContentsMargins(0, 0, 0, 0);
        _stack->addWidget(w);
    }
    row->addWidget(_stack, 1);
    // Called once here so the tab texts and the first pages exist before any data arrives.
    redraw();
}

void HumidityTemperatureStatsWidget::retranslate()
{
    redraw();
}

void HumidityTemperatureStatsWidget::setTab(int tab)
{
    // Only the three page indices are accepted; anything else leaves the current tab as it is.
    if (tab < 0 || tab > 2)
        return;
    _tab = tab;
    redraw();
}

void HumidityTemperatureStatsWidget::setRecords(const QList<QJsonObject> &records)
{
    _records = records;
    redraw();
}

void HumidityTemperatureStatsWidget::setYearMonth(int year, int month)
{
    // The month shown is asked for once; choosing it again asks nothing.
    if (month < 1 || month > 12 || (year == _year && month == _month))
        return;
    _year = year;
    _month = month;
    redraw();
    // Both loads start without being awaited, after the redraw has already moved the pickers to
    // the new month.
    _loadDailyAverages();
    // The month text names no day: the hourly loader turns it down and the
    // hourly list keeps the day it shows.
    _loadHourlyAverages();
}

QString HumidityTemperatureStatsWidget::_currentMonthStr() const
{
    return thstats::monthText(_year, _month);
}

QCoro::Task<void> HumidityTemperatureStatsWidget::_loadDailyAverages()
{
    // Without a loader the daily list stays as it is.
    if (!_dailyLoader)
        co_return;
    // The guard is taken before the await, because the widget can be deleted while the loader
    // runs; members are touched afterwards only if it is still alive.
    QPointer<HumidityTemperatureStatsWidget> self(this);
    const QString month = _currentMonthStr();
    const std::optional<QList<DailyAverage>> result = co_await _dailyLoader(month);
    // An empty optional means the load failed or was refused, and the previous daily list and
    // display are kept.
    if (!self || !result)
        co_return;
    _daily = *result;
    redraw();
}

QCoro::Task<void> HumidityTemperatureStatsWidget::_loadHourlyAverages(std::optional<QString> day)
{
    if (!_hourlyLoader)
        co_return;
    QPointer<HumidityTemperatureStatsWidget> self(this);
    // Without a day the current month text is sent instead.
    const QString text = day ? *day : _currentMonthStr();
    const std::optional<QList<HourlyAverage>> result = co_await _hourlyLoader(text);
    // As with the daily load, a deleted widget or an empty result leaves everything untouched.
    if (!self || !result)
        co_return;
    _hourly = *result;
    redraw();
}

thstats::AnalysisData HumidityTemperatureStatsWidget::_calculateAnalysis() const
{
    return thstats::calculateAnalysis(_records);
}

QCoro::Task<void> HumidityTemperatureStatsWidget::selectDay(QDate day)
{
    QPointer<HumidityTemperatureStatsWidget> self(this);
    // The selection is shown at once, before the hourly data for it arrives.
    _selectedDay = day;
    redraw();
    // A named local, not a conditional temporary: see _loadDailyAverages.
    std::optional<QString> text;
    // An invalid day sends an empty string rather than no value, so the loader gets no month text
    // in that case.
    if (day.isValid())
        text = day.toString(QStringLiteral("yyyy-MM-dd"));
    else
        text = QString();
    co_await _loadHourlyAverages(text);
}

QCoro::Task<void> HumidityTemperatureStatsWidget::openDayChart(DailyAverage day)
{
    QPointer<HumidityTemperatureStatsWidget> self(this);
    // The hourly list is reloaded only when the row's date parses and differs from the selection;
    // otherwise the dialog opens with the hourly data already held.
    const QDate date = QDate::fromString(day.date, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid() && _selectedDay != date) {
        co_await selectDay(date);
        // The await inside selectDay can outlive the widget, so the guard is checked before the
        // dialog is built.
        if (!self)
            co_return;
    }
    _showHourlyAnalysisDialog(day);
}

void HumidityTemperatureStatsWidget::redraw()
{
    // Indexed by tab button; the loop bound is the button list, which buildUi fills with exactly
    // three.
    static const char *zh[] = {"历史", "均值", "分析"};
    static const char *en[] = {"History", "Averages", "Analysis"};
    const Icons::Name glyphs[] = {Icons::Name::History, Icons::Name::BarChart, Icons::Name::Insights};
    for (int i = 0; i < _tabButtons.size(); ++i) {
        QToolButton *b = _tabButtons.at(i);
        const bool selected = i == _tab;
        b->setText(globals::tr(zh[i], en[i]));
        // The selected tab gets its icon in the on-accent colour, the others in the muted colour,
        // with its property set for the style sheet.
        b->setIcon(QIcon(glyph(glyphs[i], theme::color(selected ? theme::Role::OnAccent : theme::Role::MutedText), 20)));
        b->setIconSize(QSize(20, 20));
        b->setProperty("selected", selected);
        theme::setRole(b, "sideTab");   // and re-polished for the new state
    }
    // All three pages are rebuilt on every redraw, not only the visible one, so switching tabs
    // never shows stale data.
    rebuildHistory();
    rebuildAverages();
    rebuildAnalysis();
    _stack->setCurrentIndex(_tab);
}

// Each call creates a new label, since clearLayout removes the previous one along with the rest of
// the page.
QWidget *HumidityTemperatureStatsWidget::emptyText(QWidget *parent) const
{
    auto *l = plainLabel(globals::tr("暂无数据", "No Data"), parent, "emptyTitle");
    l->setObjectName(QStringLiteral("noData"));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

void HumidityTemperatureStatsWidget::rebuildHistory()
{
    QLayout *box = _historyPage->layout();
    // The whole table and model are recreated each time; the model is parented to the table, so it
    // goes when the table is deleted later.
    clearLayout(box);
    if (_records.isEmpty()) {
        box->addWidget(emptyText(_historyPage));
        return;
    }
    QList<QStringList> cells;
    cells.reserve(_records.size());
    for (int i = 0; i < _records.size(); ++i) {
        const thstats::HistoryRow row = thstats::historyRow(_records.at(i));
        // Rows are numbered from 1 in record order, followed by the time, temperature and humidity
        // texts from historyRow.
        cells.append(QStringList{QString::number(i + 1), row.time, row.temperature, row.humidity});
    }
    auto *table = new QTableView(_historyPage);
    // Before the model: setModel polishes the header, and a header polished
    // without the table's role keeps the plain header look.
    theme::setRole(table, "historyTable");
    auto *model = new TextTableModel(table);
    model->setAlignment(Qt::AlignCenter);
    model->setTable(
        {globals::tr("序号", "No."), globals::tr("时间", "Time"), globals::tr("温度", "Temp"), globals::tr("湿度", "Humi")},
        std::move(cells));
    table->setModel(model);
    table->setObjectName(QStringLiteral("statsHistoryTable"));
    table->setFixedHeight(480);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setAlternatingRowColors(true);
    // The time needs its full width; the other columns share what is left.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    box->addWidget(table);
}

void HumidityTemperatureStatsWidget::rebuildAverages()
{
    auto *box = static_cast<QVBoxLayout *>(_averagesPage->layout());
    if (_records.isEmpty()) {
        // With no records the picker is torn down and its pointers reset, so the next non-empty
        // rebuild creates it again.
        clearLayout(box);
        _yearBox = nullptr;
        _monthBox = nullptr;
        _exportButton = nullptr;
        _lists = nullptr;
        box->addWidget(emptyText(_averagesPage));
        return;
    }
    // The picker, export button and list holder are built only once and then kept, so the combo
    // boxes survive redraws caused by their own choice.
    if (!_yearBox) {
        clearLayout(box);
        auto *picker = new QHBoxLayout;
        _monthCaption = plainLabel(QString(), _averagesPage, "message");
        picker->addWidget(_monthCaption);
        _yearBox = new QComboBox(_averagesPage);
        _yearBox->setObjectName(QStringLiteral("yearBox"));
        // Each item stores its year or month number as data, which the activated handlers and
        // findData below read back.
        for (int y : thstats::pickerYears(_today.year()))
            _yearBox->addItem(QString::number(y), y);
        _monthBox = new QComboBox(_averagesPage);
        _monthBox->setObjectName(QStringLiteral("monthBox"));
        for (int m = 1; m <= 12; ++m)
            _monthBox->addItem(QString::number(m), m);
        picker->addWidget(_yearBox);
        picker->addWidget(_monthBox);
        picker->addStretch(1);
        _exportButton = new QToolButton(_averagesPage);
        _exportButton->setObjectName(QStringLiteral("exportAverages"));
        _exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        _exportButton->setCursor(Qt::PointingHandCursor);
        theme::setRole(_exportButton, "primaryButton");
        connect(_exportButton, &QToolButton::clicked, this, [this] { _exportAveragesData(); });
        picker->addWidget(_exportButton);
        box->addLayout(picker);
        // activated fires only for user choices, so the setCurrentIndex calls below can sync the
        // boxes without calling setYearMonth again.
        connect(_yearBox, &QComboBox::activated, this,
                [this](int index) { setYearMonth(_yearBox->itemData(index).toInt(), _month); });
        connect(_monthBox, &QComboBox::activated, this,
                [this](int index) { setYearMonth(_year, _monthBox->itemData(index).toInt()); });
        _lists = new QWidget(_averagesPage);
        _lists->setFixedHeight(440);
        new QHBoxLayout(_lists);
        _lists->layout()->setContentsMargins(0, 4, 0, 0);
        box->addWidget(_lists, 1);
    }
    _monthCaption->setText(globals::tr("月份：", "Month: "));
    _exportButton->setText(globals::tr("导出", "Export"));
    _exportButton->setIcon(QIcon(glyph(Icons::Name::Export, theme::color(theme::Role::OnAccent), 16)));
    // A year outside the picker list gives index -1, which leaves the year box with no current
    // item.
    _yearBox->setCurrentIndex(_yearBox->findData(_year));
    _monthBox->setCurrentIndex(_monthBox->findData(_month));

    auto *lists = static_cast<QHBoxLayout *>(_lists->layout());
    // Only the daily and hourly lists below are recreated on each pass; the picker row above
    // stays.
    clearLayout(lists);

    // Daily list.
    auto *dailyScroll = new QScrollArea(_lists);
    dailyScroll->setObjectName(QStringLiteral("dailyList"));
    dailyScroll->setWidgetResizable(true);
    dailyScroll->setFrameShape(QFrame::NoFrame);
    auto *dailyInner = new QWidget(dailyScroll);
    theme::setRole(dailyInner, "cardBody");
    auto *dailyBox = new QVBoxLayout(dailyInner);
    dailyBox->setContentsMargins(0, 0, 4, 0);
    dailyBox->setSpacing(4);
    if (_daily.isEmpty()) {
        dailyBox->addWidget(emptyText(dailyInner), 1);
    } else {
        auto *header = new QHBoxLayout;
        header->addWidget(iconLabel(glyph(Icons::Name::Calendar, theme::color(theme::Role::Accent), 16), dailyInner));
        header->addWidget(plainLabel(globals::tr("日均", "Daily Avg"), dailyInner, "strong"));
        header->addStretch(1);
        dailyBox->addLayout(header);
        for (const DailyAverage &day : std::as_const(_daily)) {
            const QDate date = QDate::fromString(day.date, QStringLiteral("yyyy-MM-dd"));
            // The row matches the selection only when a day is selected and the row's date text
            // parses to that same date.
            const bool selected = _selectedDay && date.isValid() && *_selectedDay == date;
            auto *rowWidget = new QFrame(dailyInner);
            rowWidget->setObjectName(QStringLiteral("dayRow"));
            rowWidget->setProperty("selectedDay", selected);
            auto *r = new QHBoxLayout(rowWidget);
            r->setContentsMargins(8, 4, 8, 4);
            r->addWidget(plainLabel(day.date, rowWidget));
            r->addWidget(plainLabel(thstats::fixed(day.avgTemp, 1) + QStringLiteral("°C"), rowWidget,
                                    "temperatureText"));
            r->addWidget(plainLabel(thstats::fixed(day.avgHumi, 1) + QStringLiteral("%"), rowWidget,
                                    "humidityText"));
            r->addStretch(1);
            auto *chart = new QPushButton(globals::tr("走势图", "Chart"), rowWidget);
            chart->setObjectName(QStringLiteral("dayChart"));
            theme::setRole(chart, "smallButton");
            auto *tableButton = new QPushButton(globals::tr("表格", "Table"), rowWidget);
            tableButton->setObjectName(QStringLiteral("dayTable"));
            tableButton->setProperty("tone", QStringLiteral("ok"));
            theme::setRole(tableButton, "smallButton");
            for (QPushButton *b : {chart, tableButton})
                b->setCursor(Qt::PointingHandCursor);
            // The lambdas copy the day and date, since the row and this button are destroyed by
            // the redraw the click itself causes.
            connect(chart, &QPushButton::clicked, this, [this, day] { openDayChart(day); });
            connect(tableButton, &QPushButton::clicked, this, [this, date] { selectDay(date); });
            r->addWidget(chart);
            r->addWidget(tableButton);
            dailyBox->addWidget(rowWidget);
        }
        dailyBox->addStretch(1);
    }
    dailyScroll->setWidget(dailyInner);
    lists->addWidget(dailyScroll, 1);

    auto *divider = new QFrame(_lists);
    divider->setFrameShape(QFrame::VLine);
    theme::setRole(divider, "vrule");
    lists->addWidget(divider);

    // Hourly list.
    auto *hourly = new QWidget(_lists);
    hourly->setObjectName(QStringLiteral("hourlyList"));
    auto *hourlyBox = new QVBoxLayout(hourly);
    hourlyBox->setContentsMargins(4, 0, 0, 0);
    // With no hourly data a hint is shown, and a Load Data button is offered only when a day is
    // selected, to request that day again.
    if (_hourly.isEmpty()) {
        hourlyBox->addStretch(1);
        auto *hint = plainLabel(globals::tr("选择日期查看", "Select a day"), hourly, "muted");
        hint->setAlignment(Qt::AlignCenter);
        hourlyBox->addWidget(hint);
        if (_selectedDay) {
            auto *load = new QPushButton(globals::tr("加载数据", "Load Data"), hourly);
            load->setObjectName(QStringLiteral("loadHourly"));
            theme::setRole(load, "smallButton");
            const QDate day = *_selectedDay;
            connect(load, &QPushButton::clicked, this,
                    [this, day] { _loadHourlyAverages(day.toString(QStringLiteral("yyyy-MM-dd"))); });
            hourlyBox->addWidget(load, 0, Qt::AlignHCenter);
        }
        hourlyBox->addStretch(1);
    } else {
        // With no day selected the title ends in the dash alone, as when the hourly data came from
        // a month request.
        const QString dayText = _selectedDay ? _selectedDay->toString(QStringLiteral("yyyy-MM-dd")) : QString();
        auto *title = plainLabel(globals::tr("小时均值", "Hourly") + QStringLiteral(" - ") + dayText, hourly, "strong");
        title->setObjectName(QStringLiteral("hourlyTitle"));
        hourlyBox->addWidget(title);
        // The hours are shown in two columns, one for each half returned by splitDayNight.
        const thstats::DayNight split = thstats::splitDayNight(_hourly);
        auto *columns = new QHBoxLayout;
        const auto column = [&](const QList<HourlyAverage> &hours, bool day) {
            auto *scroll = new QScrollArea(hourly);
            scroll->setObjectName(day ? QStringLiteral("dayColumn") : QStringLiteral("nightColumn"));
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto *inner = new QWidget(scroll);
            theme::setRole(inner, "cardBody");
            auto *v = new QVBoxLayout(inner);
            v->setContentsMargins(0, 0, 0, 0);
            v->setSpacing(3);
            const QColor color = day ? theme::color(theme::Role::Day) : theme::color(theme::Role::Night);
            auto *head = new QHBoxLayout;
            head->addWidget(iconLabel(glyph(day ? Icons::Name::Sun : Icons::Name::Moon, color, 16), inner));
            head->addWidget(plainLabel(day ? globals::tr("白天", "Day") : globals::tr("黑夜", "Night"), inner,
                                       day ? "dayTitle" : "nightTitle"));
            head->addStretch(1);
            v->addLayout(head);
            for (const HourlyAverage &h : hours) {
                auto *b = new QPushButton(thstats::hourText(h.hour) + QStringLiteral("  ") + thstats::hourlyValueText(h),
                                          inner);
                b->setObjectName(QStringLiteral("hourRow"));
                b->setCursor(Qt::PointingHandCursor);
                theme::setRole(b, "hourButton");
                // The hour is copied into the lambda, so the dialog shows the values from when the
                // list was built.
                connect(b, &QPushButton::clicked, this, [this, h] { _showHourDetailDialog(h); });
                v->addWidget(b);
            }
            v->addStretch(1);
            scroll->setWidget(inner);
            columns->addWidget(scroll, 1);
        };
        column(split.day, true);
        column(split.night, false);
        hourlyBox->addLayout(columns, 1);
    }
    lists->addWidget(hourly, 1);
}

void HumidityTemperatureStatsWidget::rebuildAnalysis()
{
    QLayout *box = _analysisPage->layout();
    clearLayout(box);
    if (_records.isEmpty()) {
        box->addWidget(emptyText(_analysisPage));
        return;
    }
    // The figures are recomputed from all records on each redraw.
    const thstats::AnalysisData a = _calculateAnalysis();
    auto *scroll = new QScrollArea(_analysisPage);
    scroll->setObjectName(QStringLiteral("analysis"));
    scroll->setFixedHeight(480);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    theme::setRole(inner, "cardBody");
    auto *v = new QVBoxLayout(inner);
    v->setSpacing(10);
    // Each card is a titled grid, the title spanning both columns and each item one row of caption
    // and right-aligned value; the tone property colours the frame and title.
    const auto card = [&](const QString &title, const char *tone, const QList<std::pair<QString, QString>> &items) {
        auto *frame = new QFrame(inner);
        frame->setObjectName(QStringLiteral("analysisCard"));
        frame->setProperty("tone", QString::fromLatin1(tone));
        auto *g = new QGridLayout(frame);
        g->setContentsMargins(14, 10, 14, 10);
        auto *t = plainLabel(title, frame);
        t->setProperty("tone", QString::fromLatin1(tone));
        theme::setRole(t, "analysisTitle");
        g->addWidget(t, 0, 0, 1, 2);
        for (int i = 0; i < items.size(); ++i) {
            g->addWidget(plainLabel(items.at(i).first, frame), i + 1, 0);
            auto *value = plainLabel(items.at(i).second, frame, "analysisValue");
            value->setObjectName(QStringLiteral("analysisValue"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->addWidget(value, i + 1, 1);
        }
        v->addWidget(frame);
    };
    // Maximum, minimum and average carry the unit with one decimal; standard deviation and
    // variance get two decimals and no unit.
    const auto five = [](double max, double min, double avg, double sd, double var, const QString &unit) {
        return QList<std::pair<QString, QString>>{
            {globals::tr("最大值", "Maximum"), thstats::fixed(max, 1) + unit},
            {globals::tr("最小值", "Minimum"), thstats::fixed(min, 1) + unit},
            {globals::tr("平均值", "Average"), thstats::fixed(avg, 1) + unit},
            {globals::tr("标准差", "Std Deviation"), thstats::fixed(sd, 2)},
            {globals::tr("方差", "Variance"), thstats::fixed(var, 2)},
        };
    };
    card(globals::tr("温度分析", "Temperature Analysis"), "alarm",
         five(a.tempMax, a.tempMin, a.tempAvg, a.tempStdDev, a.tempVariance, QStringLiteral("°C")));
    card(globals::tr("湿度分析", "Humidity Analysis"), "accent",
         five(a.humiMax, a.humiMin, a.humiAvg, a.humiStdDev, a.humiVariance, QStringLiteral("%")));
    // The ranges are maximum minus minimum from the same analysis data as the cards above.
    card(globals::tr("数据概览", "Data Overview"), "ok",
         {{globals::tr("总记录数", "Total Records"), QString::number(a.count)},
          {globals::tr("温度范围", "Temperature Range"), thstats::fixed(a.tempMax - a.tempMin, 1) + QStringLiteral("°C")},
          {globals::tr("湿度范围", "Humidity Range"), thstats::fixed(a.humiMax - a.humiMin, 1) + QStringLiteral("%")}});
    v->addStretch(1);
    scroll->setWidget(inner);
    box->addWidget(scroll);
}

void HumidityTemperatureStatsWidget::showDialog(QDialog *dialog)
{
    // Any dialog already open is closed first, so only the newest one is shown.
    if (_dialog)
        _dialog->close();
    _dialog = dialog;
    // With delete-on-close, closing the dialog also deletes it; open shows it window-modal and
    // returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void HumidityTemperatureStatsWidget::_showHourDetailDialog(const HourlyAverage &hour)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("hourDetailDialog"));
    dialog->setWindowTitle(globals::tr("小时", "Hour") + QStringLiteral(": ") + thstats::hourText(hour.hour));
    auto *v = new QVBoxLayout(dialog);
    auto *title = plainLabel(dialog->windowTitle(), dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    v->addWidget(title);
    // The period shown and its icon come from isDayHour for this hour.
    const bool day = thstats::isDayHour(hour.hour);
    auto *cols = new QHBoxLayout;
    const auto column = [&](const QString &caption, const QString &value, const char *tone, const QPixmap &icon) {
        auto *c = new QVBoxLayout;
        // A null pixmap means the column has no icon, as for the temperature and humidity columns.
        if (!icon.isNull())
            c->addWidget(iconLabel(icon, dialog), 0, Qt::AlignHCenter);
        c->addWidget(plainLabel(caption, dialog), 0, Qt::AlignHCenter);
        auto *l = plainLabel(value, dialog);
        l->setProperty("tone", QString::fromLatin1(tone));
        theme::setRole(l, "figure");
        l->setObjectName(QStringLiteral("detailValue"));
        c->addWidget(l, 0, Qt::AlignHCenter);
        cols->addLayout(c);
    };
    column(globals::tr("温度", "Temp"), thstats::fixed(hour.avgTemp, 1) + QStringLiteral("°C"), "temperature", {});
    column(globals::tr("湿度", "Humi"), thstats::fixed(hour.avgHumi, 1) + QStringLiteral("%"), "humidity", {});
    column(globals::tr("时段", "Period"), day ? globals::tr("白天", "Day") : globals::tr("黑夜", "Night"), day ? "day" : "night",
           glyph(day ? Icons::Name::Sun : Icons::Name::Moon, day ? theme::color(theme::Role::Day) : theme::color(theme::Role::Night), 18));
    v->addLayout(cols);
    // The host keeps no per-hour count; these are the figures operators know.
    auto *points = plainLabel(globals::tr("数据条数", "Data Points") + QStringLiteral(": ") + QString::number(day ? 0 : 60), dialog);
    points->setObjectName(QStringLiteral("dataPoints"));
    v->addWidget(points);
    auto *close = new QPushButton(globals::tr("关闭", "Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    v->addWidget(close, 0, Qt::AlignRight);
    showDialog(dialog);
}

void HumidityTemperatureStatsWidget::_showHourlyAnalysisDialog(const DailyAverage &day)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("hourlyAnalysisDialog"));
    const QString title = globals::tr("小时数据分析", "Hourly Analysis") + QStringLiteral(" - ") + day.date;
    dialog->setWindowTitle(title);
    // The size follows the top-level window: width is 90 percent of it capped at 580, height 70
    // percent kept between 420 and 550. A 1000 by 700 window gives a 580 by 490 dialog.
    const QWidget *top = window();
    const int width = std::min(580, int(top->width() * 0.9));
    dialog->resize(width, std::clamp(int(top->height() * 0.7), 420, 550));
    dialog->setMinimumHeight(420);
    dialog->setMaximumHeight(550);
    auto *v = new QVBoxLayout(dialog);
    auto *t = plainLabel(title, dialog);
    t->setObjectName(QStringLiteral("dialogTitle"));
    v->addWidget(t);
    auto *avg = plainLabel(globals::tr("日均", "Daily Average") + QStringLiteral(": ") + thstats::fixed(day.avgTemp, 1)
                               + QStringLiteral("°C  ") + thstats::fixed(day.avgHumi, 1) + QStringLiteral("%"),
                           dialog, "summaryLine");
    avg->setObjectName(QStringLiteral("dailyAverageLine"));
    v->addWidget(avg);
    // The chart gets a copy of the hourly list as it stands now, which openDayChart has already
    // refreshed for a new day.
    auto *chart = new HourlyAverageChart(_hourly, dialog);
    chart->setObjectName(QStringLiteral("hourlyChart"));
    v->addWidget(chart, 1);
    // The extremes row is added only when hourlyExtremes returns a value.
    if (const auto e = thstats::hourlyExtremes(_hourly)) {
        auto *row = new QHBoxLayout;
        const auto cell = [&](const QString &caption, const QString &value, const char *tone) {
            auto *c = new QVBoxLayout;
            c->addWidget(plainLabel(caption, dialog, "caption"), 0, Qt::AlignHCenter);
            auto *l = plainLabel(value, dialog);
            l->setProperty("tone", QString::fromLatin1(tone));
            theme::setRole(l, "figure");
            l->setObjectName(QStringLiteral("extremeValue"));
            c->addWidget(l, 0, Qt::AlignHCenter);
            row->addLayout(c);
        };
        cell(globals::tr("温度最高", "Temp Max"), thstats::fixed(e->tempMax, 1) + QStringLiteral("°C"), "temperature");
        cell(globals::tr("温度最低", "Temp Min"), thstats::fixed(e->tempMin, 1) + QStringLiteral("°C"), "temperature");
        cell(globals::tr("湿度最高", "Humi Max"), thstats::fixed(e->humiMax, 1) + QStringLiteral("%"), "humidity");
        cell(globals::tr("湿度最低", "Humi Min"), thstats::fixed(e->humiMin, 1) + QStringLiteral("%"), "humidity");
        v->addLayout(row);
    }
    auto *close = new QPushButton(globals::tr("关闭", "Close"), dialog);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty("primary", true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    v->addWidget(close);
    // The window behind is dimmed while the analysis is open.
    auto *shade = new QWidget(window());
    shade->setObjectName(QStringLiteral("dialogShade"));
    shade->setAttribute(Qt::WA_StyledBackground, true);
    shade->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    shade->setGeometry(window()->rect());
    shade->raise();
    shade->show();
    connect(dialog, &QObject::destroyed, shade, &QObject::deleteLater);
    showDialog(dialog);
}

QString HumidityTemperatureStatsWidget::_exportAveragesData()
{
    // With no daily averages nothing is exported and an empty string is returned without showing a
    // save dialog.
    if (_daily.isEmpty())
        return QString();
    // The same writer and save dialog as the history export.
    const thstats::AveragesSheet sheet = thstats::averagesSheet(_daily);
    // The file name is built from the currently chosen month's text.
    return reportoutput::saveSpreadsheet(this, sheet.table, sheet.rows, thstats::averagesFileName(_currentMonthStr()));
}
