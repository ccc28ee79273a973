#pragma once

#include <QAbstractListModel>
#include <QPointer>

#include "device/DeviceStore.h"

// The app-wide device list as a list model, for the tables, charts and
// pages that bind to it. It holds no copy: rows are the store's entries, a
// change of one entry is announced for its row alone, and a new list resets
// the model. Writes go through per-field setters (setData with a role, or
// setField), so a value pushed meanwhile into another field is kept.
class DeviceListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        AddressRole,
        ProductIdRole,
        CategoryRole,
        StateRole,
        OfflineRole,
        TempRole,
        HumiRole,
        TempMinRole,
        TempMaxRole,
        HumiMinRole,
        HumiMaxRole,
        TempAlarmSwitchRole,
        HumiAlarmSwitchRole,
        AlarmRole,        // the pushed alarm flag
        AnyAlarmRole,     // read only: any of the three alarm flags
    };

    explicit DeviceListModel(DeviceStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Sets one field of the entry with this id; false when no entry has it,
    // the role is read only or the value does not convert.
    bool setField(const QString &deviceId, Role role, const QVariant &value);
    // Row of the first entry with this id, -1 when none.
    int rowOf(const QString &deviceId) const { return int(_store->indexOf(deviceId)); }

private:
    QPointer<DeviceStore> _store;
};
