#include "util/TextTableModel.h"

namespace {

QString cut(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return text.left(maxChars - 1) + QChar(0x2026);
}

} // namespace

TextTableModel::TextTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void TextTableModel::setTable(QStringList headers, QList<QStringList> rows)
{
    beginResetModel();
    _headers = std::move(headers);
    _rows = std::move(rows);
    endResetModel();
}

void TextTableModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

void TextTableModel::appendRows(QList<QStringList> rows)
{
    if (rows.isEmpty())
        return;
    const int first = int(_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    _rows.append(std::move(rows));
    endInsertRows();
}

QString TextTableModel::cellText(int row, int column) const
{
    if (row < 0 || row >= _rows.size() || column < 0 || column >= _headers.size())
        return {};
    const QStringList &cells = _rows.at(row);
    return column < cells.size() ? cells.at(column) : QString();
}

void TextTableModel::setAlignment(int alignment)
{
    _alignment = alignment;
    if (!_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::TextAlignmentRole});
}

void TextTableModel::setElided(int column, int maxChars)
{
    for (auto &e : _elided) {
        if (e.first == column) {
            e.second = maxChars;
            return;
        }
    }
    _elided.append({column, maxChars});
}

int TextTableModel::elisionOf(int column) const
{
    for (const auto &e : _elided)
        if (e.first == column)
            return e.second;
    return 0;
}

int TextTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

int TextTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_headers.size());
}

QVariant TextTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        const QString text = cellText(index.row(), index.column());
        const int elided = elisionOf(index.column());
        // The room of two lines, with the ellipsis where the rest would be.
        if (elided > 3 && elided < MaxCellChars && text.size() > elided)
            return QString(text.left(elided - 3) + QChar(0x2026));
        return cut(text, MaxCellChars);
    }
    case Qt::ToolTipRole: {
        const QString text = cellText(index.row(), index.column());
        if (elisionOf(index.column()) > 0 || text.size() > MaxCellChars)
            return cut(text, MaxToolTipChars);
        return {};
    }
    case Qt::TextAlignmentRole:
        return _alignment ? QVariant(_alignment) : QVariant();
    default:
        return {};
    }
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < _headers.size())
        return _headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
