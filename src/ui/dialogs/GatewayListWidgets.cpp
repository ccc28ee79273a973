/*
 * Builds the widgets the gateway dialogs share: themed icons, the current-gateway panel, a caption
 * with a field and an add button, and the scrolling saved-gateway list. fillList turns Row values
 * into row frames through makeRow, and actionsFor binds each row's key into the list's key-based
 * callbacks. Switch, delete and row taps run their callbacks through the event queue rather than
 * inline, because those callbacks may refill the list and delete the very row that fired them.
 * editName opens an EditNameDialog that deletes itself when closed.
 */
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
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/EditNameDialog.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"

namespace gatewaydialog {

QIcon icon(Glyph glyph, const QColor &color, int size)
{
    // Indexed by the Glyph value, so the entries must follow the enum's order. For example,
    // Glyph::Edit is 5 and picks Icons::Name::Pencil.
    static constexpr Icons::Name names[] = {
        Icons::Name::Router, Icons::Name::Cloud,  Icons::Name::Lan,   Icons::Name::CheckCircle,
        Icons::Name::Circle, Icons::Name::Pencil, Icons::Name::Trash, Icons::Name::Plus,
    };
    return Icons::icon(names[static_cast<int>(glyph)], color, size);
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
        // Only a left-button release counts, and only when a callback exists; the event is then
        // consumed, so the frame does not handle it as well.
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
        // The Ignored horizontal policy lets layouts give the label less than its text's width,
        // and paintEvent then elides the text.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // A zero minimum width keeps the label from forcing its row wider; the height stays QLabel's
    // own.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            // Shows the full text, which the elided painting may have cut.
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
            return true;
        }
        return QLabel::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        // A long id in a narrow area is cut to what fits and ends in an ellipsis; text that fits
        // is drawn unchanged.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        // Drawing through the style, with the palette, the enabled state and the foreground role,
        // keeps the label's colours and its disabled look.
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                              foregroundRole());
    }
};

// Every tool button built here has an 18-pixel icon and a pointing-hand cursor.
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
    // selected is suppressed on the current row, so at most one of the two properties is true for
    // any row.
    frame->setProperty("selected", row.selected && !row.current);
    frame->setProperty("gatewayKey", row.key);
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 7, 6, 7);
    layout->setSpacing(8);

    auto *mark = new QLabel(frame);
    // The mark's object name and icon both follow row.current: an accent check for the current
    // gateway, a muted circle for every other one.
    mark->setObjectName(row.current ? QStringLiteral("currentMark") : QStringLiteral("otherMark"));
    mark->setPixmap((row.current ? icon(Glyph::Check, theme::color(theme::Role::Accent)) : icon(Glyph::Circle, theme::color(theme::Role::MutedText)))
                        .pixmap(20, 20));
    layout->addWidget(mark);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto *title = new ElidingLabel(row.title, frame);
    title->setObjectName(QStringLiteral("rowTitle"));
    texts->addWidget(title);
    // Rows without a stored name have an empty subtitle (see rowsOf), so only the title line is
    // added.
    if (!row.subtitle.isEmpty()) {
        auto *subtitle = new ElidingLabel(row.subtitle, frame);
        subtitle->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(subtitle);
    }
    layout->addLayout(texts, 1);

    auto *edit = toolButton(QStringLiteral("editButton"), Glyph::Edit, theme::color(theme::Role::MutedText),
                            globals::tr(QStringLiteral("编辑名称"), QStringLiteral("Edit Name")), frame);
    // Edit is called directly rather than queued. The callback may be empty, so the lambda checks
    // it on each click.
    QObject::connect(edit, &QToolButton::clicked, frame, [f = actions.onEdit] { if (f) f(); });
    layout->addWidget(edit);

    // The current gateway gets neither a switch button nor tap-to-switch.
    if (!row.current) {
        auto *switchButton = new QPushButton(actions.switchLabel.isEmpty() ? globals::tr(QStringLiteral("切换"), QStringLiteral("Switch"))
                                                                        : actions.switchLabel,
                                         frame);
        switchButton->setObjectName(QStringLiteral("switchButton"));
        switchButton->setCursor(Qt::PointingHandCursor);
        // Queued on the frame, so the callback runs after this click has returned; if the frame is
        // deleted first, the queued call is dropped with it.
        QObject::connect(switchButton, &QPushButton::clicked, frame, [frame, f = actions.onSwitch] {
            if (f)
                QMetaObject::invokeMethod(frame, f, Qt::QueuedConnection);
        });
        layout->addWidget(switchButton);
        frame->setCursor(Qt::PointingHandCursor);
        // The filter is parented to the frame, so it is deleted with the row, and its parent() is
        // the frame it queues onSwitch on.
        frame->installEventFilter(new RowTapFilter(actions.onSwitch, frame));
    }

    auto *remove = toolButton(QStringLiteral("deleteButton"), Glyph::Delete, theme::color(theme::Role::Alarm),
                              globals::tr(QStringLiteral("删除"), QStringLiteral("Delete")), frame);
    // Delete is queued the same way, because the delete callback may refill the list and delete
    // this frame.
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
    // Binds the row's key, and for edit its stored name, by value, so each row's callback keeps
    // its own copy. An empty list callback leaves the row's callback empty.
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
    // A fresh body is built on every fill; it has no parent until setWidget hands it to the area.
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
        // The selected flag is recomputed from ListActions, whatever the incoming Row held; an
        // empty selectedKey marks no row.
        drawn.selected = !actions.selectedKey.isEmpty() && row.key == actions.selectedKey;
        // actionsFor gets the original row; only the drawn copy's selected flag differs from it.
        layout->addWidget(makeRow(drawn, actionsFor(row, actions), body));
    }
    // The trailing stretch keeps the rows packed at the top when the area is taller than they
    // need.
    layout->addStretch();
    area->setWidget(body);   // deletes the previous body
    // As high as the rows need, never above the limit; beyond it the list scrolls.
    const int wanted = body->sizeHint().height();
    // For example, rows wanting 130 px give 130, a single short row wanting 30 gives 48, and rows
    // wanting 400 give kListMaxHeight, 220.
    area->setFixedHeight(std::min(kListMaxHeight, std::max(48, wanted)));
}

QVBoxLayout *setUpDialog(QDialog *dialog, const QString &objectName, const QString &title, int width,
                         const QMargins &margins, int spacing)
{
    QVBoxLayout *layout = dialogkit::setUp(dialog, objectName, title, width, margins, spacing);
    // Every dialog set up through here is made modal, whatever dialogkit::setUp sets.
    dialog->setModal(true);
    return layout;
}

QLabel *sectionCaption(const QString &text, QWidget *parent)
{
    return dialogkit::label(text, QStringLiteral("sectionCaption"), parent);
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

FieldWithAdd addFieldWithAddButton(QVBoxLayout *layout, const QString &captionText, const QString &objectName,
                                   const QString &hint, QWidget *parent)
{
    layout->addWidget(dialogkit::caption(captionText, parent));
    // The field and the button share one row, and the field takes the spare width.
    auto *row = new QHBoxLayout();
    QLineEdit *field = lineEdit(objectName, hint, parent);
    row->addWidget(field, 1);
    QToolButton *add = toolButton(QStringLiteral("addButton"), Glyph::Add, theme::color(theme::Role::OnAccent),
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
    mark->setPixmap(icon(glyph, theme::color(theme::Role::AccentHover), 22).pixmap(22, 22));
    row->addWidget(mark);
    // The label starts empty and callers set its text; being an ElidingLabel, it keeps a long
    // address or id within the panel.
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
    // A resizable body with horizontal scrolling off makes the rows take the viewport's width, so
    // long texts elide instead of scrolling sideways.
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list);
    return list;
}

void editName(QWidget *parent, const QString &hint, const QString &name,
              std::function<void(const QString &)> onSaved)
{
    auto *editor = new EditNameDialog(globals::tr(QStringLiteral("编辑网关名称"), QStringLiteral("Edit Gateway Name")),
                                      hint, name, parent);
    // Each call makes a new dialog that deletes itself when closed; open() returns at once, so
    // onSaved runs later, from the saved signal.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // parent is the connection's context object: once parent is destroyed, onSaved is no longer
    // called.
    QObject::connect(editor, &EditNameDialog::saved, parent, std::move(onSaved));
    editor->open();
}

} // namespace gatewaydialog
