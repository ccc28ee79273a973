#include "alarm/JournalTableModel.h"

#include "alarm/JournalExport.h"
#include "app/Globals.h"

JournalTableModel::JournalTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void JournalTableModel::setRows(QList<JournalEntry> rows)
{
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

void JournalTableModel::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(_rows.size()) - 1, ColumnCount - 1));
}

int JournalTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

int JournalTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const JournalEntry &e = _rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case TimeColumn:
            return e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case DeviceColumn:
            return e.device;
        case StateColumn:
            return journalexport::eventText(e.event);
        case MessageColumn:
            return journalexport::messageText(e);
        case ConsoleColumn:
            return e.console;
        }
    }
    if (role == RaisedRole)
        return e.event == JournalEvent::Raised;
    return {};
}

QVariant JournalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return globals::tr(QStringLiteral("时间"), QStringLiteral("Time"));
    case DeviceColumn:
        return globals::tr(QStringLiteral("设备"), QStringLiteral("Device"));
    case StateColumn:
        return globals::tr(QStringLiteral("状态"), QStringLiteral("State"));
    case MessageColumn:
        return globals::tr(QStringLiteral("信息"), QStringLiteral("Message"));
    case ConsoleColumn:
        return globals::tr(QStringLiteral("确认控制台"), QStringLiteral("Acknowledged by"));
    }
    return {};
}
