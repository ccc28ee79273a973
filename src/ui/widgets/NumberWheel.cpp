#include "widgets/NumberWheel.h"

#include "theme/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

NumberWheel::NumberWheel(int minimum, int maximum, QWidget *parent)
    : QWidget(parent), _minimum(minimum), _maximum(qMax(minimum, maximum)), _value(minimum)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::SizeVerCursor);
    setFixedSize(sizeHint());
}

QSize NumberWheel::sizeHint() const
{
    return QSize(56, kItemHeight * kVisibleItems);
}

int NumberWheel::wrap(int value) const
{
    const int span = _maximum - _minimum + 1;
    return _minimum + ((value - _minimum) % span + span) % span;
}

void NumberWheel::setValue(int value)
{
    value = wrap(value);
    if (value == _value)
        return;
    _value = value;
    update();
    emit valueChanged(_value);
}

void NumberWheel::step(int steps)
{
    setValue(_value + steps);
}

void NumberWheel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    // The band behind the chosen number.
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::color(theme::Role::AccentSoft));
    painter.drawRoundedRect(QRectF(2, middle - kItemHeight / 2.0, width() - 4, kItemHeight), 8, 8);

    QFont small = font();
    small.setPixelSize(16);
    QFont large = font();
    large.setPixelSize(22);
    large.setBold(true);
    for (int offset = -2; offset <= 2; ++offset) {
        const int y = middle + offset * kItemHeight + _dragOffset - kItemHeight / 2;
        const QRect row(0, y, width(), kItemHeight);
        const bool chosen = offset == 0;
        painter.setFont(chosen ? large : small);
        painter.setPen(theme::color(chosen ? theme::Role::AccentHover : theme::Role::MutedText));
        painter.drawText(row, Qt::AlignCenter, QStringLiteral("%1").arg(wrap(_value + offset), 2, 10, QLatin1Char('0')));
    }
}

void NumberWheel::wheelEvent(QWheelEvent *event)
{
    // One notch (120) is one number; turning away from the user counts down,
    // as the numbers above the middle are the smaller ones.
    _wheelRest += event->angleDelta().y();
    const int steps = _wheelRest / 120;
    _wheelRest -= steps * 120;
    if (steps != 0)
        step(-steps);
    event->accept();
}

void NumberWheel::mousePressEvent(QMouseEvent *event)
{
    _pressY = event->position().toPoint().y();
    _dragged = false;
    _dragOffset = 0;
    event->accept();
}

void NumberWheel::mouseMoveEvent(QMouseEvent *event)
{
    if (_pressY < 0)
        return;
    const int y = event->position().toPoint().y();
    _dragOffset += y - _pressY;
    _pressY = y;
    if (qAbs(_dragOffset) > 4)
        _dragged = true;
    // Dragging down brings the smaller numbers into the middle.
    while (_dragOffset >= kItemHeight / 2) {
        _dragOffset -= kItemHeight;
        step(-1);
    }
    while (_dragOffset <= -kItemHeight / 2) {
        _dragOffset += kItemHeight;
        step(1);
    }
    update();
}

void NumberWheel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_dragged) {
        const int y = event->position().toPoint().y();
        const int middle = height() / 2;
        if (y < middle - kItemHeight / 2)
            step(-1);
        else if (y > middle + kItemHeight / 2)
            step(1);
    }
    _pressY = -1;
    _dragOffset = 0;
    update();
}

void NumberWheel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        step(-1);
        break;
    case Qt::Key_Down:
        step(1);
        break;
    case Qt::Key_PageUp:
        step(-10);
        break;
    case Qt::Key_PageDown:
        step(10);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
