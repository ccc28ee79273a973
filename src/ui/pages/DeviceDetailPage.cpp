#include "pages/DeviceDetailPage.h"

#include <QStyle>

#include "reportviews/ReportOutput.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/Session.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "cards/PictureLoader.h"
#include "detail/DeviceDetailApi.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"
#include "historyviews/BusyIndicator.h"
#include "historyviews/DataTableGenerator.h"
#include "historyviews/DetailDialogs.h"
#include "historyviews/HistoricalTrendChart.h"
#include "historyviews/HistoryIcons.h"
#include "history/HistoryApi.h"
#include "history/HistoryTableRows.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"
#include "util/Log.h"
#include "widgets/Icons.h"
#include "theme/Theme.h"

namespace {

// The statistics view's loaders. Each request owns its HistoryApi in its
// own frame: a member coroutine called on a temporary keeps a `this` that
// is gone once the calling expression ends, while the request runs on.
QCoro::Task<std::optional<QList<DailyAverage>>> loadDailyAverages(ApiService &service, QString deviceId, QString gateway,
                                                                  QString month)
{
    history::HistoryApi api(service);
    co_return co_await api.loadDailyAverages(std::move(deviceId), std::move(gateway), std::move(month));
}

QCoro::Task<std::optional<QList<HourlyAverage>>> loadHourlyAverages(ApiService &service, QString deviceId, QString gateway,
                                                                    QString day)
{
    history::HistoryApi api(service);
    co_return co_await api.loadHourlyAverages(std::move(deviceId), std::move(gateway), std::move(day));
}

const QColor kPageBackground(0x12, 0x18, 0x26);

QLabel *plainLabel(QWidget *parent, const QString &objectName = QString())
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// The grey band with a centred caption between the page's sections.
QLabel *band(QWidget *parent)
{
    QLabel *label = plainLabel(parent);
    label->setFixedHeight(30);
    label->setAlignment(Qt::AlignCenter);
    theme::setRole(label, "band");
    return label;
}

QPixmap placeholderPicture(int size)
{
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size, size), 12, 12);
    p.fillPath(path, theme::color(theme::Role::Raised));
    const int mark = size * 6 / 10;
    p.drawPixmap(QPointF((size - mark) / 2.0, (size - mark) / 2.0),
                 Icons::pixmap(Icons::Name::Device, theme::color(theme::Role::MutedText), mark));
    return pm;
}

QPixmap blend(const QPixmap &from, const QPixmap &to, qreal t)
{
    QPixmap out(from.size());
    out.setDevicePixelRatio(from.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(QPointF(0, 0), from.deviceIndependentSize());
    p.setOpacity(1.0 - t);
    p.drawPixmap(target, from, QRectF(from.rect()));
    p.setOpacity(t);
    p.drawPixmap(target, to, QRectF(to.rect()));
    return out;
}

QPushButton *pillButton(const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    theme::setRole(b, "pill");
    return b;
}

} // namespace

DeviceDetailPage::DeviceDetailPage(const AppContext &context, const DeviceDetail &device,
                                   const DeviceDetailCustom &entry, PropertyWriter writer, QWidget *parent,
                                   HistoryController::Clock clock)
    : QWidget(parent)
    , _context(context)
    , _device(device)
    , _entryAtOpening(entry)
    , _writer(std::move(writer))
    , _history(new HistoryController(*context.api, device, entry.productType, std::move(clock), this))
{
    setObjectName(QStringLiteral("DeviceDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    _placeholder = placeholderPicture(80);
    buildUi();

    connect(_history, &HistoryController::rangeChanged, this, [this] {
        _startChip->setText(_history->startText());
        _endChip->setText(_history->endText());
    });
    connect(_history, &HistoryController::pagingChanged, this, &DeviceDetailPage::refreshPaging);
    connect(_history, &HistoryController::dataChanged, this, &DeviceDetailPage::rebuildHistoryView);
    connect(_history, &HistoryController::noHistoryData, this, [this] {
        setHostUnreachable(false);
        globals::showSnackBar(SnackBarRequest{globals::tr("无历史数据", "No history data"), 2000}, this);
    });
    connect(_history, &HistoryController::queryFailed, this, &DeviceDetailPage::onQueryFailed);
    connect(_history, &HistoryController::dataChanged, this, [this] {
        if (!_history->historicalMapData().isEmpty())
            setHostUnreachable(false);
    });
    if (_context.devices) {
        connect(_context.devices, &DeviceStore::entryChanged, this, &DeviceDetailPage::onEntryChanged);
        connect(_context.devices, &DeviceStore::listReplaced, this, [this] { onEntryChanged(-1); });
    }
    if (_context.pictures)
        connect(_context.pictures, &PictureLoader::loaded, this, &DeviceDetailPage::onPictureLoaded);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
    if (parent)
        parent->installEventFilter(this);

    // Opening: live values, the range texts, the first page, the limit texts.
    refreshDeviceState();
    _history->initTime();
    _history->queryHistoryDataNow();
    _tempMaxText = devicekinds::formatLimit(entry.tempMax);
    _tempMinText = devicekinds::formatLimit(entry.tempMin);
    _humiMaxText = devicekinds::formatLimit(entry.humiMax);
    _humiMinText = devicekinds::formatLimit(entry.humiMin);
    retranslate();
}

DeviceDetailPage::~DeviceDetailPage() = default;

DeviceDetailCustom DeviceDetailPage::entry() const
{
    if (_context.devices) {
        const qsizetype index = _context.devices->indexOf(_device.id);
        if (index >= 0)
            return _context.devices->at(index);
    }
    return _entryAtOpening;
}

bool DeviceDetailPage::isTempHumi() const
{
    return devicekinds::isTemperatureHumidity(entry());
}

bool DeviceDetailPage::onLan() const
{
    return !_context.session->isCloud();
}

QString DeviceDetailPage::titleText() const
{
    return globals::language() == QLatin1String("EN") ? devicekinds::getEnName(_device.productId)
                                                      : entry().deviceDetail.name;
}

QString DeviceDetailPage::limitText(int which) const
{
    switch (which) {
    case 0: return _tempMaxText;
    case 1: return _tempMinText;
    case 2: return _humiMaxText;
    default: return _humiMinText;
    }
}

void DeviceDetailPage::setLimitTexts(const QString &tempMax, const QString &tempMin, const QString &humiMax,
                                     const QString &humiMin)
{
    _tempMaxText = tempMax;
    _tempMinText = tempMin;
    _humiMaxText = humiMax;
    _humiMinText = humiMin;
}

HistoricalTrendChart *DeviceDetailPage::trendChart() const
{
    return qobject_cast<HistoricalTrendChart *>(_historyView);
}

QPushButton *DeviceDetailPage::pagingButton(const QString &objectName) const
{
    return findChild<QPushButton *>(objectName);
}

void DeviceDetailPage::updateEntry(const std::function<void(DeviceDetailCustom &)> &change)
{
    change(_entryAtOpening);
    if (_context.devices)
        _context.devices->updateEntry(_device.id, change);
    refreshIdentity();
}

// --- building ---------------------------------------------------------------

void DeviceDetailPage::buildUi()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar.
    auto *titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("detailTitleBar"));
    titleBar->setFixedHeight(56);
    theme::setRole(titleBar, "titleBar");
    auto *titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(8, 0, 16, 0);
    _back = new QToolButton(titleBar);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setIcon(Icons::icon(Icons::Name::Back, theme::color(theme::Role::Text), 24));
    _back->setIconSize(QSize(24, 24));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    theme::setRole(_back, "titleButton");
    connect(_back, &QToolButton::clicked, this, &QWidget::close);
    _title = plainLabel(titleBar, QStringLiteral("detailTitle"));
    theme::setRole(_title, "titleText");
    titleRow->addWidget(_back);
    titleRow->addWidget(_title, 1);
    outer->addWidget(titleBar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::setRole(scroll, "transparent");
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("detailBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // Instance information.
    _instanceBand = band(body);
    column->addWidget(_instanceBand);
    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("instanceCard"));
    theme::setRole(card, "cardBody");
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(20, 14, 20, 14);
    cardRow->setSpacing(16);
    _picture = plainLabel(card, QStringLiteral("devicePicture"));
    _picture->setFixedSize(80, 80);
    _picture->setPixmap(_placeholder);
    cardRow->addWidget(_picture);

    auto *identity = new QVBoxLayout();
    identity->setSpacing(6);
    auto *nameRow = new QHBoxLayout();
    nameRow->setSpacing(6);
    _name = plainLabel(card, QStringLiteral("deviceName"));
    theme::setRole(_name, "titleText");
    _name->setCursor(Qt::PointingHandCursor);
    _name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    _name->installEventFilter(this);
    _pencil = new QToolButton(card);
    _pencil->setObjectName(QStringLiteral("renameButton"));
    _pencil->setIcon(historyicons::icon(historyicons::Name::Pencil, theme::color(theme::Role::AccentHover), 16));
    _pencil->setAutoRaise(true);
    _pencil->setCursor(Qt::PointingHandCursor);
    theme::setRole(_pencil, "iconButton");
    connect(_pencil, &QToolButton::clicked, this, &DeviceDetailPage::_showEditDeviceNameDialog);
    nameRow->addWidget(_name);
    nameRow->addWidget(_pencil);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    _productName = plainLabel(card, QStringLiteral("productName"));
    theme::setRole(_productName, "note");
    identity->addWidget(_productName);
    auto *badges = new QHBoxLayout();
    badges->setSpacing(8);
    _categoryBadge = plainLabel(card, QStringLiteral("categoryBadge"));
    theme::setRole(_categoryBadge, "chip");
    _onlineBadge = plainLabel(card, QStringLiteral("onlineBadge"));
    badges->addWidget(_categoryBadge);
    badges->addWidget(_onlineBadge);
    badges->addStretch();
    identity->addLayout(badges);
    cardRow->addLayout(identity, 1);

    auto *buttons = new QVBoxLayout();
    buttons->setSpacing(8);
    const auto actionButton = [card](const QString &objectName, const char *tone, const QIcon &icon) {
        auto *b = new QPushButton(card);
        b->setObjectName(objectName);
        b->setFixedSize(72, 36);
        b->setIcon(icon);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty("tone", QString::fromLatin1(tone));
        theme::setRole(b, "actionButton");
        return b;
    };
    _settingsButton = actionButton(QStringLiteral("settingsButton"), "accent",
                                   Icons::icon(Icons::Name::Settings, theme::color(theme::Role::OnAccent), 16));
    _refreshButton = actionButton(QStringLiteral("refreshStateButton"), "ok",
                                  Icons::icon(Icons::Name::Refresh, theme::color(theme::Role::OnAccent), 16));
    connect(_settingsButton, &QPushButton::clicked, this, &DeviceDetailPage::_onSettingsButtonClick);
    connect(_refreshButton, &QPushButton::clicked, this, &DeviceDetailPage::onRefreshClicked);
    buttons->addWidget(_settingsButton);
    buttons->addWidget(_refreshButton);
    cardRow->addLayout(buttons);
    column->addWidget(card);

    // Running status.
    _statusBand = band(body);
    column->addWidget(_statusBand);
    _status = new QFrame(body);
    _status->setObjectName(QStringLiteral("runningStatus"));
    theme::setRole(_status, "cardBody");
    _statusRow = new QHBoxLayout(_status);
    _statusRow->setContentsMargins(20, 14, 20, 14);
    const auto valueColumn = [this](const QString &name) {
        auto *box = new QVBoxLayout();
        box->setSpacing(4);
        QLabel *caption = plainLabel(_status);
        caption->setAlignment(Qt::AlignCenter);
        theme::setRole(caption, "statusCaption");
        QLabel *value = plainLabel(_status, name);
        value->setAlignment(Qt::AlignCenter);
        theme::setRole(value, "statusValue");
        box->addWidget(caption);
        box->addWidget(value);
        _statusRow->addLayout(box, 1);
        _statusColumns.append(std::make_pair(caption, value));
    };
    valueColumn(QStringLiteral("temperatureValue"));
    valueColumn(QStringLiteral("humidityValue"));
    _tempCaption = _statusColumns.at(0).first;
    _tempValue = _statusColumns.at(0).second;
    _humiCaption = _statusColumns.at(1).first;
    _humiValue = _statusColumns.at(1).second;
    column->addWidget(_status);

    // History heading between two rules.
    auto *heading = new QHBoxLayout();
    heading->setContentsMargins(20, 18, 20, 8);
    const auto rule = [body] {
        auto *line = new QFrame(body);
        line->setFrameShape(QFrame::HLine);
        theme::setRole(line, "rule");
        return line;
    };
    _historyHeading = plainLabel(body, QStringLiteral("historyHeading"));
    theme::setRole(_historyHeading, "headingText");
    heading->addWidget(rule(), 1);
    heading->addWidget(_historyHeading);
    heading->addWidget(rule(), 1);
    column->addLayout(heading);

    // The query row: range, paging, then the actions, which take a row of
    // their own when the window is too narrow for one (a row scrolled
    // sideways hid "Export EXCEL" behind the edge).
    _queryBar = new QWidget(body);
    _queryBar->setObjectName(QStringLiteral("queryBar"));
    auto *barColumn = new QVBoxLayout(_queryBar);
    barColumn->setContentsMargins(20, 6, 20, 6);
    barColumn->setSpacing(8);
    QWidget *bar = _queryBar;
    auto *barRow = new QHBoxLayout();
    barRow->setSpacing(8);
    _queryBarTop = barRow;
    barColumn->addLayout(barRow);
    _queryActions = new QWidget(bar);
    _queryActions->setObjectName(QStringLiteral("queryActions"));
    auto *actionsRow = new QHBoxLayout(_queryActions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(8);
    _startChip = pillButton(QStringLiteral("startChip"), bar);
    _startChip->setIcon(historyicons::icon(historyicons::Name::Calendar, theme::color(theme::Role::AccentHover), 16));
    _endChip = pillButton(QStringLiteral("endChip"), bar);
    _endChip->setIcon(historyicons::icon(historyicons::Name::Calendar, theme::color(theme::Role::AccentHover), 16));
    connect(_startChip, &QPushButton::clicked, this, [this] { _selectDateTime(true); });
    connect(_endChip, &QPushButton::clicked, this, [this] { _selectDateTime(false); });
    auto *dash = plainLabel(bar);
    dash->setText(QStringLiteral("—"));
    theme::setRole(dash, "muted");
    barRow->addWidget(_startChip);
    barRow->addWidget(dash);
    barRow->addWidget(_endChip);
    barRow->addSpacing(12);

    auto *paging = new QFrame(bar);
    paging->setObjectName(QStringLiteral("pagingBox"));
    auto *pagingRow = new QHBoxLayout(paging);
    pagingRow->setContentsMargins(6, 2, 6, 2);
    pagingRow->setSpacing(4);
    _prev = pillButton(QStringLiteral("prevButton"), paging);
    _counter = plainLabel(paging, QStringLiteral("pageCounter"));
    _next = pillButton(QStringLiteral("nextButton"), paging);
    _first = pillButton(QStringLiteral("firstButton"), paging);
    _last = pillButton(QStringLiteral("lastButton"), paging);
    connect(_prev, &QPushButton::clicked, _history, &HistoryController::previousPage);
    connect(_next, &QPushButton::clicked, _history, &HistoryController::nextPage);
    connect(_first, &QPushButton::clicked, _history, &HistoryController::firstPage);
    connect(_last, &QPushButton::clicked, _history, &HistoryController::lastPage);
    pagingRow->addWidget(_prev);
    pagingRow->addWidget(_counter);
    pagingRow->addWidget(_next);
    pagingRow->addWidget(_first);
    pagingRow->addWidget(_last);
    barRow->addWidget(paging);
    barRow->addSpacing(12);

    _query = pillButton(QStringLiteral("queryButton"), _queryActions);
    _query->setIcon(historyicons::icon(historyicons::Name::Search, theme::color(theme::Role::OnAccent), 16));
    connect(_query, &QPushButton::clicked, this, &DeviceDetailPage::_showQueryConfigDialog);
    _print = pillButton(QStringLiteral("printButton"), _queryActions);
    _print->setIcon(historyicons::icon(historyicons::Name::Print, theme::color(theme::Role::Text), 16));
    connect(_print, &QPushButton::clicked, this, &DeviceDetailPage::printHistoricalData);
    _export = pillButton(QStringLiteral("exportButton"), _queryActions);
    _export->setIcon(historyicons::icon(historyicons::Name::Export, theme::color(theme::Role::Text), 16));
    connect(_export, &QPushButton::clicked, this, &DeviceDetailPage::exportHistoricalData);
    actionsRow->addWidget(_query);
    actionsRow->addWidget(_print);
    actionsRow->addWidget(_export);
    barRow->addWidget(_queryActions);
    barRow->addStretch();
    column->addWidget(_queryBar);

    // The chart / table switch of a temperature and humidity sensor.
    _tabs = new QWidget(body);
    auto *tabRow = new QHBoxLayout(_tabs);
    tabRow->setContentsMargins(20, 8, 20, 4);
    tabRow->setSpacing(0);
    const auto tab = [this](const QString &objectName, int choice) {
        auto *t = new QToolButton(_tabs);
        t->setObjectName(objectName);
        t->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        t->setFixedHeight(36);
        t->setMinimumWidth(110);
        t->setCursor(Qt::PointingHandCursor);
        connect(t, &QToolButton::clicked, this, [this, choice] { setViewChoice(choice); });
        return t;
    };
    _chartTab = tab(QStringLiteral("chartTab"), 0);
    _tableTab = tab(QStringLiteral("tableTab"), 1);
    tabRow->addWidget(_chartTab);
    tabRow->addWidget(_tableTab);
    tabRow->addStretch();
    column->addWidget(_tabs);

    _historyBox = new QVBoxLayout();
    _historyBox->setContentsMargins(20, 8, 20, 0);
    column->addLayout(_historyBox);
    column->addStretch();
    rebuildHistoryView();
    refreshPaging();
}

void DeviceDetailPage::retranslate()
{
    _instanceBand->setText(globals::tr("实例信息", "Example information"));
    _statusBand->setText(globals::tr("运行状态", "Running Status"));
    _settingsButton->setText(globals::tr("设置", "Settings"));
    _refreshButton->setText(globals::tr("刷新", "Refresh"));
    _tempCaption->setText(globals::tr("温度", "Temperature"));
    _humiCaption->setText(globals::tr("湿度", "Humidity"));
    _historyHeading->setText(globals::tr(" 历史数据 ", " HISTORICAL DATA "));
    _prev->setText(globals::tr("上一页", "Prev"));
    _next->setText(globals::tr("下一页", "Next"));
    _first->setText(globals::tr("首页", "First"));
    _last->setText(globals::tr("尾页", "Last"));
    _query->setText(globals::tr("查询", "Query"));
    _print->setText(globals::tr("打印", "Print"));
    _export->setText(globals::tr("导出EXCEL", "Export EXCEL"));
    if (_queryActions)
        placeQueryActions();
    _chartTab->setText(globals::tr("图表", "Chart"));
    _tableTab->setText(globals::tr("表格", "Table"));
    _startChip->setText(_history->startText());
    _endChip->setText(_history->endText());
    refreshIdentity();
    if (onLan())
        applyEntryValues();   // captions and state words follow the language
    else
        refreshRunningStatus();
    refreshPaging();
    rebuildHistoryView();
}

void DeviceDetailPage::refreshIdentity()
{
    const DeviceDetailCustom current = entry();
    _title->setText(titleText());
    const QString name = current.deviceDetail.name;
    // One line: room for the picture, the pencil and the two buttons.
    _name->setText(QFontMetrics(_name->font()).elidedText(name, Qt::ElideRight, qMax(160, width() - 320)));
    _name->setToolTip(name.toHtmlEscaped());
    _productName->setText(current.deviceDetail.productName);
    _categoryBadge->setText(devicekinds::getProductTypeText(current.productType));
    // The state is what the host last said; while the host itself does not
    // answer, "online" would be a claim nobody can back.
    const bool online = detail::isOnline(current.deviceDetail.state) && !_hostUnreachable;
    _onlineBadge->setText(_hostUnreachable ? globals::tr("主机不可达", "Host unreachable")
                          : online         ? globals::tr("在线", "Online")
                                           : globals::tr("离线", "Offline"));
    _onlineBadge->setProperty("isOnline", online);
    _onlineBadge->setProperty("tone", _hostUnreachable ? QStringLiteral("unknown")
                                      : online         ? QStringLiteral("ok")
                                                       : QStringLiteral("alarm"));
    theme::setRole(_onlineBadge, "stateBadge");   // and re-polished for the new tone
    const QString url = current.deviceDetail.photoUrl;
    if (PictureLoader::isLoadable(url) && _context.pictures) {
        const QPixmap photo = _context.pictures->picture(url);
        if (!photo.isNull() && !_fade)
            onPictureLoaded(url);
    }
}

void DeviceDetailPage::onPictureLoaded(const QString &url)
{
    if (url != entry().deviceDetail.photoUrl || _fade || !_context.pictures)
        return;
    const QPixmap loaded = _context.pictures->picture(url);
    if (loaded.isNull())
        return;
    const QPixmap photo = roundedPicture(loaded.toImage(), 80, 12);
    _fade = new QVariantAnimation(this);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(400);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this, photo](const QVariant &v) {
        _picture->setPixmap(blend(_placeholder, photo, v.toReal()));
    });
    _fade->start();
}

void DeviceDetailPage::refreshRunningStatus()
{
    showReadings({{globals::tr("温度", "Temperature"), QString()}, {globals::tr("湿度", "Humidity"), QString()}});
    // Nothing received yet reads as a dash rather than a bare unit.
    _tempValue->setText((_currentTemp.isEmpty() ? QStringLiteral("--") : _currentTemp) + QStringLiteral(" ℃"));
    _humiValue->setText((_currentHumi.isEmpty() ? QStringLiteral("--") : _currentHumi) + QStringLiteral(" %"));
}

void DeviceDetailPage::refreshPaging()
{
    _counter->setText(_history->counterText());
    _prev->setEnabled(_history->canPrevious());
    _next->setEnabled(_history->canNext());
    _first->setEnabled(_history->canFirst());
    _last->setEnabled(_history->canLast());
}

void DeviceDetailPage::setViewChoice(int choice)
{
    if (_viewChoice == choice)
        return;
    _viewChoice = choice;
    rebuildHistoryView();
}

void DeviceDetailPage::rebuildHistoryView()
{
    const bool tempHumi = isTempHumi();
    _tabs->setVisible(tempHumi);
    if (tempHumi) {
        const auto styleTab = [](QToolButton *t, bool selected, historyicons::Name icon, bool left) {
            t->setIcon(historyicons::icon(icon, theme::color(selected ? theme::Role::OnAccent : theme::Role::MutedText), 18));
            t->setProperty("selected", selected);
            t->setProperty("side", left ? QStringLiteral("left") : QStringLiteral("right"));
            theme::setRole(t, "segment");   // and re-polished for the new state
        };
        styleTab(_chartTab, _viewChoice == 0, historyicons::Name::BarChart, true);
        styleTab(_tableTab, _viewChoice == 1, historyicons::Name::Table, false);
    }
    QWidget *next = nullptr;
    if (tempHumi && _viewChoice == 1) {
        // The statistics view lives as long as its tab: another page of
        // records keeps the operator's tab, month and day and asks for no
        // averages again.
        const QList<QJsonObject> &records = _history->historicalMapData();
        auto *stats = qobject_cast<HumidityTemperatureStatsWidget *>(_historyView);
        if (stats && !records.isEmpty() && !history::isAlarmRecord(records.first())) {
            stats->setRecords(records);
            return;
        }
    }
    if (tempHumi && _viewChoice == 0) {
        if (HistoricalTrendChart *chart = trendChart()) {
            chart->setModels(_history->models());
            return;
        }
        auto *chart = new HistoricalTrendChart(_history->models(), this);
        chart->setModels(_history->models());
        next = chart;
    } else {
        next = buildHistoricalDataTable(this);
    }
    if (_historyView) {
        _historyBox->removeWidget(_historyView);
        _historyView->hide();
        _historyView->deleteLater();
    }
    _historyView = next;
    _historyBox->addWidget(next);
}

void DeviceDetailPage::setHostUnreachable(bool unreachable)
{
    if (_hostUnreachable == unreachable)
        return;
    _hostUnreachable = unreachable;
    refreshIdentity();
}

// A failed query leaves nothing to wait for: in place of the spinner the
// page says why and offers to ask again.
void DeviceDetailPage::onQueryFailed(bool unreachable)
{
    setHostUnreachable(unreachable);
    _queryFailed = true;
    if (_history->historicalMapData().isEmpty())
        rebuildHistoryView();
    _queryFailed = false;
}

QWidget *DeviceDetailPage::buildFailureNotice(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("historyFailure"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(12);
    auto *text = new QLabel(box);
    text->setObjectName(QStringLiteral("historyFailureText"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    theme::setRole(text, "message");
    text->setText(_hostUnreachable ? globals::tr("无法连接主机，历史数据未能读取", "The host cannot be reached; no history was read")
                                   : globals::tr("历史数据读取失败", "The history could not be read"));
    auto *retry = new QPushButton(globals::tr("重试", "Retry"), box);
    retry->setObjectName(QStringLiteral("historyRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    theme::setRole(retry, "primaryButton");
    connect(retry, &QPushButton::clicked, this, [this] {
        rebuildHistoryView();   // the spinner again while it asks
        refreshDeviceState();
        _history->queryHistoryDataNow();
    });
    column->addWidget(text);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return box;
}

QWidget *DeviceDetailPage::buildHistoricalDataTable(QWidget *parent)
{
    const QList<QJsonObject> &records = _history->historicalMapData();
    if (records.isEmpty())
        return _queryFailed ? buildFailureNotice(parent) : new BusyIndicator(parent);
    QTableView *table = nullptr;
    const QString category = entry().productType;
    if (history::isAlarmRecord(records.first())) {
        table = DataTableGenerator::generateAlarmTable(records, parent);
    } else if (devicekinds::isTemperatureHumidity(category)) {
        ApiService *api = _context.api;
        const QString id = _device.id;
        const QString gateway = _device.parentId;
        DataTableGenerator::DailyLoader daily = [api, id, gateway](QString month) {
            return loadDailyAverages(*api, id, gateway, std::move(month));
        };
        DataTableGenerator::HourlyLoader hourly = [api, id, gateway](QString day) {
            return loadHourlyAverages(*api, id, gateway, std::move(day));
        };
        QWidget *view = DataTableGenerator::generateWidget(records, daily, hourly, category, parent);
        table = qobject_cast<QTableView *>(view);
        if (!table)
            return view;
    } else {
        table = DataTableGenerator::generateDataTable(records, category, parent);
    }
    // The page scrolls as a whole: the table shows all its rows.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::setRole(table, "historyTable");
    const int header = table->horizontalHeader()->sizeHint().height();
    table->setFixedHeight(header + table->model()->rowCount() * table->verticalHeader()->defaultSectionSize() + 4);
    return table;
}

// --- live values ------------------------------------------------------------

void DeviceDetailPage::refreshDeviceState()
{
    if (onLan()) {
        // Pushed samples keep the shared entry current; the cloud platform
        // may not be there at all on a LAN-only site.
        applyEntryValues();
        return;
    }
    readProperties();
}

void DeviceDetailPage::onRefreshClicked()
{
    if (!onLan()) {
        readProperties();
        return;
    }
    readEntryLan();
}

QCoro::Task<void> DeviceDetailPage::readEntryLan()
{
    if (_refreshing)
        co_return;
    QPointer<DeviceDetailPage> self(this);
    _refreshing = true;
    _refreshButton->setEnabled(false);
    const std::optional<DeviceDetailCustom> fresh = co_await detail::DeviceDetailApi::readEntryLan(*_context.api, _device.id);
    if (!self)
        co_return;
    _refreshing = false;
    _refreshButton->setEnabled(true);
    if (!fresh) {
        globals::showSnackBar(SnackBarRequest{globals::tr("刷新失败：主机未返回该设备", "Refresh failed: the host did not list the device"),
                                              2000},
                              this);
        co_return;
    }
    showReadings(detail::liveReadingsOfEntry(*fresh));
}

QList<std::pair<QString, QString>> DeviceDetailPage::runningStatus() const
{
    QList<std::pair<QString, QString>> shown;
    for (const auto &[caption, value] : _statusColumns) {
        if (!value->isHidden())
            shown.append(std::make_pair(caption->text(), value->text()));
    }
    return shown;
}

void DeviceDetailPage::showReadings(const QList<detail::LiveReading> &readings)
{
    while (_statusColumns.size() < readings.size()) {
        auto *box = new QVBoxLayout();
        box->setSpacing(4);
        QLabel *caption = plainLabel(_status);
        caption->setAlignment(Qt::AlignCenter);
        theme::setRole(caption, "statusCaption");
        QLabel *value = plainLabel(_status, QStringLiteral("liveValue%1").arg(_statusColumns.size()));
        value->setAlignment(Qt::AlignCenter);
        theme::setRole(value, "statusValue");
        box->addWidget(caption);
        box->addWidget(value);
        _statusRow->addLayout(box, 1);
        _statusColumns.append(std::make_pair(caption, value));
    }
    for (qsizetype i = 0; i < _statusColumns.size(); ++i) {
        const bool shown = i < readings.size();
        _statusColumns.at(i).first->setVisible(shown);
        _statusColumns.at(i).second->setVisible(shown);
        if (!shown)
            continue;
        _statusColumns.at(i).first->setText(readings.at(i).caption);
        _statusColumns.at(i).second->setText(readings.at(i).value);
    }
}

QCoro::Task<void> DeviceDetailPage::readProperties()
{
    QPointer<QWidget> self(this);
    detail::DeviceDetailApi api(*_context.api);
    const std::optional<detail::LiveValues> values = co_await api.readProperties(_device.id);
    if (!self || !values)
        co_return;
    if (!values->temperature.isEmpty())
        _currentTemp = values->temperature;
    if (!values->humidity.isEmpty())
        _currentHumi = values->humidity;
    refreshRunningStatus();
}

void DeviceDetailPage::onEntryChanged(qsizetype index)
{
    if (index >= 0 && _context.devices
        && (index >= _context.devices->size() || _context.devices->at(index).deviceDetail.id != _device.id))
        return;
    refreshIdentity();
    if (onLan())
        applyEntryValues();
}

void DeviceDetailPage::applyEntryValues()
{
    // Each kind shows what its entry holds for it, as its card does: the
    // zeros of a smoke detector's entry are no temperature.
    const DeviceDetailCustom current = entry();
    if (devicekinds::runningViewKind(current.deviceDetail.productId, current.deviceDetail.id, current.productType)
        == devicekinds::RunningViewKind::TemperatureHumidity) {
        const detail::LiveValues values = detail::liveValuesOfEntry(current);
        _currentTemp = values.temperature;
        _currentHumi = values.humidity;
    }
    showReadings(detail::liveReadingsOfEntry(current));
}

// --- settings ---------------------------------------------------------------

void DeviceDetailPage::showDialog(QDialog *dialog)
{
    if (_dialog)
        _dialog->close();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _dialog = dialog;
    dialog->open();
}

void DeviceDetailPage::_onSettingsButtonClick()
{
    const DeviceDetailCustom current = entry();
    if (!devicekinds::isTemperatureHumidity(current)) {
        globals::showSnackBar(SnackBarRequest{globals::tr("该设备暂无设置项", "No settings available")}, this);
        return;
    }
    auto *dialog = new TempHumiSettingsDialog(&_tempMaxText, &_tempMinText, &_humiMaxText, &_humiMinText,
                                              current.isAlarmTempSwitch, current.isAlarmHumiSwitch, this);
    connect(dialog, &TempHumiSettingsDialog::tempSwitchToggled, this,
            [this](bool on) { updateEntry([on](DeviceDetailCustom &e) { e.isAlarmTempSwitch = on; }); });
    connect(dialog, &TempHumiSettingsDialog::humiSwitchToggled, this,
            [this](bool on) { updateEntry([on](DeviceDetailCustom &e) { e.isAlarmHumiSwitch = on; }); });
    connect(dialog, &TempHumiSettingsDialog::saveRequested, this, &DeviceDetailPage::_saveTemperatureHumiditySettings);
    _tempSwitchAtOpen = current.isAlarmTempSwitch;
    _humiSwitchAtOpen = current.isAlarmHumiSwitch;
    connect(dialog, &QDialog::rejected, this, &DeviceDetailPage::restoreAlarmSwitches);
    showDialog(dialog);
}

// Nothing reached the host: the card must show the switches the host has,
// not the flips made in a dialog that was left.
void DeviceDetailPage::restoreAlarmSwitches()
{
    const DeviceDetailCustom current = entry();
    if (current.isAlarmTempSwitch == _tempSwitchAtOpen && current.isAlarmHumiSwitch == _humiSwitchAtOpen)
        return;
    updateEntry([temp = _tempSwitchAtOpen, humi = _humiSwitchAtOpen](DeviceDetailCustom &e) {
        e.isAlarmTempSwitch = temp;
        e.isAlarmHumiSwitch = humi;
    });
}

void DeviceDetailPage::_saveTemperatureHumiditySettings()
{
    const std::optional<detail::Limits> limits =
        detail::parseLimits(_tempMaxText, _tempMinText, _humiMaxText, _humiMinText);
    if (!limits) {
        restoreAlarmSwitches();
        return;
    }
    updateEntry([l = *limits](DeviceDetailCustom &e) {
        e.humiMax = l.humiMax;
        e.humiMin = l.humiMin;
        e.tempMax = l.tempMax;
        e.tempMin = l.tempMin;
    });
    const DeviceDetailCustom current = entry();
    const OrderedJsonObject map = detail::thresholdMap(current.isAlarmTempSwitch, current.isAlarmHumiSwitch, *limits);
    if (_writer)
        _writer(_device.id, map);
    globals::showSnackBar(SnackBarRequest{globals::tr("设置保存成功", "Settings saved successfully")}, this);
}

// --- rename -----------------------------------------------------------------

void DeviceDetailPage::_showEditDeviceNameDialog()
{
    auto *dialog = new RenameDeviceDialog(entry().deviceDetail.name, this);
    connect(dialog, &RenameDeviceDialog::saveRequested, this, &DeviceDetailPage::submitNewName);
    showDialog(dialog);
}

void DeviceDetailPage::submitNewName(const QString &typed)
{
    const std::optional<QString> name = detail::trimmedName(typed);
    if (!name)
        return;
    const QString orgName = entry().deviceDetail.orgName.value_or(QString());
    updateEntry([n = *name](DeviceDetailCustom &e) { e.deviceDetail.name = n; });
    changeDeviceName(_device.id, *name, orgName);
}

QCoro::Task<void> DeviceDetailPage::changeDeviceName(QString deviceId, QString newName, QString orgName)
{
    QPointer<QWidget> self(this);
    detail::DeviceDetailApi api(*_context.api);
    const std::optional<QString> error = co_await api.changeDeviceName(deviceId, newName, orgName);
    if (!self)
        co_return;
    if (error) {
        logLine(QStringLiteral("Rename failed: ") + *error);
        globals::showSnackBar(SnackBarRequest{globals::tr("修改失败", "Failed to update")}, this);
        co_return;
    }
    globals::showSnackBar(SnackBarRequest{globals::tr("名称修改成功", "Name updated")}, this);
}

// --- history ----------------------------------------------------------------

void DeviceDetailPage::_showQueryConfigDialog()
{
    auto *dialog = new QuerySettingsDialog(_history->pageSize(), _history->totalPages(), this);
    connect(dialog, &QuerySettingsDialog::confirmed, _history, &HistoryController::applyQuerySettings);
    showDialog(dialog);
}

void DeviceDetailPage::_selectDateTime(bool start)
{
    const QDateTime current = start ? _history->startTime() : _history->endTime();
    auto *dates = new DatePickerDialog(current.date(), this);
    connect(dates, &DatePickerDialog::picked, this, [this, start, current](const QDate &date) {
        auto *times = new TimePickerDialog(current.time(), this);
        connect(times, &TimePickerDialog::picked, this, [this, start, date](const QTime &time) {
            const QDateTime picked(date, QTime(time.hour(), time.minute()));
            if (start)
                _history->setStartTime(picked);
            else
                _history->setEndTime(picked);
        });
        showDialog(times);
    });
    showDialog(dates);
}

void DeviceDetailPage::exportHistoricalData()
{
    reportoutput::saveHistorySpreadsheet(this, _entryAtOpening.productType, _history->historicalDataForExport(),
                                         _history->startTime().toMSecsSinceEpoch(),
                                         _history->endTime().toMSecsSinceEpoch());
}

void DeviceDetailPage::printHistoricalData()
{
    reportoutput::printHistory(this, _entryAtOpening.productType, _history->historicalDataForExport(),
                               _history->startTime().toMSecsSinceEpoch(), _history->endTime().toMSecsSinceEpoch());
}

// --- frame ------------------------------------------------------------------

void DeviceDetailPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), kPageBackground);
}

bool DeviceDetailPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    if (watched == _name && event->type() == QEvent::MouseButtonRelease)
        _showEditDeviceNameDialog();
    return QWidget::eventFilter(watched, event);
}

void DeviceDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshIdentity();
    placeQueryActions();
}

// The actions stay in the range's row while it holds them whole, and move
// to a row of their own when it does not.
void DeviceDetailPage::placeQueryActions()
{
    auto *column = static_cast<QVBoxLayout *>(_queryBar->layout());
    const bool inTop = _queryBarTop->indexOf(_queryActions) >= 0;
    const QMargins margins = column->contentsMargins();
    // The page's width less the body's scroll bar: the body never scrolls
    // sideways, so whatever is wider is cut off.
    const int room = width() - margins.left() - margins.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    _queryBarTop->invalidate();
    int need = _queryBarTop->sizeHint().width();
    if (!inTop)
        need += _queryBarTop->spacing() + _queryActions->sizeHint().width();
    const bool fits = need <= room;
    if (fits == inTop)
        return;
    if (fits) {
        column->removeWidget(_queryActions);
        _queryBarTop->insertWidget(_queryBarTop->count() - 1, _queryActions);
    } else {
        _queryBarTop->removeWidget(_queryActions);
        column->addWidget(_queryActions, 0, Qt::AlignLeft);
    }
}

void DeviceDetailPage::closeEvent(QCloseEvent *event)
{
    emit closed();
    QWidget::closeEvent(event);
}
