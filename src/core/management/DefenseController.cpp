#include "management/DefenseController.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include "util/Log.h"

namespace defense {

QStringList durationOptions()
{
    return {QStringLiteral("10分钟"), QStringLiteral("30分钟"), QStringLiteral("1小时"), customOption()};
}

QString customOption()
{
    return QStringLiteral("自定义");
}

std::optional<int> minutesFor(const QString &option, const QString &customText)
{
    if (option == u"10分钟")
        return 10;
    if (option == u"30分钟")
        return 30;
    if (option == u"1小时")
        return 60;
    if (option != customOption())
        return std::nullopt;
    bool ok = false;
    const int minutes = customText.trimmed().toInt(&ok);
    if (!ok || minutes < 1)
        return std::nullopt;
    return minutes;
}

qint64 secondsUntil(qint64 endMs, qint64 nowMs)
{
    const qint64 left = endMs - nowMs;
    return left <= 0 ? 0 : (left + 999) / 1000;
}

QString formatCountDown(qint64 seconds)
{
    seconds = qMax<qint64>(0, seconds);
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds % 3600) / 60;
    const qint64 s = seconds % 60;
    if (h == 0)
        return QStringLiteral("%1分%2秒").arg(m).arg(s);
    return QStringLiteral("%1时%2分%3秒").arg(h).arg(m).arg(s);
}

} // namespace defense

DefenseController::DefenseController(ApiService &api, QObject *parent)
    : QObject(parent), _api(api), _countdown(new QTimer(this)), _retry(new QTimer(this)), _refresh(new QTimer(this))
{
    _refresh->setSingleShot(true);
    // A quiet read: the buttons stay as they are, and a command the
    // operator starts meanwhile makes its answer stale.
    connect(_refresh, &QTimer::timeout, this, [this] {
        if (!_busy)
            _load(++_generation);
    });
    setClock(nullptr);
    _countdown->setInterval(1000);
    connect(_countdown, &QTimer::timeout, this, &DefenseController::tick);
    _retry->setSingleShot(true);
    connect(_retry, &QTimer::timeout, this, &DefenseController::load);
}

DefenseController::~DefenseController() = default;

void DefenseController::setClock(std::function<qint64()> clock)
{
    _clock = clock ? std::move(clock) : std::function<qint64()>([] { return QDateTime::currentMSecsSinceEpoch(); });
}

void DefenseController::setRefreshIntervalMs(int ms)
{
    _refreshMs = ms;
    if (ms <= 0)
        _refresh->stop();
    else if (_state == State::Armed || _state == State::Disarmed)
        _refresh->start(ms);
}

bool DefenseController::countdownRunning() const
{
    return _countdown->isActive();
}

bool DefenseController::retryPending() const
{
    return _retry->isActive();
}

void DefenseController::load()
{
    _retry->stop();
    _refresh->stop();
    const int generation = ++_generation;
    _busy = true;
    emit changed();
    _load(generation);
}

void DefenseController::disarm(int minutes)
{
    if (minutes < 1 || _busy)
        return;
    _retry->stop();
    const int generation = ++_generation;
    _busy = true;
    emit changed();
    _command(minutes, generation);
}

void DefenseController::restore()
{
    if (_busy)
        return;
    _retry->stop();
    _stopCountdown();
    const int generation = ++_generation;
    _busy = true;
    emit changed();
    _command(0, generation);
}

void DefenseController::tick()
{
    if (_state != State::Disarmed) {
        _stopCountdown();
        return;
    }
    if (_remaining < 1) {
        // The display showed zero for a second: the period is over.
        if (!_busy)
            restore();
        return;
    }
    _remaining = defense::secondsUntil(_endMs, now());
    emit changed();
}

QCoro::Task<void> DefenseController::_load(int generation)
{
    QPointer<DefenseController> self(this);
    const bool read = co_await _readBack(generation);
    if (!self || generation != _generation)
        co_return;
    Q_UNUSED(read)
    _busy = false;
    emit changed();
}

QCoro::Task<void> DefenseController::_command(int minutes, int generation)
{
    QPointer<DefenseController> self(this);
    DeviceManagementApi api = _api;
    const DeviceManagementApi::WriteOutcome sent = co_await api.setDefenseCommandToHost(minutes);
    if (!self || generation != _generation)
        co_return;
    // Whatever the answer, the host may or may not have acted: ask it.
    const bool read = co_await _readBack(generation, minutes);
    if (!self || generation != _generation)
        co_return;
    _busy = false;

    const bool rearm = minutes == 0;
    const QString prefix = rearm ? QStringLiteral("恢复布防失败：") : QStringLiteral("撤防失败：");
    if (!read) {
        const QString why = sent.kind == DeviceManagementApi::WriteOutcome::Kind::Failed ? sent.detail : _unknownReason;
        emit commandFailed(prefix + QStringLiteral("主机无应答（") + why + QStringLiteral("）"));
    } else if ((_state == State::Armed) == rearm) {
        if (rearm)
            emit restored();
        else
            emit disarmConfirmed(minutes);
    } else {
        QString message = prefix + QStringLiteral("主机未执行该指令");
        if (!sent.detail.isEmpty())
            message += QStringLiteral("（") + sent.detail + QStringLiteral("）");
        logLine(message);
        emit commandFailed(message);
    }
    emit changed();
}

QCoro::Task<bool> DefenseController::_readBack(int generation, int disarmedMinutes)
{
    QPointer<DefenseController> self(this);
    DeviceManagementApi api = _api;
    const DeviceManagementApi::DefenseStatus status = co_await api.getAlarmDefenseStatus();
    if (!self || generation != _generation)
        co_return false;
    if (!status.armed) {
        _becomeUnknown(status.error);
        co_return false;
    }
    if (!*status.armed && disarmedMinutes > 0) {
        // The period just asked for, counted on this console's clock: a host
        // clock ahead or behind must neither lengthen, shorten nor skip it.
        _apply(false, now() + qint64(disarmedMinutes) * 60 * 1000);
        co_return true;
    }
    const DeviceManagementApi::DefenseExpireTime end = co_await api.getAlarmDefenseExpireTime();
    if (!self || generation != _generation)
        co_return false;
    if (!*status.armed && !end.endMs) {
        // Disarmed, but until when is not known: the countdown would be a guess.
        _becomeUnknown(end.error);
        co_return false;
    }
    _apply(*status.armed, end.endMs.value_or(0));
    co_return true;
}

void DefenseController::_apply(bool armed, qint64 endMs)
{
    _unknownReason.clear();
    if (_refreshMs > 0)
        _refresh->start(_refreshMs);
    if (armed) {
        _state = State::Armed;
        _remaining = 0;
        _endMs = 0;
        _stopCountdown();
        return;
    }
    _state = State::Disarmed;
    _endMs = endMs;
    _remaining = endMs < 1 ? 0 : defense::secondsUntil(endMs, now());
    if (_remaining > 0)
        _countdown->start();
    else
        _stopCountdown();
}

void DefenseController::_becomeUnknown(const QString &reason)
{
    logLine(QStringLiteral("加载撤布防状态失败：") + reason);
    _state = State::Unknown;
    _unknownReason = reason;
    _remaining = 0;
    _endMs = 0;
    _stopCountdown();
    if (_retryMs > 0)
        _retry->start(_retryMs);
}

void DefenseController::_stopCountdown()
{
    _countdown->stop();
}
