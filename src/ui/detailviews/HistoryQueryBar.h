#pragma once

#include <QWidget>

class HistoryController;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The history's query row: the range chips with their date and time
// pickers, the paging buttons and counter, and Query, Print and Export.
// Range, paging and query settings go straight to the controller; what is
// printed or exported is the panel's business.
class HistoryQueryBar : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryQueryBar(HistoryController &history, QWidget *parent = nullptr);

    void retranslate();
    // The actions stay in the range's row while it holds them whole, and
    // move to a row of their own when it does not. `pageWidth` is the
    // page's: the bar cannot go by its own, which is as wide as it asks.
    void placeActions(int pageWidth);

    QPushButton *pagingButton(const QString &objectName) const;
    QLabel *counterLabel() const { return _counter; }

signals:
    // A picker or the query settings, for the page to open (one at a time).
    void dialogReady(QDialog *dialog);
    void printRequested();
    void exportRequested();

private:
    void showRange();
    void showPaging();
    void pickDateTime(bool start);
    void showQuerySettings();

    HistoryController &_history;
    QHBoxLayout *_top = nullptr;
    QWidget *_actions = nullptr;
    QPushButton *_startChip = nullptr;
    QPushButton *_endChip = nullptr;
    QPushButton *_prev = nullptr;
    QPushButton *_next = nullptr;
    QPushButton *_first = nullptr;
    QPushButton *_last = nullptr;
    QLabel *_counter = nullptr;
    QPushButton *_query = nullptr;
    QPushButton *_print = nullptr;
    QPushButton *_export = nullptr;
    int _pageWidth = 0;
};
