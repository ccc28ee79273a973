#pragma once

#include <QDialog>
#include <QIcon>

#include <functional>

#include "app/GatewayRules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Pieces the two gateway dialogs share: the dark look, the icons and one
// row of a saved-gateway list.
namespace gatewaydialog {

constexpr int kDialogWidth = 420;
constexpr int kListMaxHeight = 220;

enum class Glyph { Router, Cloud, Network, Check, Circle, Edit, Delete, Add };
QIcon icon(Glyph glyph, const QColor &color, int size = 20);
QString styleSheet();

struct Row
{
    QString key;        // the address or gateway id
    QString title;      // display name
    QString subtitle;   // the key when the entry has a name, else empty
    bool current = false;
};

struct RowActions
{
    std::function<void()> onSwitch;
    std::function<void()> onEdit;
    std::function<void()> onDelete;
};

// A row: state mark, names, edit, switch (not on the current one), delete.
// Tapping a row other than the current one switches too.
QWidget *makeRow(const Row &row, const RowActions &actions, QWidget *parent);

// The scrolling list (at most kListMaxHeight high) holding `rows`, or the
// empty text when there are none.
void fillList(QScrollArea *area, const QList<Row> &rows, const std::function<RowActions(const Row &)> &actionsFor,
              const QString &emptyText);

QLabel *caption(const QString &text, QWidget *parent);

} // namespace gatewaydialog

// The LAN gateway dialog: the host's address and the saved addresses.
class GatewaySwitchDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GatewaySwitchDialog(std::function<void(const QString &)> onSwitch, QWidget *parent = nullptr);

    static bool _isValidIp(const QString &text) { return gatewayrules::isValidIp(text); }

    const LanGatewaySelection &selection() const { return _selection; }

private:
    void _addGateway();
    void _confirm();
    void _switchTo(const QString &address);
    void _edit(const GatewayInfo &entry);
    void _delete(const QString &address);
    void _redraw();

    std::function<void(const QString &)> _onSwitch;
    LanGatewaySelection _selection;
    QLabel *_currentLabel = nullptr;
    QLineEdit *_nameField = nullptr;
    QLineEdit *_addressField = nullptr;
    QScrollArea *_list = nullptr;
};
