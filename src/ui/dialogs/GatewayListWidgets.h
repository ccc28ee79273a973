#pragma once

#include <QIcon>
#include <QList>
#include <QMargins>
#include <QString>

#include <functional>

class QColor;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

// Pieces the gateway, channel and rename dialogs share beyond the dialog kit
// (theme/DialogKit.h): their icons, the current-gateway panel and the
// saved-gateway list. The
// gateway rules stay in core (app/GatewayRules.h); these only draw.
namespace gatewaydialog {

constexpr int kDialogWidth = 420;
constexpr int kListMaxHeight = 220;

// In this order: the icon painter's names are looked up by position.
enum class Glyph { Router, Cloud, Network, Check, Circle, Edit, Delete, Add };
QIcon icon(Glyph glyph, const QColor &color, int size = 20);

// Names, titles and styles a modal dark dialog of a fixed width; returns its
// column layout with the title label on top.
QVBoxLayout *setUpDialog(QDialog *dialog, const QString &objectName, const QString &title, int width,
                         const QMargins &margins, int spacing);

QLabel *sectionCaption(const QString &text, QWidget *parent);   // above a group

// A caption, then the line edit with the "add to list" button beside it.
struct FieldWithAdd
{
    QLineEdit *field;
    QToolButton *add;
};
FieldWithAdd addFieldWithAddButton(QVBoxLayout *layout, const QString &captionText, const QString &objectName,
                                   const QString &hint, QWidget *parent);

// The panel naming the gateway in use; returns the label that shows it.
QLabel *addCurrentPanel(QVBoxLayout *layout, Glyph glyph, QWidget *parent);

// The saved list under its caption, empty until fillList().
QScrollArea *addList(QVBoxLayout *layout, const QString &captionText, QWidget *parent);


struct Row
{
    QString key;        // the address or gateway id
    QString title;      // display name
    QString subtitle;   // the key when the entry has a name, else empty
    QString name;       // the stored name, possibly empty
    bool current = false;
    bool selected = false;  // picked, waiting for the dialog's confirmation
};

// One row per saved gateway; `key` picks the address or id member.
template <typename Gateway>
QList<Row> rowsOf(const QList<Gateway> &gateways, QString Gateway::*key, const QString &current)
{
    QList<Row> rows;
    for (const Gateway &g : gateways) {
        const QString &k = g.*key;
        rows.append(Row{k, g.displayName(), g.name.isEmpty() ? QString() : k, g.name, k == current});
    }
    return rows;
}

struct RowActions
{
    std::function<void()> onSwitch;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
    QString switchLabel;    // the row button's text; "切换" / "Switch" when empty
};

// A row: state mark, names, edit, switch (not on the current one), delete.
// Tapping a row other than the current one switches too.
QWidget *makeRow(const Row &row, const RowActions &actions, QWidget *parent);

// What the rows of a list do, by the row's key (and stored name for edit).
struct ListActions
{
    std::function<void(const QString &key)> onSwitch;
    std::function<void(const QString &key, const QString &name)> onEdit;
    std::function<void(const QString &key)> onDelete;
    QString switchLabel;
    QString selectedKey;    // the row drawn as picked
};

// The scrolling list (at most kListMaxHeight high) holding `rows`, or the
// empty text when there are none.
void fillList(QScrollArea *area, const QList<Row> &rows, const ListActions &actions, const QString &emptyText);

// Opens the rename dialog over `parent`; `onSaved` gets the name typed.
void editName(QWidget *parent, const QString &hint, const QString &name,
              std::function<void(const QString &)> onSaved);

} // namespace gatewaydialog
