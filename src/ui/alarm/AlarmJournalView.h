#pragma once

#include <QWidget>

#include "alarm/AlarmJournal.h"

class QComboBox;
class QDateTimeEdit;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The alarm journal of the current host: filter by device, time and state,
// export what is shown. Also holds the console's alarm preferences (sound,
// data age threshold), since that is where an operator looks for them.
class AlarmJournalView : public QWidget
{
    Q_OBJECT
public:
    explicit AlarmJournalView(AlarmJournal &journal, QWidget *parent = nullptr);

    // Runs the filter again (off the UI thread); `loaded` follows.
    void reload();
    JournalFilter filter() const;
    QTableWidget *table() const { return _table; }
    QLineEdit *deviceFilter() const { return _device; }
    QComboBox *stateFilter() const { return _state; }
    const QList<JournalEntry> &rows() const { return _rows; }
    QPushButton *exportButton() const { return _export; }
    // Saves the shown rows as a spreadsheet (the save dialog asks where);
    // the path written, or empty (cancelled or failed, the operator told).
    QString exportShown();

signals:
    void loaded(int rows);
    void settingsChanged();

private:
    void retranslate();
    void showRows(QList<JournalEntry> rows);

    AlarmJournal &_journal;
    QLineEdit *_device;
    QDateTimeEdit *_from;
    QDateTimeEdit *_to;
    QCheckBox *_useTime;
    QComboBox *_state;
    QPushButton *_search;
    QPushButton *_export;
    QTableWidget *_table;
    QLabel *_summary;
    QCheckBox *_sound;
    QLabel *_staleLabel;
    QSpinBox *_stale;
    QList<JournalEntry> _rows;
    quint64 _generation = 0;
};
