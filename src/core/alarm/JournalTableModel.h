#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "alarm/AlarmTypes.h"

// One page of the alarm journal as a table: time, device, state, message,
// acknowledging console. Texts follow the current language; host texts are
// data, never markup.
class JournalTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { TimeColumn, DeviceColumn, StateColumn, MessageColumn, ConsoleColumn, ColumnCount };
    // True on the rows of a raising (the view colours their state).
    static constexpr int RaisedRole = Qt::UserRole + 1;

    explicit JournalTableModel(QObject *parent = nullptr);

    void setRows(QList<JournalEntry> rows);
    const QList<JournalEntry> &rows() const { return _rows; }
    // Headers and state words again, in the current language.
    void retranslate();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<JournalEntry> _rows;
};
