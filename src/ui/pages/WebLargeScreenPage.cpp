/*
 * Builds the web large screen tab: a toolbar for the background picture and its fit, a canvas of
 * placed sensor cards, and a side list of the devices in the device store. Clicking a list row
 * places a card, tapping a card asks to remove it, and dropping a card moves it. The placed
 * sensors, the background and its fit are read from platform storage at construction and written
 * back after each change. A refresh timer re-resolves cards against the store and a blink timer
 * drives the alarm red, but both run only while the page or the wall window is visible. Wall mode
 * moves the canvas into a frameless full-screen window of its own, and Escape, a double click on
 * an empty spot or closing that window brings it back.
 */
#include "pages/WebLargeScreenPage.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"
#include "storage/PlatformStorage.h"
#include "theme/DialogKit.h"
#include "theme/Theme.h"
#include "util/Log.h"
#include "widgets/Icons.h"

namespace {

// Default periods of the refresh and blink timers; setTimings replaces them.
constexpr int RefreshMs = 2000;
constexpr int BlinkMs = 500;
constexpr int ListWidth = 220;
constexpr int ToolbarHeight = 50;
// A floor plan never needs more pixels than a wall display has; larger
// pictures are read scaled down instead of held at full size.
constexpr int MaxPictureEdge = 4096;

using theme::Role;

// Reads a picture, scaled down when either edge is beyond MaxPictureEdge.
QImage readPicture(const QByteArray &bytes)
{
    // The reader is given a buffer over the bytes so that size() can read the picture header
    // without decoding the whole picture.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // An unreadable header gives an invalid size, and the picture is then read as it is. For
    // example, 8000×2000 scales to 4096×1024, because KeepAspectRatio fits the longer edge and
    // keeps the 4:1 ratio.
    if (size.isValid() && (size.width() > MaxPictureEdge || size.height() > MaxPictureEdge))
        reader.setScaledSize(size.scaled(MaxPictureEdge, MaxPictureEdge, Qt::KeepAspectRatio));
    // On failure this is a null QImage, which applyBackground passes on unchanged.
    return reader.read();
}

} // namespace

// ---------------------------------------------------------------------------
// Page

WebLargeScreenPage::WebLargeScreenPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , _store(*context.devices)
    , _storage(*context.storage)
{
    // Default picker, which setImagePicker can replace. A cancelled dialog yields no pick, and a
    // file over the bound on disk comes back with its name and size but empty bytes.
    _picker = [this]() -> std::optional<PickedImage> {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("*.jpg *.jpeg *.png *.gif *.webp"));
        if (path.isEmpty())
            return std::nullopt;
        PickedImage picked;
        const QFileInfo info(path);
        picked.fileName = info.fileName();
        picked.size = info.size();
        if (picked.size <= WebScreen::MaxBackgroundBytes) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                picked.bytes = file.read(WebScreen::MaxBackgroundBytes + 1);
        }
        return picked;
    };

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto *toolbar = new QFrame(left);
    toolbar->setObjectName(QStringLiteral("webScreenToolbar"));
    toolbar->setFixedHeight(ToolbarHeight);
    theme::setRole(toolbar, "header");
    auto *bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(10, 0, 10, 0);
    bar->setSpacing(6);
    _upload = new QPushButton(toolbar);
    _upload->setObjectName(QStringLiteral("uploadBackground"));
    theme::setRole(_upload, "primaryButton");
    connect(_upload, &QPushButton::clicked, this, &WebLargeScreenPage::chooseBackground);
    bar->addWidget(_upload);
    bar->addSpacing(10);
    _fitLabel = new QLabel(toolbar);
    bar->addWidget(_fitLabel);
    // This order must match the index order of _fitButtons, updateToolbar and the texts set in
    // retranslate.
    const BackgroundFit fits[3] = {BackgroundFit::Contain, BackgroundFit::Cover, BackgroundFit::Fill};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(toolbar);
        button->setObjectName(QStringLiteral("fit_") + WebScreen::fitName(fits[i]));
        button->setCheckable(true);
        theme::setRole(button, "button");
        const BackgroundFit fit = fits[i];
        // Each button captures its own fit by value, so the loop variable is not shared.
        connect(button, &QPushButton::clicked, this, [this, fit] { setFit(fit); });
        bar->addWidget(button);
        _fitButtons[i] = button;
    }
    _clearBackground = new QToolButton(toolbar);
    _clearBackground->setObjectName(QStringLiteral("clearBackground"));
    _clearBackground->setIcon(Icons::icon(Icons::Name::Trash, theme::color(Role::Alarm)));
    _clearBackground->setAutoRaise(true);
    connect(_clearBackground, &QToolButton::clicked, this, &WebLargeScreenPage::clearBackground);
    bar->addWidget(_clearBackground);
    bar->addStretch();
    _hint = new QLabel(toolbar);
    theme::setRole(_hint, "muted");
    bar->addWidget(_hint);
    _wallButton = new QToolButton(toolbar);
    _wallButton->setObjectName(QStringLiteral("wallMode"));
    _wallButton->setIcon(Icons::icon(Icons::Name::Fullscreen, theme::color(Role::MutedText)));
    _wallButton->setAutoRaise(true);
    connect(_wallButton, &QToolButton::clicked, this, [this] { setWallMode(!isWallMode()); });
    bar->addWidget(_wallButton);
    leftLayout->addWidget(toolbar);

    _canvasHolder = new QWidget(left);
    auto *holderLayout = new QVBoxLayout(_canvasHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // The canvas is built over _sensors, and every change to the length or order of that list is
    // followed by sensorsReset.
    _canvas = new WebScreenCanvas(_sensors, _canvasHolder);
    holderLayout->addWidget(_canvas);
    leftLayout->addWidget(_canvasHolder, 1);
    outer->addWidget(left, 1);

    auto *listPanel = new QFrame(this);
    listPanel->setObjectName(QStringLiteral("sensorPanel"));
    listPanel->setFixedWidth(ListWidth);
    auto *listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto *header = new QWidget(listPanel);
    header->setFixedHeight(ToolbarHeight);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 0, 6, 0);
    auto *headerIcon = new QLabel(header);
    headerIcon->setPixmap(Icons::pixmap(Icons::Name::Sensor, theme::color(Role::AccentHover), 20));
    headerLayout->addWidget(headerIcon);
    _listTitle = new QLabel(header);
    theme::setRole(_listTitle, "cardTitle");
    headerLayout->addWidget(_listTitle, 1);
    _refreshList = new QToolButton(header);
    _refreshList->setObjectName(QStringLiteral("refreshList"));
    _refreshList->setIcon(Icons::icon(Icons::Name::Refresh, theme::color(Role::MutedText), 20));
    _refreshList->setAutoRaise(true);
    headerLayout->addWidget(_refreshList);
    listLayout->addWidget(header);
    _listStack = new QStackedWidget(listPanel);
    _noSensors = new QLabel(_listStack);
    _noSensors->setObjectName(QStringLiteral("noSensors"));
    _noSensors->setAlignment(Qt::AlignCenter);
    theme::setRole(_noSensors, "muted");
    _listStack->addWidget(_noSensors);
    _list = new QListView(_listStack);
    _list->setObjectName(QStringLiteral("sensorList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setUniformItemSizes(true);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _model = new SensorListModel(_store, _list);
    _list->setModel(_model);
    _list->setItemDelegate(SensorListModel::createRowDelegate(_list));
    _listStack->addWidget(_list);
    listLayout->addWidget(_listStack, 1);
    outer->addWidget(listPanel);

    // The device id comes from IdRole, and placeDevice ignores an id that the store no longer
    // holds.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        placeDevice(index.data(SensorListModel::IdRole).toString());
    });
    // This only repaints the visible rows; it asks the store for nothing.
    connect(_refreshList, &QToolButton::clicked, _list->viewport(), qOverload<>(&QWidget::update));
    // Stack page 0 is the "no sensors" label and page 1 is the list, following the order of the
    // addWidget calls above.
    const auto updateListStack = [this] { _listStack->setCurrentIndex(_store.size() == 0 ? 0 : 1); };
    connect(&_store, &DeviceStore::listReplaced, this, updateListStack);
    updateListStack();
    // The list that arrives after the page was created resolves the cards
    // that were waiting for it at once, not two seconds later.
    connect(&_store, &DeviceStore::listReplaced, this, &WebLargeScreenPage::refreshTick);

    connect(_canvas, &WebScreenCanvas::cardTapped, this, &WebLargeScreenPage::askRemoval);
    connect(_canvas, &WebScreenCanvas::cardDropped, this, &WebLargeScreenPage::moveCard);

    // Neither timer is started here; updateTimers starts them once the page is shown.
    _refreshTimer = new QTimer(this);
    _refreshTimer->setInterval(RefreshMs);
    connect(_refreshTimer, &QTimer::timeout, this, &WebLargeScreenPage::refreshTick);
    _blinkTimer = new QTimer(this);
    _blinkTimer->setInterval(BlinkMs);
    connect(_blinkTimer, &QTimer::timeout, this, &WebLargeScreenPage::blinkTick);

    // Loading comes after every widget exists, because the loaders push into _canvas. retranslate
    // must run last, since it sets every text and calls updateToolbar.
    loadBackground();
    loadSensors();
    retranslate();
    connect(&globals::languageNotifier(), &LanguageNotifier::languageChanged, this, [this] { retranslate(); });
}

WebLargeScreenPage::~WebLargeScreenPage()
{
    // The wall window is a window of its own, not a child of the page.
    delete _wall;
}

// The result points into the store. placeDevice copies the entry at once instead of keeping the
// pointer.
const DeviceDetailCustom *WebLargeScreenPage::lookup(const QString &deviceId) const
{
    const qsizetype index = _store.indexOf(deviceId);
    return index < 0 ? nullptr : &_store.at(index);
}

void WebLargeScreenPage::retranslate()
{
    _upload->setText(globals::tr(QStringLiteral("上传背景"), QStringLiteral("Upload BG")));
    _fitLabel->setText(globals::tr(QStringLiteral("填充:"), QStringLiteral("Fit:")));
    _fitButtons[0]->setText(globals::tr(QStringLiteral("适应"), QStringLiteral("Contain")));
    _fitButtons[1]->setText(globals::tr(QStringLiteral("覆盖"), QStringLiteral("Cover")));
    _fitButtons[2]->setText(globals::tr(QStringLiteral("拉伸"), QStringLiteral("Fill")));
    _clearBackground->setToolTip(globals::tr(QStringLiteral("清除背景"), QStringLiteral("Clear BG")));
    _hint->setText(globals::tr(QStringLiteral("拖动传感器到画布上，点击传感器删除"),
                               QStringLiteral("Drag sensors onto the canvas, tap to remove")));
    _wallButton->setToolTip(globals::tr(QStringLiteral("全屏展示（Esc 退出）"), QStringLiteral("Full screen (Esc to leave)")));
    _listTitle->setText(globals::tr(QStringLiteral("传感器列表"), QStringLiteral("Sensor List")));
    _refreshList->setToolTip(globals::tr(QStringLiteral("刷新"), QStringLiteral("Refresh")));
    _noSensors->setText(globals::tr(QStringLiteral("暂无传感器"), QStringLiteral("No sensors")));
    // Cards carry texts of their own.
    _canvas->sensorsReset();
    updateToolbar();
}

void WebLargeScreenPage::updateToolbar()
{
    // The fit controls and the clear button appear only with a background. The checked state still
    // follows _fit while they are hidden.
    const bool present = !_background.isEmpty();
    _fitLabel->setVisible(present);
    const BackgroundFit fits[3] = {BackgroundFit::Contain, BackgroundFit::Cover, BackgroundFit::Fill};
    for (int i = 0; i < 3; ++i) {
        _fitButtons[i]->setVisible(present);
        _fitButtons[i]->setChecked(fits[i] == _fit);
    }
    _clearBackground->setVisible(present);
}

// An empty _background gives setBackground(false, null image). A data URL that fails to decode, or
// a picture that cannot be read, still counts as present but comes with a null image.
void WebLargeScreenPage::applyBackground()
{
    QImage picture;
    if (!_background.isEmpty()) {
        if (const std::optional<QByteArray> bytes = WebScreen::decodeDataUrl(_background))
            picture = readPicture(*bytes);
    }
    _canvas->setBackground(!_background.isEmpty(), picture);
    _canvas->setFit(_fit);
    updateToolbar();
}

// The fit is read only when a background exists, so a stored fit without a picture is ignored and
// _fit keeps its default of Contain.
void WebLargeScreenPage::loadBackground()
{
    _background = LocalStorageHelper::get(_storage, QLatin1String(WebScreen::BackgroundKey)).value_or(QString());
    if (!_background.isEmpty()) {
        if (const std::optional<QString> fit = LocalStorageHelper::get(_storage, QLatin1String(WebScreen::FitKey)))
            _fit = WebScreen::fitFromName(*fit);
    }
    applyBackground();
}

void WebLargeScreenPage::loadSensors()
{
    // A missing key becomes empty text, which readPlacedSensors parses like any other text.
    const QString text = LocalStorageHelper::get(_storage, QLatin1String(WebScreen::SensorsKey)).value_or(QString());
    WebScreen::LoadResult result
        = WebScreen::readPlacedSensors(text, [this](const QString &id) { return lookup(id); });
    // Errors are only logged; whatever sensors the result still holds replace the current list.
    if (!result.error.isEmpty())
        logLine(QStringLiteral("Error loading placed sensors: ") + result.error);
    _sensors = std::move(result.sensors);
    _canvas->sensorsReset();
}

void WebLargeScreenPage::storeSensors()
{
    // The whole list is written on every change, not only the changed card.
    LocalStorageHelper::set(_storage, QLatin1String(WebScreen::SensorsKey), WebScreen::writePlacedSensors(_sensors));
}

void WebLargeScreenPage::storeBackground()
{
    LocalStorageHelper::set(_storage, QLatin1String(WebScreen::BackgroundKey), _background);
    LocalStorageHelper::set(_storage, QLatin1String(WebScreen::FitKey), WebScreen::fitName(_fit));
}

// The same device can be placed more than once, and each placement adds a new card.
void WebLargeScreenPage::placeDevice(const QString &deviceId)
{
    const DeviceDetailCustom *device = lookup(deviceId);
    if (!device)
        return;
    PlacedSensor placed;
    placed.sensor = *device;
    // The position depends on the count before the append, so the third card gets placementFor(2).
    const QPointF at = WebScreen::placementFor(_sensors.size());
    placed.left = at.x();
    placed.top = at.y();
    _sensors.append(placed);
    _canvas->sensorsReset();
    storeSensors();
}

void WebLargeScreenPage::chooseBackground()
{
    // A missing picker is treated like a cancelled dialog.
    const std::optional<PickedImage> picked = _picker ? _picker() : std::nullopt;
    if (!picked)
        return;
    QString error;
    std::optional<QString> dataUrl;
    // The on-disk size is checked first, because the picker leaves the bytes empty for a file that
    // is too large.
    if (picked->size > WebScreen::MaxBackgroundBytes)
        error = QStringLiteral("too large");
    else
        dataUrl = WebScreen::backgroundDataUrl(picked->fileName, picked->bytes, &error);
    if (!dataUrl) {
        SnackBarRequest request;
        // The too-large text is chosen when either the on-disk size or the read bytes pass the
        // bound; any other failure reports a picture that cannot be read.
        request.text = picked->size > WebScreen::MaxBackgroundBytes || picked->bytes.size() > WebScreen::MaxBackgroundBytes
                           ? globals::tr(QStringLiteral("图片超过 8 MiB，请选择更小的背景图"),
                                         QStringLiteral("The picture is larger than 8 MiB; choose a smaller background"))
                           : globals::tr(QStringLiteral("无法读取该图片"), QStringLiteral("The picture cannot be read"));
        request.tone = SnackTone::Red;
        request.durationMs = 4000;
        globals::showSnackBar(request, this);
        return;
    }
    // The canvas is updated before storage, and storeBackground saves the current _fit along with
    // the data URL.
    _background = *dataUrl;
    applyBackground();
    storeBackground();
}

void WebLargeScreenPage::setFit(BackgroundFit fit)
{
    _fit = fit;
    _canvas->setFit(fit);
    updateToolbar();
    // The fit is stored only with a background, matching loadBackground, which reads the fit only
    // then.
    if (!_background.isEmpty())
        storeBackground();
}

// The keys are removed rather than set empty. _fit stays in memory and is stored again with the
// next upload.
void WebLargeScreenPage::clearBackground()
{
    _background.clear();
    applyBackground();
    LocalStorageHelper::remove(_storage, QLatin1String(WebScreen::BackgroundKey));
    LocalStorageHelper::remove(_storage, QLatin1String(WebScreen::FitKey));
}

void WebLargeScreenPage::askRemoval(qsizetype index)
{
    if (index < 0 || index >= _sensors.size())
        return;
    // Only one removal dialog is open at a time. Closing the earlier one deletes it, because of
    // WA_DeleteOnClose.
    if (_removal)
        _removal->close();
    const QString deviceId = _sensors.at(index).sensor.deviceDetail.id;
    // A card whose device was not resolved shows its id in place of a name.
    const QString name = _sensors.at(index).known ? _sensors.at(index).sensor.deviceDetail.name : deviceId;
    // In wall mode the dialog's parent is the full-screen window, so the dialog shows above it
    // rather than behind it.
    auto *dialog = new QDialog(_wall ? _wall : static_cast<QWidget *>(this));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QVBoxLayout *layout = dialogkit::setUp(dialog, QStringLiteral("removeSensorDialog"),
                                           globals::tr(QStringLiteral("删除传感器"), QStringLiteral("Remove Sensor")), 360);
    auto *question = dialogkit::label(
        globals::tr(QStringLiteral("确定要移除 \"%1\" 吗？"), QStringLiteral("Remove \"%1\"?")).arg(name),
        QStringLiteral("question"), dialog);
    question->setWordWrap(true);
    layout->addWidget(question);
    auto *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), dialog);
    auto *remove = dialogkit::dangerButton(QStringLiteral("deleteButton"), globals::tr(QStringLiteral("删除"), QStringLiteral("Delete")), dialog);
    dialogkit::addButtonRow(layout, cancel, remove);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
    // The index and the id are captured when the dialog opens. The list may change while it is
    // open, hence the check below.
    connect(remove, &QPushButton::clicked, this, [this, dialog, index, deviceId] {
        dialog->close();
        // The card is removed only if the list still holds it at that place.
        if (index >= _sensors.size() || _sensors.at(index).sensor.deviceDetail.id != deviceId)
            return;
        _sensors.removeAt(index);
        _canvas->sensorsReset();
        storeSensors();
    });
    _removal = dialog;
    // open() is window-modal and returns at once; the buttons above do the work.
    dialog->open();
}

void WebLargeScreenPage::moveCard(qsizetype index, QPointF topLeftInArea)
{
    if (index < 0 || index >= _sensors.size())
        return;
    // dropPosition turns the top-left point in the drawing area into a stored position using the
    // current canvas size.
    const QPointF at = WebScreen::dropPosition(topLeftInArea, _canvas->size());
    _sensors[index].left = at.x();
    _sensors[index].top = at.y();
    // Only a repaint is needed, because the number and order of the cards are unchanged.
    _canvas->update();
    storeSensors();
}

void WebLargeScreenPage::refreshTick()
{
    // refreshPlaced reports the indices of the cards that changed, and only those are redrawn.
    const QList<qsizetype> changed
        = WebScreen::refreshPlaced(_sensors, [this](const QString &id) { return lookup(id); });
    for (qsizetype index : changed)
        _canvas->cardChanged(index);
}

void WebLargeScreenPage::blinkTick()
{
    // The canvas colour is set only when tick returns true.
    if (_blink.tick(WebScreen::anyPlacedAlarm(_sensors)))
        _canvas->setRed(_blink.red());
}

void WebLargeScreenPage::setTimings(int refreshMs, int blinkMs)
{
    _refreshTimer->setInterval(refreshMs);
    _blinkTimer->setInterval(blinkMs);
    // The timers are stopped so that updateTimers restarts them with the new periods. A negative
    // period leaves a timer stopped, so the ticks can be driven by hand.
    _refreshTimer->stop();
    _blinkTimer->stop();
    updateTimers();
}

void WebLargeScreenPage::updateTimers()
{
    // In wall mode the page may be hidden while the canvas is still on screen in the wall window.
    const bool shown = isVisible() || (_wall && _wall->isVisible());
    for (QTimer *timer : {_refreshTimer, _blinkTimer}) {
        // An active timer is left running, so its phase is not reset on repeated calls.
        if (shown && timer->interval() >= 0) {
            if (!timer->isActive())
                timer->start();
        } else {
            timer->stop();
        }
    }
}

void WebLargeScreenPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Values may have moved while the tab was hidden.
    refreshTick();
    // This starts the timers, which hideEvent stops again.
    updateTimers();
}

void WebLargeScreenPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimers();
}

void WebLargeScreenPage::setWallMode(bool on)
{
    // Asking for the current mode does nothing, so the wall window is never created twice.
    if (on == isWallMode())
        return;
    if (on) {
        // The window has no parent, which is why the destructor deletes it.
        _wall = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        _wall->setObjectName(QStringLiteral("webScreenWall"));
        _wall->setWindowTitle(globals::tr(QStringLiteral("Web大屏"), QStringLiteral("Web Screen")));
        auto *layout = new QVBoxLayout(_wall);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the canvas to this layout moves it out of _canvasHolder.
        layout->addWidget(_canvas);
        // Both objects are filtered, so Escape is caught whichever of them has focus.
        _wall->installEventFilter(this);
        _canvas->installEventFilter(this);
        _wall->showFullScreen();
        // StrongFocus lets the canvas take key events while in the wall window.
        _canvas->setFocusPolicy(Qt::StrongFocus);
        _canvas->setFocus();
    } else {
        // Only the canvas filter needs removing, because the wall window and its filter go away
        // with it.
        _canvas->removeEventFilter(this);
        _canvas->setFocusPolicy(Qt::NoFocus);
        _canvasHolder->layout()->addWidget(_canvas);
        // A widget moved to a new parent is hidden until shown again.
        _canvas->show();
        QWidget *wall = _wall;
        // _wall is cleared first, so isWallMode() and eventFilter see the mode as left at once.
        // The window is deleted later because this may run inside its own event handling.
        _wall = nullptr;
        wall->deleteLater();
    }
    // With the wall gone, the page's own visibility decides whether the timers run.
    updateTimers();
}

bool WebLargeScreenPage::eventFilter(QObject *watched, QEvent *event)
{
    if (_wall && (watched == _wall || watched == _canvas)) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            setWallMode(false);
            return true;
        }
        // A double click on a card is passed on; only a double click on an empty spot leaves wall
        // mode.
        if (event->type() == QEvent::MouseButtonDblClick && watched == _canvas && _canvas->cardAt(static_cast<QMouseEvent *>(event)->position()) < 0) {
            setWallMode(false);
            return true;
        }
        if (event->type() == QEvent::Close && watched == _wall) {
            // The close is still being handled, so leaving wall mode is deferred. The event is not
            // consumed, so the close itself goes ahead.
            QTimer::singleShot(0, this, [this] { setWallMode(false); });
        }
    }
    return QWidget::eventFilter(watched, event);
}
