#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include "FunctionModule.h"

namespace hostsim {

// The host's alarm log ("read_historical_alarm_data"): every site device
// that can alarm raises one now and then. The log is a pure function of
// time (one alarm per slot, device and text chosen by the slot number), so
// any range, any page and any repeat of a query agree with each other, and
// a month of log costs nothing to keep.
class AlarmLogModule : public FunctionModule
{
public:
    explicit AlarmLogModule(HostSimulator &host) : FunctionModule(host) {}

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;

    // One alarm per slot of this length (default seven minutes).
    void setSlotMs(qint64 ms) { _slotMs = qMax<qint64>(1000, ms); }
    // Serves exactly these records (each with "timestamp") instead of the
    // generated log; an empty array returns to the generated one.
    void setEntries(const QJsonArray &entries) { _entries = entries; }
    // Alarms the host actually raised (pushed or not), kept beside the
    // generated log and served with it; the oldest go beyond MaxRecorded.
    static constexpr int MaxRecorded = 100000;
    void record(const QString &deviceId, const QString &deviceName, const QString &address,
                const QString &message, qint64 timestampMs);
    QJsonArray recorded() const { return _recorded; }
    void clearRecorded() { _recorded = QJsonArray(); }
    // Off: only set or recorded entries are served (tests that count rows).
    void setGeneratedLog(bool on) { _generated = on; }
    // Answers with this "status" and no data (0: normal answers).
    void setFailureStatus(int status) { _failureStatus = status; }
    // The host's clock is this far ahead of the machine's (negative:
    // behind): recorded alarms carry host time.
    void setClockOffsetMs(qint64 ms) { _clockOffsetMs = ms; }
    qint64 clockOffsetMs() const { return _clockOffsetMs; }
    // Every call first records this many new alarms of `entry` (its
    // "timestamp" is set: just after the newest one logged), as alarms the
    // host raises while a console pages through the log.
    void setRaisedPerCall(int count, const QJsonObject &entry = {})
    {
        _raisedPerCall = qMax(0, count);
        _raisedEntry = entry;
    }
    // A careless host: every matching row in one page, whatever the page
    // size asked for.
    void setWholeLogInOnePage(bool on) { _wholeLog = on; }
    // Inner properties of the last call, for tests.
    QJsonObject lastProperties() const { return _lastProperties; }
    int calls() const { return _calls; }

    // The generated records of [from, to], newest first.
    QJsonArray generated(qint64 fromMs, qint64 toMs, qint64 firstIndex, qint64 count) const;
    qint64 generatedCount(qint64 fromMs, qint64 toMs) const;

private:
    QJsonObject entryForSlot(qint64 slot, const QJsonArray &devices) const;
    qint64 timeOfSlot(qint64 slot) const;

    qint64 _slotMs = 7 * 60 * 1000;
    QJsonArray _entries;
    QJsonArray _recorded;
    bool _generated = true;
    int _failureStatus = 0;
    qint64 _clockOffsetMs = 0;
    int _raisedPerCall = 0;
    QJsonObject _raisedEntry;
    bool _wholeLog = false;
    QJsonObject _lastProperties;
    int _calls = 0;
};

} // namespace hostsim
