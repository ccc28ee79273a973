#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "screens/WebScreenLayout.h"

class QPainter;

// The drawing area of the web large screen: the background picture in its
// fit mode, the cards on top, and the red wash of the alarm blink. Cards are
// painted, not built from widgets, and each card's picture is kept until its
// device changes, so a blink frame with hundreds of cards is a few copies.
class WebScreenCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit WebScreenCanvas(const QList<PlacedSensor> &sensors, QWidget *parent = nullptr);
    // The two lines shown while there is no background.
    static QStringList emptyHints();

    // `shown` false: the picture could not be decoded (a grey area is drawn).
    void setBackground(bool present, const QImage &picture);
    bool hasBackground() const { return _hasBackground; }
    void setFit(BackgroundFit fit);
    void setRed(bool red);
    bool isRed() const { return _red; }
    // The card list changed as a whole (add, remove, load).
    void sensorsReset();
    // One card's device record changed.
    void cardChanged(qsizetype index);
    // Top-most card under a point of the drawing area, -1 when none.
    qsizetype cardAt(QPointF point) const;
    // The colour under the cards where no picture covers the area.
    QColor canvasColour() const;

    static QPixmap renderCard(const PlacedSensor &placed, qreal devicePixelRatio);

signals:
    void cardTapped(qsizetype index);
    // The dragged card's top-left corner on release, drawing-area coordinates.
    void cardDropped(qsizetype index, QPointF topLeft);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const QPixmap &cardPixmap(qsizetype index);
    void paintEmptyHint(QPainter &painter);

    const QList<PlacedSensor> &_sensors;
    QList<QPixmap> _cardCache;
    QHash<QString, QPixmap> _faces;   // card faces without readings, by look
    bool _hasBackground = false;
    QImage _picture;
    QPixmap _scaled;          // the picture fitted to the current size
    BackgroundFit _fit = BackgroundFit::Contain;
    bool _red = false;

    qsizetype _pressed = -1;
    QPointF _pressPoint;
    QPointF _grabOffset;      // pointer minus the card's top-left
    QPointF _dragPoint;
    bool _dragging = false;
};

namespace webscreenpaint {
// A sensor mark, crossed out when the device is offline: the cards and the
// sensor list draw the same one.
void drawSensorIcon(QPainter &painter, const QRectF &box, const QColor &colour, bool crossed);
} // namespace webscreenpaint
