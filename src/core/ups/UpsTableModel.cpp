#include "ups/UpsTableModel.h"

#include "app/Globals.h"

namespace ups {

namespace {

QString one(double v)
{
    return QString::number(v, 'f', 1);
}

QString bounded(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return text.left(maxChars - 1) + QChar(0x2026);
}

} // namespace

UpsTableModel::UpsTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void UpsTableModel::setRows(const QList<UpsMonitorItem> &rows)
{
    // Every refresh hands the rows again; an unchanged table keeps its
    // cells (and the operator's place in it).
    if (rows == _rows)
        return;
    beginResetModel();
    _rows = rows;
    endResetModel();
}

void UpsTableModel::retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    if (!_rows.isEmpty())
        emit dataChanged(index(0, StatusColumn), index(int(_rows.size()) - 1, StatusColumn));
}

QString UpsTableModel::statusText(RowStatus status)
{
    switch (status) {
    case RowStatus::NotSet:
        return globals::tr(QStringLiteral("未设置"), QStringLiteral("Not Set"));
    case RowStatus::LowAlarm:
        return globals::tr(QStringLiteral("下限告警"), QStringLiteral("Low Alarm"));
    case RowStatus::HighAlarm:
        return globals::tr(QStringLiteral("上限告警"), QStringLiteral("High Alarm"));
    case RowStatus::Normal:
        break;
    }
    return globals::tr(QStringLiteral("正常"), QStringLiteral("Normal"));
}

int UpsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

int UpsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant UpsTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const UpsMonitorItem &item = _rows.at(index.row());
    if (role == StatusRole)
        return int(rowStatus(item));
    if (role == Qt::ToolTipRole && index.column() == ItemColumn && item.name.size() > MaxNameChars)
        return bounded(item.name, 4 * MaxNameChars);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ItemColumn:
        return bounded(item.name, MaxNameChars);
    case ValueColumn:
        return QString(one(item.value) + QLatin1Char(' ') + bounded(item.unit, MaxUnitChars));
    case MinColumn:
        return one(item.minLimit);
    case MaxColumn:
        return one(item.maxLimit);
    case StatusColumn:
        return statusText(rowStatus(item));
    }
    return {};
}

QVariant UpsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ItemColumn:
        return globals::tr(QStringLiteral("监测项"), QStringLiteral("Item"));
    case ValueColumn:
        return globals::tr(QStringLiteral("当前值"), QStringLiteral("Value"));
    case MinColumn:
        return globals::tr(QStringLiteral("下限"), QStringLiteral("Min"));
    case MaxColumn:
        return globals::tr(QStringLiteral("上限"), QStringLiteral("Max"));
    case StatusColumn:
        return globals::tr(QStringLiteral("状态"), QStringLiteral("Status"));
    }
    return {};
}

} // namespace ups
