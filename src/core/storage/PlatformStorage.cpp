#include "storage/PlatformStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

_IOStorageImpl::_IOStorageImpl(QString filePath)
    : _filePath(std::move(filePath))
{
}

_IOStorageImpl::~_IOStorageImpl() = default;

QString _IOStorageImpl::defaultFilePath()
{
    // AppConfigLocation honours QStandardPaths test mode, so tests never
    // touch a real operator's preferences.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QStringLiteral("/preferences.ini");
}

bool _IOStorageImpl::init()
{
    if (_settings)
        return _settings->status() == QSettings::NoError;
    const QString path = _filePath.isEmpty() ? defaultFilePath() : _filePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    return _settings->status() == QSettings::NoError;
}

std::optional<QString> _IOStorageImpl::getString(const QString &key)
{
    if (!init())
        return std::nullopt;
    const QVariant value = _settings->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void _IOStorageImpl::setString(const QString &key, const QString &value)
{
    if (!init())
        return;
    _settings->setValue(key, value);
    _settings->sync();
}

void _IOStorageImpl::remove(const QString &key)
{
    if (!init())
        return;
    _settings->remove(key);
    _settings->sync();
}

PlatformStorage &PlatformStorage::instance()
{
    static PlatformStorage storage;
    return storage;
}

bool PlatformStorage::init(std::unique_ptr<StorageImpl> impl, QString *error)
{
    if (_impl) {
        if (error)
            *error = QStringLiteral("PlatformStorage is already initialised");
        return false;
    }
    _impl = impl ? std::move(impl) : std::make_unique<_IOStorageImpl>();
    _impl->init();
    return true;
}

std::optional<QString> PlatformStorage::getString(const QString &key)
{
    if (!_impl)
        throw std::logic_error("PlatformStorage used before init");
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

void PlatformStorage::resetForTest()
{
    instance()._impl.reset();
}

namespace LocalStorageHelper {

std::optional<QString> get(const QString &key)
{
    try {
        return PlatformStorage::instance().getString(key);
    } catch (...) {
        return std::nullopt;
    }
}

void set(const QString &key, const QString &value)
{
    try {
        PlatformStorage::instance().setString(key, value);
    } catch (...) {
    }
}

void remove(const QString &key)
{
    try {
        PlatformStorage::instance().remove(key);
    } catch (...) {
    }
}

} // namespace LocalStorageHelper
