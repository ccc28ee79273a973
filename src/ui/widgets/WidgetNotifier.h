#pragma once

#include <QPointer>
#include <QWidget>

#include "app/Globals.h"

// Draws the core's outcome reports: snack bars at the bottom of the window
// and the centred "提示" / "Notice" dialog.
class WidgetNotifier : public Notifier
{
public:
    void showSnackBar(const SnackBarRequest &request, QObject *screen) override;
    void showMiddleDialog(const QString &message, QObject *screen) override;

    // The window snack bars and dialogs belong to when the asking screen is
    // not a widget.
    static QWidget *hostWindow(QObject *screen);
};
