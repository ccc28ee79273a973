/*
 * Keeps a page sized to its parent by filtering the parent's resize events, fills it with the
 * window colour on each paint, and emits closed before the base close handling runs.
 */
#include "widgets/CoveringPage.h"

#include <QCloseEvent>
#include <QPainter>

#include "theme/Theme.h"

CoveringPage::CoveringPage(QWidget *parent)
    : QWidget(parent)
{
    if (parent)
        parent->installEventFilter(this);
}

void CoveringPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme::color(theme::Role::Window));
}

bool CoveringPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CoveringPage::closeEvent(QCloseEvent *event)
{
    emit closed();
    QWidget::closeEvent(event);
}
