#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class DefenseController;
class QDialog;
class QLabel;
class QMenu;
class QToolButton;

// What the title bar says about the host being shown.
struct TitleBarHost
{
    QString title;            // system name (Chinese) or the product name (English)
    QString hostLabel;        // saved name with address, or the cloud gateway
    bool cloud = false;
    QString cloudGatewayId;
    bool cloudConfigured = true;   // false: the internet channel has nowhere to go
};

// The window's top row: who is shown (title, channel badge, host) and the
// tool group. It owns no behaviour: every tool is a signal the window
// wires, and the window hands in what to show.
class TitleBar : public QFrame
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget *parent = nullptr);

    void showHost(const TitleBarHost &host);
    // `enabled`: the host's push server is on. Off, the bar says that alarms
    // are not arriving and how to switch them back on.
    // `known`: false while the host has not said yet (off is then only the
    // console's default).
    void showPush(bool enabled, bool online, bool known = true);
    // The site's arming state as `defense` reads it back from the host: a
    // disarmed site is marked on every page. Follows a newer controller
    // when the pages are built again.
    void watchDefense(DefenseController *defense);
    // The question before the push server is switched off, while it is open.
    QDialog *pushConfirmDialog() const { return _pushConfirm; }
    void showFullscreen(bool on);
    // The unacknowledged alarm count, and why alarms would not be heard or
    // kept (empty when they are): the window's own way to the alarms, for
    // desktops without a system tray.
    void showAlarms(int count, const QString &problem);
    QToolButton *alarmButton() const { return _alarms; }
    // Re-reads the tool texts in the current language.
    void retranslate();

    QMenu *languageMenu() const { return _languageMenu; }
    // True when some tools show only their icons because the bar is too
    // narrow for their labels (texts stay as tooltips).
    bool compact() const { return _compact; }

signals:
    void gatewaysRequested();
    void alarmMenuRequested();
    void channelRequested();
    // After the operator agreed, when it switches push off.
    void pushToggleRequested();
    void recordsRequested();
    void restartHostRequested();
    void restartWebRequested();
    void fullscreenRequested();
    void languageChosen(const QString &language);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QToolButton *toolButton(const QString &objectName);
    void fitTools();
    void _pushClicked();
    void _showDefense();

    QLabel *_globe;
    QLabel *_title;
    QFrame *_badge;
    QLabel *_badgeIcon;
    QLabel *_badgeText;
    QLabel *_hostLabel;
    QLabel *_defenseBadge;
    QPointer<DefenseController> _defense;
    QPointer<QDialog> _pushConfirm;
    bool _pushOn = false;
    QFrame *_toolGroup;
    QToolButton *_alarms;
    int _alarmCount = 0;
    QString _alarmProblem;
    QToolButton *_gateways;
    QToolButton *_channel;
    QToolButton *_pushSwitch;
    QLabel *_pushStatus;
    QString _pushFull;   // dot and words
    QString _pushDot;    // the dot alone, for a narrow window
    QToolButton *_records;
    QToolButton *_restartHost;
    QToolButton *_restartWeb;
    QToolButton *_fullscreen;
    QToolButton *_language;
    QMenu *_languageMenu;
    QList<QToolButton *> _labelledTools;
    bool _cloud = false;
    bool _compact = false;
};
