#pragma once

#include <QtCore/QString>

#include <functional>

#include "FunctionModule.h"

namespace hostsim {

// Device management on the host: arming and disarming (a disarm period
// ends by itself), batch temperature and humidity limits, device names and
// organisations, and the infrared sensors' alarm-disable periods kept in
// the device's description. Every change shows in the next read.
class ManagementModule : public FunctionModule
{
public:
    explicit ManagementModule(HostSimulator &host);

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;

    // The host's clock (ms since the epoch); tests move it with their own.
    void setClock(std::function<qint64()> clock);
    qint64 now() const { return _clock(); }

    // The arming state now: a disarm period that has run out is over.
    bool armed() const;
    qint64 disarmedUntil() const;
    // Disarms until `untilMs` (0 or less re-arms), as if commanded.
    void setDisarmedUntil(qint64 untilMs);

    // Failure switches: the host answers these writes with a refusal and
    // keeps its state.
    void setRefuseDefenseCommands(bool refuse) { _refuseDefense = refuse; }
    void setRefuseBatchLimits(bool refuse) { _refuseBatch = refuse; }
    void setRefuseRenames(bool refuse) { _refuseRename = refuse; }
    void setRefusePeriods(bool refuse) { _refusePeriods = refuse; }
    // What a rename or a batch of limits that the host carried out answers
    // ("succeed" unless set): a host may word it otherwise.
    void setDoneReply(const QByteArray &body, bool isJson = false)
    {
        _doneReply = body;
        _doneReplyIsJson = isJson;
    }

    // The status reply's text ("true"/"false" as JSON unless set); tests
    // check the console's reading of other spellings.
    void setStatusReplyOverride(const QByteArray &body) { _statusOverride = body; }

    int defenseCommands() const { return _defenseCommands; }

private:
    HostSimulator::FunctionReply defenseCommand(const QJsonObject &properties);
    HostSimulator::FunctionReply batchLimits(const QJsonObject &limits);
    HostSimulator::FunctionReply periods(const QString &deviceId, const QString &text);
    HostSimulator::FunctionReply done() const;

    std::function<qint64()> _clock;
    qint64 _disarmedUntil = 0;   // 0: armed
    bool _refuseDefense = false;
    bool _refuseBatch = false;
    bool _refuseRename = false;
    bool _refusePeriods = false;
    QByteArray _statusOverride;
    QByteArray _doneReply;
    bool _doneReplyIsJson = false;
    int _defenseCommands = 0;
};

} // namespace hostsim
