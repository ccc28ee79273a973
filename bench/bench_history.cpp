// Figures for the history reply decoding: a compressed envelope of 43,200
// average records (a month of minutes, the size the daily-average query asks
// for) decoded the console's way, beside the bare limit measured in the same
// run: zlib inflate of the same bytes plus QJsonDocument parse of the text.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <zlib.h>

#include "history/HistoryApi.h"
#include "history/HistoryDecoding.h"
#include "modules/historymodule.h"
#include "net/ReplyValue.h"
#include "sitemodel.h"

namespace {

QByteArray bareInflate(const QByteArray &gz)
{
    z_stream s{};
    inflateInit2(&s, 16 + MAX_WBITS);
    QByteArray out(gz.size() * 8, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    s.avail_in = uInt(gz.size());
    qsizetype produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (produced == out.size())
            out.resize(out.size() * 2);
        s.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        s.avail_out = uInt(out.size() - produced);
        rc = inflate(&s, Z_NO_FLUSH);
        produced = qsizetype(s.total_out);
    }
    inflateEnd(&s);
    out.truncate(produced);
    return out;
}

template <class F>
double medianMs(int runs, F f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRecords = 43200;
    constexpr int kRuns = 9;

    // A month of one-minute samples of a simulated sensor.
    const QJsonObject device = hostsim::SiteModel::seededDevices(1).at(1).toObject();
    const qint64 start = QDateTime(QDate(2024, 4, 1), QTime(0, 0)).toMSecsSinceEpoch();
    QJsonArray records;
    for (int i = 0; i < kRecords; ++i)
        records.append(hostsim::HistoryModule::sampleAt(device, start + qint64(i) * 60000));
    const QByteArray json = QJsonDocument(records).toJson(QJsonDocument::Compact);
    const QByteArray gz = hostsim::HistoryModule::gzip(json);
    const QString byteList = hostsim::HistoryModule::byteList(gz, true);
    const QString envelope = hostsim::HistoryModule::envelopeText(kRecords, byteList);
    const ReplyValue reply = ReplyValue::json(QJsonObject{{QStringLiteral("status"), 200},
                                                          {QStringLiteral("result"), QJsonArray{envelope}}});

    std::printf("history decoding: %d records, JSON %lld bytes, gzip %lld bytes, byte list %lld chars\n", kRecords,
                qlonglong(json.size()), qlonglong(gz.size()), qlonglong(byteList.size()));

    qsizetype sink = 0;
    const double bare = medianMs(kRuns, [&] {
        const QByteArray text = bareInflate(gz);
        sink += QJsonDocument::fromJson(text).array().size();
    });
    const double records_ = medianMs(kRuns, [&] { sink += history::decodeReply(reply).records.size(); });
    const double page = medianMs(kRuns, [&] { sink += history::readDataPage(reply).models.size(); });
    const double byteListOnly = medianMs(kRuns, [&] { sink += history::parseByteList(byteList)->size(); });
    const double envelopeOnly = medianMs(kRuns, [&] { sink += history::readEnvelope(QJsonValue(envelope))->total; });
    const double inflateOnly = medianMs(kRuns, [&] { sink += history::gunzip(gz)->size(); });
    const double recordsOnly = medianMs(kRuns, [&] { sink += history::parseRecordArray(json)->size(); });

    std::printf("  bare limit (inflate + QJsonDocument parse)   %8.2f ms\n", bare);
    std::printf("  envelope to records (decodeReply)            %8.2f ms  (%.2fx the bare limit)\n", records_,
                records_ / bare);
    std::printf("  envelope to records and models (readDataPage) %7.2f ms  (%.2fx)\n", page, page / bare);
    std::printf("    parts: byte list %.2f ms, envelope %.2f ms, bounded gunzip %.2f ms, records %.2f ms\n", byteListOnly,
                envelopeOnly, inflateOnly, recordsOnly);
    std::printf("  replies of %lld chars or more decode on a worker thread\n", qlonglong(history::kOffThreadDecodeChars));
    return sink > 0 ? 0 : 1;
}
