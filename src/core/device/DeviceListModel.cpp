/*
 * Presents the DeviceStore's entries as a flat list model and reads every value from the store
 * when asked. listReplaced becomes a model reset, and entryChanged becomes dataChanged for that
 * one row. Writes are checked by role and value type, turned into a change closure and handed to
 * the store's updateEntry by device id. The store is held through a QPointer, so once it is gone
 * the model reports no rows, returns no data and refuses writes.
 */
#include "device/DeviceListModel.h"

DeviceListModel::DeviceListModel(DeviceStore &store, QObject *parent) : QAbstractListModel(parent), _store(&store)
{
    // The store has already taken the new list when it says so; a reset is
    // the one announcement that needs no "before".
    connect(&store, &DeviceStore::listReplaced, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // A row outside the current range is ignored, so a late signal never builds an invalid index.
    connect(&store, &DeviceStore::entryChanged, this, [this](qsizetype row) {
        if (row >= 0 && row < rowCount()) {
            const QModelIndex changed = index(int(row));
            emit dataChanged(changed, changed);
        }
    });
}

int DeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !_store ? 0 : int(_store->size());
}

QVariant DeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !_store)
        return {};
    const DeviceDetailCustom &e = _store->at(index.row());
    const DeviceDetail &d = e.deviceDetail;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return d.name;
    case IdRole:
        return d.id;
    case AddressRole:
        return d.address;
    case ProductIdRole:
        return d.productId;
    case CategoryRole:
        return e.productType;
    case StateRole:
        return d.state;
    case OfflineRole:
        return e.isOffline();
    // Without a reading, the role returns an invalid QVariant instead of the stored number, so a
    // view can leave the cell empty.
    case TempRole:
        return e.hasTemp ? QVariant(e.temp) : QVariant();
    case HumiRole:
        return e.hasHumi ? QVariant(e.humi) : QVariant();
    case TempMinRole:
        return e.tempMin;
    case TempMaxRole:
        return e.tempMax;
    case HumiMinRole:
        return e.humiMin;
    case HumiMaxRole:
        return e.humiMax;
    case TempAlarmSwitchRole:
        return e.isAlarmTempSwitch;
    case HumiAlarmSwitchRole:
        return e.isAlarmHumiSwitch;
    case AlarmRole:
        return e.isAlarm;
    case AnyAlarmRole:
        return e.anyAlarm();
    default:
        return {};
    }
}

Qt::ItemFlags DeviceListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Every valid row is flagged editable; which roles accept a value is decided in setField.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | Qt::ItemIsEditable;
}

bool DeviceListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !_store)
        return false;
    // The plain edit role renames the device. The entry is passed on by id, so setField looks it
    // up again.
    return setField(_store->at(index.row()).deviceDetail.id, Role(role == Qt::EditRole ? NameRole : role), value);
}

bool DeviceListModel::setField(const QString &deviceId, Role role, const QVariant &value)
{
    if (!_store || _store->indexOf(deviceId) < 0)
        return false;
    std::function<void(DeviceDetailCustom &)> change;
    // number accepts anything that converts to double: 21.5 or "21.5" pass, while "abc" or an
    // invalid QVariant fail. flag accepts only an actual bool, so 1 or "true" are refused.
    const auto number = [&value](double *out) {
        bool ok = false;
        *out = value.toDouble(&ok);
        return ok && value.isValid();
    };
    const auto text = [&value](QString *out) {
        if (!value.canConvert<QString>())
            return false;
        *out = value.toString();
        return true;
    };
    const auto flag = [&value](bool *out) {
        if (value.typeId() != QMetaType::Bool)
            return false;
        *out = value.toBool();
        return true;
    };
    double n = 0;
    QString s;
    bool b = false;
    // Each case only validates and builds the closure. A rejected value therefore leaves the entry
    // untouched, and setting a reading also marks it present.
    switch (role) {
    case NameRole:
        if (!text(&s))
            return false;
        change = [s](DeviceDetailCustom &e) { e.deviceDetail.name = s; };
        break;
    case StateRole:
        if (!text(&s))
            return false;
        change = [s](DeviceDetailCustom &e) { e.deviceDetail.state = s; };
        break;
    case TempRole:
        if (!number(&n))
            return false;
        change = [n](DeviceDetailCustom &e) { e.temp = n; e.hasTemp = true; };
        break;
    case HumiRole:
        if (!number(&n))
            return false;
        change = [n](DeviceDetailCustom &e) { e.humi = n; e.hasHumi = true; };
        break;
    case TempMinRole:
    case TempMaxRole:
    case HumiMinRole:
    case HumiMaxRole: {
        if (!number(&n))
            return false;
        // A pointer to member picks the field once, so one closure serves all four limits;
        // HumiMinRole, for example, writes n into humiMin.
        double DeviceDetailCustom::*field = role == TempMinRole   ? &DeviceDetailCustom::tempMin
                                            : role == TempMaxRole ? &DeviceDetailCustom::tempMax
                                            : role == HumiMinRole ? &DeviceDetailCustom::humiMin
                                                                  : &DeviceDetailCustom::humiMax;
        change = [field, n](DeviceDetailCustom &e) { e.*field = n; };
        break;
    }
    case TempAlarmSwitchRole:
    case HumiAlarmSwitchRole:
    case AlarmRole: {
        if (!flag(&b))
            return false;
        bool DeviceDetailCustom::*field = role == TempAlarmSwitchRole   ? &DeviceDetailCustom::isAlarmTempSwitch
                                          : role == HumiAlarmSwitchRole ? &DeviceDetailCustom::isAlarmHumiSwitch
                                                                        : &DeviceDetailCustom::isAlarm;
        change = [field, b](DeviceDetailCustom &e) { e.*field = b; };
        break;
    }
    default:
        return false;   // identity and derived values are the host's
    }
    return _store->updateEntry(deviceId, change);
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    // The base class names are kept, so "display" and the other standard roles stay available next
    // to the custom ones.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "deviceId");
    names.insert(NameRole, "name");
    names.insert(AddressRole, "address");
    names.insert(ProductIdRole, "productId");
    names.insert(CategoryRole, "category");
    names.insert(StateRole, "state");
    names.insert(OfflineRole, "offline");
    names.insert(TempRole, "temp");
    names.insert(HumiRole, "humi");
    names.insert(TempMinRole, "tempMin");
    names.insert(TempMaxRole, "tempMax");
    names.insert(HumiMinRole, "humiMin");
    names.insert(HumiMaxRole, "humiMax");
    names.insert(TempAlarmSwitchRole, "tempAlarmSwitch");
    names.insert(HumiAlarmSwitchRole, "humiAlarmSwitch");
    names.insert(AlarmRole, "alarm");
    names.insert(AnyAlarmRole, "anyAlarm");
    return names;
}
