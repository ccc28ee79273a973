#pragma once

#include <QDialog>

#include "app/AppContext.h"
#include "app/GatewayRules.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

// The channel dialog: LAN or internet, and for the internet channel the
// saved cloud gateways and the one in use. Channel buttons take effect at
// once; switching a gateway closes the dialog.
class CloudGatewayDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CloudGatewayDialog(const AppContext &context, QWidget *parent = nullptr);

    const CloudGatewaySelection &selection() const { return _selection; }

private:
    void _setMode(const QString &mode);
    void _addGateway();
    void _confirm();
    void _switchTo(const QString &id);
    void _edit(const QString &id, const QString &name);
    void _delete(const QString &id);
    void _redraw();

    CloudGatewaySelection _selection;
    QPushButton *_lanButton = nullptr;
    QPushButton *_cloudButton = nullptr;
    QWidget *_cloudSection = nullptr;
    QFrame *_lanPanel = nullptr;
    QLabel *_currentLabel = nullptr;
    QLineEdit *_nameField = nullptr;
    QLineEdit *_idField = nullptr;
    QScrollArea *_list = nullptr;
};
