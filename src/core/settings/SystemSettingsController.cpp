/*
 * Holds the system settings page's copy of the host settings and keeps it consistent with reads
 * and writes that finish in any order. Reads are numbered by _readsStarted and only the newest to
 * answer is applied. Every operator change stamps its key with a rising _changeCount, so a read
 * takes the host's answer except for keys changed after that read left or still being written.
 * Writes go through a per-key queue in _writes holding at most one pending value, drained by one
 * coroutine per key; a failed write is reported, reverted to _host and followed by a refresh. The
 * polling field is committed after a pause timer or an explicit commit, and system information
 * leaves through the push-text callback instead.
 */
#include "settings/SystemSettingsController.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include "app/Globals.h"
#include "util/Log.h"

namespace {

// Keys as the host names them; they must match the strings SettingsApi sends, since copyField and
// the merge compare them by text.
const QString kModbus = QStringLiteral("modbus_sockets_switch");
const QString kLanPassthrough = QStringLiteral("lan_passthrough_enable");
const QString kPolling = QString::fromLatin1(SettingsApi::PollingIntervalKey);
const QString kLinkage = QStringLiteral("sc_linkage_alarm_disabled_switch");
const QString kAutoSetup = QStringLiteral("linuxAutoSetup");
const QString kEnablePassword = QStringLiteral("enablePassword");
const QString kPassword = QString::fromLatin1(SettingsApi::PasswordKey);
const QString kTemplateId = QStringLiteral("remote_alarm_template_id");
const QString kCompany = QStringLiteral("company_name");
const QString kRestartPlan = QString::fromLatin1(SettingsApi::RestartPlanKey);

// The nine keys a read returns; the restart plan is not among them, so it is never merged,
// reverted or kept in _host.
const QStringList &recordKeys()
{
    static const QStringList keys = {kModbus,        kLanPassthrough, kPolling,     kLinkage, kAutoSetup,
                                     kEnablePassword, kPassword,       kTemplateId, kCompany};
    return keys;
}

// Copies the field kept under `key` from one record to another.
void copyField(const QString &key, const SettingState &from, SettingState &to)
{
    // Unknown keys, the restart plan key included, copy nothing.
    if (key == kModbus)
        to.modbusSocketsSwitch = from.modbusSocketsSwitch;
    else if (key == kLanPassthrough)
        to.lanPassthroughEnable = from.lanPassthroughEnable;
    else if (key == kPolling)
        to.systemPollingInterval = from.systemPollingInterval;
    else if (key == kLinkage)
        to.scLinkageAlarmDisabled = from.scLinkageAlarmDisabled;
    else if (key == kAutoSetup)
        to.linuxAutoSetup = from.linuxAutoSetup;
    else if (key == kEnablePassword)
        to.enablePassword = from.enablePassword;
    else if (key == kPassword)
        to.newPassword = from.newPassword;
    else if (key == kTemplateId)
        to.remoteAlarmTemplateId = from.remoteAlarmTemplateId;
    else if (key == kCompany)
        to.companyName = from.companyName;
}

// Returns a pointer into s so callers can read or set the chosen switch through one mapping; null
// only for a value outside the enum.
bool *switchField(SettingState &s, SettingSwitch which)
{
    switch (which) {
    case SettingSwitch::ModbusSockets:
        return &s.modbusSocketsSwitch;
    case SettingSwitch::LanPassthrough:
        return &s.lanPassthroughEnable;
    case SettingSwitch::LinkageAlarmDisabled:
        return &s.scLinkageAlarmDisabled;
    case SettingSwitch::LinuxAutoSetup:
        return &s.linuxAutoSetup;
    case SettingSwitch::EnablePassword:
        return &s.enablePassword;
    }
    return nullptr;
}

} // namespace

// _state is declared before _pollingText, so the field text starts from the default record's
// interval and shows a number before any read.
SystemSettingsController::SystemSettingsController(ApiService &api, std::function<bool(const QString &)> sendPushText,
                                                   QObject *parent)
    : QObject(parent)
    , _api(api)
    , _sendPushText(std::move(sendPushText))
    , _pollingText(QString::number(_state.systemPollingInterval))
    , _pollingPause(new QTimer(this))
{
    // Single-shot and restarted on every edit, so commitPollingText runs once, 1500 ms after the
    // last keystroke unless setPollingPauseMs changes the interval.
    _pollingPause->setSingleShot(true);
    _pollingPause->setInterval(1500);
    connect(_pollingPause, &QTimer::timeout, this, &SystemSettingsController::commitPollingText);
}

SystemSettingsController::~SystemSettingsController() = default;

QString SystemSettingsController::settingLabel(const QString &key)
{
    static const QHash<QString, QString> labels = {
        {kModbus, QStringLiteral("启用TCP透传服务器")},
        {kLanPassthrough, QStringLiteral("启用HTTP通道管理")},
        {kPolling, QStringLiteral("传感器轮询周期")},
        {kLinkage, QStringLiteral("核身联动报警撤防10分钟")},
        {kAutoSetup, QStringLiteral("WEB服务器自启动")},
        {kEnablePassword, QStringLiteral("启用密码")},
        {kPassword, QStringLiteral("密码")},
        {kTemplateId, QStringLiteral("远程告警模板ID")},
        {kCompany, QStringLiteral("公司名称")},
        {kRestartPlan, QStringLiteral("重启计划")},
    };
    // A key with no label is returned as its own label.
    return labels.value(key, key);
}

// --- reads -------------------------------------------------------------------------------

void SystemSettingsController::start()
{
    // The first read asks for the snapshot record; _read falls back to a full read when that gives
    // nothing usable.
    _read(true);
}

void SystemSettingsController::refresh()
{
    _read(false);
}

// sequence orders this read among all reads, and changesBefore records the change counter when it
// leaves, so _applyRead can tell which operator changes came later. The QPointer check after the
// await stops the coroutine without touching members if the controller was destroyed meanwhile.
QCoro::Task<void> SystemSettingsController::_read(bool snapshot)
{
    QPointer<SystemSettingsController> self(this);
    const quint64 sequence = ++_readsStarted;
    const quint64 changesBefore = _changeCount;
    ++_readsUnderWay;
    emit changed();
    SettingsRead read;
    if (snapshot)
        read = co_await _api.readSnapshot();
    else
        read = co_await _api.readAll();
    if (!self)
        co_return;
    // The busy count drops before the answer is applied, so the changed() that follows already
    // reflects the finished read. The fallback below runs only while no read has ever been
    // applied, so a later failed snapshot after a successful read starts nothing.
    --_readsUnderWay;
    _applyRead(sequence, changesBefore, read);
    emit changed();
    // A snapshot that holds nothing usable (none stored, or text that does
    // not read as a record) says nothing about the individual settings: ask
    // for them, so one bad record does not leave the whole page unknown.
    if (snapshot && read.outcome != SettingsRead::Outcome::Read && _readApplied == 0)
        _read(false);
}

// Example: reads 1 and 2 leave in that order and 2 answers first; _readApplied becomes 2, so read
// 1, arriving later, returns here at once.
void SystemSettingsController::_applyRead(quint64 sequence, quint64 changesBefore, const SettingsRead &read)
{
    // A newer answer is already shown; this one is older news.
    if (sequence <= _readApplied)
        return;
    // Nothing leaves everything as it was. Failed keeps the record but marks it Stale if a host
    // answer was ever loaded, or Unreadable otherwise.
    switch (read.outcome) {
    case SettingsRead::Outcome::Nothing:
        return;
    case SettingsRead::Outcome::Failed:
        logLine(QStringLiteral("SystemSettings: read failed: ") + read.error);
        _readError = read.error;
        _hostState = _host ? HostState::Stale : HostState::Unreadable;
        return;
    case SettingsRead::Outcome::Read:
        break;
    }

    // A key never stamped reads as 0 and is never newer. Example: changesBefore is 4 and the
    // password was stamped 5, so the password stays as typed while the other keys take the host's
    // values.
    SettingState merged = *read.state;
    for (const QString &key : recordKeys()) {
        // The operator changed it after this read left, or its write has not
        // been answered yet: the host's answer may predate the change.
        if (_changedAt.value(key) > changesBefore || _writes.contains(key))
            copyField(key, _state, merged);
    }
    // Entries exist only here; a read never carries them.
    merged.sensorNets = _state.sensorNets;

    // _host takes the raw answer, not the merged record, so a later failed write reverts to what
    // the host actually said.
    _host = *read.state;
    _state = merged;
    _readApplied = sequence;
    _hostState = HostState::Loaded;
    _readError.clear();
    _lastReadAt = QDateTime::currentDateTime();
    // An unfinished polling entry is not overwritten; the text follows the record only when no
    // edit is waiting.
    if (!_pollingDirty) {
        _pollingText = QString::number(_state.systemPollingInterval);
        _pollingError.clear();
    }
}

// --- writes ------------------------------------------------------------------------------

void SystemSettingsController::_markChanged(const QString &key)
{
    // Pre-increment gives each change a stamp above any changesBefore already captured, so reads
    // sent earlier will not overwrite it.
    _changedAt.insert(key, ++_changeCount);
}

void SystemSettingsController::_submitWrite(const QString &key, const QJsonValue &value)
{
    // One write per key at a time, newest last, so quick changes cannot
    // reach the host in the wrong order; a newer value replaces one that
    // has not left yet.
    const bool busy = _writes.contains(key);
    // operator[] creates the entry when absent. If a write for the key is already out, only
    // pending is replaced and the running drain sends it next: three quick changes while the first
    // is out send the first and the third, and the second never leaves.
    _writes[key].pending = value;
    if (!busy)
        _drainWrites(key);
}

// Loops while the key's entry has a pending value: takes it, awaits the write, handles the result,
// then checks again. The entry is erased only once nothing is pending, which is what isWriting and
// isBusy observe.
QCoro::Task<void> SystemSettingsController::_drainWrites(QString key)
{
    QPointer<SystemSettingsController> self(this);
    while (true) {
        auto it = _writes.find(key);
        if (it == _writes.end())
            co_return;
        if (!it->pending) {
            _writes.erase(it);
            emit changed();
            co_return;
        }
        // pending is emptied before the await, so a value queued during the write is seen as new
        // on the next turn.
        const QJsonValue value = *std::exchange(it->pending, std::nullopt);
        const SettingsWrite result = co_await _api.write(key, value);
        if (!self)
            co_return;
        _onWriteDone(key, value, result);
    }
}

void SystemSettingsController::_onWriteDone(const QString &key, const QJsonValue &value, const SettingsWrite &result)
{
    if (result.ok) {
        // The restart plan has no field in the record, so only record keys update _host, and only
        // once a host answer exists.
        if (_host && recordKeys().contains(key)) {
            // The host holds it now; a later failure falls back to this.
            // Every field of the value's kind holds it; copyField takes the key's.
            SettingState written;
            // Conversions that do not fit the value's type give 0, empty or false, which is
            // harmless because copyField copies only the field named by key.
            if (key == kPolling)
                written.systemPollingInterval = value.toInt();
            written.newPassword = value.toString();
            written.modbusSocketsSwitch = value.toBool();
            written.lanPassthroughEnable = value.toBool();
            written.scLinkageAlarmDisabled = value.toBool();
            written.linuxAutoSetup = value.toBool();
            written.enablePassword = value.toBool();
            copyField(key, written, *_host);
        }
        // Only the restart plan gets a success message; other writes already show their value in
        // the record.
        if (key == kRestartPlan)
            globals::showSnackBar(SnackBarRequest{QStringLiteral("重启计划已保存：") + value.toString(), 3000,
                                                  SnackTone::Green},
                                  parent() ? parent() : this);
        return;
    }
    logLine(QStringLiteral("SystemSettings: write of ") + key + QStringLiteral(" failed: ") + result.error);
    globals::showSnackBar(SnackBarRequest{QStringLiteral("「") + settingLabel(key) + QStringLiteral("」未能保存：")
                                              + result.error,
                                          5000, SnackTone::Red},
                          parent() ? parent() : this);
    // If a newer value for the key is queued, the record keeps showing it rather than the host's
    // old value, and the queued write settles it.
    const bool newerWaiting = _writes.contains(key) && _writes.value(key).pending.has_value();
    if (!newerWaiting)
        _revertToHost(key);
    // Show what the host really holds now.
    refresh();
}

// Does nothing before any host answer or for keys outside the record, such as the restart plan.
void SystemSettingsController::_revertToHost(const QString &key)
{
    if (!_host || !recordKeys().contains(key))
        return;
    copyField(key, *_host, _state);
    // The polling text follows the reverted value only when the operator is not in the middle of
    // an edit.
    if (key == kPolling && !_pollingDirty)
        _pollingText = QString::number(_state.systemPollingInterval);
    emit changed();
}

bool SystemSettingsController::switchValue(SettingSwitch which) const
{
    // The const_cast only lets the shared mapping be reused; the field is read, not changed.
    return *switchField(const_cast<SettingState &>(_state), which);
}

// Switches are ignored until a read has succeeded, since changes then would rest on defaults
// rather than host values.
void SystemSettingsController::setSwitch(SettingSwitch which, bool on)
{
    if (_hostState == HostState::Reading || _hostState == HostState::Unreadable)
        return;   // nothing known to change
    bool *field = switchField(_state, which);
    // A toggle to the value already shown sends no write.
    if (*field == on)
        return;
    if (which == SettingSwitch::EnablePassword && on && _state.newPassword.isEmpty()) {
        // Protection without a password would be a gate nobody can pass.
        globals::showSnackBar(SnackBarRequest{QStringLiteral("请先设置密码，再启用密码"), 4000, SnackTone::Red},
                              parent() ? parent() : this);
        // changed() is emitted although nothing changed, so the view redraws the switch back to
        // off.
        emit changed();
        return;
    }
    *field = on;
    const QString key = SettingsApi::switchKey(which);
    _markChanged(key);
    emit changed();
    _submitWrite(key, on);
}

// --- polling period --------------------------------------------------------------------------

std::optional<int> SystemSettingsController::parsePollingPeriod(const QString &text)
{
    // One to six digits after trimming, with no sign, so the text fits an int before the range
    // check; e.g. " 60 " gives 60, "0" and "3601" give nothing, and "+5" and "1.5" fail the
    // pattern.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    const QString trimmed = text.trimmed();
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    const int value = trimmed.toInt();
    if (value < MinPollingSeconds || value > MaxPollingSeconds)
        return std::nullopt;
    return value;
}

void SystemSettingsController::setPollingPauseMs(int ms)
{
    _pollingPause->setInterval(ms);
}

void SystemSettingsController::editPollingText(const QString &text)
{
    // Repeating the current text with no edit pending does nothing, so setting the same text does
    // not start the timer; any other call restarts the pause.
    if (text == _pollingText && !_pollingDirty)
        return;
    _pollingText = text;
    _pollingDirty = true;
    _pollingError.clear();
    _pollingPause->start();
}

void SystemSettingsController::commitPollingText()
{
    // Stopping the timer first keeps an explicit commit from being followed by a second one when
    // the pause expires; clearing the dirty flag makes later commits no-ops.
    _pollingPause->stop();
    if (!_pollingDirty)
        return;
    _pollingDirty = false;
    // A cleared field means the host's own default period; the field stays
    // empty as the operator left it.
    const bool cleared = _pollingText.trimmed().isEmpty();
    // E.g. "  " commits 10 and leaves the field blank, "007" commits 7 and the field is rewritten
    // as "7", and "abc" sets the error and writes nothing.
    const std::optional<int> period = cleared ? std::optional<int>(kDefaultPollingSeconds) : parsePollingPeriod(_pollingText);
    if (!period) {
        _pollingError = QStringLiteral("请输入 %1–%2 之间的整数秒，未保存").arg(MinPollingSeconds).arg(MaxPollingSeconds);
        emit changed();
        return;
    }
    if (!cleared)
        _pollingText = QString::number(*period);
    // Without host values a valid entry stays in the field but is not written.
    if (_hostState == HostState::Reading || _hostState == HostState::Unreadable) {
        emit changed();
        return;
    }
    // While a polling write is under way the value is queued even when equal to the record, so it
    // is the last one sent for the key.
    if (*period == _state.systemPollingInterval && !_writes.contains(kPolling)) {
        emit changed();
        return;
    }
    _state.systemPollingInterval = *period;
    _markChanged(kPolling);
    emit changed();
    _submitWrite(kPolling, *period);
}

// --- password and restart plan ----------------------------------------------------------------

void SystemSettingsController::setPassword(const QString &input)
{
    if (_hostState == HostState::Reading || _hostState == HostState::Unreadable)
        return;
    // An empty password is refused while protection is on, so the switch never stays on with no
    // password; with protection off, an empty password is written.
    const QString password = input.trimmed();
    if (password.isEmpty() && _state.enablePassword) {
        globals::showSnackBar(SnackBarRequest{QStringLiteral("已启用密码时密码不能为空"), 4000, SnackTone::Red},
                              parent() ? parent() : this);
        return;
    }
    _state.newPassword = password;
    _markChanged(kPassword);
    emit changed();
    _submitWrite(kPassword, password);
}

void SystemSettingsController::chooseRestartPlan(const QString &label)
{
    // Only the listed labels are written; the plan is not part of the record, so nothing local
    // changes and the confirmation comes from the success message in _onWriteDone.
    if (!SettingsApi::restartPlans().contains(label))
        return;
    _submitWrite(kRestartPlan, label);
}

// --- system information --------------------------------------------------------------------------

void SystemSettingsController::setRemoteAlarmTemplateId(const QString &text)
{
    // Only the local record changes; nothing reaches the host until saveSystemInfo.
    _state.remoteAlarmTemplateId = text;
}

void SystemSettingsController::setCompanyName(const QString &text)
{
    _state.companyName = text;
}

// Sends the template command, then the company command, stamping each key only once its command is
// taken; a missing callback counts as a refusal. If the first is refused nothing is sent; if the
// second is refused, the first has already gone and only its key is stamped.
bool SystemSettingsController::saveSystemInfo()
{
    const QStringList commands = SettingsApi::systemInfoCommands(_state.remoteAlarmTemplateId, _state.companyName);
    const QStringList keys = {kTemplateId, kCompany};
    for (int i = 0; i < commands.size(); ++i) {
        if (!_sendPushText || !_sendPushText(commands.at(i))) {
            const QString what = i == 0 ? QStringLiteral("系统信息未保存") : QStringLiteral("公司名称未保存");
            globals::showSnackBar(SnackBarRequest{QStringLiteral("推送连接未建立，") + what, 5000, SnackTone::Red},
                                  parent() ? parent() : this);
            return false;
        }
        _markChanged(keys.at(i));
    }
    globals::showSnackBar(SnackBarRequest{QStringLiteral("保存成功"), 4000, SnackTone::Default}, parent() ? parent() : this);
    return true;
}

// --- network upload entries ----------------------------------------------------------------------

void SystemSettingsController::addSensorNet()
{
    // nextSensorNet gets the current count; entries live only in this record, and _applyRead
    // carries them across reads.
    _state.sensorNets.append(SettingState::nextSensorNet(_state.sensorNets.size()));
    emit changed();
}

void SystemSettingsController::setSensorNetIp(int index, const QString &ip)
{
    // Out-of-range indexes are ignored, here and in the other entry setters.
    if (index < 0 || index >= _state.sensorNets.size())
        return;
    _state.sensorNets[index].ip = ip;
    emit changed();
}

void SystemSettingsController::setSensorNetPort(int index, const QString &text)
{
    if (index < 0 || index >= _state.sensorNets.size())
        return;
    // Text of an optional sign and digits is converted; anything else, or a number too large for
    // int, stores 8080. E.g. "9000" stores 9000, while "" or "90a" store 8080.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = decimal.match(text).hasMatch();
    const int port = ok ? text.toInt(&ok) : 0;
    _state.sensorNets[index].port = ok ? port : 8080;
    emit changed();
}

void SystemSettingsController::setSensorNetEnabled(int index, bool enabled)
{
    if (index < 0 || index >= _state.sensorNets.size())
        return;
    _state.sensorNets[index].enabled = enabled;
    emit changed();
}
