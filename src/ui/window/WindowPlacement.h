#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace windowplacement {

// The size the console asks for on a large screen.
inline constexpr QSize kPreferredSize{1280, 800};

// Where a top-level window opens: `preferred`, cut to what `available`
// holds, centred in it. A window larger than the screen hides its own tools
// (and centres its content off screen).
QRect initialGeometry(const QRect &available, QSize preferred = kPreferredSize);

// Places `window` on the screen it would open on (the primary one when it
// has none yet).
void placeOnScreen(QWidget *window, QSize preferred = kPreferredSize);

} // namespace windowplacement
