/*
 * Shows alarm journal entries in a five-column table. Filters cover device text, an optional time
 * range and the event state, and the shown rows can be exported to a spreadsheet. The same window
 * edits the alarm preferences, saving them on each change and announcing them through
 * settingsChanged. reload queries the journal asynchronously and a generation counter discards
 * answers to older queries; showRows then fills the table, updates the count and emits loaded.
 * retranslate rebuilds every visible text, including the state list with its selection kept, and
 * redraws the held rows so their state texts follow the language.
 */
#include "alarm/AlarmJournalView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "alarm/AlarmSettings.h"
#include "alarm/JournalExport.h"
#include "app/Globals.h"
#include "report/ReportOutput.h"

AlarmJournalView::AlarmJournalView(AlarmJournal &journal, QWidget *parent)
    : QWidget(parent), _journal(journal), _device(new QLineEdit), _from(new QDateTimeEdit), _to(new QDateTimeEdit),
      _useTime(new QCheckBox), _state(new QComboBox), _search(new QPushButton), _export(new QPushButton),
      _table(new QTableWidget(0, 5)), _summary(new QLabel), _sound(new QCheckBox), _staleLabel(new QLabel),
      _stale(new QSpinBox)
{
    setObjectName(QStringLiteral("alarmJournalView"));
    _device->setMaxLength(256);
    _device->setClearButtonEnabled(true);
    const QDateTime now = QDateTime::currentDateTime();
    // The default range covers the last 24 hours, but it is only used once the time-range box is
    // checked.
    _from->setDateTime(now.addDays(-1));
    _to->setDateTime(now);
    for (QDateTimeEdit *e : {_from, _to}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        e->setCalendarPopup(true);
    }
    _summary->setTextFormat(Qt::PlainText);
    _staleLabel->setTextFormat(Qt::PlainText);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->verticalHeader()->hide();
    // The message takes the room left; the others fit their contents.
    for (int c : {0, 1, 2, 4})
        _table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    _table->setWordWrap(false);

    const AlarmSettings settings = AlarmSettings::load();
    _sound->setChecked(settings.soundEnabled);
    // The range is set before the value; otherwise a stored value above the spin box's default
    // maximum of 99 would be clamped.
    _stale->setRange(AlarmSettings::MinStaleMinutes, AlarmSettings::MaxStaleMinutes);
    _stale->setValue(settings.staleMinutes);

    auto *filters = new QHBoxLayout;
    filters->addWidget(_device, 2);
    filters->addWidget(_useTime);
    filters->addWidget(_from);
    filters->addWidget(_to);
    filters->addWidget(_state);
    filters->addWidget(_search);
    filters->addWidget(_export);

    auto *prefs = new QHBoxLayout;
    prefs->addWidget(_sound);
    prefs->addSpacing(24);
    prefs->addWidget(_staleLabel);
    prefs->addWidget(_stale);
    prefs->addStretch();
    prefs->addWidget(_summary);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(prefs);
    layout->addLayout(filters);
    layout->addWidget(_table, 1);

    connect(_search, &QPushButton::clicked, this, &AlarmJournalView::reload);
    connect(_device, &QLineEdit::returnPressed, this, &AlarmJournalView::reload);
    connect(_state, &QComboBox::currentIndexChanged, this, &AlarmJournalView::reload);
    connect(_useTime, &QCheckBox::toggled, this, [this](bool on) {
        _from->setEnabled(on);
        _to->setEnabled(on);
        reload();
    });
    connect(_export, &QPushButton::clicked, this, &AlarmJournalView::exportShown);
    // Builds the settings from the two controls and saves them, then lets the center apply them.
    // Each spin step saves once.
    auto saveSettings = [this] {
        AlarmSettings s;
        s.soundEnabled = _sound->isChecked();
        s.staleMinutes = _stale->value();
        s.save();
        emit settingsChanged();
    };
    connect(_sound, &QCheckBox::toggled, this, saveSettings);
    connect(_stale, &QSpinBox::valueChanged, this, saveSettings);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmJournalView::retranslate);
    // Disabled to match the unchecked box, since filter ignores the time edits until it is
    // checked.
    _from->setEnabled(false);
    _to->setEnabled(false);
    // Must come before reload: with an empty state list, currentData().toInt() gives 0 instead of
    // -1, and the first query would filter by an event.
    retranslate();
    reload();
}

void AlarmJournalView::retranslate()
{
    setWindowTitle(globals::tr(QStringLiteral("报警日志"), QStringLiteral("Alarm journal")));
    _device->setPlaceholderText(globals::tr(QStringLiteral("设备"), QStringLiteral("Device")));
    _useTime->setText(globals::tr(QStringLiteral("时间段"), QStringLiteral("Time range")));
    // currentIndex is -1 on the first call, when the list is still empty, so the selection falls
    // back to "all states".
    const int state = std::max(0, _state->currentIndex());
    {
        // Without the blocker, clear and each addItem would emit currentIndexChanged and start a
        // reload every time.
        const QSignalBlocker block(_state);
        _state->clear();
        _state->addItem(globals::tr(QStringLiteral("全部状态"), QStringLiteral("All states")), -1);
        for (JournalEvent e : {JournalEvent::Raised, JournalEvent::Cleared, JournalEvent::Acknowledged})
            _state->addItem(journalexport::eventText(e), int(e));
        _state->setCurrentIndex(state);
    }
    _search->setText(globals::tr(QStringLiteral("查询"), QStringLiteral("Search")));
    _export->setText(globals::tr(QStringLiteral("导出表格"), QStringLiteral("Export spreadsheet")));
    _table->setHorizontalHeaderLabels({globals::tr(QStringLiteral("时间"), QStringLiteral("Time")),
                                       globals::tr(QStringLiteral("设备"), QStringLiteral("Device")),
                                       globals::tr(QStringLiteral("状态"), QStringLiteral("State")),
                                       globals::tr(QStringLiteral("信息"), QStringLiteral("Message")),
                                       globals::tr(QStringLiteral("确认控制台"), QStringLiteral("Acknowledged by"))});
    _sound->setText(globals::tr(QStringLiteral("报警声音"), QStringLiteral("Alarm sound")));
    _staleLabel->setText(globals::tr(QStringLiteral("数据过期阈值（分钟）"), QStringLiteral("Data stale after (minutes)")));
    // Redraws the held rows so their state column uses the new language.
    showRows(_rows);
}

JournalFilter AlarmJournalView::filter() const
{
    JournalFilter f;
    f.device = _device->text().trimmed();
    if (_useTime->isChecked()) {
        f.from = _from->dateTime();
        f.to = _to->dateTime();
    }
    // -1 is the "all states" item and leaves the event filter unset.
    const int state = _state->currentData().toInt();
    if (state >= 0)
        f.event = JournalEvent(state);
    return f;
}

void AlarmJournalView::reload()
{
    // With two quick reloads numbered 5 and 6, an answer to 5 arriving after 6 started is dropped.
    const quint64 generation = ++_generation;
    // The view deletes itself on close, so the callback must tolerate running after the view is
    // gone.
    QPointer<AlarmJournalView> self(this);
    _journal.query(filter(), [self, generation](QList<JournalEntry> rows) {
        // Only the newest query's answer is shown.
        if (!self || generation != self->_generation)
            return;
        self->showRows(std::move(rows));
    });
}

void AlarmJournalView::showRows(QList<JournalEntry> rows)
{
    _rows = std::move(rows);
    // Updates are suspended while the items are replaced so the table repaints once rather than
    // per cell.
    _table->setUpdatesEnabled(false);
    _table->setRowCount(_rows.size());
    for (int r = 0; r < _rows.size(); ++r) {
        const JournalEntry &e = _rows[r];
        const QStringList cells{e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.device,
                                journalexport::eventText(e.event), e.message, e.console};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // Only the state cell of raised entries is coloured red.
            if (c == 2 && e.event == JournalEvent::Raised)
                item->setForeground(QColor(0xd3, 0x2f, 0x2f));
            _table->setItem(r, c, item);
        }
    }
    _table->setUpdatesEnabled(true);
    _summary->setText(globals::tr(QStringLiteral("共 %1 条"), QStringLiteral("%1 entries")).arg(_rows.size()));
    emit loaded(_rows.size());
}

QString AlarmJournalView::exportShown()
{
    // Exports the rows last shown, not a fresh query, so the file matches the table even if the
    // filters have since been edited.
    return reportoutput::saveSpreadsheet(this, journalexport::table(), journalexport::records(_rows),
                                         journalexport::fileName(QDateTime::currentDateTime()));
}
