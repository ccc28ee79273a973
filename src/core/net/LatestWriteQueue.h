#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"
#include "util/SingleInstance.h"

class Session;

// Fire-and-forget writes travel on parallel connections, so two quick writes
// of the same setting (a switch flipped on and off) can reach the host in
// the wrong order and leave it holding the value the operator undid. Writes
// submitted under one key go out one at a time; while one is under way only
// the newest waiting write is kept. Different keys do not wait for each other.
class LatestWriteQueue : public QObject, public SingleInstance<LatestWriteQueue>
{
    Q_OBJECT
public:
    using Write = std::function<QCoro::Task<void>()>;

    // Writes waiting behind one under way are dropped when the route
    // changes: they name devices of the previous host.
    explicit LatestWriteQueue(Session &session, QObject *parent = nullptr);

    void submit(const QString &key, Write write);
    // For writes whose reply nobody reads: waits for the call, drops the reply.
    static QCoro::Task<void> ignoreReply(QCoro::Task<ReplyValue> call);
    bool isIdle() const { return _slots.isEmpty(); }
    // Forgets every write not yet sent; writes under way finish.
    void dropPending();

private:
    QCoro::Task<void> _drain(QString key);

    struct Slot
    {
        std::optional<Write> pending;
    };
    QHash<QString, Slot> _slots;   // a key is present while its writes are under way
};
