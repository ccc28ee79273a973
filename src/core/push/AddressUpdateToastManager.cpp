/*
 * Batches device addresses into one toast. The first PendingLimit addresses are kept; each later
 * call keeps nothing but notes its arrival and arms a single-shot timer. After a whole interval
 * with no arrival, the kept addresses are shown joined in one toast and the list empties.
 */
#include "push/AddressUpdateToastManager.h"

#include <QTimer>

#include "push/ToastUtil.h"

AddressUpdateToastManager::AddressUpdateToastManager(QObject *parent)
    : QObject(parent)
    , _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &AddressUpdateToastManager::_onQuietCheck);
}

void AddressUpdateToastManager::setDebounceMs(int ms)
{
    _interval = ms;
}

void AddressUpdateToastManager::showAddressUpdateToast(const QString &address)
{
    if (_pending.size() < PendingLimit) {
        _pending.append(address);
        return;
    }
    // A busy site: wait for a quiet moment before writing the line.
    _lastArrival.start();
    if (!_timer->isActive())
        _timer->start(_interval);
}

void AddressUpdateToastManager::_onQuietCheck()
{
    const qint64 quiet = _lastArrival.elapsed();
    // If the timer fires 1500 ms after the last arrival with a 2000 ms interval, it is armed again
    // for the remaining 500 ms.
    if (quiet < _interval) {
        _timer->start(int(_interval - quiet));
        return;
    }
    _flush();
}

void AddressUpdateToastManager::_flush()
{
    ToastUtil::show(QStringLiteral("数据更新，地址：") + _pending.join(QStringLiteral("、")));
    _pending.clear();
}
