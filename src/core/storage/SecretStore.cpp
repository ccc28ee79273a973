/*
 * Holds the cloud password through one process-wide SecretStore. instance() creates a
 * KeychainSecretStore on first use, and replaceInstance swaps in another store and deletes the
 * previous one. The keychain store runs each operation as a qtkeychain job and awaits its finished
 * signal with a timeout. It then maps the job's error to a Status or a bool. The memory store
 * keeps values in a hash; when built as unavailable, every call fails the way an unreachable
 * keychain does.
 */
#include "storage/SecretStore.h"

#include <QHash>
#include <QPointer>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {
// A function-local static, so the slot is null-initialised before any caller reaches it.
SecretStore *&slot()
{
    static SecretStore *s = nullptr;
    return s;
}
} // namespace

SecretStore &SecretStore::instance()
{
    if (!slot())
        slot() = new KeychainSecretStore();
    return *slot();
}

void SecretStore::replaceInstance(SecretStore *store)
{
    // The new pointer is stored and the old store is deleted, so references obtained earlier from
    // instance() must not be used afterwards. Passing null makes the next instance() build a fresh
    // keychain store.
    delete std::exchange(slot(), store);
}

KeychainSecretStore::KeychainSecretStore(QString service, int timeoutMs)
    : _service(std::move(service))
    , _timeoutMs(timeoutMs)
{
}

QCoro::Task<SecretStore::ReadResult> KeychainSecretStore::read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    // Auto-delete is off so that the job still exists when the coroutine resumes and reads error()
    // and textData(). It is released by deleteLater at the end.
    job->setAutoDelete(false);
    job->setKey(key);
    // The guard detects a job destroyed by someone else during the wait, so deleteLater is only
    // called on a live object.
    QPointer<QKeychain::Job> guard(job);
    job->start();
    // A desktop without a secret service may never answer: give up after a while.
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(_timeoutMs));
    ReadResult result;
    // No value from qCoro means the timeout (5000 ms by default) ran out before finished. This is
    // reported as Unavailable, not NotFound, so callers can tell "no store" from "no secret".
    if (!finished.has_value()) {
        result.status = Status::Unavailable;
    } else if (job->error() == QKeychain::NoError) {
        result.status = Status::Ok;
        result.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
        result.status = Status::NotFound;
    } else {
        result.status = Status::Unavailable;
    }
    if (guard)
        job->deleteLater();
    co_return result;
}

QCoro::Task<bool> KeychainSecretStore::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setAutoDelete(false);
    job->setKey(key);
    job->setTextData(value);
    QPointer<QKeychain::Job> guard(job);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(_timeoutMs));
    const bool ok = finished.has_value() && job->error() == QKeychain::NoError;
    if (guard)
        job->deleteLater();
    co_return ok;
}

QCoro::Task<bool> KeychainSecretStore::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setAutoDelete(false);
    job->setKey(key);
    QPointer<QKeychain::Job> guard(job);
    job->start();
    const auto finished = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(_timeoutMs));
    // A missing entry counts as removed, so removing the same key twice succeeds both times.
    const bool ok = finished.has_value()
        && (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound);
    if (guard)
        job->deleteLater();
    co_return ok;
}

QCoro::Task<SecretStore::ReadResult> MemorySecretStore::read(const QString &key)
{
    // Availability is checked before the hash, so an unavailable store reports Unavailable even
    // for keys it holds.
    if (!_available)
        co_return ReadResult{Status::Unavailable, {}};
    const auto it = _values.constFind(key);
    if (it == _values.constEnd())
        co_return ReadResult{Status::NotFound, {}};
    co_return ReadResult{Status::Ok, *it};
}

QCoro::Task<bool> MemorySecretStore::write(const QString &key, const QString &value)
{
    if (!_available)
        co_return false;
    _values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemorySecretStore::remove(const QString &key)
{
    if (!_available)
        co_return false;
    _values.remove(key);
    co_return true;
}
