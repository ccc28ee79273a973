#include "dialogs/CloudGatewayDialog.h"

CloudGatewayDialog::CloudGatewayDialog(QWidget *parent)
    : QDialog(parent)
{
}
