#include "dialogs/GatewaySwitchDialog.h"

GatewaySwitchDialog::GatewaySwitchDialog(std::function<void(const QString &)> onSwitch, QWidget *parent)
    : QDialog(parent)
    , _onSwitch(std::move(onSwitch))
{
}
