/*
 * Runs writes one key at a time. submit stores the newest write in its key's slot and starts a
 * drain loop only when that key was idle. The loop keeps sending until no write waits, emptying
 * pending before each await so that a submit made meanwhile queues anew.
 */
#include "net/LatestWriteQueue.h"

#include "app/Session.h"

#include <QPointer>

LatestWriteQueue::LatestWriteQueue(Session &session, QObject *parent) : QObject(parent)
{
    connect(&session, &Session::routeChanged, this, &LatestWriteQueue::dropPending);
}

void LatestWriteQueue::dropPending()
{
    for (Slot &slot : _slots)
        slot.pending.reset();
}

void LatestWriteQueue::submit(const QString &key, Write write)
{
    const bool busy = _slots.contains(key);
    _slots[key].pending = std::move(write);
    if (!busy)
        _drain(key);
}

QCoro::Task<void> LatestWriteQueue::_drain(QString key)
{
    QPointer<LatestWriteQueue> self(this);
    while (true) {
        auto it = _slots.find(key);
        if (it == _slots.end() || !it->pending) {
            _slots.remove(key);
            co_return;
        }
        const Write write = *std::exchange(it->pending, std::nullopt);
        co_await write();
        // The queue may be destroyed during the await; this check keeps the loop from touching
        // freed members.
        if (!self)
            co_return;
    }
}

QCoro::Task<void> LatestWriteQueue::ignoreReply(QCoro::Task<ReplyValue> call)
{
    co_await call;
}
