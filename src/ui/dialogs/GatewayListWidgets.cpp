#include "dialogs/GatewayListWidgets.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QSvgRenderer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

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
QFrame#gatewayRow[selected="true"] { background: #2a3350; border: 1px dashed #90caf9; }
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
    label->setTextFormat(Qt::PlainText);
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

// A name or id shrinks to the room it is given and ends in "…" there, with
// the whole text as its tooltip: an unbroken gateway id would otherwise widen
// every row of the list past its edge and take the edit, switch and delete
// buttons out of reach. It stays a QLabel so the dialog's label styles apply.
class ElidingLabel : public QLabel
{
public:
    ElidingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                              foregroundRole());
    }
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
    frame->setProperty("selected", row.selected && !row.current);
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
    auto *title = new ElidingLabel(row.title, frame);
    title->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(title);
    if (!row.subtitle.isEmpty()) {
        auto *subtitle = new ElidingLabel(row.subtitle, frame);
        subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);

    auto *edit = toolButton(QStringLiteral("editButton"), Glyph::Edit, QColor(0x9a, 0xa6, 0xb8),
                            globals::tr(QStringLiteral("编辑名称"), QStringLiteral("Edit Name")), frame);
    QObject::connect(edit, &QToolButton::clicked, frame, [f = actions.onEdit] { if (f) f(); });
    layout->addWidget(edit);

    if (!row.current) {
        auto *switchButton = new QPushButton(actions.switchLabel.isEmpty() ? globals::tr(QStringLiteral("切换"), QStringLiteral("Switch"))
                                                                        : actions.switchLabel,
                                         frame);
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

namespace {

RowActions actionsFor(const Row &row, const ListActions &actions)
{
    RowActions bound;
    if (actions.onSwitch)
        bound.onSwitch = [f = actions.onSwitch, key = row.key] { f(key); };
    if (actions.onEdit)
        bound.onEdit = [f = actions.onEdit, key = row.key, name = row.name] { f(key, name); };
    if (actions.onDelete)
        bound.onDelete = [f = actions.onDelete, key = row.key] { f(key); };
    bound.switchLabel = actions.switchLabel;
    return bound;
}

} // namespace

void fillList(QScrollArea *area, const QList<Row> &rows, const ListActions &actions, const QString &emptyText)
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
    for (const Row &row : rows) {
        Row drawn = row;
        drawn.selected = !actions.selectedKey.isEmpty() && row.key == actions.selectedKey;
        layout->addWidget(makeRow(drawn, actionsFor(row, actions), body));
    }
    layout->addStretch();
    area->setWidget(body);   // deletes the previous body
    // As high as the rows need, never above the limit; beyond it the list scrolls.
    const int wanted = body->sizeHint().height();
    area->setFixedHeight(std::min(kListMaxHeight, std::max(48, wanted)));
}

QVBoxLayout *setUpDialog(QDialog *dialog, const QString &objectName, const QString &title, int width,
                         const QMargins &margins, int spacing)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setFixedWidth(width);
    dialog->setStyleSheet(styleSheet());

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    auto *titleLabel = new QLabel(title, dialog);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(titleLabel);
    return layout;
}

QLabel *sectionCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("sectionCaption"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

namespace {

QLineEdit *lineEdit(const QString &objectName, const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    return field;
}

} // namespace

QLineEdit *addField(QVBoxLayout *layout, const QString &captionText, const QString &objectName,
                    const QString &hint, QWidget *parent)
{
    layout->addWidget(caption(captionText, parent));
    QLineEdit *field = lineEdit(objectName, hint, parent);
    layout->addWidget(field);
    return field;
}

FieldWithAdd addFieldWithAddButton(QVBoxLayout *layout, const QString &captionText, const QString &objectName,
                                   const QString &hint, QWidget *parent)
{
    layout->addWidget(caption(captionText, parent));
    auto *row = new QHBoxLayout();
    QLineEdit *field = lineEdit(objectName, hint, parent);
    row->addWidget(field, 1);
    QToolButton *add = toolButton(QStringLiteral("addButton"), Glyph::Add, Qt::white,
                                  globals::tr(QStringLiteral("添加到列表"), QStringLiteral("Add to list")), parent);
    row->addWidget(add);
    layout->addLayout(row);
    return {field, add};
}

QLabel *addCurrentPanel(QVBoxLayout *layout, Glyph glyph, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("currentPanel"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 10, 12, 10);
    auto *mark = new QLabel(panel);
    mark->setPixmap(icon(glyph, QColor(0x64, 0xb5, 0xf6), 22).pixmap(22, 22));
    row->addWidget(mark);
    auto *label = new ElidingLabel(QString(), panel);
    label->setObjectName(QStringLiteral("currentLabel"));
    row->addWidget(label, 1);
    layout->addWidget(panel);
    return label;
}

QScrollArea *addList(QVBoxLayout *layout, const QString &captionText, QWidget *parent)
{
    layout->addWidget(sectionCaption(captionText, parent));
    auto *list = new QScrollArea(parent);
    list->setObjectName(QStringLiteral("gatewayList"));
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list);
    return list;
}

QPushButton *button(const QString &objectName, const QString &text, QWidget *parent)
{
    // Shown as written: a lone "&" ("Confirm & Switch") would otherwise be
    // taken as a shortcut marker, underline the next letter and vanish.
    auto *result = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    result->setObjectName(objectName);
    return result;
}

QPushButton *primaryButton(const QString &objectName, const QString &text, QWidget *parent)
{
    QPushButton *result = button(objectName, text, parent);
    result->setProperty("primary", true);
    // Enter in a field means this button. Without a default of its own the
    // dialog picks the first button it finds: "Close", or the "LAN" channel
    // button, which would switch the channel instead of confirming.
    result->setDefault(true);
    return result;
}

void addButtonRow(QVBoxLayout *layout, QPushButton *secondary, QPushButton *primary)
{
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(secondary);
    row->addWidget(primary);
    layout->addLayout(row);
}

void editName(QWidget *parent, const QString &hint, const QString &name,
              std::function<void(const QString &)> onSaved)
{
    auto *editor = new EditNameDialog(globals::tr(QStringLiteral("编辑网关名称"), QStringLiteral("Edit Gateway Name")),
                                      hint, name, parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(editor, &EditNameDialog::saved, parent, std::move(onSaved));
    editor->open();
}

} // namespace gatewaydialog
