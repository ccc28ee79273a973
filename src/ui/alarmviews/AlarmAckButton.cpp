#include "alarmviews/AlarmAckButton.h"

#include <QMenu>
#include <QSet>

#include "alarmviews/AlarmCenter.h"
#include "app/Globals.h"
#include "bean/PushRecord.h"
#include "widgets/MenuText.h"


AlarmAckButton::AlarmAckButton(const QList<PushRecord> &records, AlarmCenter *center, QWidget *parent)
    : QToolButton(parent), _center(center), _openedAt(QDateTime::currentDateTime())
{
    setObjectName(QStringLiteral("alarmAcknowledge"));
    // The menu half is styled too: left to the platform style it was an
    // opaque light block over the right end of the button, like a scroll bar
    // cutting off the text and the border. Here it is a part of the button,
    // inside its border, with a dividing line and a white arrow.
    QSet<QString> seen;
    for (const PushRecord &r : records) {
        // Connection events carry no device; the host's link alarm is not
        // one of the page's rows to acknowledge. An offline row raised its
        // device's offline alarm, flagged as an alarm or not.
        if (!(r.isAlarm || r.offline) || (r.deviceId.isEmpty() && r.address.isEmpty()))
            continue;
        const AlarmSubject subject = AlarmSubject::of(r.deviceId, r.address);
        if (!seen.contains(subject.key())) {
            seen.insert(subject.key());
            _subjects.append(subject);
        }
    }
    setPopupMode(QToolButton::MenuButtonPopup);
    auto *menu = new QMenu(this);
    setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &AlarmAckButton::fillMenu);

    if (!center) {
        hide();
        return;
    }
    connect(this, &QToolButton::clicked, &center->annunciator(),
            [this, center] { center->annunciator().acknowledgeShown(_subjects, _openedAt); });
    connect(&center->annunciator(), &AlarmAnnunciator::alarmsSettled, this, &AlarmAckButton::sync);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmAckButton::sync);
    sync();
}

QList<Alarm> AlarmAckButton::shownAlarms() const
{
    QList<Alarm> shown;
    AlarmCenter *center = _center.data();
    if (!center)
        return shown;
    QSet<QString> keys;
    for (const AlarmSubject &s : _subjects)
        keys.insert(s.key());
    for (const Alarm &a : center->annunciator().unacknowledged())
        if (keys.contains(a.subject.key()) && a.raisedAt <= _openedAt)
            shown.append(a);
    return shown;
}

void AlarmAckButton::sync()
{
    const int n = int(shownAlarms().size());
    setText(globals::tr(QStringLiteral("全部确认报警（%1）"), QStringLiteral("Acknowledge all alarms (%1)")).arg(n));
    setToolTip(globals::tr(QStringLiteral("确认本页所列设备的报警；展开菜单逐条确认"),
                           QStringLiteral("Acknowledge the alarms of the devices listed here; open the menu for one at a time")));
    setEnabled(n > 0);
}

void AlarmAckButton::fillMenu()
{
    menu()->clear();
    AlarmCenter *center = _center.data();
    if (!center)
        return;
    const QList<Alarm> list = shownAlarms();
    for (int i = 0; i < std::min<int>(MenuAlarms, list.size()); ++i) {
        const quint64 id = list[i].id;
        menu()->addAction(globals::tr(QStringLiteral("确认 %1：%2"), QStringLiteral("Acknowledge %1: %2"))
                              .arg(menuText(alarmLabel(list[i])), menuText(list[i].message)),
                          &center->annunciator(), [center, id] { center->annunciator().acknowledge(id); });
    }
    if (list.size() > MenuAlarms)
        menu()->addAction(globals::tr(QStringLiteral("……另有 %1 条"), QStringLiteral("... %1 more")).arg(list.size() - MenuAlarms))
            ->setEnabled(false);
}
