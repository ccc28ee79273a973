/*
 * Lets the operator pick, add, rename and delete saved gateway addresses, and switch the console
 * to one of them. The gateway rules live in the _selection object. The dialog only feeds it the
 * field texts, then redraws the current panel and the saved list after each change. A row's Select
 * only writes its address into the field. The switch happens when Confirm & Switch hands the
 * field's text to _selection.confirm(), and the dialog closes only if that succeeds.
 */
#include "dialogs/GatewaySwitchDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/GatewayListWidgets.h"
#include "theme/DialogKit.h"

using gatewaydialog::Glyph;

namespace {
QString gatewayNameHint()
{
    return globals::tr(QStringLiteral("例如：一楼网关"), QStringLiteral("e.g. First Floor Gateway"));
}
} // namespace

GatewaySwitchDialog::GatewaySwitchDialog(const AppContext &context, QWidget *parent)
    : QDialog(parent)
    , _context(context)
    , _selection(this, context)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(
        this, QStringLiteral("gatewaySwitchDialog"), globals::tr(QStringLiteral("网关切换"), QStringLiteral("Gateway Switch")),
        gatewaydialog::kDialogWidth, QMargins(22, 20, 22, 18), 8);
    // Opened before the address field and the list are filled from it below.
    _selection.open();
    layout->addSpacing(4);

    _currentLabel = gatewaydialog::addCurrentPanel(layout, Glyph::Router, this);
    layout->addSpacing(6);

    _nameField = dialogkit::addField(layout, globals::tr(QStringLiteral("网关名称（可选）"), QStringLiteral("Gateway Name (Optional)")),
                                         QStringLiteral("nameField"), gatewayNameHint(), this);
    const gatewaydialog::FieldWithAdd address = gatewaydialog::addFieldWithAddButton(
        layout, globals::tr(QStringLiteral("输入 IP 地址"), QStringLiteral("Enter IP Address")), QStringLiteral("addressField"),
        globals::tr(QStringLiteral("例如：192.168.1.104"), QStringLiteral("e.g. 192.168.1.104")), this);
    _addressField = address.field;
    // The field starts on the current address; the current row never draws as picked, so no row is
    // marked until another is chosen.
    _addressField->setText(_selection.currentAddress());
    _addressField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addSpacing(6);

    _list = gatewaydialog::addList(layout, globals::tr(QStringLiteral("已保存的网关"), QStringLiteral("Saved Gateways")), this);
    layout->addSpacing(8);

    auto *close = dialogkit::button(QStringLiteral("closeButton"), globals::tr(QStringLiteral("关闭"), QStringLiteral("Close")), this);
    auto *confirm = dialogkit::primaryButton(QStringLiteral("confirmButton"),
                                                 globals::tr(QStringLiteral("确定并切换"), QStringLiteral("Confirm & Switch")), this);
    dialogkit::addButtonRow(layout, close, confirm);

    connect(address.add, &QToolButton::clicked, this, &GatewaySwitchDialog::_addGateway);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &GatewaySwitchDialog::_confirm);

    _redraw();
}

void GatewaySwitchDialog::_addGateway()
{
    // The name field is cleared only when add() accepts the pair; on refusal both fields keep
    // their text. The address field is never cleared here.
    if (_selection.add(_nameField->text(), _addressField->text())) {
        _nameField->clear();
        _redraw();
    }
}

void GatewaySwitchDialog::_confirm()
{
    // When confirm() refuses, the dialog stays open with the text as typed.
    if (_selection.confirm(_addressField->text()))
        accept();
}

// A row only picks the address; the switch happens once, on "确定并切换",
// so the dialog never switches to one host and then to another.
void GatewaySwitchDialog::_select(const QString &address)
{
    _addressField->setText(address);
    _redraw();
}

void GatewaySwitchDialog::_delete(const QString &address)
{
    _selection.remove(address);
    _redraw();
}

void GatewaySwitchDialog::_edit(const QString &address, const QString &name)
{
    // The rename goes to the address captured now, even if the rows are redrawn while the editor
    // is open.
    gatewaydialog::editName(this, gatewayNameHint(), name, [this, address](const QString &newName) {
        _selection.rename(address, newName);
        _redraw();
    });
}

void GatewaySwitchDialog::_redraw()
{
    _currentLabel->setText(globals::tr(QStringLiteral("当前网关"), QStringLiteral("Current Gateway")) + QStringLiteral(": ")
                           + _selection.currentAddress());
    gatewaydialog::ListActions actions;
    actions.onSwitch = [this](const QString &address) { _select(address); };
    actions.switchLabel = globals::tr(QStringLiteral("选择"), QStringLiteral("Select"));
    actions.selectedKey = _addressField->text().trimmed();
    actions.onEdit = [this](const QString &address, const QString &name) { _edit(address, name); };
    actions.onDelete = [this](const QString &address) { _delete(address); };
    // Rows are keyed by GatewayInfo::ip, and the row whose key equals currentAddress() is drawn as
    // current.
    gatewaydialog::fillList(_list, gatewaydialog::rowsOf(_selection.gateways(), &GatewayInfo::ip, _selection.currentAddress()),
                            actions, globals::tr(QStringLiteral("暂无保存的网关"), QStringLiteral("No saved gateways")));
}
