#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

#include "bean/PasswordConfig.h"
#include "net/ReplyValue.h"

#include <optional>

class ApiService;
class PlatformStorage;
class QTimer;
struct Route;

inline constexpr char kDefaultSystemName[] = "智能环境感知平台";

// Asks the host whether a start-up password is required and what the system
// is called. Never fails: no clear answer is Protection::Unknown. The
// answer names the host it came from (`host`).
QCoro::Task<PasswordConfig> getPasswordConfigFromServer(ApiService &api);
// The same question, and a clear answer is remembered for its host in
// `memory`, so the gate can still be kept while that host is away.
QCoro::Task<PasswordConfig> askHostGate(ApiService &api, PlatformStorage &memory);
// `check`'s answer when it comes within `patienceMs`; otherwise an unknown
// answer for `host` at that moment. The check itself runs on to its end
// (a late clear answer is still remembered by askHostGate).
QCoro::Task<PasswordConfig> gateAnswerWithin(QCoro::Task<PasswordConfig> check, QString host, int patienceMs);

// How long start-up and the gate wait for the host before they act on what
// it last said.
inline constexpr int kGatePatienceMs = 4000;

// What the console last heard from each host about its gate, kept in the
// preferences. The password itself is never kept: only a salted PBKDF2
// hash of it, enough to check an entry while the host is away.
struct RememberedGate
{
    bool protectionOn = false;
    QByteArray salt;
    QByteArray hash;       // empty with protection on: the host held an empty password
    int iterations = 0;
    QString systemName;
};

namespace gatememory {
// The key a host is remembered under: its LAN address, or its cloud gateway.
QString hostKey(const Route &route);
// Records a clear answer (On or Off) for answer.host; anything else is ignored.
void remember(PlatformStorage &storage, const PasswordConfig &answer);
// Nothing for a host never clearly heard from, or a record that does not
// read as one this console wrote.
std::optional<RememberedGate> recall(PlatformStorage &storage, const QString &host);
} // namespace gatememory
// The gate check's "get_sps" reply itself: "enablePassword", "newPassword"
// and "system_name", each with its default. The title's name is read this
// way too.
QCoro::Task<ReplyValue> readGateSettings(ApiService &api);

// How one "get_sps" reply reads as a gate answer. A JSON false, the text
// "false" or the number 0 under "enablePassword" is "off"; a true (or "1",
// "true", "on") is "on"; anything else, and any reply that is not a
// settings map, is unknown.
PasswordConfig passwordConfigFromReply(const ReplyValue &reply);

// The gate screen's check of one attempt.
struct PasswordVerdict
{
    enum class Outcome { Empty, Wrong, Accepted };
    Outcome outcome;
};
PasswordVerdict verifyPassword(const QString &input, const QString &expected);
// The same rules against a remembered hash (the entry is trimmed; case counts).
PasswordVerdict verifyRemembered(const QString &input, const RememberedGate &remembered);

// Where the gate reads remembered answers, and which host its next check asks.
struct GateMemory
{
    PlatformStorage *storage = nullptr;   // none: a host that cannot be asked keeps the gate closed
    std::function<QString()> currentHost;
};

// The gate's states, without the screen. It opens on a clear "off" from the
// host or on the right password. A host that cannot be asked (no answer
// within the patience, or no clear answer) is held to what it last said:
// open when that was "off", the remembered password when "on", closed when
// it never answered. Meanwhile the gate keeps asking, and a clear answer
// takes over.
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
    using Memory = GateMemory;

    // `answer` is start-up's check; `check` runs the next ones.
    PasswordGateController(const PasswordConfig &answer, Check check, Memory memory = {},
                           QObject *parent = nullptr);

    State state() const { return _state; }
    QString problem() const { return _problem; }
    QString systemName() const { return _systemName; }
    // The state comes from what the host last said, not from an answer now.
    bool hostAway() const { return _away; }
    // Seconds until the next automatic check, while Unknown or NoPasswordSet.
    int secondsToRetry() const;
    void setRetryIntervalMs(int ms);
    int retryIntervalMs() const { return _retryMs; }
    // How long a check may stay unanswered before the remembered answer applies.
    void setPatienceMs(int ms);

    // Asks the host again now (the operator's "retry"); a question the gate
    // has stopped waiting for is superseded by a new one.
    void checkNow();
    // The route moved to another host: whatever was known is the old
    // host's; ask the new one at once, even while an old check is pending.
    void hostChanged();
    // Verifies one attempt while NeedsPassword; Accepted opens the gate.
    PasswordVerdict verify(const QString &input);

signals:
    void stateChanged(State state);
    // The gate opened: the main window may be created with this system name.
    void opened(const QString &systemName);

private:
    QCoro::Task<void> _check();
    void _apply(const PasswordConfig &answer);
    void _applyRemembered(const QString &host, const QString &problem);
    void _open();
    void _setState(State state);
    QString _currentHost() const;

    Check _checkFunction;
    Memory _memory;
    State _state = State::Checking;
    QString _expected;
    std::optional<RememberedGate> _remembered;
    QString _problem;
    QString _systemName;
    QString _checkHost;
    bool _checking = false;
    bool _away = false;
    quint64 _generation = 0;
    int _retryMs = 5000;
    QTimer *_retry;
    QTimer *_patience;
};
