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

constexpr int RefreshMs = 2000;
constexpr int BlinkMs = 500;
constexpr int ListWidth = 220;
constexpr int ToolbarHeight = 50;
// A floor plan never needs more pixels than a wall display has; larger
// pictures are read scaled down instead of held at full size.
constexpr int MaxPictureEdge = 4096;

using theme::Role;

// A sensor mark, crossed out when the device is offline.
void drawSensorIcon(QPainter &painter, const QRectF &box, const QColor &colour, bool crossed)
{
    const QPixmap mark = Icons::pixmap(crossed ? Icons::Name::SensorOff : Icons::Name::Sensor, colour,
                                       int(std::ceil(box.width())));
    painter.drawPixmap(box.topLeft(), mark);
}

// The red half of an alarm blink, over the floor plan and the cards' ground.
QColor alarmWash()
{
    QColor wash = theme::color(Role::Alarm);
    wash.setAlpha(77);   // 30 %
    return wash;
}

// Reads a picture, scaled down when either edge is beyond MaxPictureEdge.
QImage readPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxPictureEdge || size.height() > MaxPictureEdge))
        reader.setScaledSize(size.scaled(MaxPictureEdge, MaxPictureEdge, Qt::KeepAspectRatio));
    return reader.read();
}

QString numberText(double value)
{
    return devicekinds::formatLimit(value);
}

} // namespace

// ---------------------------------------------------------------------------
// Canvas

WebScreenCanvas::WebScreenCanvas(const QList<PlacedSensor> &sensors, QWidget *parent)
    : QWidget(parent)
    , _sensors(sensors)
{
    setObjectName(QStringLiteral("webScreenCanvas"));
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
}

void WebScreenCanvas::setBackground(bool present, const QImage &picture)
{
    _hasBackground = present;
    _picture = picture;
    _scaled = QPixmap();
    _pressed = -1;
    _dragging = false;
    update();
}

void WebScreenCanvas::setFit(BackgroundFit fit)
{
    if (fit == _fit)
        return;
    _fit = fit;
    _scaled = QPixmap();
    update();
}

void WebScreenCanvas::setRed(bool red)
{
    if (red == _red)
        return;
    _red = red;
    update();
}

void WebScreenCanvas::sensorsReset()
{
    _faces.clear();
    _cardCache = QList<QPixmap>(_sensors.size());
    _pressed = -1;
    _dragging = false;
    update();
}

void WebScreenCanvas::cardChanged(qsizetype index)
{
    if (index >= 0 && index < _cardCache.size())
        _cardCache[index] = QPixmap();
    update();
}

QColor WebScreenCanvas::canvasColour() const
{
    return _red ? alarmWash() : theme::color(Role::Input);
}

qsizetype WebScreenCanvas::cardAt(QPointF point) const
{
    if (!_hasBackground)
        return -1;
    // The last card is drawn last, so it is the one on top.
    for (qsizetype i = _sensors.size() - 1; i >= 0; --i) {
        const QRectF card(_sensors.at(i).left, _sensors.at(i).top, WebScreen::CardWidth, WebScreen::CardHeight);
        if (card.contains(point))
            return i;
    }
    return -1;
}

namespace {

bool showsReadings(const PlacedSensor &placed)
{
    return placed.known && devicekinds::isTemperatureHumidity(placed.sensor);
}

// Made for each face drawn (faces themselves are cached): a static cache of
// fonts would outlive the application, whose font database they refer to.
QFont cardFont(int pixelSize, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Everything of a card but its readings: these change with every sample,
// the rest only with the device's state, name or the language.
QString cardFaceKey(const PlacedSensor &placed)
{
    const DeviceDetailCustom &device = placed.sensor;
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(placed.known ? 1 : 0)
        .arg(devicekinds::isOnline(device) ? 1 : 0)
        .arg(device.isAlarm ? 1 : 0)
        .arg(device.productType, placed.known ? device.deviceDetail.name : device.deviceDetail.id, globals::language());
}

QPixmap renderCardFace(const PlacedSensor &placed, qreal devicePixelRatio)
{
    const int width = int(WebScreen::CardWidth);
    const int height = int(WebScreen::CardHeight);
    QPixmap pixmap(QSize(width, height) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const DeviceDetailCustom &device = placed.sensor;
    const bool online = placed.known && devicekinds::isOnline(device);
    QColor fill = theme::color(online ? Role::Accent : Role::Raised);
    fill.setAlphaF(0.85f);
    painter.setPen(QPen(theme::color(online ? Role::AccentHover : Role::Offline), 2));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 8, 8);

    int badgeWidth = 0;
    if (device.isAlarm) {
        const QFont &badgeFont = cardFont(11, true);
        const QString badge = globals::tr(QStringLiteral("告警"), QStringLiteral("Alarm"));
        badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge) + 10;
        const QRectF badgeBox(width - 8 - badgeWidth, 8, badgeWidth, 17);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(Role::Alarm));
        painter.drawRoundedRect(badgeBox, 8, 8);
        painter.setFont(badgeFont);
        painter.setPen(theme::color(Role::OnAccent));
        painter.drawText(badgeBox, Qt::AlignCenter, badge);
        badgeWidth += 4;
    }
    drawSensorIcon(painter, QRectF(8, 8, 17, 17), theme::color(Role::OnAccent), !online);
    painter.setFont(cardFont(13, true));
    const QString name = placed.known ? device.deviceDetail.name : device.deviceDetail.id;
    const int nameWidth = width - 30 - 8 - badgeWidth;
    painter.setPen(theme::color(Role::OnAccent));
    painter.drawText(QRect(30, 8, nameWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, nameWidth));

    painter.setFont(cardFont(12, false));
    const auto label = [&](int y, const QString &text) {
        QColor caption = theme::color(Role::OnAccent);
        caption.setAlpha(210);
        painter.setPen(caption);
        painter.drawText(QRect(10, y, 50, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    if (showsReadings(placed)) {
        label(32, globals::tr(QStringLiteral("温度"), QStringLiteral("Temp")));
        label(52, globals::tr(QStringLiteral("湿度"), QStringLiteral("Humi")));
    } else {
        label(34, globals::tr(QStringLiteral("状态"), QStringLiteral("Status")));
        const QString state = !placed.known ? globals::tr(QStringLiteral("未知设备"), QStringLiteral("Unknown"))
                              : online      ? globals::tr(QStringLiteral("在线"), QStringLiteral("Online"))
                                            : globals::tr(QStringLiteral("离线"), QStringLiteral("Offline"));
        painter.setPen(theme::color(Role::OnAccent));
        painter.drawText(QRect(56, 34, width - 66, 18), Qt::AlignRight | Qt::AlignVCenter, state);
    }
    return pixmap;
}

// The readings: short Latin text, drawn without a layout pass.
void drawReadings(QPainter &painter, const PlacedSensor &placed)
{
    const QFont &font = cardFont(12, false);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(theme::color(Role::OnAccent));
    const int right = int(WebScreen::CardWidth) - 10;
    const QString texts[2] = {numberText(placed.sensor.temp) + QStringLiteral("°C"),
                              numberText(placed.sensor.humi) + QStringLiteral("%")};
    const int rows[2] = {32, 52};
    for (int i = 0; i < 2; ++i) {
        const QString text = metrics.elidedText(texts[i], Qt::ElideRight, right - 56);
        const int baseline = rows[i] + (18 + metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(QPointF(right - metrics.horizontalAdvance(text), baseline), text);
    }
}

} // namespace

QPixmap WebScreenCanvas::renderCard(const PlacedSensor &placed, qreal devicePixelRatio)
{
    QPixmap pixmap = renderCardFace(placed, devicePixelRatio);
    if (showsReadings(placed)) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawReadings(painter, placed);
    }
    return pixmap;
}

const QPixmap &WebScreenCanvas::cardPixmap(qsizetype index)
{
    if (_cardCache.size() != _sensors.size())
        _cardCache = QList<QPixmap>(_sensors.size());
    QPixmap &cached = _cardCache[index];
    if (!cached.isNull())
        return cached;
    const PlacedSensor &placed = _sensors.at(index);
    const QString key = cardFaceKey(placed);
    auto face = _faces.constFind(key);
    if (face == _faces.constEnd()) {
        // Faces are few (one per device look); a bound keeps a long-running
        // wall display from collecting old ones.
        if (_faces.size() > 4 * _sensors.size() + 64)
            _faces.clear();
        face = _faces.insert(key, renderCardFace(placed, devicePixelRatioF()));
    }
    cached = *face;
    if (showsReadings(placed)) {
        QPainter painter(&cached);
        painter.setRenderHint(QPainter::TextAntialiasing);
        drawReadings(painter, placed);
    }
    return cached;
}

void WebScreenCanvas::resizeEvent(QResizeEvent *event)
{
    _scaled = QPixmap();
    QWidget::resizeEvent(event);
}

void WebScreenCanvas::paintEmptyHint(QPainter &painter)
{
    const QRectF area = rect();
    const QRectF icon(area.center().x() - 48, area.center().y() - 90, 96, 80);
    const int side = int(std::min(icon.width(), icon.height()));
    painter.drawPixmap(QPointF(icon.center().x() - side / 2.0, icon.center().y() - side / 2.0),
                       Icons::pixmap(Icons::Name::Picture, theme::color(Role::Border), side));
    QFont font = painter.font();
    font.setPixelSize(16);
    painter.setFont(font);
    painter.setPen(theme::color(Role::MutedText));
    const int lineHeight = painter.fontMetrics().height() + 6;
    painter.drawText(QRectF(0, icon.bottom() + 16, area.width(), lineHeight), Qt::AlignCenter,
                     emptyHints().first());
    painter.drawText(QRectF(0, icon.bottom() + 16 + lineHeight, area.width(), lineHeight), Qt::AlignCenter,
                     emptyHints().last());
}

QStringList WebScreenCanvas::emptyHints()
{
    // The sensor list stands right of the drawing area.
    return {globals::tr(QStringLiteral("请点击\"上传背景\"添加大屏背景图"), QStringLiteral("Click \"Upload BG\" to add a background")),
            globals::tr(QStringLiteral("然后从右侧拖入传感器组件"), QStringLiteral("Then drag sensors from the right"))};
}

void WebScreenCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::color(Role::Window));
    painter.fillRect(rect(), canvasColour());
    if (!_hasBackground) {
        paintEmptyHint(painter);
        return;
    }
    if (_picture.isNull()) {
        painter.fillRect(rect(), theme::color(Role::Input));
    } else {
        if (_scaled.isNull() || _scaled.deviceIndependentSize() != QSizeF(size())) {
            const QSize target = size() * devicePixelRatioF();
            QImage fitted;
            switch (_fit) {
            case BackgroundFit::Fill:
                fitted = _picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                break;
            case BackgroundFit::Cover:
                fitted = _picture.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                fitted = fitted.copy(QRect((fitted.width() - target.width()) / 2, (fitted.height() - target.height()) / 2,
                                           target.width(), target.height()));
                break;
            case BackgroundFit::Contain:
                fitted = _picture.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                break;
            }
            // The fitted picture is kept centred on a transparent sheet of the
            // area's size so that painting it is one copy.
            QImage sheet(target, QImage::Format_ARGB32_Premultiplied);
            sheet.fill(Qt::transparent);
            QPainter sheetPainter(&sheet);
            sheetPainter.drawImage(QPoint((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2),
                                   fitted);
            sheetPainter.end();
            _scaled = QPixmap::fromImage(sheet);
            _scaled.setDevicePixelRatio(devicePixelRatioF());
        }
        painter.drawPixmap(0, 0, _scaled);
    }
    if (_red)
        painter.fillRect(rect(), alarmWash());

    for (qsizetype i = 0; i < _sensors.size(); ++i) {
        const PlacedSensor &placed = _sensors.at(i);
        if (_dragging && i == _pressed)
            painter.setOpacity(0.3);
        painter.drawPixmap(QPointF(placed.left, placed.top), cardPixmap(i));
        painter.setOpacity(1.0);
    }
    if (_dragging && _pressed >= 0 && _pressed < _sensors.size()) {
        // The raised copy under the pointer.
        const QPointF topLeft = _dragPoint - _grabOffset;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 60));
        painter.drawRoundedRect(QRectF(topLeft + QPointF(4, 6), QSizeF(WebScreen::CardWidth, WebScreen::CardHeight)), 8, 8);
        painter.setOpacity(0.9 / 0.85);
        painter.drawPixmap(topLeft, cardPixmap(_pressed));
        painter.setOpacity(1.0);
    }
}

void WebScreenCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = cardAt(event->position());
    _dragging = false;
    if (_pressed < 0)
        return;
    _pressPoint = event->position();
    _grabOffset = _pressPoint - QPointF(_sensors.at(_pressed).left, _sensors.at(_pressed).top);
}

void WebScreenCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (_pressed < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    if (!_dragging && (event->position() - _pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    _dragging = true;
    _dragPoint = event->position();
    update();
}

void WebScreenCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressed < 0)
        return;
    const qsizetype index = _pressed;
    const bool dragged = _dragging;
    _pressed = -1;
    _dragging = false;
    update();
    if (dragged)
        emit cardDropped(index, event->position() - _grabOffset);
    else if (cardAt(event->position()) == index)
        emit cardTapped(index);
}

// ---------------------------------------------------------------------------
// Sensor list

SensorListModel::SensorListModel(DeviceStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , _store(store)
{
    connect(&store, &DeviceStore::listReplaced, this, [this] {
        beginResetModel();
        reloadShown();
        endResetModel();
    });
    // Every pushed sample changes its entry, but a row shows only the name,
    // the kind and whether the sensor is online.
    connect(&store, &DeviceStore::entryChanged, this, [this](qsizetype row) {
        if (row < 0 || row >= _store.size())
            return;
        Shown now = shownOf(row);
        if (row < _shown.size()) {
            if (_shown[row] == now)
                return;
            _shown[row] = std::move(now);
        }
        const QModelIndex changed = index(int(row));
        emit dataChanged(changed, changed);
    });
    reloadShown();
}

void SensorListModel::reloadShown()
{
    _shown.clear();
    _shown.reserve(_store.size());
    for (qsizetype row = 0; row < _store.size(); ++row)
        _shown.append(shownOf(row));
}

SensorListModel::Shown SensorListModel::shownOf(qsizetype row) const
{
    const DeviceDetailCustom &device = _store.at(row);
    return Shown{device.deviceDetail.name, device.productType, devicekinds::isOnline(device)};
}

int SensorListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_store.size());
}

QVariant SensorListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _store.size())
        return {};
    const DeviceDetailCustom &device = _store.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return device.deviceDetail.name;
    case CategoryRole:
        return device.productType;
    case OnlineRole:
        return devicekinds::isOnline(device);
    case IdRole:
        return device.deviceDetail.id;
    default:
        return {};
    }
}

namespace {
class SensorRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), 52);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool online = index.data(SensorListModel::OnlineRole).toBool();
        const QRect row = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(row, theme::color(Role::Hover));
        painter->setPen(theme::color(Role::Border));
        painter->drawLine(row.bottomLeft(), row.bottomRight());
        drawSensorIcon(*painter, QRectF(row.left() + 10, row.center().y() - 11, 22, 22),
                       theme::color(online ? Role::AccentHover : Role::Offline), false);
        const int textLeft = row.left() + 42;
        const int textWidth = row.right() - 24 - textLeft;
        QFont font = option.font;
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(theme::color(Role::Text));
        painter->drawText(QRect(textLeft, row.top() + 7, textWidth, 19), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(SensorListModel::NameRole).toString(),
                                                            Qt::ElideRight, textWidth));
        font.setPixelSize(11);
        painter->setFont(font);
        painter->setPen(theme::color(Role::MutedText));
        painter->drawText(QRect(textLeft, row.top() + 27, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(SensorListModel::CategoryRole).toString(),
                                                            Qt::ElideRight, textWidth));
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color(online ? Role::Ok : Role::Alarm));
        painter->drawEllipse(QPointF(row.right() - 14, row.center().y()), 4, 4);
        painter->restore();
    }
};
} // namespace

// ---------------------------------------------------------------------------
// Page

WebLargeScreenPage::WebLargeScreenPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , _store(*context.devices)
    , _storage(*context.storage)
{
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
    const BackgroundFit fits[3] = {BackgroundFit::Contain, BackgroundFit::Cover, BackgroundFit::Fill};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QPushButton(toolbar);
        button->setObjectName(QStringLiteral("fit_") + WebScreen::fitName(fits[i]));
        button->setCheckable(true);
        theme::setRole(button, "button");
        const BackgroundFit fit = fits[i];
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
    _list->setItemDelegate(new SensorRowDelegate(_list));
    _listStack->addWidget(_list);
    listLayout->addWidget(_listStack, 1);
    outer->addWidget(listPanel);

    connect(_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        placeDevice(index.data(SensorListModel::IdRole).toString());
    });
    connect(_refreshList, &QToolButton::clicked, _list->viewport(), qOverload<>(&QWidget::update));
    const auto updateListStack = [this] { _listStack->setCurrentIndex(_store.size() == 0 ? 0 : 1); };
    connect(&_store, &DeviceStore::listReplaced, this, updateListStack);
    updateListStack();
    // The list that arrives after the page was created resolves the cards
    // that were waiting for it at once, not two seconds later.
    connect(&_store, &DeviceStore::listReplaced, this, &WebLargeScreenPage::refreshTick);

    connect(_canvas, &WebScreenCanvas::cardTapped, this, &WebLargeScreenPage::askRemoval);
    connect(_canvas, &WebScreenCanvas::cardDropped, this, &WebLargeScreenPage::moveCard);

    _refreshTimer = new QTimer(this);
    _refreshTimer->setInterval(RefreshMs);
    connect(_refreshTimer, &QTimer::timeout, this, &WebLargeScreenPage::refreshTick);
    _blinkTimer = new QTimer(this);
    _blinkTimer->setInterval(BlinkMs);
    connect(_blinkTimer, &QTimer::timeout, this, &WebLargeScreenPage::blinkTick);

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
    const bool present = !_background.isEmpty();
    _fitLabel->setVisible(present);
    const BackgroundFit fits[3] = {BackgroundFit::Contain, BackgroundFit::Cover, BackgroundFit::Fill};
    for (int i = 0; i < 3; ++i) {
        _fitButtons[i]->setVisible(present);
        _fitButtons[i]->setChecked(fits[i] == _fit);
    }
    _clearBackground->setVisible(present);
}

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
    const QString text = LocalStorageHelper::get(_storage, QLatin1String(WebScreen::SensorsKey)).value_or(QString());
    WebScreen::LoadResult result
        = WebScreen::readPlacedSensors(text, [this](const QString &id) { return lookup(id); });
    if (!result.error.isEmpty())
        logLine(QStringLiteral("Error loading placed sensors: ") + result.error);
    _sensors = std::move(result.sensors);
    _canvas->sensorsReset();
}

void WebLargeScreenPage::storeSensors()
{
    LocalStorageHelper::set(_storage, QLatin1String(WebScreen::SensorsKey), WebScreen::writePlacedSensors(_sensors));
}

void WebLargeScreenPage::storeBackground()
{
    LocalStorageHelper::set(_storage, QLatin1String(WebScreen::BackgroundKey), _background);
    LocalStorageHelper::set(_storage, QLatin1String(WebScreen::FitKey), WebScreen::fitName(_fit));
}

void WebLargeScreenPage::placeDevice(const QString &deviceId)
{
    const DeviceDetailCustom *device = lookup(deviceId);
    if (!device)
        return;
    PlacedSensor placed;
    placed.sensor = *device;
    const QPointF at = WebScreen::placementFor(_sensors.size());
    placed.left = at.x();
    placed.top = at.y();
    _sensors.append(placed);
    _canvas->sensorsReset();
    storeSensors();
}

void WebLargeScreenPage::chooseBackground()
{
    const std::optional<PickedImage> picked = _picker ? _picker() : std::nullopt;
    if (!picked)
        return;
    QString error;
    std::optional<QString> dataUrl;
    if (picked->size > WebScreen::MaxBackgroundBytes)
        error = QStringLiteral("too large");
    else
        dataUrl = WebScreen::backgroundDataUrl(picked->fileName, picked->bytes, &error);
    if (!dataUrl) {
        SnackBarRequest request;
        request.text = picked->size > WebScreen::MaxBackgroundBytes || picked->bytes.size() > WebScreen::MaxBackgroundBytes
                           ? globals::tr(QStringLiteral("图片超过 8 MiB，请选择更小的背景图"),
                                         QStringLiteral("The picture is larger than 8 MiB; choose a smaller background"))
                           : globals::tr(QStringLiteral("无法读取该图片"), QStringLiteral("The picture cannot be read"));
        request.tone = SnackTone::Red;
        request.durationMs = 4000;
        globals::showSnackBar(request, this);
        return;
    }
    _background = *dataUrl;
    applyBackground();
    storeBackground();
}

void WebLargeScreenPage::setFit(BackgroundFit fit)
{
    _fit = fit;
    _canvas->setFit(fit);
    updateToolbar();
    if (!_background.isEmpty())
        storeBackground();
}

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
    if (_removal)
        _removal->close();
    const QString deviceId = _sensors.at(index).sensor.deviceDetail.id;
    const QString name = _sensors.at(index).known ? _sensors.at(index).sensor.deviceDetail.name : deviceId;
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
    dialog->open();
}

void WebLargeScreenPage::moveCard(qsizetype index, QPointF topLeftInArea)
{
    if (index < 0 || index >= _sensors.size())
        return;
    const QPointF at = WebScreen::dropPosition(topLeftInArea, _canvas->size());
    _sensors[index].left = at.x();
    _sensors[index].top = at.y();
    _canvas->update();
    storeSensors();
}

void WebLargeScreenPage::refreshTick()
{
    const QList<qsizetype> changed
        = WebScreen::refreshPlaced(_sensors, [this](const QString &id) { return lookup(id); });
    for (qsizetype index : changed)
        _canvas->cardChanged(index);
}

void WebLargeScreenPage::blinkTick()
{
    if (_blink.tick(WebScreen::anyPlacedAlarm(_sensors)))
        _canvas->setRed(_blink.red());
}

void WebLargeScreenPage::setTimings(int refreshMs, int blinkMs)
{
    _refreshTimer->setInterval(refreshMs);
    _blinkTimer->setInterval(blinkMs);
    _refreshTimer->stop();
    _blinkTimer->stop();
    updateTimers();
}

void WebLargeScreenPage::updateTimers()
{
    const bool shown = isVisible() || (_wall && _wall->isVisible());
    for (QTimer *timer : {_refreshTimer, _blinkTimer}) {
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
    updateTimers();
}

void WebLargeScreenPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimers();
}

void WebLargeScreenPage::setWallMode(bool on)
{
    if (on == isWallMode())
        return;
    if (on) {
        _wall = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        _wall->setObjectName(QStringLiteral("webScreenWall"));
        _wall->setWindowTitle(globals::tr(QStringLiteral("Web大屏"), QStringLiteral("Web Screen")));
        auto *layout = new QVBoxLayout(_wall);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_canvas);
        _wall->installEventFilter(this);
        _canvas->installEventFilter(this);
        _wall->showFullScreen();
        _canvas->setFocusPolicy(Qt::StrongFocus);
        _canvas->setFocus();
    } else {
        _canvas->removeEventFilter(this);
        _canvas->setFocusPolicy(Qt::NoFocus);
        _canvasHolder->layout()->addWidget(_canvas);
        _canvas->show();
        QWidget *wall = _wall;
        _wall = nullptr;
        wall->deleteLater();
    }
    updateTimers();
}

bool WebLargeScreenPage::eventFilter(QObject *watched, QEvent *event)
{
    if (_wall && (watched == _wall || watched == _canvas)) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            setWallMode(false);
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick && watched == _canvas && _canvas->cardAt(static_cast<QMouseEvent *>(event)->position()) < 0) {
            setWallMode(false);
            return true;
        }
        if (event->type() == QEvent::Close && watched == _wall) {
            QTimer::singleShot(0, this, [this] { setWallMode(false); });
        }
    }
    return QWidget::eventFilter(watched, event);
}
