#include "report/DeviceSelection.h"

#include <QMap>

#include "app/Globals.h"

QString DeviceSelection::categoryOf(const DeviceDetailCustom &device)
{
    // The device list writes a missing category as "null".
    return device.productType == QLatin1String("null") ? QString() : device.productType;
}

QList<DeviceSelection::Group> DeviceSelection::groups(const QList<DeviceDetailCustom> &devices)
{
    const QString other = globals::tr(QStringLiteral("其他"), QStringLiteral("Other"));
    QMap<QString, Group> byName;   // QString orders by UTF-16 code units
    for (const DeviceDetailCustom &device : devices) {
        const QString category = categoryOf(device);
        const QString name = category.isEmpty() ? other : category;
        Group &group = byName[name];
        group.name = name;
        group.category = category;
        group.devices.append(device);
    }
    return byName.values();
}

std::optional<QString> DeviceSelection::lockedProductType() const
{
    if (_selected.isEmpty())
        return std::nullopt;
    return categoryOf(_selected.first());
}

bool DeviceSelection::isGroupEnabled(const Group &group) const
{
    const std::optional<QString> locked = lockedProductType();
    return !locked || *locked == group.category;
}

bool DeviceSelection::isSelected(const QString &deviceId) const
{
    for (const DeviceDetailCustom &device : _selected) {
        if (device.deviceDetail.id == deviceId)
            return true;
    }
    return false;
}

DeviceSelection::Toggle DeviceSelection::toggle(const DeviceDetailCustom &device)
{
    const std::optional<QString> locked = lockedProductType();
    if (locked && *locked != categoryOf(device))
        return Toggle::Refused;
    const QString id = device.deviceDetail.id;
    if (isSelected(id)) {
        _selected.removeIf([&id](const DeviceDetailCustom &d) { return d.deviceDetail.id == id; });
        return Toggle::Removed;
    }
    _selected.append(device);
    return Toggle::Added;
}

QString DeviceSelection::refusedText()
{
    return globals::tr(QStringLiteral("只能选择同一种产品类型的设备"),
                       QStringLiteral("Only devices of the same product type can be selected"));
}
