/*
 * Builds the report page: a title bar, start and end time buttons, a paging row, a device selector
 * with chips, query, print and Excel actions, and a result card that switches between an
 * empty-state panel and a text table. The query state is held by a ReportPageController made over
 * the context's api. The page writes the operator's choices into it (times, selection, paging,
 * query) and redraws when it emits rowsChanged or pageChanged; its notice text goes to a snack
 * bar. retranslate rewrites every label from the controller and the language, and redrawSelection
 * rebuilds the summary and chips and then calls retranslate. redrawRows fills the table, and all
 * three run at construction and on every language change.
 */
#include "pages/ReportExportPage.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "app/AppContext.h"
#include "app/Globals.h"
#include "dialogs/DeviceMultiSelectDialog.h"
#include "net/ApiService.h"
#include "reportviews/ReportOutput.h"
#include "report/ReportPageController.h"
#include "theme/Theme.h"
#include "util/TextTableModel.h"
#include "widgets/Icons.h"

namespace {

// Date, then time of day; seconds are dropped.
std::optional<QDateTime> pickDateTime(QWidget *parent, const QDateTime &initial)
{
    // The dialog lives on the stack and exec() blocks in a local event loop; the calendar, time
    // edit and buttons are its children, so they are freed with it on return.
    QDialog dialog(parent);
    dialog.setWindowTitle(globals::tr("选择时间", "Pick a time"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setDateRange(QDate(2000, 1, 1), QDate(2101, 1, 1));
    calendar->setSelectedDate(initial.date());
    layout->addWidget(calendar);
    // The edit starts at whole minutes; for example, an initial 14:05:37 shows as 14:05.
    auto *time = new QTimeEdit(QTime(initial.time().hour(), initial.time().minute()), &dialog);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(time);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel, or closing the window, yields nullopt, so the caller keeps its current time.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The result pairs the chosen date with the minute-precision time; seconds are always zero.
    return QDateTime(calendar->selectedDate(), QTime(time->time().hour(), time->time().minute()));
}

// Shared factory for the page's buttons: an object name for lookup and the style sheet, a
// pointing-hand cursor, and the theme's "button" role. Callers may override the role afterwards,
// as the action buttons do with "primaryButton".
QPushButton *button(const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    theme::setRole(b, "button");
    return b;
}

} // namespace

// The controller is parented to the page, so Qt deletes it with the page; the context is held by
// reference and must outlive the page.
ReportExportPage::ReportExportPage(AppContext &context, QWidget *parent)
    : QWidget(parent), _context(context), _controller(new ReportPageController(*context.api, this))
{
    setObjectName(QStringLiteral("ReportExportPage"));
    // WA_StyledBackground lets the style sheet paint this plain QWidget subclass's background,
    // which Qt otherwise skips.
    setAttribute(Qt::WA_StyledBackground);
    theme::setRole(this, "page");

    auto *outer = new QVBoxLayout(this);
    // Zero outer margins let the title bar run edge to edge; the body below gets its own 16/12
    // margins.
    outer->setContentsMargins(0, 0, 0, 0);
    auto *titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(titleBar, "header");
    auto *titleLayout = new QHBoxLayout(titleBar);
    _title = new QLabel(titleBar);
    theme::setRole(_title, "pageTitle");
    titleLayout->addWidget(_title);
    outer->addWidget(titleBar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 12);
    body->setSpacing(10);
    // Stretch factor 1 gives the body all spare height under the title bar.
    outer->addLayout(body, 1);

    // Time row.
    auto *timeRow = new QHBoxLayout;
    _startButton = button(QStringLiteral("start"), this);
    _endButton = button(QStringLiteral("end"), this);
    // Both time buttons share the calendar icon; their text is the controller's start or end, set
    // in retranslate.
    for (QPushButton *b : {_startButton, _endButton}) {
        b->setIcon(Icons::icon(Icons::Name::Calendar, theme::color(theme::Role::AccentHover), 16));
        timeRow->addWidget(b);
    }
    timeRow->addStretch(1);
    body->addLayout(timeRow);
    // The bool tells pickTime which end of the range it edits.
    connect(_startButton, &QPushButton::clicked, this, [this] { pickTime(true); });
    connect(_endButton, &QPushButton::clicked, this, [this] { pickTime(false); });

    // Paging row, sideways scrolling when narrow.
    auto *pagingHost = new QWidget(this);
    auto *paging = new QHBoxLayout(pagingHost);
    paging->setContentsMargins(0, 0, 0, 0);
    _prev = button(QStringLiteral("prev"), pagingHost);
    _pageLabel = new QLabel(pagingHost);
    _pageLabel->setObjectName(QStringLiteral("pageLabel"));
    _next = button(QStringLiteral("next"), pagingHost);
    _first = button(QStringLiteral("first"), pagingHost);
    _last = button(QStringLiteral("last"), pagingHost);
    paging->addWidget(_prev);
    paging->addWidget(_pageLabel);
    paging->addWidget(_next);
    paging->addSpacing(12);
    paging->addWidget(_first);
    paging->addWidget(_last);
    paging->addStretch(1);
    auto *pagingScroll = new QScrollArea(this);
    pagingScroll->setWidget(pagingHost);
    pagingScroll->setWidgetResizable(true);
    pagingScroll->setFrameShape(QFrame::NoFrame);
    pagingScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height is fixed to the paging row's own hint plus 6 pixels, with the vertical bar off,
    // so the row never grows or scrolls vertically.
    pagingScroll->setFixedHeight(pagingHost->sizeHint().height() + 6);
    pagingScroll->setProperty("role", QStringLiteral("transparent"));
    body->addWidget(pagingScroll);
    // Paging goes straight to the controller; the page label changes only once the controller
    // emits pageChanged, which is wired to retranslate below.
    connect(_prev, &QPushButton::clicked, _controller, &ReportPageController::previousPage);
    connect(_next, &QPushButton::clicked, _controller, &ReportPageController::nextPage);
    connect(_first, &QPushButton::clicked, _controller, &ReportPageController::firstPage);
    connect(_last, &QPushButton::clicked, _controller, &ReportPageController::lastPage);

    // Device selector box.
    auto *selector = new QWidget(this);
    selector->setObjectName(QStringLiteral("card"));
    selector->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(selector, "card");
    auto *selectorLayout = new QVBoxLayout(selector);
    auto *selectorRow = new QHBoxLayout;
    _selectButton = button(QStringLiteral("selectDevices"), selector);
    _selectionSummary = new QLabel(selector);
    _selectionSummary->setObjectName(QStringLiteral("selectionSummary"));
    // The summary embeds a device's product type, so plain text keeps any markup in it from being
    // rendered.
    _selectionSummary->setTextFormat(Qt::PlainText);
    _clearButton = button(QStringLiteral("clear"), selector);
    theme::setRole(_clearButton, "linkButton");
    selectorRow->addWidget(_selectButton);
    selectorRow->addWidget(_selectionSummary, 1);
    selectorRow->addWidget(_clearButton);
    selectorLayout->addLayout(selectorRow);
    _chips = new QWidget(selector);
    _chipLayout = new QHBoxLayout(_chips);
    _chipLayout->setContentsMargins(0, 0, 0, 0);
    // The row keeps its place while empty, so choosing devices does not move
    // the buttons below it under the operator's pointer.
    {
        // A throwaway chip-styled label on the stack, used only to measure a chip's height;
        // ensurePolished applies the theme first so sizeHint includes the chip's font and padding.
        // It is destroyed at the end of this block.
        QLabel sample(QStringLiteral("M"), _chips);
        sample.setObjectName(QStringLiteral("chip"));
        theme::setRole(&sample, "chip");
        sample.ensurePolished();
        _chips->setFixedHeight(sample.sizeHint().height());
        QSizePolicy keep = _chips->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        _chips->setSizePolicy(keep);
        // The clear button also keeps its width while hidden, so the summary label does not
        // stretch into its place.
        QSizePolicy keepClear = _clearButton->sizePolicy();
        keepClear.setRetainSizeWhenHidden(true);
        _clearButton->setSizePolicy(keepClear);
    }
    selectorLayout->addWidget(_chips);
    body->addWidget(selector);
    connect(_selectButton, &QPushButton::clicked, this, &ReportExportPage::selectDevices);
    // Clearing gives the controller an empty selection, and redrawSelection then restores the
    // no-device summary and hides the chips and the clear button.
    connect(_clearButton, &QPushButton::clicked, this, [this] {
        _controller->setSelection({});
        redrawSelection();
    });

    // Actions.
    auto *actions = new QHBoxLayout;
    _queryButton = button(QStringLiteral("query"), this);
    _queryButton->setIcon(Icons::icon(Icons::Name::Search, theme::color(theme::Role::OnAccent), 16));
    _printButton = button(QStringLiteral("print"), this);
    _printButton->setIcon(Icons::icon(Icons::Name::Print, theme::color(theme::Role::OnAccent), 16));
    _excelButton = button(QStringLiteral("excel"), this);
    _excelButton->setIcon(Icons::icon(Icons::Name::Export, theme::color(theme::Role::OnAccent), 16));
    for (QPushButton *b : {_queryButton, _printButton, _excelButton})
        theme::setRole(b, "primaryButton");
    actions->addWidget(_queryButton);
    actions->addWidget(_printButton);
    actions->addWidget(_excelButton);
    actions->addStretch(1);
    body->addLayout(actions);
    // Results come back through rowsChanged, which calls redrawRows.
    connect(_queryButton, &QPushButton::clicked, this, [this] { _controller->queryHistoryDataNow(); });
    // Both export paths read the report kind, the rows and the file name from the controller at
    // click time, not at construction.
    connect(_printButton, &QPushButton::clicked, this, &ReportExportPage::_exportReport);
    connect(_excelButton, &QPushButton::clicked, this, &ReportExportPage::_exportExcel);

    // Caption between two lines.
    auto *captionRow = new QHBoxLayout;
    auto *lineLeft = new QFrame(this);
    lineLeft->setFrameShape(QFrame::HLine);
    theme::setRole(lineLeft, "rule");
    auto *lineRight = new QFrame(this);
    lineRight->setFrameShape(QFrame::HLine);
    theme::setRole(lineRight, "rule");
    _caption = new QLabel(this);
    _caption->setObjectName(QStringLiteral("caption"));
    theme::setRole(_caption, "sectionTitle");
    captionRow->addWidget(lineLeft, 1);
    captionRow->addWidget(_caption);
    captionRow->addWidget(lineRight, 1);
    body->addLayout(captionRow);

    // Result card.
    _result = new QStackedWidget(this);
    _result->setObjectName(QStringLiteral("card"));
    _result->setAttribute(Qt::WA_StyledBackground);
    theme::setRole(_result, "card");
    auto *empty = new QWidget(_result);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto *inbox = new QLabel(empty);
    inbox->setPixmap(Icons::pixmap(Icons::Name::Report, theme::color(theme::Role::MutedText), 48));
    inbox->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(inbox);
    _emptyTitle = new QLabel(empty);
    _emptyTitle->setAlignment(Qt::AlignCenter);
    theme::setRole(_emptyTitle, "emptyTitle");
    _emptyHint = new QLabel(empty);
    _emptyHint->setAlignment(Qt::AlignCenter);
    theme::setRole(_emptyHint, "muted");
    emptyLayout->addWidget(_emptyTitle);
    emptyLayout->addWidget(_emptyHint);
    emptyLayout->addStretch(1);
    _result->addWidget(empty);
    auto *tableBox = new QWidget(_result);
    auto *tableLayout = new QVBoxLayout(tableBox);
    _table = new QTableView(tableBox);
    // The model is parented to the table view and is freed with it.
    _tableModel = new TextTableModel(_table);
    _table->setModel(_tableModel);
    _table->setObjectName(QStringLiteral("table"));
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Word wrap, together with resizeRowsToContents in redrawRows, lets long cells span several
    // lines.
    _table->setWordWrap(true);
    _table->verticalHeader()->setVisible(false);
    _table->horizontalHeader()->setStretchLastSection(true);
    _table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableLayout->addWidget(_table, 1);
    _allShown = new QLabel(tableBox);
    _allShown->setAlignment(Qt::AlignCenter);
    theme::setRole(_allShown, "muted");
    tableLayout->addWidget(_allShown);
    _result->addWidget(tableBox);
    body->addWidget(_result, 1);

    connect(_controller, &ReportPageController::rowsChanged, this, &ReportExportPage::redrawRows);
    // pageChanged only refreshes texts such as the page number and times; new rows arrive
    // separately through rowsChanged.
    connect(_controller, &ReportPageController::pageChanged, this, &ReportExportPage::retranslate);
    connect(_controller, &ReportPageController::notice, this, [this](const QString &text) {
        SnackBarRequest request;
        request.text = text;
        globals::showSnackBar(request, this);
    });
    // A language switch rebuilds every visible text, the selection summary and the table.
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] {
        retranslate();
        redrawSelection();
        redrawRows();
    });
    // Initial fill: with no historical data yet, redrawRows shows the empty panel.
    retranslate();
    redrawSelection();
    redrawRows();
}

ReportExportPage::~ReportExportPage() = default;

// Rewrites every text on the page from the current language and the controller's start, end, page
// number and mode; other methods call it as the refresh after a time, page or selection change.
void ReportExportPage::retranslate()
{
    _title->setText(globals::tr("告警日志查看与打印", "Alarm Log View & Print"));
    _startButton->setText(ReportPageController::formatPickerTime(_controller->start()));
    _endButton->setText(ReportPageController::formatPickerTime(_controller->end()));
    _prev->setText(globals::tr("上一页", "Prev"));
    _next->setText(globals::tr("下一页", "Next"));
    _first->setText(globals::tr("首页", "First"));
    _last->setText(globals::tr("尾页", "Last"));
    // The page label is assembled by hand because the Chinese form wraps the number. For example,
    // page 3 gives "Page 3" in English and "第 3 页" otherwise.
    const QString page = QString::number(_controller->currentPage());
    _pageLabel->setText(globals::language() == QLatin1String("EN")
                            ? QString(QStringLiteral("Page ") + page)
                            : QString(QStringLiteral("第 ") + page + QStringLiteral(" 页")));
    _selectButton->setText(globals::tr("选择设备", "Select Devices"));
    _clearButton->setText(globals::tr("清除", "Clear"));
    _queryButton->setText(globals::tr("查询", "Query"));
    // A single & in button text marks a mnemonic, so "&&" is needed to show a literal ampersand.
    _printButton->setText(globals::tr("导出与打印", "Export && Print"));
    _excelButton->setText(globals::tr("导出Excel", "Export Excel"));
    // The caption follows the controller's multi-device mode, which is why redrawSelection ends by
    // calling retranslate.
    _caption->setText(_controller->isMultiDeviceMode() ? globals::tr("多设备历史数据", "Multi-Device Historical Data")
                                                       : globals::tr("历史报警数据", "Historical Alarm Data"));
    _emptyTitle->setText(globals::tr("暂无报警数据", "No alarm data"));
    _emptyHint->setText(globals::tr("点击查询按钮获取数据", "Tap Query to fetch data"));
    _allShown->setText(QStringLiteral("—— ") + globals::tr("已显示全部数据", "All data displayed") + QStringLiteral(" ——"));
}

void ReportExportPage::redrawSelection()
{
    const QList<DeviceDetailCustom> &selection = _controller->selection();
    if (selection.isEmpty()) {
        // With no device chosen, the summary tells the operator that a query falls back to the
        // alarm log.
        _selectionSummary->setText(globals::tr("未选择设备时默认查询告警日志", "Query alarm logs when no device selected"));
    } else {
        const bool english = globals::language() == QLatin1String("EN");
        // The type is taken from the first selected device only. For example, three devices read
        // "Selected 3 · Type: X" in English, and the Chinese form adds " 个" after the count.
        _selectionSummary->setText(globals::tr("已选", "Selected") + QStringLiteral(" ") + QString::number(selection.size())
                                   + (english ? QString() : QStringLiteral(" 个")) + QStringLiteral(" · ")
                                   + globals::tr("类型", "Type") + QStringLiteral(": ") + selection.first().productType);
    }
    // The button's space stays reserved while hidden (retainSizeWhenHidden was set in the
    // constructor).
    _clearButton->setVisible(!selection.isEmpty());
    // takeAt(0) empties the layout, including the stretch added on the previous call. Old chips
    // are hidden at once but deleted only when control returns to the event loop, so a pending
    // event never reaches a destroyed widget.
    while (QLayoutItem *item = _chipLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const DeviceDetailCustom &device : selection) {
        auto *chip = new QLabel(device.deviceDetail.name, _chips);
        chip->setObjectName(QStringLiteral("chip"));
        theme::setRole(chip, "chip");
        chip->setTextFormat(Qt::PlainText);
        _chipLayout->addWidget(chip);
    }
    // A trailing stretch keeps the chips packed to the left.
    _chipLayout->addStretch(1);
    _chips->setVisible(!selection.isEmpty());
    // Runs last so the caption reflects the mode implied by the new selection.
    retranslate();
}

void ReportExportPage::redrawRows()
{
    // With no data, the empty panel is shown and the model is emptied, so old rows do not linger
    // behind it.
    if (_controller->historicalData().isEmpty()) {
        _result->setCurrentIndex(0);
        _tableModel->setTable({}, {});
        return;
    }
    const QList<ReportPageController::Column> columns = _controller->columns();
    QStringList captions;
    for (int c = 0; c < columns.size(); ++c) {
        captions << columns.at(c).caption;
        // Two lines at most, then an ellipsis; the whole text in the tool tip.
        _tableModel->setElided(c, columns.at(c).wraps ? 60 : 0);
    }
    _tableModel->setTable(captions, _controller->cellTexts());
    // Columns are sized first and rows second, so row heights are measured at the final column
    // widths with wrapping applied.
    _table->resizeColumnsToContents();
    _table->resizeRowsToContents();
    _result->setCurrentIndex(1);
    // The card is capped at three quarters of the window's height but never below 200 px: an 800
    // px window gives 600 and a 240 px window gives 200. It is computed only here, so a later
    // window resize leaves the cap unchanged.
    _result->setMaximumHeight(qMax(200, int(window()->height() * 0.75)));
}

void ReportExportPage::pickTime(bool start)
{
    const QDateTime initial = start ? _controller->start() : _controller->end();
    // An injected time picker, when set, replaces the built-in dialog entirely.
    const std::optional<QDateTime> picked = _timePicker ? _timePicker(this, initial) : pickDateTime(this, initial);
    // A cancelled pick leaves the controller untouched.
    if (!picked)
        return;
    if (start)
        _controller->setStart(*picked);
    else
        _controller->setEnd(*picked);
    // The button texts are re-read from the controller, not from the picked value, so they show
    // whatever the controller kept.
    retranslate();
}

void ReportExportPage::selectDevices()
{
    std::optional<QList<DeviceDetailCustom>> chosen;
    // An injected device picker, when set, replaces the built-in dialog and receives the current
    // selection.
    if (_devicePicker) {
        chosen = _devicePicker(this, _controller->selection());
    } else {
        // The built-in dialog dereferences the context's device store, so that store must exist
        // whenever no device picker is set.
        DeviceMultiSelectDialog dialog(*_context.devices, _controller->selection(), this);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selected();
    }
    // Only a cancel returns early; an accepted empty list is a real choice and clears the
    // selection.
    if (!chosen)
        return;
    _controller->setSelection(*chosen);
    redrawSelection();
}

void ReportExportPage::_exportExcel()
{
    // reportTable gives the layout for the controller's current report kind; the export rows and
    // file name are taken at click time.
    const report::ReportTable table = report::reportTable(_controller->reportKind());
    reportoutput::saveSpreadsheet(this, table, _controller->historicalDataForExport(),
                                  _controller->spreadsheetFileName());
}

void ReportExportPage::_exportReport()
{
    // Same inputs as the Excel export, sent to the print path with the PDF file name.
    const report::ReportTable table = report::reportTable(_controller->reportKind());
    reportoutput::printReport(this, table, _controller->historicalDataForExport(), _controller->pdfFileName());
}
