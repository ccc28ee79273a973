#pragma once

#include <QWidget>

class EventBus;

// Page slot 0: the live device list. (Placeholder until the device list lands.)
class MonitoringHostListPage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitoringHostListPage(EventBus &eventBus, QWidget *parent = nullptr);
};
