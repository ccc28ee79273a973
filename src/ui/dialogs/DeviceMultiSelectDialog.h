#pragma once

#include <QDialog>
#include <QHash>
#include <QList>

#include "bean/DeviceDetailCustom.h"
#include "report/DeviceSelection.h"

class DeviceStore;
class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class QHBoxLayout;

// Picks the devices whose history the report page merges: grouped by
// category, locked to the category of the first one picked.
class DeviceMultiSelectDialog : public QDialog
{
    Q_OBJECT
public:
    DeviceMultiSelectDialog(const DeviceStore &devices, const QList<DeviceDetailCustom> &selected,
                            QWidget *parent = nullptr);

    const QList<DeviceDetailCustom> &selected() const { return _selection.selected(); }

private:
    // A tick or a chip's remove button (`_toggleDevice`).
    void toggleDevice(const DeviceDetailCustom &device);
    // The groups and their check boxes, for a new device list.
    void rebuildList();
    // Ticks, enabled groups, lock, count and chips after a change of the
    // selection. The list itself stays, so a tick keeps the operator's place
    // and the box being clicked is never deleted under its own click.
    void refresh();

    const DeviceStore &_devices;
    DeviceSelection _selection;
    QLabel *_lock = nullptr;
    QLabel *_hint = nullptr;
    QScrollArea *_scroll = nullptr;
    QLabel *_count = nullptr;
    QWidget *_chips = nullptr;
    QHBoxLayout *_chipLayout = nullptr;
    QHash<QString, QCheckBox *> _ticks;       // by device id
    QHash<QString, QWidget *> _groupBoxes;    // by group name
};
