/*
 * Builds a modal one-field rename dialog. The field starts with the given name; Save emits saved()
 * with the field's text and then accepts, and Cancel rejects without emitting.
 */
#include "dialogs/EditNameDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/GatewayListWidgets.h"
#include "theme/DialogKit.h"

EditNameDialog::EditNameDialog(const QString &title, const QString &hint, const QString &name, QWidget *parent)
    : QDialog(parent)
{
    QVBoxLayout *layout = gatewaydialog::setUpDialog(this, QStringLiteral("editNameDialog"), title, 360,
                                                     QMargins(20, 18, 20, 16), 10);
    _field = dialogkit::addField(layout, globals::tr(QStringLiteral("名称"), QStringLiteral("Name")),
                                     QStringLiteral("nameField"), hint, this);
    _field->setText(name);

    auto *cancel = dialogkit::button(QStringLiteral("cancelButton"), globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), this);
    auto *save = dialogkit::primaryButton(QStringLiteral("saveButton"), globals::tr(QStringLiteral("保存"), QStringLiteral("Save")), this);
    save->setDefault(true);
    dialogkit::addButtonRow(layout, cancel, save);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // saved() is emitted before accept(), so the receiver stores the text before the dialog
    // closes; Enter lands here too, since Save is the default button.
    connect(save, &QPushButton::clicked, this, [this] {
        emit saved(_field->text());
        accept();
    });
}

// Reads the field live, so after Cancel it returns whatever was typed, not the name it opened
// with.
QString EditNameDialog::name() const
{
    return _field->text();
}
