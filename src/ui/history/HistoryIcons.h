#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// Line icons of the device detail page that the shared set does not have.
namespace historyicons {

enum class Name { Pencil, Search, Print, Export, BarChart, Table, Thermometer, Drop, Calendar };

QPixmap pixmap(Name name, const QColor &color, int size);
QIcon icon(Name name, const QColor &color, int size = 18);

} // namespace historyicons
