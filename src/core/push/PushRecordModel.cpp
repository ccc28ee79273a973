#include "push/PushRecordModel.h"

#include "app/Globals.h"
#include "device/DeviceStore.h"

PushRecordModel::PushRecordModel(QList<PushRecord> records, const DeviceStore *devices, QObject *parent)
    : QAbstractListModel(parent), _records(std::move(records)), _devices(devices)
{
    if (_records.size() > MaxRecords)
        _records.resize(MaxRecords);
    if (devices) {
        // Names come from the list: a new list may name the devices otherwise.
        const auto renamed = [this] {
            if (!_records.isEmpty())
                emit dataChanged(index(0), index(int(_records.size()) - 1), {AddressLineRole, DeviceNameRole});
        };
        connect(devices, &DeviceStore::listReplaced, this, renamed);
    }
}

int PushRecordModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_records.size());
}

QString PushRecordModel::deviceName(const PushRecord &record) const
{
    if (_devices && !record.deviceId.isEmpty()) {
        const qsizetype i = _devices->indexOf(record.deviceId);
        if (i >= 0 && !_devices->at(i).deviceDetail.name.isEmpty())
            return _devices->at(i).deviceDetail.name;
    }
    return record.address;
}

QVariant PushRecordModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PushRecord &record = _records.at(index.row());
    const QString colon = globals::tr(QStringLiteral("："), QStringLiteral(": "));
    switch (role) {
    case AddressLineRole: {
        const QString name = deviceName(record);
        QString line = globals::tr(QStringLiteral("设备"), QStringLiteral("Device")) + colon + name;
        // A named device keeps its number beside the name.
        if (name != record.address && !record.address.isEmpty())
            line += QStringLiteral(" (") + globals::tr(QStringLiteral("编号"), QStringLiteral("No.")) + QStringLiteral(" ")
                    + record.address + QStringLiteral(")");
        return line;
    }
    case ContentLineRole:
    case Qt::DisplayRole:
        return QString(globals::tr(QStringLiteral("内容"), QStringLiteral("Content")) + colon + record.message);
    case TimeLineRole: {
        QString line = globals::tr(QStringLiteral("时间"), QStringLiteral("Time")) + colon + record.timeText();
        if (!record.host.isEmpty())
            line += QStringLiteral("  ·  ") + globals::tr(QStringLiteral("主机"), QStringLiteral("Host")) + QStringLiteral(" ")
                    + record.host;
        return line;
    }
    case IsAlarmRole:
        return record.isAlarm;
    case TimeMsRole:
        return record.timeMs;
    case DeviceNameRole:
        return deviceName(record);
    case HostRole:
        return record.host;
    case IsOfflineRole:
        return record.offline;
    default:
        return {};
    }
}

QHash<int, QByteArray> PushRecordModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(AddressLineRole, "addressLine");
    names.insert(ContentLineRole, "contentLine");
    names.insert(TimeLineRole, "timeLine");
    names.insert(IsAlarmRole, "isAlarm");
    names.insert(TimeMsRole, "timeMs");
    names.insert(DeviceNameRole, "deviceName");
    names.insert(HostRole, "host");
    names.insert(IsOfflineRole, "isOffline");
    return names;
}

void PushRecordModel::setRecords(QList<PushRecord> records)
{
    beginResetModel();
    _records = std::move(records);
    if (_records.size() > MaxRecords)
        _records.resize(MaxRecords);
    endResetModel();
}

void PushRecordModel::prepend(const PushRecord &record)
{
    if (_records.size() >= MaxRecords) {
        const int last = int(_records.size()) - 1;
        beginRemoveRows(QModelIndex(), last, last);
        _records.removeLast();
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    _records.prepend(record);
    endInsertRows();
}
