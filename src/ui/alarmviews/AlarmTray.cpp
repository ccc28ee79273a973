/*
 * Keeps the tray icon, its tooltip and its context menu in step with the annunciator's
 * unacknowledged alarms, mute state and reported problem. Annunciator signals funnel into
 * menuChanged, which redraws the icon and tooltip at once but only marks the menu stale; the menu
 * is rebuilt from scratch just before it opens, or at once if it is already open. While muted, a
 * one-second timer keeps the remaining time current and stops itself once the mute is over. Menu
 * actions call back into the annunciator and forward window and journal requests as signals.
 */
#include "alarmviews/AlarmTray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

#include "alarm/AlarmAnnunciator.h"
#include "app/Globals.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"
#include "widgets/MenuText.h"


AlarmTray::AlarmTray(AlarmAnnunciator &annunciator, QObject *parent)
    : QObject(parent), _annunciator(annunciator), _tray(new QSystemTrayIcon(this)), _menu(new QMenu),
      _muteTick(new QTimer(this))
{
    _tray->setContextMenu(_menu);
    // checkMute runs before isMuted is read, so the tick that finds the mute over stops the timer
    // and still refreshes the text once more.
    _muteTick->setInterval(1000);
    connect(_muteTick, &QTimer::timeout, this, [this] {
        _annunciator.checkMute();
        if (!_annunciator.isMuted())
            _muteTick->stop();
        menuChanged();
    });

    // A burst changes the set thousands of times in one go: rebuild once,
    // when the event loop comes back.
    auto *deferred = new QTimer(this);
    // A single-shot zero-interval timer that is restarted while still pending fires only once, so
    // several muteChanged signals in one pass give one menuChanged.
    deferred->setSingleShot(true);
    deferred->setInterval(0);
    connect(deferred, &QTimer::timeout, this, &AlarmTray::menuChanged);
    connect(&annunciator, &AlarmAnnunciator::alarmsSettled, this, &AlarmTray::menuChanged);
    // An unchanged menu is shown as it is; only a stale one is regenerated first.
    connect(_menu, &QMenu::aboutToShow, this, [this] {
        if (_menuStale)
            rebuildMenu();
    });
    // Starting a mute starts the countdown; the tick stops itself, so nothing stops it here.
    connect(&annunciator, &AlarmAnnunciator::muteChanged, this, [this, deferred] {
        if (_annunciator.isMuted())
            _muteTick->start();
        deferred->start();
    });
    connect(&annunciator, &AlarmAnnunciator::notificationReady, this, &AlarmTray::onNotification);
    connect(_tray, &QSystemTrayIcon::messageClicked, this, &AlarmTray::notificationClicked);
    // Only a click or double-click asks for the window; the context click opens the menu set
    // above.
    connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showWindowRequested();
    });
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmTray::refresh);

    // Builds the icon, tooltip and menu once, so the tray has content before any annunciator
    // signal arrives.
    refresh();
    if (QSystemTrayIcon::isSystemTrayAvailable())
        _tray->show();
}

// The menu was created without a parent, so this object deletes it itself.
AlarmTray::~AlarmTray()
{
    delete _menu;
}

void AlarmTray::refresh()
{
    rebuildMenu();
}

void AlarmTray::menuChanged()
{
    // The icon and its tooltip carry the count at once; the menu, rebuilt
    // from scratch, waits until it is opened unless it is open now.
    updateIcon();
    _menuStale = true;
    if (_menu->isVisible())
        rebuildMenu();
}

// A 60-pixel disc sits 2 pixels into a 64-pixel pixmap. For example, 0 gives an Ok-coloured disc
// with "0" at size 32, 150 an alarm-coloured disc with "150" at size 22, and 1200 shows "999+" at
// size 22.
QIcon AlarmTray::iconFor(int count)
{
    // A small margin keeps the disc's edge clear of the tray's own frame.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.drawPixmap(2, 2, Icons::disc(theme::color(count > 0 ? theme::Role::Alarm : theme::Role::Ok), 60,
                                   count > 999 ? QStringLiteral("999+") : QString::number(count),
                                   theme::color(theme::Role::OnAccent), count > 99 ? 22 : 32));
    p.end();
    return QIcon(pm);
}

// For example, base "Environment console", count 3 and problem "sound off" give "Environment
// console (3 unacknowledged · sound off)"; a count of 0 with no problem returns the base
// unchanged.
QString AlarmTray::titleWithCount(const QString &base, int count, const QString &problem)
{
    QStringList parts;
    if (count > 0)
        parts << globals::tr(QStringLiteral("%1 条未确认报警"), QStringLiteral("%1 unacknowledged")).arg(count);
    if (!problem.isEmpty())
        parts << problem;
    if (parts.isEmpty())
        return base;
    return base + QStringLiteral(" (") + parts.join(QStringLiteral(" · ")) + QLatin1Char(')');
}

void AlarmTray::setProblem(const QString &problem)
{
    // The same text again returns early, so repeated reports cost no redraw.
    if (problem == _problem)
        return;
    _problem = problem;
    menuChanged();
}

QString AlarmTray::muteText(qint64 remainingSeconds)
{
    // The seconds are split into minutes and zero-padded seconds: 299 gives "4:59", 65 gives
    // "1:05".
    const QString left = QStringLiteral("%1:%2").arg(remainingSeconds / 60).arg(remainingSeconds % 60, 2, 10, QLatin1Char('0'));
    return globals::tr(QStringLiteral("静音中（还剩 %1）"), QStringLiteral("Muted (%1 left)")).arg(left);
}

void AlarmTray::updateIcon()
{
    const int count = _annunciator.unacknowledgedCount();
    // The pixmap is repainted only when the count changes; starting at -1 makes the first call
    // always set it. The tooltip is rebuilt every time, since the problem and mute text change
    // without the count.
    if (count != _lastIconCount) {
        _tray->setIcon(iconFor(count));
        _lastIconCount = count;
    }
    QString tip = titleWithCount(globals::tr(QStringLiteral("动环监控"), QStringLiteral("Environment console")), count);
    if (!_problem.isEmpty())
        tip += QLatin1Char('\n') + _problem;
    if (_annunciator.isMuted())
        tip += QLatin1Char('\n') + muteText(_annunciator.muteRemainingSeconds());
    _tray->setToolTip(tip);
}

void AlarmTray::rebuildMenu()
{
    updateIcon();
    // The stale flag is cleared here, so the next aboutToShow keeps this menu until menuChanged
    // marks it again.
    _menuStale = false;
    _menu->clear();
    const int count = _annunciator.unacknowledgedCount();
    QAction *header = _menu->addAction(count > 0 ? globals::tr(QStringLiteral("未确认报警：%1"), QStringLiteral("Unacknowledged alarms: %1")).arg(count)
                                                 : globals::tr(QStringLiteral("没有未确认的报警"), QStringLiteral("No unacknowledged alarms")));
    header->setEnabled(false);
    // Said where the operator looks for the alarms: a silent or unkept
    // alarm must not pass for a heard and recorded one.
    if (!_problem.isEmpty())
        _menu->addAction(QStringLiteral("⚠ ") + menuText(_problem))->setEnabled(false);
    else if (_annunciator.silence() != AlarmAnnunciator::Silence::None)
        _menu->addAction(_annunciator.silenceText())->setEnabled(false);

    if (count > 0) {
        // At most MenuAlarms alarms are listed: with 14, ten are listed and then "... 4 more".
        // Each action captures the alarm id, not its position, so a click acknowledges that alarm
        // even if the list has changed since.
        const QList<Alarm> list = _annunciator.unacknowledged();
        for (int i = 0; i < std::min<int>(MenuAlarms, list.size()); ++i) {
            const Alarm &a = list[i];
            QString text = globals::tr(QStringLiteral("确认 %1：%2"), QStringLiteral("Acknowledge %1: %2"))
                               .arg(menuText(alarmLabel(a)), menuText(a.message));
            if (a.repeats > 1)
                text += globals::tr(QStringLiteral("（反复 %1 次）"), QStringLiteral(" (%1 times)")).arg(a.repeats);
            const quint64 id = a.id;
            _menu->addAction(text, this, [this, id] { _annunciator.acknowledge(id); });
        }
        if (list.size() > MenuAlarms)
            _menu->addAction(globals::tr(QStringLiteral("……另有 %1 条"), QStringLiteral("... %1 more")).arg(list.size() - MenuAlarms))
                ->setEnabled(false);
        _menu->addAction(globals::tr(QStringLiteral("全部确认"), QStringLiteral("Acknowledge all")), this,
                         [this] { _annunciator.acknowledgeAll(); });
    }
    _menu->addSeparator();

    // While muted, the remaining time and an unmute entry come before the mute submenu, which is
    // always offered.
    if (_annunciator.isMuted()) {
        _menu->addAction(muteText(_annunciator.muteRemainingSeconds()))->setEnabled(false);
        _menu->addAction(globals::tr(QStringLiteral("取消静音"), QStringLiteral("Unmute")), this,
                         [this] { _annunciator.unmute(); });
    }
    QMenu *mute = _menu->addMenu(globals::tr(QStringLiteral("静音"), QStringLiteral("Mute")));
    for (int minutes : {5, 15, 60})
        mute->addAction(globals::tr(QStringLiteral("%1 分钟"), QStringLiteral("%1 minutes")).arg(minutes), this,
                        [this, minutes] { _annunciator.mute(minutes); });

    QAction *sound = _menu->addAction(globals::tr(QStringLiteral("报警声音"), QStringLiteral("Alarm sound")));
    sound->setCheckable(true);
    // The check state is set before the toggled connection is made, so building the menu does not
    // echo the setting back.
    sound->setChecked(_annunciator.soundEnabled());
    connect(sound, &QAction::toggled, this, [this](bool on) {
        _annunciator.setSoundEnabled(on);
        emit soundToggled(on);
    });
    _menu->addSeparator();
    _menu->addAction(globals::tr(QStringLiteral("报警日志…"), QStringLiteral("Alarm journal…")), this,
                     &AlarmTray::journalRequested);
    _menu->addAction(globals::tr(QStringLiteral("显示主窗口"), QStringLiteral("Show window")), this,
                     &AlarmTray::showWindowRequested);
}

QString AlarmTray::notificationBody(QString text)
{
    // The cut counts the ellipsis: a 250-character text becomes 199 characters plus "…", 200 in
    // all; exactly 200 stays as it is.
    if (text.size() > MaxNotificationChars)
        text = text.left(MaxNotificationChars - 1) + QChar(0x2026);
#ifdef Q_OS_LINUX
    // Desktop notification servers on Linux read the body as markup; the
    // host's text must show as it stands.
    text = text.toHtmlEscaped();
#endif
    return text;
}

void AlarmTray::onNotification(const QString &title, const QString &text, int)
{
    // The notice is dropped when the platform has no balloon messages or the icon is hidden;
    // otherwise it stays for 10 seconds.
    if (QSystemTrayIcon::supportsMessages() && _tray->isVisible())
        _tray->showMessage(title, notificationBody(text), QSystemTrayIcon::Warning, 10000);
}
