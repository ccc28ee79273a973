#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QToolButton>

#include "alarm/AlarmTypes.h"

class AlarmCenter;
struct PushRecord;

// "全部确认报警（3）" for a page's title bar (the push records): a click
// acknowledges the alarms of what the page shows, raised no later than the
// page was opened, and nothing that came after; its menu lists them one at
// a time. Hidden without an alarm center.
class AlarmAckButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int MenuAlarms = 10;

    // `records`: what the page shows; its alarm records name the devices.
    AlarmAckButton(const QList<PushRecord> &records, AlarmCenter *center, QWidget *parent = nullptr);

    void sync();
    // The unacknowledged alarms this button would acknowledge, newest first.
    QList<Alarm> shownAlarms() const;

private:
    void fillMenu();

    QPointer<AlarmCenter> _center;
    QList<AlarmSubject> _subjects;
    QDateTime _openedAt;
};
