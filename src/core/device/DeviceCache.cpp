/*
 * Keeps a SQLite file of device records, which the console creates when it is new and otherwise
 * only reads. open binds the instance's uniquely named Qt SQL connection to a file, checks that
 * the file is a database and writes the table into a new file. readAll then turns every row into a
 * DeviceDetail through readRows, and sortByParent groups those records by parent. readAll needs a
 * successful open first and reports "not open" otherwise, and the destructor closes and removes
 * the connection.
 */
#include "device/DeviceCache.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

// These column names become the keys that DeviceDetail::fromJson receives through readAll's row
// maps.
const char *const DeviceCache::CreateTableSql =
    "CREATE TABLE devices (id TEXT PRIMARY KEY, photoUrl TEXT, name TEXT, productName TEXT, deviceType TEXT, "
    "productId TEXT, address TEXT, state TEXT, creatorId TEXT, creatorName TEXT, createTime INTEGER, "
    "registryTime INTEGER, parentId TEXT, features TEXT, modifyTime INTEGER, modifierId TEXT, modifierName TEXT)";

namespace {
// Shared by all instances: the first cache gets suffix 0 and the next gets 1, so two caches never
// share a Qt connection.
QAtomicInt connectionCounter;
}

DeviceCache::DeviceCache()
    : _connection(QStringLiteral("envconsole_device_cache_") + QString::number(connectionCounter.fetchAndAddRelaxed(1)))
{
}

DeviceCache::~DeviceCache()
{
    // The connection must be gone from every handle before it is removed.
    {
        QSqlDatabase db = QSqlDatabase::database(_connection, false);
        if (db.isValid())
            db.close();
    }
    // A cache that was never opened has no registered connection, so nothing is removed.
    if (QSqlDatabase::contains(_connection))
        QSqlDatabase::removeDatabase(_connection);
}

QString DeviceCache::defaultPath()
{
    QString folder;
    if (QStandardPaths::isTestModeEnabled())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Documents");
    else
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(folder).filePath(QStringLiteral("sonavi.db"));
}

bool DeviceCache::open(const QString &path, QString *error)
{
    const auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        _open = false;
        return false;
    };

    // The folder is created first, because SQLite cannot create its file in a directory that does
    // not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A second call to open reuses the connection already registered under this name instead of
    // adding another.
    QSqlDatabase db = QSqlDatabase::contains(_connection) ? QSqlDatabase::database(_connection, false)
                                                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    if (!db.isValid())
        return fail(QStringLiteral("SQLite driver unavailable"));
    db.setDatabaseName(path);
    // A locked file should fail soon rather than hold the screen.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
    if (!db.open())
        return fail(db.lastError().text());

    // SQLite opens anything lazily; the first statement finds out whether
    // the file is a database at all.
    QSqlQuery version(db);
    if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next()) {
        const QString message = version.lastError().text();
        db.close();
        return fail(message);
    }
    // A user_version of 0 marks a file without the schema, such as a newly created empty one; any
    // other value is accepted as it is.
    const int current = version.value(0).toInt();
    // Releases the read statement before the transaction starts.
    version.finish();
    if (current == 0) {
        // The table and the version are written in one transaction, so a failed step leaves the
        // file at version 0 and the next open tries again.
        if (!db.transaction()) {
            const QString message = db.lastError().text();
            db.close();
            return fail(message);
        }
        QSqlQuery create(db);
        if (!create.exec(QString::fromLatin1(CreateTableSql))
            || !create.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion))) {
            const QString message = create.lastError().text();
            db.rollback();
            db.close();
            return fail(message);
        }
        if (!db.commit()) {
            const QString message = db.lastError().text();
            db.rollback();
            db.close();
            return fail(message);
        }
    }
    _open = true;
    return true;
}

bool DeviceCache::isOpen() const
{
    return _open;
}

std::optional<QList<DeviceDetail>> DeviceCache::readAll(QString *error) const
{
    const auto fail = [error](const QString &message) -> std::optional<QList<DeviceDetail>> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (!_open)
        return fail(QStringLiteral("device cache is not open"));
    QSqlDatabase db = QSqlDatabase::database(_connection, false);
    QSqlQuery query(db);
    // Forward-only reading keeps the rows from being cached as the result is walked.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM devices")))
        return fail(query.lastError().text());

    QList<QVariantMap> rows;
    const QSqlRecord shape = query.record();
    while (query.next()) {
        QVariantMap row;
        // Each row becomes a map from column name to value, the same shape that readRows takes
        // directly.
        for (int i = 0; i < shape.count(); ++i)
            row.insert(shape.fieldName(i), query.value(i));
        rows.append(std::move(row));
    }
    // A step error during the walk also ends next(), just as the end of the result does; this
    // check tells the two apart.
    if (query.lastError().isValid())
        return fail(query.lastError().text());
    return readRows(rows, error);
}

std::optional<QList<DeviceDetail>> DeviceCache::readRows(const QList<QVariantMap> &rows, QString *error)
{
    QList<DeviceDetail> records;
    records.reserve(rows.size());
    // The first row that DeviceDetail::fromJson refuses ends the read with that row's error, and
    // the records built before it are dropped.
    for (const QVariantMap &row : rows) {
        QString rowError;
        std::optional<DeviceDetail> record = DeviceDetail::fromJson(row, &rowError);
        if (!record) {
            if (error)
                *error = rowError;
            return std::nullopt;
        }
        records.append(std::move(*record));
    }
    return records;
}

DeviceHierarchy sortByParent(const QList<DeviceDetail> &records)
{
    DeviceHierarchy h;
    for (const DeviceDetail &record : records) {
        // Example: A with no parent, B with parent A and C with parent X give topLevel [A],
        // children [B, C] and parentMap {A: [B]}; C appears only in children, because X is not a
        // top-level record.
        if (!record.parentId.isEmpty())
            h.children.append(record);
        else
            h.topLevel.append(record);
    }
    // Every top-level id gets a list, empty when it has no children; an id that repeats keeps a
    // single entry.
    for (const DeviceDetail &top : h.topLevel)
        h.parentMap.insert(top.id, {});
    for (const DeviceDetail &child : h.children) {
        const auto it = h.parentMap.find(child.parentId);
        if (it != h.parentMap.end())
            it->append(child);
    }
    return h;
}
