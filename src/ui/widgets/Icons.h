#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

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
    // The web screen: a sensor (crossed out when offline) and a picture.
    Sensor,
    SensorOff,
    Picture,
};

// Drawn at twice the size so the icon stays sharp on high-density screens.
QIcon icon(Name name, const QColor &color, int size = 24);
QPixmap pixmap(Name name, const QColor &color, int size);

// A filled disc with a short bold label centred on it (a count, an initial),
// `size` pixels across, the label `labelPixels` high.
QPixmap disc(const QColor &fill, int size, const QString &label = QString(), const QColor &labelColor = Qt::white,
             int labelPixels = 12);

} // namespace Icons
