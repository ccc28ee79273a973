#include "dialogs/CloudGatewayDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/EditNameDialog.h"
#include "dialogs/GatewaySwitchDialog.h"

using gatewaydialog::Glyph;

namespace {
void restyle(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}
} // namespace

CloudGatewayDialog::CloudGatewayDialog(QWidget *parent)
    : QDialog(parent)
    , _selection(this)
{
    setObjectName(QStringLiteral("cloudGatewayDialog"));
    setWindowTitle(globals::tr(QStringLiteral("互联网通道配置"), QStringLiteral("Internet Channel Config")));
    setModal(true);
    setFixedWidth(gatewaydialog::kDialogWidth);
    setStyleSheet(gatewaydialog::styleSheet());
    _selection.open();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(8);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(globals::tr(QStringLiteral("互联网通道配置"), QStringLiteral("Internet Channel Config")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    layout->addSpacing(4);

    auto *channelCaption = new QLabel(globals::tr(QStringLiteral("通信通道"), QStringLiteral("Communication Channel")), this);
    channelCaption->setObjectName(QStringLiteral("sectionCaption"));
    layout->addWidget(channelCaption);
    auto *modes = new QHBoxLayout();
    _lanButton = new QPushButton(globals::tr(QStringLiteral("局域网"), QStringLiteral("LAN")), this);
    _lanButton->setObjectName(QStringLiteral("modeButton"));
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
    _cloudSection->setFixedWidth(gatewaydialog::kDialogWidth - 44);
    auto *cloudLayout = new QVBoxLayout(_cloudSection);
    cloudLayout->setContentsMargins(0, 0, 0, 0);
    cloudLayout->setSpacing(8);

    auto *currentPanel = new QFrame(_cloudSection);
    currentPanel->setObjectName(QStringLiteral("currentPanel"));
    auto *currentRow = new QHBoxLayout(currentPanel);
    currentRow->setContentsMargins(12, 10, 12, 10);
    auto *cloudIcon = new QLabel(currentPanel);
    cloudIcon->setPixmap(gatewaydialog::icon(Glyph::Cloud, QColor(0x64, 0xb5, 0xf6), 22).pixmap(22, 22));
    currentRow->addWidget(cloudIcon);
    _currentLabel = new QLabel(currentPanel);
    _currentLabel->setObjectName(QStringLiteral("currentLabel"));
    _currentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    currentRow->addWidget(_currentLabel, 1);
    cloudLayout->addWidget(currentPanel);
    cloudLayout->addSpacing(6);

    cloudLayout->addWidget(gatewaydialog::caption(globals::tr(QStringLiteral("网关名称（可选）"), QStringLiteral("Gateway Name (Optional)")), _cloudSection));
    _nameField = new QLineEdit(_cloudSection);
    _nameField->setObjectName(QStringLiteral("nameField"));
    _nameField->setPlaceholderText(globals::tr(QStringLiteral("例如：北京机房"), QStringLiteral("e.g. Beijing Server Room")));
    cloudLayout->addWidget(_nameField);

    cloudLayout->addWidget(gatewaydialog::caption(globals::tr(QStringLiteral("输入网关 ID"), QStringLiteral("Enter Gateway ID")), _cloudSection));
    auto *idRow = new QHBoxLayout();
    _idField = new QLineEdit(_cloudSection);
    _idField->setObjectName(QStringLiteral("idField"));
    _idField->setPlaceholderText(globals::tr(QStringLiteral("例如：abc123"), QStringLiteral("e.g. abc123")));
    idRow->addWidget(_idField, 1);
    auto *add = new QToolButton(_cloudSection);
    add->setObjectName(QStringLiteral("addButton"));
    add->setIcon(gatewaydialog::icon(Glyph::Add, Qt::white, 18));
    add->setIconSize(QSize(18, 18));
    add->setToolTip(globals::tr(QStringLiteral("添加到列表"), QStringLiteral("Add to list")));
    add->setCursor(Qt::PointingHandCursor);
    idRow->addWidget(add);
    cloudLayout->addLayout(idRow);
    cloudLayout->addSpacing(6);

    auto *listCaption = new QLabel(globals::tr(QStringLiteral("已保存的云端网关"), QStringLiteral("Saved Cloud Gateways")), _cloudSection);
    listCaption->setObjectName(QStringLiteral("sectionCaption"));
    cloudLayout->addWidget(listCaption);
    _list = new QScrollArea(_cloudSection);
    _list->setObjectName(QStringLiteral("gatewayList"));
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setFrameShape(QFrame::NoFrame);
    cloudLayout->addWidget(_list);
    layout->addWidget(_cloudSection);

    // --- LAN channel ---
    _lanPanel = new QFrame(this);
    _lanPanel->setObjectName(QStringLiteral("lanPanel"));
    _lanPanel->setFixedWidth(gatewaydialog::kDialogWidth - 44);
    auto *lanLayout = new QHBoxLayout(_lanPanel);
    lanLayout->setContentsMargins(14, 14, 14, 14);
    lanLayout->setSpacing(12);
    auto *networkIcon = new QLabel(_lanPanel);
    networkIcon->setPixmap(gatewaydialog::icon(Glyph::Network, QColor(0x7e, 0xe2, 0xa8), 28).pixmap(28, 28));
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

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *close = new QPushButton(globals::tr(QStringLiteral("关闭"), QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("closeButton"));
    auto *confirm = new QPushButton(globals::tr(QStringLiteral("确定并切换"), QStringLiteral("Confirm & Switch")), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setProperty("primary", true);
    buttons->addWidget(close);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    connect(_lanButton, &QPushButton::clicked, this, [this] { _setMode(QStringLiteral("lan")); });
    connect(_cloudButton, &QPushButton::clicked, this, [this] { _setMode(QStringLiteral("cloud")); });
    connect(add, &QToolButton::clicked, this, &CloudGatewayDialog::_addGateway);
    connect(_idField, &QLineEdit::returnPressed, this, &CloudGatewayDialog::_confirm);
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
    if (_selection.add(_nameField->text(), _idField->text())) {
        _nameField->clear();
        _redraw();
    }
}

void CloudGatewayDialog::_confirm()
{
    if (_selection.confirm(_idField->text()))
        accept();
}

void CloudGatewayDialog::_switchTo(const QString &id)
{
    _selection.switchTo(id);
    accept();
}

void CloudGatewayDialog::_delete(const QString &id)
{
    _selection.remove(id);
    _redraw();
}

void CloudGatewayDialog::_edit(const CloudGatewayInfo &entry)
{
    auto *editor = new EditNameDialog(globals::tr(QStringLiteral("编辑网关名称"), QStringLiteral("Edit Gateway Name")),
                                      globals::tr(QStringLiteral("例如：北京机房"), QStringLiteral("e.g. Beijing Server Room")),
                                      entry.name, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = entry.id;
    connect(editor, &EditNameDialog::saved, this, [this, id](const QString &name) {
        _selection.rename(id, name);
        _redraw();
    });
    editor->open();
}

void CloudGatewayDialog::_redraw()
{
    const bool cloud = _selection.isCloud();
    _lanButton->setProperty("selected", !cloud);
    _cloudButton->setProperty("selected", cloud);
    restyle(_lanButton);
    restyle(_cloudButton);
    _cloudSection->setVisible(cloud);
    _lanPanel->setVisible(!cloud);

    const QString current = _selection.currentGateway();
    _currentLabel->setText(globals::tr(QStringLiteral("当前网关"), QStringLiteral("Current Gateway")) + QStringLiteral(": ")
                           + (current.isEmpty() ? globals::tr(QStringLiteral("未选择"), QStringLiteral("Not selected")) : current));

    QList<gatewaydialog::Row> rows;
    QHash<QString, CloudGatewayInfo> byId;
    for (const CloudGatewayInfo &g : _selection.gateways()) {
        rows.append({g.id, g.displayName(), g.name.isEmpty() ? QString() : g.id, g.id == current});
        byId.insert(g.id, g);
    }
    gatewaydialog::fillList(
        _list, rows,
        [this, byId](const gatewaydialog::Row &row) {
            const QString key = row.key;
            const CloudGatewayInfo entry = byId.value(key);
            return gatewaydialog::RowActions{
                [this, key] { _switchTo(key); },
                [this, entry] { _edit(entry); },
                [this, key] { _delete(key); },
            };
        },
        globals::tr(QStringLiteral("暂无保存的云端网关"), QStringLiteral("No saved cloud gateways")));
}
