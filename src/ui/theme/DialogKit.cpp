/*
 * Builds every dialog of the console from shared pieces: setUp gives the dialog its name, title,
 * modality and fixed width and returns a column layout that already holds the title label;
 * addField, the button makers and addButtonRow then add to that column. Each piece carries only an
 * object name or property, so the look comes from the application style sheet. Every widget and
 * layout is created with a parent or added to one, so the dialog owns and deletes them.
 */
#include "theme/DialogKit.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace dialogkit {

QVBoxLayout *setUp(QDialog *dialog, const QString &objectName, const QString &title, int width,
                   const QMargins &margins, int spacing)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFixedWidth(width);
    // Passing the dialog makes this the dialog's layout, so it must not already have one.
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    // Added first, so the title always sits above whatever the caller adds next.
    layout->addWidget(label(title, QStringLiteral("dialogTitle"), dialog));
    return layout;
}

QLabel *label(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *result = new QLabel(parent);
    result->setObjectName(objectName);
    // Set before the text, so text that looks like markup is shown as written.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    return result;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return label(text, QStringLiteral("fieldCaption"), parent);
}

QLineEdit *addField(QVBoxLayout *layout, const QString &captionText, const QString &objectName, const QString &hint,
                    QWidget *parent)
{
    layout->addWidget(caption(captionText, parent));
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    layout->addWidget(field);
    return field;
}

QPushButton *button(const QString &objectName, const QString &text, QWidget *parent)
{
    // Each "&" is doubled on a copy, so "A & B" becomes "A && B" and shows as "A & B".
    auto *result = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    result->setObjectName(objectName);
    result->setCursor(Qt::PointingHandCursor);
    return result;
}

QPushButton *primaryButton(const QString &objectName, const QString &text, QWidget *parent)
{
    QPushButton *result = button(objectName, text, parent);
    result->setProperty("primary", true);
    result->setDefault(true);
    return result;
}

QPushButton *dangerButton(const QString &objectName, const QString &text, QWidget *parent)
{
    QPushButton *result = button(objectName, text, parent);
    result->setProperty("role", QStringLiteral("dangerButton"));
    // Buttons in a dialog otherwise become the default when they take focus; this keeps Enter away
    // from this one.
    result->setAutoDefault(false);
    return result;
}

QHBoxLayout *addButtonRow(QVBoxLayout *layout, QPushButton *secondary, QPushButton *primary)
{
    auto *row = new QHBoxLayout();
    // The stretch takes the free space on the left, so both buttons sit at the right edge.
    row->addStretch(1);
    row->addWidget(secondary);
    row->addWidget(primary);
    layout->addLayout(row);
    return row;
}

} // namespace dialogkit
