#include "window/MyApp.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/Globals.h"
#include "app/Session.h"
#include "dialogs/CloudGatewayDialog.h"
#include "dialogs/GatewaySwitchDialog.h"
#include "device/DeviceStore.h"
#include "event/Events.h"
#include "net/ApiService.h"
#include "net/HostControlApi.h"
#include "pages/MonitoringHostListPage.h"
#include "alarm/AlarmCenter.h"
#include "pages/PushRecordPage.h"
#include "push/PushController.h"
#include "widgets/Icons.h"
#include "widgets/OverlaySnackBar.h"
#include "widgets/WebSocketAlertDialog.h"
#include "window/PageRegistry.h"
#include "window/PlatformFullscreen.h"

namespace {
const QColor kTitleText(Qt::white);
const QColor kMenuIcon(0xcf, 0xd8, 0xdc);

QString trc(const char *chinese, const char *english)
{
    return globals::tr(QString::fromUtf8(chinese), QString::fromUtf8(english));
}

const QString kToolStyle = QStringLiteral(
    "QToolButton{color:white;border:1px solid rgba(255,255,255,90);border-radius:16px;padding:0 12px;"
    "background:rgba(255,255,255,18);}"
    "QToolButton:hover{background:rgba(255,255,255,45);}"
    "QToolButton[on=\"true\"]{background:#2e7d32;border-color:#66bb6a;}"
    "QToolButton::menu-indicator{image:none;width:0;}");
} // namespace

MyApp::MyApp(const AppConfig &config, QWidget *parent)
    : MyApp(config, AppContext::processWide(), parent)
{
}

MyApp::MyApp(const AppConfig &config, AppContext context, QWidget *parent)
    : QMainWindow(parent)
    , _config(config)
    , _context(std::move(context))
    , _push(new PushController(this))
{
    {
        QPointer<PushController> push(_push);
        _context.sendPushText = [push](const QString &text) {
            if (!push || !push->isConnected())
                return false;
            push->_sendMessage(text);
            return true;
        };
    }
    setObjectName(QStringLiteral("myApp"));
    resize(1440, 900);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(_buildTitleBar());
    auto *body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(_buildSideMenu());
    _stack = new QStackedWidget(central);
    _stack->setObjectName(QStringLiteral("pageStack"));
    _stack->setStyleSheet(QStringLiteral("QStackedWidget#pageStack{background:#f5f7fa;}"));
    body->addWidget(_stack, 1);
    outer->addLayout(body, 1);
    setCentralWidget(central);

    // The push side: everything it wants shown goes through the window.
    if (_push->url().isEmpty())
        _push->setUrl(PushController::urlFor(AppConfig::currentLanIp()));
    connect(_push, &PushController::snackBarRequested, this,
            [this](const SnackBarRequest &request) { globals::showSnackBar(request, this); });
    connect(_push, &PushController::overlayRequested, this,
            [this](const QString &text) { OverlaySnackBar::show(text, this); });
    connect(_push, &PushController::disconnectAlertShown, this, [this](int attempt) {
        WebSocketAlertDialog::showDisconnectAlert(this, attempt);
        if (WebSocketAlertDialog *banner = WebSocketAlertDialog::current())
            connect(banner, &WebSocketAlertDialog::dismissed, this, &MyApp::_onDisconnectAlertDismissed,
                    Qt::UniqueConnection);
    });
    connect(_push, &PushController::disconnectAlertClosed, this, [] { WebSocketAlertDialog::closeDisconnectAlert(); });
    connect(_push, &PushController::connectedChanged, this, &MyApp::_updatePushControls);
    connect(_push, &PushController::pushEnabledChanged, this, &MyApp::_updatePushControls);

    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { _refresh(); });

    // Whatever belongs to the previous host goes with it: its devices (a
    // switch on an old card would send the old id to the new host) and,
    // when the push host changes, its records.
    Session *session = _context.session ? _context.session : &Session::instance();
    connect(session, &Session::routeChanged, this, [this, session](quint64, const Route &previous) {
        if (_disposed)
            return;
        if (_context.devices)
            _context.devices->clear();
        if (previous.lanIp != session->lanIp())
            _push->clearRecords();
    });

    // Alarms: sound, tray, journal, card marks and the count in the title.
    new AlarmCenter(_context, this);

    _lanIpChangedSubscription = EventBus::instance().on<LanIpChangedEvent>([this](const LanIpChangedEvent &event) {
        _updateLanIp(event.ip);
    });
    _communicationModeChangedSubscription =
        EventBus::instance().on<CommunicationModeChangedEvent>([this](const CommunicationModeChangedEvent &) { _refresh(); });
    _cloudGatewayChangedSubscription =
        EventBus::instance().on<CloudGatewayChangedEvent>([this](const CloudGatewayChangedEvent &) { _refresh(); });

    QPointer<MyApp> self(this);
    PlatformFullscreen::instance().init(this, [self] {
        if (!self || !self->isVisible())
            return;
        self->_fullscreen = PlatformFullscreen::instance().isFullscreen();
        self->_updateFullscreenControl();
    });

    _sideMenu->setFixedWidth(sideMenuTargetWidth());
    _refresh();
}

MyApp::~MyApp()
{
    dispose();
}

// --- building -----------------------------------------------------------------------

QToolButton *MyApp::_toolButton(const QString &objectName)
{
    auto *button = new QToolButton(_toolGroup);
    button->setObjectName(objectName);
    button->setFixedHeight(32);
    button->setIconSize(QSize(18, 18));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    _toolGroup->layout()->addWidget(button);
    return button;
}

QWidget *MyApp::_buildTitleBar()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(60);
    bar->setStyleSheet(QStringLiteral(
        "QFrame#titleBar{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 #0d47a1,stop:1 #1565c0);}"
        "QLabel#title{color:white;font-size:19px;font-weight:bold;}"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(10);

    _globe = new QLabel(bar);
    _globe->setObjectName(QStringLiteral("globe"));
    _globe->setPixmap(Icons::pixmap(Icons::Name::Globe, kTitleText, 28));
    layout->addWidget(_globe);
    _title = new QLabel(bar);
    _title->setTextFormat(Qt::PlainText);   // the system name comes from the host
    _title->setObjectName(QStringLiteral("title"));
    layout->addWidget(_title);

    _badge = new QFrame(bar);
    _badge->setObjectName(QStringLiteral("channelBadge"));
    _badge->setAttribute(Qt::WA_StyledBackground);
    _badge->setFixedHeight(26);
    auto *badgeLayout = new QHBoxLayout(_badge);
    badgeLayout->setContentsMargins(10, 3, 12, 3);
    badgeLayout->setSpacing(5);
    _badgeIcon = new QLabel(_badge);
    _badgeText = new QLabel(_badge);
    _badgeText->setObjectName(QStringLiteral("channelBadgeText"));
    badgeLayout->addWidget(_badgeIcon);
    badgeLayout->addWidget(_badgeText);
    layout->addWidget(_badge);
    layout->addStretch(1);

    _toolGroup = new QFrame(bar);
    _toolGroup->setObjectName(QStringLiteral("toolGroup"));
    _toolGroup->setStyleSheet(kToolStyle);
    auto *tools = new QHBoxLayout(_toolGroup);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);

    _gatewaysButton = _toolButton(QStringLiteral("toolGateways"));
    _gatewaysButton->setIcon(Icons::icon(Icons::Name::Router, Qt::white));
    connect(_gatewaysButton, &QToolButton::clicked, this, &MyApp::_openGatewayDialog);

    _channelButton = _toolButton(QStringLiteral("toolChannel"));
    connect(_channelButton, &QToolButton::clicked, this, &MyApp::_openCloudGatewayDialog);

    _pushSwitch = _toolButton(QStringLiteral("toolPushSwitch"));
    _pushSwitch->setIcon(Icons::icon(Icons::Name::Bell, Qt::white));
    connect(_pushSwitch, &QToolButton::clicked, this,
            [this] { _push->_togglePushNotification(!_push->pushEnabled()); });

    _pushStatus = new QLabel(_toolGroup);
    _pushStatus->setObjectName(QStringLiteral("toolPushStatus"));
    _pushStatus->setFixedHeight(32);
    _toolGroup->layout()->addWidget(_pushStatus);

    _recordsButton = _toolButton(QStringLiteral("toolRecords"));
    _recordsButton->setIcon(Icons::icon(Icons::Name::List, Qt::white));
    connect(_recordsButton, &QToolButton::clicked, this, &MyApp::_openPushRecords);

    _restartHostButton = _toolButton(QStringLiteral("toolRestartHost"));
    _restartHostButton->setIcon(Icons::icon(Icons::Name::Power, Qt::white));
    connect(_restartHostButton, &QToolButton::clicked, this, &MyApp::_confirmRestartHost);

    _restartWebButton = _toolButton(QStringLiteral("toolRestartWeb"));
    _restartWebButton->setIcon(Icons::icon(Icons::Name::Refresh, Qt::white));
    connect(_restartWebButton, &QToolButton::clicked, this, &MyApp::_confirmRestartWeb);

    _fullscreenButton = _toolButton(QStringLiteral("toolFullscreen"));
    _fullscreenButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(_fullscreenButton, &QToolButton::clicked, this, [] { PlatformFullscreen::instance().toggleFullscreen(); });

    _languageButton = _toolButton(QStringLiteral("toolLanguage"));
    _languageButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    _languageMenu = new QMenu(_languageButton);
    _languageMenu->setObjectName(QStringLiteral("languageMenu"));
    auto *group = new QActionGroup(_languageMenu);
    const std::pair<const char *, const char *> languages[] = {{"中文", "CN"}, {"English", "EN"}};
    for (const auto &[label, value] : languages) {
        QAction *action = _languageMenu->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        action->setData(QString::fromLatin1(value));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { _chooseLanguage(action->data().toString()); });
    }
    connect(_languageMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction *action : _languageMenu->actions())
            action->setChecked((globals::language() == QLatin1String("CN")) == (action->data().toString() == QLatin1String("CN")));
    });
    _languageButton->setMenu(_languageMenu);
    _languageButton->setPopupMode(QToolButton::InstantPopup);

    layout->addWidget(_toolGroup);
    return bar;
}

QWidget *MyApp::_buildSideMenu()
{
    _sideMenu = new QFrame(this);
    _sideMenu->setObjectName(QStringLiteral("sideMenu"));
    _sideMenu->setStyleSheet(QStringLiteral(
        "QFrame#sideMenu{background:#263238;}"
        "QToolButton{color:#cfd8dc;border:none;border-radius:8px;padding:6px;text-align:left;font-size:14px;}"
        "QToolButton:hover{background:#37474f;}"
        "QToolButton:checked{background:#1976d2;color:white;}"));
    auto *layout = new QVBoxLayout(_sideMenu);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(6);
    _menuGroup = new QButtonGroup(this);
    _menuGroup->setExclusive(true);
    auto makeItem = [this, layout](const QString &name, Icons::Name icon) {
        auto *item = new QToolButton(_sideMenu);
        item->setObjectName(name);
        item->setIcon(Icons::icon(icon, kMenuIcon));
        item->setIconSize(QSize(22, 22));
        item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        item->setMinimumHeight(44);
        item->setCursor(Qt::PointingHandCursor);
        layout->addWidget(item);
        return item;
    };
    for (int i = 0; i < PageCount; ++i) {
        QToolButton *item = makeItem(QStringLiteral("menuItem%1").arg(i), pageSlots().at(i).icon);
        item->setCheckable(true);
        _menuGroup->addButton(item, i);
        _menuItems << item;
    }
    connect(_menuGroup, &QButtonGroup::idClicked, this, &MyApp::_selectPage);
    _menuItems.first()->setChecked(true);

    _ipItem = makeItem(QStringLiteral("menuIpItem"), Icons::Name::Router);
    _ipItem->setMinimumHeight(52);
    connect(_ipItem, &QToolButton::clicked, this, &MyApp::_openGatewayDialog);
    layout->addStretch(1);
    _menuToggle = makeItem(QStringLiteral("menuToggle"), Icons::Name::ChevronRight);
    connect(_menuToggle, &QToolButton::clicked, this, &MyApp::_toggleMenu);

    _menuAnimation = new QVariantAnimation(this);
    _menuAnimation->setDuration(MenuAnimationMs);
    _menuAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_menuAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { _sideMenu->setFixedWidth(value.toInt()); });
    return _sideMenu;
}

// --- drawing --------------------------------------------------------------------------

void MyApp::_refresh()
{
    // A closed window keeps listening to language changes until it is
    // deleted; it must not build pages that nobody sees.
    if (_disposed)
        return;
    if (AppConfig::routeKey() != _pageKey || _stack->count() != PageCount)
        _rebuildPages();
    _retranslate();
    _updatePushControls();
    _updateFullscreenControl();
    _updateMenuItems();
    _applyMenuWidth();
}

void MyApp::_rebuildPages()
{
    _pageKey = AppConfig::routeKey();
    while (_stack->count() > 0) {
        QWidget *old = _stack->widget(0);
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    for (int i = 0; i < PageCount; ++i) {
        QWidget *page = pageSlots().at(i).create(_context, _stack);
        if (i > 0 && page->objectName().isEmpty())
            page->setObjectName(QStringLiteral("page%1").arg(i));
        _stack->addWidget(page);
    }
    _stack->setCurrentIndex(_selectedPage);
}

QWidget *MyApp::page(int index) const
{
    return _stack->widget(index);
}

void MyApp::_retranslate()
{
    const bool english = globals::language() == QLatin1String("EN");
    const QString title = english ? QStringLiteral("Intelligent environment monitoring platform") : _config.systemName;
    _title->setText(title);
    setWindowTitle(title);

    const bool cloud = AppConfig::currentChannel() == QLatin1String("cloud");
    if (cloud) {
        QString text = globals::tr(QStringLiteral("互联网"), QStringLiteral("Internet"));
        if (!AppConfig::currentCloudGatewayId().isEmpty())
            text += QStringLiteral(" (") + AppConfig::currentCloudGatewayId() + QStringLiteral(")");
        _badgeText->setText(text);
        _badgeIcon->setPixmap(Icons::pixmap(Icons::Name::CloudFilled, Qt::white, 16));
        _badge->setProperty("channel", QStringLiteral("cloud"));
        _badge->setStyleSheet(QStringLiteral("QFrame#channelBadge{background:#1e88e5;border-radius:12px;}"
                                             "QLabel{color:white;font-size:13px;}"));
    } else {
        _badgeText->setText(globals::tr(QStringLiteral("局域网"), QStringLiteral("LAN")));
        _badgeIcon->setPixmap(Icons::pixmap(Icons::Name::Lan, Qt::white, 16));
        _badge->setProperty("channel", QStringLiteral("lan"));
        _badge->setStyleSheet(QStringLiteral("QFrame#channelBadge{background:#43a047;border-radius:12px;}"
                                             "QLabel{color:white;font-size:13px;}"));
    }

    const auto label = [](QToolButton *button, const QString &text) {
        button->setText(text);
        button->setToolTip(text);
    };
    label(_gatewaysButton, globals::tr(QStringLiteral("网关列表"), QStringLiteral("Gateways")));
    label(_channelButton, cloud ? globals::tr(QStringLiteral("互联网"), QStringLiteral("Internet"))
                                : globals::tr(QStringLiteral("互联网通道"), QStringLiteral("Internet Channel")));
    _channelButton->setIcon(Icons::icon(cloud ? Icons::Name::CloudFilled : Icons::Name::Cloud, Qt::white));
    _pushSwitch->setText(globals::tr(QStringLiteral("推送"), QStringLiteral("PUSH")));
    _pushSwitch->setToolTip(globals::tr(QStringLiteral("推送通知"), QStringLiteral("Push notifications")));
    label(_recordsButton, globals::tr(QStringLiteral("推送记录"), QStringLiteral("Records")));
    label(_restartHostButton, globals::tr(QStringLiteral("重启主机"), QStringLiteral("Restart Host")));
    label(_restartWebButton, globals::tr(QStringLiteral("重启Web"), QStringLiteral("Restart Web")));
    _languageButton->setText(english ? QStringLiteral("EN") : QStringLiteral("中"));
    _languageButton->setToolTip(globals::tr(QStringLiteral("语言"), QStringLiteral("Language")));
}

void MyApp::_updatePushControls()
{
    const bool on = _push->pushEnabled();
    _pushSwitch->setProperty("on", on);
    _pushSwitch->style()->unpolish(_pushSwitch);
    _pushSwitch->style()->polish(_pushSwitch);
    _pushSwitch->setChecked(on);

    const bool online = on && _push->isConnected();
    const QString colour = online ? QStringLiteral("#43a047") : QStringLiteral("#e53935");
    const QString label = online ? globals::tr(QStringLiteral("已连接"), QStringLiteral("Online"))
                                 : globals::tr(QStringLiteral("已断开"), QStringLiteral("Offline"));
    _pushStatus->setText(QStringLiteral("<span style=\"color:%1;font-size:16px;\">●</span>&nbsp;").arg(colour) + label);
    // Like every labelled tool, the pill repeats its label as tooltip.
    _pushStatus->setToolTip(label);
    _pushStatus->setProperty("online", online);
    _pushStatus->setStyleSheet(
        QStringLiteral("QLabel#toolPushStatus{color:white;border-radius:16px;padding:0 12px;background:%1;}")
            .arg(online ? QStringLiteral("rgba(46,125,50,170)") : QStringLiteral("rgba(198,40,40,170)")));
}

void MyApp::_updateFullscreenControl()
{
    _fullscreenButton->setIcon(Icons::icon(_fullscreen ? Icons::Name::FullscreenExit : Icons::Name::Fullscreen, Qt::white));
    _fullscreenButton->setToolTip(_fullscreen ? globals::tr(QStringLiteral("退出全屏"), QStringLiteral("Exit fullscreen"))
                                              : globals::tr(QStringLiteral("全屏"), QStringLiteral("Fullscreen")));
    _fullscreenButton->setProperty("on", _fullscreen);
    _fullscreenButton->style()->unpolish(_fullscreenButton);
    _fullscreenButton->style()->polish(_fullscreenButton);
}

void MyApp::_updateMenuItems()
{
    const Qt::ToolButtonStyle style = _menuCollapsed ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    for (int i = 0; i < PageCount; ++i) {
        QToolButton *item = _menuItems.at(i);
        const QString text = trc(pageSlots().at(i).chinese, pageSlots().at(i).english);
        item->setText(text);
        item->setToolTip(_menuCollapsed ? text : QString());
        item->setToolButtonStyle(style);
        item->setChecked(i == _selectedPage);
    }
    const QString ipLabel = globals::tr(QStringLiteral("IP设置"), QStringLiteral("IP Settings"));
    _ipItem->setText(_menuCollapsed ? ipLabel : ipLabel + QLatin1Char('\n') + AppConfig::currentLanIp());
    _ipItem->setToolTip(_menuCollapsed ? ipLabel : QString());
    _ipItem->setToolButtonStyle(style);
    const QString toggle = _menuCollapsed ? globals::tr(QStringLiteral("展开菜单"), QStringLiteral("Expand menu"))
                                          : globals::tr(QStringLiteral("收起菜单"), QStringLiteral("Collapse menu"));
    _menuToggle->setText(toggle);
    _menuToggle->setToolTip(_menuCollapsed ? toggle : QString());
    _menuToggle->setToolButtonStyle(style);
    _menuToggle->setIcon(Icons::icon(_menuCollapsed ? Icons::Name::ChevronRight : Icons::Name::ChevronLeft, kMenuIcon));
}

int MyApp::sideMenuTargetWidth() const
{
    if (_menuCollapsed)
        return CollapsedMenuWidth;
    return globals::language() == QLatin1String("EN") ? ExpandedMenuWidthEnglish : ExpandedMenuWidthChinese;
}

void MyApp::_applyMenuWidth()
{
    const int target = sideMenuTargetWidth();
    if (_menuAnimation->state() == QAbstractAnimation::Running) {
        if (_menuAnimation->endValue().toInt() == target)
            return;
        _menuAnimation->stop();
    }
    if (_sideMenu->width() == target && _sideMenu->minimumWidth() == target)
        return;
    _menuAnimation->setStartValue(_sideMenu->minimumWidth());
    _menuAnimation->setEndValue(target);
    _menuAnimation->start();
}

// --- actions ------------------------------------------------------------------------------

void MyApp::_selectPage(int index)
{
    if (index < 0 || index >= PageCount)
        return;
    _selectedPage = index;
    if (index == 4)
        _settingsOpened = true;
    _stack->setCurrentIndex(index);
    _updateMenuItems();
}

void MyApp::_toggleMenu()
{
    _menuCollapsed = !_menuCollapsed;
    _updateMenuItems();
    _applyMenuWidth();
}

std::function<void(const QString &)> MyApp::sendFunction()
{
    QPointer<MyApp> self(this);
    return [self](const QString &text) {
        if (self)
            self->_sendMessage(text);
    };
}

void MyApp::_sendMessage(const QString &text)
{
    _push->_sendMessage(text);
}

void MyApp::_updateLanIp(const QString &address)
{
    if (_disposed)
        return;
    AppConfig::setCurrentLanIp(address);
    _push->setUrl(PushController::urlFor(address));
    _refresh();
    _push->_updateLanIp(address);
    globals::showSnackBar(
        SnackBarRequest{globals::tr(QStringLiteral("IP 已更新为"), QStringLiteral("IP updated to")) + QStringLiteral(" ") + address},
        this);
}

void MyApp::_chooseLanguage(const QString &value)
{
    if (globals::language() == value)
        return;
    globals::setLanguage(value);   // every screen redraws on the change
    HostControlApi(_context.sendPushText).setLanguage(value);
}

void MyApp::_confirm(const QString &title, const QString &text, std::function<void()> onConfirm)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size:17px;font-weight:bold;"));
    layout->addWidget(heading);
    auto *body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel = new QPushButton(globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    auto *ok = new QPushButton(globals::tr(QStringLiteral("确认"), QStringLiteral("Confirm")), dialog);
    ok->setObjectName(QStringLiteral("confirmOk"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(dialog, &QDialog::accepted, this, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    dialog->open();
}

void MyApp::_confirmRestartHost()
{
    _confirm(globals::tr(QStringLiteral("确认重启动环主机"), QStringLiteral("Confirm Restart Host")),
             globals::tr(QStringLiteral("重启将中断所有服务，是否继续？"), QStringLiteral("Restart will interrupt all services, continue?")),
             [this] {
                 HostControlApi(_context.sendPushText).restartHost();
                 globals::showSnackBar(
                     SnackBarRequest{globals::tr(QStringLiteral("主机重启指令已发送"), QStringLiteral("Host restart command sent"))},
                     this);
             });
}

void MyApp::_confirmRestartWeb()
{
    _confirm(globals::tr(QStringLiteral("重启Web服务"), QStringLiteral("Restart Web Service")),
             globals::tr(QStringLiteral("Web服务将重启，是否继续？"), QStringLiteral("Web service will restart, continue?")),
             [this] {
                 HostControlApi(_context.sendPushText).restartWeb();
                 globals::showSnackBar(
                     SnackBarRequest{globals::tr(QStringLiteral("Web服务重启指令已发送"), QStringLiteral("Web restart command sent"))},
                     this);
             });
}

void MyApp::_openPushRecords()
{
    if (_recordPage)
        _recordPage->close();
    _recordPage = new PushRecordPage(_push->records(), this);
    _recordPage->setAttribute(Qt::WA_DeleteOnClose);
    _recordPage->setGeometry(rect());
    _recordPage->show();
    _recordPage->raise();
}

void MyApp::_openGatewayDialog()
{
    QPointer<MyApp> self(this);
    auto *dialog = new GatewaySwitchDialog(
        [self](const QString &address) {
            if (self)
                self->_updateLanIp(address);
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
}

void MyApp::_openCloudGatewayDialog()
{
    auto *dialog = new CloudGatewayDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
}

// --- life --------------------------------------------------------------------------------

void MyApp::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (_firstFrameDone)
        return;
    _firstFrameDone = true;
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
}

QCoro::Task<void> MyApp::_afterFirstFrame()
{
    QPointer<MyApp> self(this);
    co_await _push->_loadPushStateFromLocalStorage();
    if (!self || _disposed)
        co_return;
    const quint64 route = Session::instance().routeNumber();
    co_await ApiService::instance().loadCredentials();
    if (!self || _disposed)
        co_return;
    // The stored route is applied only when nobody chose another one while
    // the keychain answered: a switch made meanwhile is newer and stays.
    if (Session::instance().isCurrent(route)) {
        Route stored = Session::instance().route();
        stored.channel = AppConfig::loadCommunicationMode();
        if (const std::optional<QString> gatewayId = AppConfig::loadCurrentCloudGatewayId(); gatewayId && !gatewayId->isEmpty())
            stored.cloudGatewayId = *gatewayId;
        Session::instance().setRoute(stored);
    }
    _refresh();
}

void MyApp::_onDisconnectAlertDismissed()
{
    _push->_closeDisconnectAlert();
}

void MyApp::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (_recordPage)
        _recordPage->setGeometry(rect());
}

void MyApp::closeEvent(QCloseEvent *event)
{
    dispose();
    QMainWindow::closeEvent(event);
}

void MyApp::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    _lanIpChangedSubscription.cancel();
    _communicationModeChangedSubscription.cancel();
    _cloudGatewayChangedSubscription.cancel();
    _push->dispose();
    WebSocketAlertDialog::closeDisconnectAlert();
    OverlaySnackBar::clearAll();
    if (PlatformFullscreen::instance().isFullscreen())
        PlatformFullscreen::instance().exitFullscreen();
    PlatformFullscreen::instance().init(nullptr, {});
    OverlaySnackBar::dispose();
}
