/*
 * Implements the Notifier interface with Qt widgets. Both entry points first find a host window
 * through hostWindow and then draw into it: a snack bar through SnackBar, or a centred message
 * box. The message box is window-modal and deletes itself when it closes.
 */
#include "widgets/WidgetNotifier.h"

#include <QApplication>
#include <QMessageBox>

#include "widgets/SnackBar.h"

QWidget *WidgetNotifier::hostWindow(QObject *screen)
{
    // A widget screen maps to its top-level window. Any other object, or null, falls back to the
    // application's active window, which can itself be null.
    if (auto *widget = qobject_cast<QWidget *>(screen))
        return widget->window();
    return QApplication::activeWindow();
}

void WidgetNotifier::showSnackBar(const SnackBarRequest &request, QObject *screen)
{
    // With no window to draw on, the snack bar is dropped without a word.
    if (QWidget *window = hostWindow(screen))
        SnackBar::show(window, request);
}

void WidgetNotifier::showMiddleDialog(const QString &message, QObject *screen)
{
    // Unlike the snack bar, the dialog is built even when the window is null; it then simply has
    // no parent.
    QWidget *window = hostWindow(screen);
    // The text is the localized prefix, a colon and the message: with English chosen, "Execute " +
    // "Error" + ": " + message reads "Execute Error: " followed by the host's text.
    auto *box = new QMessageBox(QMessageBox::NoIcon, globals::tr(QStringLiteral("提示"), QStringLiteral("Notice")),
                                globals::tr(QStringLiteral("执行"), QStringLiteral("Execute ")) + globals::tr(QStringLiteral("错误"), QStringLiteral("Error"))
                                    + QStringLiteral(": ") + message,
                                QMessageBox::NoButton, window);
    // The message is the host's answer: shown as it stands, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->addButton(globals::tr(QStringLiteral("确定"), QStringLiteral("OK")), QMessageBox::AcceptRole);
    box->setTextFormat(Qt::PlainText);   // the message is the host's own text
    // open() returns at once and nothing keeps a pointer to the box, so WA_DeleteOnClose is what
    // frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}
