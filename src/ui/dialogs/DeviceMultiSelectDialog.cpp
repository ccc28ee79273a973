/*
 * Picks devices for a joint export, grouped, with DeviceSelection deciding which picks are
 * allowed. rebuildList makes the groups of ticks from the store, on opening and whenever the
 * store's list is replaced; refresh draws everything else from the selection: the lock notice,
 * check marks, dimmed groups, the count and the chip row. A click on a tick or on a chip's remove
 * mark goes through toggleDevice, which shows a short notice when the selection refuses and then
 * refreshes. Ticks and group boxes are found by device id and group name in maps rebuilt with the
 * list.
 */
#include "dialogs/DeviceMultiSelectDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "theme/Theme.h"
#include "device/DeviceStore.h"

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);   // device names come from the host
    return label;
}

} // namespace

DeviceMultiSelectDialog::DeviceMultiSelectDialog(const DeviceStore &devices, const QList<DeviceDetailCustom> &selected,
                                                 QWidget *parent)
    : QDialog(parent), _devices(devices), _selection(selected)
{
    setObjectName(QStringLiteral("DeviceMultiSelectDialog"));
    setWindowTitle(globals::tr("选择设备", "Select Devices"));

    auto *layout = new QVBoxLayout(this);
    auto *title = plainLabel(globals::tr("选择设备", "Select Devices"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    // Its text is set by refresh, which hides it while no type is locked.
    _lock = plainLabel(QString(), this);
    _lock->setObjectName(QStringLiteral("lock"));
    theme::setRole(_lock, "notice");
    layout->addWidget(_lock);
    _hint = plainLabel(globals::tr("仅支持同类型设备组合导出", "Only same-type devices can be exported together"), this);
    theme::setRole(_hint, "muted");
    layout->addWidget(_hint);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    theme::setRole(_scroll, "transparent");
    _scroll->setMinimumSize(500, 330);
    layout->addWidget(_scroll, 1);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    theme::setRole(line, "rule");
    layout->addWidget(line);
    _count = plainLabel(QString(), this);
    layout->addWidget(_count);
    auto *chipScroll = new QScrollArea(this);
    chipScroll->setWidgetResizable(true);
    theme::setRole(chipScroll, "transparent");
    // A fixed height with no vertical bar keeps the chips on one line that scrolls sideways.
    chipScroll->setFixedHeight(44);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chips = new QWidget(chipScroll);
    _chips->setObjectName(QStringLiteral("groups"));
    _chipLayout = new QHBoxLayout(_chips);
    _chipLayout->setContentsMargins(0, 0, 0, 0);
    chipScroll->setWidget(_chips);
    layout->addWidget(chipScroll);

    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = buttons->addButton(globals::tr("取消", "Cancel"), QDialogButtonBox::RejectRole);
    auto *ok = buttons->addButton(globals::tr("确定", "OK"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    ok->setObjectName(QStringLiteral("ok"));
    theme::setRole(ok, "primaryButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A device list refreshed meanwhile shows at the next redraw.
    connect(&_devices, &DeviceStore::listReplaced, this, &DeviceMultiSelectDialog::rebuildList);
    // The first build also runs refresh, so the dialog opens showing the given selection.
    rebuildList();
}

void DeviceMultiSelectDialog::toggleDevice(const DeviceDetailCustom &device)
{
    // A checkbox flips itself on click; the refresh that follows sets it back to the selection, so
    // a refused tick comes out unticked again.
    if (_selection.toggle(device) == DeviceSelection::Toggle::Refused) {
        SnackBarRequest request;
        request.text = DeviceSelection::refusedText();
        request.durationMs = 1000;
        globals::showSnackBar(request, this);
    }
    refresh();
}

void DeviceMultiSelectDialog::rebuildList()
{
    // The new list is built apart and swapped in whole below.
    auto *groups = new QWidget;
    groups->setObjectName(QStringLiteral("groups"));
    auto *list = new QVBoxLayout(groups);
    // Cleared before the rebuild, since the old list's widgets are deleted once it is replaced.
    _ticks.clear();
    _groupBoxes.clear();
    const QList<DeviceSelection::Group> all = DeviceSelection::groups(_devices.deviceDetailCustoms());
    // An empty store shows a centred notice in place of the groups.
    if (all.isEmpty()) {
        auto *none = plainLabel(globals::tr("暂无设备", "No devices"), groups);
        none->setAlignment(Qt::AlignCenter);
        list->addWidget(none, 1);
    }
    for (const DeviceSelection::Group &group : all) {
        auto *box = new QWidget(groups);
        box->setObjectName(QStringLiteral("group:") + group.name);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 4, 0, 4);
        auto *heading = plainLabel(group.name, box);
        theme::setRole(heading, "groupTitle");
        boxLayout->addWidget(heading);
        for (const DeviceDetailCustom &device : group.devices) {
            // Two lines: the device name over its id.
            auto *tick = new QCheckBox(device.deviceDetail.name + QStringLiteral("\n") + device.deviceDetail.id, box);
            tick->setObjectName(QStringLiteral("device:") + device.deviceDetail.id);
            // The device is captured by value, as it was at this rebuild.
            connect(tick, &QCheckBox::clicked, this, [this, device] { toggleDevice(device); });
            boxLayout->addWidget(tick);
            _ticks.insert(device.deviceDetail.id, tick);
        }
        auto *divider = new QFrame(box);
        divider->setFrameShape(QFrame::HLine);
        theme::setRole(divider, "rule");
        boxLayout->addWidget(divider);
        list->addWidget(box);
        _groupBoxes.insert(group.name, box);
    }
    list->addStretch(1);

    // The old list goes later and the place in the list stays.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // Hidden at once so the old list never shows beside the new one while it waits for deletion.
    if (QWidget *old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(groups);
    // The new list has its height once laid out.
    QMetaObject::invokeMethod(
        this, [this, scrolled] { _scroll->verticalScrollBar()->setValue(scrolled); }, Qt::QueuedConnection);
    refresh();
}

void DeviceMultiSelectDialog::refresh()
{
    const std::optional<QString> locked = _selection.lockedProductType();
    _lock->setVisible(locked.has_value());
    if (locked)
        _lock->setText(QStringLiteral("🔒 ") + globals::tr("已锁定类型", "Locked Type") + QStringLiteral(": ") + *locked);

    // Groups come from the store again; one with no box, because the store changed and no rebuild
    // ran yet, is skipped, as is a device with no tick.
    for (const DeviceSelection::Group &group : DeviceSelection::groups(_devices.deviceDetailCustoms())) {
        QWidget *box = _groupBoxes.value(group.name);
        if (!box)
            continue;
        const bool enabled = _selection.isGroupEnabled(group);
        for (const DeviceDetailCustom &device : group.devices) {
            QCheckBox *tick = _ticks.value(device.deviceDetail.id);
            if (!tick)
                continue;
            const bool picked = _selection.isSelected(device.deviceDetail.id);
            tick->setChecked(picked);
            // The "picked" property drives the style sheet; the widget is repolished only when it
            // changes.
            if (tick->property("picked").toBool() != picked) {
                tick->setProperty("picked", picked);
                tick->style()->unpolish(tick);
                tick->style()->polish(tick);
            }
        }
        // Only on a change: a dimmed group gets an opacity effect of 0.45, and setting a null
        // effect deletes the widget's current one.
        if (box->isEnabled() != enabled) {
            if (enabled) {
                box->setGraphicsEffect(nullptr);
            } else {
                auto *dim = new QGraphicsOpacityEffect(box);
                dim->setOpacity(0.45);
                box->setGraphicsEffect(dim);
            }
            box->setEnabled(enabled);
        }
    }

    const int count = int(_selection.selected().size());
    // The suffix is empty in English, giving "Selected: 3".
    _count->setText(globals::tr("已选", "Selected") + QStringLiteral(": ") + QString::number(count)
                    + globals::tr(" 个", ""));

    // A chip's remove mark may be the button delivering this click: the old
    // chips leave the screen now and are deleted once the click is done.
    while (QLayoutItem *item = _chipLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Taken off _chips at once; deleting the layout item below frees only the item, not
            // the widget.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // Chips follow the selection's order, and each remove mark goes through toggleDevice like a
    // tick.
    for (const DeviceDetailCustom &device : _selection.selected()) {
        auto *chip = new QWidget(_chips);
        chip->setObjectName(QStringLiteral("chip"));
        chip->setAttribute(Qt::WA_StyledBackground);
        theme::setRole(chip, "chip");
        auto *chipLayout = new QHBoxLayout(chip);
        chipLayout->setContentsMargins(10, 2, 4, 2);
        chipLayout->addWidget(plainLabel(device.deviceDetail.name, chip));
        auto *close = new QToolButton(chip);
        close->setObjectName(QStringLiteral("remove:") + device.deviceDetail.id);
        close->setText(QStringLiteral("✕"));
        connect(close, &QToolButton::clicked, this, [this, device] { toggleDevice(device); });
        chipLayout->addWidget(close);
        _chipLayout->addWidget(chip);
    }
    // The stretch keeps the chips to the left; the next refresh takes it out again with the chips.
    _chipLayout->addStretch(1);
}
