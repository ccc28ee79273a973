#pragma once

#include <QDialog>

#include "app/AppContext.h"
#include "app/GatewayRules.h"

class QLabel;
class QLineEdit;
class QScrollArea;

// The LAN gateway dialog: the host's address and the saved addresses.
class GatewaySwitchDialog : public QDialog
{
    Q_OBJECT
public:
    // A switch is announced by the session; the dialog reports nothing itself.
    explicit GatewaySwitchDialog(const AppContext &context, QWidget *parent = nullptr);

    static bool _isValidIp(const QString &text) { return gatewayrules::isValidIp(text); }

    const LanGatewaySelection &selection() const { return _selection; }

private:
    void _addGateway();
    void _confirm();
    void _select(const QString &address);
    void _edit(const QString &address, const QString &name);
    void _delete(const QString &address);
    void _redraw();

    LanGatewaySelection _selection;
    QLabel *_currentLabel = nullptr;
    QLineEdit *_nameField = nullptr;
    QLineEdit *_addressField = nullptr;
    QScrollArea *_list = nullptr;
};
