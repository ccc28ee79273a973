#include "dialogs/GatewaySwitchDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "dialogs/EditNameDialog.h"

namespace gatewaydialog {

namespace {

// 24x24 outlines drawn in one colour; the colour is filled in per use.
QByteArray svgFor(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Router:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@" stroke-width="1.8" stroke-linecap="round">
<rect x="3" y="13" width="18" height="7" rx="2"/><circle cx="7" cy="16.5" r="0.9" fill="@"/><circle cx="10.5" cy="16.5" r="0.9" fill="@"/>
<path d="M17 13V8"/><path d="M13.5 6.5a5 5 0 0 1 7 0"/><path d="M11.5 4.3a8 8 0 0 1 11 0"/></svg>)";
    case Glyph::Cloud:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@" stroke-width="1.8" stroke-linejoin="round">
<path d="M7 19h10.5a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.4 9.2 5 5 0 0 0 7 19z"/></svg>)";
    case Glyph::Network:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@" stroke-width="1.8">
<rect x="9" y="2.5" width="6" height="5" rx="1"/><rect x="2.5" y="16.5" width="6" height="5" rx="1"/><rect x="15.5" y="16.5" width="6" height="5" rx="1"/>
<path d="M12 7.5v4.5M5.5 16.5V12h13v4.5"/></svg>)";
    case Glyph::Check:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="@"/>
<path d="M7 12.5l3.2 3.2L17.2 8.8" fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
    case Glyph::Circle:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" fill="none" stroke="@" stroke-width="1.8"/></svg>)";
    case Glyph::Edit:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@" stroke-width="1.8" stroke-linejoin="round">
<path d="M4 20h4L19 9l-4-4L4 16z"/><path d="M13.5 6.5l4 4"/></svg>)";
    case Glyph::Delete:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@" stroke-width="1.8" stroke-linecap="round">
<path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5"/></svg>)";
    case Glyph::Add:
        return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="@" stroke-width="2.4" stroke-linecap="round">
<path d="M12 5v14M5 12h14"/></svg>)";
    }
    return {};
}

} // namespace

QIcon icon(Glyph glyph, const QColor &color, int size)
{
    QByteArray svg = svgFor(glyph);
    svg.replace('@', color.name().toLatin1());
    QSvgRenderer renderer(svg);
    QIcon result;
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    return result;
}

QString styleSheet()
{
    return QStringLiteral(R"(
QDialog { background: #1e2430; }
QLabel { color: #e3e8f0; background: transparent; }
QLabel#dialogTitle { font-size: 17px; font-weight: bold; color: #ffffff; }
QLabel#fieldCaption, QLabel#sectionCaption { color: #9aa6b8; font-size: 12px; }
QLabel#currentLabel { color: #ffffff; font-size: 13px; }
QLabel#emptyText { color: #7c879a; padding: 14px; }
QLabel#rowTitle { color: #f1f4f9; font-size: 13px; }
QLabel#rowSubtitle { color: #8d98ab; font-size: 11px; }
QLineEdit { background: #283041; color: #f1f4f9; border: 1px solid #3a4458; border-radius: 6px; padding: 7px 9px;
            selection-background-color: #2196f3; }
QLineEdit:focus { border-color: #2196f3; }
QPushButton { background: #2f384a; color: #e3e8f0; border: 1px solid #3f4a60; border-radius: 6px; padding: 7px 16px; }
QPushButton:hover { background: #38435a; }
QPushButton[primary="true"] { background: #2196f3; border-color: #2196f3; color: #ffffff; font-weight: bold; }
QPushButton[primary="true"]:hover { background: #3aa3f5; }
QPushButton#modeButton { padding: 9px 0; }
QPushButton#modeButton[selected="true"] { background: #2196f3; border-color: #2196f3; color: #ffffff; font-weight: bold; }
QPushButton#switchButton { padding: 3px 10px; font-size: 12px; background: transparent; border-color: #2196f3; color: #64b5f6; }
QToolButton { background: transparent; border: none; border-radius: 4px; padding: 3px; }
QToolButton:hover { background: #38435a; }
QToolButton#addButton { background: #2196f3; border-radius: 6px; padding: 6px; }
QFrame#gatewayRow { background: #252c3a; border: 1px solid #2f384a; border-radius: 8px; }
QFrame#gatewayRow[current="true"] { background: #1d3550; border: 1px solid #2196f3; }
QFrame#currentPanel { background: #252c3a; border-radius: 8px; }
QFrame#lanPanel { background: #1f3d2c; border: 1px solid #2e7d4f; border-radius: 8px; }
QLabel#lanPanelTitle { color: #7ee2a8; font-weight: bold; }
QLabel#lanPanelText { color: #b9dcc7; }
QScrollArea, QScrollArea > QWidget > QWidget#listBody { background: transparent; border: none; }
QScrollBar:vertical { background: #1e2430; width: 8px; }
QScrollBar::handle:vertical { background: #3f4a60; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
)");
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("fieldCaption"));
    return label;
}

namespace {

// Switches on a tap anywhere in a row that is not the current one.
class RowTapFilter : public QObject
{
public:
    RowTapFilter(std::function<void()> onTap, QObject *parent) : QObject(parent), _onTap(std::move(onTap)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && _onTap) {
            // Deferred: the switch may rebuild the list and delete this row.
            QMetaObject::invokeMethod(parent(), _onTap, Qt::QueuedConnection);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _onTap;
};

QToolButton *toolButton(const QString &name, Glyph glyph, const QColor &color, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon(glyph, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QWidget *makeRow(const Row &row, const RowActions &actions, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("gatewayRow"));
    frame->setProperty("current", row.current);
    frame->setProperty("gatewayKey", row.key);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 7, 6, 7);
    layout->setSpacing(8);

    auto *mark = new QLabel(frame);
    mark->setObjectName(row.current ? QStringLiteral("currentMark") : QStringLiteral("otherMark"));
    mark->setPixmap((row.current ? icon(Glyph::Check, QColor(0x21, 0x96, 0xF3)) : icon(Glyph::Circle, QColor(0x6b, 0x77, 0x8c)))
                        .pixmap(20, 20));
    layout->addWidget(mark);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto *title = new QLabel(row.title, frame);
    title->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(title);
    if (!row.subtitle.isEmpty()) {
        auto *subtitle = new QLabel(row.subtitle, frame);
        subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);

    auto *edit = toolButton(QStringLiteral("editButton"), Glyph::Edit, QColor(0x9a, 0xa6, 0xb8),
                            globals::tr(QStringLiteral("编辑名称"), QStringLiteral("Edit Name")), frame);
    QObject::connect(edit, &QToolButton::clicked, frame, [f = actions.onEdit] { if (f) f(); });
    layout->addWidget(edit);

    if (!row.current) {
        auto *switchButton = new QPushButton(globals::tr(QStringLiteral("切换"), QStringLiteral("Switch")), frame);
        switchButton->setObjectName(QStringLiteral("switchButton"));
        switchButton->setCursor(Qt::PointingHandCursor);
        QObject::connect(switchButton, &QPushButton::clicked, frame, [frame, f = actions.onSwitch] {
            if (f)
                QMetaObject::invokeMethod(frame, f, Qt::QueuedConnection);
        });
        layout->addWidget(switchButton);
        frame->setCursor(Qt::PointingHandCursor);
        frame->installEventFilter(new RowTapFilter(actions.onSwitch, frame));
    }

    auto *remove = toolButton(QStringLiteral("deleteButton"), Glyph::Delete, QColor(0xef, 0x6c, 0x6c),
                              globals::tr(QStringLiteral("删除"), QStringLiteral("Delete")), frame);
    QObject::connect(remove, &QToolButton::clicked, frame, [frame, f = actions.onDelete] {
        if (f)
            QMetaObject::invokeMethod(frame, f, Qt::QueuedConnection);
    });
    layout->addWidget(remove);
    return frame;
}

void fillList(QScrollArea *area, const QList<Row> &rows, const std::function<RowActions(const Row &)> &actionsFor,
              const QString &emptyText)
{
    auto *body = new QWidget();
    body->setObjectName(QStringLiteral("listBody"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(6);
    if (rows.isEmpty()) {
        auto *empty = new QLabel(emptyText, body);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
    }
    for (const Row &row : rows)
        layout->addWidget(makeRow(row, actionsFor(row), body));
    layout->addStretch();
    area->setWidget(body);   // deletes the previous body
    // As high as the rows need, never above the limit; beyond it the list scrolls.
    const int wanted = body->sizeHint().height();
    area->setFixedHeight(std::min(kListMaxHeight, std::max(48, wanted)));
}

} // namespace gatewaydialog

// ---------------------------------------------------------------------------

using gatewaydialog::Glyph;

GatewaySwitchDialog::GatewaySwitchDialog(std::function<void(const QString &)> onSwitch, QWidget *parent)
    : QDialog(parent)
    , _onSwitch(std::move(onSwitch))
    , _selection(_onSwitch, this)
{
    setObjectName(QStringLiteral("gatewaySwitchDialog"));
    setWindowTitle(globals::tr(QStringLiteral("网关切换"), QStringLiteral("Gateway Switch")));
    setModal(true);
    setFixedWidth(gatewaydialog::kDialogWidth);
    setStyleSheet(gatewaydialog::styleSheet());
    _selection.open();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 22, 18);
    layout->setSpacing(8);

    auto *title = new QLabel(globals::tr(QStringLiteral("网关切换"), QStringLiteral("Gateway Switch")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    layout->addSpacing(4);

    auto *currentPanel = new QFrame(this);
    currentPanel->setObjectName(QStringLiteral("currentPanel"));
    auto *currentRow = new QHBoxLayout(currentPanel);
    currentRow->setContentsMargins(12, 10, 12, 10);
    auto *router = new QLabel(currentPanel);
    router->setPixmap(gatewaydialog::icon(Glyph::Router, QColor(0x64, 0xb5, 0xf6), 22).pixmap(22, 22));
    currentRow->addWidget(router);
    _currentLabel = new QLabel(currentPanel);
    _currentLabel->setObjectName(QStringLiteral("currentLabel"));
    _currentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    currentRow->addWidget(_currentLabel, 1);
    layout->addWidget(currentPanel);
    layout->addSpacing(6);

    layout->addWidget(gatewaydialog::caption(globals::tr(QStringLiteral("网关名称（可选）"), QStringLiteral("Gateway Name (Optional)")), this));
    _nameField = new QLineEdit(this);
    _nameField->setObjectName(QStringLiteral("nameField"));
    _nameField->setPlaceholderText(globals::tr(QStringLiteral("例如：一楼网关"), QStringLiteral("e.g. First Floor Gateway")));
    layout->addWidget(_nameField);

    layout->addWidget(gatewaydialog::caption(globals::tr(QStringLiteral("输入 IP 地址"), QStringLiteral("Enter IP Address")), this));
    auto *addressRow = new QHBoxLayout();
    _addressField = new QLineEdit(_selection.currentAddress(), this);
    _addressField->setObjectName(QStringLiteral("addressField"));
    _addressField->setPlaceholderText(globals::tr(QStringLiteral("例如：192.168.1.104"), QStringLiteral("e.g. 192.168.1.104")));
    _addressField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addressRow->addWidget(_addressField, 1);
    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("addButton"));
    add->setIcon(gatewaydialog::icon(Glyph::Add, Qt::white, 18));
    add->setIconSize(QSize(18, 18));
    add->setToolTip(globals::tr(QStringLiteral("添加到列表"), QStringLiteral("Add to list")));
    add->setCursor(Qt::PointingHandCursor);
    addressRow->addWidget(add);
    layout->addLayout(addressRow);
    layout->addSpacing(6);

    auto *listCaption = new QLabel(globals::tr(QStringLiteral("已保存的网关"), QStringLiteral("Saved Gateways")), this);
    listCaption->setObjectName(QStringLiteral("sectionCaption"));
    layout->addWidget(listCaption);
    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("gatewayList"));
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(_list);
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

    connect(add, &QToolButton::clicked, this, &GatewaySwitchDialog::_addGateway);
    connect(_addressField, &QLineEdit::returnPressed, this, &GatewaySwitchDialog::_confirm);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &GatewaySwitchDialog::_confirm);

    _redraw();
}

void GatewaySwitchDialog::_addGateway()
{
    if (_selection.add(_nameField->text(), _addressField->text())) {
        _nameField->clear();
        _redraw();
    }
}

void GatewaySwitchDialog::_confirm()
{
    if (_selection.confirm(_addressField->text()))
        accept();
}

void GatewaySwitchDialog::_switchTo(const QString &address)
{
    if (_selection.switchTo(address))
        _redraw();
}

void GatewaySwitchDialog::_delete(const QString &address)
{
    _selection.remove(address);
    _redraw();
}

void GatewaySwitchDialog::_edit(const GatewayInfo &entry)
{
    auto *editor = new EditNameDialog(globals::tr(QStringLiteral("编辑网关名称"), QStringLiteral("Edit Gateway Name")),
                                      globals::tr(QStringLiteral("例如：一楼网关"), QStringLiteral("e.g. First Floor Gateway")),
                                      entry.name, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    const QString address = entry.ip;
    connect(editor, &EditNameDialog::saved, this, [this, address](const QString &name) {
        _selection.rename(address, name);
        _redraw();
    });
    editor->open();
}

void GatewaySwitchDialog::_redraw()
{
    _currentLabel->setText(globals::tr(QStringLiteral("当前网关"), QStringLiteral("Current Gateway")) + QStringLiteral(": ")
                           + _selection.currentAddress());
    QList<gatewaydialog::Row> rows;
    QHash<QString, GatewayInfo> byAddress;
    for (const GatewayInfo &g : _selection.gateways()) {
        rows.append({g.ip, g.displayName(), g.name.isEmpty() ? QString() : g.ip, g.ip == _selection.currentAddress()});
        byAddress.insert(g.ip, g);
    }
    gatewaydialog::fillList(
        _list, rows,
        [this, byAddress](const gatewaydialog::Row &row) {
            const QString key = row.key;
            const GatewayInfo entry = byAddress.value(key);
            return gatewaydialog::RowActions{
                [this, key] { _switchTo(key); },
                [this, entry] { _edit(entry); },
                [this, key] { _delete(key); },
            };
        },
        globals::tr(QStringLiteral("暂无保存的网关"), QStringLiteral("No saved gateways")));
}
