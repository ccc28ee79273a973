#pragma once

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

#include "bean/DeviceDetailCustom.h"
#include "bean/PcTHSensorData.h"
#include "util/SingleInstance.h"

// The app-wide device list (`deviceDetailCustoms`): replaced as a whole by
// each successful fetch, changed in place by cards and pages, read by
// everyone. A change to one entry is announced for that index alone so a
// pushed sample redraws one card, whatever the size of the site.
class DeviceStore : public QObject, public SingleInstance<DeviceStore>
{
    Q_OBJECT
public:
    explicit DeviceStore(QObject *parent = nullptr);

    const QList<DeviceDetailCustom> &deviceDetailCustoms() const { return _list; }
    qsizetype size() const { return _list.size(); }
    const DeviceDetailCustom &at(qsizetype index) const { return _list.at(index); }
    // Index of the first entry with this device id, -1 when none.
    qsizetype indexOf(const QString &deviceId) const;

    void replaceAll(QList<DeviceDetailCustom> list);
    // Empties the list (another host was chosen); announced as a replacement.
    void clear();
    // Stores a changed entry back at its index. An index that no longer
    // holds the same device (the list was replaced meanwhile) is ignored,
    // so a late callback never overwrites another device.
    bool setEntry(qsizetype index, const DeviceDetailCustom &entry);
    // Changes the named fields of the first entry with this id in place, so
    // values pushed meanwhile into other fields are kept. False (and no
    // change) when no entry has the id. The id itself must not be changed.
    bool updateEntry(const QString &deviceId, const std::function<void(DeviceDetailCustom &)> &change);
    // Copies temperature, humidity, alarm flag and state of the sample into
    // the first entry with its id. Returns that index, -1 when none.
    qsizetype applySample(const PcTHSensorData &sample);

signals:
    void listReplaced();
    void entryChanged(qsizetype index);

private:
    void reindex();
    QList<DeviceDetailCustom> _list;
    QHash<QString, qsizetype> _firstIndex;
};
