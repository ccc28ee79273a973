#pragma once

#include <QDialog>

// The channel dialog. (Placeholder until the gateway dialogs land.)
class CloudGatewayDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CloudGatewayDialog(QWidget *parent = nullptr);
};
