/*
 * Keeps the device list together with a hash from device id to the first index holding that id,
 * rebuilt by reindex() each time the whole list is replaced. Per-entry changes (setEntry,
 * updateEntry, applySample) find their entry through that hash, change it in place and emit
 * entryChanged for that one index, while replaceAll and clear emit listReplaced. The hash stays
 * valid between replacements because none of the per-entry paths leaves an id changed.
 */
#include "device/DeviceStore.h"

DeviceStore::DeviceStore(QObject *parent) : QObject(parent) {}

qsizetype DeviceStore::indexOf(const QString &deviceId) const
{
    // value() with a default gives -1 for any id not indexed, including every id while the list is
    // empty.
    return _firstIndex.value(deviceId, -1);
}

void DeviceStore::replaceAll(QList<DeviceDetailCustom> list)
{
    _list = std::move(list);
    reindex();
    emit listReplaced();
}

void DeviceStore::clear()
{
    // An already empty list emits no listReplaced, since nothing would change.
    if (_list.isEmpty())
        return;
    replaceAll({});
}

bool DeviceStore::setEntry(qsizetype index, const DeviceDetailCustom &entry)
{
    if (index < 0 || index >= _list.size() || _list.at(index).deviceDetail.id != entry.deviceDetail.id)
        return false;
    _list[index] = entry;
    emit entryChanged(index);
    return true;
}

bool DeviceStore::updateEntry(const QString &deviceId, const std::function<void(DeviceDetailCustom &)> &change)
{
    const qsizetype index = indexOf(deviceId);
    if (index < 0)
        return false;
    DeviceDetailCustom &entry = _list[index];
    change(entry);
    // A change that moved the id would break the index; put it back.
    if (entry.deviceDetail.id != deviceId) {
        entry.deviceDetail.id = deviceId;
        qWarning("DeviceStore: updateEntry may not change the device id");
    }
    emit entryChanged(index);
    return true;
}

qsizetype DeviceStore::applySample(const PcTHSensorData &sample)
{
    const qsizetype index = indexOf(sample.id);
    if (index < 0)
        return -1;
    DeviceDetailCustom &entry = _list[index];
    entry.temp = sample.temp;
    entry.humi = sample.humi;
    entry.hasTemp = entry.hasHumi = true;
    entry.isAlarm = sample.isAlarm;
    entry.deviceDetail.state = sample.state;
    emit entryChanged(index);
    return index;
}

void DeviceStore::reindex()
{
    _firstIndex.clear();
    // Walking backwards lets earlier entries overwrite later ones: with ids [A, B, A], i=2 stores
    // A->2, then i=0 replaces it with A->0.
    _firstIndex.reserve(_list.size());
    // The first entry of an id wins, as a linear search would find it.
    for (qsizetype i = _list.size() - 1; i >= 0; --i)
        _firstIndex.insert(_list.at(i).deviceDetail.id, i);
}
