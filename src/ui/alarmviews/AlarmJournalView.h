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
class QTableView;
class JournalTableModel;
struct AlarmSettings;
class PlatformStorage;

// The alarm journal of the current host: filter by device, time and state,
// page through every matching row, export them all. Also holds the
// console's alarm preferences (sound, data age threshold), since that is
// where an operator looks for them; each box writes only its own setting.
class AlarmJournalView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PageRows = 500;

    // The alarm preferences shown here live in `storage`.
    AlarmJournalView(AlarmJournal &journal, PlatformStorage &storage, QWidget *parent = nullptr);

    // Runs the filter again (off the UI thread) from the first page;
    // `loaded` follows.
    void reload();
    void showPage(int page);
    int page() const { return _page; }
    int pageCount() const;
    int total() const { return _total; }
    JournalFilter filter() const;
    QTableView *table() const { return _table; }
    JournalTableModel *model() const { return _model; }
    QLineEdit *deviceFilter() const { return _device; }
    QComboBox *stateFilter() const { return _state; }
    const QList<JournalEntry> &rows() const;
    QPushButton *exportButton() const { return _export; }
    // Writes the incident report of the selected alarm row (enabled only
    // for a device's alarm).
    QPushButton *incidentButton() const { return _incident; }
    QPushButton *nextButton() const { return _next; }
    QLabel *summary() const { return _summary; }
    QLabel *healthBanner() const { return _health; }
    QCheckBox *soundBox() const { return _sound; }
    QSpinBox *staleBox() const { return _stale; }
    // Saves every row that matches the filter (not only the page shown) as
    // a spreadsheet; `exported` follows with the path written, or empty
    // (cancelled or failed, the operator told).
    void exportMatching();
    // The preferences as they now stand (another place changed them).
    void showSettings(const AlarmSettings &settings);

signals:
    void loaded(int rows);
    void exported(const QString &path);
    void settingsChanged();
    // The operator asked for the incident report of this alarm row.
    void incidentRequested(const JournalEntry &alarm);

private:
    void retranslate();
    void showHealth();
    void showCounts();
    void query();
    std::optional<JournalEntry> selectedAlarm() const;

    AlarmJournal &_journal;
    PlatformStorage &_storage;
    QLineEdit *_device;
    QDateTimeEdit *_from;
    QDateTimeEdit *_to;
    QCheckBox *_useTime;
    QComboBox *_state;
    QPushButton *_search;
    QPushButton *_export;
    QPushButton *_incident;
    QPushButton *_prev;
    QPushButton *_next;
    QLabel *_pageLabel;
    QTableView *_table;
    JournalTableModel *_model;
    QLabel *_summary;
    QLabel *_health;
    QCheckBox *_sound;
    QLabel *_staleLabel;
    QSpinBox *_stale;
    int _page = 0;
    int _total = 0;
    quint64 _generation = 0;
};
