/*
 * Keeps a window of reusable DeviceItem cards over the device store: placeCards binds cards only
 * to the entries whose rows cross the viewport, recycling the rest through a spare list, and
 * relayout recomputes columns and scroll range when the size or the list changes. Store signals
 * take two routes: a replaced list rebinds everything at once, while a single-entry change is
 * queued in a dirty set and applied by flush when the single-shot timer fires. Scrolling moves no
 * pixels; each scroll reruns placeCards, which positions cards from the scroll bar value.
 */
#include "cards/DeviceGridView.h"

#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "device/DeviceStore.h"
#include "theme/Theme.h"

DeviceGridView::DeviceGridView(DeviceStore &store, DeviceItemCallbacks callbacks, CardServices services,
                               QWidget *parent)
    : QAbstractScrollArea(parent), _store(store), _callbacks(std::move(callbacks)), _services(services),
      _flushTimer(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, theme::color(theme::Role::Window));
    pal.setColor(QPalette::Window, theme::color(theme::Role::Window));
    setPalette(pal);
    // The viewport fills itself with the window colour, so the gaps between cards are painted.
    viewport()->setAutoFillBackground(true);
    // One wheel step moves 48 px, a quarter of a 192 px card row.
    verticalScrollBar()->setSingleStep(48);

    // Changes are applied to the store at once but drawn at a bounded rate:
    // a burst of pushes costs one refresh per visible card per interval, and
    // an alarm still shows well within a second.
    _flushTimer->setSingleShot(true);
    _flushTimer->setInterval(RedrawIntervalMs);
    connect(_flushTimer, &QTimer::timeout, this, &DeviceGridView::flush);

    connect(&_store, &DeviceStore::listReplaced, this, [this] {
        // Pending indices refer to the old list, so they are dropped before every card is rebound.
        _dirty.clear();
        rebindAll();
    });
    connect(&_store, &DeviceStore::entryChanged, this, [this](qsizetype index) {
        // An entry without a card is ignored: placeCards reads the store afresh when it scrolls
        // into view.
        if (!_shown.contains(index))
            return;
        _dirty.insert(index);
        if (!_flushTimer->isActive())   // restarting would starve a steady stream
            _flushTimer->start();
    });
    relayout();
}

QList<DeviceItem *> DeviceGridView::visibleCards() const
{
    // Sorted because QHash has no order; callers get cards in entry order.
    QList<qsizetype> keys = _shown.keys();
    std::sort(keys.begin(), keys.end());
    QList<DeviceItem *> cards;
    for (qsizetype k : keys)
        cards.append(_shown.value(k));
    return cards;
}

void DeviceGridView::flush()
{
    // The set is swapped out before applying, so a change raised while cards update lands in a
    // fresh set for the next round.
    const QSet<qsizetype> dirty = std::exchange(_dirty, {});
    for (qsizetype index : dirty) {
        DeviceItem *card = _shown.value(index);
        // A card recycled since the change, or an index past a shrunken store, is skipped.
        if (card && index < _store.size())
            card->setEntry(_store.at(index), index);
    }
}

void DeviceGridView::rebindAll()
{
    for (DeviceItem *card : std::as_const(_shown)) {
        // Cards are only hidden and parked; relayout takes them back from _spare as it binds each
        // visible cell.
        card->hide();
        _spare.append(card);
    }
    _shown.clear();
    relayout();
}

int DeviceGridView::columnsFor(int viewportWidth)
{
    // Each card needs MinCardWidth plus one gap, and the last gap is given back: a 1000 px
    // viewport fits (1000 - 24 + 12) / 312 = 3 columns; below 312 px the result is 0 and the clamp
    // makes it 1.
    const int fit = (viewportWidth - 2 * Margin + Gap) / (MinCardWidth + Gap);
    return std::clamp(fit, 1, MaxColumns);
}

int DeviceGridView::cardWidth() const
{
    const int w = viewport()->width() - 2 * Margin - (_columns - 1) * Gap;
    // The spare width is shared equally: at 1000 px and 3 columns, (1000 - 24 - 24) / 3 = 317 px
    // per card; the max keeps it positive in a tiny viewport.
    return std::max(1, w / _columns);
}

QRect DeviceGridView::cellRect(qsizetype index) const
{
    const int row = int(index / _columns);
    const int col = int(index % _columns);
    const int w = cardWidth();
    // Subtracting the scroll value gives viewport coordinates, so rows above the view get negative
    // y.
    return QRect(Margin + col * (w + Gap), Margin + row * (CardHeight + Gap) - verticalScrollBar()->value(), w,
                 CardHeight);
}

void DeviceGridView::relayout()
{
    const int columns = columnsFor(viewport()->width());
    if (columns != _columns) {
        // Every card moves to another cell: bind them afresh.
        _columns = columns;
        for (DeviceItem *card : std::as_const(_shown)) {
            card->hide();
            _spare.append(card);
        }
        _shown.clear();
    }
    const qsizetype count = _store.size();
    const qsizetype rows = (count + _columns - 1) / _columns;
    // 10 entries in 3 columns make 4 rows, 24 + 720 + 36 = 780 px of content; with a 600 px
    // viewport the range is 0 to 180. Computed in 64 bits and clamped so a huge list cannot
    // overflow an int.
    const qint64 content = rows == 0 ? 0 : 2 * Margin + rows * CardHeight + (rows - 1) * Gap;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(content - page, 0, INT_MAX)));
    placeCards();
}

void DeviceGridView::placeCards()
{
    const qsizetype count = _store.size();
    const int top = verticalScrollBar()->value();
    const int step = CardHeight + Gap;
    // Rows crossing the viewport: at scroll 0 with a 600 px viewport and 192 px per row, rows 0 to
    // 3; the max keeps the first row at 0 while the top margin is in view.
    const qsizetype firstRow = std::max(0, (top - Margin) / step);
    const qsizetype lastRow = std::max(0, (top + viewport()->height() - Margin) / step);
    const qsizetype first = firstRow * _columns;
    // Clamped to the entry count so a partly filled last row binds only existing entries.
    const qsizetype end = std::min(count, (lastRow + 1) * _columns);

    for (auto it = _shown.begin(); it != _shown.end();) {
        // Cards outside the range are parked before new ones are taken, so scrolling reuses them
        // instead of creating more.
        if (it.key() < first || it.key() >= end) {
            it.value()->hide();
            _spare.append(it.value());
            it = _shown.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = first; i < end; ++i) {
        DeviceItem *card = _shown.value(i);
        if (!card) {
            // A card is created only when no parked one is left; cards are children of the
            // viewport, so they are clipped to it.
            card = _spare.isEmpty() ? new DeviceItem(_callbacks, _services, viewport()) : _spare.takeLast();
            card->setGeometry(cellRect(i));
            card->setEntry(_store.at(i), i);
            _shown.insert(i, card);
            card->show();
        } else {
            // A card already bound to this entry keeps its contents and is only moved.
            card->setGeometry(cellRect(i));
        }
    }
}

void DeviceGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width may change the column count and a new height the page, so both are recomputed.
    relayout();
}

void DeviceGridView::scrollContentsBy(int, int)
{
    // Offsets are ignored: placeCards positions every card from the scroll bar's current value and
    // binds rows newly in view.
    placeCards();
}
