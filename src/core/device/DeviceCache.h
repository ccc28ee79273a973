#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "bean/DeviceDetail.h"

// The local device cache "sonavi.db": one table `devices`, schema version 1.
// The console only creates and reads it. Each instance owns its own
// uniquely named connection.
class DeviceCache
{
public:
    static constexpr int SchemaVersion = 1;
    static const char *const CreateTableSql;

    DeviceCache();
    ~DeviceCache();
    DeviceCache(const DeviceCache &) = delete;
    DeviceCache &operator=(const DeviceCache &) = delete;

    // "sonavi.db" in the user's documents folder; in test mode a documents
    // folder below the test data location, so tests never touch real files.
    static QString defaultPath();

    // Opens (creating the table for a new file) and returns whether the
    // cache is usable; on failure `error` says why.
    bool open(const QString &path = defaultPath(), QString *error = nullptr);
    bool isOpen() const;

    // Every row of `devices`, in row order. A row with NULL in a required
    // column abandons the read (nothing is returned).
    std::optional<QList<DeviceDetail>> readAll(QString *error = nullptr) const;
    // The records of rows as read (column name -> value, NULL as a null
    // QVariant): the cache file is outside data like any other, so this part
    // stands alone and can be checked with any content.
    static std::optional<QList<DeviceDetail>> readRows(const QList<QVariantMap> &rows, QString *error = nullptr);

    QString connectionName() const { return _connection; }

private:
    QString _connection;
    bool _open = false;
};

// The cache records sorted by parent: kept by the live list, shown nowhere.
struct DeviceHierarchy
{
    QList<DeviceDetail> children;
    QList<DeviceDetail> topLevel;
    QHash<QString, QList<DeviceDetail>> parentMap;
};
DeviceHierarchy sortByParent(const QList<DeviceDetail> &records);
