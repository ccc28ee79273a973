/*
 * Decides whether the console may open. It asks the host through "get_sps" whether a start-up
 * password is on, turns the reply into a PasswordConfig, and remembers clear answers per host as a
 * salted PBKDF2 hash in platform storage. askHostGate adds that remembering to
 * getPasswordConfigFromServer, and gateAnswerWithin races such a check against a timer.
 * PasswordGateController runs its Check function and applies On or Off answers directly. It falls
 * back to gatememory::recall when an answer is Unknown or its patience timer fires, and a
 * generation counter discards answers from superseded checks.
 */
#include "app/PasswordGate.h"

#include "util/JsonField.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <coroutine>
#include <memory>

#include "app/Globals.h"
#include "app/Session.h"
#include "net/ApiService.h"
#include "net/GatewayLanApi.h"
#include "storage/PlatformStorage.h"
#include "util/Log.h"

namespace {

constexpr qsizetype kMaxProblemChars = 120;

// Collapses runs of whitespace and cuts the text to kMaxProblemChars with an ellipsis; for
// example, a 300-character error becomes its first 120 characters plus "…".
QString shortText(const QString &text)
{
    const QString simplified = text.simplified();
    return simplified.size() > kMaxProblemChars ? simplified.left(kMaxProblemChars) + QStringLiteral("…") : simplified;
}


// An Unknown answer carries no password and no host; callers set host themselves where they know
// it.
PasswordConfig unknown(const QString &problem, const QString &systemName)
{
    PasswordConfig answer;
    answer.protection = PasswordConfig::Protection::Unknown;
    answer.systemName = systemName;
    answer.problem = problem;
    return answer;
}

// The remembered record: preference key and its bounds. The file is the
// operator's, but anything may have been written into it.
constexpr char kMemoryKeyPrefix[] = "app_gate_memory_";
// The cost used when writing. recall accepts any stored count between kMinIterations and
// kMaxIterations, so records written with another count still check.
constexpr int kHashIterations = 20000;
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 1000000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// A stored record longer than this is refused before it is parsed as JSON.
constexpr qsizetype kMaxRecordChars = 4096;
constexpr qsizetype kMaxNameChars = 200;

// The host is hex-encoded from its UTF-8 bytes, so any character in an address or gateway id gives
// a plain key; for example, "lan:1" becomes app_gate_memory_6c616e3a31.
QString memoryKey(const QString &host)
{
    return QLatin1String(kMemoryKeyPrefix) + QString::fromLatin1(host.toUtf8().toHex());
}

QByteArray passwordHash(const QString &password, const QByteArray &salt, int iterations)
{
    // Yields 32 bytes of PBKDF2-HMAC-SHA256. The same password, salt and count always give the
    // same bytes, which verifyRemembered relies on.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, kHashBytes);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Differences are ORed together, so every byte is visited; diff stays zero only when all bytes
    // match.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

// The first of a check's answer and the end of the patience; whichever
// comes second finds the race decided and changes nothing.
struct GateRace
{
    std::optional<PasswordConfig> answer;
    bool decided = false;
    // answer is set only together with decided; waiter is the one coroutine suspended in
    // GateRaceAwaiter, or empty.
    std::coroutine_handle<> waiter;

    void decide(const PasswordConfig &value)
    {
        // The second to arrive, whether the timer or the late check, returns here and leaves the
        // first answer in place.
        if (decided)
            return;
        decided = true;
        answer = value;
        // The waiter is taken out before it is resumed, so it can be resumed only once. If the
        // race is decided before anyone awaits it, nothing is resumed.
        if (const std::coroutine_handle<> resumed = std::exchange(waiter, {}))
            resumed.resume();
    }
};

struct GateRaceAwaiter
{
    std::shared_ptr<GateRace> race;
    // An already decided race lets the coroutine go on without suspending and read the answer at
    // once.
    bool await_ready() const noexcept { return race->decided; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    PasswordConfig await_resume() const { return *race->answer; }
};

QString noAnswerWithin(int patienceMs)
{
    // Rounds to whole seconds and never shows less than 1: 4000 ms gives 4, 1500 ms gives 2 and
    // 300 ms gives 1.
    return globals::tr(QStringLiteral("%1 秒内无应答"), QStringLiteral("no answer within %1 s"))
        .arg(qMax(1, qRound(patienceMs / 1000.0)));
}

} // namespace

PasswordConfig passwordConfigFromReply(const ReplyValue &reply)
{
    const QString defaultName = QString::fromUtf8(kDefaultSystemName);
    const std::optional<QJsonObject> object = reply.resultObject();
    // A reply that is not a map becomes Unknown with the default name; its problem is the error
    // text or a shortened text form of the reply.
    if (!object) {
        const QString problem = reply.isError() ? shortText(reply.errorMessage())
                                                : QStringLiteral("unexpected reply: ") + shortText(reply.textForm());
        return unknown(problem, defaultName);
    }

    const QJsonValue name = object->value(QStringLiteral("system_name"));
    // Stays empty when the name is absent. Only the Unknown paths below replace an empty name with
    // the default, so On and Off answers may carry an empty name.
    QString systemName;
    if (name.isString())
        systemName = name.toString();
    else if (!jsonfield::absent(name))
        systemName = defaultName;   // a name of the wrong kind says nothing about protection

    const QJsonValue enabled = object->value(QStringLiteral("enablePassword"));
    // Hosts write the switch as a boolean, as its text or as a number; off
    // in any of those forms is off. Other texts and numbers say nothing.
    const bool off = (enabled.isBool() && !enabled.toBool())
                     || (enabled.isString() && enabled.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                     || (enabled.isDouble() && enabled.toDouble() == 0.0);
    if (off) {
        PasswordConfig answer;
        answer.protection = PasswordConfig::Protection::Off;
        answer.systemName = systemName;
        return answer;
    }
    // Readings the settings record would take as "on" are "on" here too;
    // anything else is not a clear answer either way.
    const QString flag = enabled.isBool() ? QStringLiteral("true") : jsonTextForm(enabled).toLower();
    if (jsonfield::absent(enabled) || (flag != QLatin1String("true") && flag != QLatin1String("1") && flag != QLatin1String("on")))
        return unknown(QStringLiteral("enablePassword = ") + (jsonfield::absent(enabled) ? QStringLiteral("null") : shortText(jsonValueText(enabled))),
                       systemName.isEmpty() ? defaultName : systemName);

    const QJsonValue password = object->value(QStringLiteral("newPassword"));
    // An absent password is accepted and yields an empty password, which the controller turns into
    // NoPasswordSet.
    if (!jsonfield::absent(password) && !password.isString())
        return unknown(QStringLiteral("newPassword is not text"), systemName.isEmpty() ? defaultName : systemName);

    PasswordConfig answer;
    answer.protection = PasswordConfig::Protection::On;
    answer.password = password.toString();
    answer.systemName = systemName;
    return answer;
}

QCoro::Task<ReplyValue> readGateSettings(ApiService &api)
{
    QJsonObject keys;
    keys.insert(QStringLiteral("enablePassword"), false);
    keys.insert(QStringLiteral("newPassword"), QString());
    keys.insert(QStringLiteral("system_name"), QString::fromUtf8(kDefaultSystemName));
    return HostSettings::getSps(api, keys);
}

QCoro::Task<PasswordConfig> getPasswordConfigFromServer(ApiService &api)
{
    // The host asked, before the route can move during the wait.
    const QString host = gatememory::hostKey(api.session().route());
    const ReplyValue reply = co_await readGateSettings(api);
    PasswordConfig answer = passwordConfigFromReply(reply);
    answer.host = host;
    co_return answer;
}

QCoro::Task<PasswordConfig> askHostGate(ApiService &api, PlatformStorage &memory)
{
    const PasswordConfig answer = co_await getPasswordConfigFromServer(api);
    // remember ignores Unknown answers, so only a clear reply overwrites the stored record.
    gatememory::remember(memory, answer);
    co_return answer;
}

QCoro::Task<PasswordConfig> gateAnswerWithin(QCoro::Task<PasswordConfig> check, QString host, int patienceMs)
{
    // Shared so that the check's coroutine, the timer's lambda and the awaiter all reach the same
    // race, whichever of them finishes last.
    auto race = std::make_shared<GateRace>();
    // Runs on after the race is decided; only its first word counts here.
    [](std::shared_ptr<GateRace> race, QCoro::Task<PasswordConfig> check) -> QCoro::Task<void> {
        const PasswordConfig answer = co_await check;
        race->decide(answer);
    }(race, std::move(check));
    // If the check has already answered, no timer is armed.
    if (!race->decided) {
        QTimer::singleShot(patienceMs, [race, host, patienceMs] {
            // The timed-out answer carries the host captured at the call, so the controller can
            // still look up that host's record even if the route has moved since.
            PasswordConfig late = unknown(noAnswerWithin(patienceMs), QString::fromUtf8(kDefaultSystemName));
            late.host = host;
            race->decide(late);
        });
    }
    // A named awaiter: GCC 12 may destroy an awaited temporary twice.
    GateRaceAwaiter first{race};
    const PasswordConfig answer = co_await first;
    co_return answer;
}

// --- what each host last said ----------------------------------------------------------------

QString gatememory::hostKey(const Route &route)
{
    // A LAN route is kept under "lan:" plus its address, and a cloud route under "cloud:" plus its
    // gateway id, so the two kinds never share a record.
    return route.isCloud() ? QStringLiteral("cloud:") + route.cloudGatewayId : QStringLiteral("lan:") + route.lanIp;
}

void gatememory::remember(PlatformStorage &storage, const PasswordConfig &answer)
{
    // Unknown answers and answers without a host leave any earlier record untouched.
    if (answer.protection == PasswordConfig::Protection::Unknown || answer.host.isEmpty())
        return;
    QJsonObject record;
    const bool on = answer.protection == PasswordConfig::Protection::On;
    record.insert(QStringLiteral("on"), on);
    record.insert(QStringLiteral("name"), answer.systemName.left(kMaxNameChars));
    // Protection on with an empty password writes no salt, hash or iterations; recall reads that
    // absence as on with an empty password.
    if (on && !answer.password.isEmpty()) {
        QByteArray salt(kSaltBytes, Qt::Uninitialized);
        // A fresh random salt for each record, so the same password stored twice gives different
        // hashes.
        QRandomGenerator::system()->generate(salt.begin(), salt.end());
        record.insert(QStringLiteral("salt"), QString::fromLatin1(salt.toBase64()));
        record.insert(QStringLiteral("hash"), QString::fromLatin1(passwordHash(answer.password, salt, kHashIterations).toBase64()));
        record.insert(QStringLiteral("iterations"), kHashIterations);
    }
    // Replaces the previous record for the host, so the newest clear answer wins.
    LocalStorageHelper::set(storage, memoryKey(answer.host),
                            QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

std::optional<RememberedGate> gatememory::recall(PlatformStorage &storage, const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    const std::optional<QString> text = LocalStorageHelper::get(storage, memoryKey(host));
    // A missing or oversized record counts as never heard from.
    if (!text || text->size() > kMaxRecordChars)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    const QJsonValue on = record.value(QStringLiteral("on"));
    const QJsonValue name = record.value(QStringLiteral("name"));
    // "on" must be a real boolean; "name" may be missing but may not be of another kind.
    if (!on.isBool() || !(name.isString() || name.isUndefined()))
        return std::nullopt;
    RememberedGate remembered;
    remembered.protectionOn = on.toBool();
    remembered.systemName = name.toString().left(kMaxNameChars);
    if (!remembered.protectionOn)
        return remembered;
    const QJsonValue salt = record.value(QStringLiteral("salt"));
    const QJsonValue hash = record.value(QStringLiteral("hash"));
    const QJsonValue iterations = record.value(QStringLiteral("iterations"));
    if (salt.isUndefined() && hash.isUndefined() && iterations.isUndefined())
        return remembered;   // protection on with an empty password
    // The three fields must be present together and of the right kinds; a partial set is refused
    // rather than read as an empty password.
    if (!salt.isString() || !hash.isString() || !iterations.isDouble())
        return std::nullopt;
    remembered.salt = QByteArray::fromBase64(salt.toString().toLatin1());
    remembered.hash = QByteArray::fromBase64(hash.toString().toLatin1());
    const double count = iterations.toDouble();
    // The salt must be 8 to 64 bytes and the hash exactly kHashBytes. The count must lie within
    // the iteration bounds, and a NaN count fails this test too.
    if (remembered.salt.size() < 8 || remembered.salt.size() > 64 || remembered.hash.size() != kHashBytes
        || !(count >= kMinIterations && count <= kMaxIterations))
        return std::nullopt;
    // The count is within 1000 to 1000000 here, so the conversion fits in an int and only drops
    // any fraction.
    remembered.iterations = int(count);
    return remembered;
}

PasswordVerdict verifyPassword(const QString &input, const QString &expected)
{
    // Leading and trailing spaces are ignored, but the comparison is exact and case-sensitive: "
    // abc " against "abc" is Accepted, "ABC" is Wrong.
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {PasswordVerdict::Outcome::Empty};
    if (trimmed == expected)
        return {PasswordVerdict::Outcome::Accepted};
    return {PasswordVerdict::Outcome::Wrong};
}

PasswordVerdict verifyRemembered(const QString &input, const RememberedGate &remembered)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {PasswordVerdict::Outcome::Empty};
    // An empty stored hash never accepts, so a remembered "on with an empty password" cannot be
    // opened by any entry.
    if (remembered.protectionOn && !remembered.hash.isEmpty()
        && sameBytes(passwordHash(trimmed, remembered.salt, remembered.iterations), remembered.hash))
        return {PasswordVerdict::Outcome::Accepted};
    return {PasswordVerdict::Outcome::Wrong};
}

// --- the gate's states ----------------------------------------------------------------------

PasswordGateController::PasswordGateController(const PasswordConfig &answer, Check check, Memory memory, QObject *parent)
    : QObject(parent)
    , _checkFunction(std::move(check))
    , _memory(std::move(memory))
    , _retry(new QTimer(this))
    , _patience(new QTimer(this))
{
    _retry->setSingleShot(true);
    _retry->setInterval(_retryMs);
    // The automatic retry never piles a second question onto a pending one.
    connect(_retry, &QTimer::timeout, this, [this] {
        if (!_checking)
            checkNow();
    });
    _patience->setSingleShot(true);
    _patience->setInterval(kGatePatienceMs);
    connect(_patience, &QTimer::timeout, this, [this] {
        // Falls back to the remembered answer for the host being asked, but leaves _checking set,
        // so the late answer still applies when it arrives and checkNow may supersede it.
        if (_checking)
            _applyRemembered(_checkHost, noAnswerWithin(_patience->interval()));
    });
    // Start-up's own answer: a clear one is applied at once. An unknown one falls back to memory
    // for its host, or for the current host when it names none.
    if (answer.protection == PasswordConfig::Protection::Unknown) {
        if (answer.systemName.size() > 0)
            _systemName = answer.systemName;
        _applyRemembered(answer.host.isEmpty() ? _currentHost() : answer.host, answer.problem);
    } else {
        _apply(answer);
    }
}

void PasswordGateController::setRetryIntervalMs(int ms)
{
    _retryMs = ms;
    _retry->setInterval(ms);
    // Restarting an active timer makes the new interval count from now.
    if (_retry->isActive())
        _retry->start();
}

void PasswordGateController::setPatienceMs(int ms)
{
    _patience->setInterval(ms);
    if (_patience->isActive())
        _patience->start();
}

int PasswordGateController::secondsToRetry() const
{
    if (!_retry->isActive())
        return 0;
    // Rounded to whole seconds and at least 1; for example, 4400 ms remaining gives 4.
    return qMax(1, qRound(_retry->remainingTime() / 1000.0));
}

QString PasswordGateController::_currentHost() const
{
    // Without a currentHost function the host is empty, and recall then finds nothing.
    return _memory.currentHost ? _memory.currentHost() : QString();
}

void PasswordGateController::checkNow()
{
    // An open gate never checks again. A password prompt from a live answer needs no new check,
    // but one shown from memory (_away) does.
    if (_state == State::Open || (_state == State::NeedsPassword && !_away))
        return;
    // A question still under way within the patience is answer enough; one
    // the gate has already stopped waiting for is superseded.
    if (_checking && _patience->isActive())
        return;
    _check();
}

void PasswordGateController::hostChanged()
{
    if (_state == State::Open)
        return;
    // Nothing of the old host's answer may open or check the new one.
    _expected.clear();
    _remembered.reset();
    _away = false;
    // Clearing _checking lets the new check start while an old one is pending; the old answer is
    // later dropped by the generation test.
    _checking = false;
    _check();
}

QCoro::Task<void> PasswordGateController::_check()
{
    QPointer<PasswordGateController> self(this);
    // Each check takes a new generation, and only the answer of the latest one is applied.
    const quint64 generation = ++_generation;
    _checking = true;
    _checkHost = _currentHost();
    // Stops any pending retry. A failed check rearms it in _applyRemembered, and an empty password
    // rearms it in _apply.
    _retry->stop();
    // A password prompt from what the host last said stays up while the
    // host is asked again: the operator may be typing.
    if (!(_away && _state == State::NeedsPassword)) {
        // With no prompt on screen, the gate shows Checking, and the patience timer limits how
        // long it may stay there before memory is used.
        _setState(State::Checking);
        _patience->start();
    }
    const PasswordConfig answer = co_await _checkFunction();
    if (!self || generation != _generation)
        co_return;   // gone, or a host no longer asked
    _checking = false;
    _patience->stop();
    if (answer.protection == PasswordConfig::Protection::Unknown) {
        // An Unknown answer without a host falls back to the host recorded when this check began.
        _applyRemembered(answer.host.isEmpty() ? _checkHost : answer.host, answer.problem);
        co_return;
    }
    _apply(answer);
}

void PasswordGateController::_open()
{
    // Nothing of the password or the stored hash lingers once the gate is open. Both timers stop,
    // because an open gate never checks again.
    _expected.clear();
    _remembered.reset();
    _retry->stop();
    _patience->stop();
    _setState(State::Open);
    emit opened(_systemName);
}

void PasswordGateController::_apply(const PasswordConfig &answer)
{
    // A clear answer comes from the host now, so it ends any reliance on memory.
    _away = false;
    _remembered.reset();
    _systemName = answer.systemName;
    switch (answer.protection) {
    case PasswordConfig::Protection::Off:
        _problem.clear();
        logLine(QStringLiteral("[Gate] 主机未启用登录密码"));
        _open();
        return;
    case PasswordConfig::Protection::On:
        _problem.clear();
        if (answer.password.isEmpty()) {
            logLine(QStringLiteral("[Gate] 主机已启用登录密码，但密码为空"));
            _expected.clear();
            // Nothing can be entered against an empty password, so the gate keeps asking until the
            // host sets one or turns protection off.
            _retry->start();
            _setState(State::NoPasswordSet);
            return;
        }
        _expected = answer.password;
        _setState(State::NeedsPassword);
        return;
    // Callers send Unknown answers to _applyRemembered instead; here such an answer changes no
    // state.
    case PasswordConfig::Protection::Unknown:
        break;
    }
}

void PasswordGateController::_applyRemembered(const QString &host, const QString &problem)
{
    _problem = problem;
    logLine(QStringLiteral("[Gate] 无法确认主机是否启用登录密码: ") + problem);
    // Keep asking: a clear answer later takes over.
    _retry->start();
    const std::optional<RememberedGate> remembered =
        _memory.storage ? gatememory::recall(*_memory.storage, host) : std::nullopt;
    if (!remembered) {
        // Never clearly heard from: nothing to go by, the gate stays closed.
        _away = false;
        _remembered.reset();
        if (_systemName.isEmpty())
            _systemName = QString::fromUtf8(kDefaultSystemName);
        _setState(State::Unknown);
        return;
    }
    if (!remembered->systemName.isEmpty())
        _systemName = remembered->systemName;
    // Read before _away is set. If a remembered prompt is already up, it is left as it is and no
    // state is emitted again, so the operator's typing is not interrupted.
    const bool wasAsking = _away && _state == State::NeedsPassword;
    _away = true;
    // A remembered "off" opens the gate even though the host cannot be reached.
    if (!remembered->protectionOn) {
        logLine(QStringLiteral("[Gate] 主机暂时无法连接，按上次确认的设置进入（未启用登录密码）"));
        _open();
        return;
    }
    // A remembered "on" with an empty password gives nothing to check against, so the gate shows
    // NoPasswordSet while the retry already runs.
    if (remembered->hash.isEmpty()) {
        _remembered.reset();
        _setState(State::NoPasswordSet);
        return;
    }
    _remembered = remembered;
    if (!wasAsking) {
        logLine(QStringLiteral("[Gate] 主机暂时无法连接，按上次确认的设置要求登录密码"));
        _setState(State::NeedsPassword);
    }
}

void PasswordGateController::_setState(State state)
{
    _state = state;
    // Emits on every call, even when the state is unchanged.
    emit stateChanged(state);
}

PasswordVerdict PasswordGateController::verify(const QString &input)
{
    // Outside NeedsPassword every attempt is Wrong, including an empty one.
    if (_state != State::NeedsPassword)
        return {PasswordVerdict::Outcome::Wrong};
    // While the host is away and a record is held, the entry is checked against the stored hash;
    // otherwise it is checked against the password the host last sent.
    const PasswordVerdict verdict = _away && _remembered ? verifyRemembered(input, *_remembered)
                                                         : verifyPassword(input, _expected);
    if (verdict.outcome == PasswordVerdict::Outcome::Accepted)
        _open();
    return verdict;
}
