#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

#include "theme/Theme.h"

// The small pieces every part of the device detail page is built of. Inline
// here, not file-local in each part: the unity build compiles the parts
// together, and two file-local helpers of one name would collide.
namespace detailviews {

// Host text is shown as it stands, never as markup.
inline QLabel *plainLabel(QWidget *parent, const QString &objectName = QString())
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

// The grey band with a centred caption between the page's sections.
inline QLabel *band(QWidget *parent)
{
    QLabel *label = plainLabel(parent);
    label->setFixedHeight(30);
    label->setAlignment(Qt::AlignCenter);
    theme::setRole(label, "band");
    return label;
}

inline QPushButton *pillButton(const QString &objectName, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    theme::setRole(b, "pill");
    return b;
}

} // namespace detailviews
