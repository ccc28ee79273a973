/*
 * Shows one page of the alarm journal matching the device, time-range and state filters, and edits
 * the sound and stale-data settings. Every filter change goes through reload, which returns to the
 * first page and calls query; the paging buttons go through showPage. query asks the journal
 * asynchronously and numbers each request, so only the newest answer fills the model, updates
 * counts and the health banner and emits loaded. Export reruns the filters without paging; the
 * incident button emits the single selected device alarm; the settings boxes write to storage and
 * emit settingsChanged.
 */
#include "alarmviews/AlarmJournalView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QColor>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include "alarm/AlarmSettings.h"
#include "alarm/JournalExport.h"
#include "alarm/JournalTableModel.h"
#include "app/Globals.h"
#include "reportviews/ReportOutput.h"
#include "theme/Theme.h"

namespace {
// The raised rows' state in red; the model in the core knows no colours.
class JournalColours : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the state column turns red, and only for rows the source model flags with
        // RaisedRole; every other role and column passes through unchanged.
        if (role == Qt::ForegroundRole && index.column() == JournalTableModel::StateColumn
            && QIdentityProxyModel::data(index, JournalTableModel::RaisedRole).toBool())
            return theme::color(theme::Role::Alarm);
        return QIdentityProxyModel::data(index, role);
    }
};
} // namespace

AlarmJournalView::AlarmJournalView(AlarmJournal &journal, PlatformStorage &storage, QWidget *parent)
    : QWidget(parent), _journal(journal), _storage(storage), _device(new QLineEdit), _from(new QDateTimeEdit), _to(new QDateTimeEdit),
      _useTime(new QCheckBox), _state(new QComboBox), _search(new QPushButton), _export(new QPushButton),
      _incident(new QPushButton),
      _prev(new QPushButton), _next(new QPushButton), _pageLabel(new QLabel), _table(new QTableView),
      _model(new JournalTableModel(this)), _summary(new QLabel), _health(new QLabel), _sound(new QCheckBox),
      _staleLabel(new QLabel), _stale(new QSpinBox)
{
    setObjectName(QStringLiteral("alarmJournalView"));
    _device->setMaxLength(256);
    _device->setClearButtonEnabled(true);
    const QDateTime now = QDateTime::currentDateTime();
    // The range defaults to the last 24 hours, but its fields stay disabled and unused by filter()
    // until the time-range box is checked.
    _from->setDateTime(now.addDays(-1));
    _to->setDateTime(now);
    for (QDateTimeEdit *e : {_from, _to}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        e->setCalendarPopup(true);
    }
    for (QLabel *l : {_summary, _staleLabel, _pageLabel, _health})
        l->setTextFormat(Qt::PlainText);
    _health->setObjectName(QStringLiteral("journalHealth"));
    _health->setWordWrap(true);
    _health->hide();
    // An identity proxy keeps rows one to one with the model, which is why selectedAlarm can use a
    // proxy row number to index _model->rows().
    auto *colours = new JournalColours(this);
    colours->setSourceModel(_model);
    _table->setModel(colours);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->verticalHeader()->hide();
    // The message takes the room left; the others fit their contents.
    for (int c : {JournalTableModel::TimeColumn, JournalTableModel::DeviceColumn, JournalTableModel::StateColumn,
                  JournalTableModel::ConsoleColumn})
        _table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setSectionResizeMode(JournalTableModel::MessageColumn, QHeaderView::Stretch);
    _table->setWordWrap(false);

    showSettings(AlarmSettings::load(_storage));
    _stale->setRange(AlarmSettings::MinStaleMinutes, AlarmSettings::MaxStaleMinutes);

    auto *filters = new QHBoxLayout;
    filters->addWidget(_device, 2);
    filters->addWidget(_useTime);
    filters->addWidget(_from);
    filters->addWidget(_to);
    filters->addWidget(_state);
    filters->addWidget(_search);
    filters->addWidget(_export);
    filters->addWidget(_incident);

    auto *prefs = new QHBoxLayout;
    prefs->addWidget(_sound);
    prefs->addSpacing(24);
    prefs->addWidget(_staleLabel);
    prefs->addWidget(_stale);
    prefs->addStretch();

    auto *pager = new QHBoxLayout;
    pager->addWidget(_summary);
    pager->addStretch();
    pager->addWidget(_prev);
    pager->addWidget(_pageLabel);
    pager->addWidget(_next);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_health);
    layout->addLayout(prefs);
    layout->addLayout(filters);
    layout->addWidget(_table, 1);
    layout->addLayout(pager);

    connect(_search, &QPushButton::clicked, this, &AlarmJournalView::reload);
    connect(_device, &QLineEdit::returnPressed, this, &AlarmJournalView::reload);
    connect(_state, &QComboBox::currentIndexChanged, this, &AlarmJournalView::reload);
    connect(_useTime, &QCheckBox::toggled, this, [this](bool on) {
        _from->setEnabled(on);
        _to->setEnabled(on);
        reload();
    });
    // showPage clamps, so a click below the first or past the last page sends no query.
    connect(_prev, &QPushButton::clicked, this, [this] { showPage(_page - 1); });
    connect(_next, &QPushButton::clicked, this, [this] { showPage(_page + 1); });
    connect(_export, &QPushButton::clicked, this, &AlarmJournalView::exportMatching);
    // A model reset drops the selection without emitting selectionChanged, so the reset handler
    // below disables the button as well.
    _incident->setEnabled(false);
    connect(_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { _incident->setEnabled(selectedAlarm().has_value()); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { _incident->setEnabled(false); });
    connect(_incident, &QPushButton::clicked, this, [this] {
        if (const std::optional<JournalEntry> alarm = selectedAlarm())
            emit incidentRequested(*alarm);
    });
    // Each box writes its own setting over what is stored now: the sound
    // may have been switched from the tray since this view opened.
    connect(_sound, &QCheckBox::toggled, this, [this](bool on) {
        AlarmSettings s = AlarmSettings::load(_storage);
        s.soundEnabled = on;
        s.save(_storage);
        emit settingsChanged();
    });
    connect(_stale, &QSpinBox::valueChanged, this, [this](int minutes) {
        AlarmSettings s = AlarmSettings::load(_storage);
        s.staleMinutes = minutes;
        s.save(_storage);
        emit settingsChanged();
    });
    // The banner follows the journal's health even between queries.
    connect(&_journal, &AlarmJournal::healthChanged, this, &AlarmJournalView::showHealth);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmJournalView::retranslate);
    _from->setEnabled(false);
    _to->setEnabled(false);
    retranslate();
    reload();
}

void AlarmJournalView::showSettings(const AlarmSettings &settings)
{
    // Blocked because settingsChanged leads AlarmCenter::applySettings back into this method;
    // without the blockers the handlers would save again and emit settingsChanged in a loop.
    const QSignalBlocker blockSound(_sound);
    const QSignalBlocker blockStale(_stale);
    _sound->setChecked(settings.soundEnabled);
    _stale->setValue(settings.staleMinutes);
}

const QList<JournalEntry> &AlarmJournalView::rows() const
{
    return _model->rows();
}

int AlarmJournalView::pageCount() const
{
    // Ceiling division with a floor of one page: a _total of 0 still gives "Page 1 of 1", and
    // PageRows + 1 entries give 2 pages.
    return std::max(1, (_total + PageRows - 1) / PageRows);
}

void AlarmJournalView::retranslate()
{
    setWindowTitle(globals::tr(QStringLiteral("报警日志"), QStringLiteral("Alarm journal")));
    _device->setPlaceholderText(globals::tr(QStringLiteral("设备"), QStringLiteral("Device")));
    _useTime->setText(globals::tr(QStringLiteral("时间段"), QStringLiteral("Time range")));
    // The combo is rebuilt in the new language, so the chosen index is kept and restored; max(0)
    // covers the first call, when the empty combo reports -1.
    const int state = std::max(0, _state->currentIndex());
    {
        // Blocked so the rebuild does not fire currentIndexChanged and start a reload.
        const QSignalBlocker block(_state);
        _state->clear();
        // -1 is the "all states" marker filter() checks; the other items carry the JournalEvent
        // value as an int.
        _state->addItem(globals::tr(QStringLiteral("全部状态"), QStringLiteral("All states")), -1);
        for (JournalEvent e : {JournalEvent::Raised, JournalEvent::Cleared, JournalEvent::Acknowledged})
            _state->addItem(journalexport::eventText(e), int(e));
        _state->setCurrentIndex(state);
    }
    _search->setText(globals::tr(QStringLiteral("查询"), QStringLiteral("Search")));
    _export->setText(globals::tr(QStringLiteral("导出全部匹配记录"), QStringLiteral("Export all matching")));
    _incident->setText(globals::tr(QStringLiteral("事件报告"), QStringLiteral("Incident report")));
    _prev->setText(globals::tr(QStringLiteral("上一页"), QStringLiteral("Previous")));
    _next->setText(globals::tr(QStringLiteral("下一页"), QStringLiteral("Next")));
    _sound->setText(globals::tr(QStringLiteral("报警声音"), QStringLiteral("Alarm sound")));
    _staleLabel->setText(globals::tr(QStringLiteral("数据过期阈值（分钟）"), QStringLiteral("Data stale after (minutes)")));
    _model->retranslate();
    showCounts();
    showHealth();
}

void AlarmJournalView::showHealth()
{
    if (_journal.isHealthy()) {
        _health->hide();
        return;
    }
    // A shared journal that cannot be reached and a local journal that cannot be written are told
    // apart, each with the journal's last error.
    if (_journal.trouble() == AlarmJournal::Trouble::SharedUnreachable) {
        _health->setText(globals::tr(QStringLiteral("共享报警日志不可达：%1。报警与确认暂存本机，服务器恢复后自动补传。"),
                                     QStringLiteral("The shared alarm journal cannot be reached: %1. Alarms and "
                                                    "acknowledgements are kept on this console and sent once it is back."))
                             .arg(_journal.lastError()));
        _health->show();
        return;
    }
    QString text = globals::tr(QStringLiteral("报警日志未能写入：%1。新记录暂存在内存中，文件可写后自动补写。"),
                               QStringLiteral("The alarm journal is not being written: %1. New rows wait in memory and are "
                                              "written once the file can be written again."))
                       .arg(_journal.lastError());
    _health->setText(text);
    _health->show();
}

JournalFilter AlarmJournalView::filter() const
{
    JournalFilter f;
    f.device = _device->text().trimmed();
    // Unchecked, from and to are left unset, so the query has no time bounds.
    if (_useTime->isChecked()) {
        f.from = _from->dateTime();
        f.to = _to->dateTime();
    }
    const int state = _state->currentData().toInt();
    if (state >= 0)
        f.event = JournalEvent(state);
    // The page turns into an offset: page 2 (third page) starts at 2 × PageRows.
    f.offset = _page * PageRows;
    f.limit = PageRows;
    return f;
}

void AlarmJournalView::showCounts()
{
    _summary->setText(globals::tr(QStringLiteral("共 %1 条"), QStringLiteral("%1 entries")).arg(_total));
    _pageLabel->setText(
        globals::tr(QStringLiteral("第 %1 / %2 页"), QStringLiteral("Page %1 of %2")).arg(_page + 1).arg(pageCount()));
    _prev->setEnabled(_page > 0);
    _next->setEnabled(_page + 1 < pageCount());
}

void AlarmJournalView::reload()
{
    // Back to the first page, since the old page number may lie past the end of the new result.
    _page = 0;
    query();
}

void AlarmJournalView::showPage(int page)
{
    // Bounds come from _total of the last answer; a page already shown sends no query.
    const int wanted = std::clamp(page, 0, pageCount() - 1);
    if (wanted == _page)
        return;
    _page = wanted;
    query();
}

void AlarmJournalView::query()
{
    // Each query takes a new number; an older answer that arrives after a newer request was sent
    // is dropped. The QPointer covers the view being deleted before the answer comes.
    const quint64 generation = ++_generation;
    QPointer<AlarmJournalView> self(this);
    _journal.query(filter(), [self, generation](JournalPage page) {
        // Only the newest query's answer is shown.
        if (!self || generation != self->_generation)
            return;
        // _total is the full match count used for paging, while loaded carries only this page's
        // row count.
        self->_total = page.total;
        const int rows = int(page.rows.size());
        self->_model->setRows(std::move(page.rows));
        self->showCounts();
        self->showHealth();
        emit self->loaded(rows);
    });
}

void AlarmJournalView::exportMatching()
{
    // Offset and limit are cleared so the export covers every match of the current filters, not
    // only the page on screen.
    JournalFilter all = filter();
    all.offset = 0;
    all.limit = 0;
    QPointer<AlarmJournalView> self(this);
    _journal.query(all, [self](JournalPage page) {
        if (!self)
            return;
        // The view may be gone once the save returns, so self is checked again before emitting
        // exported.
        const QString path = reportoutput::saveSpreadsheet(self, journalexport::table(), journalexport::records(page.rows),
                                                           journalexport::fileName(QDateTime::currentDateTime()));
        if (self)
            emit self->exported(path);
    });
}

std::optional<JournalEntry> AlarmJournalView::selectedAlarm() const
{
    // selectedRows counts whole rows, which the SelectRows behaviour set in the constructor gives;
    // anything but exactly one row yields no alarm.
    const QModelIndexList rows = _table->selectionModel() ? _table->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.size() != 1)
        return std::nullopt;
    const int row = rows.first().row();
    // Guards a selection that still points past rows the model no longer holds.
    if (row < 0 || row >= _model->rows().size())
        return std::nullopt;
    const JournalEntry &e = _model->rows().at(row);
    // A device's alarm (the console's link alarm and unknown periods have
    // no device readings to report).
    if (e.event != JournalEvent::Raised || e.deviceId.isEmpty() || e.kind == AlarmKind::Link)
        return std::nullopt;
    // A copy is returned, so the caller keeps it even after the next query replaces the model's
    // rows.
    return e;
}
