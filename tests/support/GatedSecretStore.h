#pragma once

#include <QFuture>
#include <QPromise>

#include <memory>

#include <qcoro/qcorofuture.h>

#include "storage/SecretStore.h"

// A credential store whose reads wait until the test opens the gate, so a
// test can act while the console is waiting for the keychain. The gate is a
// future rather than a timer's signal: QTimer::timeout is a private signal,
// and awaiting one binds a reference to the null argument Qt passes for it.
class GatedSecretStore : public MemorySecretStore
{
public:
    GatedSecretStore()
    {
        _gate.start();
        _opened = _gate.future();
    }
    // Destroying the promise finishes the future and wakes any waiting read,
    // which must then not touch this store.
    ~GatedSecretStore() override { *_alive = false; }

    QCoro::Task<ReadResult> read(const QString &key) override
    {
        ++_waiting;
        if (!_open) {
            const std::shared_ptr<bool> alive = _alive;
            co_await QFuture<void>(_opened);
            if (!*alive)
                co_return ReadResult();
        }
        --_waiting;
        co_return co_await MemorySecretStore::read(key);
    }

    int waiting() const { return _waiting; }
    void open()
    {
        if (_open)
            return;
        _open = true;
        _gate.finish();
    }

private:
    QPromise<void> _gate;
    QFuture<void> _opened;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _open = false;
    int _waiting = 0;
};
