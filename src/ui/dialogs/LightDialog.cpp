/*
 * Builds plain white dialogs from small helpers. setUp names, titles and styles a dialog and
 * returns its column layout. addField appends a captioned line edit to that layout, and
 * addButtonRow appends a right-aligned pair of buttons. The single sheet set on the dialog draws
 * the widgets created under it, and it picks its rules by object name (dialogTitle, fieldCaption)
 * and by the "primary" property that primaryButton sets.
 */
#include "dialogs/LightDialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lightdialog {

namespace {

QString styleSheet()
{
    // Rules select on object names and on the "primary" dynamic property, so a widget is restyled
    // only by giving it one of those names or that property.
    return QStringLiteral(R"(
QDialog { background: #ffffff; }
QLabel { color: #303133; background: transparent; }
QLabel#dialogTitle { font-size: 17px; font-weight: bold; color: #1f2329; }
QLabel#fieldCaption { color: #606266; font-size: 13px; }
QLineEdit { background: #ffffff; color: #1f2329; border: 1px solid #dcdfe6; border-radius: 6px; padding: 7px 9px; }
QLineEdit:focus { border-color: #1e6fe8; }
QComboBox { background: #ffffff; color: #1f2329; border: 1px solid #dcdfe6; border-radius: 6px; padding: 6px 9px; }
QPushButton { background: #ffffff; color: #303133; border: 1px solid #dcdfe6; border-radius: 6px; padding: 7px 18px; }
QPushButton:hover { background: #f2f6fc; }
QPushButton:disabled { color: #b0b3b8; background: #f5f5f5; }
QPushButton[primary="true"] { background: #1e6fe8; border-color: #1e6fe8; color: #ffffff; font-weight: bold; }
QPushButton[primary="true"]:hover { background: #3a82f0; }
QPushButton[primary="true"]:disabled { background: #a0bff0; border-color: #a0bff0; }
)");
}

} // namespace

QVBoxLayout *setUp(QDialog *dialog, const QString &objectName, const QString &title, int width)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    // WindowModal blocks input to the parent window chain only, not to the whole application.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setStyleSheet(styleSheet());
    // Only the width is fixed; the height still follows the contents.
    dialog->setFixedWidth(width);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(12);
    // The dialogTitle object name is what gives this label the larger bold rule of the sheet.
    QLabel *titleLabel = label(title, QStringLiteral("dialogTitle"), dialog);
    layout->addWidget(titleLabel);
    return layout;
}

QLabel *label(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *result = new QLabel(parent);
    result->setObjectName(objectName);
    // PlainText shows text containing angle brackets as written instead of parsing it as rich
    // text.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    return result;
}

QLineEdit *addField(QVBoxLayout *layout, const QString &caption, const QString &objectName, const QString &hint,
                    QWidget *parent)
{
    layout->addWidget(label(caption, QStringLiteral("fieldCaption"), parent));
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    layout->addWidget(field);
    return field;
}

QPushButton *button(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    result->setObjectName(objectName);
    result->setCursor(Qt::PointingHandCursor);
    // With auto-default off, Enter does not press whichever button has focus; only a button made
    // default (see primaryButton) answers Enter.
    result->setAutoDefault(false);
    return result;
}

QPushButton *primaryButton(const QString &objectName, const QString &text, QWidget *parent)
{
    QPushButton *result = button(objectName, text, parent);
    // The property matches the [primary="true"] rules of the sheet; setDefault makes Enter press
    // this button.
    result->setProperty("primary", true);
    result->setDefault(true);
    return result;
}

QHBoxLayout *addButtonRow(QVBoxLayout *layout, QPushButton *secondary, QPushButton *primary)
{
    auto *row = new QHBoxLayout();
    // The stretch pushes both buttons to the right edge, with the secondary one left of the
    // primary.
    row->addStretch(1);
    row->addWidget(secondary);
    row->addWidget(primary);
    layout->addLayout(row);
    return row;
}

} // namespace lightdialog
