#include "window/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace windowplacement {

QRect initialGeometry(const QRect &available, QSize preferred)
{
    if (!available.isValid())
        return QRect(QPoint(0, 0), preferred);
    const QSize size = preferred.boundedTo(available.size());
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(available.center());
    return geometry;
}

void placeOnScreen(QWidget *window, QSize preferred)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    window->setGeometry(initialGeometry(screen ? screen->availableGeometry() : QRect(), preferred));
}

} // namespace windowplacement
