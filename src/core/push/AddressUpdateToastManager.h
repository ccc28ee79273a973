#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

class QTimer;

// Collects the addresses of devices whose samples arrived and writes them to
// the log in one line instead of one line per sample.
class AddressUpdateToastManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultDebounceMs = 2000;
    static constexpr int PendingLimit = 10;

    explicit AddressUpdateToastManager(QObject *parent = nullptr);

    void showAddressUpdateToast(const QString &address);

    QStringList pending() const { return _pending; }
    // Tests shorten the wait; the default is the operator-facing one.
    void setDebounceMs(int ms);

private:
    void _onQuietCheck();
    void _flush();

    QStringList _pending;
    QTimer *_timer;
    // Samples arrive up to hundreds of times a second; restarting a timer for
    // each costs more than the sample itself. The timer runs once and, when
    // it fires early, waits out the rest of the quiet period from here.
    QElapsedTimer _lastArrival;
    int _interval = DefaultDebounceMs;
};
