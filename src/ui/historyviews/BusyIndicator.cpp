/*
 * Paints a busy spinner: a ring in the border colour with a 100-degree accent arc on top, turned
 * by a looping animation from 0 to 360 once a second that stores each angle and schedules a
 * repaint.
 */
#include "historyviews/BusyIndicator.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QVariantAnimation>

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), _spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("busyIndicator"));
    setMinimumHeight(120);
    _spin->setStartValue(0);
    _spin->setEndValue(360);
    _spin->setDuration(1000);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _angle = v.toInt();
        update();
    });
    _spin->start();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = 36;
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(QPen(theme::color(theme::Role::Border), 4));
    p.drawEllipse(box);
    p.setPen(QPen(theme::color(theme::Role::Accent), 4, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles count in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // the arc clockwise.
    p.drawArc(box, -_angle * 16, 100 * 16);
}
