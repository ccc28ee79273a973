// Rows of the device cache "sonavi.db". The file is outside data like any
// other; SQLite hands back whatever storage class was written. Input: a JSON
// array of row objects; strings become TEXT, whole numbers INTEGER, other
// numbers REAL, null NULL, booleans INTEGER, arrays and objects BLOB.
#include "FuzzSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "device/DeviceCache.h"

namespace {
QVariant columnValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == std::trunc(d) && std::fabs(d) < 9e18)
            return QVariant(static_cast<qlonglong>(d));
        return QVariant(d);
    }
    case QJsonValue::Bool:
        return QVariant(static_cast<qlonglong>(value.toBool()));
    case QJsonValue::Array:
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    case QJsonValue::Object:
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QVariant(QMetaType(QMetaType::QString));   // NULL, as the driver reports it
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!document.isArray())
        return 0;
    QList<QVariantMap> rows;
    for (const QJsonValue &element : document.array()) {
        QVariantMap row;
        const QJsonObject object = element.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            row.insert(it.key(), columnValue(it.value()));
        rows.append(row);
    }
    const std::optional<QList<DeviceDetail>> records = DeviceCache::readRows(rows);
    if (!records)
        return 0;
    FUZZ_CHECK(records->size() == rows.size());
    const DeviceHierarchy hierarchy = sortByParent(*records);
    FUZZ_CHECK(hierarchy.children.size() + hierarchy.topLevel.size() == records->size());
    for (const DeviceDetail &record : *records)
        record.isOffline();
    return 0;
}
