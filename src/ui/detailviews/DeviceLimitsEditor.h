#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "util/OrderedJson.h"

class DeviceEntry;
class QDialog;
class QWidget;

// The limits and alarm switches of a temperature and humidity sensor, edited
// in the settings dialog. The texts outlive the dialog, so what was typed
// into a cancelled one is there again next time. A switch flip shows on the
// card at once and is put back when nothing reaches the host.
class DeviceLimitsEditor : public QObject
{
    Q_OBJECT
public:
    // The live list's property write (device id, property map).
    using PropertyWriter = std::function<void(const QString &, const OrderedJsonObject &)>;

    // `page` parents the dialogs and places the notices.
    DeviceLimitsEditor(DeviceEntry &entry, PropertyWriter writer, QWidget *page);

    // The settings dialog over the entry as it is now, for the page to open;
    // nothing, and a notice saying so, for a kind without settings.
    QDialog *makeDialog();

private:
    void save();
    void restoreAlarmSwitches();

    DeviceEntry &_entry;
    PropertyWriter _writer;
    QWidget *_page;
    QString _tempMaxText, _tempMinText, _humiMaxText, _humiMinText;
    // The switches as the dialog found them.
    bool _tempSwitchAtOpen = false, _humiSwitchAtOpen = false;
};
