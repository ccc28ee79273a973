#pragma once

#include <QHash>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

// The protected per-user credential store that holds the cloud password.
class SecretStore
{
public:
    enum class Status { Ok, NotFound, Unavailable };
    struct ReadResult
    {
        Status status = Status::NotFound;
        QString value;
    };

    virtual ~SecretStore() = default;
    virtual QCoro::Task<ReadResult> read(const QString &key) = 0;
    // False when the store could not take the value.
    virtual QCoro::Task<bool> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<bool> remove(const QString &key) = 0;

    static SecretStore &instance();
    // Takes ownership; tests install an in-memory store.
    static void replaceInstance(SecretStore *store);
};

// The desktop's secret service through qtkeychain.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("envconsole"), int timeoutMs = 5000);
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<bool> remove(const QString &key) override;

private:
    QString _service;
    int _timeoutMs;
};

// Keeps secrets for the life of the process only; used by tests and as the
// fallback while no protected store is reachable.
class MemorySecretStore : public SecretStore
{
public:
    explicit MemorySecretStore(bool available = true) : _available(available) {}
    QCoro::Task<ReadResult> read(const QString &key) override;
    QCoro::Task<bool> write(const QString &key, const QString &value) override;
    QCoro::Task<bool> remove(const QString &key) override;

private:
    bool _available;
    QHash<QString, QString> _values;
};
