/*
 * Edits the four limit texts and the two alarm switches of a temperature and humidity entry
 * through TempHumiSettingsDialog. The constructor seeds the texts from the entry at opening, and
 * makeDialog hands the dialog pointers to them, so what is typed lands in the editor's own fields.
 * A switch flip updates the entry at once. A cancelled dialog, or a save whose texts do not parse,
 * puts the switches back to their values when that dialog was made. A save that parses writes the
 * limits into the entry, then sends the threshold map with the current switches through the
 * writer.
 */
#include "detailviews/DeviceLimitsEditor.h"

#include <QWidget>

#include "app/Globals.h"
#include "detail/DeviceDetailApi.h"
#include "detailviews/DeviceEntry.h"
#include "device/DeviceKinds.h"
#include "historyviews/DetailDialogs.h"

DeviceLimitsEditor::DeviceLimitsEditor(DeviceEntry &entry, PropertyWriter writer, QWidget *page)
    : QObject(page)
    , _entry(entry)
    , _writer(std::move(writer))
    , _page(page)
{
    // Read from the entry at opening, once: later dialogs get these texts as last left, not the
    // entry's values again.
    const DeviceDetailCustom &opening = entry.atOpening();
    _tempMaxText = devicekinds::formatLimit(opening.tempMax);
    _tempMinText = devicekinds::formatLimit(opening.tempMin);
    _humiMaxText = devicekinds::formatLimit(opening.humiMax);
    _humiMinText = devicekinds::formatLimit(opening.humiMin);
}

QDialog *DeviceLimitsEditor::makeDialog()
{
    const DeviceDetailCustom current = _entry.current();
    if (!devicekinds::isTemperatureHumidity(current)) {
        globals::showSnackBar(SnackBarRequest{globals::tr("该设备暂无设置项", "No settings available")}, _page);
        return nullptr;
    }
    // The dialog reads and writes the four texts through these pointers, so a save parses whatever
    // the dialog last put there.
    auto *dialog = new TempHumiSettingsDialog(&_tempMaxText, &_tempMinText, &_humiMaxText, &_humiMinText,
                                              current.isAlarmTempSwitch, current.isAlarmHumiSwitch, _page);
    connect(dialog, &TempHumiSettingsDialog::tempSwitchToggled, this,
            [this](bool on) { _entry.update([on](DeviceDetailCustom &e) { e.isAlarmTempSwitch = on; }); });
    connect(dialog, &TempHumiSettingsDialog::humiSwitchToggled, this,
            [this](bool on) { _entry.update([on](DeviceDetailCustom &e) { e.isAlarmHumiSwitch = on; }); });
    connect(dialog, &TempHumiSettingsDialog::saveRequested, this, &DeviceLimitsEditor::save);
    // Taken for each dialog made, so a restore goes back to this opening and not an earlier one.
    _tempSwitchAtOpen = current.isAlarmTempSwitch;
    _humiSwitchAtOpen = current.isAlarmHumiSwitch;
    // Only rejection restores; a save either restores itself or keeps the flips as part of what it
    // sends.
    connect(dialog, &QDialog::rejected, this, &DeviceLimitsEditor::restoreAlarmSwitches);
    return dialog;
}

// Nothing reached the host: the card must show the switches the host has,
// not the flips made in a dialog that was left.
void DeviceLimitsEditor::restoreAlarmSwitches()
{
    const DeviceDetailCustom current = _entry.current();
    if (current.isAlarmTempSwitch == _tempSwitchAtOpen && current.isAlarmHumiSwitch == _humiSwitchAtOpen)
        return;
    _entry.update([temp = _tempSwitchAtOpen, humi = _humiSwitchAtOpen](DeviceDetailCustom &e) {
        e.isAlarmTempSwitch = temp;
        e.isAlarmHumiSwitch = humi;
    });
}

void DeviceLimitsEditor::save()
{
    const std::optional<detail::Limits> limits =
        detail::parseLimits(_tempMaxText, _tempMinText, _humiMaxText, _humiMinText);
    if (!limits) {
        restoreAlarmSwitches();
        return;
    }
    _entry.update([l = *limits](DeviceDetailCustom &e) {
        e.humiMax = l.humiMax;
        e.humiMin = l.humiMin;
        e.tempMax = l.tempMax;
        e.tempMin = l.tempMin;
    });
    // Read back after the update so the map carries the switches as flipped in this dialog.
    const DeviceDetailCustom current = _entry.current();
    const OrderedJsonObject map = detail::thresholdMap(current.isAlarmTempSwitch, current.isAlarmHumiSwitch, *limits);
    // With no writer set, the entry still changes and the success notice still shows.
    if (_writer)
        _writer(_entry.id(), map);
    globals::showSnackBar(SnackBarRequest{globals::tr("设置保存成功", "Settings saved successfully")}, _page);
}
