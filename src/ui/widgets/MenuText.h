#pragma once

#include <QChar>
#include <QString>

// Menu texts often come from host data: an ampersand would become a shortcut
// marker, and a device name may be anything, so it is shortened and escaped.
inline QString menuText(QString text)
{
    if (text.size() > 60)
        text = text.left(59) + QChar(0x2026);
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
