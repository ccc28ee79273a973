#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "management/BatchLimits.h"
#include "net/ReplyValue.h"

class ApiService;

// The host functions of device management: arming and disarming, batch
// limits, device names and organisations, and the infrared sensors'
// alarm-disable periods. One method per function; each builds the request
// and reads the reply into a typed result, so screens never see a
// FunctionId or a payload.
class DeviceManagementApi
{
public:
    explicit DeviceManagementApi(ApiService &api) : _api(&api) {}

    // How the host took a write.
    struct WriteOutcome
    {
        enum class Kind { Accepted, Refused, Failed };
        Kind kind = Kind::Failed;
        QString detail;   // the host's answer when refused, the transport error when failed
        bool accepted() const { return kind == Kind::Accepted; }
    };

    struct DefenseStatus
    {
        std::optional<bool> armed;   // nothing when the host could not be asked
        QString error;
    };
    struct DefenseExpireTime
    {
        std::optional<qint64> endMs; // 0 when the host names no end
        QString error;
    };

    // Gateway-wide: whether the site is armed, and when a disarm period ends.
    QCoro::Task<DefenseStatus> getAlarmDefenseStatus();
    QCoro::Task<DefenseExpireTime> getAlarmDefenseExpireTime();
    // 0 minutes re-arms; a positive number disarms for that long. The host's
    // answer is reported, but only a read-back tells what it now holds.
    QCoro::Task<WriteOutcome> setDefenseCommandToHost(int minutes);

    QCoro::Task<WriteOutcome> changeDeviceNameInGreendaoLan(QString deviceId, QString newName, QString orgName);
    QCoro::Task<WriteOutcome> batchTemperatureAndHumidityUpperAndLowerLimitModification(const BatchLimits &limits);
    // `storedForm` is the whole period list (timeranges::storedForm).
    QCoro::Task<WriteOutcome> changeInfraredIntrusionSettings(QString deviceId, QString storedForm);

    // --- reply readers (pure) ----------------------------------------------
    // "1", "true" or "on" in any case and with blanks around is armed; any
    // other answer is disarmed; a failed call is no answer at all.
    static DefenseStatus readDefenseStatus(const ReplyValue &reply);
    // The end as a whole number of milliseconds; an unreadable answer is 0.
    static DefenseExpireTime readDefenseExpireTime(const ReplyValue &reply);
    // Accepted on exactly "succeed".
    static WriteOutcome readSucceed(const ReplyValue &reply);
    // As every host function outcome is told: an error, or a reply naming an
    // "Exception", is a failure; any other answer means the host did it.
    static WriteOutcome readOutcome(const ReplyValue &reply);
    // Accepted when the answer mentions the host's completion sentence.
    static WriteOutcome readPeriodsReply(const ReplyValue &reply);

private:
    QCoro::Task<WriteOutcome> _sendBatch(QString limitsText);
    ApiService *_api;
};
