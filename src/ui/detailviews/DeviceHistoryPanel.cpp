/*
 * Builds the history section of the device detail page: a heading, the query bar whose dialogs and
 * print and export requests it passes on, a chart/table switch shown only for temperature and
 * humidity sensors, and one view slot. Each controller signal (new data, a failed query, an empty
 * range) sets the _failed and _noRecords flags and may call rebuildView. rebuildView either
 * updates an existing chart or statistics widget in place, or replaces the view with a new chart,
 * table, statistics widget, spinner, failure notice or empty notice. Language changes rebuild too,
 * so the flags persist between rebuilds.
 */
#include "detailviews/DeviceHistoryPanel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "detailviews/DetailWidgets.h"
#include "detailviews/HistoryQueryBar.h"
#include "device/DeviceKinds.h"
#include "history/HistoryApi.h"
#include "history/HistoryController.h"
#include "history/HistoryTableRows.h"
#include "historyviews/BusyIndicator.h"
#include "historyviews/DataTableGenerator.h"
#include "historyviews/HistoricalTrendChart.h"
#include "historyviews/HistoryIcons.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"
#include "reportviews/ReportOutput.h"
#include "theme/Theme.h"

namespace {

// The statistics view's loaders. Each request owns its HistoryApi in its
// own frame: a member coroutine called on a temporary keeps a `this` that
// is gone once the calling expression ends, while the request runs on.
QCoro::Task<std::optional<QList<DailyAverage>>> loadDailyAverages(ApiService &service, QString deviceId, QString gateway,
                                                                  QString month)
{
    // The parameters are taken by value, so the strings live in this coroutine's frame while it is
    // suspended; only the ApiService reference must outlive the request.
    history::HistoryApi api(service);
    co_return co_await api.loadDailyAverages(std::move(deviceId), std::move(gateway), std::move(month));
}

QCoro::Task<std::optional<QList<HourlyAverage>>> loadHourlyAverages(ApiService &service, QString deviceId, QString gateway,
                                                                    QString day)
{
    history::HistoryApi api(service);
    co_return co_await api.loadHourlyAverages(std::move(deviceId), std::move(gateway), std::move(day));
}

} // namespace

DeviceHistoryPanel::DeviceHistoryPanel(HistoryController &history, ApiService &api, const DeviceDetail &device,
                                       const QString &category, QWidget *parent)
    : QWidget(parent)
    , _history(history)
    , _api(api)
    , _device(device)
    , _category(category)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *heading = new QHBoxLayout();
    heading->setContentsMargins(20, 18, 20, 8);
    // Each call makes a new line; the two lines beside the heading get stretch 1 each, which
    // centres the heading text between them.
    const auto rule = [this] {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        theme::setRole(line, "rule");
        return line;
    };
    _heading = detailviews::plainLabel(this, QStringLiteral("historyHeading"));
    theme::setRole(_heading, "headingText");
    heading->addWidget(rule(), 1);
    heading->addWidget(_heading);
    heading->addWidget(rule(), 1);
    column->addLayout(heading);

    _bar = new HistoryQueryBar(_history, this);
    connect(_bar, &HistoryQueryBar::dialogReady, this, &DeviceHistoryPanel::dialogReady);
    connect(_bar, &HistoryQueryBar::printRequested, this, &DeviceHistoryPanel::printRecords);
    connect(_bar, &HistoryQueryBar::exportRequested, this, &DeviceHistoryPanel::exportRecords);
    column->addWidget(_bar);

    _tabs = new QWidget(this);
    auto *tabRow = new QHBoxLayout(_tabs);
    tabRow->setContentsMargins(20, 8, 20, 4);
    tabRow->setSpacing(0);
    // Choice 0 is the chart and 1 is the table or statistics view; a click goes through
    // setViewChoice, which ignores the tab already selected.
    const auto tab = [this](const QString &objectName, int choice) {
        auto *t = new QToolButton(_tabs);
        t->setObjectName(objectName);
        t->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        t->setFixedHeight(36);
        t->setMinimumWidth(110);
        t->setCursor(Qt::PointingHandCursor);
        connect(t, &QToolButton::clicked, this, [this, choice] { setViewChoice(choice); });
        return t;
    };
    _chartTab = tab(QStringLiteral("chartTab"), 0);
    _tableTab = tab(QStringLiteral("tableTab"), 1);
    tabRow->addWidget(_chartTab);
    tabRow->addWidget(_tableTab);
    tabRow->addStretch();
    column->addWidget(_tabs);

    _viewBox = new QVBoxLayout();
    _viewBox->setContentsMargins(20, 8, 20, 0);
    column->addLayout(_viewBox);
    // A short table leaves the rest of a tall window empty below it; without
    // this the query row would take the height and stretch its buttons.
    column->addStretch();

    // New data clears both flags before the rebuild, so the chart or table replaces any notice
    // that was shown.
    connect(&_history, &HistoryController::dataChanged, this, [this] {
        _failed = false;
        _noRecords = false;
        rebuildView();
    });
    connect(&_history, &HistoryController::queryFailed, this, &DeviceHistoryPanel::onQueryFailed);
    // Shows a two-second snackbar and sets _noRecords. The view is rebuilt only when no records
    // are held, so records already on screen stay there.
    connect(&_history, &HistoryController::noHistoryData, this, [this] {
        globals::showSnackBar(SnackBarRequest{globals::tr("无历史数据", "No history data"), 2000}, this);
        _failed = false;
        _noRecords = true;
        if (_history.historicalMapData().isEmpty())
            rebuildView();
    });
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // Sets the texts and builds the first view: the trend chart for a temperature and humidity
    // sensor on the chart tab, otherwise the table path, which is a spinner while no records are
    // held.
    retranslate();
}

void DeviceHistoryPanel::setCategory(const QString &category)
{
    // Only stores the category; the current view stays as it is until the next rebuild.
    _category = category;
}

HistoricalTrendChart *DeviceHistoryPanel::trendChart() const
{
    // Null whenever the current view is anything other than a trend chart.
    return qobject_cast<HistoricalTrendChart *>(_view);
}

void DeviceHistoryPanel::retranslate()
{
    _heading->setText(globals::tr(" 历史数据 ", " HISTORICAL DATA "));
    _bar->retranslate();
    _chartTab->setText(globals::tr("图表", "Chart"));
    _tableTab->setText(globals::tr("表格", "Table"));
    // Rebuilds so that tables and notices pick up the new language; an existing chart, or a
    // statistics widget holding non-alarm records, is updated in place instead.
    rebuildView();
}

void DeviceHistoryPanel::placeQueryActions(int pageWidth)
{
    _bar->placeActions(pageWidth);
}

void DeviceHistoryPanel::setViewChoice(int choice)
{
    if (_viewChoice == choice)
        return;
    _viewChoice = choice;
    rebuildView();
}

void DeviceHistoryPanel::styleTabs()
{
    const auto styleTab = [](QToolButton *t, bool selected, historyicons::Name icon, bool left) {
        // The selected tab's icon is drawn in the on-accent colour and the other in the muted one;
        // the properties are set before setRole so the restyle sees them.
        t->setIcon(historyicons::icon(icon, theme::color(selected ? theme::Role::OnAccent : theme::Role::MutedText), 18));
        t->setProperty("selected", selected);
        t->setProperty("side", left ? QStringLiteral("left") : QStringLiteral("right"));
        theme::setRole(t, "segment");   // and re-polished for the new state
    };
    styleTab(_chartTab, _viewChoice == 0, historyicons::Name::BarChart, true);
    styleTab(_tableTab, _viewChoice == 1, historyicons::Name::Table, false);
}

void DeviceHistoryPanel::rebuildView()
{
    // Only temperature and humidity categories use the tabs and the chart. Every other category
    // takes the table path whatever _viewChoice holds.
    const bool tempHumi = devicekinds::isTemperatureHumidity(_category);
    _tabs->setVisible(tempHumi);
    if (tempHumi)
        styleTabs();
    if (tempHumi && _viewChoice == 1) {
        // The statistics view lives as long as its tab: another page of
        // records keeps the operator's tab, month and day and asks for no
        // averages again.
        const QList<QJsonObject> &records = _history.historicalMapData();
        auto *stats = qobject_cast<HumidityTemperatureStatsWidget *>(_view);
        // The statistics widget is kept only when it is the current view and the records are
        // non-empty and not alarms. Empty or alarm records fall through and the view is built
        // afresh.
        if (stats && !records.isEmpty() && !history::isAlarmRecord(records.first())) {
            stats->setRecords(records);
            return;
        }
    }
    QWidget *next = nullptr;
    if (tempHumi && _viewChoice == 0) {
        // An existing chart is given the models again and stays in place; nothing is removed.
        if (HistoricalTrendChart *chart = trendChart()) {
            chart->setModels(_history.models());
            return;
        }
        auto *chart = new HistoricalTrendChart(_history.models(), this);
        chart->setModels(_history.models());
        next = chart;
    } else {
        next = buildTable();
    }
    // The old view leaves the layout and is hidden at once, but is deleted later. The rebuild may
    // run inside that view's own signal, as with the Retry button of the failure notice.
    if (_view) {
        _viewBox->removeWidget(_view);
        _view->hide();
        _view->deleteLater();
    }
    _view = next;
    _viewBox->addWidget(next);
}

// A failed query leaves nothing to wait for: in place of the spinner the
// panel says why and offers to ask again.
void DeviceHistoryPanel::onQueryFailed(bool unreachable)
{
    // The flags are set before any rebuild so that buildTable picks the failure notice. While
    // records are still held the view stays, and the flags wait for the next rebuild.
    _failed = true;
    _noRecords = false;
    _unreachable = unreachable;
    if (_history.historicalMapData().isEmpty())
        rebuildView();
}

QWidget *DeviceHistoryPanel::buildFailureNotice()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("historyFailure"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(12);
    QLabel *text = detailviews::plainLabel(box, QStringLiteral("historyFailureText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    theme::setRole(text, "message");
    // _unreachable, set by the last failed query, chooses between the two messages.
    text->setText(_unreachable ? globals::tr("无法连接主机，历史数据未能读取", "The host cannot be reached; no history was read")
                               : globals::tr("历史数据读取失败", "The history could not be read"));
    auto *retry = new QPushButton(globals::tr("重试", "Retry"), box);
    retry->setObjectName(QStringLiteral("historyRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    theme::setRole(retry, "primaryButton");
    // The flags are cleared and the view rebuilt first, so the spinner replaces this notice; then
    // retryRequested goes out and the query is sent. The notice goes by deleteLater, so this
    // handler finishes before its button is destroyed.
    connect(retry, &QPushButton::clicked, this, [this] {
        _failed = false;
        _noRecords = false;
        rebuildView();   // the spinner again while it asks
        emit retryRequested();
        _history.queryHistoryDataNow();
    });
    column->addWidget(text);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

QWidget *DeviceHistoryPanel::buildEmptyNotice()
{
    QLabel *empty = detailviews::plainLabel(this, QStringLiteral("historyEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 24, 0, 24);
    theme::setRole(empty, "emptyTitle");
    empty->setText(globals::tr("暂无历史数据", "No history data"));
    return empty;
}

QWidget *DeviceHistoryPanel::buildTable()
{
    const QList<QJsonObject> &records = _history.historicalMapData();
    // With no records, the failure notice comes first, then the empty notice, and otherwise a
    // spinner while a query is awaited.
    if (records.isEmpty()) {
        if (_failed)
            return buildFailureNotice();
        if (_noRecords)
            return buildEmptyNotice();
        return new BusyIndicator(this);
    }
    QTableView *table = nullptr;
    // The first record decides the kind of table: alarm records give the alarm table whatever the
    // category.
    if (history::isAlarmRecord(records.first())) {
        table = DataTableGenerator::generateAlarmTable(records, this);
    } else if (devicekinds::isTemperatureHumidity(_category)) {
        // The loaders capture the service pointer and copies of the device and gateway ids, not
        // the panel, so they hold no reference to `this`.
        ApiService *api = &_api;
        const QString id = _device.id;
        const QString gateway = _device.parentId;
        DataTableGenerator::DailyLoader daily = [api, id, gateway](QString month) {
            return loadDailyAverages(*api, id, gateway, std::move(month));
        };
        DataTableGenerator::HourlyLoader hourly = [api, id, gateway](QString day) {
            return loadHourlyAverages(*api, id, gateway, std::move(day));
        };
        QWidget *view = DataTableGenerator::generateWidget(records, daily, hourly, _category, this);
        // generateWidget may return a widget that is no table; it is returned as it is, without
        // the height fit below.
        table = qobject_cast<QTableView *>(view);
        if (!table)
            return view;
    } else {
        table = DataTableGenerator::generateDataTable(records, _category, this);
    }
    // The page scrolls as a whole: the table shows all its rows.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int header = table->horizontalHeader()->sizeHint().height();
    // The height fits every row at the default row height. For example, a 30 pixel header and 10
    // rows of 32 give 30 + 320 + 4 = 354 pixels.
    table->setFixedHeight(header + table->model()->rowCount() * table->verticalHeader()->defaultSectionSize() + 4);
    return table;
}

void DeviceHistoryPanel::exportRecords()
{
    // The export covers the controller's export data and its query range, passed as milliseconds
    // since the epoch; printing below uses the same values.
    reportoutput::saveHistorySpreadsheet(this, _category, _history.historicalDataForExport(),
                                         _history.startTime().toMSecsSinceEpoch(),
                                         _history.endTime().toMSecsSinceEpoch());
}

void DeviceHistoryPanel::printRecords()
{
    reportoutput::printHistory(this, _category, _history.historicalDataForExport(),
                               _history.startTime().toMSecsSinceEpoch(), _history.endTime().toMSecsSinceEpoch());
}
