#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>

#include "bean/PushRecord.h"

class DeviceStore;

// Push records as a list model, newest first. Records keep their time as
// milliseconds; the texts are made only for the rows a view asks for. A
// record names its device from the device list when the list knows the id,
// and its address number otherwise.
class PushRecordModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        AddressLineRole = Qt::UserRole + 1,
        ContentLineRole,
        TimeLineRole,
        IsAlarmRole,
        TimeMsRole,
        DeviceNameRole,
        HostRole,
        IsOfflineRole,   // the sample said its device is offline
    };
    static constexpr int MaxRecords = 500;

    explicit PushRecordModel(QList<PushRecord> records = {}, const DeviceStore *devices = nullptr,
                             QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(QList<PushRecord> records);
    // Adds a record on top, dropping the oldest beyond MaxRecords.
    void prepend(const PushRecord &record);
    const QList<PushRecord> &records() const { return _records; }

    // The device's name where the list knows its id, else its address.
    QString deviceName(const PushRecord &record) const;

private:
    QList<PushRecord> _records;
    QPointer<const DeviceStore> _devices;
};
