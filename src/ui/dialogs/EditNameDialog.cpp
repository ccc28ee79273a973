#include "dialogs/EditNameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Globals.h"
#include "dialogs/GatewaySwitchDialog.h"

EditNameDialog::EditNameDialog(const QString &title, const QString &hint, const QString &name, QWidget *parent)
    : QDialog(parent)
    , _field(new QLineEdit(name, this))
{
    setObjectName(QStringLiteral("editNameDialog"));
    setWindowTitle(title);
    setModal(true);
    setFixedWidth(360);
    setStyleSheet(gatewaydialog::styleSheet());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);

    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(titleLabel);

    auto *caption = new QLabel(globals::tr(QStringLiteral("名称"), QStringLiteral("Name")), this);
    caption->setObjectName(QStringLiteral("fieldCaption"));
    layout->addWidget(caption);
    _field->setObjectName(QStringLiteral("nameField"));
    _field->setPlaceholderText(hint);
    layout->addWidget(_field);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    auto *cancel = new QPushButton(globals::tr(QStringLiteral("取消"), QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *save = new QPushButton(globals::tr(QStringLiteral("保存"), QStringLiteral("Save")), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("primary", true);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] {
        emit saved(_field->text());
        accept();
    });
}

QString EditNameDialog::name() const
{
    return _field->text();
}
