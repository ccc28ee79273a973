#pragma once

#include "widgets/Icons.h"

// The device detail page's icons, a part of the one set under their old name
// and with the page's smaller default size.
namespace historyicons {

using Name = Icons::Name;

inline QPixmap pixmap(Name name, const QColor &color, int size)
{
    return Icons::pixmap(name, color, size);
}

inline QIcon icon(Name name, const QColor &color, int size = 18)
{
    return Icons::icon(name, color, size);
}

} // namespace historyicons
