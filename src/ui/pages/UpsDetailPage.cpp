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
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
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

QLabel *plainLabel(const QString &text, QWidget *parent, const QString &style = QString())
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

QString one(double v)
{
    return QString::number(v, 'f', 1);
}

// Fill of the value badge and the status badge's colour.
struct StatusLook
{
    QColor fill;
    QString color;
};

StatusLook lookOf(ups::RowStatus s)
{
    switch (s) {
    case ups::RowStatus::NotSet:
        return {Qt::transparent, theme::hex(theme::Role::MutedText)};
    case ups::RowStatus::LowAlarm:
        return {theme::color(theme::Role::WarningSoft), theme::hex(theme::Role::Warning)};
    case ups::RowStatus::HighAlarm:
        return {theme::color(theme::Role::AlarmSoft), theme::hex(theme::Role::Alarm)};
    case ups::RowStatus::Normal:
        break;
    }
    return {theme::color(theme::Role::OkSoft), theme::hex(theme::Role::Ok)};
}

} // namespace

UpsDetailPage::UpsDetailPage(const AppContext &context, const DeviceDetail &device, QWidget *parent,
                             ups::UpsMonitor::Fetcher fetcher, ups::UpsMonitor::Clock clock)
    : QWidget(parent)
    , _context(context)
    , _device(device)
{
    setObjectName(QStringLiteral("UpsDetailPage"));
    if (!fetcher) {
        ApiService *api = context.api;
        const QString id = device.id;
        fetcher = [api, id] { return ups::fetchReading(api, id); };
    }
    _monitor = new ups::UpsMonitor(std::move(fetcher), std::move(clock), this);
    buildUi();
    connect(_monitor, &ups::UpsMonitor::changed, this, &UpsDetailPage::redraw);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    if (_context.pictures)
        connect(_context.pictures, &PictureLoader::loaded, this, [this](const QString &url) {
            if (url == _device.photoUrl)
                refreshPicture();
        });
    if (parent)
        parent->installEventFilter(this);
    retranslate();
    _monitor->start();
}

UpsDetailPage::~UpsDetailPage()
{
    _monitor->stop();
}

void UpsDetailPage::buildUi()
{
    setStyleSheet(theme::resolve(QStringLiteral(
        "QLabel { color: #e3e8f0; }"
        "QComboBox { background: #1f2738; color: #e3e8f0; border: 1px solid #34405a; border-radius: 6px; padding: 3px 10px; }"
        "QComboBox QAbstractItemView { background: #1f2738; color: #e3e8f0; selection-background-color: @Accent; }")));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 16, 24, 16);
    box->setSpacing(12);

    auto *top = new QHBoxLayout;
    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setCursor(Qt::PointingHandCursor);
    _back->setStyleSheet(QStringLiteral("QPushButton { background: #1f2738; color: #e3e8f0; border: 1px solid #34405a;"
                                        " border-radius: 6px; padding: 6px 14px; }"));
    connect(_back, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(_back);
    _title = plainLabel(_device.name, this, QStringLiteral("font-size: 20px; font-weight: bold;"));
    _title->setObjectName(QStringLiteral("pageTitle"));
    top->addWidget(_title, 1, Qt::AlignCenter);
    top->addSpacing(_back->sizeHint().width());
    box->addLayout(top);

    // Device card with the refresh bar.
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("deviceCard"));
    card->setStyleSheet(QStringLiteral("#deviceCard { background: #1a2130; border: 1px solid #2a3346; border-radius: 12px; }"));
    auto *cardBox = new QVBoxLayout(card);
    auto *identity = new QHBoxLayout;
    _picture = new QLabel(card);
    _picture->setFixedSize(70, 70);
    _picture->setAlignment(Qt::AlignCenter);
    identity->addWidget(_picture);
    _name = plainLabel(_device.name, card, QStringLiteral("font-size: 18px; font-weight: bold;"));
    _name->setObjectName(QStringLiteral("deviceName"));
    identity->addWidget(_name);
    _onlineBadge = plainLabel(QString(), card);
    _onlineBadge->setObjectName(QStringLiteral("onlineBadge"));
    identity->addWidget(_onlineBadge, 0, Qt::AlignVCenter);
    identity->addStretch(1);
    cardBox->addLayout(identity);
    auto *line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #2a3346;"));
    cardBox->addWidget(line);
    auto *bar = new QHBoxLayout;
    auto *refreshIcon = new QLabel(card);
    refreshIcon->setPixmap(cardicons::pixmap(cardicons::Icon::Refresh, 18, QColor(0x9f, 0xc6, 0xff)));
    bar->addWidget(refreshIcon);
    _autoCaption = plainLabel(QString(), card);
    bar->addWidget(_autoCaption);
    _countdown = plainLabel(QString(), card, QStringLiteral("color: #9fc6ff; font-weight: bold; min-width: 40px;"));
    _countdown->setObjectName(QStringLiteral("countdown"));
    bar->addWidget(_countdown);
    bar->addStretch(1);
    _intervalCaption = plainLabel(QString(), card);
    bar->addWidget(_intervalCaption);
    _interval = new QComboBox(card);
    _interval->setObjectName(QStringLiteral("intervalBox"));
    for (int s : ups::kIntervals)
        _interval->addItem(QString::number(s) + QStringLiteral("s"), s);
    _interval->setCurrentIndex(_interval->findData(ups::kDefaultInterval));
    connect(_interval, &QComboBox::activated, this,
            [this](int index) { _monitor->setRefreshInterval(_interval->itemData(index).toInt()); });
    bar->addWidget(_interval);
    _refresh = new QPushButton(card);
    _refresh->setObjectName(QStringLiteral("refreshButton"));
    _refresh->setCursor(Qt::PointingHandCursor);
    _refresh->setStyleSheet(theme::resolve(QStringLiteral(
        "QPushButton { background: @Accent; color: white; border: none; border-radius: 6px; padding: 6px 16px; }")));
    connect(_refresh, &QPushButton::clicked, this, [this] { _monitor->refreshNow(); });
    bar->addWidget(_refresh);
    cardBox->addLayout(bar);
    box->addWidget(card);

    // Said out loud when the host does not deliver: an empty table alone
    // would read as a UPS with nothing to report.
    _notice = plainLabel(QString(), this, QStringLiteral("background: #3a2328; color: #ffb4b4; border: 1px solid #7a3b44;"
                                                         " border-radius: 8px; padding: 8px 12px;"));
    _notice->setObjectName(QStringLiteral("hostNotice"));
    _notice->setWordWrap(true);
    _notice->hide();
    box->addWidget(_notice);

    _stack = new QStackedWidget(this);
    _stack->addWidget(new BusyIndicator(_stack));
    auto *content = new QWidget(_stack);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _table = new QTableView(content);
    _tableModel = new ups::UpsTableModel(_table);
    _table->setModel(_tableModel);
    _table->setObjectName(QStringLiteral("upsTable"));
    _table->verticalHeader()->hide();
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    _table->setFocusPolicy(Qt::NoFocus);
    _table->verticalHeader()->setDefaultSectionSize(44);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _table->setStyleSheet(QStringLiteral(
        "QTableView { background: #1a2130; color: #e3e8f0; gridline-color: #2a3346; border: 1px solid #2a3346;"
        " border-radius: 8px; font-size: 14px; }"
        "QHeaderView::section { background: #232b3a; color: #9fc6ff; font-weight: bold; padding: 8px; border: none;"
        " border-bottom: 1px solid #2f384a; }"));
    row->addWidget(_table, 7);

    _logBox = new QFrame(content);
    _logBox->setObjectName(QStringLiteral("alarmLog"));
    _logBox->setStyleSheet(QStringLiteral("#alarmLog { background: #1a2130; border: 1px solid #2a3346; border-radius: 8px; }"));
    auto *logV = new QVBoxLayout(_logBox);
    auto *logHead = new QHBoxLayout;
    auto *warn = plainLabel(QStringLiteral("⚠"), _logBox, QStringLiteral("color: #ffb74d; font-size: 18px;"));
    logHead->addWidget(warn);
    _logTitle = plainLabel(QString(), _logBox, QStringLiteral("font-weight: bold; font-size: 15px;"));
    logHead->addWidget(_logTitle, 1);
    logV->addLayout(logHead);
    auto *scroll = new QScrollArea(_logBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *inner = new QWidget(scroll);
    inner->setStyleSheet(QStringLiteral("background: transparent;"));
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
    _onlineBadge->setStyleSheet(theme::resolve(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 2px 10px;")
                                    .arg(online ? QStringLiteral("#66bb6a") : QStringLiteral("@Alarm"),
                                         online ? QStringLiteral("#1e3a26") : QStringLiteral("#3f2025"))));
    _autoCaption->setText(globals::tr("自动刷新", "Auto Refresh"));
    _intervalCaption->setText(globals::tr("间隔", "Interval"));
    _refresh->setText(globals::tr("刷新", "Refresh"));
    _logTitle->setText(globals::tr("UPS 告警日志", "UPS Alarm Log"));
    _tableModel->retranslate();
    refreshPicture();
    _tableBuilt = false;
    redraw();
}

void UpsDetailPage::refreshPicture()
{
    QPixmap photo;
    if (PictureLoader::isLoadable(_device.photoUrl) && _context.pictures)
        photo = _context.pictures->picture(_device.photoUrl);
    if (photo.isNull()) {
        _picture->setPixmap(cardicons::pixmap(cardicons::Icon::Device, 48, QColor(0x9f, 0xc6, 0xff)));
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
    if (index >= 0 && index != _interval->currentIndex())
        _interval->setCurrentIndex(index);
    _stack->setCurrentIndex(_monitor->loading() ? 0 : 1);
    refreshNotice();
    if (!_tableBuilt || _tableModel->rows() != _monitor->rows())
        rebuildTable();
    if (!_tableBuilt || _shownLog != _monitor->alarmLog())
        rebuildLog();
    _tableBuilt = true;
}

void UpsDetailPage::refreshNotice()
{
    QString text;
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
    _tableModel->setRows(_monitor->rows());
    // The texts are the model's; the badges and the limit buttons dress
    // them (setIndexWidget deletes the cells it replaces).
    for (int i = 0; i < _tableModel->rowCount(); ++i) {
        const auto cell = [this, i](int column) { return _tableModel->index(i, column); };
        const auto status = ups::RowStatus(cell(ups::UpsTableModel::ItemColumn).data(ups::UpsTableModel::StatusRole).toInt());
        const StatusLook look = lookOf(status);

        auto *valueCell = new QWidget(_table);
        auto *vl = new QHBoxLayout(valueCell);
        vl->setContentsMargins(4, 4, 4, 4);
        auto *value = new AlarmValueWidget(cell(ups::UpsTableModel::ValueColumn).data().toString(), ups::inAlarm(status),
                                           look.fill, valueCell);
        value->setTextFormat(Qt::PlainText);
        value->setObjectName(QStringLiteral("valueBadge"));
        // The fills are the dark "soft" roles: the text colour reads on all of them.
        value->setStyleSheet(theme::resolve(QStringLiteral("color: @Text;")));
        vl->addWidget(value, 0, Qt::AlignCenter);
        _table->setIndexWidget(cell(ups::UpsTableModel::ValueColumn), valueCell);

        for (int which = 0; which < 2; ++which) {
            const int column = which == 0 ? ups::UpsTableModel::MinColumn : ups::UpsTableModel::MaxColumn;
            auto *b = new QPushButton(cell(column).data().toString(), _table);
            b->setObjectName(which == 0 ? QStringLiteral("minLimit") : QStringLiteral("maxLimit"));
            b->setCursor(Qt::PointingHandCursor);
            b->setFlat(true);
            b->setStyleSheet(QStringLiteral("QPushButton { color: #64b5f6; border: none; text-decoration: underline;"
                                            " background: transparent; }"));
            connect(b, &QPushButton::clicked, this, [this, i] { showLimitDialog(i); });
            _table->setIndexWidget(cell(column), b);
        }

        auto *statusCell = new QWidget(_table);
        auto *sl = new QHBoxLayout(statusCell);
        sl->setContentsMargins(4, 4, 4, 4);
        auto *badge = plainLabel(cell(ups::UpsTableModel::StatusColumn).data().toString(), statusCell,
                                 QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 2px 10px;")
                                     .arg(look.color));
        badge->setObjectName(QStringLiteral("statusBadge"));
        sl->addWidget(badge, 0, Qt::AlignCenter);
        _table->setIndexWidget(cell(ups::UpsTableModel::StatusColumn), statusCell);
    }
}

void UpsDetailPage::rebuildLog()
{
    _shownLog = _monitor->alarmLog();
    while (QLayoutItem *item = _logList->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (_shownLog.isEmpty()) {
        auto *empty = plainLabel(globals::tr("暂无告警记录", "No alarm records"), _logBox, QStringLiteral("color: #8a94a6;"));
        empty->setObjectName(QStringLiteral("noAlarms"));
        empty->setAlignment(Qt::AlignCenter);
        _logList->addWidget(empty);
        _logList->addStretch(1);
        return;
    }
    for (const AlarmLog &entry : std::as_const(_shownLog)) {
        auto *w = new QWidget(_logBox);
        auto *g = new QGridLayout(w);
        g->setContentsMargins(2, 4, 2, 4);
        g->addWidget(plainLabel(QStringLiteral("●"), w, QStringLiteral("color: #ef5350;")), 0, 0, Qt::AlignTop);
        auto *message = plainLabel(entry.message, w);
        message->setObjectName(QStringLiteral("logMessage"));
        message->setWordWrap(true);
        g->addWidget(message, 0, 1);
        g->addWidget(plainLabel(entry.time, w, QStringLiteral("color: #8a94a6; font-size: 12px;")), 1, 1);
        g->setColumnStretch(1, 1);
        _logList->addWidget(w);
    }
    _logList->addStretch(1);
}

QStringList UpsDetailPage::shownLogMessages() const
{
    QStringList out;
    for (const QLabel *l : _logBox->findChildren<QLabel *>(QStringLiteral("logMessage"))) {
        if (!l->isHidden() || l->parentWidget()->isVisible())
            out.append(l->text());
    }
    return out;
}

void UpsDetailPage::showLimitDialog(int row)
{
    if (row < 0 || row >= _monitor->rows().size())
        return;
    const UpsMonitorItem item = _monitor->rows().at(row);
    if (_dialog)
        _dialog->close();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("limitDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(globals::tr("设置阈值", "Set Threshold"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #1a2130; } QLabel { color: #e3e8f0; }"
                                         "QLineEdit { background: #232b3a; color: #e3e8f0; border: 1px solid #34405a;"
                                         " border-radius: 6px; padding: 6px; }"));
    auto *v = new QVBoxLayout(dialog);
    v->addWidget(plainLabel(globals::tr("设置阈值", "Set Threshold"), dialog, QStringLiteral("font-size: 17px; font-weight: bold;")));
    v->addWidget(plainLabel(item.name, dialog, QStringLiteral("color: #9fc6ff;")));
    auto *grid = new QGridLayout;
    QLineEdit *edits[2];
    for (int which = 0; which < 2; ++which) {
        grid->addWidget(plainLabel(which == 0 ? globals::tr("下限", "Lower Limit") : globals::tr("上限", "Upper Limit"), dialog), which, 0);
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
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    v->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    QLineEdit *lower = edits[0];
    QLineEdit *upper = edits[1];
    connect(save, &QPushButton::clicked, this, [this, dialog, lower, upper, row, item] {
        bool okLow = false, okHigh = false;
        const double lo = QLocale::c().toDouble(lower->text().trimmed(), &okLow);
        const double hi = QLocale::c().toDouble(upper->text().trimmed(), &okHigh);
        // The row must still be the one the dialog was opened for: a fetch
        // may have replaced the rows meanwhile.
        if (okLow && okHigh && std::isfinite(lo) && std::isfinite(hi) && row < _monitor->rows().size()
            && _monitor->rows().at(row).name == item.name)
            _monitor->setRowLimits(row, lo, hi);
        dialog->close();
    });
    _dialog = dialog;
    dialog->open();
}

void UpsDetailPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x12, 0x17, 0x22));
}

bool UpsDetailPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void UpsDetailPage::closeEvent(QCloseEvent *event)
{
    _monitor->stop();
    if (_dialog)
        _dialog->close();
    emit closed();
    QWidget::closeEvent(event);
}
