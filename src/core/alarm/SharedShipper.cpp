/*
 * Moves the rows each local journal file queues in shared_outbox to a JournalReplica, and brings
 * acknowledgements made on other consoles back into those files. Each added file gets its own
 * named SQLite connection, which fileDb opens lazily; it also installs the queue's coalescing
 * trigger and the table for refused rows. ship() connects or checks the replica, drains each
 * file's queue in rounds through shipFile, and asks about acknowledgements again after a reconnect
 * or on a check. Acknowledgements found while shipping, asked for by syncAcks or announced through
 * onRemoteAck all end in applyRemoteAcks, which writes them into every file and then calls
 * remoteAcked.
 */
#include "alarm/SharedShipper.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "alarm/AlarmJournal.h"
#include "alarm/SharedJournal.h"
#include "util/Log.h"

namespace {

// Rows read from a file's queue per round; the replica writes them in sets.
constexpr int ShipRound = 2000;

// Numbers connection names across the process, so each file added to any shipper gets its own
// QSqlDatabase connection name.
std::atomic<int> g_shipperSerial{0};

} // namespace

SharedShipper::SharedShipper(std::unique_ptr<JournalReplica> replica) : _replica(std::move(replica))
{
    // Runs on whatever thread the replica announces from; a single announced id is looked up like
    // a batch.
    _replica->onRemoteAck = [this](qint64 id) { pullAcks({id}); };
}

SharedShipper::~SharedShipper()
{
    // The replica goes first, so its onRemoteAck can no longer reach pullAcks while the file
    // connections are being removed.
    _replica.reset();
    for (const QString &name : std::as_const(_files)) {
        if (!QSqlDatabase::contains(name))
            continue;
        // database(name, false) fetches the connection without opening it; it is closed, and the
        // temporary handle is gone before removeDatabase runs.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

void SharedShipper::addFile(const QString &path)
{
    // A path added twice keeps its first connection name.
    if (!_files.contains(path))
        _files.insert(path, QStringLiteral("shared-shipper-%1").arg(++g_shipperSerial));
}

// The shipper's own connection to a journal file the journal has made; an
// invalid one while the file is not there (yet).
QSqlDatabase SharedShipper::fileDb(const QString &path)
{
    // An unknown path has no name and gets an invalid database.
    const QString name = _files.value(path);
    if (name.isEmpty())
        return {};
    // An open connection is reused; a registered but closed one, left by a failed setup, is opened
    // again below.
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            return db;
    }
    // The journal creates the file; opening a missing path would make an empty one, so the shipper
    // waits.
    if (!QFileInfo::exists(path))
        return {};
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                    : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // The journal's writer holds the file briefly per batch: wait for it
    // rather than fail.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        return {};
    // The first statement fails until the journal has made its queue table, which leaves the file
    // unopened until a later call. Trigger example: the newest queued row of episode E is an alarm
    // with repeats 2; inserting E's repeat with repeats 3 raises that row to 3 and the later time,
    // and drops the insert. A raise with repeats 1, and the first repeat after it, each get a row
    // of their own.
    QSqlQuery q(db);
    // Repeats of one alarm while the shared journal is away are one queued
    // row, not thousands: a repeat behind a repeat of the same episode
    // updates it. The shipper deletes a row only as it read it, so a row
    // updated while in flight is sent again.
    const bool ok = q.exec(QStringLiteral("SELECT 1 FROM shared_outbox LIMIT 1"))
                    && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS shared_outbox_episode ON shared_outbox(episode, seq)"))
                    && q.exec(QStringLiteral(
                        "CREATE TRIGGER IF NOT EXISTS shared_outbox_coalesce BEFORE INSERT ON shared_outbox "
                        "WHEN NEW.event = 'alarm' AND NEW.repeats > 1 AND NEW.episode <> '' AND EXISTS ("
                        "SELECT 1 FROM shared_outbox o WHERE o.seq = (SELECT max(seq) FROM shared_outbox "
                        "WHERE episode = NEW.episode) AND o.event = 'alarm' AND o.repeats > 1) "
                        "BEGIN UPDATE shared_outbox SET time = max(time, NEW.time), repeats = max(repeats, NEW.repeats), "
                        "message = NEW.message WHERE seq = (SELECT max(seq) FROM shared_outbox WHERE episode = NEW.episode); "
                        "SELECT RAISE(IGNORE); END"))
                    // Rows the shared journal refused: kept, out of the way.
                    && q.exec(QStringLiteral(
                        "CREATE TABLE IF NOT EXISTS shared_refused (seq INTEGER PRIMARY KEY, host TEXT NOT NULL, "
                        "time INTEGER NOT NULL, device TEXT NOT NULL, kind TEXT NOT NULL, event TEXT NOT NULL, "
                        "message TEXT NOT NULL, console TEXT NOT NULL, episode TEXT NOT NULL, repeats INTEGER NOT NULL, "
                        "device_id TEXT NOT NULL, condition TEXT NOT NULL, reason TEXT NOT NULL)"));
    // Closing keeps the name registered, so the next call runs the whole setup again.
    if (!ok) {
        db.close();
        return {};
    }
    return db;
}

void SharedShipper::logOnce(const QString &text)
{
    // Only consecutive repeats are suppressed: A, B, A logs three lines.
    if (text == _lastLogged)
        return;
    _lastLogged = text;
    logLine(QStringLiteral("AlarmJournal: ") + text);
}

bool SharedShipper::ship(bool force, bool check)
{
    if (_stopping)
        return false;
    // After a failure, calls within _retryMs of it return false at once unless forced. An invalid
    // timer does not throttle.
    if (_failed && !force && _sinceFailure.isValid() && _sinceFailure.elapsed() < _retryMs)
        return false;
    // The files' own part (the queue's coalescing) does not wait for the
    // server.
    for (auto it = _files.cbegin(); it != _files.cend(); ++it)
        fileDb(it.key());
    QString error;
    // Read before connecting: a connection made inside connect() or check() raises the count, and
    // that is how a fresh connection is noticed below.
    const int generation = _replica->generation();
    bool ok = check ? _replica->check(&error) : _replica->connect(&error);
    // Files go in the map's key order, and the first failure stops the rest; their rows stay
    // queued for a later call.
    for (auto it = _files.cbegin(); ok && it != _files.cend(); ++it)
        ok = shipFile(it.key(), &error);
    // Anything announced while not listening is asked for once connected
    // (again), and on every check: a notice is best-effort (one that came
    // while the listening connection was being set up is never repeated),
    // and an acknowledgement made elsewhere must not stay unheard here.
    const bool fresh = ok && _replica->generation() != generation;
    if (ok && (fresh || check))
        ok = syncAcks(&error);
    if (!ok) {
        if (!_stopping)
            logOnce(error);
        // The retry interval counts from the latest failure.
        _sinceFailure.start();
    } else if (_failed) {
        // Logged only on the change from failing to working.
        logOnce(QStringLiteral("the shared journal answers again"));
    }
    _failed = !ok;
    return ok;
}

bool SharedShipper::shipFile(const QString &path, QString *error)
{
    QSqlDatabase db = fileDb(path);
    // A file not made yet, or one whose queue table is missing, counts as nothing to ship.
    if (!db.isValid())
        return true;   // shipped once the file is there
    // Rounds repeat until a read finds the queue empty. Each round deletes what it shipped before
    // the next read, so a queue far longer than ShipRound drains in steps.
    for (;;) {
        if (_stopping) {
            *error = QStringLiteral("stopping");
            return false;
        }
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The shared id comes from the episode map that earlier rounds filled. It is 0 for an
        // episode not yet shipped, which has the replica find or make its row.
        q.prepare(QStringLiteral("SELECT o.seq, o.host, o.time, o.device, o.kind, o.event, o.message, o.console, "
                                 "o.episode, o.repeats, coalesce(s.shared_id, 0), o.standing, o.device_id, o.condition "
                                 "FROM shared_outbox o "
                                 "LEFT JOIN shared_episode s ON s.episode = o.episode ORDER BY o.seq LIMIT ?"));
        q.addBindValue(ShipRound);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        QList<ReplicaRow> rows;
        QList<std::pair<qint64, int>> unknown;   // rows no shared journal keeps: dropped
        while (q.next()) {
            ReplicaRow r;
            r.seq = q.value(0).toLongLong();
            r.host = q.value(1).toString();
            r.entry.time = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong());
            r.entry.device = q.value(3).toString();
            r.entry.kind = alarmKindFromName(q.value(4).toString());
            r.entry.message = q.value(6).toString();
            r.entry.console = q.value(7).toString();
            r.entry.episode = q.value(8).toString();
            r.entry.repeats = q.value(9).toInt();
            r.sharedId = q.value(10).toLongLong();
            r.entry.standing = q.value(11).toInt() != 0;
            r.entry.deviceId = q.value(12).toString();
            r.entry.condition = q.value(13).toString();
            const std::optional<JournalEvent> event = journalEventFromName(q.value(5).toString());
            // An event name this code cannot map cannot be shipped, so its row is deleted below
            // without being sent.
            if (!event) {
                unknown.append({r.seq, r.entry.repeats});
                continue;
            }
            r.entry.event = *event;
            rows.append(std::move(r));
        }
        q.finish();
        // Only an empty read ends the loop with success and sets the queued count to 0.
        if (rows.isEmpty() && unknown.isEmpty()) {
            _queued = 0;
            return true;
        }
        QList<RemoteAck> acked;
        // When the write fails, every row read in this round stays queued.
        if (!rows.isEmpty() && !_replica->ship(rows, &acked, error))
            return false;
        // Only now the rows leave the queue, each only as it was read (a
        // repeat may have updated it meanwhile); should this fail, they are
        // sent again, which the shared journal takes as a no-op.
        bool ok = db.transaction();
        QSqlQuery map(db), done(db), aside(db);
        // INSERT OR IGNORE keeps the first shared id an episode was given.
        ok = ok && map.prepare(QStringLiteral("INSERT OR IGNORE INTO shared_episode(episode, shared_id) VALUES(?, ?)"))
             && done.prepare(QStringLiteral("DELETE FROM shared_outbox WHERE seq = ? AND repeats = ? AND time = ?"))
             && aside.prepare(QStringLiteral(
                 "INSERT OR REPLACE INTO shared_refused(seq, host, time, device, kind, event, message, console, episode, "
                 "repeats, device_id, condition, reason) SELECT seq, host, time, device, kind, event, message, console, "
                 "episode, repeats, device_id, condition, ? FROM shared_outbox WHERE seq = ?"));
        int refusedNow = 0;
        for (const ReplicaRow &r : std::as_const(rows)) {
            if (!ok)
                break;
            // Mapping the episode before deleting its row lets later rows of the same episode, in
            // this round or a later one, carry the shared id.
            if (r.sharedId != 0 && !r.entry.episode.isEmpty()) {
                map.addBindValue(r.entry.episode);
                map.addBindValue(r.sharedId);
                ok = map.exec();
            }
            // A refused row is copied, with its reason, into shared_refused, and is then deleted
            // from the queue like any written row.
            if (ok && r.refused) {
                aside.addBindValue(r.refusal);
                aside.addBindValue(r.seq);
                ok = aside.exec();
                ++refusedNow;
                logOnce(QStringLiteral("the shared journal refused a row of %1 (%2); it is kept here and set aside")
                            .arg(r.entry.device.left(64), r.refusal));
            }
            // Matching repeats and time as read leaves in the queue any row the trigger changed
            // meanwhile. For example, a row read with repeats 5 and raised to 6 before this delete
            // stays, and goes out again with 6.
            if (ok) {
                done.addBindValue(r.seq);
                done.addBindValue(r.entry.repeats);
                done.addBindValue(r.entry.time.toMSecsSinceEpoch());
                ok = done.exec();
            }
        }
        QSqlQuery drop(db);
        ok = ok && drop.prepare(QStringLiteral("DELETE FROM shared_outbox WHERE seq = ?"));
        // Rows with an unknown event are deleted by seq alone.
        for (const auto &[seq, repeats] : std::as_const(unknown)) {
            Q_UNUSED(repeats);
            drop.addBindValue(seq);
            ok = ok && drop.exec();
        }
        // The refused count is read again only when this round set rows aside.
        if (ok && refusedNow > 0) {
            QSqlQuery count(db);
            if (count.exec(QStringLiteral("SELECT count(*) FROM shared_refused")) && count.next())
                _refused = count.value(0).toInt();
        }
        ok = ok && db.commit();
        if (!ok) {
            *error = db.lastError().text();
            db.rollback();
            return false;
        }
        // Acknowledgements are applied only after the queue changes commit; a failed commit
        // returns before recording them.
        applyRemoteAcks(acked);
        QSqlQuery left(db);
        // _queued is what remains after this round, counting any rows the trigger changed or added
        // meanwhile.
        if (left.exec(QStringLiteral("SELECT count(*) FROM shared_outbox")) && left.next())
            _queued = left.value(0).toInt();
    }
}

// Asks the shared journal about every episode still unacknowledged here.
bool SharedShipper::syncAcks(QString *error)
{
    QList<qint64> ids;
    for (auto it = _files.cbegin(); it != _files.cend(); ++it) {
        QSqlDatabase db = fileDb(it.key());
        if (!db.isValid())
            continue;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Every unacknowledged local alarm whose episode has a shared id is asked about, across
        // all files; episodes never shipped are not.
        if (!q.exec(QStringLiteral("SELECT s.shared_id FROM shared_episode s JOIN journal j "
                                   "ON j.episode = s.episode AND j.event = 'alarm' AND j.acked = 0"))) {
            *error = q.lastError().text();
            return false;
        }
        while (q.next())
            ids.append(q.value(0).toLongLong());
    }
    QList<RemoteAck> acked;
    if (!_replica->acknowledged(ids, &acked, error))
        return false;
    applyRemoteAcks(acked);
    return true;
}

void SharedShipper::pullAcks(const QList<qint64> &ids)
{
    QList<RemoteAck> acked;
    QString error;
    // A failure is only logged; the next check's syncAcks asks about the same episodes again.
    if (_replica->acknowledged(ids, &acked, &error))
        applyRemoteAcks(acked);
    else if (!error.isEmpty())
        logOnce(error);
}

// Another console acknowledged these: the journal here records it once,
// with who did it, and the window is told which episodes they were.
void SharedShipper::applyRemoteAcks(const QList<RemoteAck> &acks)
{
    if (acks.isEmpty())
        return;
    QStringList episodes;
    int rows = 0;
    for (auto it = _files.cbegin(); it != _files.cend(); ++it) {
        QSqlDatabase db = fileDb(it.key());
        // Each file gets its own transaction. A file that cannot begin one is skipped, and a file
        // whose writes fail is rolled back without touching the others.
        if (!db.isValid() || !db.transaction())
            continue;
        bool ok = true;
        QStringList episodesHere;
        int rowsHere = 0;
        for (const RemoteAck &a : acks) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT j.episode, j.device, j.kind, j.message FROM shared_episode s "
                                     "JOIN journal j ON j.episode = s.episode AND j.event = 'alarm' AND j.acked = 0 "
                                     "WHERE s.shared_id = ?"));
            q.addBindValue(a.sharedId);
            if (!q.exec()) {
                ok = false;
                break;
            }
            // No unacknowledged local alarm for this shared id means nothing is written. This
            // covers an episode already acknowledged here and one that lives in another file, and
            // keeps an acknowledgement from being recorded twice.
            if (!q.next())
                continue;
            const QString episode = q.value(0).toString();
            // Names other consoles state are shown as plain text, one line.
            const QString console = shareableText(a.console);
            const QString op = shareableText(a.operatorName);
            // Console "B" with operator "op1" gives "B (op1)"; an empty operator leaves just "B".
            const QString who = op.isEmpty() ? console : console + QStringLiteral(" (") + op + QLatin1Char(')');
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO journal(time, device, kind, event, message, console, episode, "
                                          "repeats, last_time, acked) VALUES(?, ?, ?, 'acknowledged', ?, ?, ?, 1, ?, 1)"));
            insert.addBindValue(a.time.toMSecsSinceEpoch());
            insert.addBindValue(q.value(1));
            insert.addBindValue(q.value(2));
            insert.addBindValue(q.value(3));
            // The acknowledger's name goes into the console column, cut to the journal's device
            // length.
            insert.addBindValue(who.left(AlarmJournal::MaxDeviceChars));
            insert.addBindValue(episode);
            insert.addBindValue(a.time.toMSecsSinceEpoch());
            QSqlQuery mark(db);
            // Every alarm row of the episode is marked, so a later lookup of this shared id finds
            // nothing to record.
            mark.prepare(QStringLiteral("UPDATE journal SET acked = 1 WHERE episode = ? AND event = 'alarm'"));
            mark.addBindValue(episode);
            if (!insert.exec() || !mark.exec()) {
                ok = false;
                break;
            }
            episodesHere.append(episode);
            ++rowsHere;
        }
        if (!ok || !db.commit()) {
            logOnce(QStringLiteral("cannot record an acknowledgement of another console: ") + db.lastError().text());
            db.rollback();
            continue;
        }
        episodes += episodesHere;
        rows += rowsHere;
    }
    // rows counts the acknowledgement rows written across all files; the callback is optional.
    if (!episodes.isEmpty() && remoteAcked)
        remoteAcked(episodes, rows);
}

bool SharedShipper::counts(QHash<QString, int> *counts)
{
    QString error;
    // The base replica answers false without an error text, so nothing is logged then; false tells
    // the caller these counts are not available.
    if (_stopping || !_replica->unacknowledgedByHost(counts, &error)) {
        if (!error.isEmpty())
            logOnce(error);
        return false;
    }
    return true;
}
