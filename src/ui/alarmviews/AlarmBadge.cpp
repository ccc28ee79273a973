/*
 * Ties a button to one device id and shows it only while the annunciator reports an unacknowledged
 * alarm for that device; a click acknowledges that device's alarms. sync rebuilds text, tooltip
 * and visibility, and runs at construction, on setDevice, each time the annunciator settles its
 * alarms and on a language change.
 */
#include "alarmviews/AlarmBadge.h"

#include "alarm/AlarmAnnunciator.h"
#include "app/Globals.h"

AlarmBadge::AlarmBadge(AlarmAnnunciator &annunciator, QString device, QWidget *parent)
    : QPushButton(parent), _annunciator(annunciator), _device(std::move(device))
{
    setObjectName(QStringLiteral("alarmBadge"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] { _annunciator.acknowledgeDevice(_device); });
    connect(&_annunciator, &AlarmAnnunciator::alarmsSettled, this, &AlarmBadge::sync);
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &AlarmBadge::sync);
    sync();
}

void AlarmBadge::setDevice(const QString &device)
{
    _device = device;
    sync();
}

void AlarmBadge::sync()
{
    setText(QStringLiteral("⚠ ") + globals::tr(QStringLiteral("报警 · 点击确认"), QStringLiteral("Alarm · click to acknowledge")));
    setToolTip(globals::tr(QStringLiteral("确认此设备的报警（右键：事件报告）"),
                           QStringLiteral("Acknowledge this device's alarms (right-click: incident report)")));
    setVisible(_annunciator.hasUnacknowledged(_device));
}
