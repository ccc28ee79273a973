// What a hostile host costs the console in resident memory: a device list of
// hundreds of MiB (refused at the reply limit, asked twice as a retry
// would), and a report whose host names a huge total and sends 2,000 rows
// for every page however small the page asked for, never an empty one. The
// host runs in a child process (this program again, with --host), so its
// own buffers are not counted. Each figure is printed beside its limit.
//
//   bench_hostile [--list-megabytes N]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

#include <qcoro/qcorotask.h>

#include "BenchSupport.h"
#include "device/DeviceListController.h"
#include "report/ReportApi.h"

namespace {

// The hostile host listens on this address at port 8002, and the console is pointed at the same
// address, so both halves of the bench meet here without a real network.
const QString kAddress = QStringLiteral("127.0.0.105");
// Limits are compared with the peak in whole MiB: print divides the peak kB by 1024 with integer
// division, so 153,500 kB counts as 149 MiB and passes a 150 MiB limit.
constexpr qint64 kListLimitMiB = 150;
constexpr qint64 kReportLimitMiB = 200;

// Reads a line such as "VmRSS:   123456 kB" from the process's status file and returns the first
// number after the colon, here 123456. Returns -1 if the file cannot be opened or the field is
// absent.
qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs makes the kernel reset the peak (VmHWM) to the current resident size. If
// the open fails, the peak stays the one since process start, so the figure can only be too high.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// One page of the hostile alarm log: `total` announced, 2,000 rows.
QByteArray alarmPage(qint64 total, qint64 &next)
{
    QJsonArray rows;
    // The counter carries over between calls, so rows keep numbering across pages. Names,
    // addresses and ids cycle through 500 devices, and each row's timestamp is one second after
    // the previous one.
    for (int i = 0; i < 2000; ++i, ++next) {
        QJsonObject row;
        row.insert(QStringLiteral("deviceName"), QStringLiteral("机房温湿度 %1").arg(next % 500));
        row.insert(QStringLiteral("address"), QString::number(next % 500));
        row.insert(QStringLiteral("alarmMessage"), QStringLiteral("温度过高报警"));
        row.insert(QStringLiteral("deviceId"), QStringLiteral("th-%1").arg(next % 500));
        row.insert(QStringLiteral("timestamp"), double(1714500000000 + next * 1000));
        rows.append(row);
    }
    QJsonObject envelope;
    envelope.insert(QStringLiteral("total"), double(total));
    // The rows are encoded as a JSON string inside the envelope, and the envelope is itself a
    // string inside the result array, so the console has to parse three times.
    envelope.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
    QJsonObject reply;
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("result"),
                 QJsonArray{QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact))});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// The child: the list streamed without a length, as fast as it is taken;
// every function call answered with a fresh hostile page.
int runHost(qint64 listBytes, qint64 total)
{
    QTcpServer server;
    if (!server.listen(QHostAddress(kAddress), 8002))
        return 2;
    qint64 next = 0;
    // The lambdas capture next by reference; that is sound because runHost stays inside exec for
    // the life of the server.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, listBytes, total, &next] {
                const QByteArray request = socket->readAll();
                if (request.startsWith("GET /getAllDeviceDetailCustom")) {
                    // No Content-Length is sent and the opening bracket is never closed, so the
                    // body ends only when the host disconnects. The client must cut it off by
                    // size.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
                    // Shared so that every copy of the refill lambda, one per bytesWritten call,
                    // sees the same running count.
                    auto sent = std::make_shared<qint64>(0);
                    // The object is 39 bytes, so a chunk of 16,384 copies is 638,976 bytes.
                    const QByteArray chunk = QByteArray(R"({"deviceDetail":{"id":"x","name":"n"}},)").repeated(16 * 1024);
                    const auto more = [socket, sent, chunk, listBytes] {
                        // Keeps at most four chunks (about 2.5 MB) queued, so the host writes only
                        // as fast as the console reads and its own memory stays small. The last
                        // chunk can overshoot listBytes by up to one chunk.
                        while (socket->bytesToWrite() < 4 * chunk.size() && *sent < listBytes) {
                            socket->write(chunk);
                            *sent += chunk.size();
                        }
                        // Disconnects only once everything queued has been written, so the console
                        // receives the full oversized stream.
                        if (*sent >= listBytes && socket->bytesToWrite() == 0)
                            socket->disconnectFromHost();
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                    more();
                } else {
                    // Any other request gets a full hostile page, whatever page size it asked for.
                    const QByteArray body = alarmPage(total, next);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                }
            });
        }
    });
    // The parent waits for this line before it starts measuring.
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

struct Figures
{
    qint64 beforeKb = 0, peakKb = 0, afterKb = 0;
};

template <typename Work>
Figures measure(Work work)
{
    Figures f;
    // Reads the resident size before resetting the peak, then reads the peak right after the work.
    // After half a second of settling it reads the resident size again, to show what was released.
    f.beforeKb = statusKb("VmRSS");
    resetPeak();
    work();
    f.peakKb = statusKb("VmHWM");
    bench::settle(500);
    f.afterKb = statusKb("VmRSS");
    return f;
}

void print(const char *what, const Figures &f, qint64 limitMiB)
{
    std::printf("%s: resident before %.1f MiB, peak %.1f MiB, after %.1f MiB (limit %lld MiB): %s\n", what,
                f.beforeKb / 1024.0, f.peakKb / 1024.0, f.afterKb / 1024.0, static_cast<long long>(limitMiB),
                f.peakKb / 1024 < limitMiB ? "within" : "OVER");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("host"), QStringLiteral("Run as the hostile host.")});
    parser.addOption({QStringLiteral("total"), QStringLiteral("Total the host announces."), QStringLiteral("n"),
                      QStringLiteral("1000000")});
    parser.addOption({QStringLiteral("list-megabytes"), QStringLiteral("Size of the device list."), QStringLiteral("n"),
                      QStringLiteral("400")});
    parser.process(app);
    // Decimal megabytes: the default of 400 gives 400,000,000 bytes.
    const qint64 listBytes = parser.value(QStringLiteral("list-megabytes")).toLongLong() * 1000 * 1000;
    const qint64 total = parser.value(QStringLiteral("total")).toLongLong();
    if (parser.isSet(QStringLiteral("host")))
        return runHost(listBytes, total);

    QProcess host;
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--host"), QStringLiteral("--list-megabytes"), parser.value(QStringLiteral("list-megabytes")),
                QStringLiteral("--total"), QString::number(total)});
    // If the child cannot listen, it exits with 2 without printing, and this wait fails.
    if (!host.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the host did not start\n");
        return 1;
    }
    bench::quietHeadlessStart(kAddress);
    bench::switchChannel(QStringLiteral("lan"));
    bench::switchLanIp(kAddress);
    ApiService &api = bench::api();

    int refused = 0;
    const Figures list = measure([&] {
        // Two attempts, as a retry would make. Each one that returns false counts as refused.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!QCoro::waitFor(devicelist::fetchAllDevicesLan(api)))
                ++refused;
        }
    });
    std::printf("device list of %lld MB asked twice, refused %d times\n", static_cast<long long>(listBytes / 1000000),
                refused);
    print("device list", list, kListLimitMiB);

    report::AllPages all;
    const Figures walk = measure([&] {
        // Built inside the measured work, so its memory counts toward the peak and its release
        // shows in the after figure.
        report::ReportApi reports(api);
        // Asks for pages of 1, as the printed line says, and the host answers each with 2,000
        // rows.
        all = QCoro::waitFor(report::fetchAllPages(
            [&reports](int index, int size) { return reports.readHistoricalAlarmData({0, 1, index, size}); }, 1));
    });
    std::printf("hostile report (total %lld, 2000 rows a page of 1): %s after %d pages: %s\n",
                static_cast<long long>(total), all.ok ? "accepted" : "refused", all.pagesFetched,
                qPrintable(all.error));
    print("hostile report", walk, kReportLimitMiB);

    // Killed because the child otherwise stays in its event loop forever.
    host.kill();
    host.waitForFinished(5000);
    return 0;
}
