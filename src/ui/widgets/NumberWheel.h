#pragma once

#include <QWidget>

// A wheel of two-digit numbers (hours or minutes): the chosen number sits in
// the middle, larger and blue, with its neighbours in grey above and below.
// The mouse wheel, a drag, a click on a neighbour or the arrow keys turn it;
// it wraps around at both ends as a clock does.
class NumberWheel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kItemHeight = 40;
    static constexpr int kVisibleItems = 3;

    NumberWheel(int minimum, int maximum, QWidget *parent = nullptr);

    int value() const { return _value; }
    void setValue(int value);
    // Turns the wheel by `steps` (negative: towards smaller numbers).
    void step(int steps);

    QSize sizeHint() const override;

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int wrap(int value) const;

    int _minimum;
    int _maximum;
    int _value;
    int _wheelRest = 0;       // angle not yet turned into a step
    int _pressY = -1;
    int _dragOffset = 0;      // pixels dragged since the last whole step
    bool _dragged = false;
};
