#pragma once

#include <QColor>
#include <QString>

class QApplication;
class QChart;
class QWidget;

// The console's one look. Widgets name what they are (a role property or an
// object name the application style sheet knows) and never spell a colour;
// code that paints asks for a role's colour here.
namespace theme {

enum class Role {
    Window,      // behind every page
    Panel,       // dialogs, menus, headers
    Card,        // a framed block on a page
    Raised,      // plain buttons and chips on a card
    Hover,       // a raised element under the pointer
    Input,       // fields, combo boxes, table bodies
    Border,
    Text,
    MutedText,   // captions, hints, secondary lines
    Accent,      // primary actions, selection, focus
    AccentHover,
    AccentSoft,  // the background of a chosen row or a chip
    OnAccent,    // text on the accent
    Alarm,
    Warning,
    Ok,
    Offline,
    AlarmSoft,   // behind alarm, warning and ok notes
    WarningSoft,
    OkSoft,
    // Series: the same quantity has the same colour on every chart.
    Temperature,
    Humidity,
    Day,
    Night,
};

QColor color(Role role);
// "#rrggbb", for the few style sheets that must be built at run time.
QString hex(Role role);

// The application style sheet: every rule the pages, cards and dialogs share.
QString styleSheet();

// A style sheet written with role names ("@Text", "@Card", ...) in place of
// colours, with the role colours filled in: for the few widgets whose sheet
// depends on their state at run time.
QString resolve(QString sheet);

// Fusion, a dark palette built from the roles, the font and the style sheet;
// main() calls it once, a widget test that looks at pixels calls it too.
void install(QApplication &app);

// Names the widget's role for the style sheet ("primaryButton", "card",
// "caption", ...) and re-polishes it when it was already polished.
void setRole(QWidget *widget, const char *role);

// Colours a chart from the roles: dark card background, light labels,
// muted grid lines. Series keep their own colours.
void styleChart(QChart *chart);

// WCAG contrast ratio of two colours (1 to 21): the themes's own check that
// no text role sits light on light or dark on dark.
double contrast(const QColor &a, const QColor &b);

} // namespace theme
