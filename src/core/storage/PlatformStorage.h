#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

// One desktop implementation of the per-user preferences store.
class StorageImpl
{
public:
    virtual ~StorageImpl() = default;
    virtual bool init() = 0;   // idempotent; false when the store cannot be opened
    virtual std::optional<QString> getString(const QString &key) = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// QSettings in INI form under the user's configuration folder. (Named
// "_IOStorageImpl" where the desktop store is described; a leading underscore
// and capital are reserved in C++.)
class FileStorageBackend : public StorageImpl
{
public:
    // An empty path means the per-user default location.
    explicit FileStorageBackend(QString filePath = QString());
    ~FileStorageBackend() override;
    bool init() override;
    std::optional<QString> getString(const QString &key) override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    static QString defaultFilePath();

private:
    QString _filePath;
    std::unique_ptr<QSettings> _settings;
};

// Facade over the preferences store. `init` binds the implementation once;
// everything else goes through LocalStorageHelper. main() builds the one the
// console uses and hands it to whoever keeps preferences; each test builds
// its own.
class PlatformStorage
{
public:
    // Binds the implementation (the desktop one when none is given) and opens
    // the store. A second call is a programming error: it returns false with
    // an error and the first implementation stays in use.
    bool init(std::unique_ptr<StorageImpl> impl = nullptr, QString *error = nullptr);
    bool isInitialised() const { return _impl != nullptr; }

    // Throw std::logic_error before init: LocalStorageHelper catches it.
    std::optional<QString> getString(const QString &key);
    void setString(const QString &key, const QString &value);
    void remove(const QString &key);

private:
    std::unique_ptr<StorageImpl> _impl;
};

// The only way the rest of the console touches the key-value store. Failures
// are silent: reads give nothing, writes are dropped.
namespace LocalStorageHelper {
std::optional<QString> get(PlatformStorage &storage, const QString &key);
void set(PlatformStorage &storage, const QString &key, const QString &value);
void remove(PlatformStorage &storage, const QString &key);
} // namespace LocalStorageHelper
