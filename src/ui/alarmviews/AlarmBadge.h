#pragma once

#include <QPushButton>

class AlarmAnnunciator;

// The red "unacknowledged alarm" mark on a device card. Shown only while the
// device has an unacknowledged alarm; a click acknowledges its alarms.
class AlarmBadge : public QPushButton
{
    Q_OBJECT
public:
    AlarmBadge(AlarmAnnunciator &annunciator, QString device, QWidget *parent = nullptr);

    void setDevice(const QString &device);
    QString device() const { return _device; }

private:
    void sync();

    AlarmAnnunciator &_annunciator;
    QString _device;
};
