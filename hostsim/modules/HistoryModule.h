#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

#include "FunctionModule.h"

namespace hostsim {

// The host's history: one sample a minute for every device, derived from its
// id and the time alone, so any window of the past can be asked for again and
// gives the same records. Temperature follows a daily curve (cool mornings,
// warm afternoons) with noise and, on some days, an afternoon heat spike that
// crosses the device's upper limit; humidity moves against it. Alarm
// categories raise an alarm now and then; temperature and humidity devices
// log one whenever a value crosses a limit.
//
// Answers "read_subdevice_historical_data", "read_subdevice_historical_alarm_data",
// "read_daily_hourly_average" and "read_monthly_daily_average" as
// {"status":200,"result":["<envelope JSON text>"]}.
class HistoryModule : public FunctionModule
{
public:
    // How "data" of the sample and average replies is written; alarm history
    // is always plain JSON text.
    enum class Encoding { CompressedSigned, CompressedUnsigned, Plain };

    explicit HistoryModule(HostSimulator &host);

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;

    void setEncoding(Encoding encoding) { _encoding = encoding; }
    Encoding encoding() const { return _encoding; }
    // Every following history reply carries this "total" and "data" text
    // instead of the simulated records (for malformed replies); nothing
    // returns to the simulation.
    void setDataOverride(std::optional<std::pair<qint64, QString>> totalAndData) { _override = std::move(totalAndData); }
    // A status other than 200 answers every history call with
    // {"status": status, "result": "error"}.
    void setReplyStatus(int status) { _status = status; }
    // Milliseconds since the epoch; nothing is recorded after "now".
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }
    int historyCalls() const { return _calls; }

    // The simulated past, for tests and demos. Samples are at whole minutes.
    static QJsonObject sampleAt(const QJsonObject &device, qint64 minuteMs);
    QJsonArray alarmRecords(const QJsonObject &device, qint64 from, qint64 to) const;

    // Wire helpers.
    static QByteArray gzip(const QByteArray &data);
    static QString byteList(const QByteArray &bytes, bool signedValues);
    static QString encodeRecords(const QJsonArray &records, Encoding encoding);
    static QString envelopeText(qint64 total, const QString &data);

private:
    qint64 now() const;
    HostSimulator::FunctionReply reply(qint64 total, const QString &data) const;

    Encoding _encoding = Encoding::CompressedSigned;
    std::optional<std::pair<qint64, QString>> _override;
    std::function<qint64()> _clock;
    int _calls = 0;
    int _status = 200;
};

} // namespace hostsim
