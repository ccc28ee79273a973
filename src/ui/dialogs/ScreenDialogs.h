#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QString>

#include "screendesign/ScreenAssets.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace screendialogs {
// A filled colour disc standing for a device, with its name's first letter on it when given.
QPixmap colourDot(const QColor &color, int size, const QString &initial = QString());
} // namespace screendialogs

// "创建新组件": name, position and size of a new 3D component. The inputs
// keep their texts between openings (the page owns the texts).
class ComponentCreateDialog : public QDialog
{
    Q_OBJECT
public:
    // texts: name, x, y, width, height
    ComponentCreateDialog(const QStringList &texts, QWidget *parent = nullptr);
    QStringList texts() const;
    QLineEdit *input(int index) const { return _inputs.at(index); }
    QLabel *errorLabel(int index) const { return _errors.at(index); }

signals:
    // Sent on "确认" with valid inputs; the dialog then closes.
    void confirmed(const QString &name, double x, double y, double width, double height);
    void textsChanged(const QStringList &texts);

private:
    void confirm();
    QList<QLineEdit *> _inputs;
    QList<QLabel *> _errors;
};

// One row of the sensor selection dialog.
struct SelectableItem
{
    QString id;
    QString name;
    QColor color;
    double size = 1.0;
    bool isSelected = false;
};

// "选择绑定设备": the site's devices with check boxes; returns the ticked
// rows in the order they were ticked.
class SelectionDialog : public QDialog
{
    Q_OBJECT
public:
    SelectionDialog(const QList<SelectableItem> &items, QWidget *parent = nullptr);
    QList<SelectableItem> chosen() const;
    QListWidget *list() const { return _list; }

private:
    QList<SelectableItem> _items;
    QList<int> _order;   // ticked rows, first ticked first
    QListWidget *_list;
};
