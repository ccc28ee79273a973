/*
 * Builds the channel dialog and leaves all gateway state to CloudGatewaySelection: each handler
 * forwards to the selection, then redraws or closes. _redraw is the one place the selection is
 * shown: which mode button is marked, which of the cloud section and the LAN panel is visible, the
 * current gateway line and the saved list with switch, edit and delete on each row. Confirming and
 * switching accept the dialog, Close rejects it, and the mode buttons take effect at once.
 */
#include "dialogs/CloudGatewayDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/GatewayListWidgets.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"

using gatewaydialog::Glyph;

namespace {
// A style sheet selector on a dynamic property is only reapplied once the widget is unpolished and
// polished again.
void restyle(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The name field and the rename prompt share this hint.
QString cloudNameHint()
{
    return globals::tr(QStringLiteral("例如：北京机房"), QStringLiteral("e.g. Beijing Server Room"));
}
} // namespace

CloudGatewayDialog::CloudGatewayDialog(const AppContext &context, QWidget *parent)
    : QDialog(parent)
    , _context(context)
    , _selection(this, context)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(
        this, QStringLiteral("cloudGatewayDialog"),
        globals::tr(QStringLiteral("互联网通道配置"), QStringLiteral("Internet Channel Config")), gatewaydialog::kDialogWidth,
        QMargins(22, 20, 22, 18), 8);
    // The dialog takes its layout's size, so hiding one section and showing the other resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The selection is opened before the first _redraw below reads it.
    _selection.open();
    layout->addSpacing(4);

    layout->addWidget(gatewaydialog::sectionCaption(globals::tr(QStringLiteral("通信通道"), QStringLiteral("Communication Channel")), this));
    auto *modes = new QHBoxLayout();
    _lanButton = new QPushButton(globals::tr(QStringLiteral("局域网"), QStringLiteral("LAN")), this);
    _lanButton->setObjectName(QStringLiteral("modeButton"));
    // Both mode buttons share one object name; the "mode" property is what tells them apart for
    // styling.
    _lanButton->setProperty("mode", QStringLiteral("lan"));
    _cloudButton = new QPushButton(globals::tr(QStringLiteral("互联网"), QStringLiteral("Internet")), this);
    _cloudButton->setObjectName(QStringLiteral("modeButton"));
    _cloudButton->setProperty("mode", QStringLiteral("cloud"));
    for (QPushButton *b : {_lanButton, _cloudButton}) {
        b->setCursor(Qt::PointingHandCursor);
        modes->addWidget(b, 1);
    }
    layout->addLayout(modes);
    layout->addSpacing(6);

    // --- internet channel ---
    _cloudSection = new QWidget(this);
    // 44 is the layout's left and right margins, 22 each, so the section fills the content width.
    _cloudSection->setFixedWidth(gatewaydialog::kDialogWidth - 44);
    auto *cloudLayout = new QVBoxLayout(_cloudSection);
    cloudLayout->setContentsMargins(0, 0, 0, 0);
    cloudLayout->setSpacing(8);

    _currentLabel = gatewaydialog::addCurrentPanel(cloudLayout, Glyph::Cloud, _cloudSection);
    cloudLayout->addSpacing(6);

    _nameField = dialogkit::addField(
        cloudLayout, globals::tr(QStringLiteral("网关名称（可选）"), QStringLiteral("Gateway Name (Optional)")),
        QStringLiteral("nameField"), cloudNameHint(), _cloudSection);
    const gatewaydialog::FieldWithAdd id = gatewaydialog::addFieldWithAddButton(
        cloudLayout, globals::tr(QStringLiteral("输入网关 ID"), QStringLiteral("Enter Gateway ID")), QStringLiteral("idField"),
        globals::tr(QStringLiteral("例如：abc123"), QStringLiteral("e.g. abc123")), _cloudSection);
    // Only the field is kept; the add button is connected below and not stored.
    _idField = id.field;
    cloudLayout->addSpacing(6);

    _list = gatewaydialog::addList(
        cloudLayout, globals::tr(QStringLiteral("已保存的云端网关"), QStringLiteral("Saved Cloud Gateways")), _cloudSection);
    layout->addWidget(_cloudSection);

    // --- LAN channel ---
    _lanPanel = new QFrame(this);
    _lanPanel->setObjectName(QStringLiteral("lanPanel"));
    _lanPanel->setFixedWidth(gatewaydialog::kDialogWidth - 44);
    auto *lanLayout = new QHBoxLayout(_lanPanel);
    lanLayout->setContentsMargins(14, 14, 14, 14);
    lanLayout->setSpacing(12);
    auto *networkIcon = new QLabel(_lanPanel);
    networkIcon->setPixmap(gatewaydialog::icon(Glyph::Network, theme::color(theme::Role::Ok), 28).pixmap(28, 28));
    lanLayout->addWidget(networkIcon, 0, Qt::AlignTop);
    auto *lanTexts = new QVBoxLayout();
    auto *lanTitle = new QLabel(globals::tr(QStringLiteral("当前使用局域网通道"), QStringLiteral("Currently using LAN channel")), _lanPanel);
    lanTitle->setObjectName(QStringLiteral("lanPanelTitle"));
    auto *lanText = new QLabel(globals::tr(QStringLiteral("无需配置云端网关，直接通过局域网通信"),
                                           QStringLiteral("No cloud gateway needed, communicating via LAN")),
                               _lanPanel);
    lanText->setObjectName(QStringLiteral("lanPanelText"));
    lanText->setWordWrap(true);
    lanTexts->addWidget(lanTitle);
    lanTexts->addWidget(lanText);
    lanLayout->addLayout(lanTexts, 1);
    layout->addWidget(_lanPanel);
    layout->addSpacing(8);

    auto *close = dialogkit::button(QStringLiteral("closeButton"), globals::tr(QStringLiteral("关闭"), QStringLiteral("Close")), this);
    auto *confirm = dialogkit::primaryButton(QStringLiteral("confirmButton"),
                                                 globals::tr(QStringLiteral("确定并切换"), QStringLiteral("Confirm & Switch")), this);
    dialogkit::addButtonRow(layout, close, confirm);

    // A mode button changes the selection at once, without waiting for confirmation.
    connect(_lanButton, &QPushButton::clicked, this, [this] { _setMode(QStringLiteral("lan")); });
    connect(_cloudButton, &QPushButton::clicked, this, [this] { _setMode(QStringLiteral("cloud")); });
    connect(id.add, &QToolButton::clicked, this, &CloudGatewayDialog::_addGateway);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &CloudGatewayDialog::_confirm);

    _redraw();
}

void CloudGatewayDialog::_setMode(const QString &mode)
{
    _selection.setMode(mode);
    _redraw();
}

void CloudGatewayDialog::_addGateway()
{
    // The selection decides; on refusal both fields keep their text, and on success only the name
    // is cleared while the id stays.
    if (_selection.add(_nameField->text(), _idField->text())) {
        _nameField->clear();
        _redraw();
    }
}

void CloudGatewayDialog::_confirm()
{
    // The typed id goes to the selection; the dialog stays open when it is refused.
    if (_selection.confirm(_idField->text()))
        accept();
}

void CloudGatewayDialog::_switchTo(const QString &id)
{
    // The dialog closes right after the switch, whatever switchTo made of it.
    _selection.switchTo(id);
    accept();
}

void CloudGatewayDialog::_delete(const QString &id)
{
    _selection.remove(id);
    _redraw();
}

void CloudGatewayDialog::_edit(const QString &id, const QString &name)
{
    // The rename and the redraw happen only in the callback, when a new name is given.
    gatewaydialog::editName(this, cloudNameHint(), name, [this, id](const QString &newName) {
        _selection.rename(id, newName);
        _redraw();
    });
}

void CloudGatewayDialog::_redraw()
{
    const bool cloud = _selection.isCloud();
    // The "selected" flags feed the style sheet, so both buttons are repolished after the change.
    _lanButton->setProperty("selected", !cloud);
    _cloudButton->setProperty("selected", cloud);
    restyle(_lanButton);
    restyle(_cloudButton);
    _cloudSection->setVisible(cloud);
    _lanPanel->setVisible(!cloud);

    const QString current = _selection.currentGateway();
    // An empty current gateway reads as "Not selected".
    _currentLabel->setText(globals::tr(QStringLiteral("当前网关"), QStringLiteral("Current Gateway")) + QStringLiteral(": ")
                           + (current.isEmpty() ? globals::tr(QStringLiteral("未选择"), QStringLiteral("Not selected")) : current));

    // The row actions are rebuilt at each redraw and call back into the dialog by gateway id.
    gatewaydialog::ListActions actions;
    actions.onSwitch = [this](const QString &id) { _switchTo(id); };
    actions.onEdit = [this](const QString &id, const QString &name) { _edit(id, name); };
    actions.onDelete = [this](const QString &id) { _delete(id); };
    // Rows are keyed by gateway id, and the current one is passed so its row can be marked; the
    // last text is shown when the list is empty.
    gatewaydialog::fillList(_list, gatewaydialog::rowsOf(_selection.gateways(), &CloudGatewayInfo::id, current), actions,
                            globals::tr(QStringLiteral("暂无保存的云端网关"), QStringLiteral("No saved cloud gateways")));
}
