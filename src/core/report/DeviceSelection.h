#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

#include "bean/DeviceDetailCustom.h"

// The multi-select dialog's rules: devices grouped by category, and a
// selection locked to the category of its first device, because one report
// prints one column layout for all of them.
class DeviceSelection
{
public:
    explicit DeviceSelection(QList<DeviceDetailCustom> selected = {}) : _selected(std::move(selected)) {}

    struct Group
    {
        QString name;       // the category, or "其他" / "Other" for none
        QString category;   // "" for the "other" group
        QList<DeviceDetailCustom> devices;
    };
    // Groups of `devices` by category, names in ascending code order,
    // devices in list order.
    static QList<Group> groups(const QList<DeviceDetailCustom> &devices);

    // The category of the first selected device; nothing when none is selected.
    std::optional<QString> lockedProductType() const;
    bool isGroupEnabled(const Group &group) const;
    bool isSelected(const QString &deviceId) const;

    enum class Toggle { Added, Removed, Refused };
    // Refused (nothing changes) when a category is locked and the device's
    // differs; otherwise removes every entry with the device's id, or appends it.
    Toggle toggle(const DeviceDetailCustom &device);
    // "只能选择同一种产品类型的设备" / "Only devices of the same product type can be selected"
    static QString refusedText();

    const QList<DeviceDetailCustom> &selected() const { return _selected; }

private:
    static QString categoryOf(const DeviceDetailCustom &device);
    QList<DeviceDetailCustom> _selected;
};
