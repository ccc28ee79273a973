/*
 * Turns a Name into a small coloured icon for the device detail page. body() returns the SVG
 * fragment for that name, drawn with the placeholder COLOR; pixmap() passes it with the wanted
 * colour and pixel size to Icons::pixmapFromSvgBody, and icon() wraps the resulting pixmap in a
 * QIcon.
 */
#include "history/HistoryIcons.h"

#include "widgets/Icons.h"

namespace historyicons {
namespace {

// 24x24 view box; COLOR is replaced by the wanted colour.
const char *body(Name name)
{
    // The switch lists every Name enumerator and has no default, so a compiler that warns on
    // unhandled enumerators points out a Name added without a body.
    switch (name) {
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
    }
    // Reached only for a value outside the enumerators, for example one cast from an out-of-range
    // integer; such a name gets an empty body.
    return "";
}

} // namespace

QPixmap pixmap(Name name, const QColor &color, int size)
{
    // Colour and size are passed through unchanged, and nothing here keeps the result, so a caller
    // that needs the same icon again either calls again or keeps it.
    return Icons::pixmapFromSvgBody(body(name), color, size);
}

QIcon icon(Name name, const QColor &color, int size)
{
    // The QIcon holds the one pixmap rendered at size, 18 by default from the header; a request
    // for another size is served from that pixmap, not from a new render.
    return QIcon(pixmap(name, color, size));
}

} // namespace historyicons
