#pragma once

#include <QColor>
#include <QIcon>

// The console's one icon painter: small line icons drawn from SVG written for
// this program, in the colour the caller takes from the theme.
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
    // Records, charts and statistics.
    Pencil,
    Search,
    Print,
    Export,
    BarChart,
    Table,
    Thermometer,
    Drop,
    Calendar,
    History,
    Insights,
    Sun,
    Moon,
    // Lists of saved entries.
    CheckCircle,   // a filled disc with a white tick
    Circle,
    Trash,
    Plus,
    // The device cards' marks.
    ThermometerFilled,
    DropFilled,
    Wind,
    Clock,
    Device,
};

// Drawn at twice the size so the icon stays sharp on high-density screens.
QIcon icon(Name name, const QColor &color, int size = 24);
QPixmap pixmap(Name name, const QColor &color, int size);

} // namespace Icons
