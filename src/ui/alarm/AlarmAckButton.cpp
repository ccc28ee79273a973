/*
 * A title-bar tool button that acknowledges every unacknowledged alarm on click. Its drop-down
 * menu is rebuilt each time it opens and acknowledges up to MenuAlarms alarms one at a time.
 * Everything goes through the current AlarmCenter's annunciator: sync refreshes the count text and
 * enabled state when alarms settle or the language changes, and fillMenu lists the alarms. If no
 * center exists at construction, the button hides and connects nothing.
 */
#include "alarm/AlarmAckButton.h"

#include <QMenu>

#include "alarm/AlarmCenter.h"
#include "app/Globals.h"

namespace {
// Menu texts come from host data: an ampersand would become a shortcut marker.
QString menuText(QString text)
{
    // A 75-character text becomes its first 59 characters plus an ellipsis, 60 in all; doubling
    // ampersands after the cut means no pair is ever split.
    if (text.size() > 60)
        text = text.left(59) + QChar(0x2026);
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

AlarmAckButton::AlarmAckButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("alarmAcknowledge"));
    setStyleSheet(QStringLiteral("QToolButton#alarmAcknowledge{color:white;font-size:15px;padding:4px 22px 4px 10px;"
                                 "border:1px solid white;border-radius:4px;}"
                                 "QToolButton#alarmAcknowledge:disabled{color:rgba(255,255,255,120);"
                                 "border-color:rgba(255,255,255,120);}"));
    // The main part acts on a click and only the arrow opens the menu.
    setPopupMode(QToolButton::MenuButtonPopup);
    auto *menu = new QMenu(this);
    setMenu(menu);
    // Filled on each opening, so the menu lists the alarms current at that moment rather than at
    // construction.
    connect(menu, &QMenu::aboutToShow, this, &AlarmAckButton::fillMenu);

    AlarmCenter *center = AlarmCenter::current();
    // Hidden before any connection is made, so a button without a center never reacts.
    if (!center) {
        hide();
        return;
    }
    // The annunciator is the context object, so the connection ends with it.
    connect(this, &QToolButton::clicked, &center->annunciator(), [center] { center->annunciator().acknowledgeAll(); });
    connect(&center->annunciator(), &AlarmAnnunciator::alarmsSettled, this, &AlarmAckButton::sync);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmAckButton::sync);
    sync();
}

void AlarmAckButton::sync()
{
    AlarmCenter *center = AlarmCenter::current();
    // With no center the count is 0, which also disables the button below.
    const int n = center ? center->annunciator().unacknowledgedCount() : 0;
    setText(globals::tr(QStringLiteral("全部确认报警（%1）"), QStringLiteral("Acknowledge all alarms (%1)")).arg(n));
    setToolTip(globals::tr(QStringLiteral("点击确认全部报警；展开菜单逐条确认"),
                           QStringLiteral("Click to acknowledge every alarm; open the menu for one at a time")));
    setEnabled(n > 0);
}

void AlarmAckButton::fillMenu()
{
    menu()->clear();
    AlarmCenter *center = AlarmCenter::current();
    if (!center)
        return;
    const QList<Alarm> list = center->annunciator().unacknowledged();
    // With 14 unacknowledged alarms this adds 10 actions and then a disabled "4 more" line.
    for (int i = 0; i < std::min<int>(MenuAlarms, list.size()); ++i) {
        // The alarm id is captured rather than the index, so the action acknowledges that alarm
        // even if the list has changed by the time it is chosen.
        const quint64 id = list[i].id;
        menu()->addAction(globals::tr(QStringLiteral("确认 %1：%2"), QStringLiteral("Acknowledge %1: %2"))
                              .arg(menuText(alarmLabel(list[i])), menuText(list[i].message)),
                          &center->annunciator(), [center, id] { center->annunciator().acknowledge(id); });
    }
    if (list.size() > MenuAlarms)
        menu()->addAction(globals::tr(QStringLiteral("……另有 %1 条"), QStringLiteral("... %1 more")).arg(list.size() - MenuAlarms))
            ->setEnabled(false);
}
