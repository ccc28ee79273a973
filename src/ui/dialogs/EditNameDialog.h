#pragma once

#include <QDialog>

class QLineEdit;

// The small rename dialog of a saved gateway row: one name field, Cancel
// and Save. Emits saved() with the field's text; the caller stores it.
class EditNameDialog : public QDialog
{
    Q_OBJECT
public:
    EditNameDialog(const QString &title, const QString &hint, const QString &name, QWidget *parent = nullptr);

    QString name() const;
    QLineEdit *nameField() const { return _field; }

signals:
    void saved(const QString &name);

private:
    QLineEdit *_field = nullptr;
};
