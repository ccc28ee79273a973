#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class AlarmAnnunciator;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// The tray side of the alarms: an icon carrying the unacknowledged count,
// a menu to acknowledge one alarm or all and to mute for a while, and the
// desktop notification of new alarms. Clicking the notification shows the
// window and its alarms; acknowledging stays the operator's explicit act on
// alarms they can see. The same menu opens from the window's title bar,
// for desktops without a tray.
class AlarmTray : public QObject
{
    Q_OBJECT
public:
    // Alarms listed one by one in the menu; the rest are behind "all".
    static constexpr int MenuAlarms = 10;
    static constexpr int MaxNotificationChars = 200;

    explicit AlarmTray(AlarmAnnunciator &annunciator, QObject *parent = nullptr);
    ~AlarmTray() override;

    QMenu *menu() const { return _menu; }
    QSystemTrayIcon *trayIcon() const { return _tray; }
    // Rebuilds the menu and icon now (they follow the annunciator by
    // themselves; tests and screenshots call this to be sure).
    void refresh();

    static QIcon iconFor(int count);
    // "动环监控 (3 条未确认报警)" style; the count stays even while muted,
    // and `problem` (alarms silent, journal not kept) follows it.
    static QString titleWithCount(const QString &base, int count, const QString &problem = {});
    // Why alarms would not be heard or kept; shown in the menu and tooltip.
    void setProblem(const QString &problem);
    // "静音中 (还剩 4:59)".
    static QString muteText(qint64 remainingSeconds);
    // The notice's text as the desktop gets it: cut, and never markup.
    static QString notificationBody(QString text);

signals:
    void journalRequested();
    void showWindowRequested();
    void notificationClicked();
    // The operator switched the alarm sound in the menu (for the preferences).
    void soundToggled(bool on);

private:
    void rebuildMenu();
    void menuChanged();
    void updateIcon();
    void onNotification(const QString &title, const QString &text, int newAlarms);

    AlarmAnnunciator &_annunciator;
    QSystemTrayIcon *_tray;
    QMenu *_menu;
    QTimer *_muteTick;
    int _lastIconCount = -1;
    bool _menuStale = false;
    QString _problem;
};
