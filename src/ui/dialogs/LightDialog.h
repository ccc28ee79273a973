#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The white, rounded dialogs of device management: arming, device
// information and alarm-disable periods share this look.
namespace lightdialog {

// Names, titles and styles a window-modal white dialog of a fixed width;
// returns its column layout with the title label (object name
// "dialogTitle") on top.
QVBoxLayout *setUp(QDialog *dialog, const QString &objectName, const QString &title, int width);

// A label that shows its text as plain text.
QLabel *label(const QString &text, const QString &objectName, QWidget *parent);
// A caption above a field, then the field.
QLineEdit *addField(QVBoxLayout *layout, const QString &caption, const QString &objectName, const QString &hint,
                    QWidget *parent);

QPushButton *button(const QString &objectName, const QString &text, QWidget *parent);
// The highlighted button, and the dialog's default.
QPushButton *primaryButton(const QString &objectName, const QString &text, QWidget *parent);
// Right-aligned: the plain button, then the highlighted one.
QHBoxLayout *addButtonRow(QVBoxLayout *layout, QPushButton *secondary, QPushButton *primary);

} // namespace lightdialog
