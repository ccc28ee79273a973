/*
 * Answers the host's management functions by id and keeps the state they change: the disarm
 * deadline, the failure switches and the canned reply bodies, while names, limits and period lists
 * go to the site model. Arming is one deadline compared with the clock on each read, so a disarm
 * period ends without any timer. Refusal switches are checked before any input is looked at, so a
 * refused write changes no state.
 */
#include "modules/ManagementModule.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>

#include "SiteModel.h"

namespace hostsim {

namespace {

// The plain refusal goes to defense commands and period writes. Batch limits and renames answer
// with the exception form below.
const QByteArray kRefused = QByteArrayLiteral("refused");
// How the host reports a function that failed on its side.
const QByteArray kRefusedWithError = QByteArrayLiteral("HostFunctionException: refused");
constexpr int kMaxPeriods = 5;

// A period list as the host accepts it: a JSON array of at most five
// {"startTime": "HH:mm", "endTime": "HH:mm"} objects.
bool validPeriodList(const QString &text)
{
    // Hours run 00 to 23 and minutes 00 to 59, with two digits each, so "9:00" and "24:00" both
    // fail.
    static const QRegularExpression time(QStringLiteral(R"(^([01]\d|2[0-3]):[0-5]\d$)"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Text that is not JSON, a JSON object, or six or more periods all fail. An empty array passes
    // as no periods.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() > kMaxPeriods)
        return false;
    for (const QJsonValue &element : document.array()) {
        // A non-object element becomes an empty object whose times read as empty strings, and
        // those fail the pattern. Only the format is checked, not that a period starts before it
        // ends.
        const QJsonObject period = element.toObject();
        if (!time.match(period.value(QLatin1String("startTime")).toString()).hasMatch()
            || !time.match(period.value(QLatin1String("endTime")).toString()).hasMatch())
            return false;
    }
    return true;
}

} // namespace

ManagementModule::ManagementModule(HostSimulator &host) : FunctionModule(host)
{
    // A null clock installs the wall clock, so now() always has something to call.
    setClock(nullptr);
}

void ManagementModule::setClock(std::function<qint64()> clock)
{
    _clock = clock ? std::move(clock) : std::function<qint64()>([] { return QDateTime::currentMSecsSinceEpoch(); });
}

bool ManagementModule::armed() const
{
    // A deadline of 0 is always in the past, so 0 means armed. A deadline that has passed also
    // reads as armed, with no reset needed.
    return _disarmedUntil <= now();
}

qint64 ManagementModule::disarmedUntil() const
{
    return armed() ? 0 : _disarmedUntil;
}

void ManagementModule::setDisarmedUntil(qint64 untilMs)
{
    // Negative deadlines are stored as 0, which is armed.
    _disarmedUntil = qMax<qint64>(0, untilMs);
}

std::optional<HostSimulator::FunctionReply> ManagementModule::call(const FunctionCall &call)
{
    const QString &id = call.functionId;
    if (id == QLatin1String("getAlarmDefenseStatus")) {
        if (!_statusOverride.isEmpty())
            return text(_statusOverride);
        return json(armed());
    }
    if (id == QLatin1String("getAlarmDefenseExpireTime"))
        return json(double(disarmedUntil()));
    if (id == QLatin1String("setDefenseCommandToHost"))
        return defenseCommand(call.properties);
    if (id == QLatin1String("batch_temperature_and_humidity_upper_and_lower_limit_modification"))
        return batchLimits(call.inner);
    if (id == QLatin1String("changeDeviceNameInGreendaoLan")) {
        if (_refuseRename)
            return text(kRefusedWithError);
        if (!host().siteModel().rename(call.subDeviceId, call.properties.value(QLatin1String("newName")).toString(),
                                       call.properties.value(QLatin1String("orgName"))))
            return text(QStringLiteral("DeviceNotFoundException: %1").arg(call.subDeviceId).toUtf8());
        return done();
    }
    if (id == QLatin1String("changeInfraredIntrusionSettings"))
        return periods(call.subDeviceId, call.properties.value(QLatin1String("newName")).toString());
    // Any other id gets no reply from this module.
    return std::nullopt;
}

HostSimulator::FunctionReply ManagementModule::defenseCommand(const QJsonObject &properties)
{
    // The counter goes up before the checks, so refused and malformed commands are counted too.
    ++_defenseCommands;
    const QJsonValue duration = properties.value(QLatin1String("defenseDuration"));
    // Only a JSON number is taken: "30" sent as a string is refused, and the deadline stays as it
    // was.
    if (_refuseDefense || !duration.isDouble())
        return text(kRefused);
    // Fractions are cut, so 2.9 minutes disarms for 2. With now at 1,000,000 ms, 30 minutes gives
    // a deadline of 1,000,000 + 1,800,000 = 2,800,000. Zero or a negative number re-arms at once.
    const qint64 minutes = qint64(duration.toDouble());
    _disarmedUntil = minutes <= 0 ? 0 : now() + minutes * 60 * 1000;
    return succeed();
}

HostSimulator::FunctionReply ManagementModule::batchLimits(const QJsonObject &limits)
{
    if (_refuseBatch)
        return text(kRefusedWithError);
    // The console names the limits one way, the devices' properties another.
    static const QList<QPair<QString, QString>> keys = {
        {QStringLiteral("tempMin"), QStringLiteral("temp_min")},
        {QStringLiteral("tempMax"), QStringLiteral("temp_max")},
        {QStringLiteral("humidityMin"), QStringLiteral("humi_min")},
        {QStringLiteral("humidityMax"), QStringLiteral("humi_max")},
        {QStringLiteral("tempAlarmEnabled"), QStringLiteral("temp_alarm_switch")},
        {QStringLiteral("humidityAlarmEnabled"), QStringLiteral("humi_alarm_switch")},
    };
    QJsonObject properties;
    // Only the keys present are copied, under their new names: {"tempMax": 35} becomes
    // {"temp_max": 35}. Unknown keys are dropped.
    for (const auto &[from, to] : keys) {
        if (limits.contains(from))
            properties.insert(to, limits.value(from));
    }
    // A batch with none of the six keys changes nothing and fails.
    if (properties.isEmpty())
        return text(QByteArrayLiteral("IllegalArgumentException: no limits given"));
    host().siteModel().applyLimitsToAll(properties);
    return done();
}

HostSimulator::FunctionReply ManagementModule::done() const
{
    if (_doneReply.isEmpty())
        return succeed();
    return HostSimulator::FunctionReply{_doneReply, _doneReplyIsJson};
}

HostSimulator::FunctionReply ManagementModule::periods(const QString &deviceId, const QString &periodList)
{
    // The checks run in order: refusal, then format, then device. A bad list for an unknown device
    // therefore reports the list.
    if (_refusePeriods)
        return text(kRefused);
    if (!validPeriodList(periodList))
        return text(QByteArrayLiteral("invalid time period list"));
    if (!host().siteModel().setDescription(deviceId, periodList))
        return text(QStringLiteral("device not found: %1").arg(deviceId).toUtf8());
    return text(QByteArrayLiteral("Alarm disable time period setting completed"));
}

} // namespace hostsim
