// Figures for the history reply decoding: a compressed envelope of 43,200
// average records (a month of minutes, the size the daily-average query asks
// for) decoded the console's way, beside the bare limit measured in the same
// run: zlib inflate of the same bytes plus QJsonDocument parse of the text.
// It then times the statistics view's figures on the same 43,200 records.
// With --screenshot DIR it instead shows the device detail page against a
// simulated host on 127.0.0.164 and saves pictures of it, the statistics
// view's three tabs and its hourly analysis dialog among them.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QToolButton>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

#include <zlib.h>

#include "BenchSupport.h"
#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Globals.h"
#include "device/DeviceStore.h"
#include "history/THStatistics.h"
#include "historyviews/HumidityTemperatureStatsWidget.h"
#include "history/HistoryApi.h"
#include "HostSimulator.h"
#include "pages/DeviceDetailPage.h"
#include "history/HistoryDecoding.h"
#include "modules/HistoryModule.h"
#include "net/ReplyValue.h"
#include "SiteModel.h"
#include "theme/Theme.h"

namespace {

// Inflates a gzip stream with zlib alone, as the baseline for the console's decoder. A data error
// or a truncated stream ends the loop early, and the bytes produced up to that point are returned.
QByteArray bareInflate(const QByteArray &gz)
{
    z_stream s{};
    // 16 + MAX_WBITS makes zlib expect and check a gzip header and trailer, not a raw zlib stream.
    inflateInit2(&s, 16 + MAX_WBITS);
    // A first guess of eight times the input: 5,000 compressed bytes start with a 40,000-byte
    // buffer, which grows to 80,000 if JSON fills it.
    QByteArray out(gz.size() * 8, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.constData()));
    s.avail_in = uInt(gz.size());
    qsizetype produced = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        // Grows only when the last inflate call filled the buffer, so each call has fresh room at
        // the end.
        if (produced == out.size())
            out.resize(out.size() * 2);
        s.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        s.avail_out = uInt(out.size() - produced);
        rc = inflate(&s, Z_NO_FLUSH);
        // total_out counts bytes across all calls, so it is the absolute write offset for the next
        // round.
        produced = qsizetype(s.total_out);
    }
    inflateEnd(&s);
    // Drops the unused tail of the last doubling, so the JSON parser sees only inflated text.
    out.truncate(produced);
    return out;
}

// Sorts the run times and returns the element at size/2. With 9 runs that is the fifth, the true
// median. An even count takes the upper of the two middle values.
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

// Pumps the event loop for `ms`, in slices of up to 20 ms, so pending layout and paint work lands
// before a grab.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the simulator on the console's own thread and fills the device store straight from the
// simulator's list, so no list fetch is needed before the detail pages open. Each picture is taken
// with the language set just before its page is built.
int screenshots(const QString &dir)
{
    theme::install(*qApp);

    const QString host = QStringLiteral("127.0.0.164");
    HostSimulator sim;
    HostSimulator::Options options;
    options.address = QHostAddress(host);
    options.wsPort = 0;
    options.pushIntervalMs = 0;
    QString error;
    if (!sim.start(options, &error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    bench::switchLanIp(host);
    bench::switchChannel(QStringLiteral("lan"));
    QList<DeviceDetailCustom> list;
    for (const QJsonValue &element : sim.devices())
        list.append(*DeviceDetailCustom::fromJson(element.toObject()));
    bench::devices().replaceAll(list);

    QWidget window;
    window.resize(1440, 1000);
    window.show();
    // Builds a fresh detail page for `id` and waits up to 15 s for its history to arrive. It then
    // picks the view, scrolls, saves the whole window and deletes the page, so no two pages ever
    // overlap in a picture.
    const auto shoot = [&](const QString &id, const QString &language, int view, const QString &name, int scroll) {
        globals::setLanguage(language);
        const DeviceDetailCustom entry = bench::devices().at(bench::devices().indexOf(id));
        auto *page = new DeviceDetailPage(bench::world().context(), entry.deviceDetail, entry, {}, &window);
        page->setGeometry(window.rect());
        page->show();
        QElapsedTimer wait;
        wait.start();
        // Waits for both conditions: no queries in flight may still leave an empty map, and a
        // filled map may still have queries running.
        while ((page->history().pendingQueries() > 0 || page->history().historicalMapData().isEmpty())
               && wait.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The view is chosen only after the data has arrived, so the chosen view draws real rows
        // rather than an empty state.
        page->setViewChoice(view);
        settle(600);
        // Scrolls only when a child named detailScroll exists; otherwise the picture shows the top
        // of the page.
        if (auto *area = page->findChild<QScrollArea *>(QStringLiteral("detailScroll")))
            area->verticalScrollBar()->setValue(scroll);
        settle(300);
        const QString file = QDir(dir).filePath(name);
        window.grab().save(file);
        std::printf("saved %s\n", qPrintable(file));
        delete page;
    };
    shoot(QStringLiteral("th-002"), QStringLiteral("CN"), 0, QStringLiteral("detail_chart_cn.png"), 190);
    shoot(QStringLiteral("th-002"), QStringLiteral("CN"), 1, QStringLiteral("detail_table_cn.png"), 330);
    shoot(QStringLiteral("sm-011"), QStringLiteral("CN"), 0, QStringLiteral("detail_alarms_cn.png"), 0);

    // The statistics view of a sensor: its tabs, then the hourly analysis of
    // a day, all read from the simulator's history.
    {
        // Uses one page for all four statistics pictures, so the tab and day choices carry over
        // from one picture to the next.
        globals::setLanguage(QStringLiteral("CN"));
        const DeviceDetailCustom entry =
            bench::devices().at(bench::devices().indexOf(QStringLiteral("th-002")));
        auto *page = new DeviceDetailPage(bench::world().context(), entry.deviceDetail, entry, {}, &window);
        page->setGeometry(window.rect());
        page->show();
        // Gives up silently after 15 s. Callers that depend on the result check their condition
        // again afterwards.
        const auto waitFor = [](const std::function<bool()> &done) {
            QElapsedTimer wait;
            wait.start();
            while (!done() && wait.elapsed() < 15000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        };
        waitFor([&] { return page->history().pendingQueries() == 0 && !page->history().historicalMapData().isEmpty(); });
        page->setViewChoice(1);
        HumidityTemperatureStatsWidget *stats = nullptr;
        // Searches for the stats widget again on each pass, since it may only appear after the
        // view switch has taken effect.
        waitFor([&] {
            stats = page->findChild<HumidityTemperatureStatsWidget *>();
            return stats && !stats->dailyAverages().isEmpty();
        });
        // Exits with 1 when no daily averages came within the wait, because the hourly tab and the
        // dialog both need a day to work from.
        if (!stats || stats->dailyAverages().isEmpty()) {
            std::fprintf(stderr, "statistics view: no daily averages\n");
            return 1;
        }
        if (auto *area = page->findChild<QScrollArea *>(QStringLiteral("detailScroll")))
            area->ensureWidgetVisible(stats);
        // Takes the second day when there are at least two, and otherwise the only day there is.
        const DailyAverage day = stats->dailyAverages().at(stats->dailyAverages().size() > 1 ? 1 : 0);
        const auto save = [&](QWidget *w, const QString &name) {
            settle(300);
            const QString file = QDir(dir).filePath(name);
            w->grab().save(file);
            std::printf("saved %s\n", qPrintable(file));
        };
        stats->setTab(0);
        save(stats, QStringLiteral("stats_history_cn.png"));
        stats->setTab(1);
        // Choosing a day on tab 1 is what requests the hourly averages, so the wait that follows
        // is for that reply.
        stats->selectDay(QDate::fromString(day.date, QStringLiteral("yyyy-MM-dd")));
        waitFor([&] { return !stats->hourlyAverages().isEmpty(); });
        save(stats, QStringLiteral("stats_averages_cn.png"));
        stats->setTab(2);
        save(stats, QStringLiteral("stats_analysis_cn.png"));
        stats->setTab(1);
        stats->openDayChart(day);
        // Waits until the dialog exists and is visible, since a hidden widget would grab as blank.
        waitFor([&] { return stats->openDialog() && stats->openDialog()->isVisible(); });
        if (QDialog *dialog = stats->openDialog())
            save(dialog, QStringLiteral("stats_hourly_analysis_cn.png"));
        delete page;
    }
    shoot(QStringLiteral("th-003"), QStringLiteral("EN"), 0, QStringLiteral("detail_chart_en.png"), 190);
    return 0;
}

} // namespace

// Reads the arguments by hand: the word after --screenshot is the folder, and "." is used when
// nothing follows it.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
    if (shot >= 0)
        return screenshots(shot + 1 < args.size() ? args.at(shot + 1) : QStringLiteral("."));
    constexpr int kRecords = 43200;
    constexpr int kRuns = 9;

    // A month of one-minute samples of a simulated sensor.
    const QJsonObject device = hostsim::SiteModel::seededDevices(1).at(1).toObject();
    // A fixed start keeps the generated records, and so the byte sizes, the same from run to run.
    const qint64 start = QDateTime(QDate(2024, 4, 1), QTime(0, 0)).toMSecsSinceEpoch();
    QJsonArray records;
    for (int i = 0; i < kRecords; ++i)
        records.append(hostsim::HistoryModule::sampleAt(device, start + qint64(i) * 60000));
    const QByteArray json = QJsonDocument(records).toJson(QJsonDocument::Compact);
    const QByteArray gz = hostsim::HistoryModule::gzip(json);
    const QString byteList = hostsim::HistoryModule::byteList(gz, true);
    const QString envelope = hostsim::HistoryModule::envelopeText(kRecords, byteList);
    // The reply carries the envelope text as the only element of "result", next to status 200.
    const ReplyValue reply = ReplyValue::json(QJsonObject{{QStringLiteral("status"), 200},
                                                          {QStringLiteral("result"), QJsonArray{envelope}}});

    std::printf("history decoding: %d records, JSON %lld bytes, gzip %lld bytes, byte list %lld chars\n", kRecords,
                qlonglong(json.size()), qlonglong(gz.size()), qlonglong(byteList.size()));

    // Every timed body adds a size to this sum, so its result is used. The exit code depends on
    // the sum too.
    qsizetype sink = 0;
    // The bare limit: zlib inflate plus QJsonDocument parse, with no envelope or byte-list
    // handling.
    const double bare = medianMs(kRuns, [&] {
        const QByteArray text = bareInflate(gz);
        sink += QJsonDocument::fromJson(text).array().size();
    });
    const double records_ = medianMs(kRuns, [&] { sink += history::decodeReply(reply).records.size(); });
    const double page = medianMs(kRuns, [&] { sink += history::readDataPage(reply).models.size(); });
    // These five figures time the decoder's stages one by one on the same input. Each dereferences
    // its optional result, so every stage must succeed here.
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

    // The statistics view's figures over the same month of minutes.
    const history::HistoryRecords decoded = history::decodeReply(reply).records;
    // Only the analysis is inside the timer. Its figures are computed once more below for
    // printing.
    const double analysis = medianMs(kRuns, [&] { sink += thstats::calculateAnalysis(decoded).count; });
    // The host answers the averages itself, one record per day of the month
    // and one per hour of the day: what the view converts and splits is that.
    const QList<QJsonObject> monthReply = decoded.mid(0, 31);
    const QList<QJsonObject> dayReply = decoded.mid(0, 24);
    const double averages = medianMs(kRuns, [&] { sink += history::dailyAveragesFromRecords(monthReply).size(); });
    // Converted once, outside the timer, so only the day and night split is measured.
    const QList<HourlyAverage> hours = history::hourlyAveragesFromRecords(dayReply);
    const double split = medianMs(kRuns, [&] { sink += thstats::splitDayNight(hours).day.size(); });
    const thstats::AnalysisData a = thstats::calculateAnalysis(decoded);
    std::printf("statistics on %lld records:\n", qlonglong(decoded.size()));
    std::printf("  analysis (max, min, mean, population variance, std)  %8.2f ms  (temp %.1f..%.1f, sd %.2f)\n",
                analysis, a.tempMin, a.tempMax, a.tempStdDev);
    std::printf("  a month's 31 daily average records to rows          %8.3f ms\n", averages);
    std::printf("  day / night split of a day's %lld hourly averages      %8.3f ms\n", qlonglong(hours.size()), split);
    // Returns 1 only if every decode produced nothing.
    return sink > 0 ? 0 : 1;
}
