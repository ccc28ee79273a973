// The shared alarm journal on PostgreSQL beside the embedded SQLite one:
// how long an acknowledgement on one console takes to clear the alarm on
// another (count, sound), and how many rows a second each journal takes
// (rows appended until every one has reached the database: for the shared
// journal, the local file and the server). Starts a throwaway server
// (initdb into a temporary folder, a free port of 127.0.0.1).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "FakeSoundPlayer.h"
#include "PostgresServer.h"
#include "alarm/AlarmAnnunciator.h"
#include "alarm/AlarmJournal.h"
#include "alarm/SharedJournal.h"

namespace {
using bench::waitFor;

const QString kHost = QStringLiteral("lan:127.0.0.1");
constexpr int kAcks = 20;
constexpr int kRows = 20000;

struct Console
{
    Console(const PostgresServer *server, const QString &database, const QString &name) : journal(dir.path())
    {
        journal.open(kHost);
        if (server)
            journal.setReplica(std::make_unique<PostgresJournalReplica>(
                *SharedJournalConfig::parse(server->uri(database)), QString(), QStringLiteral("bench")));
        annunciator.setConsoleName(name);
        annunciator.setClock([this] { return now; });
        annunciator.setJournal(&journal);
        annunciator.setSoundPlayer(&player);
    }
    ~Console() { annunciator.setSoundPlayer(nullptr); }

    QTemporaryDir dir;
    AlarmJournal journal;
    FakeSoundPlayer player;
    AlarmAnnunciator annunciator;
    QDateTime now = QDateTime::currentDateTimeUtc();
};

qint64 sharedRowCount(const PostgresServer &server, const QString &database)
{
    PostgresJournalReplica reader(*SharedJournalConfig::parse(server.uri(database)), QString(), QStringLiteral("reader"));
    QString error;
    const auto rows = reader.rowsOf(kHost, &error);
    return rows ? rows->size() : -1;
}

// Rows a second: appended on the UI thread, written (and shipped) by the
// journal's thread until none waits.
double insertRate(const PostgresServer *server, const QString &database)
{
    Console c(server, database, QStringLiteral("bench-rate"));
    if (server && !waitFor([&] { return c.journal.isSharedReachable(); }, 30000))
        return -1;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kRows; ++i) {
        JournalEntry e;
        e.time = c.now.addMSecs(i * 10);
        e.device = QStringLiteral("device %1").arg(i);
        e.kind = AlarmKind::Value;
        e.event = JournalEvent::Raised;
        e.message = QStringLiteral("温度过高");
        e.episode = QStringLiteral("episode-%1").arg(i);
        e.deviceId = QString::number(i);
        e.condition = QStringLiteral("temp-high");
        c.journal.append(e);
    }
    c.journal.waitForWrites();
    // Shipping runs on its own thread: done when every row is on the server
    // (asked on one connection, for a count: the asking must not be what is
    // measured).
    if (server) {
        PostgresJournalReplica reader(*SharedJournalConfig::parse(server->uri(database)), QString(), QStringLiteral("reader"));
        auto shared = [&] {
            QHash<QString, int> counts;
            QString error;
            return reader.unacknowledgedByHost(&counts, &error) ? counts.value(kHost) : -1;
        };
        if (!waitFor([&] { return shared() == kRows; }, 300000) || sharedRowCount(*server, database) != kRows)
            return -1;
    }
    return kRows * 1000.0 / std::max<qint64>(1, t.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PostgresServer server;
    QString error;
    if (!server.start(&error)) {
        std::printf("cannot start a PostgreSQL server: %s\n", qPrintable(error));
        return 1;
    }
    if (!server.createDatabase(QStringLiteral("ackbench"), &error) || !server.createDatabase(QStringLiteral("ratebench"), &error)) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    for (const QString &db : {QStringLiteral("ackbench"), QStringLiteral("ratebench")}) {
        if (!PostgresJournalReplica::upgradeSchema(*SharedJournalConfig::parse(server.uri(db)), QString(), &error)) {
            std::printf("%s\n", qPrintable(error));
            return 1;
        }
    }

    Console a(&server, QStringLiteral("ackbench"), QStringLiteral("bench-a"));
    Console b(&server, QStringLiteral("ackbench"), QStringLiteral("bench-b"));
    if (!waitFor([&] { return a.journal.isSharedReachable() && b.journal.isSharedReachable(); }, 30000)) {
        std::printf("the consoles did not reach the server\n");
        return 1;
    }
    QList<qint64> times;
    for (int i = 0; i < kAcks; ++i) {
        const QString id = QStringLiteral("%1").arg(100 + i);
        for (Console *c : {&a, &b}) {
            c->now = c->now.addSecs(10);
            c->annunciator.raise(QStringLiteral("1-%1").arg(i), AlarmKind::Value, QStringLiteral("温度过高"), id);
            c->journal.waitForWrites();
        }
        QElapsedTimer t;
        t.start();
        a.annunciator.acknowledgeDevice(id);
        if (!waitFor([&] { return b.annunciator.unacknowledgedCount() == 0 && !b.player.playing; }, 10000)) {
            std::printf("acknowledgement %d never reached the other console\n", i);
            return 1;
        }
        times.append(t.elapsed());
    }
    std::sort(times.begin(), times.end());
    std::printf("ack on one console -> cleared on the other (%d acks): median %lld ms, max %lld ms\n", kAcks,
                times.at(times.size() / 2), times.constLast());

    const double sqlite = insertRate(nullptr, {});
    const double shared = insertRate(&server, QStringLiteral("ratebench"));
    std::printf("journal insert rate, %d rows: SQLite %.0f rows/s, SQLite + PostgreSQL %.0f rows/s (goal >= 30000)\n", kRows,
                sqlite, shared);
    return 0;
}
