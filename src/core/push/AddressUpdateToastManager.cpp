#include "push/AddressUpdateToastManager.h"

#include <QTimer>

#include "push/ToastUtil.h"

AddressUpdateToastManager::AddressUpdateToastManager(QObject *parent)
    : QObject(parent)
    , _timer(new QTimer(this))
{
    _timer->setSingleShot(true);
    _timer->setInterval(DefaultDebounceMs);
    connect(_timer, &QTimer::timeout, this, &AddressUpdateToastManager::_flush);
}

void AddressUpdateToastManager::setDebounceMs(int ms)
{
    _timer->setInterval(ms);
}

void AddressUpdateToastManager::showAddressUpdateToast(const QString &address)
{
    if (_pending.size() < PendingLimit) {
        _pending.append(address);
        return;
    }
    // A busy site: wait for a quiet moment before writing the line.
    _timer->start();
}

void AddressUpdateToastManager::_flush()
{
    ToastUtil::show(QStringLiteral("数据更新，地址：") + _pending.join(QStringLiteral("、")));
    _pending.clear();
}
