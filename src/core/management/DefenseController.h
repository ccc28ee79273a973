#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "management/DeviceManagementApi.h"

class QTimer;

namespace defense {

// The disarm dialog's choices, in order; the last one takes typed minutes.
QStringList durationOptions();
QString customOption();
// Minutes meant by an option; for the custom option the typed text as a
// whole number. Nothing when that is not a number of at least 1.
std::optional<int> minutesFor(const QString &option, const QString &customText);

// Whole seconds until `endMs`, counted up so that the display reaches 0
// only when the end has come; never negative.
qint64 secondsUntil(qint64 endMs, qint64 nowMs);
// "m分s秒", or "h时m分s秒" from one hour on, without leading zeros.
QString formatCountDown(qint64 seconds);

} // namespace defense

// The arming state of the site as the host holds it. The host is the
// authority: the state shown is always one read back from it, never one
// assumed from a command sent. After a disarm the chosen minutes are counted
// down on the console's own clock, whatever the host's clock says; the
// host's end time is what there is when the page opens on a running period.
class DefenseController : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Loading,  // first answer not in yet
        Unknown,  // the host could not be asked; see unknownReason()
        Armed,
        Disarmed,
    };
    Q_ENUM(State)

    explicit DefenseController(ApiService &api, QObject *parent = nullptr);
    ~DefenseController() override;

    // Milliseconds since the epoch; tests move time with their own clock.
    void setClock(std::function<qint64()> clock);
    qint64 now() const { return _clock(); }
    // How long the section waits before asking a silent host again.
    void setRetryIntervalMs(int ms) { _retryMs = ms; }
    // How long a known state stands before the host is asked again: another
    // console or the host's own panel may arm or disarm the site meanwhile,
    // and the title bar's mark follows the host. 0 asks only on request.
    void setRefreshIntervalMs(int ms);

    State state() const { return _state; }
    QString unknownReason() const { return _unknownReason; }
    // A command or read is out; the buttons wait for it.
    bool busy() const { return _busy; }
    qint64 remainingSeconds() const { return _remaining; }
    qint64 endMs() const { return _endMs; }
    bool countdownRunning() const;
    bool retryPending() const;

    bool canDisarm() const { return _state == State::Armed && !_busy; }
    bool canRestore() const { return _state == State::Disarmed && !_busy; }

    // Reads the state from the host (on opening, on retry).
    void load();
    // Disarms for `minutes` (at least 1) and shows what the host then holds.
    void disarm(int minutes);
    // Re-arms at once.
    void restore();
    // One second of the countdown (the timer calls it): the remaining time is
    // taken from the end again; the tick after it reached zero re-arms.
    void tick();

signals:
    void changed();
    // The host holds the disarm period asked for.
    void disarmConfirmed(int minutes);
    // The host holds the armed state after a re-arm.
    void restored();
    // A command the host did not carry out, or could not be sent.
    void commandFailed(const QString &message);

private:
    QCoro::Task<void> _load(int generation);
    QCoro::Task<void> _command(int minutes, int generation);
    // Reads status and end; false (and the unknown state) when the host did
    // not answer. After a disarm of `disarmedMinutes` the end is not needed.
    QCoro::Task<bool> _readBack(int generation, int disarmedMinutes = 0);
    void _apply(bool armed, qint64 endMs);
    void _becomeUnknown(const QString &reason);
    void _stopCountdown();

    DeviceManagementApi _api;
    std::function<qint64()> _clock;
    QTimer *_countdown;
    QTimer *_retry;
    QTimer *_refresh;
    int _retryMs = 5000;
    int _refreshMs = 30000;
    int _generation = 0;   // a newer operation makes older answers stale

    State _state = State::Loading;
    QString _unknownReason;
    bool _busy = false;
    qint64 _remaining = 0;
    qint64 _endMs = 0;   // on the console's clock
};
