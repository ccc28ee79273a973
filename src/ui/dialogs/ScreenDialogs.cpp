/*
 * Builds two screen-design dialogs: a form that asks for the name, position and size of a new
 * component, and a checkable device list. Both start with titledColumn, which copies the window
 * title into a large label, so each constructor sets its title first. Both end with
 * addCancelConfirmRow, which wires Cancel to reject and leaves Confirm to the dialog. The form
 * accepts only after screenassets validation passes, and the list records ticks in the order they
 * happen.
 */
#include "dialogs/ScreenDialogs.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "theme/Theme.h"
#include "widgets/Icons.h"

namespace {
QPushButton *dialogButton(const QString &text, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // A minimum width keeps Cancel and Confirm from shrinking to their text.
    button->setMinimumWidth(96);
    // Drawn by the dialog rules of the application sheet.
    button->setProperty("primary", primary);
    return button;
}

// The screen dialogs open with their window title in large type.
QVBoxLayout *titledColumn(QDialog *dialog)
{
    auto *layout = new QVBoxLayout(dialog);
    // The title is read once here, so a later setWindowTitle does not change this label.
    auto *title = new QLabel(dialog->windowTitle(), dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    return layout;
}

// The "取消"/"确认" row at the foot of the dialogs: "取消" rejects, "确认" is the caller's to connect.
QPushButton *addCancelConfirmRow(QDialog *dialog, QVBoxLayout *layout)
{
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = dialogButton(globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), false, dialog);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *ok = dialogButton(globals::tr(QStringLiteral("确认"), QStringLiteral("Confirm")), true, dialog);
    ok->setObjectName(QStringLiteral("confirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}
} // namespace

namespace screendialogs {

QPixmap colourDot(const QColor &color, int size, const QString &initial)
{
    // The colour is the component's own (data); the initial is written on it.
    return Icons::disc(color, size, initial, theme::color(theme::Role::OnAccent), 12);
}

} // namespace screendialogs

ComponentCreateDialog::ComponentCreateDialog(const QStringList &texts, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("componentCreateDialog"));
    setWindowTitle(globals::tr(QStringLiteral("创建新组件"), QStringLiteral("Create Component")));
    QVBoxLayout *layout = titledColumn(this);

    const QStringList labels = {
        globals::tr(QStringLiteral("组件名称"), QStringLiteral("Component Name")),
        globals::tr(QStringLiteral("X坐标"), QStringLiteral("X")),
        globals::tr(QStringLiteral("Y坐标"), QStringLiteral("Y")),
        globals::tr(QStringLiteral("宽度"), QStringLiteral("Width")),
        globals::tr(QStringLiteral("高度"), QStringLiteral("Height")),
    };
    auto *form = new QFormLayout();
    for (int i = 0; i < labels.size(); ++i) {
        // QStringList::value returns an empty string past the end, so a shorter texts list leaves
        // the trailing fields blank.
        auto *input = new QLineEdit(texts.value(i), this);
        input->setObjectName(QStringLiteral("draftInput%1").arg(i));
        input->setMinimumWidth(260);
        // Index 0 is the name; the four numeric fields only get an input-method hint, which does
        // not stop other text from being typed, so confirm still validates them.
        if (i > 0)
            input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        auto *error = new QLabel(this);
        error->setTextFormat(Qt::PlainText);
        theme::setRole(error, "alarmNote");
        error->hide();
        auto *cell = new QVBoxLayout();
        cell->setSpacing(2);
        cell->addWidget(input);
        cell->addWidget(error);
        form->addRow(labels.at(i), cell);
        _inputs.append(input);
        _errors.append(error);
        // textEdited fires for user edits only, not for setText, so the page gets all five texts
        // after each keystroke and can reopen the dialog with them.
        connect(input, &QLineEdit::textEdited, this, [this] { emit textsChanged(this->texts()); });
    }
    layout->addLayout(form);

    QPushButton *ok = addCancelConfirmRow(this, layout);
    connect(ok, &QPushButton::clicked, this, &ComponentCreateDialog::confirm);
}

QStringList ComponentCreateDialog::texts() const
{
    QStringList out;
    for (const QLineEdit *input : _inputs)
        out.append(input->text());
    return out;
}

void ComponentCreateDialog::confirm()
{
    // Indexing t[0] to t[4] matches the five inputs that the constructor always creates.
    const QStringList t = texts();
    const screenassets::DraftErrors errors = screenassets::validateDraft(t[0], t[1], t[2], t[3], t[4]);
    const QStringList messages = {errors.name, errors.x, errors.y, errors.width, errors.height};
    // Every label is rewritten, so a message from an earlier attempt is hidden once its field
    // becomes valid.
    for (int i = 0; i < _errors.size(); ++i) {
        _errors[i]->setText(messages.at(i));
        _errors[i]->setVisible(!messages.at(i).isEmpty());
    }
    if (!errors.ok())
        return;
    // Each parseDecimal result is dereferenced only after validateDraft has accepted all four
    // numeric texts.
    emit confirmed(t[0], *screenassets::parseDecimal(t[1]), *screenassets::parseDecimal(t[2]),
                   *screenassets::parseDecimal(t[3]), *screenassets::parseDecimal(t[4]));
    accept();
}

SelectionDialog::SelectionDialog(const QList<SelectableItem> &items, QWidget *parent)
    : QDialog(parent), _items(items), _list(new QListWidget(this))
{
    setObjectName(QStringLiteral("selectionDialog"));
    setWindowTitle(globals::tr(QStringLiteral("选择绑定设备"), QStringLiteral("Select Devices")));
    resize(420, 520);
    QVBoxLayout *layout = titledColumn(this);
    for (const SelectableItem &item : std::as_const(_items)) {
        auto *row = new QListWidgetItem(QIcon(screendialogs::colourDot(item.color, 24)), item.name, _list);
        // Without ItemIsUserCheckable, Qt does not toggle the box on a click, so the itemClicked
        // handler below is the only thing that toggles it.
        row->setFlags(Qt::ItemIsEnabled);
        row->setCheckState(Qt::Unchecked);
    }
    // Ticking by tapping anywhere on the row, not just the box.
    connect(_list, &QListWidget::itemClicked, this, [](QListWidgetItem *row) {
        row->setCheckState(row->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // itemChanged fires for any change to a row. Removing the index first and then re-appending it
    // when checked means an unticked row drops out and a re-ticked row moves to the end. For
    // example, ticking 2, then 0, then unticking 2 leaves [0].
    connect(_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *row) {
        const int index = _list->row(row);
        _order.removeAll(index);
        if (row->checkState() == Qt::Checked)
            _order.append(index);
    });
    layout->addWidget(_list);

    QPushButton *ok = addCancelConfirmRow(this, layout);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QList<SelectableItem> SelectionDialog::chosen() const
{
    QList<SelectableItem> out;
    // Row indices match _items because the rows were added in the same order. Each copy is marked
    // isSelected, and _items itself stays unchanged.
    for (int index : _order) {
        SelectableItem item = _items.at(index);
        item.isSelected = true;
        out.append(item);
    }
    return out;
}
