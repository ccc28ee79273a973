/*
 * Runs a dashboard console with four tabs (web screen, HDMI 3D assets, HDMI layout, HDMI alarm
 * effects) on one header strip whose tab capsules switch a stacked widget. The assets tab follows
 * a two-step flow: a zip package is picked into _selected, uploaded with progress through
 * AssetUploader, then analysed on the host, and the resulting document's components feed _editor
 * and the ComponentEditorView. Component edits travel to the host through _api and are copied back
 * into _document->elementViewInfos from the editor, so the two stay alike. Every visible state is
 * rebuilt by redraw from the member fields, and each tab registers a closure in _texts that
 * retranslate replays when the language changes.
 */
#include "pages/DashBoardPage.h"

#include "pages/DashBoardLayoutPage.h"
#include "pages/WebLargeScreenPage.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include "app/Session.h"
#include "app/Globals.h"
#include "cards/CardWidgets.h"
#include "device/DeviceStore.h"
#include "dialogs/ScreenDialogs.h"
#include "net/HttpService.h"
#include "pages/ComponentEditorView.h"
#include "util/Log.h"
#include "widgets/ImageUploadButton.h"
#include "widgets/Icons.h"
#include "theme/Theme.h"

namespace {


// The label starts empty; its text is filled in by the owning tab's closure in _texts.
QLabel *sectionTitle(QWidget *parent)
{
    auto *label = new QLabel(parent);
    theme::setRole(label, "sectionHeading");
    return label;
}

// Both the object name and the theme role are set, so a style rule keyed on either one matches the
// card.
QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("card"));
    theme::setRole(frame, "card");
    return frame;
}

// The icon comes from the parent's style, so parent must not be null.
QToolButton *titleIcon(QStyle::StandardPixmap which, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(which));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A step button: round number badge, icon and text side by side.
struct StepButton
{
    QPushButton *button;
    QLabel *badge;
    QLabel *icon;
    QLabel *text;
};

// The three labels are created without a parent and then moved into the button. redraw later
// rebuilds a StepButton from findChildren<QLabel *>() and relies on the labels sitting at indexes
// 0, 1 and 2 as badge, icon and text, so this setParent order must be kept.
StepButton stepButton(const QString &number, QWidget *parent)
{
    StepButton s{new QPushButton(parent), new QLabel(number), new QLabel(), new QLabel()};
    s.button->setCursor(Qt::PointingHandCursor);
    s.button->setMinimumHeight(40);
    auto *row = new QHBoxLayout(s.button);
    row->setContentsMargins(10, 4, 14, 4);
    row->setSpacing(8);
    for (QLabel *l : {s.badge, s.icon, s.text}) {
        l->setParent(s.button);
        // Mouse events pass through the labels, so a click anywhere on the row reaches the button.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(l);
    }
    s.badge->setAlignment(Qt::AlignCenter);
    s.badge->setFixedSize(22, 22);
    // Plain text, so a file or step name is never read as rich text.
    s.text->setTextFormat(Qt::PlainText);
    return s;
}

void styleStep(const StepButton &s, bool done, bool enabled)
{
    // The button, badge and text all get the same state value, so the style sheet can colour each
    // part by it.
    const QString state = !enabled ? QStringLiteral("off") : done ? QStringLiteral("done") : QStringLiteral("todo");
    s.button->setEnabled(enabled);
    // Each part names the step's state; setRole re-polishes it for the new one.
    const std::pair<QWidget *, const char *> parts[] = {{s.button, "stepButton"}, {s.badge, "stepBadge"}, {s.text, "stepText"}};
    for (const auto &[part, role] : parts) {
        part->setProperty("state", state);
        theme::setRole(part, role);
    }
}

} // namespace

// _imageBase is computed once from the session's LAN address at construction and handed to the
// component view. A later address change does not update it here.
DashBoardPage::DashBoardPage(AppContext &context, QWidget *parent)
    : QWidget(parent), _context(context), _api(*context.api, *context.http), _imageBase(DashBoardApi::imageBase(context.session->lanIp()))
{
    setObjectName(QStringLiteral("dashBoardPage"));
    setAttribute(Qt::WA_StyledBackground);

    // Builds a filter from the extensions, for example {"zip"} gives "(*.zip)" and {"jpg","png"}
    // gives "(*.jpg *.png)". A cancelled dialog returns an empty path, which becomes nullopt.
    // pickFile and pickPicture call this member rather than the dialog directly, and both check
    // that it is set.
    _pickPath = [this](const QStringList &extensions) -> std::optional<QString> {
        QStringList patterns;
        for (const QString &ext : extensions)
            patterns.append(QStringLiteral("*.") + ext);
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("(") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    // A cancelled save dialog yields an empty string, which saveExport treats as having no chosen
    // place.
    _pickSavePath = [this] {
        return QFileDialog::getSaveFileName(this, QString(), DashBoardApi::exportFileName());
    };

    // The bottom margin of 14 is the page's only outer margin; the side margins come from the
    // header and from the stack.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(12);

    // Title bar on a dark strip (the tab capsules are drawn for one): title,
    // actions at the right, the tab labels below.
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("dashHeader"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(20, 12, 20, 10);
    headerColumn->setSpacing(10);
    auto *titleRow = new QHBoxLayout();
    _title = new QLabel(this);
    theme::setRole(_title, "pageHeading");
    titleRow->addWidget(_title);
    titleRow->addStretch();
    _addComponent = new QPushButton(this);
    _addComponent->setObjectName(QStringLiteral("addComponent"));
    _addComponent->setCursor(Qt::PointingHandCursor);
    theme::setRole(_addComponent, "primaryButton");
    titleRow->addWidget(_addComponent);
    _export = titleIcon(QStyle::SP_ArrowDown, this);
    _export->setObjectName(QStringLiteral("exportConfig"));
    _saveLayout = titleIcon(QStyle::SP_DialogSaveButton, this);
    // The save buttons stay visible but disabled, so the header always shows three icons.
    _saveAlarm = titleIcon(QStyle::SP_FileDialogDetailedView, this);
    // Nothing to save from here yet: the tabs that own those settings save them.
    _saveLayout->setEnabled(false);
    _saveAlarm->setEnabled(false);
    titleRow->addWidget(_export);
    titleRow->addWidget(_saveLayout);
    titleRow->addWidget(_saveAlarm);
    headerColumn->addLayout(titleRow);

    auto *tabRow = new QHBoxLayout();
    tabRow->setSpacing(6);
    // Four capsules, with only the first drawn as selected. The count and order must match the
    // four pages added to _stack below, because a capsule's index in _tabs is used directly as the
    // stack index.
    for (int i = 0; i < 4; ++i) {
        auto *tab = new TabCapsule(QString(), i == 0, this);
        tab->setObjectName(QStringLiteral("tab%1").arg(i));
        tab->setCursor(Qt::PointingHandCursor);
        // The page filters each capsule's events, so a mouse release on any capsule reaches
        // eventFilter and switches tabs.
        tab->installEventFilter(this);
        _tabs.append(tab);
        tabRow->addWidget(tab);
    }
    tabRow->addStretch();
    headerColumn->addLayout(tabRow);
    layout->addWidget(header);

    _stack = new QStackedWidget(this);
    _stack->setContentsMargins(20, 0, 20, 0);
    // Insertion order fixes the indexes 0 to 3 that selectTab and tabPage use. Each create call
    // also pushes its own text closure into _texts before the header's closure below.
    _stack->addWidget(createWebLargeScreenTab());
    _stack->addWidget(createAssetsTab());
    _stack->addWidget(createLayoutTab());
    _stack->addWidget(createAlarmEffectsTab());
    layout->addWidget(_stack, 1);

    // Registered after the tab closures, so retranslate sets the tab texts first and then the
    // header texts.
    _texts.push_back([this] {
        _title->setText(globals::tr(QStringLiteral("数据大屏管理中心"), QStringLiteral("Dashboard Center")));
        _tabs[0]->setLabel(globals::tr(QStringLiteral("Web大屏功能"), QStringLiteral("Web Screen")));
        _tabs[1]->setLabel(globals::tr(QStringLiteral("HDMI 3D素材管理"), QStringLiteral("HDMI 3D Assets")));
        _tabs[2]->setLabel(globals::tr(QStringLiteral("HDMI大屏布局管理"), QStringLiteral("HDMI Layout")));
        _tabs[3]->setLabel(globals::tr(QStringLiteral("HDMI报警特效设置"), QStringLiteral("HDMI Alarm FX")));
        _addComponent->setText(globals::tr(QStringLiteral("添加组件"), QStringLiteral("Add Component")));
        _export->setToolTip(globals::tr(QStringLiteral("导出3D素材配置"), QStringLiteral("Export 3D Config")));
        _saveLayout->setToolTip(globals::tr(QStringLiteral("保存布局修改"), QStringLiteral("Save Layout")));
        _saveAlarm->setToolTip(globals::tr(QStringLiteral("保存报警特效"), QStringLiteral("Save Alarm FX")));
    });

    // Each lambda-free connect takes this as context, so the connection is dropped when the page
    // is destroyed.
    connect(_addComponent, &QPushButton::clicked, this, &DashBoardPage::openCreateDialog);
    connect(_export, &QToolButton::clicked, this, [this] { exportConfiguration(); });
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, &DashBoardPage::retranslate);

    // All text closures exist by now and redraw can reach every assets widget, because the tabs
    // were built above.
    retranslate();
    // The host's current document, once the page is on screen.
    QMetaObject::invokeMethod(this, [this] { readDocument(); }, Qt::QueuedConnection);
}

DashBoardPage::~DashBoardPage() = default;

// Returns null for an index outside 0 to 3, as QStackedWidget::widget does.
QWidget *DashBoardPage::tabPage(int index) const
{
    return _stack->widget(index);
}

void DashBoardPage::selectTab(int index)
{
    // An out-of-range index changes nothing, including _tab.
    if (index < 0 || index >= _tabs.size())
        return;
    _tab = index;
    // Exactly one capsule ends up selected, the one matching the stack's current page.
    for (int i = 0; i < _tabs.size(); ++i)
        _tabs[i]->setSelected(i == index);
    _stack->setCurrentIndex(index);
}

bool DashBoardPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only a button release switches tabs; a press alone does nothing here.
    if (event->type() == QEvent::MouseButtonRelease) {
        // The cast result serves only as a lookup key, so an object that is not a capsule is never
        // used as one; indexOf gives -1 for it and the event goes on to QWidget.
        const qsizetype index = _tabs.indexOf(static_cast<TabCapsule *>(watched));
        if (index >= 0) {
            selectTab(int(index));
            // Consuming the release stops the capsule from handling it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- tabs built elsewhere ------------------------------------------------------------

QWidget *DashBoardPage::createWebLargeScreenTab()
{
    // The web screen tab shares the page's AppContext and is owned by this page.
    return new WebLargeScreenPage(_context, this);
}

QWidget *DashBoardPage::createLayoutTab()
{
    // The layout tab gets its own instance and keeps its scene and section state apart from this
    // page.
    return new DashBoardLayoutPage(_context, this);
}

// --- HDMI 3D assets ------------------------------------------------------------------------

QWidget *DashBoardPage::createAssetsTab()
{
    // Horizontal scrolling is off and the content is resizable, so the assets column always fits
    // the tab's width and scrolls only vertically.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("assetsTab"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("assetsContent"));
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(10);

    _uploadSection = sectionTitle(content);
    column->addWidget(_uploadSection);

    QFrame *upload = card(content);
    auto *uploadColumn = new QVBoxLayout(upload);
    uploadColumn->setContentsMargins(16, 14, 16, 14);
    uploadColumn->setSpacing(10);

    _progressBox = new QWidget(upload);
    _progressBox->setObjectName(QStringLiteral("progressBox"));
    auto *progressColumn = new QVBoxLayout(_progressBox);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    _progressBar = new QProgressBar(_progressBox);
    // The bar counts in thousandths, so updateProgress can map a fraction such as 0.4567 to 456
    // without losing a visible step.
    _progressBar->setRange(0, 1000);
    _progressBar->setTextVisible(false);
    _progressBar->setFixedHeight(8);
    theme::setRole(_progressBar, "thinProgress");
    _progressText = new QLabel(_progressBox);
    progressColumn->addWidget(_progressBar);
    progressColumn->addWidget(_progressText);
    uploadColumn->addWidget(_progressBox);

    auto *row = new QHBoxLayout();
    row->setSpacing(14);
    QColor overlay = theme::color(theme::Role::Accent);
    overlay.setAlpha(77);
    _background = new ImageUploadButton(*_context.http, 280, 158, 8, overlay, upload);
    _background->setObjectName(QStringLiteral("backgroundTile"));
    connect(_background, &QAbstractButton::clicked, this, [this] {
        // The background is uploaded with the layout number as its target id. pickPicture replaces
        // _selected with the chosen picture, so the completion records that picture's path as the
        // document background, and afterwards the file selector shows the picture's name.
        pickPicture(QString::number(layoutNumber()), DashBoardApi::PictureTarget::Background, [this] {
            // Nothing is recorded without an analysed document, but the tile is still redrawn.
            if (_document && _selected)
                _document->backgroundImg = DashBoardApi::picturePath(_selected->name);
            redraw();
        });
    });
    row->addWidget(_background);

    _layoutSelector = new QComboBox(upload);
    _layoutSelector->setObjectName(QStringLiteral("layoutSelector"));
    _layoutSelector->addItems(screenassets::layoutKinds());
    // Index -1 leaves the combo empty so its placeholder shows until the operator picks a layout.
    _layoutSelector->setCurrentIndex(-1);
    _layoutSelector->setMinimumWidth(150);
    // activated fires only on a user's choice, so _layoutIndex changes only through the operator
    // and never through setCurrentIndex.
    connect(_layoutSelector, &QComboBox::activated, this, [this](int index) { _layoutIndex = index; });
    row->addWidget(_layoutSelector);

    _fileSelector = new QPushButton(upload);
    _fileSelector->setObjectName(QStringLiteral("fileSelector"));
    _fileSelector->setCursor(Qt::PointingHandCursor);
    _fileSelector->setMaximumWidth(260);
    connect(_fileSelector, &QPushButton::clicked, this, &DashBoardPage::pickPackage);
    row->addWidget(_fileSelector);

    // The numbers are fixed; redraw sets the step texts and states on every pass.
    const StepButton one = stepButton(QStringLiteral("1"), upload);
    const StepButton two = stepButton(QStringLiteral("2"), upload);
    _step1 = one.button;
    _step1->setObjectName(QStringLiteral("stepUpload"));
    _step2 = two.button;
    _step2->setObjectName(QStringLiteral("stepAnalyze"));
    one.icon->setPixmap(Icons::pixmap(Icons::Name::Cloud, theme::color(theme::Role::Accent), 20));
    two.icon->setPixmap(Icons::pixmap(Icons::Name::Report, theme::color(theme::Role::Accent), 20));
    // The connector has a fixed size and is styled through its "done" property, which redraw sets
    // once a package is uploaded.
    _connector = new QFrame(upload);
    _connector->setObjectName(QStringLiteral("stepConnector"));
    _connector->setFixedSize(28, 3);
    row->addWidget(_step1);
    row->addWidget(_connector);
    row->addWidget(_step2);
    row->addStretch();
    uploadColumn->addLayout(row);

    _uploadedLine = new QLabel(upload);
    _uploadedLine->setObjectName(QStringLiteral("uploadedLine"));
    theme::setRole(_uploadedLine, "okText");
    uploadColumn->addWidget(_uploadedLine);
    column->addWidget(upload);

    _editorSection = sectionTitle(content);
    column->addWidget(_editorSection);

    _componentArea = new QScrollArea(content);
    _componentArea->setObjectName(QStringLiteral("componentArea"));
    _componentArea->setWidgetResizable(true);
    _componentArea->setFrameShape(QFrame::NoFrame);
    _componentView = new ComponentEditorView(_editor, *_context.http, _componentArea);
    _componentView->setObjectName(QStringLiteral("componentList"));
    _componentView->setAttribute(Qt::WA_StyledBackground);
    _componentArea->viewport()->setObjectName(QStringLiteral("componentViewport"));
    _componentView->setImageBase(_imageBase);
    _componentArea->setWidget(_componentView);
    column->addWidget(_componentArea);
    column->addStretch();

    connect(_step1, &QPushButton::clicked, this, [this] {
        // Uploads the picked package with no completion. With nothing picked an empty name is
        // passed, and uploadFileAll then refuses and only shows a notice.
        uploadFileAll(DashBoardApi::packageUpload(_selected ? _selected->name : QString()), {});
    });
    connect(_step2, &QPushButton::clicked, this, &DashBoardPage::analyze);

    // Starting or cancelling an edit only changes local editor state. Saving, deleting and binding
    // are the actions that reach the host.
    connect(_componentView, &ComponentEditorView::editRequested, this, [this](const QString &id) {
        _editor.startEdit(id);
        redraw();
    });
    connect(_componentView, &ComponentEditorView::cancelRequested, this, [this](const QString &id) {
        _editor.cancelEdit(id);
        redraw();
    });
    connect(_componentView, &ComponentEditorView::saveRequested, this,
            [this](const QString &id, qsizetype position) { saveComponent(id, position); });
    connect(_componentView, &ComponentEditorView::deleteRequested, this,
            [this](const QString &id, const QString &parentId, qsizetype position) {
                deleteComponent(id, parentId, position);
            });
    connect(_componentView, &ComponentEditorView::bindingRemoved, this,
            [this](const QString &id, const QString &sensorId) {
                _editor.removeBinding(id, sensorId);
                redraw();
            });
    connect(_componentView, &ComponentEditorView::bindRequested, this, &DashBoardPage::openSensorDialog);
    connect(_componentView, &ComponentEditorView::pictureRequested, this, [this](const QString &id) {
        // The picture's path is taken from _selected after the upload, which pickPicture has set
        // to the picture just chosen.
        pickPicture(id, DashBoardApi::PictureTarget::Component, [this, id] {
            if (_selected)
                _editor.setPicture(id, DashBoardApi::picturePath(_selected->name));
            redraw();
        });
    });

    _texts.push_back([this] {
        _uploadSection->setText(globals::tr(QStringLiteral("大屏文件上传"), QStringLiteral("Screen File Upload")));
        _editorSection->setText(globals::tr(QStringLiteral("大屏素材编辑"), QStringLiteral("Asset Editor")));
        _layoutSelector->setPlaceholderText(globals::tr(QStringLiteral("选择大屏布局"), QStringLiteral("Select Layout")));
        _uploadedLine->setText(globals::tr(QStringLiteral("✅ 文件上传成功"), QStringLiteral("✅ File uploaded")));
    });
    return scroll;
}

// --- HDMI alarm effects -------------------------------------------------------------------

QWidget *DashBoardPage::createAlarmEffectsTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("alarmEffectsTab"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);

    QFrame *box = card(page);
    box->setMaximumWidth(720);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(14, 10, 14, 10);
    _settingsHeader = new QToolButton(box);
    _settingsHeader->setObjectName(QStringLiteral("settingsHeader"));
    _settingsHeader->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _settingsHeader->setAutoRaise(true);
    _settingsHeader->setCursor(Qt::PointingHandCursor);
    _settingsHeader->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    boxColumn->addWidget(_settingsHeader);

    _settingsBody = new QWidget(box);
    _settingsBody->setObjectName(QStringLiteral("settingsBody"));
    auto *bodyColumn = new QVBoxLayout(_settingsBody);
    bodyColumn->setContentsMargins(0, 6, 0, 6);
    bodyColumn->setSpacing(10);
    _loadCache = new QPushButton(_settingsBody);
    _loadCache->setObjectName(QStringLiteral("loadCache"));
    _loadCache->setCursor(Qt::PointingHandCursor);
    _loadCache->setMinimumHeight(40);
    theme::setRole(_loadCache, "primaryButton");
    _clearCache = new QPushButton(_settingsBody);
    _clearCache->setObjectName(QStringLiteral("clearCache"));
    _clearCache->setMinimumHeight(40);
    // The host takes no command that clears its 3D smoke picture cache, so
    // the console cannot do it and does not pretend to.
    _clearCache->setEnabled(false);
    theme::setRole(_clearCache, "button");
    _clearNote = new QLabel(_settingsBody);
    _clearNote->setObjectName(QStringLiteral("clearNote"));
    _clearNote->setWordWrap(true);
    theme::setRole(_clearNote, "note");
    bodyColumn->addWidget(_loadCache);
    bodyColumn->addWidget(_clearCache);
    bodyColumn->addWidget(_clearNote);
    // The body starts collapsed at a maximum height of 0, matching _settingsOpen being false and
    // the right chevron set below.
    _settingsBody->setMaximumHeight(0);
    boxColumn->addWidget(_settingsBody);
    column->addWidget(box);
    column->addStretch();

    connect(_settingsHeader, &QToolButton::clicked, this, [this] {
        // Toggles open and closed, animating maximumHeight from wherever it is now toward the
        // body's size hint or toward 0.
        _settingsOpen = !_settingsOpen;
        _settingsHeader->setIcon(Icons::icon(_settingsOpen ? Icons::Name::ChevronLeft : Icons::Name::ChevronRight,
                                             theme::color(theme::Role::MutedText)));
        auto *animation = new QPropertyAnimation(_settingsBody, "maximumHeight", _settingsBody);
        animation->setDuration(200);
        animation->setStartValue(_settingsBody->maximumHeight());
        animation->setEndValue(_settingsOpen ? _settingsBody->sizeHint().height() : 0);
        // The direction is captured when the click happens; the finished handler checks it against
        // the current _settingsOpen, so a close clicked during an opening animation is not undone
        // when that animation ends.
        const bool opening = _settingsOpen;
        connect(animation, &QPropertyAnimation::finished, _settingsBody, [this, opening] {
            // Open, the body takes whatever height its contents need.
            if (opening && _settingsOpen)
                _settingsBody->setMaximumHeight(QWIDGETSIZE_MAX);
        });
        // The animation is a child of the body and deletes itself when it stops, so repeated
        // clicks leave no animations behind.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
    _settingsHeader->setIcon(Icons::icon(Icons::Name::ChevronRight, theme::color(theme::Role::MutedText)));
    connect(_loadCache, &QPushButton::clicked, this, &DashBoardPage::loadSmokeCache);

    _texts.push_back([this] {
        _settingsHeader->setText(globals::tr(QStringLiteral("可视化3D大屏设置"), QStringLiteral("3D Screen Settings")));
        _loadCache->setText(globals::tr(QStringLiteral("下载并缓存3D烟感图片"), QStringLiteral("Load 3D Cache")));
        _clearCache->setText(globals::tr(QStringLiteral("立即清理3D烟感缓存"), QStringLiteral("Clear 3D Cache")));
        _clearNote->setText(globals::tr(QStringLiteral("动环主机不提供清理3D烟感缓存的命令，暂不能从控制台清理。"),
                                        QStringLiteral("The host offers no command to clear its 3D smoke cache, so it "
                                                       "cannot be cleared from the console.")));
    });
    return page;
}

void DashBoardPage::loadSmokeCache()
{
    // requestSmokeCache sends through the context's push-text sender; a false result is reported
    // as the push connection being closed.
    if (DashBoardApi::requestSmokeCache(_context.sendPushText)) {
        globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("✅ 3D烟感缓存加载成功"),
                                                          QStringLiteral("✅ 3D smoke cache loaded"))},
                              this);
        return;
    }
    globals::showSnackBar(
        SnackBarRequest{globals::tr(QStringLiteral("❌ 缓存加载失败"), QStringLiteral("❌ Cache load failed"))
                            + QStringLiteral("：")
                            + globals::tr(QStringLiteral("推送连接未打开"), QStringLiteral("the push connection is not open")),
                        0, SnackTone::Red},
        this);
}

// --- drawing -------------------------------------------------------------------------------

void DashBoardPage::retranslate()
{
    // Replays every registered closure, then redraws so that texts set in redraw, such as the step
    // and file selector labels, follow the language too.
    for (const auto &apply : _texts)
        apply();
    redraw();
}

void DashBoardPage::updateProgress()
{
    // The box shows only while an upload is running. For _progress 0.4567 the bar reads 456 of
    // 1000 and the text reads 45.7%.
    _progressBox->setVisible(_uploading);
    _progressBar->setValue(int(_progress * 1000));
    _progressText->setText(globals::tr(QStringLiteral("上传进度"), QStringLiteral("Upload progress")) + QStringLiteral("：")
                           + QString::number(_progress * 100, 'f', 1) + QStringLiteral("%"));
}

void DashBoardPage::redraw()
{
    updateProgress();
    // The background tile is shown only once a document exists. An empty backgroundImg clears the
    // picture instead of pointing it at the bare image base.
    _background->setVisible(_document.has_value());
    if (_document)
        _background->setPictureUrl(_document->backgroundImg.isEmpty() ? QString()
                                                                        : QString(_imageBase + _document->backgroundImg));

    if (_selected) {
        _fileSelector->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
        _fileSelector->setText(_selected->name);
        // The "missing" property drives the style sheet. Unpolishing and polishing afterwards is
        // what makes Qt re-read a changed dynamic property.
        _fileSelector->setProperty("missing", false);
    } else {
        _fileSelector->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
        _fileSelector->setText(globals::tr(QStringLiteral("选择上传文件"), QStringLiteral("Select File")));
        _fileSelector->setProperty("missing", true);
    }
    _fileSelector->style()->unpolish(_fileSelector);
    _fileSelector->style()->polish(_fileSelector);

    const auto texts = [this](QPushButton *button) { return button->findChildren<QLabel *>(); };
    const QList<QLabel *> one = texts(_step1);
    const QList<QLabel *> two = texts(_step2);
    // The check against three labels guards the indexing below if a button's children differ from
    // what stepButton built.
    if (one.size() == 3 && two.size() == 3) {
        one[2]->setText(globals::tr(QStringLiteral("上传文件到动环主机"), QStringLiteral("Upload to host")));
        two[2]->setText(globals::tr(QStringLiteral("解析文件"), QStringLiteral("Analyse file")));
        // Step one is enabled once a file is picked and shown done after an upload. Step two is
        // enabled only after an upload and is never shown as done.
        styleStep(StepButton{_step1, one[0], one[1], one[2]}, _uploaded, _selected.has_value());
        styleStep(StepButton{_step2, two[0], two[1], two[2]}, false, _uploaded);
        // A button does not size itself by a layout of its own.
        for (QPushButton *step : {_step1, _step2})
            step->setMinimumWidth(step->layout()->sizeHint().width());
    }
    _connector->setProperty("done", _uploaded);
    _connector->style()->unpolish(_connector);
    _connector->style()->polish(_connector);
    _uploadedLine->setVisible(_uploaded);

    _componentArea->setVisible(!_editor.components().isEmpty());
    const QWidget *top = window();
    // The component area takes 65 percent of the window's height with a floor of 200 pixels. For
    // example, a window 800 high gives 520, and one 250 high gives 162, which is raised to 200.
    _componentArea->setFixedHeight(std::max(200, int((top ? top->height() : height()) * 0.65)));
    _componentView->redraw();
}

// --- files and uploads ------------------------------------------------------------------------

std::optional<screenassets::PickedFileResult> DashBoardPage::pickFile(const QStringList &extensions)
{
    // Without a picker, or on a cancelled dialog, nothing happens. A read failure shows
    // readPickedFile's own message and leaves _selected unchanged.
    const std::optional<QString> path = _pickPath ? _pickPath(extensions) : std::nullopt;
    if (!path || path->isEmpty())
        return std::nullopt;
    const screenassets::PickedFileRead read = screenassets::readPickedFile(*path);
    if (!read.file) {
        globals::showSnackBar(SnackBarRequest{read.error, 0, SnackTone::Red}, this);
        return std::nullopt;
    }
    return read.file;
}

void DashBoardPage::pickPackage()
{
    const auto file = pickFile({QStringLiteral("zip")});
    if (!file)
        return;
    // A new package replaces the current selection; _uploaded keeps its value.
    _selected = file;
    redraw();
}

void DashBoardPage::pickPicture(QString targetId, DashBoardApi::PictureTarget target, std::function<void()> completion)
{
    // The picker filter lists only these image extensions.
    const QStringList kinds = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                               QStringLiteral("gif"), QStringLiteral("webp")};
    const std::optional<QString> path = _pickPath ? _pickPath(kinds) : std::nullopt;
    if (!path || path->isEmpty())
        return;
    // Refused by name before anything is read or sent.
    if (screenassets::containsChinese(QFileInfo(*path).fileName())) {
        globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("文件不能以中文命名"),
                                                          QStringLiteral("File name cannot contain Chinese"))},
                              this);
        return;
    }
    const screenassets::PickedFileRead read = screenassets::readPickedFile(*path);
    if (!read.file) {
        globals::showSnackBar(SnackBarRequest{read.error, 0, SnackTone::Red}, this);
        return;
    }
    // The picture becomes the selection before the upload starts, because uploadFileAll sends
    // whatever _selected holds.
    _selected = read.file;
    redraw();
    uploadFileAll(DashBoardApi::pictureUpload(_selected->name, targetId, target, layoutNumber()), std::move(completion));
}

QCoro::Task<void> DashBoardPage::uploadFileAll(DashBoardApi::Upload upload, std::function<void()> completion)
{
    // Without a selection, or with an empty file, the upload is refused with a notice and no state
    // changes.
    if (!_selected || _selected->bytes.isEmpty()) {
        globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("请选择文件"), QStringLiteral("Please select a file"))},
                              this);
        co_return;
    }
    _uploading = true;
    _progress = 0.0;
    redraw();

    // The bytes are taken at the start, so a selection changed during the await does not change
    // what is being sent.
    const QByteArray bytes = _selected->bytes;
    auto *uploader = new AssetUploader(_context.http->networkAccessManager(), this);
    uploader->setTimeoutMs(_uploadTimeoutMs);
    connect(uploader, &AssetUploader::progress, this, [this](double fraction) {
        // Progress reports that arrive after the upload has ended are ignored, so a late one
        // cannot move the bar back.
        if (!_uploading)
            return;
        _progress = fraction;
        updateProgress();
    });
    QPointer<DashBoardPage> self(this);
    const AssetUploader::Outcome outcome =
        co_await uploader->upload(DashBoardApi::uploadUrl(_context.session->lanIp()), upload.functionId, upload.properties, upload.fileName, bytes);
    // The page may be gone after the await; the guard stops any member access. The uploader is a
    // child of the page and goes with it.
    if (!self)
        co_return;
    uploader->deleteLater();
    // On failure the progress box hides and _uploaded keeps its earlier value.
    if (!outcome.ok) {
        _uploading = false;
        redraw();
        globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("上传失败"), QStringLiteral("Upload failed"))
                                              + QStringLiteral("：") + outcome.error},
                              this);
        co_return;
    }
    _uploaded = true;
    _uploading = false;
    _progress = 1.0;
    redraw();
    // The completion runs only after this settle wait, so an upload whose settleMs is zero or
    // negative finishes without calling it. A non-negative _replaceSettleMs replaces the upload's
    // own wait length.
    if (upload.settleMs > 0) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(_replaceSettleMs >= 0 ? _replaceSettleMs : upload.settleMs));
        if (!self)
            co_return;
        if (completion)
            completion();
    }
}

void DashBoardPage::analyze()
{
    // The callback holds only a weak pointer, so a reply that arrives after the page is destroyed
    // is dropped.
    _api.analyze(this, [self = QPointer<DashBoardPage>(this)](const DashBoardApi::Analysis &analysis) {
        if (!self)
            return;
        if (!analysis.document) {
            // A reply that did not convert leaves everything as it was.
            if (analysis.neitherTextNorObject)
                self->redraw();
            return;
        }
        // A converted document replaces both _document and the editor's component list.
        self->_document = analysis.document;
        self->_editor.setComponents(analysis.document->elementViewInfos);
        self->redraw();
    });
}

// The page's own read when it opens: nobody asked for it, so its outcome is
// not reported (a success notice on every host or channel switch says
// nothing; a failure has its cause told where it belongs).
QCoro::Task<void> DashBoardPage::readDocument()
{
    QPointer<DashBoardPage> self(this);
    // The outcome is applied just as in analyze.
    const DashBoardApi::Analysis analysis = co_await _api.reread();
    if (!self)
        co_return;
    if (analysis.document) {
        _document = analysis.document;
        _editor.setComponents(analysis.document->elementViewInfos);
        redraw();
    } else if (analysis.neitherTextNorObject) {
        redraw();
    }
    // Marked as read and signalled whether or not a document came back, so a listener is not left
    // waiting after a failed read.
    _documentRead = true;
    emit documentRead();
}

// --- export -----------------------------------------------------------------------------------

QCoro::Task<void> DashBoardPage::exportConfiguration()
{
    QPointer<DashBoardPage> self(this);
    // The host is first asked to build the export for the current layout number; if it does not
    // accept, nothing is downloaded and nothing is shown here.
    const bool accepted = co_await _api.exportConfiguration(layoutNumber());
    if (!self || !accepted)
        co_return;
    // The export is fetched in a second call, once the host has accepted the first.
    const DashBoardApi::Download download = co_await _api.downloadExport();
    if (!self)
        co_return;
    if (!download.ok) {
        globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("下载失败"), QStringLiteral("Download failed"))
                                              + QStringLiteral("：") + download.error},
                              this);
        co_return;
    }
    saveExport(download.bytes);
}

void DashBoardPage::saveExport(const QByteArray &bytes)
{
    QString path = _pickSavePath ? _pickSavePath() : QString();
    // A write counts as done only when the file opens and every byte is written.
    const auto write = [&bytes](const QString &target) {
        QFile file(target);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    // Both a cancelled save dialog and a failed write fall back to a file in the cache directory.
    // If that fails too, the path is reported and _lastSavedPath keeps its earlier value.
    if (path.isEmpty() || !write(path)) {
        // Without a chosen place the file still lands somewhere findable.
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(cache);
        path = screenassets::fallbackSavePath(cache);
        if (!write(path)) {
            globals::showSnackBar(SnackBarRequest{globals::tr(QStringLiteral("下载失败"), QStringLiteral("Download failed"))
                                                  + QStringLiteral("：") + path,
                                                  0, SnackTone::Red},
                                  this);
            return;
        }
    }
    _lastSavedPath = path;
    logLine(QStringLiteral("3D config saved to ") + path);
}

// --- component editor ------------------------------------------------------------------------

void DashBoardPage::openCreateDialog()
{
    // The dialog starts from _draft and updates it on every text change, so a dialog that was
    // closed without confirming reopens with the operator's input.
    auto *dialog = new ComponentCreateDialog(_draft, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &ComponentCreateDialog::textsChanged, this, [this](const QStringList &texts) { _draft = texts; });
    connect(dialog, &ComponentCreateDialog::confirmed, this,
            [this](const QString &name, double x, double y, double width, double height) {
                addComponent(screenassets::componentFromDraft(name, x, y, width, height, layoutNumber()));
            });
    // open() shows the dialog window-modal without blocking; it deletes itself when closed.
    dialog->open();
}

QCoro::Task<void> DashBoardPage::addComponent(ElementViewInfo component)
{
    QPointer<DashBoardPage> self(this);
    // The editor gets the component only after the host reports success; a refused add leaves the
    // local list unchanged.
    const ReplyValue reply = co_await _api.addComponent(component);
    if (!self || !reply.isSucceed())
        co_return;
    _editor.append(component);
    if (_document)
        _document->elementViewInfos = _editor.components();
    redraw();
}

QCoro::Task<void> DashBoardPage::saveComponent(QString componentId, qsizetype position)
{
    // The save is applied locally before the host answers. If commitSave returns nothing, nothing
    // is sent to the host.
    const std::optional<ElementViewInfo> saved = _editor.commitSave(componentId, position);
    if (!saved)
        co_return;
    if (_document)
        _document->elementViewInfos = _editor.components();
    redraw();
    QPointer<DashBoardPage> self(this);
    const ReplyValue reply = co_await _api.saveComponent(*saved);
    if (!self)
        co_return;
    // On a refusal, the editor is reloaded from a fresh read of the host's document, which
    // replaces the values just saved locally.
    if (DashBoardApi::saveRefused(reply)) {
        // The host kept its own values: say so and show what it holds.
        globals::showSnackBar(
            SnackBarRequest{globals::tr(QStringLiteral("保存失败"), QStringLiteral("Save failed")) + QStringLiteral("：")
                                + (reply.isError() ? reply.errorMessage() : reply.textForm()),
                            0, SnackTone::Red},
            this);
        // Quietly: the refusal was just told, and no success notice may follow it.
        const DashBoardApi::Analysis held = co_await _api.reread();
        if (!self || !held.document)
            co_return;
        _document = held.document;
        _editor.refreshComponents(held.document->elementViewInfos);
        redraw();
    }
}

// The host deletes first. The local copy is removed only after success, and only when removeAt
// finds the component at the given position.
QCoro::Task<void> DashBoardPage::deleteComponent(QString componentId, QString parentId, qsizetype position)
{
    QPointer<DashBoardPage> self(this);
    const ReplyValue reply = co_await _api.deleteComponent(componentId, parentId);
    if (!self || !reply.isSucceed())
        co_return;
    if (_editor.removeAt(position, componentId)) {
        if (_document)
            _document->elementViewInfos = _editor.components();
        redraw();
    }
}

void DashBoardPage::openSensorDialog(const QString &componentId)
{
    QList<SelectableItem> items;
    const auto &palette = screenassets::sensorPalette();
    const auto &devices = _context.devices->deviceDetailCustoms();
    // Colours cycle through the palette by device index: with three colours, devices 0 to 4 get
    // colours 0, 1, 2, 0, 1. Each item starts with 1.0 and false.
    for (qsizetype i = 0; i < devices.size(); ++i)
        items.append(SelectableItem{devices.at(i).deviceDetail.id, devices.at(i).deviceDetail.name,
                                    QColor::fromRgba(palette.at(i % palette.size())), 1.0, false});
    auto *dialog = new SelectionDialog(items, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Accepting replaces the component's bindings with exactly the chosen items. The change stays
    // in the editor and the document copy, and no host call is made here.
    connect(dialog, &QDialog::accepted, this, [this, dialog, componentId] {
        QList<BindDevices> chosen;
        for (const SelectableItem &item : dialog->chosen())
            chosen.append(BindDevices{item.id, item.name, quint32(item.color.rgba()), item.size});
        _editor.replaceBindings(componentId, chosen);
        if (_document)
            _document->elementViewInfos = _editor.components();
        redraw();
    });
    dialog->open();
}
