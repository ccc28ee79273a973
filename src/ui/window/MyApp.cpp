/*
 * Builds the console's main window and keeps it in step with the rest of the program. The window
 * is a title bar, a banner row, and a side menu beside a stack of pages made from pageSlots.
 * Signals from PushController, HostLink, AlarmCenter, the session and the event bus come in and
 * turn into redraws, snack bars and dialogs. Most of them end in _refresh, which rebuilds the page
 * stack only when the route key or the page count differs, then redraws the titles and tool
 * states. After the first show, _afterFirstFrame starts the host link and restores the stored
 * route. dispose sets _disposed, which each late callback checks first.
 */
#include "window/MyApp.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/GatewayRules.h"
#include "app/Globals.h"
#include "app/HostLink.h"
#include "app/PasswordGate.h"
#include "app/Session.h"
#include "app/Startup.h"
#include "device/DeviceListController.h"
#include "device/DeviceStore.h"
#include "dialogs/CloudGatewayDialog.h"
#include "dialogs/FleetDialog.h"
#include "fleet/FleetModel.h"
#include "dialogs/GatewaySwitchDialog.h"
#include "event/Events.h"
#include "net/ApiService.h"
#include "net/HostControlApi.h"
#include "pages/DeviceManagementPage.h"
#include "pages/MonitoringHostListPage.h"
#include "alarmviews/AlarmCenter.h"
#include "pages/PushRecordPage.h"
#include "push/PushController.h"
#include "widgets/OverlaySnackBar.h"
#include "widgets/WebSocketAlertDialog.h"
#include "window/PageRegistry.h"
#include "window/PlatformFullscreen.h"
#include "window/SideMenu.h"
#include "window/TitleBar.h"

namespace {
// Long enough to read the whole notice; the channel badge keeps the state.
constexpr int kCloudRootNoticeMs = 8000;
} // namespace

// _push is built from _context's bus, api and writes. This works because _context is declared, and
// so initialized, before _push in the class, so it already holds the moved-in context.
MyApp::MyApp(const AppConfig &config, AppContext context, QWidget *parent)
    : QMainWindow(parent)
    , _config(config)
    , _context(std::move(context))
    , _push(new PushController(*_context.bus, *_context.api, *_context.writes, this))
    , _hostLink(nullptr)
    , _listRetry(new QTimer(this))
{
    _push->setDevices(_context.devices);
    {
        // The function keeps only a QPointer to the controller. Once the controller is deleted, or
        // while its socket is down, it returns false to tell the caller the text was not sent.
        QPointer<PushController> push(_push);
        _context.sendPushText = [push](const QString &text) {
            if (!push || !push->isConnected())
                return false;
            push->sendMessage(text);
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
    _titleBar = new TitleBar(central);
    outer->addWidget(_titleBar);
    // The reconnect banner's own row: it pushes the pages down instead of
    // covering the tool bar or the first row of cards.
    auto *bannerSlot = new QWidget(central);
    // The slot takes its object name from WebSocketAlertDialog's own constant, so the alert and
    // the window share one spelling of it.
    bannerSlot->setObjectName(QLatin1String(WebSocketAlertDialog::SlotName));
    auto *bannerLayout = new QVBoxLayout(bannerSlot);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(0);
    outer->addWidget(bannerSlot);
    auto *body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _sideMenu = new SideMenu(central);
    body->addWidget(_sideMenu);
    _stack = new QStackedWidget(central);
    _stack->setObjectName(QStringLiteral("pageStack"));
    _stack->setProperty("role", QStringLiteral("page"));
    // Stretch 1 gives the stack all the width the side menu leaves.
    body->addWidget(_stack, 1);
    outer->addLayout(body, 1);
    setCentralWidget(central);
    // This must come after _titleBar exists; it only connects the title bar's signals.
    _wireTitleBar();
    connect(_sideMenu, &SideMenu::pageSelected, this, &MyApp::_selectPage);
    connect(_sideMenu, &SideMenu::gatewaysRequested, this, &MyApp::_openGatewayDialog);
    connect(_sideMenu, &SideMenu::fleetRequested, this, &MyApp::_openFleetDialog);
    connect(_sideMenu, &SideMenu::aboutRequested, this, &MyApp::_openAbout);

    // The push side: everything it wants shown goes through the window.
    if (_push->url().isEmpty())
        _push->setUrl(PushController::urlFor(_context.session->lanIp()));
    // The push controller never draws anything itself: snack bars, overlays and the disconnect
    // banner are all drawn here, with this window as host.
    connect(_push, &PushController::snackBarRequested, this,
            [this](const SnackBarRequest &request) { globals::showSnackBar(request, this); });
    connect(_push, &PushController::overlayRequested, this,
            [this](const QString &text) { OverlaySnackBar::show(text, this); });
    // Each alert fetches the current banner and connects its dismissed signal.
    // Qt::UniqueConnection stops repeated alerts on the same banner from stacking duplicate calls
    // to _onDisconnectAlertDismissed.
    connect(_push, &PushController::disconnectAlertShown, this, [this](int attempt) {
        WebSocketAlertDialog::showDisconnectAlert(this, attempt);
        if (WebSocketAlertDialog *banner = WebSocketAlertDialog::current())
            connect(banner, &WebSocketAlertDialog::dismissed, this, &MyApp::_onDisconnectAlertDismissed,
                    Qt::UniqueConnection);
    });
    connect(_push, &PushController::disconnectAlertClosed, this, [] { WebSocketAlertDialog::closeDisconnectAlert(); });
    connect(_push, &PushController::connectedChanged, this, &MyApp::_updatePushControls);
    // A host that restarted lost nothing the console would notice but the
    // states that changed meanwhile: read the list again once push is back.
    connect(_push, &PushController::connectedChanged, this, [this](bool connected) {
        // A drop only sets a mark. The list is read again on the first reconnect after a drop, so
        // the first connect of a session never triggers a refetch.
        if (!connected) {
            _pushLost = true;
            return;
        }
        if (_pushLost) {
            _pushLost = false;
            _fetchDeviceListAgain();
        }
    });
    connect(_push, &PushController::pushEnabledChanged, this, &MyApp::_updatePushControls);

    // A language change goes through _refresh too; the route key is unchanged, so only texts and
    // tool states are redrawn.
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { _refresh(); });

    Session *session = _context.session;
    // Only the previous route is used; the new one is read from the session itself.
    connect(session, &Session::routeChanged, this, [this](quint64, const Route &previous) { _onRouteChanged(previous); });

    // The host's own name and push switch, read for every route and asked
    // again while the host is silent.
    _hostLink = new HostLink(*session, *_context.api, this);
    // The name is taken from every answer. The push switch is adopted only on the first answer for
    // this window's lifetime, so a toggle the operator made afterwards is not overwritten by a
    // later read.
    connect(_hostLink, &HostLink::identityRead, this, [this](const HostIdentity &identity) {
        if (_disposed)
            return;
        _config.systemName = identity.systemName;
        _retranslate();
        if (!_pushStateApplied) {
            _pushStateApplied = true;
            _push->applyHostPushState(identity.pushEnabled);
            _updatePushControls();
        }
    });
    // Single-shot: each failed fetch schedules exactly one retry. The first-retry value is kept
    // separately so setHostRetryIntervalMs can change both.
    _listRetry->setSingleShot(true);
    _listRetry->setInterval(HostLink::DefaultRetryMs);
    _listRetryFirstMs = HostLink::DefaultRetryMs;
    connect(_listRetry, &QTimer::timeout, this, &MyApp::_fetchDeviceListAgain);

    // Alarms: sound, tray, journal, card marks and the count in the title.
    auto *alarms = new AlarmCenter(_context, this);
    // The pages built from here on find the window's alarms in the context.
    _context.alarms = alarms;
    // The alarm center listens to the same push controller the window owns.
    alarms->watchPush(*_push);
    connect(alarms, &AlarmCenter::statusChanged, _titleBar, &TitleBar::showAlarms);
    // Shown once here so the title is right before the first statusChanged arrives.
    _titleBar->showAlarms(alarms->annunciator().unacknowledgedCount(), alarms->problemText());
    // The menu opens below the alarm button when it is visible; otherwise it opens at the window's
    // centre, for example when the request comes from alarmsRequested.
    const auto openAlarmMenu = [this, alarms] {
        QToolButton *button = _titleBar->alarmButton();
        alarms->showAlarmMenu(button->isVisible() ? button->mapToGlobal(QPoint(0, button->height()))
                                                  : mapToGlobal(rect().center()));
    };
    // With alarms as the context object, the connection ends when the alarm center is destroyed.
    connect(_titleBar, &TitleBar::alarmMenuRequested, alarms, openAlarmMenu);
    connect(alarms, &AlarmCenter::alarmsRequested, this, openAlarmMenu);

    // The bus calls these handlers with a raw this. The subscriptions are kept so that dispose can
    // cancel them before the window goes away.
    _lanIpChangedSubscription = _context.bus->on<LanIpChangedEvent>([this](const LanIpChangedEvent &event) {
        _updateLanIp(event.ip);
    });
    _communicationModeChangedSubscription =
        _context.bus->on<CommunicationModeChangedEvent>([this](const CommunicationModeChangedEvent &) { _refresh(); });
    _cloudGatewayChangedSubscription =
        _context.bus->on<CloudGatewayChangedEvent>([this](const CloudGatewayChangedEvent &) { _refresh(); });

    QPointer<MyApp> self(this);
    // The callback holds a QPointer and does nothing while the window is hidden. The state is read
    // back from the switch, not toggled, so the title bar shows what the platform actually did.
    _fullscreenSwitch.init(this, [self] {
        if (!self || !self->isVisible())
            return;
        self->_fullscreen = self->_fullscreenSwitch.isFullscreen();
        self->_updateFullscreenControl();
    });

    // The first call always builds the pages: the empty stack's count, 0, differs from the
    // registry's size.
    _refresh();
}

MyApp::~MyApp()
{
    // dispose also runs from closeEvent; the second call returns at once.
    dispose();
}

// --- wiring ---------------------------------------------------------------------

void MyApp::_wireTitleBar()
{
    connect(_titleBar, &TitleBar::gatewaysRequested, this, &MyApp::_openGatewayDialog);
    connect(_titleBar, &TitleBar::channelRequested, this, &MyApp::_openCloudGatewayDialog);
    // The toggle asks for the opposite of the current state, so a click while it is on requests
    // off.
    connect(_titleBar, &TitleBar::pushToggleRequested, this, [this] { _push->togglePushNotification(!_push->pushEnabled()); });
    connect(_titleBar, &TitleBar::recordsRequested, this, &MyApp::_openPushRecords);
    connect(_titleBar, &TitleBar::restartHostRequested, this, &MyApp::_confirmRestartHost);
    connect(_titleBar, &TitleBar::restartWebRequested, this, &MyApp::_confirmRestartWeb);
    connect(_titleBar, &TitleBar::fullscreenRequested, this, [this] { _fullscreenSwitch.toggleFullscreen(); });
    connect(_titleBar, &TitleBar::languageChosen, this, &MyApp::_chooseLanguage);
}

// Whatever belongs to the previous host goes with it: its devices (a switch
// on an old card would send the old id to the new host) and, when the push
// host changes, its records.
void MyApp::_onRouteChanged(const Route &previous)
{
    // Route changes can still arrive after the window was closed; the closed window must not touch
    // devices or records.
    if (_disposed)
        return;
    // Cards still holding old device ids would otherwise send them to the new host.
    if (_context.devices)
        _context.devices->clear();
    // Records are kept when only the gateway changes but the LAN address stays. For example, two
    // routes with the same lanIp keep the push history, while a change of address clears it.
    if (previous.lanIp != _context.session->lanIp())
        _push->clearRecords();
    // A drop seen on the old host must not cause a refetch on the new one.
    _pushLost = false;
    // Said once, when the console moves onto the internet channel: another
    // gateway over the same channel has the same cause, and the badge keeps
    // saying it. Requests refused for it meanwhile tell no one again.
    if (!previous.isCloud() && gatewayrules::cloudRouteWithoutRoot(*_context.api))
        globals::showSnackBar(SnackBarRequest{gatewayrules::cloudRootMissingNotice(), kCloudRootNoticeMs, SnackTone::Red},
                              this);
    // Until the new host says its name, the old one's must not stand.
    _config.systemName = QString::fromUtf8(kDefaultSystemName);
    // Whoever changed the route, the pages and the title follow it.
    QTimer::singleShot(0, this, [this] { _refresh(); });
}

bool MyApp::menuCollapsed() const
{
    return _sideMenu->collapsed();
}

int MyApp::sideMenuTargetWidth() const
{
    return _sideMenu->targetWidth();
}

QMenu *MyApp::languageMenu() const
{
    return _titleBar->languageMenu();
}

// --- drawing --------------------------------------------------------------------------

void MyApp::_refresh()
{
    // A closed window keeps listening to language changes until it is
    // deleted; it must not build pages that nobody sees.
    if (_disposed)
        return;
    // A rebuild happens only when the route key differs from the one the pages were built for, or
    // when the page count is off. A language change therefore keeps the pages, while moving to
    // another host replaces all of them.
    if (_context.session->route().key() != _pageKey || _stack->count() != pageSlots().size())
        _rebuildPages();
    _retranslate();
    _updatePushControls();
    _updateFullscreenControl();
    // The side menu shows the current LAN address, so it is retranslated with it.
    _sideMenu->retranslate(_context.session->lanIp());
}

void MyApp::_rebuildPages()
{
    // The key is stored before the rebuild, so a _refresh reached during it does not rebuild
    // again.
    _pageKey = _context.session->route().key();
    // Pages are always taken from index 0 until the stack is empty. Each is hidden at once, but
    // deleteLater defers the deletion to the event loop, so a page whose own signal led here is
    // not deleted during that call.
    while (_stack->count() > 0) {
        QWidget *old = _stack->widget(0);
        _stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    for (qsizetype i = 0; i < pageSlots().size(); ++i) {
        // Each slot's factory builds its page with the stack as parent, in registry order, so a
        // page's stack index equals its slot index.
        QWidget *page = pageSlots().at(i).create(_context, _stack);
        // Unnamed pages get page0, page1 and so on, after their slot index.
        if (page->objectName().isEmpty())
            page->setObjectName(QStringLiteral("page%1").arg(i));
        _stack->addWidget(page);
        // The management page can report the list stale, which triggers a refetch. The title bar
        // follows its defense state, and is re-pointed to the new page on every rebuild.
        if (auto *management = qobject_cast<DeviceManagementPage *>(page)) {
            connect(management, &DeviceManagementPage::deviceListStale, this, &MyApp::_fetchDeviceListAgain);
            _titleBar->watchDefense(&management->defense());
        }
    }
    // The operator's page survives the rebuild, since the index is kept apart from the stack.
    _stack->setCurrentIndex(_selectedPage);
    // A retry pending for the old pages is dropped, and the new live list is watched instead.
    _listRetry->stop();
    _watchDeviceList();
}

void MyApp::setHostRetryIntervalMs(int ms)
{
    // Both the host link and the list retry take the new interval; it also becomes the base for
    // the list's first retry.
    _hostLink->setRetryIntervalMs(ms);
    _listRetry->setInterval(ms);
    _listRetryFirstMs = ms;
}

// While the host does not answer, the live list asks again by itself; an
// empty grid after a failed start would otherwise stay empty for good.
void MyApp::_watchDeviceList()
{
    // With no LiveList slot, pageIndexOf gives -1; QStackedWidget::widget returns null for it, and
    // the cast of null stays null.
    auto *live = qobject_cast<MonitoringHostListPage *>(_stack->widget(pageIndexOf(PageRole::LiveList)));
    if (!live)
        return;
    DeviceListController *controller = &live->controller();
    // A retry is scheduled only for a fetch that was not replaced and failed. The controller works
    // out the delay from the base value.
    connect(controller, &DeviceListController::fetchFinished, this, [this, controller](bool replaced) {
        if (_disposed || replaced || controller->lastFetchOutcome() != DeviceListController::FetchOutcome::Failed)
            return;
        // Restarting a running single-shot timer replaces its pending timeout, so at most one
        // retry waits at a time.
        _listRetry->start(controller->retryDelayMs(_listRetryFirstMs));
    });
}

void MyApp::_fetchDeviceListAgain()
{
    if (_disposed)
        return;
    // Also reached from the retry timer, a reconnect and a stale management page; a missing live
    // page makes it do nothing.
    if (auto *live = qobject_cast<MonitoringHostListPage *>(_stack->widget(pageIndexOf(PageRole::LiveList))))
        live->controller().updateDevices();
}

QWidget *MyApp::page(int index) const
{
    return _stack->widget(index);
}

void MyApp::_retranslate()
{
    TitleBarHost host;
    // The system name is passed as the Chinese text, with a fixed English text beside it.
    host.title = globals::tr(_config.systemName, QStringLiteral("Intelligent environment monitoring platform"));
    host.hostLabel = gatewayrules::currentHostLabel(*_context.session, *_context.storage);
    host.cloud = _context.session->isCloud();
    host.cloudGatewayId = _context.session->cloudGatewayId();
    // The badge reads as configured unless the internet channel is in use without its root.
    host.cloudConfigured = !gatewayrules::cloudRouteWithoutRoot(*_context.api);
    _titleBar->showHost(host);
    // For example, the window title reads the title, a dash, then the host label.
    setWindowTitle(host.title + QStringLiteral(" — ") + host.hostLabel);
}

// The second value is lit only while push is on and connected. The third marks the state as known
// once the host has answered, or when push is on. Before any answer, with push off, it stays
// unknown.
void MyApp::_updatePushControls()
{
    // Until the host has said, "off" is only the default, not the host's word.
    _titleBar->showPush(_push->pushEnabled(), _push->pushEnabled() && _push->isConnected(),
                        _pushStateApplied || _push->pushEnabled());
}

void MyApp::_updateFullscreenControl()
{
    _titleBar->showFullscreen(_fullscreen);
}

// --- actions ------------------------------------------------------------------------------

void MyApp::_selectPage(int index)
{
    // Out-of-range indices from the menu are ignored, so the stack and the remembered index never
    // disagree.
    if (index < 0 || index >= _stack->count())
        return;
    _selectedPage = index;
    // The flag stays set once the settings page has been shown. pageIndexOf's -1 can never match
    // here, because index is checked to be at least 0.
    if (index == pageIndexOf(PageRole::Settings))
        _settingsOpened = true;
    _stack->setCurrentIndex(index);
    // This keeps the menu highlight in step when the page is chosen from code.
    _sideMenu->setSelected(index);
}

void MyApp::_toggleMenu()
{
    _sideMenu->toggle();
}

std::function<void(const QString &)> MyApp::sendFunction()
{
    // The returned function can outlive the window: after the window is deleted, calls do nothing.
    QPointer<MyApp> self(this);
    return [self](const QString &text) {
        if (self)
            self->_sendMessage(text);
    };
}

void MyApp::_sendMessage(const QString &text)
{
    _push->sendMessage(text);
}

void MyApp::_updateLanIp(const QString &address)
{
    // The event bus may still deliver after dispose, which cancels the subscription.
    if (_disposed)
        return;
    // The session has switched already and says so once (this event);
    // the push side and the operator's notice follow it here.
    _push->setUrl(PushController::urlFor(address));
    // The push URL is switched before the redraw and before the controller learns the new address.
    _refresh();
    _push->updateLanIp(address);
    // Names the host the console is now on, with its saved name.
    globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("IP 已更新为"), QStringLiteral("IP updated to"))
                                              + QStringLiteral(" ") + gatewayrules::currentHostLabel(*_context.session, *_context.storage)},
                          this);
}

// Choosing the active language again does nothing and sends nothing to the host.
void MyApp::_chooseLanguage(const QString &value)
{
    if (globals::language() == value)
        return;
    globals::setLanguage(value);   // every screen redraws on the change
    // The host is told after the local switch, over whatever path HostControlApi takes with the
    // push sender.
    HostControlApi(*_context.api, *_context.writes, _context.sendPushText).setLanguage(value);
}

// A shared confirm dialog. open() returns at once, and onConfirm runs only on acceptance;
// cancelling or closing the dialog drops it. The dialog deletes itself on close.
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
    // Plain text, so that a title or body containing markup characters is shown as typed.
    heading->setTextFormat(Qt::PlainText);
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
    ok->setProperty("primary", true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // With this as context, the callback no longer runs once the window is destroyed.
    connect(dialog, &QDialog::accepted, this, [onConfirm = std::move(onConfirm)] { onConfirm(); });
    dialog->open();
}

// Which build is running, for the operator's call to the IT department.
void MyApp::_openAbout()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("aboutDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString title = globals::tr(QStringLiteral("关于"), QStringLiteral("About"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QCoreApplication::applicationName(), dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(heading);
    auto *version = new QLabel(globals::tr(QStringLiteral("版本 "), QStringLiteral("Version "))
                                   + QCoreApplication::applicationVersion(),
                               dialog);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setTextFormat(Qt::PlainText);
    // The version can be selected and copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(version);
    // qVersion() gives the Qt runtime the program is running on, not the one it was built with.
    auto *text = new QLabel(globals::tr(QStringLiteral("动力环境监控主机操作台。\nQt %1"),
                                        QStringLiteral("Operator console of a power and environment monitoring host.\nQt %1"))
                                .arg(QString::fromLatin1(qVersion())),
                            dialog);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *close = new QPushButton(globals::tr(QStringLiteral("关闭"), QStringLiteral("Close")), dialog);
    close->setObjectName(QStringLiteral("aboutClose"));
    close->setDefault(true);
    close->setProperty("primary", true);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
}

void MyApp::_confirmRestartHost()
{
    _confirm(globals::tr(QStringLiteral("确认重启动环主机"), QStringLiteral("Confirm Restart Host")),
             globals::tr(QStringLiteral("重启将中断所有服务，是否继续？"), QStringLiteral("Restart will interrupt all services, continue?")),
             [this] {
                 // The snack bar confirms only that the command was sent, not that the host
                 // restarted.
                 HostControlApi(*_context.api, *_context.writes, _context.sendPushText).restartHost();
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
                 // Same pattern as the host restart: send first, then report the sending.
                 HostControlApi(*_context.api, *_context.writes, _context.sendPushText).restartWeb();
                 globals::showSnackBar(
                     SnackBarRequest{globals::tr(QStringLiteral("Web服务重启指令已发送"), QStringLiteral("Web restart command sent"))},
                     this);
             });
}

void MyApp::_openPushRecords()
{
    // Only one record page is open at a time. Closing the old one deletes it through
    // WA_DeleteOnClose, and the QPointer becomes null.
    if (_recordPage)
        _recordPage->close();
    _recordPage = new PushRecordPage(_push->records(), _context.devices, _context.alarms, this);
    _recordPage->setAttribute(Qt::WA_DeleteOnClose);
    // The page covers the whole window; resizeEvent keeps it fitted.
    _recordPage->setGeometry(rect());
    _recordPage->show();
    _recordPage->raise();
}

void MyApp::_openGatewayDialog()
{
    // The QPointer guards the title redraw if the window is gone by the time the dialog finishes.
    QPointer<MyApp> self(this);
    auto *dialog = new GatewaySwitchDialog(_context, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    // Names may have been edited: the title bar shows them.
    connect(dialog, &QDialog::finished, this, [self] {
        if (self)
            self->_retranslate();
    });
    dialog->open();
}

void MyApp::_openFleetDialog()
{
    AlarmCenter *alarms = _context.alarms;
    // Without an alarm center, the dialog gets no journal.
    auto *dialog = new FleetDialog(_context, alarms ? &alarms->journal() : nullptr, _push, this);
    if (alarms) {
        // The current host's row shows the count the title shows.
        dialog->model()->setCurrentHostCount(alarms->annunciator().unacknowledgedCount());
        // The count stays live while the dialog is open; the connection ends when the model is
        // destroyed with the dialog.
        connect(&alarms->annunciator(), &AlarmAnnunciator::countChanged, dialog->model(), &FleetModel::setCurrentHostCount);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->open();
}

void MyApp::_openCloudGatewayDialog()
{
    auto *dialog = new CloudGatewayDialog(_context, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A closed window does not redraw its title when the dialog finishes later.
    connect(dialog, &QDialog::finished, this, [this] {
        if (!_disposed)
            _retranslate();
    });
    dialog->setModal(true);
    dialog->open();
}

// --- life --------------------------------------------------------------------------------

void MyApp::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts the host work; showing again after a hide does nothing here.
    if (_firstFrameDone)
        return;
    _firstFrameDone = true;
    // A zero timer defers the work to a later event-loop turn, after the first frame has been
    // painted.
    QTimer::singleShot(0, this, [this] { _afterFirstFrame(); });
}

QCoro::Task<void> MyApp::_afterFirstFrame()
{
    // The window can be closed or deleted while the coroutine waits. The QPointer and _disposed
    // are checked after each await for that reason.
    QPointer<MyApp> self(this);
    // The host's name and push switch; asked again until the host answers.
    _hostLink->start();
    // The stored route is applied only when nobody chose another one while
    // the keychain answered: a switch made meanwhile is newer and stays.
    co_await loadAccountThenRestoreRoute(*_context.session, *_context.api, *_context.storage);
    // Only a live, open window redraws for the restored route.
    if (!self || _disposed)
        co_return;
    _refresh();
}

void MyApp::_onDisconnectAlertDismissed()
{
    // The banner's own dismissal is passed on to the controller, which owns the alert's state.
    _push->closeDisconnectAlert();
}

void MyApp::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Keeps the record overlay the size of the window.
    if (_recordPage)
        _recordPage->setGeometry(rect());
}

void MyApp::closeEvent(QCloseEvent *event)
{
    // Closing tears down push, alerts and fullscreen before Qt handles the close.
    dispose();
    QMainWindow::closeEvent(event);
}

void MyApp::dispose()
{
    // A second call, from the destructor after closeEvent, returns here.
    if (_disposed)
        return;
    _disposed = true;
    // The subscriptions are cancelled first, so the bus no longer calls into this window while the
    // rest is torn down.
    _lanIpChangedSubscription.cancel();
    _communicationModeChangedSubscription.cancel();
    _cloudGatewayChangedSubscription.cancel();
    // No list retry fires after closing.
    _listRetry->stop();
    _push->dispose();
    WebSocketAlertDialog::closeDisconnectAlert();
    OverlaySnackBar::clearAll();
    // The platform is left fullscreen-free before the switch is detached.
    if (_fullscreenSwitch.isFullscreen())
        _fullscreenSwitch.exitFullscreen();
    // Detaching drops the callback that captured the window.
    _fullscreenSwitch.init(nullptr, {});
    // Called after clearAll, so the overlays are cleared before OverlaySnackBar itself is
    // disposed.
    OverlaySnackBar::dispose();
}
