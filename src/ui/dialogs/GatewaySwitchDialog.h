#pragma once

#include <QDialog>

#include <functional>

// The LAN gateway dialog. (Placeholder until the gateway dialogs land.)
class GatewaySwitchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GatewaySwitchDialog(std::function<void(const QString &)> onSwitch, QWidget *parent = nullptr);

private:
    std::function<void(const QString &)> _onSwitch;
};
