#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

#include <qcoro/qcorotask.h>

#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "event/EventBus.h"

class PushController;
class PushRecordPage;
class QButtonGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QDialog;

// The console's main window: title bar with the channel badge and the tool
// group, the collapsible side menu, and the five pages kept alive side by
// side. It owns the push connection (whose logic lives in PushController)
// and only turns that controller's signals into widgets.
class MyApp : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int PageCount = 5;
    static constexpr int CollapsedMenuWidth = 64;
    static constexpr int ExpandedMenuWidthEnglish = 200;
    static constexpr int ExpandedMenuWidthChinese = 160;
    static constexpr int MenuAnimationMs = 200;

    explicit MyApp(const AppConfig &config, QWidget *parent = nullptr);
    MyApp(const AppConfig &config, AppContext context, QWidget *parent = nullptr);
    ~MyApp() override;

    const AppConfig &config() const { return _config; }
    AppContext &context() { return _context; }

    // --- state, read by tests -------------------------------------------
    int selectedPage() const { return _selectedPage; }
    bool menuCollapsed() const { return _menuCollapsed; }
    bool settingsOpened() const { return _settingsOpened; }
    bool isFullscreenShown() const { return _fullscreen; }
    int sideMenuTargetWidth() const;
    QWidget *page(int index) const;
    QString pageKey() const { return _pageKey; }
    PushController &pushController() { return *_push; }
    QMenu *languageMenu() const { return _languageMenu; }
    // What pages 3 and 4 get to send text commands over the push socket.
    std::function<void(const QString &)> sendFunction();

    // --- operator actions ---------------------------------------------------
    void _selectPage(int index);
    void _toggleMenu();
    void _updateLanIp(const QString &address);
    void _chooseLanguage(const QString &value);
    void _confirmRestartHost();
    void _confirmRestartWeb();
    void _openPushRecords();
    void _openGatewayDialog();
    void _openCloudGatewayDialog();
    void _sendMessage(const QString &text);
    // Redraw: texts, badge, tool states, and the page set when the route changed.
    void _refresh();
    void dispose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildTitleBar();
    QWidget *_buildSideMenu();
    QToolButton *_toolButton(const QString &objectName);
    void _rebuildPages();
    void _retranslate();
    void _updatePushControls();
    void _updateFullscreenControl();
    void _updateMenuItems();
    void _applyMenuWidth();
    void _confirm(const QString &title, const QString &text, std::function<void()> onConfirm);
    QCoro::Task<void> _afterFirstFrame();
    void _onDisconnectAlertDismissed();

    AppConfig _config;
    AppContext _context;
    PushController *_push;

    int _selectedPage = 0;
    bool _menuCollapsed = true;
    bool _settingsOpened = false;
    bool _fullscreen = false;
    bool _firstFrameDone = false;
    bool _disposed = false;
    QString _pageKey;

    Subscription _lanIpChangedSubscription;
    Subscription _communicationModeChangedSubscription;
    Subscription _cloudGatewayChangedSubscription;

    // title bar
    QLabel *_globe = nullptr;
    QLabel *_title = nullptr;
    QFrame *_badge = nullptr;
    QLabel *_badgeIcon = nullptr;
    QLabel *_badgeText = nullptr;
    QFrame *_toolGroup = nullptr;
    QToolButton *_gatewaysButton = nullptr;
    QToolButton *_channelButton = nullptr;
    QToolButton *_pushSwitch = nullptr;
    QLabel *_pushStatus = nullptr;
    QToolButton *_recordsButton = nullptr;
    QToolButton *_restartHostButton = nullptr;
    QToolButton *_restartWebButton = nullptr;
    QToolButton *_fullscreenButton = nullptr;
    QToolButton *_languageButton = nullptr;
    QMenu *_languageMenu = nullptr;

    // side menu and pages
    QFrame *_sideMenu = nullptr;
    QList<QToolButton *> _menuItems;
    QToolButton *_ipItem = nullptr;
    QToolButton *_menuToggle = nullptr;
    QButtonGroup *_menuGroup = nullptr;
    QVariantAnimation *_menuAnimation = nullptr;
    QStackedWidget *_stack = nullptr;
    QPointer<PushRecordPage> _recordPage;
};
