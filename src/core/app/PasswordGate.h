#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "bean/PasswordConfig.h"
#include "net/ReplyValue.h"

class ApiService;
class QTimer;

inline constexpr char kDefaultSystemName[] = "智能环境感知平台";

// Asks the host whether a start-up password is required and what the system
// is called. Never fails: no clear answer is Protection::Unknown.
QCoro::Task<PasswordConfig> getPasswordConfigFromServer(ApiService &api);
// The gate check's "get_sps" reply itself: "enablePassword", "newPassword"
// and "system_name", each with its default. The title's name is read this
// way too.
QCoro::Task<ReplyValue> readGateSettings(ApiService &api);

// How one "get_sps" reply reads as a gate answer. Only a JSON false under
// "enablePassword" is "off"; a true (or "1", "true", "on") is "on"; anything
// else, and any reply that is not a settings map, is unknown.
PasswordConfig passwordConfigFromReply(const ReplyValue &reply);

// The gate screen's check of one attempt.
struct PasswordVerdict
{
    enum class Outcome { Empty, Wrong, Accepted };
    Outcome outcome;
};
PasswordVerdict verifyPassword(const QString &input, const QString &expected);

// The gate's states, without the screen. It opens only on a clear "off"
// from the host or on the right password; while the host's answer is
// unknown it says so and asks again.
class PasswordGateController : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Checking,        // a check is under way and nothing clear is known
        Unknown,         // the last check gave no clear answer; retrying
        NeedsPassword,   // protection on: the operator must enter the password
        NoPasswordSet,   // protection on with an empty expected password
        Open,            // the main window may open
    };
    Q_ENUM(State)

    using Check = std::function<QCoro::Task<PasswordConfig>()>;

    // `answer` is start-up's check; `check` runs the next ones.
    PasswordGateController(const PasswordConfig &answer, Check check,
                                    QObject *parent = nullptr);

    State state() const { return _state; }
    QString problem() const { return _problem; }
    QString systemName() const { return _systemName; }
    // Seconds until the next automatic check, while Unknown or NoPasswordSet.
    int secondsToRetry() const;
    void setRetryIntervalMs(int ms);
    int retryIntervalMs() const { return _retryMs; }

    // Asks the host again now (the operator's "retry").
    void checkNow();
    // Verifies one attempt while NeedsPassword; Accepted opens the gate.
    PasswordVerdict verify(const QString &input);

signals:
    void stateChanged(State state);
    // The gate opened: the main window may be created with this system name.
    void opened(const QString &systemName);

private:
    QCoro::Task<void> _check();
    void _apply(const PasswordConfig &answer);
    void _setState(State state);

    Check _checkFunction;
    State _state = State::Checking;
    QString _expected;
    QString _problem;
    QString _systemName;
    bool _checking = false;
    int _retryMs = 5000;
    QTimer *_retry;
};
