/*
 * Turns each icon name into an SVG fragment drawn on a 24 by 24 view box. It wraps that fragment
 * in an svg element, swaps every COLOR placeholder for the caller's colour and renders the result
 * into a transparent pixmap at double resolution. icon and pixmap both take that one path, so a
 * name always gives the same shape and only colour and size vary. disc does not use SVG: it paints
 * a filled circle with an optional bold label straight onto a single-resolution pixmap. Nothing is
 * cached, so each call parses and renders the SVG again.
 */
#include "widgets/Icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace Icons {
namespace {

// 24x24 view box; COLOR is replaced by the wanted colour.
const char *body(Name name)
{
    // Each case returns a raw string literal with static storage, so the pointer stays valid after
    // return. Outline icons set fill="none" so their inside stays transparent, and their strokes
    // use COLOR so they take the requested colour.
    switch (name) {
    case Name::Globe:
        return R"(<circle cx="12" cy="12" r="9" fill="none" stroke="COLOR" stroke-width="1.8"/>
<ellipse cx="12" cy="12" rx="4" ry="9" fill="none" stroke="COLOR" stroke-width="1.6"/>
<path d="M3 12h18M4.5 7.5h15M4.5 16.5h15" fill="none" stroke="COLOR" stroke-width="1.4"/>)";
    case Name::Cloud:
        return R"(<path d="M7 18h10.5a4 4 0 0 0 .4-8 6 6 0 0 0-11.4 1.6A3.3 3.3 0 0 0 7 18z" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>)";
    // Same path as Cloud, but fill is COLOR too, so the inside and the outline share one colour.
    case Name::CloudFilled:
        return R"(<path d="M7 18h10.5a4 4 0 0 0 .4-8 6 6 0 0 0-11.4 1.6A3.3 3.3 0 0 0 7 18z" fill="COLOR" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>)";
    case Name::Lan:
        return R"(<rect x="9" y="3" width="6" height="5" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>
<rect x="3" y="16" width="6" height="5" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>
<rect x="15" y="16" width="6" height="5" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>
<path d="M12 8v4M6 16v-4h12v4" fill="none" stroke="COLOR" stroke-width="1.7"/>)";
    case Name::Router:
        return R"(<rect x="3" y="13" width="18" height="7" rx="2" fill="none" stroke="COLOR" stroke-width="1.7"/>
<circle cx="7" cy="16.5" r="1" fill="COLOR"/><circle cx="10.5" cy="16.5" r="1" fill="COLOR"/>
<path d="M16 13V8M12.5 6.5a5 5 0 0 1 7 0M14.2 8.3a2.5 2.5 0 0 1 3.6 0" fill="none" stroke="COLOR" stroke-width="1.6" stroke-linecap="round"/>)";
    case Name::Bell:
        return R"(<path d="M6 17V11a6 6 0 0 1 12 0v6l1.5 1.5h-15z" fill="none" stroke="COLOR" stroke-width="1.7" stroke-linejoin="round"/>
<path d="M10 20.5a2 2 0 0 0 4 0" fill="none" stroke="COLOR" stroke-width="1.7"/>)";
    case Name::List:
        return R"(<path d="M9 6h11M9 12h11M9 18h11" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>
<circle cx="5" cy="6" r="1.4" fill="COLOR"/><circle cx="5" cy="12" r="1.4" fill="COLOR"/><circle cx="5" cy="18" r="1.4" fill="COLOR"/>)";
    case Name::Power:
        return R"(<path d="M12 3v8" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>
<path d="M7.2 6.5a7 7 0 1 0 9.6 0" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round"/>)";
    case Name::Refresh:
        return R"(<path d="M19 12a7 7 0 1 1-2.1-5" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round"/>
<path d="M17.5 3.5v4h-4" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Fullscreen:
        return R"(<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::FullscreenExit:
        return R"(<path d="M9 4v5H4M20 9h-5V4M15 20v-5h5M4 15h5v5" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Monitor:
        return R"(<rect x="3" y="4" width="18" height="12" rx="1.5" fill="none" stroke="COLOR" stroke-width="1.7"/>
<path d="M9 20h6M12 16v4M6 12l3-3 3 2 5-4" fill="none" stroke="COLOR" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Report:
        return R"(<path d="M6 3h9l4 4v14H6z" fill="none" stroke="COLOR" stroke-width="1.7" stroke-linejoin="round"/>
<path d="M9 17v-3M12 17v-6M15 17v-4" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>)";
    case Name::Devices:
        return R"(<rect x="3" y="5" width="8" height="6" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>
<rect x="13" y="5" width="8" height="6" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>
<rect x="3" y="13" width="8" height="6" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>
<rect x="13" y="13" width="8" height="6" rx="1" fill="none" stroke="COLOR" stroke-width="1.7"/>)";
    case Name::Dashboard:
        return R"(<path d="M4 16a8 8 0 1 1 16 0" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>
<path d="M12 16l4-5" stroke="COLOR" stroke-width="1.9" stroke-linecap="round"/><circle cx="12" cy="16" r="1.6" fill="COLOR"/>
<path d="M4 20h16" stroke="COLOR" stroke-width="1.6" stroke-linecap="round"/>)";
    case Name::Settings:
        return R"(<circle cx="12" cy="12" r="3" fill="none" stroke="COLOR" stroke-width="1.7"/>
<path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>
<circle cx="12" cy="12" r="6.3" fill="none" stroke="COLOR" stroke-width="1.5"/>)";
    case Name::ChevronRight:
        return R"(<path d="M6 6l6 6-6 6M12 6l6 6-6 6" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::ChevronLeft:
        return R"(<path d="M18 6l-6 6 6 6M12 6l-6 6 6 6" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Warning:
        return R"(<path d="M12 3l10 18H2z" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>
<path d="M12 10v5" stroke="COLOR" stroke-width="2" stroke-linecap="round"/><circle cx="12" cy="18" r="1.2" fill="COLOR"/>)";
    case Name::Close:
        return R"(<path d="M6 6l12 12M18 6L6 18" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    case Name::Back:
        return R"(<path d="M20 12H5M11 5l-7 7 7 7" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Info:
        return R"(<circle cx="12" cy="12" r="9" fill="none" stroke="COLOR" stroke-width="1.8"/>
<path d="M12 11v6" stroke="COLOR" stroke-width="2" stroke-linecap="round"/><circle cx="12" cy="7.5" r="1.2" fill="COLOR"/>)";
    case Name::Eye:
        return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>
<circle cx="12" cy="12" r="3" fill="none" stroke="COLOR" stroke-width="1.8"/>)";
    // The Eye body with one more stroked path added; that path also uses COLOR.
    case Name::EyeOff:
        return R"(<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>
<circle cx="12" cy="12" r="3" fill="none" stroke="COLOR" stroke-width="1.8"/><path d="M4 4l16 16" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>)";
    case Name::Pencil:
        return R"(<path d="M4 20l1-4.5L15.5 5a2 2 0 0 1 2.8 0l.7.7a2 2 0 0 1 0 2.8L8.5 19z" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>
<path d="M13.5 7l3.5 3.5" stroke="COLOR" stroke-width="1.8"/>)";
    case Name::Search:
        return R"(<circle cx="10.5" cy="10.5" r="6" fill="none" stroke="COLOR" stroke-width="2"/>
<path d="M15 15l5 5" stroke="COLOR" stroke-width="2.2" stroke-linecap="round"/>)";
    case Name::Print:
        return R"(<path d="M7 9V3.5h10V9" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>
<rect x="3" y="9" width="18" height="8" rx="2" fill="none" stroke="COLOR" stroke-width="1.8"/>
<rect x="7" y="14" width="10" height="6.5" fill="none" stroke="COLOR" stroke-width="1.8"/>)";
    case Name::Export:
        return R"(<path d="M5 14v5h14v-5" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>
<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5" fill="none" stroke="COLOR" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::BarChart:
        return R"(<path d="M4 20h16" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>
<rect x="5.5" y="11" width="3" height="7" fill="COLOR"/><rect x="10.5" y="6" width="3" height="12" fill="COLOR"/><rect x="15.5" y="13" width="3" height="5" fill="COLOR"/>)";
    case Name::Table:
        return R"(<rect x="3.5" y="4.5" width="17" height="15" rx="1.5" fill="none" stroke="COLOR" stroke-width="1.8"/>
<path d="M3.5 9.5h17M3.5 14.5h17M9.5 9.5v10" stroke="COLOR" stroke-width="1.6"/>)";
    case Name::Thermometer:
        return R"(<path d="M10 14.5V5a2 2 0 0 1 4 0v9.5a4 4 0 1 1-4 0z" fill="none" stroke="COLOR" stroke-width="1.8"/>
<circle cx="12" cy="17.5" r="1.8" fill="COLOR"/><path d="M12 16V9" stroke="COLOR" stroke-width="1.8"/>)";
    case Name::Drop:
        return R"(<path d="M12 3.5s6 6.6 6 10.5a6 6 0 0 1-12 0c0-3.9 6-10.5 6-10.5z" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linejoin="round"/>)";
    case Name::Calendar:
        return R"(<rect x="3.5" y="5" width="17" height="15" rx="2" fill="none" stroke="COLOR" stroke-width="1.8"/>
<path d="M3.5 10h17M8 3v4M16 3v4" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>)";
    case Name::History:
        return R"(<path d="M18.9 8A8.4 8.4 0 1 0 18.9 16" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>
<path d="M12 7.2V12l3.6 2.4" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Insights:
        return R"(<path d="M3 18l6.2-7.2 4.8 4.1L21 6" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
<circle cx="21" cy="6" r="1.5" fill="COLOR"/>)";
    case Name::Sun:
        return R"(<circle cx="12" cy="12" r="4.3" fill="COLOR"/>
<path d="M12 2.2v2.6M12 19.2v2.6M2.2 12h2.6M19.2 12h2.6M5.1 5.1l1.8 1.8M17.1 17.1l1.8 1.8M5.1 18.9l1.8-1.8M17.1 6.9l1.8-1.8" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    case Name::Moon:
        return R"(<path d="M19.5 15.2A8.2 8.2 0 1 1 10.3 3.9a6.6 6.6 0 0 0 9.2 11.3z" fill="COLOR"/>)";
    // The tick's stroke is a fixed white rather than COLOR, so the replacement leaves it alone and
    // only the disc follows the requested colour.
    case Name::CheckCircle:
        return R"(<circle cx="12" cy="12" r="10" fill="COLOR"/>
<path d="M7 12.5l3.2 3.2L17.2 8.8" fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Circle:
        return R"(<circle cx="12" cy="12" r="9" fill="none" stroke="COLOR" stroke-width="1.8"/>)";
    case Name::Trash:
        return R"(<path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5" fill="none" stroke="COLOR" stroke-width="1.8" stroke-linecap="round"/>)";
    case Name::Plus:
        return R"(<path d="M12 5v14M5 12h14" fill="none" stroke="COLOR" stroke-width="2.4" stroke-linecap="round"/>)";
    // The device-card marks use a stroke width of 2 throughout, with solid COLOR fills, so they
    // read heavier than the outline icons above.
    case Name::ThermometerFilled:
        return R"(<rect x="9.4" y="1.9" width="5.2" height="13.9" rx="2.6" fill="none" stroke="COLOR" stroke-width="2"/>
<circle cx="12" cy="17.8" r="4.1" fill="COLOR" stroke="COLOR" stroke-width="2"/><path d="M12 8.4v7.2" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    case Name::DropFilled:
        return R"(<path d="M12 1.9C18.7 10.1 19.7 13.2 19.7 14.9a7.7 7.7 0 0 1-15.4 0C4.3 13.2 5.3 10.1 12 1.9z" fill="COLOR" stroke="COLOR" stroke-width="2" stroke-linejoin="round"/>)";
    case Name::Wind:
        return R"(<path d="M2.4 8.4h12.5a2.4 2.4 0 1 0-2.4-2.4M2.4 13.2h15.6a2.6 2.6 0 1 1-2.6 2.6M2.4 17.3h8.4" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
    case Name::Clock:
        return R"(<circle cx="12" cy="12" r="9.1" fill="none" stroke="COLOR" stroke-width="2"/>
<path d="M12 12V6.5M12 12l4.3 2.4" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    case Name::Device:
        return R"(<rect x="3.8" y="2.9" width="16.3" height="18.2" rx="2.4" fill="none" stroke="COLOR" stroke-width="2"/>
<circle cx="12" cy="10.1" r="3.8" fill="none" stroke="COLOR" stroke-width="2"/><circle cx="12" cy="10.1" r="1.2" fill="COLOR"/>
<path d="M7.7 17.3h8.6" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    case Name::Sensor:
        return R"(<circle cx="12" cy="12" r="2.6" fill="COLOR"/>
<path d="M16.7 16.7A6.7 6.7 0 0 0 16.7 7.3M7.3 7.3A6.7 6.7 0 0 0 7.3 16.7M19.5 19.5A10.6 10.6 0 0 0 19.5 4.5M4.5 4.5A10.6 10.6 0 0 0 4.5 19.5" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    // Identical to the Sensor body plus one final stroked path, so the two differ only by that
    // added line.
    case Name::SensorOff:
        return R"(<circle cx="12" cy="12" r="2.6" fill="COLOR"/>
<path d="M16.7 16.7A6.7 6.7 0 0 0 16.7 7.3M7.3 7.3A6.7 6.7 0 0 0 7.3 16.7M19.5 19.5A10.6 10.6 0 0 0 19.5 4.5M4.5 4.5A10.6 10.6 0 0 0 4.5 19.5" fill="none" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>
<path d="M3 3l18 18" stroke="COLOR" stroke-width="2" stroke-linecap="round"/>)";
    case Name::Picture:
        return R"(<rect x="2.5" y="4" width="19" height="16" rx="2" fill="none" stroke="COLOR" stroke-width="1.6"/>
<path d="M5 17.5l5-7 3.5 4 2.5-2.5 3 5.5z" fill="COLOR" stroke="COLOR" stroke-width="1" stroke-linejoin="round"/>
<circle cx="16" cy="8.5" r="1.6" fill="COLOR"/>)";
    }
    // Every enumerator has a case, so this is reached only for a value outside the enum. The empty
    // body still renders, giving a fully transparent pixmap of the usual size.
    return "";
}

// Builds the SVG text in memory and rasterises it. The caller chooses the shape, and this method
// fixes the scale and the pixel density.
QPixmap pixmapFromSvgBody(const char *body, const QColor &color, int size)
{
    // The width and height of 24 match the view box, so one user unit is one pixel before the
    // renderer scales it to the target.
    QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)")
                  + QString::fromUtf8(body) + QStringLiteral("</svg>");
    // QColor::name() gives "#rrggbb" with no alpha, so the colour's transparency does not reach
    // the SVG. Every COLOR occurrence is replaced, fills and strokes alike.
    svg.replace(QStringLiteral("COLOR"), color.name());
    // If the text does not parse, the renderer is invalid and render draws nothing, so the result
    // is the transparent pixmap.
    QSvgRenderer renderer(svg.toUtf8());
    // Physical size is double the requested size: asking for 24 gives a 48 by 48 pixmap.
    QPixmap pm(size * 2, size * 2);
    // A new QPixmap's contents are undefined, so it is cleared to transparent; otherwise the area
    // outside the shapes would show garbage.
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    // With no target rectangle, the renderer scales the 24-unit view box to the painter's whole
    // viewport. For size 24 that is 48 pixels, or two pixels per unit.
    renderer.render(&painter);
    // Ends painting on the pixmap before its metadata is changed and it is returned by value.
    painter.end();
    // A ratio of 2 makes the 48-pixel image report a logical size of 24. Layouts then use the
    // requested size, while high-density screens draw every physical pixel.
    pm.setDevicePixelRatio(2.0);
    return pm;
}

} // namespace

// The size argument is in logical pixels; the returned pixmap carries a device pixel ratio of 2.
QPixmap pixmap(Name name, const QColor &color, int size)
{
    return pixmapFromSvgBody(body(name), color, size);
}

// Draws with QPainter rather than SVG. For example, disc(c, 20, "3") gives a 20 by 20 circle with
// a bold "3" 12 pixels high in its centre.
QPixmap disc(const QColor &fill, int size, const QString &label, const QColor &labelColor, int labelPixels)
{
    // There is no device pixel ratio here, so size is physical pixels and the disc is scaled up on
    // high-density screens.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // The ellipse fills the whole square and touches all four edges; antialiasing softens the rim
    // against the transparent corners.
    painter.drawEllipse(QRectF(0, 0, size, size));
    // An empty label leaves a plain disc, and labelColor and labelPixels are then unused.
    if (!label.isEmpty()) {
        painter.setPen(labelColor);
        QFont font = painter.font();
        // A pixel size rather than a point size keeps the label's height fixed relative to the
        // disc, whatever the screen's DPI.
        font.setPixelSize(labelPixels);
        font.setBold(true);
        painter.setFont(font);
        // The text is centred on both axes and not elided; a label wider than the disc is cut off
        // at the pixmap's edges.
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, label);
    }
    return pm;
}

// The QIcon wraps a single pixmap at ratio 2, so other icon sizes are scaled from that one image.
QIcon icon(Name name, const QColor &color, int size)
{
    return QIcon(pixmap(name, color, size));
}

} // namespace Icons
