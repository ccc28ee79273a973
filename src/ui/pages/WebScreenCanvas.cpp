/*
 * Draws the web large screen's drawing area and turns presses on it into card taps and card drops.
 * Painting happens in layers: the base colour, then the background picture fitted once per size
 * and mode, then the red alarm wash, then one cached picture per card. A card picture is a shared
 * "face" (frame, icon, name, status) looked up by its look in _faces, with the live readings
 * painted over a copy. The canvas only reads the sensor list it is given and never moves a card
 * itself. A drop reports the new top-left through cardDropped, and its owner must then call
 * cardChanged or sensorsReset so the caches follow.
 */
#include "pages/WebScreenCanvas.h"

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

using theme::Role;

// The red half of an alarm blink, over the floor plan and the cards' ground.
QColor alarmWash()
{
    // Only the alpha of the theme's alarm colour is lowered, so the blink tints whatever is under
    // it instead of hiding it.
    QColor wash = theme::color(Role::Alarm);
    wash.setAlpha(77);   // 30 %
    return wash;
}

QString numberText(double value)
{
    return devicekinds::formatLimit(value);
}

} // namespace

void webscreenpaint::drawSensorIcon(QPainter &painter, const QRectF &box, const QColor &colour, bool crossed)
{
    // The icon is requested at the box width rounded up (17.0 stays 17, 17.2 becomes 18), so it is
    // never narrower than the box. The box height is not consulted, and the mark is placed at the
    // box's top-left.
    const QPixmap mark = Icons::pixmap(crossed ? Icons::Name::SensorOff : Icons::Name::Sensor, colour,
                                       int(std::ceil(box.width())));
    painter.drawPixmap(box.topLeft(), mark);
}


using webscreenpaint::drawSensorIcon;

// ---------------------------------------------------------------------------
// Canvas

WebScreenCanvas::WebScreenCanvas(const QList<PlacedSensor> &sensors, QWidget *parent)
    : QWidget(parent)
    , _sensors(sensors)
{
    // _sensors is a reference to the caller's list, so that list must outlive the canvas. Every
    // change to it has to be reported through sensorsReset or cardChanged, or stale card pictures
    // stay on screen.
    setObjectName(QStringLiteral("webScreenCanvas"));
    // Without tracking, move events arrive only while a button is held, which is the only time a
    // drag can be under way.
    setMouseTracking(false);
    // paintEvent fills the whole rect before drawing anything, so Qt can skip erasing the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
}

void WebScreenCanvas::setBackground(bool present, const QImage &picture)
{
    // A new picture drops the fitted copy and cancels any press or drag, because with no
    // background present no card can be hit.
    _hasBackground = present;
    _picture = picture;
    _scaled = QPixmap();
    _pressed = -1;
    _dragging = false;
    update();
}

void WebScreenCanvas::setFit(BackgroundFit fit)
{
    // Setting the same mode again is a no-op, which keeps the fitted pixmap.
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
    // The list may now hold other devices at other indexes. Both caches are dropped, and the card
    // cache is rebuilt with one null pixmap per sensor so its indexes line up again.
    _faces.clear();
    _cardCache = QList<QPixmap>(_sensors.size());
    _pressed = -1;
    _dragging = false;
    update();
}

void WebScreenCanvas::cardChanged(qsizetype index)
{
    // An out-of-range index is ignored but still repaints. Only this card's picture is dropped;
    // its face stays in _faces, so a new reading costs one copy plus the reading text.
    if (index >= 0 && index < _cardCache.size())
        _cardCache[index] = QPixmap();
    update();
}

QColor WebScreenCanvas::canvasColour() const
{
    // When red, this is the translucent wash, which paintEvent lays over the opaque Window colour.
    return _red ? alarmWash() : theme::color(Role::Input);
}

qsizetype WebScreenCanvas::cardAt(QPointF point) const
{
    // Without a background no cards are painted, so none can be hit.
    if (!_hasBackground)
        return -1;
    // The last card is drawn last, so it is the one on top.
    for (qsizetype i = _sensors.size() - 1; i >= 0; --i) {
        // Hit testing uses the stored top-left and the fixed card size. Every card has the same
        // box, whatever its content.
        const QRectF card(_sensors.at(i).left, _sensors.at(i).top, WebScreen::CardWidth, WebScreen::CardHeight);
        if (card.contains(point))
            return i;
    }
    return -1;
}

namespace {

bool showsReadings(const PlacedSensor &placed)
{
    // Only known temperature-humidity devices get the two reading rows. Every other card shows a
    // single status row.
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
    // For example, a known, online device with no alarm gives "1|1|0|<type>|<name>|<language>". An
    // unknown device is keyed by its id instead of its name, matching what the face shows.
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
    // The pixmap holds physical pixels (at ratio 2, twice the card's width and height). Setting
    // the ratio lets all drawing below use logical card coordinates.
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
    // The rect is inset by one pixel so the 2-pixel pen stays wholly inside the pixmap.
    painter.drawRoundedRect(QRectF(1, 1, width - 2, height - 2), 8, 8);

    int badgeWidth = 0;
    if (device.isAlarm) {
        const QFont &badgeFont = cardFont(11, true);
        const QString badge = globals::tr(QStringLiteral("告警"), QStringLiteral("Alarm"));
        // The badge is the text's advance plus 10 for padding and sits 8 from the right edge. The
        // 4 added afterwards keep a gap between the badge and the name.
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
    // The name starts at x=30, right of the 17-wide icon at x=8, and stops 8 from the right edge,
    // less any badge space. It is elided to fit that width.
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
    // These rows (y=32 and y=52) must match the ones drawReadings uses, since the values are
    // painted next to these captions later.
    if (showsReadings(placed)) {
        label(32, globals::tr(QStringLiteral("温度"), QStringLiteral("Temp")));
        label(52, globals::tr(QStringLiteral("湿度"), QStringLiteral("Humi")));
    } else {
        label(34, globals::tr(QStringLiteral("状态"), QStringLiteral("Status")));
        const QString state = !placed.known ? globals::tr(QStringLiteral("未知设备"), QStringLiteral("Unknown"))
                              : online      ? globals::tr(QStringLiteral("在线"), QStringLiteral("Online"))
                                            : globals::tr(QStringLiteral("离线"), QStringLiteral("Offline"));
        painter.setPen(theme::color(Role::OnAccent));
        // The state text is right-aligned, ending 10 from the card's right edge, like the
        // readings.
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
        // This centres the text in the 18-pixel row used by the captions. For example, with ascent
        // 11 and descent 3, the first baseline is 32 + (18 + 11 - 3) / 2 = 45.
        const int baseline = rows[i] + (18 + metrics.ascent() - metrics.descent()) / 2;
        // Each value is right-aligned on x = CardWidth - 10, and elision keeps it clear of the 56
        // pixels reserved for the caption.
        painter.drawText(QPointF(right - metrics.horizontalAdvance(text), baseline), text);
    }
}

} // namespace

QPixmap WebScreenCanvas::renderCard(const PlacedSensor &placed, qreal devicePixelRatio)
{
    // Produces the same picture cardPixmap does, but freshly built, with neither the face cache
    // nor the card cache.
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
    // The cache is rebuilt if the sensor count changed without sensorsReset. The index itself is
    // not checked and must lie within _sensors.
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
    // The copy shares the face's data. Painting the readings below makes the card detach, so the
    // face stored in _faces stays free of readings.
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
    // The fitted picture depends on the widget size, so it is rebuilt on the next paint.
    _scaled = QPixmap();
    QWidget::resizeEvent(event);
}

void WebScreenCanvas::paintEmptyHint(QPainter &painter)
{
    const QRectF area = rect();
    // The icon box is 96×80, centred horizontally with its top 90 above the centre. The icon is
    // drawn as an 80-pixel square in the middle of it, and the two text lines start 16 below the
    // box.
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
    // The Window colour goes first because canvasColour can be the translucent alarm wash.
    painter.fillRect(rect(), theme::color(Role::Window));
    painter.fillRect(rect(), canvasColour());
    if (!_hasBackground) {
        paintEmptyHint(painter);
        return;
    }
    if (_picture.isNull()) {
        // A present background whose picture is null (for example, one that could not be decoded)
        // gets a flat area.
        painter.fillRect(rect(), theme::color(Role::Input));
    } else {
        // The fitted sheet is rebuilt only when it is missing or its logical size differs from the
        // widget's. A fit change or resize clears it beforehand.
        if (_scaled.isNull() || _scaled.deviceIndependentSize() != QSizeF(size())) {
            const QSize target = size() * devicePixelRatioF();
            QImage fitted;
            switch (_fit) {
            case BackgroundFit::Fill:
                fitted = _picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                break;
            case BackgroundFit::Cover:
                fitted = _picture.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                // Example: a 400×200 picture covering a 300×300 target is scaled to 600×300. The
                // crop then takes 300×300 starting at x = (600 - 300) / 2 = 150, y = 0.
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
            // Example: in Contain mode, 400×200 into 300×300 becomes 300×150 and is drawn at y =
            // (300 - 150) / 2 = 75, leaving transparent bands above and below.
            sheetPainter.drawImage(QPoint((target.width() - fitted.width()) / 2, (target.height() - fitted.height()) / 2),
                                   fitted);
            sheetPainter.end();
            _scaled = QPixmap::fromImage(sheet);
            _scaled.setDevicePixelRatio(devicePixelRatioF());
        }
        painter.drawPixmap(0, 0, _scaled);
    }
    // The wash goes over the picture but under the cards, so the cards stay readable during the
    // blink.
    if (_red)
        painter.fillRect(rect(), alarmWash());

    for (qsizetype i = 0; i < _sensors.size(); ++i) {
        const PlacedSensor &placed = _sensors.at(i);
        // The card at its old place is dimmed while its raised copy follows the pointer.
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
    // The topmost card under the pointer is chosen. A press on empty area leaves _pressed at -1,
    // which move and release then ignore.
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
    // The drag starts only once the pointer has moved the platform's start-drag distance (measured
    // as Manhattan length), so a shaky click still counts as a tap.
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
    // The state is cleared before the signals are emitted, because a receiver may call
    // sensorsReset or cardChanged, and the canvas must already be back to its idle state.
    const qsizetype index = _pressed;
    const bool dragged = _dragging;
    _pressed = -1;
    _dragging = false;
    update();
    // A drag reports the pointer minus the grab offset, which is the card's new top-left. A tap
    // counts only when the release lands on the same card that was pressed.
    if (dragged)
        emit cardDropped(index, event->position() - _grabOffset);
    else if (cardAt(event->position()) == index)
        emit cardTapped(index);
}

