#pragma once

#include <QObject>

#include <algorithm>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "util/SingleInstance.h"

// A listener's handle. Cancelling (or destroying) it stops delivery; screens
// keep theirs as members so closing the screen cancels them.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(_cancel, {}))
            c();
    }
    bool isActive() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

// Type-keyed broadcast of the few cross-page notifications. Delivery is
// asynchronous: fire() returns at once and listeners run afterwards on the
// UI thread, in subscription order, events in the order they were fired. An
// event type nobody ever subscribed to has no channel, and its events are
// dropped.
//
// Events fired before the bus's next turn in the event loop are delivered
// together from one posted call: a host pushing hundreds of samples a second
// would otherwise cost a posted event, and a wake-up of the event loop, each.
class EventBus : public QObject, public SingleInstance<EventBus>
{
    Q_OBJECT
public:
    explicit EventBus(QObject *parent = nullptr) : QObject(parent) {}

    template <class T>
    [[nodiscard]] Subscription on(std::function<void(const T &)> listener)
    {
        auto &channel = _channels[std::type_index(typeid(T))];
        if (!channel)
            channel = std::make_shared<Channel>();
        const quint64 id = ++_nextId;
        // Ids only grow, so the list stays sorted by id: delivery relies on it.
        channel->listeners.push_back(
            Listener{id, std::make_shared<const std::function<void(const void *)>>(
                             [listener = std::move(listener)](const void *event) {
                                 listener(*static_cast<const T *>(event));
                             })});
        std::weak_ptr<Channel> weak = channel;
        return Subscription([weak, id] {
            if (auto c = weak.lock())
                std::erase_if(c->listeners, [id](const Listener &l) { return l.id == id; });
        });
    }

    template <class T>
    void fire(T event)
    {
        const auto it = _channels.find(std::type_index(typeid(T)));
        if (it == _channels.end())
            return;
        // Listeners that subscribe after this point do not receive it.
        _pending.push_back(Pending{it->second, _nextId, std::make_shared<T>(std::move(event))});
        if (!_deliveryPosted) {
            _deliveryPosted = true;
            QMetaObject::invokeMethod(this, &EventBus::deliverPending, Qt::QueuedConnection);
        }
    }

    template <class T>
    bool hasChannel() const
    {
        return _channels.count(std::type_index(typeid(T))) != 0;
    }

private:
    using Callback = std::function<void(const void *)>;
    struct Listener
    {
        quint64 id;
        // Shared so that a delivery holds the callback while the listener
        // cancels itself (or others) from inside it.
        std::shared_ptr<const Callback> callback;
    };
    struct Channel
    {
        std::vector<Listener> listeners;
    };
    struct Pending
    {
        std::weak_ptr<Channel> channel;
        quint64 lastRecipient;
        std::shared_ptr<const void> event;
    };

    void deliverPending()
    {
        _deliveryPosted = false;
        // Events fired by a listener during this batch go out in the next
        // one, so a chain of events never starves the rest of the event loop.
        const std::vector<Pending> batch = std::exchange(_pending, {});
        for (const Pending &p : batch) {
            quint64 delivered = 0;
            for (;;) {
                // Look the next listener up again each time: an earlier one
                // may have cancelled a later one, whose screen is then gone.
                const std::shared_ptr<Channel> channel = p.channel.lock();
                if (!channel)
                    break;
                const auto &listeners = channel->listeners;
                const auto next = std::upper_bound(listeners.begin(), listeners.end(), delivered,
                                                   [](quint64 id, const Listener &l) { return id < l.id; });
                if (next == listeners.end() || next->id > p.lastRecipient)
                    break;
                delivered = next->id;
                const std::shared_ptr<const Callback> callback = next->callback;
                (*callback)(p.event.get());
            }
        }
    }

    std::unordered_map<std::type_index, std::shared_ptr<Channel>> _channels;
    std::vector<Pending> _pending;
    bool _deliveryPosted = false;
    quint64 _nextId = 0;
};
