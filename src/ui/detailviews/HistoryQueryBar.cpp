/*
 * Builds the history query row and keeps it in step with HistoryController. The range chips,
 * paging buttons and query settings all act on the controller directly; its rangeChanged and
 * pagingChanged signals bring the chip texts, the counter and the paging buttons' enabled states
 * back. Pickers and the settings dialog are never opened here: each is emitted through dialogReady
 * for the page to open. placeActions moves the Query, Print and Export group between the top row
 * and a row of its own below, by the page width it is given.
 */
#include "detailviews/HistoryQueryBar.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "detailviews/DetailWidgets.h"
#include "history/HistoryController.h"
#include "historyviews/DetailDialogs.h"
#include "historyviews/HistoryIcons.h"
#include "theme/Theme.h"


HistoryQueryBar::HistoryQueryBar(HistoryController &history, QWidget *parent)
    : QWidget(parent)
    , _history(history)
{
    setObjectName(QStringLiteral("queryBar"));
    // A row scrolled sideways once hid "Export EXCEL" behind the edge: the
    // actions take a row of their own below when the window is too narrow.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 6, 20, 6);
    column->setSpacing(8);
    // The top row holds the chips, the paging box and, while they fit, the actions; the column's
    // second row is used only when they move out.
    _top = new QHBoxLayout();
    _top->setSpacing(8);
    column->addLayout(_top);
    _actions = new QWidget(this);
    _actions->setObjectName(QStringLiteral("queryActions"));
    auto *actionsRow = new QHBoxLayout(_actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(8);

    _startChip = detailviews::pillButton(QStringLiteral("startChip"), this);
    _startChip->setIcon(historyicons::icon(historyicons::Name::Calendar, theme::color(theme::Role::AccentHover), 16));
    _endChip = detailviews::pillButton(QStringLiteral("endChip"), this);
    _endChip->setIcon(historyicons::icon(historyicons::Name::Calendar, theme::color(theme::Role::AccentHover), 16));
    connect(_startChip, &QPushButton::clicked, this, [this] { pickDateTime(true); });
    connect(_endChip, &QPushButton::clicked, this, [this] { pickDateTime(false); });
    QLabel *dash = detailviews::plainLabel(this);
    dash->setText(QStringLiteral("—"));
    theme::setRole(dash, "muted");
    _top->addWidget(_startChip);
    _top->addWidget(dash);
    _top->addWidget(_endChip);
    _top->addSpacing(12);

    auto *paging = new QFrame(this);
    paging->setObjectName(QStringLiteral("pagingBox"));
    auto *pagingRow = new QHBoxLayout(paging);
    pagingRow->setContentsMargins(6, 2, 6, 2);
    pagingRow->setSpacing(4);
    _prev = detailviews::pillButton(QStringLiteral("prevButton"), paging);
    _counter = detailviews::plainLabel(paging, QStringLiteral("pageCounter"));
    _next = detailviews::pillButton(QStringLiteral("nextButton"), paging);
    _first = detailviews::pillButton(QStringLiteral("firstButton"), paging);
    _last = detailviews::pillButton(QStringLiteral("lastButton"), paging);
    // The buttons call the controller directly; their enabled states come back through
    // pagingChanged and showPaging.
    connect(_prev, &QPushButton::clicked, &_history, &HistoryController::previousPage);
    connect(_next, &QPushButton::clicked, &_history, &HistoryController::nextPage);
    connect(_first, &QPushButton::clicked, &_history, &HistoryController::firstPage);
    connect(_last, &QPushButton::clicked, &_history, &HistoryController::lastPage);
    pagingRow->addWidget(_prev);
    pagingRow->addWidget(_counter);
    pagingRow->addWidget(_next);
    pagingRow->addWidget(_first);
    pagingRow->addWidget(_last);
    _top->addWidget(paging);
    _top->addSpacing(12);

    // The three actions are children of one widget so placeActions can move them as a group.
    _query = detailviews::pillButton(QStringLiteral("queryButton"), _actions);
    _query->setIcon(historyicons::icon(historyicons::Name::Search, theme::color(theme::Role::OnAccent), 16));
    connect(_query, &QPushButton::clicked, this, &HistoryQueryBar::showQuerySettings);
    _print = detailviews::pillButton(QStringLiteral("printButton"), _actions);
    _print->setIcon(historyicons::icon(historyicons::Name::Print, theme::color(theme::Role::Text), 16));
    connect(_print, &QPushButton::clicked, this, &HistoryQueryBar::printRequested);
    _export = detailviews::pillButton(QStringLiteral("exportButton"), _actions);
    _export->setIcon(historyicons::icon(historyicons::Name::Export, theme::color(theme::Role::Text), 16));
    connect(_export, &QPushButton::clicked, this, &HistoryQueryBar::exportRequested);
    actionsRow->addWidget(_query);
    actionsRow->addWidget(_print);
    actionsRow->addWidget(_export);
    // The actions start in the top row, ahead of the closing stretch.
    _top->addWidget(_actions);
    _top->addStretch();

    connect(&_history, &HistoryController::rangeChanged, this, &HistoryQueryBar::showRange);
    connect(&_history, &HistoryController::pagingChanged, this, &HistoryQueryBar::showPaging);
    // Run once so the counter and buttons match the controller before any change signal arrives.
    showPaging();
}

QPushButton *HistoryQueryBar::pagingButton(const QString &objectName) const
{
    // Looked up by object name such as "prevButton"; a name with no such button gives null.
    return findChild<QPushButton *>(objectName);
}

void HistoryQueryBar::retranslate()
{
    _prev->setText(globals::tr("上一页", "Prev"));
    _next->setText(globals::tr("下一页", "Next"));
    _first->setText(globals::tr("首页", "First"));
    _last->setText(globals::tr("尾页", "Last"));
    _query->setText(globals::tr("查询", "Query"));
    _print->setText(globals::tr("打印", "Print"));
    _export->setText(globals::tr("导出EXCEL", "Export EXCEL"));
    // New texts change widths, so the place is checked again with the last width. Before any call
    // that width is 0, the room comes out negative and the actions go below.
    placeActions(_pageWidth);
    showRange();
    showPaging();
}

void HistoryQueryBar::showRange()
{
    _startChip->setText(_history.startText());
    _endChip->setText(_history.endText());
}

void HistoryQueryBar::showPaging()
{
    _counter->setText(_history.counterText());
    _prev->setEnabled(_history.canPrevious());
    _next->setEnabled(_history.canNext());
    _first->setEnabled(_history.canFirst());
    _last->setEnabled(_history.canLast());
}

void HistoryQueryBar::placeActions(int pageWidth)
{
    _pageWidth = pageWidth;
    // The cast holds because the constructor made a QVBoxLayout the bar's layout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    const bool inTop = _top->indexOf(_actions) >= 0;
    const QMargins margins = column->contentsMargins();
    // The page's width less the body's scroll bar: the body never scrolls
    // sideways, so whatever is wider is cut off.
    const int room = pageWidth - margins.left() - margins.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Invalidated so the size hint reflects the texts set just now.
    _top->invalidate();
    int need = _top->sizeHint().width();
    // With the actions below, the top row's hint lacks them, so their width and one spacing are
    // added. Example: top 600, actions 250, spacing 8 gives a need of 858; a page 900 wide less
    // margins 40 and a scroll bar extent of 16 leaves 844, so they stay below.
    if (!inTop)
        need += _top->spacing() + _actions->sizeHint().width();
    const bool fits = need <= room;
    // Nothing moves when the actions already sit where they belong.
    if (fits == inTop)
        return;
    if (fits) {
        column->removeWidget(_actions);
        // count() - 1 is the stretch, the top row's last item, so the actions go just ahead of it.
        _top->insertWidget(_top->count() - 1, _actions);
    } else {
        _top->removeWidget(_actions);
        // Left-aligned, the second row keeps the actions at their natural width.
        column->addWidget(_actions, 0, Qt::AlignLeft);
    }
}

void HistoryQueryBar::showQuerySettings()
{
    // The settings dialog starts from the controller's page size and total pages; confirming goes
    // straight to applyQuerySettings.
    auto *dialog = new QuerySettingsDialog(_history.pageSize(), _history.totalPages(), this);
    connect(dialog, &QuerySettingsDialog::confirmed, &_history, &HistoryController::applyQuerySettings);
    emit dialogReady(dialog);
}

void HistoryQueryBar::pickDateTime(bool start)
{
    const QDateTime current = start ? _history.startTime() : _history.endTime();
    auto *dates = new DatePickerDialog(current.date(), this);
    // The time picker is made only once a date is picked; closing the date picker without a pick
    // ends the choice there.
    connect(dates, &DatePickerDialog::picked, this, [this, start, current](const QDate &date) {
        auto *times = new TimePickerDialog(current.time(), this);
        connect(times, &TimePickerDialog::picked, this, [this, start, date](const QTime &time) {
            // Seconds are dropped: a picked 08:30:45 becomes 08:30:00.
            const QDateTime picked(date, QTime(time.hour(), time.minute()));
            // The chip is not set here; its text is redrawn from the controller by showRange.
            if (start)
                _history.setStartTime(picked);
            else
                _history.setEndTime(picked);
        });
        emit dialogReady(times);
    });
    emit dialogReady(dates);
}
