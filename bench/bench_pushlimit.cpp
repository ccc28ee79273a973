// What one pushed message far over the size limit costs the console: the
// resident memory before, at its peak while the message arrives and is
// refused, and after the channel has ended. The sender runs in a child
// process (this program again, with --sender), so its own copy of the
// message is not counted.
//
//   bench_pushlimit [--megabytes N] [--one-frame]
//
// By default the sender cuts the message into frames of its own default
// size; --one-frame sends it as a single frame.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>

#include <qcoro/qcorotask.h>

#include "push/PlatformWebSocket.h"

namespace {

const QHostAddress kAddress(QStringLiteral("127.0.0.104"));

// Kilobytes of one line of /proc/self/status ("VmRSS", "VmHWM").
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

// Forgets the peak so far, so the next VmHWM is this run's own.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The child: one server that sends every client one message of `megabytes`
// and prints its port once listening.
int runSender(int megabytes, bool oneFrame)
{
    QWebSocketServer server(QStringLiteral("pushlimit"), QWebSocketServer::NonSecureMode);
    if (!server.listen(kAddress, 0))
        return 2;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&server, megabytes, oneFrame] {
        QWebSocket *client = server.nextPendingConnection();
        if (oneFrame)
            client->setOutgoingFrameSize(quint64(megabytes) * 1024 * 1024);
        client->sendTextMessage(QString(qsizetype(megabytes) * 1024 * 1024, QLatin1Char('x')));
    });
    std::printf("%d\n", int(server.serverPort()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("sender"), QStringLiteral("Run as the sending host.")});
    parser.addOption({QStringLiteral("megabytes"), QStringLiteral("Size of the pushed message."), QStringLiteral("n"),
                      QStringLiteral("64")});
    parser.addOption({QStringLiteral("one-frame"), QStringLiteral("Send the message as a single frame.")});
    parser.process(app);
    const bool oneFrame = parser.isSet(QStringLiteral("one-frame"));
    const int megabytes = qMax(1, parser.value(QStringLiteral("megabytes")).toInt());
    if (parser.isSet(QStringLiteral("sender")))
        return runSender(megabytes, oneFrame);

    QProcess sender;
    QStringList senderArguments{QStringLiteral("--sender"), QStringLiteral("--megabytes"), QString::number(megabytes)};
    if (oneFrame)
        senderArguments << QStringLiteral("--one-frame");
    sender.start(QCoreApplication::applicationFilePath(), senderArguments);
    if (!sender.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the sender did not start\n");
        return 1;
    }
    const int port = QString::fromLatin1(sender.readLine()).trimmed().toInt();

    PlatformWebSocket socket;
    const qint64 limitKb = qint64(socket.maxIncomingMessageBytes() / 1024);
    const qint64 beforeKb = statusKb("VmRSS");
    resetPeak();
    bool ended = false;
    QObject::connect(&socket, &PlatformWebSocket::done, &app, [&](quint64) { ended = true; });
    socket.connect(QUrl(QStringLiteral("ws://%1:%2").arg(kAddress.toString()).arg(port)));
    QTimer giveUp;
    giveUp.setSingleShot(true);
    giveUp.start(120000);
    while (!ended && giveUp.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const qint64 peakKb = statusKb("VmHWM");
    // A moment for anything freed late to go.
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(500);
    while (settle.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const qint64 afterKb = statusKb("VmRSS");
    sender.kill();
    sender.waitForFinished(5000);

    std::printf("pushed message: %d MiB in %s; limit: %lld KiB; channel ended: %s (close code %d)\n", megabytes,
                oneFrame ? "one frame" : "the sender's frames",
                static_cast<long long>(limitKb), ended ? "yes" : "no (gave up)", socket.closeCode().value_or(-1));
    std::printf("resident memory: before %.1f MiB, peak %.1f MiB (+%.1f), after %.1f MiB\n", beforeKb / 1024.0,
                peakKb / 1024.0, (peakKb - beforeKb) / 1024.0, afterKb / 1024.0);
    return ended ? 0 : 1;
}
