#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include "alarmviews/AlarmBadge.h"

class AlarmCenter;

// What a device card shows about alarms and data age, kept out of the card
// itself: the red badge of an unacknowledged alarm (a click acknowledges
// it), the age of the card's last value once it passes the threshold, and
// the values greyed while they are that old. The card calls attach() each
// time it shows a device; everything else follows the alarm center.
class CardAlarmMarks : public QObject
{
    Q_OBJECT
public:
    // `values` is the part of the card greyed when stale. Does nothing
    // without an alarm center (a card outside the main window); the center
    // of the first attach stays the card's.
    static void attach(QWidget *card, const QString &deviceId, QWidget *values, AlarmCenter *center);
    static CardAlarmMarks *of(const QWidget *card);

    AlarmBadge *badge() const { return _badge; }
    QLabel *ageLabel() const { return _age; }
    bool valuesGreyed() const;
    void sync();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CardAlarmMarks(QWidget *card, AlarmCenter &center);
    void place();

    QWidget *_card;
    QPointer<AlarmCenter> _center;
    QString _device;
    QPointer<QWidget> _values;
    QPointer<AlarmBadge> _badge;
    QPointer<QLabel> _age;
};
