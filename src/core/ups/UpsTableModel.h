#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "ups/UpsModels.h"

namespace ups {

// The UPS values against their limits, one row per monitored value, with
// its status word. The page decorates the cells (badges, limit buttons) from
// StatusRole; the model knows no colours. Host names are data: cut for the
// screen, never markup.
class UpsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { ItemColumn, ValueColumn, MinColumn, MaxColumn, StatusColumn, ColumnCount };
    // int(ups::RowStatus) of the row, on every column.
    static constexpr int StatusRole = Qt::UserRole + 1;
    static constexpr int MaxNameChars = 120;
    static constexpr int MaxUnitChars = 16;

    explicit UpsTableModel(QObject *parent = nullptr);

    // One reset, and only when the rows differ from those shown.
    void setRows(const QList<UpsMonitorItem> &rows);
    const QList<UpsMonitorItem> &rows() const { return _rows; }
    // Headers and status words again, in the current language.
    void retranslate();

    static QString statusText(RowStatus status);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<UpsMonitorItem> _rows;
};

} // namespace ups
