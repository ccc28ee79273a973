#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QSet>

#include "cards/DeviceItem.h"

class DeviceStore;
class QTimer;

// The grid of device cards. Only the cards in view exist: they are bound to
// entries as the grid scrolls and reused, so a large site costs no more to
// draw than a small one, and a change to one entry touches one card.
class DeviceGridView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // The column count follows the width: as many cards as fit at their
    // narrowest readable width, at most MaxColumns.
    static constexpr int MaxColumns = 4;
    // Values are drawn at most this often: four readings a second is as fast
    // as anyone reads a changing number, and each redraw of the cards in
    // view costs more than the samples that caused it.
    static constexpr int RedrawIntervalMs = 250;
    static constexpr int MinCardWidth = 300;
    static constexpr int CardHeight = 180;
    static constexpr int Gap = 12;
    static constexpr int Margin = 12;

    DeviceGridView(DeviceStore &store, DeviceItemCallbacks callbacks, CardServices services = {},
                   QWidget *parent = nullptr);

    // The card shown for an entry, when it is in view.
    DeviceItem *cardAt(qsizetype index) const { return _shown.value(index); }
    QList<DeviceItem *> visibleCards() const;
    int columns() const { return _columns; }
    static int columnsFor(int viewportWidth);
    // Rebinds every card in view (language change, address change).
    void rebindAll();
    // Applies pending single-entry changes now instead of on the next turn.
    void flush();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void relayout();
    void placeCards();
    QRect cellRect(qsizetype index) const;
    int cardWidth() const;

    DeviceStore &_store;
    DeviceItemCallbacks _callbacks;
    CardServices _services;
    QHash<qsizetype, DeviceItem *> _shown;
    QList<DeviceItem *> _spare;
    QSet<qsizetype> _dirty;
    QTimer *_flushTimer;
    int _columns = MaxColumns;
};
