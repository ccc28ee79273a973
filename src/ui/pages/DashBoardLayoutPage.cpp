/*
 * Edits the host's dashboard layout. A side menu switches between two scenes: the server room
 * scene is a fixed grid of eleven section tiles, and the warehouse scene is only a caption.
 * Tapping a tile opens a dialog of the types HdmiLayout offers for that section; a choice is
 * written into `_sections`, faded in on the tile and sent to the API as one item. Save and Clear
 * send the current scene's whole layout or its clearing. Each API call is awaited in
 * reportWhenDone, and a refused one shows a red snack bar while the local change stays.
 */
#include "pages/DashBoardLayoutPage.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "net/ApiService.h"
#include "widgets/Icons.h"
#include "theme/Theme.h"

namespace {

// Neighbouring sections get clearly different colours so the grid reads
// like the host's screen at a glance.
QColor sectionColour(const QString &id)
{
    // Every tile carries a white label: none is as light as its label.
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("1-1"), theme::color(theme::Role::Accent)},   {QStringLiteral("1-2"), theme::color(theme::Role::Ok)},
        {QStringLiteral("1-3"), theme::color(theme::Role::Warning).darker(160)},   {QStringLiteral("1-4"), QColor(0x8e, 0x24, 0xaa)},
        {QStringLiteral("2-1-1"), QColor(0x00, 0x89, 0x7b)}, {QStringLiteral("2-1-2"), theme::color(theme::Role::Alarm)},
        {QStringLiteral("2-1-3"), QColor(0x39, 0x49, 0xab)}, {QStringLiteral("2-2"), theme::color(theme::Role::Hover)},
        {QStringLiteral("2-3-1"), QColor(0x6d, 0x4c, 0x41)}, {QStringLiteral("2-3-2"), QColor(0xd8, 0x1b, 0x60)},
        {QStringLiteral("2-3-3"), QColor(0x7c, 0xb3, 0x42)},
    };
    // Any id outside the table falls back to the hover colour, the same as 2-2.
    return colours.value(id, theme::color(theme::Role::Hover));
}

// Reads the language at call time, so tile names are refreshed by calling it again in retranslate.
QString displayName(const QString &type)
{
    return HdmiLayout::localizeSectionType(type, globals::language());
}

} // namespace

LayoutSectionTile::LayoutSectionTile(const QString &sectionId, const QColor &colour, QWidget *parent)
    : QFrame(parent)
    , _sectionId(sectionId)
    , _type(new QLabel(this))
{
    setObjectName(QStringLiteral("section_") + sectionId);
    setCursor(Qt::PointingHandCursor);
    // The selector names the tile class, so the fill and rounding stay off the labels inside;
    // name() gives #RRGGBB, dropping any alpha.
    setStyleSheet(QStringLiteral("LayoutSectionTile{background:%1;border-radius:6px;}").arg(colour.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addStretch();
    auto *id = new QLabel(sectionId, this);
    id->setTextFormat(Qt::PlainText);
    id->setAlignment(Qt::AlignCenter);
    theme::setRole(id, "tileId");
    layout->addWidget(id);
    _type->setObjectName(QStringLiteral("sectionType"));
    _type->setTextFormat(Qt::PlainText);
    _type->setAlignment(Qt::AlignCenter);
    _type->setWordWrap(true);
    theme::setRole(_type, "tileType");
    // setTypeName casts the label's graphics effect back to this opacity effect, so it must remain
    // the only effect set on `_type`.
    _type->setGraphicsEffect(new QGraphicsOpacityEffect(_type));
    layout->addWidget(_type);
    layout->addStretch();
}

QString LayoutSectionTile::shownType() const
{
    return _type->text();
}

void LayoutSectionTile::setTypeName(const QString &name, bool animate)
{
    _type->setText(name);
    auto *effect = static_cast<QGraphicsOpacityEffect *>(_type->graphicsEffect());
    if (!animate) {
        effect->setOpacity(1.0);
        return;
    }
    // Each animated change starts its own 400 ms fade from invisible to opaque; the tile owns the
    // animation, and it deletes itself when it stops.
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(400);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LayoutSectionTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left-button release inside the tile counts, so pressing and then dragging off the
    // tile cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(_sectionId);
    QFrame::mouseReleaseEvent(event);
}

// The grid is built, filling `_tiles`, before the loop that names the tiles. That loop looks each
// section up without a check, so every id in `_sections` must be one of the grid's tile ids.
DashBoardLayoutPage::DashBoardLayoutPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , _api(*context.api)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(12);

    auto *menu = new QFrame(this);
    menu->setObjectName(QStringLiteral("layoutMenu"));
    menu->setFixedWidth(180);
    auto *menuLayout = new QVBoxLayout(menu);
    menuLayout->setContentsMargins(8, 12, 8, 12);
    auto *titleRow = new QHBoxLayout();
    auto *icon = new QLabel(menu);
    icon->setPixmap(Icons::pixmap(Icons::Name::Dashboard, theme::color(theme::Role::Accent), 22));
    titleRow->addWidget(icon);
    _menuTitle = new QLabel(menu);
    theme::setRole(_menuTitle, "cardTitle");
    titleRow->addWidget(_menuTitle, 1);
    menuLayout->addLayout(titleRow);
    menuLayout->addSpacing(8);
    // The button index, the stack page index and the scene value are used interchangeably. For the
    // grid, which is page 0, to show for ServerRoom, that value must be 0 and Warehouse must be 1.
    for (int scene = 0; scene < 2; ++scene) {
        auto *button = new QPushButton(menu);
        button->setObjectName(QStringLiteral("scene%1").arg(scene));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        theme::setRole(button, "menuItem");
        // The buttons are checkable, but selectScene sets every check state itself, so clicking
        // the current scene leaves it checked.
        connect(button, &QPushButton::clicked, this, [this, scene] { selectScene(scene); });
        menuLayout->addWidget(button);
        _sceneButtons[scene] = button;
    }
    menuLayout->addStretch();
    _save = new QPushButton(menu);
    _save->setObjectName(QStringLiteral("saveLayout"));
    theme::setRole(_save, "primaryButton");
    connect(_save, &QPushButton::clicked, this, &DashBoardLayoutPage::saveLayout);
    menuLayout->addWidget(_save);
    _clear = new QPushButton(menu);
    _clear->setObjectName(QStringLiteral("clearLayout"));
    theme::setRole(_clear, "dangerButton");
    connect(_clear, &QPushButton::clicked, this, &DashBoardLayoutPage::clearLayout);
    menuLayout->addWidget(_clear);
    outer->addWidget(menu);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("layoutCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    _content = new QStackedWidget(card);
    _content->addWidget(buildGrid());
    _warehouse = new QLabel(card);
    _warehouse->setObjectName(QStringLiteral("warehouseLayout"));
    _warehouse->setAlignment(Qt::AlignCenter);
    theme::setRole(_warehouse, "largeMuted");
    _content->addWidget(_warehouse);
    cardLayout->addWidget(_content);
    outer->addWidget(card, 1);

    for (const HdmiLayout::Section &section : std::as_const(_sections))
        _tiles.value(section.id)->setTypeName(displayName(section.type), false);
    selectScene(HdmiLayout::ServerRoom);
    retranslate();
    // With this page as the context, the connection ends when the page is destroyed.
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
}

// The top row has weights 2:1:1:2. The bottom row holds a column of three tiles, 2-2 at weight 3
// and another column of three, and the two rows are 1:4 in height. Ignoring spacing, 600 px across
// gives the top tiles 200, 100, 100 and 200 px and the bottom parts 120, 360 and 120 px.
QWidget *DashBoardLayoutPage::buildGrid()
{
    auto *grid = new QWidget(this);
    grid->setObjectName(QStringLiteral("sectionGrid"));
    auto *rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    const auto addTile = [this, grid](QBoxLayout *layout, const char *id, int weight) {
        const QString sectionId = QString::fromLatin1(id);
        auto *tile = new LayoutSectionTile(sectionId, sectionColour(sectionId), grid);
        connect(tile, &LayoutSectionTile::tapped, this, &DashBoardLayoutPage::openTypeDialog);
        layout->addWidget(tile, weight);
        _tiles.insert(sectionId, tile);
    };
    auto *top = new QHBoxLayout();
    top->setSpacing(6);
    addTile(top, "1-1", 2);
    addTile(top, "1-2", 1);
    addTile(top, "1-3", 1);
    addTile(top, "1-4", 2);
    rows->addLayout(top, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    auto *left = new QVBoxLayout();
    left->setSpacing(6);
    addTile(left, "2-1-1", 1);
    addTile(left, "2-1-2", 1);
    addTile(left, "2-1-3", 1);
    bottom->addLayout(left, 1);
    addTile(bottom, "2-2", 3);
    auto *right = new QVBoxLayout();
    right->setSpacing(6);
    addTile(right, "2-3-1", 1);
    addTile(right, "2-3-2", 1);
    addTile(right, "2-3-3", 1);
    bottom->addLayout(right, 1);
    rows->addLayout(bottom, 4);
    return grid;
}

void DashBoardLayoutPage::retranslate()
{
    _menuTitle->setText(globals::tr(QStringLiteral("布局管理"), QStringLiteral("Layout Manager")));
    _sceneButtons[0]->setText(globals::tr(QStringLiteral("机房场景"), QStringLiteral("Server Room")));
    _sceneButtons[1]->setText(globals::tr(QStringLiteral("仓库场景"), QStringLiteral("Warehouse")));
    _save->setText(globals::tr(QStringLiteral("保存布局"), QStringLiteral("Save Layout")));
    _clear->setText(globals::tr(QStringLiteral("清空布局"), QStringLiteral("Clear Layout")));
    _warehouse->setText(globals::tr(QStringLiteral("仓库场景布局"), QStringLiteral("Warehouse Layout")));
    for (const HdmiLayout::Section &section : std::as_const(_sections))
        _tiles.value(section.id)->setTypeName(displayName(section.type), false);
}

void DashBoardLayoutPage::selectScene(int scene)
{
    // Any value but Warehouse selects ServerRoom, so an out-of-range scene such as 5 shows the
    // grid.
    _scene = scene == HdmiLayout::Warehouse ? HdmiLayout::Warehouse : HdmiLayout::ServerRoom;
    for (int i = 0; i < 2; ++i)
        _sceneButtons[i]->setChecked(i == _scene);
    _content->setCurrentIndex(_scene);
}

void DashBoardLayoutPage::openTypeDialog(const QString &sectionId)
{
    // Only one type dialog stays open: the previous one is closed first and, being
    // delete-on-close, goes away.
    if (_dialog)
        _dialog->close();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("sectionTypeDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(globals::tr(QStringLiteral("配置模块："), QStringLiteral("Configure Module: ")) + sectionId);
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QLabel(dialog->windowTitle(), dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title);
    for (const QString &type : HdmiLayout::choicesFor(sectionId)) {
        auto *choice = new QPushButton(displayName(type), dialog);
        choice->setObjectName(QStringLiteral("typeChoice"));
        choice->setProperty("sectionType", type);
        theme::setRole(choice, "choiceButton");
        // The dialog is the context, so the connection goes with it; the type is applied before
        // the dialog closes.
        connect(choice, &QPushButton::clicked, dialog, [this, dialog, sectionId, type] {
            chooseType(sectionId, type);
            dialog->close();
        });
        layout->addWidget(choice);
    }
    auto *cancel = new QPushButton(globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addWidget(cancel, 0, Qt::AlignRight);
    _dialog = dialog;
    // open() shows the dialog window-modal and returns at once, without the nested event loop that
    // exec() would run.
    dialog->open();
}

void DashBoardLayoutPage::chooseType(const QString &sectionId, const QString &type)
{
    // When setType returns false, neither the tile nor the host is touched; the tile lookup is
    // checked here, unlike in the constructor.
    if (!HdmiLayout::setType(_sections, sectionId, type))
        return;
    if (LayoutSectionTile *tile = _tiles.value(sectionId))
        tile->setTypeName(displayName(type), true);
    // Only this one item is sent; the full layout goes out through Save Layout.
    reportWhenDone(_api.notifyDashboardLayoutItem(_scene, sectionId, type));
}

void DashBoardLayoutPage::saveLayout()
{
    // Save and Clear both act on the scene that is selected at the moment of the tap.
    reportWhenDone(_api.setDashboardLayoutConfig(_scene, _sections));
}

void DashBoardLayoutPage::clearLayout()
{
    reportWhenDone(_api.clearDashboardLayoutConfig(_scene));
}

// Takes ownership of the pending call and awaits it. The QPointer notices if the page was deleted
// in the meantime, and then the outcome is dropped instead of being reported on a dead widget.
QCoro::Task<void> DashBoardLayoutPage::reportWhenDone(QCoro::Task<DashboardLayoutApi::Outcome> call)
{
    QPointer<QWidget> self(this);
    const DashboardLayoutApi::Outcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    report(outcome);
}

void DashBoardLayoutPage::report(const DashboardLayoutApi::Outcome &outcome)
{
    // Accepted outcomes stay silent; only a refusal is reported.
    if (outcome.accepted)
        return;
    // The choice stays on screen (changes are not rolled back), but the
    // operator learns that the host's screen does not show it.
    SnackBarRequest request;
    // With the reason "busy", the English text reads "The host refused the layout: busy".
    request.text = globals::tr(QStringLiteral("主机未接受布局"), QStringLiteral("The host refused the layout"))
                   + globals::tr(QStringLiteral("："), QStringLiteral(": ")) + outcome.reason;
    request.durationMs = 4000;
    request.tone = SnackTone::Red;
    globals::showSnackBar(request, this);
}
