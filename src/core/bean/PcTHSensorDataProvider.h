#pragma once

#include <QObject>

#include "util/SingleInstance.h"

// App-wide change-notifying holder created at start-up. It carries nothing:
// live samples travel on the event bus (SonavelEvent) instead.
class PcTHSensorDataProvider : public QObject, public SingleInstance<PcTHSensorDataProvider>
{
    Q_OBJECT
public:
    explicit PcTHSensorDataProvider(QObject *parent = nullptr);

    void notifyListeners() { emit changed(); }

signals:
    void changed();
};
