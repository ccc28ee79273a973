#pragma once

#include <QAbstractListModel>

class DeviceStore;
class QAbstractItemDelegate;

// The device list as the sensor list shows it.
class SensorListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, CategoryRole, OnlineRole, IdRole };
    explicit SensorListModel(DeviceStore &store, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // Paints one row of the list: sensor mark, name, category, online dot.
    static QAbstractItemDelegate *createRowDelegate(QObject *parent);

private:
    struct Shown
    {
        QString name;
        QString category;
        bool online = false;
        bool operator==(const Shown &) const = default;
    };
    Shown shownOf(qsizetype row) const;
    void reloadShown();

    DeviceStore &_store;
    QList<Shown> _shown;
};
