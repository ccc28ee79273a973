/*
 * Keeps per-user preferences as key/value text. PlatformStorage binds one StorageImpl, which is
 * FileStorageBackend (an INI file read through QSettings) unless another is given. Each
 * PlatformStorage call throws before binding; otherwise it calls the implementation's init again
 * and forwards the call. FileStorageBackend opens its QSettings on the first init and syncs after
 * each write or removal. LocalStorageHelper wraps the three calls so that any exception becomes an
 * empty read or a dropped write.
 */
#include "storage/PlatformStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

FileStorageBackend::FileStorageBackend(QString filePath)
    : _filePath(std::move(filePath))
{
}

FileStorageBackend::~FileStorageBackend() = default;

QString FileStorageBackend::defaultFilePath()
{
    // AppConfigLocation honours QStandardPaths test mode, so tests never
    // touch a real operator's preferences.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/preferences.ini");
}

bool FileStorageBackend::init()
{
    // After the first successful construction the same QSettings is reused, so repeated init calls
    // only report its status.
    if (_settings)
        return _settings->status() == QSettings::NoError;
    const QString path = _filePath.isEmpty() ? defaultFilePath() : _filePath;
    // The parent folder is created before QSettings opens the file, for example the per-user
    // config folder on a fresh account.
    QDir().mkpath(QFileInfo(path).absolutePath());
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return _settings->status() == QSettings::NoError;
}

std::optional<QString> FileStorageBackend::getString(const QString &key)
{
    if (!init())
        return std::nullopt;
    const QVariant value = _settings->value(key);
    // An invalid QVariant means the key was never stored, so a missing key gives nullopt while a
    // stored empty string gives an empty QString.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void FileStorageBackend::setString(const QString &key, const QString &value)
{
    if (!init())
        return;
    _settings->setValue(key, value);
    // Syncing at once puts each write in the file before the call returns.
    _settings->sync();
}

void FileStorageBackend::remove(const QString &key)
{
    if (!init())
        return;
    _settings->remove(key);
    _settings->sync();
}

bool PlatformStorage::init(std::unique_ptr<StorageImpl> impl, QString *error)
{
    if (_impl) {
        if (error)
            *error = QStringLiteral("PlatformStorage is already initialised");
        return false;
    }
    // A null impl selects the desktop backend at its default path. The result of init is ignored,
    // so a store that fails to open still counts as bound and its reads return nothing.
    _impl = impl ? std::move(impl) : std::make_unique<FileStorageBackend>();
    _impl->init();
    return true;
}

std::optional<QString> PlatformStorage::getString(const QString &key)
{
    if (!_impl)
        throw std::logic_error("PlatformStorage used before init");
    // Calling init again is harmless because implementations are idempotent; for the file backend
    // it is only a status check after the first call.
    _impl->init();
    return _impl->getString(key);
}

void PlatformStorage::setString(const QString &key, const QString &value)
{
    if (!_impl)
        throw std::logic_error("PlatformStorage used before init");
    _impl->init();
    _impl->setString(key, value);
}

void PlatformStorage::remove(const QString &key)
{
    if (!_impl)
        throw std::logic_error("PlatformStorage used before init");
    _impl->init();
    _impl->remove(key);
}

namespace LocalStorageHelper {

std::optional<QString> get(PlatformStorage &storage, const QString &key)
{
    try {
        return storage.getString(key);
    } catch (...) {
        return std::nullopt;
    }
}

void set(PlatformStorage &storage, const QString &key, const QString &value)
{
    try {
        storage.setString(key, value);
    } catch (...) {
    }
}

void remove(PlatformStorage &storage, const QString &key)
{
    try {
        storage.remove(key);
    } catch (...) {
    }
}

} // namespace LocalStorageHelper
