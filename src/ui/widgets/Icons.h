#pragma once

#include <QColor>
#include <QIcon>

// The console's small line icons, drawn from SVG written for this program.
namespace Icons {

enum class Name {
    Globe,
    Cloud,
    CloudFilled,
    Lan,
    Router,
    Bell,
    List,
    Power,
    Refresh,
    Fullscreen,
    FullscreenExit,
    Monitor,
    Report,
    Devices,
    Dashboard,
    Settings,
    ChevronRight,
    ChevronLeft,
    Warning,
    Close,
    Back,
    Info,
    Eye,
    EyeOff,
};

QIcon icon(Name name, const QColor &color, int size = 24);
QPixmap pixmap(Name name, const QColor &color, int size);

// Draws SVG elements written for a 24x24 view box, with COLOR standing for the wanted colour, at
// twice the size so the icon stays sharp on high-density screens. Other icon sets draw through it.
QPixmap pixmapFromSvgBody(const char *body, const QColor &color, int size);

} // namespace Icons
