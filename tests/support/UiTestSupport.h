#pragma once

// Helpers for the widget tests only: the shared test support links the core
// without the widget layer, so these stay inline here.

#include <QImage>
#include <QWidget>

// How many pixels of the widget's own drawing are light (grey above 200):
// light text on a dark card shows up here, dark text on it does not.
inline int lightPixels(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > 200;
    return light;
}
