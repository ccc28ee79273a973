/*
 * Shows one UPS's live readings: a device card with the refresh controls, a notice line for failed
 * reads, and a stack that switches between a busy indicator and a table with an alarm log beside
 * it. A ups::UpsMonitor does the polling, and its changed signal drives redraw. Redraw updates the
 * countdown, the interval box and the notice, and rebuilds the table's cell widgets or the log
 * when they differ from what is shown or when retranslate has cleared _tableBuilt. The limit
 * buttons in the table open a dialog that writes new limits back through the monitor. Closing or
 * destroying the page stops the monitor.
 */
#include "pages/UpsDetailPage.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

#include "app/Globals.h"
#include "cards/CardWidgets.h"
#include "cards/PictureLoader.h"
#include "device/DeviceKinds.h"
#include "historyviews/BusyIndicator.h"
#include "theme/Theme.h"
#include "ups/UpsTableModel.h"

namespace {

// Plain text format keeps device names and alarm messages from being read as rich text; the role
// is applied through the theme only when one is given.
QLabel *plainLabel(const QString &text, QWidget *parent, const char *role = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (role)
        theme::setRole(l, role);
    return l;
}

// Fixed one decimal: 12.345 gives "12.3" and 5 gives "5.0"; it seeds the limit dialog's edits.
QString one(double v)
{
    return QString::number(v, 'f', 1);
}

// Fill of the value badge and the status badge's tone.
struct StatusLook
{
    QColor fill;
    const char *tone;
};

// NotSet gets no fill and the "unknown" tone; Normal leaves the switch and shares the final return
// with any value the switch does not name, so both get the soft OK fill and the "ok" tone.
StatusLook lookOf(ups::RowStatus s)
{
    switch (s) {
    case ups::RowStatus::NotSet:
        return {Qt::transparent, "unknown"};
    case ups::RowStatus::LowAlarm:
        return {theme::color(theme::Role::WarningSoft), "warning"};
    case ups::RowStatus::HighAlarm:
        return {theme::color(theme::Role::AlarmSoft), "alarm"};
    case ups::RowStatus::Normal:
        break;
    }
    return {theme::color(theme::Role::OkSoft), "ok"};
}

// A cell that carries a widget (value badge, limit button, status badge)
// draws only its ground: the widget shows the model's text itself, and the
// text drawn twice showed through around it ("159.4 mi159.4 min").
class WidgetCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The base call fills in the ground, font and state first, and only the text is then dropped,
    // so the cell still paints its background under the widget.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text.clear();
    }
};

} // namespace

// An empty fetcher is replaced by one that reads this device through the app's API; the API
// pointer and id are captured by value, so the lambda does not reach back into the page. The clock
// is passed through to the monitor unchanged.
UpsDetailPage::UpsDetailPage(const AppContext &context, const DeviceDetail &device, QWidget *parent,
                             ups::UpsMonitor::Fetcher fetcher, ups::UpsMonitor::Clock clock)
    : CoveringPage(parent)
    , _context(context)
    , _device(device)
{
    setObjectName(QStringLiteral("UpsDetailPage"));
    if (!fetcher) {
        ApiService *api = context.api;
        const QString id = device.id;
        fetcher = [api, id] { return ups::fetchReading(api, id); };
    }
    // The monitor is parented to the page and must exist before buildUi and retranslate: the combo
    // box lambda and redraw both read _monitor.
    _monitor = new ups::UpsMonitor(std::move(fetcher), std::move(clock), this);
    buildUi();
    // Connected only after buildUi, so every widget redraw touches already exists.
    connect(_monitor, &ups::UpsMonitor::changed, this, &UpsDetailPage::redraw);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    // The picture loader is optional; a loaded photo is applied only when its URL is this device's
    // photo.
    if (_context.pictures)
        connect(_context.pictures, &PictureLoader::loaded, this, [this](const QString &url) {
            if (url == _device.photoUrl)
                refreshPicture();
        });
    // Fills the still-empty captions and, through redraw, builds the table and log for the first
    // time; start comes last so the first fetch finds a complete page.
    retranslate();
    _monitor->start();
}

UpsDetailPage::~UpsDetailPage()
{
    // Child objects are deleted after this body runs, so the monitor can still be stopped here.
    _monitor->stop();
}

void UpsDetailPage::buildUi()
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 16, 24, 16);
    box->setSpacing(12);

    auto *top = new QHBoxLayout;
    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setCursor(Qt::PointingHandCursor);
    theme::setRole(_back, "button");
    connect(_back, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(_back);
    _title = plainLabel(_device.name, this, "titleText");
    _title->setObjectName(QStringLiteral("pageTitle"));
    top->addWidget(_title, 1, Qt::AlignCenter);
    // A spacer as wide as the back button balances the row, so the title stays centred on the
    // page.
    top->addSpacing(_back->sizeHint().width());
    box->addLayout(top);

    // Device card with the refresh bar.
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("deviceCard"));
    theme::setRole(card, "card");
    auto *cardBox = new QVBoxLayout(card);
    auto *identity = new QHBoxLayout;
    _picture = new QLabel(card);
    _picture->setFixedSize(70, 70);
    _picture->setAlignment(Qt::AlignCenter);
    identity->addWidget(_picture);
    _name = plainLabel(_device.name, card, "titleText");
    _name->setObjectName(QStringLiteral("deviceName"));
    identity->addWidget(_name);
    _onlineBadge = plainLabel(QString(), card);
    _onlineBadge->setObjectName(QStringLiteral("onlineBadge"));
    identity->addWidget(_onlineBadge, 0, Qt::AlignVCenter);
    identity->addStretch(1);
    cardBox->addLayout(identity);
    auto *line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    theme::setRole(line, "rule");
    cardBox->addWidget(line);
    auto *bar = new QHBoxLayout;
    auto *refreshIcon = new QLabel(card);
    refreshIcon->setPixmap(cardicons::pixmap(cardicons::Icon::Refresh, 18, theme::color(theme::Role::AccentHover)));
    bar->addWidget(refreshIcon);
    _autoCaption = plainLabel(QString(), card);
    bar->addWidget(_autoCaption);
    _countdown = plainLabel(QString(), card, "countdown");
    _countdown->setObjectName(QStringLiteral("countdown"));
    bar->addWidget(_countdown);
    bar->addStretch(1);
    _intervalCaption = plainLabel(QString(), card);
    bar->addWidget(_intervalCaption);
    _interval = new QComboBox(card);
    _interval->setObjectName(QStringLiteral("intervalBox"));
    // Each entry shows its seconds as "30s"-style text and carries the plain number as item data,
    // which findData and the activated handler use.
    for (int s : ups::kIntervals)
        _interval->addItem(QString::number(s) + QStringLiteral("s"), s);
    _interval->setCurrentIndex(_interval->findData(ups::kDefaultInterval));
    // activated fires only on user choice, so redraw setting the index from the monitor does not
    // call setRefreshInterval again.
    connect(_interval, &QComboBox::activated, this,
            [this](int index) { _monitor->setRefreshInterval(_interval->itemData(index).toInt()); });
    bar->addWidget(_interval);
    _refresh = new QPushButton(card);
    _refresh->setObjectName(QStringLiteral("refreshButton"));
    _refresh->setCursor(Qt::PointingHandCursor);
    theme::setRole(_refresh, "primaryButton");
    connect(_refresh, &QPushButton::clicked, this, [this] { _monitor->refreshNow(); });
    bar->addWidget(_refresh);
    cardBox->addLayout(bar);
    box->addWidget(card);

    // Said out loud when the host does not deliver: an empty table alone
    // would read as a UPS with nothing to report.
    _notice = plainLabel(QString(), this, "alarmNotice");
    _notice->setObjectName(QStringLiteral("hostNotice"));
    _notice->setWordWrap(true);
    _notice->hide();
    box->addWidget(_notice);

    // Index 0 is the busy indicator and index 1 the content; redraw picks between them by that
    // order.
    _stack = new QStackedWidget(this);
    _stack->addWidget(new BusyIndicator(_stack));
    auto *content = new QWidget(_stack);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _table = new QTableView(content);
    // The model is parented to the table and lives as long as it does.
    _tableModel = new ups::UpsTableModel(_table);
    _table->setModel(_tableModel);
    auto *widgetCells = new WidgetCellDelegate(_table);
    // Only the four columns that get index widgets use the delegate; the item column draws its own
    // text as usual.
    for (const int column : {ups::UpsTableModel::ValueColumn, ups::UpsTableModel::MinColumn,
                             ups::UpsTableModel::MaxColumn, ups::UpsTableModel::StatusColumn})
        _table->setItemDelegateForColumn(column, widgetCells);
    _table->setObjectName(QStringLiteral("upsTable"));
    _table->verticalHeader()->hide();
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    // Rows are 44 px high to leave room for the badges and limit buttons inside the 4 px margins.
    _table->verticalHeader()->setDefaultSectionSize(44);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    theme::setRole(_table, "historyTable");
    // The table and the alarm log share the row 7 to 3.
    row->addWidget(_table, 7);

    _logBox = new QFrame(content);
    _logBox->setObjectName(QStringLiteral("alarmLog"));
    theme::setRole(_logBox, "card");
    auto *logV = new QVBoxLayout(_logBox);
    auto *logHead = new QHBoxLayout;
    auto *warn = plainLabel(QStringLiteral("⚠"), _logBox, "warningMark");
    logHead->addWidget(warn);
    _logTitle = plainLabel(QString(), _logBox, "cardTitle");
    logHead->addWidget(_logTitle, 1);
    logV->addLayout(logHead);
    auto *scroll = new QScrollArea(_logBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    theme::setRole(scroll, "transparent");
    auto *inner = new QWidget(scroll);
    // Log entries go into this layout inside the scrolled widget; rebuildLog empties and refills
    // it.
    _logList = new QVBoxLayout(inner);
    _logList->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(inner);
    logV->addWidget(scroll, 1);
    row->addWidget(_logBox, 3);
    _stack->addWidget(content);
    box->addWidget(_stack, 1);
}

void UpsDetailPage::retranslate()
{
    _back->setText(globals::tr("返回", "Back"));
    const bool online = devicekinds::isOnline(_device);
    _onlineBadge->setText(QStringLiteral("● ") + (online ? globals::tr("在线", "Online") : globals::tr("离线", "Offline")));
    _onlineBadge->setProperty("tone", online ? QStringLiteral("ok") : QStringLiteral("alarm"));
    theme::setRole(_onlineBadge, "stateBadge");   // and re-polished for the new tone
    _autoCaption->setText(globals::tr("自动刷新", "Auto Refresh"));
    _intervalCaption->setText(globals::tr("间隔", "Interval"));
    _refresh->setText(globals::tr("刷新", "Refresh"));
    _logTitle->setText(globals::tr("UPS 告警日志", "UPS Alarm Log"));
    _tableModel->retranslate();
    refreshPicture();
    // Cell widgets copy their texts from the model when they are made, so the flag is cleared to
    // make the next redraw rebuild the table and the log in the new language.
    _tableBuilt = false;
    redraw();
}

void UpsDetailPage::refreshPicture()
{
    QPixmap photo;
    // The loader is asked only for a loadable URL; a null result, whether from no URL, no loader
    // or a photo not yet loaded, falls back to the 48 px device icon.
    if (PictureLoader::isLoadable(_device.photoUrl) && _context.pictures)
        photo = _context.pictures->picture(_device.photoUrl);
    if (photo.isNull()) {
        _picture->setPixmap(cardicons::pixmap(cardicons::Icon::Device, 48, theme::color(theme::Role::AccentHover)));
        return;
    }
    // Cover fit: fill the square and crop what sticks out.
    const QPixmap scaled = photo.scaled(70, 70, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    _picture->setPixmap(scaled.copy((scaled.width() - 70) / 2, (scaled.height() - 70) / 2, 70, 70));
}

void UpsDetailPage::redraw()
{
    _countdown->setText(QString::number(_monitor->countdown()) + QStringLiteral(" s"));
    const int index = _interval->findData(_monitor->refreshInterval());
    // The box follows the monitor's interval only when that value is among the offered entries and
    // differs from the current choice.
    if (index >= 0 && index != _interval->currentIndex())
        _interval->setCurrentIndex(index);
    _stack->setCurrentIndex(_monitor->loading() ? 0 : 1);
    refreshNotice();
    // The model holds the rows last set, so comparing them with the monitor's rows detects a
    // change; an unchanged fetch leaves the cell widgets alone.
    if (!_tableBuilt || _tableModel->rows() != _monitor->rows())
        rebuildTable();
    // _shownLog is the copy taken by the last rebuildLog, so an equal log skips the rebuild.
    if (!_tableBuilt || _shownLog != _monitor->alarmLog())
        rebuildLog();
    _tableBuilt = true;
}

void UpsDetailPage::refreshNotice()
{
    QString text;
    // A good read gives an empty text, hiding the notice, unless the host's alarm settings could
    // not be read; both failure outcomes always give text.
    switch (_monitor->lastOutcome()) {
    case ups::ReadOutcome::Ok:
        if (_monitor->settingsUnreadable())
            text = globals::tr("主机的告警设置无法读取，显示的是 UPS 自身的阈值。",
                       "The host's alarm settings could not be read; the limits shown are the UPS's own.");
        break;
    case ups::ReadOutcome::Unreachable:
        text = globals::tr("无法连接主机。", "The host could not be reached.");
        break;
    case ups::ReadOutcome::Unusable:
        text = globals::tr("主机返回的数据无法使用。", "The host answered with unusable data.");
        break;
    }
    // Failures also say when the last good reading happened, formatted as year-month-day and
    // 24-hour time, or that none has happened since the page opened.
    if (_monitor->lastOutcome() != ups::ReadOutcome::Ok) {
        const auto last = _monitor->lastGoodReading();
        text += QLatin1Char(' ')
                + (last ? globals::tr("上次成功读取：", "Last good reading: ")
                              + last->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        : globals::tr("自打开本页以来尚无成功读取。", "No good reading since this page opened."));
    }
    _notice->setText(text);
    _notice->setVisible(!text.isEmpty());
}

void UpsDetailPage::rebuildTable()
{
    // The model is updated first so the texts and status role read below belong to the new rows.
    _tableModel->setRows(_monitor->rows());
    // The texts are the model's; the badges and the limit buttons dress
    // them (setIndexWidget deletes the cells it replaces).
    for (int i = 0; i < _tableModel->rowCount(); ++i) {
        // Builds the index for column `column` of row i of the model.
        const auto cell = [this, i](int column) { return _tableModel->index(i, column); };
        // The row's status comes from the item column's status role and chooses both the value
        // badge's fill and the status badge's tone.
        const auto status = ups::RowStatus(cell(ups::UpsTableModel::ItemColumn).data(ups::UpsTableModel::StatusRole).toInt());
        const StatusLook look = lookOf(status);

        auto *valueCell = new QWidget(_table);
        auto *vl = new QHBoxLayout(valueCell);
        vl->setContentsMargins(4, 4, 4, 4);
        // The value badge gets the model's text, whether the status counts as an alarm, and the
        // fill for that status.
        auto *value = new AlarmValueWidget(cell(ups::UpsTableModel::ValueColumn).data().toString(), ups::inAlarm(status),
                                           look.fill, valueCell);
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(QStringLiteral("valueBadge"));
        // The fills are the dark "soft" roles: the text colour reads on all of them.
        theme::setRole(value, "valueBadge");
        vl->addWidget(value, 0, Qt::AlignCenter);
        _table->setIndexWidget(cell(ups::UpsTableModel::ValueColumn), valueCell);

        // Pass 0 makes the lower-limit button and pass 1 the upper one; both open the same dialog
        // for row i.
        for (int which = 0; which < 2; ++which) {
            const int column = which == 0 ? ups::UpsTableModel::MinColumn : ups::UpsTableModel::MaxColumn;
            auto *b = new QPushButton(cell(column).data().toString(), _table);
            b->setObjectName(which == 0 ? QStringLiteral("minLimit") : QStringLiteral("maxLimit"));
            b->setCursor(Qt::PointingHandCursor);
            b->setFlat(true);
            theme::setRole(b, "limitLink");
            // Only the row index is captured; showLimitDialog checks it against the monitor's
            // current rows before use.
            connect(b, &QPushButton::clicked, this, [this, i] { showLimitDialog(i); });
            _table->setIndexWidget(cell(column), b);
        }

        auto *statusCell = new QWidget(_table);
        auto *sl = new QHBoxLayout(statusCell);
        sl->setContentsMargins(4, 4, 4, 4);
        auto *badge = plainLabel(cell(ups::UpsTableModel::StatusColumn).data().toString(), statusCell);
        badge->setProperty("tone", QString::fromLatin1(look.tone));
        theme::setRole(badge, "stateBadge");
        badge->setObjectName(QStringLiteral("statusBadge"));
        sl->addWidget(badge, 0, Qt::AlignCenter);
        _table->setIndexWidget(cell(ups::UpsTableModel::StatusColumn), statusCell);
    }
}

void UpsDetailPage::rebuildLog()
{
    // The copy is taken before drawing so the next redraw compares against exactly what is shown.
    _shownLog = _monitor->alarmLog();
    // takeAt(0) until null removes every item, the old trailing stretch included; widgets are
    // handed to deleteLater and stay children of _logBox until the event loop deletes them, while
    // the layout items are deleted at once.
    while (QLayoutItem *item = _logList->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // An empty log shows one centred placeholder, pushed to the top by a stretch.
    if (_shownLog.isEmpty()) {
        auto *empty = plainLabel(globals::tr("暂无告警记录", "No alarm records"), _logBox, "muted");
        empty->setObjectName(QStringLiteral("noAlarms"));
        empty->setAlignment(Qt::AlignCenter);
        _logList->addWidget(empty);
        _logList->addStretch(1);
        return;
    }
    // Each entry is a bullet in column 0, the wrapped message beside it, and its time on the row
    // below; column 1 takes all spare width.
    for (const AlarmLog &entry : std::as_const(_shownLog)) {
        auto *w = new QWidget(_logBox);
        auto *g = new QGridLayout(w);
        g->setContentsMargins(2, 4, 2, 4);
        g->addWidget(plainLabel(QStringLiteral("●"), w, "alarmText"), 0, 0, Qt::AlignTop);
        auto *message = plainLabel(entry.message, w);
        message->setObjectName(QStringLiteral("logMessage"));
        message->setWordWrap(true);
        g->addWidget(message, 0, 1);
        g->addWidget(plainLabel(entry.time, w, "note"), 1, 1);
        g->setColumnStretch(1, 1);
        _logList->addWidget(w);
    }
    // The trailing stretch keeps the entries packed at the top of the scroll area.
    _logList->addStretch(1);
}

QStringList UpsDetailPage::shownLogMessages() const
{
    QStringList out;
    // Matches by object name among all of _logBox's descendants, keeping a message label when it
    // is not explicitly hidden or its row widget is visible.
    for (const QLabel *l : _logBox->findChildren<QLabel *>(QStringLiteral("logMessage"))) {
        if (!l->isHidden() || l->parentWidget()->isVisible())
            out.append(l->text());
    }
    return out;
}

void UpsDetailPage::showLimitDialog(int row)
{
    // Guards against an index from buttons built for rows that have since changed.
    if (row < 0 || row >= _monitor->rows().size())
        return;
    // A copy of the row as the dialog opened, captured by the save handler to check the row's name
    // later.
    const UpsMonitorItem item = _monitor->rows().at(row);
    // Only one limit dialog is open at a time; opening another first closes the current one.
    if (_dialog)
        _dialog->close();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("limitDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(globals::tr("设置阈值", "Set Threshold"));
    auto *v = new QVBoxLayout(dialog);
    v->addWidget(plainLabel(globals::tr("设置阈值", "Set Threshold"), dialog, "dialogTitle"));
    v->addWidget(plainLabel(item.name, dialog, "groupTitle"));
    auto *grid = new QGridLayout;
    QLineEdit *edits[2];
    for (int which = 0; which < 2; ++which) {
        grid->addWidget(plainLabel(which == 0 ? globals::tr("下限", "Lower Limit") : globals::tr("上限", "Upper Limit"), dialog), which, 0);
        // The edits start from the row's current limits at one decimal, next to the row's unit.
        edits[which] = new QLineEdit(one(which == 0 ? item.minLimit : item.maxLimit), dialog);
        edits[which]->setObjectName(which == 0 ? QStringLiteral("lowerEdit") : QStringLiteral("upperEdit"));
        edits[which]->setMaxLength(32);
        grid->addWidget(edits[which], which, 1);
        grid->addWidget(plainLabel(item.unit, dialog), which, 2);
    }
    v->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(globals::tr("取消", "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *save = new QPushButton(globals::tr("保存", "Save"), dialog);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("primary", true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    v->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QLineEdit *lower = edits[0];
    QLineEdit *upper = edits[1];
    connect(save, &QPushButton::clicked, this, [this, dialog, lower, upper, row, item] {
        bool okLow = false, okHigh = false;
        // Parsing with the C locale needs a dot as decimal separator whatever the UI language, so
        // "1,5" fails and leaves the limits unchanged.
        const double lo = QLocale::c().toDouble(lower->text().trimmed(), &okLow);
        const double hi = QLocale::c().toDouble(upper->text().trimmed(), &okHigh);
        // The row must still be the one the dialog was opened for: a fetch
        // may have replaced the rows meanwhile.
        if (okLow && okHigh && std::isfinite(lo) && std::isfinite(hi) && row < _monitor->rows().size()
            && _monitor->rows().at(row).name == item.name)
            _monitor->setRowLimits(row, lo, hi);
        // The dialog closes after Save whether or not the limits were applied.
        dialog->close();
    });
    _dialog = dialog;
    // open() shows the dialog window-modal and returns at once; the save and cancel handlers do
    // the rest.
    dialog->open();
}

void UpsDetailPage::closeEvent(QCloseEvent *event)
{
    // Stops polling before the page goes away and closes any open limit dialog with it.
    _monitor->stop();
    if (_dialog)
        _dialog->close();
    CoveringPage::closeEvent(event);
}
