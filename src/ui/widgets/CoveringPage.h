#pragma once

#include <QWidget>

class QCloseEvent;
class QEvent;
class QPaintEvent;

// A page opened over the window's pages (a device's detail, a UPS): it
// covers its parent whole and keeps doing so as the parent is resized,
// paints the window colour so nothing of the pages beneath shows through,
// and says when it closes so its opener can forget it.
class CoveringPage : public QWidget
{
    Q_OBJECT
public:
    explicit CoveringPage(QWidget *parent);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A page that stops work of its own on closing does so before it calls
    // this: the opener may drop the page as soon as `closed` arrives.
    void closeEvent(QCloseEvent *event) override;
};
