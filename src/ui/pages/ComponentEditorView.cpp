/*
 * Turns the editor model's component list into a column of cards: a read-only summary card for
 * each component, or an editing card for each one the model marks as being edited. redraw throws
 * away every card and builds them all again in model order, so the cards show the model as of the
 * last redraw. Taps leave the view as signals carrying the component id, and the only model state
 * the view writes is the edit copy, from the typed fields.
 */
#include "pages/ComponentEditorView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/Globals.h"
#include "cards/CardWidgets.h"
#include "dialogs/ScreenDialogs.h"
#include "screendesign/ComponentEditorModel.h"
#include "screendesign/ScreenAssets.h"
#include "widgets/ImageUploadButton.h"
#include "theme/Theme.h"

namespace {

QString wholeText(double value)
{
    // Shown truncated towards zero: 99.9 reads 99.
    return std::isfinite(value) ? QString::number(static_cast<qint64>(std::trunc(value))) : QStringLiteral("0");
}

// An outlined button in the tone's colour ("accent", "alarm" or "muted").
QPushButton *flatButton(const QString &text, const char *tone, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("tone", QString::fromLatin1(tone));
    theme::setRole(button, "flatButton");
    return button;
}

// Builds one bound-sensor chip: a tinted rounded frame with the sensor's colour dot, its name and
// a ✕ button. The button is handed back through `remove`, which is always written, so the caller
// can connect it without searching the chip.
QWidget *chip(const QColor &color, const QString &name, QWidget *parent, QToolButton **remove)
{
    auto *box = new QFrame(parent);
    QColor fill = color;
    // At 15 % alpha an opaque colour ends up with an alpha of about 38 out of 255, and HexArgb
    // carries that alpha into the style sheet.
    fill.setAlphaF(0.15);
    // The chip is tinted with the sensor's own colour (data, not a role);
    // ".QFrame" keeps the tint off the labels inside, which are frames too.
    box->setStyleSheet(QStringLiteral(".QFrame{background:%1;border-radius:14px;}").arg(fill.name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(4, 2, 6, 2);
    row->setSpacing(6);
    auto *dot = new QLabel(box);
    // The dot is 22 px and shows the name's first character, which is empty for an empty name.
    dot->setPixmap(screendialogs::colourDot(color, 22, name.left(1)));
    row->addWidget(dot);
    auto *label = new QLabel(name, box);
    label->setTextFormat(Qt::PlainText);
    theme::setRole(label, "chipText");
    row->addWidget(label);
    *remove = new QToolButton(box);
    (*remove)->setText(QStringLiteral("✕"));
    (*remove)->setAutoRaise(true);
    (*remove)->setCursor(Qt::PointingHandCursor);
    theme::setRole(*remove, "chipRemove");
    row->addWidget(*remove);
    return box;
}

} // namespace

ComponentEditorView::ComponentEditorView(ComponentEditorModel &model, HttpService &http, QWidget *parent)
    : QWidget(parent), _model(model), _http(http), _layout(new QVBoxLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(10);
}

// Empties the layout, including the trailing stretch of the previous pass, then adds one card per
// component in model order and a final stretch that keeps the cards packed at the top.
void ComponentEditorView::redraw()
{
    // takeAt(0) returns null once the layout is empty; stretch items have no widget, so only their
    // item is deleted.
    while (QLayoutItem *item = _layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Gone from lookups at once; deleted once the tap that got here returns.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto &components = _model.components();
    for (qsizetype i = 0; i < components.size(); ++i)
        _layout->addWidget(_model.isEditing(components.at(i).componentId) ? editingCard(i) : normalCard(i));
    _layout->addStretch();
}

QWidget *ComponentEditorView::normalCard(qsizetype position)
{
    const ElementViewInfo &c = _model.components().at(position);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("componentCard_") + c.componentId);
    theme::setRole(card, "componentCard");
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(14);

    auto *picture = new ImageUploadButton(_http, 45, 45, 6, QColor(0, 0, 0, 0), card);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setEnabled(false);   // only the editing card replaces pictures
    picture->setDecorated(false);
    if (!c.imgPath.isEmpty())
        picture->setPictureUrl(_imageBase + c.imgPath);
    row->addWidget(picture);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *name = new ElidedLabel(c.componentName, card);
    name->setObjectName(QStringLiteral("name"));
    name->setColor(theme::color(theme::Role::Text));
    name->setMinimumWidth(120);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 1);
    name->setFont(bold);
    texts->addWidget(name);
    auto *details = new QLabel(card);
    details->setObjectName(QStringLiteral("details"));
    details->setTextFormat(Qt::PlainText);
    theme::setRole(details, "muted");
    // For id "a1" at x 10.6, y -0.5 and size 200 by 50, the English line reads "ID: a1    Pos:
    // (10, 0)    Size: 200×50".
    details->setText(QStringLiteral("ID: ") + c.componentId + QStringLiteral("    ")
                     + globals::tr(QStringLiteral("位置"), QStringLiteral("Pos")) + QStringLiteral(": (") + wholeText(c.x)
                     + QStringLiteral(", ") + wholeText(c.y) + QStringLiteral(")    ")
                     + globals::tr(QStringLiteral("尺寸"), QStringLiteral("Size")) + QStringLiteral(": ")
                     + wholeText(c.width) + QStringLiteral("×") + wholeText(c.height));
    texts->addWidget(details);
    row->addLayout(texts, 1);

    auto *edit = flatButton(globals::tr(QStringLiteral("编辑"), QStringLiteral("Edit")), "accent", card);
    edit->setObjectName(QStringLiteral("edit"));
    auto *remove = flatButton(globals::tr(QStringLiteral("删除"), QStringLiteral("Delete")), "alarm", card);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    row->addWidget(edit);
    row->addWidget(remove);

    // The lambdas get their own copies of the ids, since `c` refers into the model's list, which
    // may change before a tap.
    const QString id = c.componentId;
    const QString parentId = c.parentId;
    connect(edit, &QPushButton::clicked, this, [this, id] { emit editRequested(id); });
    connect(remove, &QPushButton::clicked, this,
            [this, id, parentId, position] { emit deleteRequested(id, parentId, position); });
    return card;
}

// Builds the editing card. The five text fields start from the model's edit copy, while the
// picture and the bound-sensor chips come from the component itself. `copy` is used without a
// check, so the model must hold an edit copy for `id` whenever it reports that component as
// editing.
QWidget *ComponentEditorView::editingCard(qsizetype position)
{
    const ElementViewInfo &c = _model.components().at(position);
    const QString id = c.componentId;
    ElementViewInfo *copy = _model.editCopy(id);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("componentCard_") + id);
    card->setProperty("editing", true);
    theme::setRole(card, "componentCard");
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto *top = new QHBoxLayout();
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    const QStringList labels = {
        globals::tr(QStringLiteral("组件名称"), QStringLiteral("Component Name")),
        globals::tr(QStringLiteral("X坐标"), QStringLiteral("X")),
        globals::tr(QStringLiteral("Y坐标"), QStringLiteral("Y")),
        globals::tr(QStringLiteral("宽度"), QStringLiteral("Width")),
        globals::tr(QStringLiteral("高度"), QStringLiteral("Height")),
    };
    const QStringList names = {QStringLiteral("name"), QStringLiteral("x"), QStringLiteral("y"),
                               QStringLiteral("width"), QStringLiteral("height")};
    const QStringList values = {copy->componentName, screenjson::floating(copy->x), screenjson::floating(copy->y),
                                screenjson::floating(copy->width), screenjson::floating(copy->height)};
    for (int i = 0; i < 5; ++i) {
        auto *label = new QLabel(labels.at(i), card);
        auto *input = new QLineEdit(values.at(i), card);
        input->setObjectName(names.at(i));
        // Each label sits on the grid row above its input. The name spans columns 0–2 on rows 0–1;
        // X and Y go on rows 2–3 and width and height on rows 4–5, in columns 0 and 2. For
        // example, i = 3 gives row 2 and col 0, so its label lands on grid row 4.
        const int row = i == 0 ? 0 : 1 + (i - 1) / 2;
        const int col = i == 0 ? 0 : ((i - 1) % 2) * 2;
        grid->addWidget(label, row * 2, col);
        grid->addWidget(input, row * 2 + 1, col, 1, i == 0 ? 3 : 1);
        // Every keystroke lands in the edit copy; the card is not redrawn.
        connect(input, &QLineEdit::textEdited, this, [this, id, i](const QString &text) {
            ElementViewInfo *e = _model.editCopy(id);
            if (!e)
                return;
            switch (i) {
            case 0: e->componentName = text; break;
            case 1: e->x = screenassets::editNumber(text); break;
            case 2: e->y = screenassets::editNumber(text); break;
            case 3: e->width = screenassets::editNumber(text); break;
            default: e->height = screenassets::editNumber(text); break;
            }
        });
    }
    top->addLayout(grid, 1);
    // This picture is larger than the summary card's and enabled; a tap only emits
    // pictureRequested, and picking and uploading are left to the page.
    auto *picture = new ImageUploadButton(_http, 120, 120, 4, QColor(0, 0, 0, 153), card);
    picture->setObjectName(QStringLiteral("picture"));
    if (!c.imgPath.isEmpty())
        picture->setPictureUrl(_imageBase + c.imgPath);
    connect(picture, &QAbstractButton::clicked, this, [this, id] { emit pictureRequested(id); });
    top->addWidget(picture, 0, Qt::AlignTop);
    column->addLayout(top);

    auto *chips = new QHBoxLayout();
    chips->setSpacing(8);
    for (const BindDevices &bound : c.bindDevices) {
        QToolButton *remove = nullptr;
        // bound.color is read as an ARGB value; the chip's fill replaces its alpha with 15 %,
        // while the dot uses it as given.
        QWidget *box = chip(QColor::fromRgba(bound.color), bound.name, card, &remove);
        box->setObjectName(QStringLiteral("chip_") + bound.id);
        const QString sensorId = bound.id;
        // The ✕ only reports the removal; the chip stays until the page updates the model and
        // redraws.
        connect(remove, &QToolButton::clicked, this, [this, id, sensorId] { emit bindingRemoved(id, sensorId); });
        chips->addWidget(box);
    }
    auto *bind = flatButton(globals::tr(QStringLiteral("绑定传感器"), QStringLiteral("Bind Sensor")),
                            "accent", card);
    bind->setObjectName(QStringLiteral("bindSensor"));
    bind->setIcon(style()->standardIcon(QStyle::SP_FileLinkIcon));
    connect(bind, &QPushButton::clicked, this, [this, id] { emit bindRequested(id); });
    chips->addWidget(bind);
    chips->addStretch();
    column->addLayout(chips);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = flatButton(globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), "muted", card);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto *save = new QPushButton(globals::tr(QStringLiteral("保存修改"), QStringLiteral("Save")), card);
    save->setObjectName(QStringLiteral("save"));
    theme::setRole(save, "primaryButton");
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this, id] { emit cancelRequested(id); });
    // Save sends the card's build-time index along with the id; Cancel sends only the id, and
    // neither touches the model here.
    connect(save, &QPushButton::clicked, this, [this, id, position] { emit saveRequested(id, position); });
    return card;
}
