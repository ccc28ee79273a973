#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

// A read-only table of texts decoded once from host rows (the history
// tables, the report table): the view paints straight from the decoded
// cells, so a reload is one reset instead of an item per cell. Host texts
// are data: no cell is ever more than MaxCellChars long on screen.
class TextTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // A host text longer than this is cut (with "…") for the screen; its
    // tool tip keeps up to MaxToolTipChars of it.
    static constexpr int MaxCellChars = 500;
    static constexpr int MaxToolTipChars = 4000;

    explicit TextTableModel(QObject *parent = nullptr);

    // New captions and rows in one reset. Cells beyond the captions are not
    // shown; a short row shows empty cells.
    void setTable(QStringList headers, QList<QStringList> rows);
    void setRows(QList<QStringList> rows);
    // More rows at the end, announced as one insertion.
    void appendRows(QList<QStringList> rows);

    const QStringList &headers() const { return _headers; }
    const QList<QStringList> &rows() const { return _rows; }
    // The whole decoded text of a cell (empty outside the table).
    QString cellText(int row, int column) const;

    // Every cell aligned so (Qt::AlignmentFlag bits; 0: the view's default).
    void setAlignment(int alignment);
    // Texts of `column` longer than `maxChars` show their first
    // maxChars - 3 characters and "…"; the column's tool tips carry the
    // text (long ones too).
    void setElided(int column, int maxChars);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int elisionOf(int column) const;

    QStringList _headers;
    QList<QStringList> _rows;
    QList<std::pair<int, int>> _elided;   // (column, characters)
    int _alignment = 0;
};
