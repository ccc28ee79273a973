#pragma once

#include <QMargins>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The console's one dialog kit: every dialog is built from these pieces and
// takes its look from the application style sheet through their object names
// and roles ("dialogTitle", "fieldCaption", primary="true").
namespace dialogkit {

inline constexpr QMargins kMargins{22, 18, 22, 16};
inline constexpr int kSpacing = 12;

// Names, titles and sizes a window-modal dialog of a fixed width; returns its
// column layout with the title label (object name "dialogTitle") on top.
QVBoxLayout *setUp(QDialog *dialog, const QString &objectName, const QString &title, int width,
                   const QMargins &margins = kMargins, int spacing = kSpacing);

// A label that shows its text as plain text: host names and ids are data.
QLabel *label(const QString &text, const QString &objectName, QWidget *parent);
// The muted caption above a field.
QLabel *caption(const QString &text, QWidget *parent);
// A caption above a field, then the field.
QLineEdit *addField(QVBoxLayout *layout, const QString &caption, const QString &objectName, const QString &hint,
                    QWidget *parent);

// Shown as written: a lone "&" ("Confirm & Switch") would otherwise be taken
// as a shortcut marker, underline the next letter and vanish.
QPushButton *button(const QString &objectName, const QString &text, QWidget *parent);
// The highlighted button, and the dialog's default: Enter in a field presses
// it, not whichever button the dialog happens to find first.
QPushButton *primaryButton(const QString &objectName, const QString &text, QWidget *parent);
// The red button of an action that cannot be undone (delete, remove). Not
// the default: Enter in the dialog must not destroy anything.
QPushButton *dangerButton(const QString &objectName, const QString &text, QWidget *parent);
// Right-aligned: the plain button, then the highlighted one.
QHBoxLayout *addButtonRow(QVBoxLayout *layout, QPushButton *secondary, QPushButton *primary);

} // namespace dialogkit
