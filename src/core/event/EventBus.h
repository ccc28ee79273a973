#pragma once

#include <QObject>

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
// UI thread, in subscription order. An event type nobody ever subscribed to
// has no channel, and its events are dropped.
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
        channel->listeners.push_back(Listener{id, [listener = std::move(listener)](const void *event) {
                                                  listener(*static_cast<const T *>(event));
                                              }});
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
        std::weak_ptr<Channel> weak = it->second;
        std::vector<quint64> recipients;
        for (const Listener &l : it->second->listeners)
            recipients.push_back(l.id);
        auto shared = std::make_shared<T>(std::move(event));
        QMetaObject::invokeMethod(
            this,
            [weak, recipients = std::move(recipients), shared] {
                for (quint64 id : recipients) {
                    // Look each listener up again: an earlier one may have
                    // cancelled a later one, whose screen is then gone.
                    auto channel = weak.lock();
                    if (!channel)
                        return;
                    const auto found = std::find_if(channel->listeners.begin(), channel->listeners.end(),
                                                    [id](const Listener &l) { return l.id == id; });
                    if (found == channel->listeners.end())
                        continue;
                    auto callback = found->callback;   // the listener may cancel itself
                    callback(shared.get());
                }
            },
            Qt::QueuedConnection);
    }

    template <class T>
    bool hasChannel() const
    {
        return _channels.count(std::type_index(typeid(T))) != 0;
    }

private:
    struct Listener
    {
        quint64 id;
        std::function<void(const void *)> callback;
    };
    struct Channel
    {
        std::vector<Listener> listeners;
    };
    std::unordered_map<std::type_index, std::shared_ptr<Channel>> _channels;
    quint64 _nextId = 0;
};
