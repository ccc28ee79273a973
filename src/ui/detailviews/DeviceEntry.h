#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "bean/DeviceDetailCustom.h"
#include "device/DeviceStore.h"

// The detail page's device as the shared list holds it. A page stays open
// when a list refresh drops its device, so it keeps the copy taken at
// opening and goes on with that.
class DeviceEntry : public QObject
{
    Q_OBJECT
public:
    using Change = std::function<void(DeviceDetailCustom &)>;

    DeviceEntry(DeviceStore *store, const DeviceDetailCustom &opening, QObject *parent = nullptr);

    DeviceDetailCustom current() const;
    const DeviceDetailCustom &atOpening() const { return _atOpening; }
    const QString &id() const { return _id; }

    // Changes the shared entry and the copy alike, so the page shows the
    // change even when the list no longer holds the device.
    void update(const Change &change);

signals:
    // After each update made through here; the list's own signals tell of
    // changes made anywhere else.
    void edited();

private:
    QPointer<DeviceStore> _store;
    QString _id;   // as opened: a change may not move it
    DeviceDetailCustom _atOpening;
};
