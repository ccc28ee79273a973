/*
 * Follows one device for a detail page by id: current() prefers the shared store's entry and falls
 * back to the opening copy, while update() applies each change to both and emits edited.
 */
#include "detailviews/DeviceEntry.h"

DeviceEntry::DeviceEntry(DeviceStore *store, const DeviceDetailCustom &opening, QObject *parent)
    : QObject(parent)
    , _store(store)
    , _id(opening.deviceDetail.id)
    , _atOpening(opening)
{
}

DeviceDetailCustom DeviceEntry::current() const
{
    if (_store) {
        const qsizetype index = _store->indexOf(id());
        if (index >= 0)
            return _store->at(index);
    }
    return _atOpening;
}

void DeviceEntry::update(const Change &change)
{
    change(_atOpening);
    if (_store)
        _store->updateEntry(id(), change);
    emit edited();
}
