#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

#include <qcoro/qcorotask.h>

#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "event/EventBus.h"
#include "window/PlatformFullscreen.h"

class HostLink;
struct Route;
class PushController;
class PushRecordPage;
class QMenu;
class QStackedWidget;
class QTimer;
class SideMenu;
class TitleBar;

// The console's main window: the shell that wires the title bar (TitleBar),
// the side menu (SideMenu) and the pages of PageRegistry kept alive side by
// side. It owns the push connection (whose logic lives in PushController)
// and the host link (HostLink), and only turns their signals into widgets.
class MyApp : public QMainWindow
{
    Q_OBJECT
public:

    MyApp(const AppConfig &config, AppContext context, QWidget *parent = nullptr);
    ~MyApp() override;

    const AppConfig &config() const { return _config; }
    AppContext &context() { return _context; }

    // --- state, read by tests -------------------------------------------
    int selectedPage() const { return _selectedPage; }
    bool menuCollapsed() const;
    bool settingsOpened() const { return _settingsOpened; }
    bool isFullscreenShown() const { return _fullscreen; }
    int sideMenuTargetWidth() const;
    QWidget *page(int index) const;
    QString pageKey() const { return _pageKey; }
    PushController &pushController() { return *_push; }
    // The window's full-screen switch (tests give it another window manager).
    PlatformFullscreen &fullscreen() { return _fullscreenSwitch; }
    HostLink &hostLink() { return *_hostLink; }
    // How long the window waits before asking a silent host again (its
    // name and push switch, the device list).
    void setHostRetryIntervalMs(int ms);
    // The system name shown for the current host (the host's own once it answered).
    QString systemName() const { return _config.systemName; }
    QMenu *languageMenu() const;
    TitleBar *titleBar() const { return _titleBar; }
    SideMenu *sideMenu() const { return _sideMenu; }
    // What pages 3 and 4 get to send text commands over the push socket.
    std::function<void(const QString &)> sendFunction();

    void dispose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // --- operator actions: reached through the title bar and the side menu
    void _selectPage(int index);
    void _toggleMenu();
    void _updateLanIp(const QString &address);
    void _chooseLanguage(const QString &value);
    void _confirmRestartHost();
    void _confirmRestartWeb();
    void _openPushRecords();
    void _openGatewayDialog();
    void _openFleetDialog();
    void _openCloudGatewayDialog();
    void _openAbout();
    void _sendMessage(const QString &text);
    // Redraw: texts, badge, tool states, and the page set when the route changed.
    void _refresh();

    void _wireTitleBar();
    void _rebuildPages();
    void _retranslate();
    void _updatePushControls();
    void _updateFullscreenControl();
    void _confirm(const QString &title, const QString &text, std::function<void()> onConfirm);
    QCoro::Task<void> _afterFirstFrame();
    void _onDisconnectAlertDismissed();
    void _onRouteChanged(const Route &previous);
    void _watchDeviceList();
    void _fetchDeviceListAgain();

    AppConfig _config;
    AppContext _context;
    PlatformFullscreen _fullscreenSwitch;
    PushController *_push;
    HostLink *_hostLink;
    QTimer *_listRetry;
    int _listRetryFirstMs = 0;   // the list's first retry; its failures in a row double it
    bool _pushStateApplied = false;
    bool _pushLost = false;

    int _selectedPage = 0;
    bool _settingsOpened = false;
    bool _fullscreen = false;
    bool _firstFrameDone = false;
    bool _disposed = false;
    QString _pageKey;

    Subscription _lanIpChangedSubscription;
    Subscription _communicationModeChangedSubscription;
    Subscription _cloudGatewayChangedSubscription;

    TitleBar *_titleBar = nullptr;
    SideMenu *_sideMenu = nullptr;
    QStackedWidget *_stack = nullptr;
    QPointer<PushRecordPage> _recordPage;
};
