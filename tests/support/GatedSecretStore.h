#pragma once

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include "storage/SecretStore.h"

// A credential store whose reads wait until the test opens the gate, so a
// test can act while the console is waiting for the keychain.
class GatedSecretStore : public MemorySecretStore
{
public:
    GatedSecretStore() { _gate.setSingleShot(true); }

    QCoro::Task<ReadResult> read(const QString &key) override
    {
        ++_waiting;
        if (!_open)
            co_await qCoro(&_gate, &QTimer::timeout);
        --_waiting;
        co_return co_await MemorySecretStore::read(key);
    }

    int waiting() const { return _waiting; }
    void open()
    {
        _open = true;
        _gate.start(0);
    }

private:
    QTimer _gate;
    bool _open = false;
    int _waiting = 0;
};
