#include "alarm/AlarmJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <algorithm>

#include <atomic>

#include "alarm/AlarmCondition.h"
#include "alarm/SharedJournal.h"
#include "app/Globals.h"
#include "util/Log.h"

namespace {
// A null QString binds as SQL NULL; the columns hold texts.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

struct PendingRow
{
    QString path;
    QString host;
    JournalEntry entry;
};

// Rows of one file the backlog bound dropped, not yet said in the file.
struct Dropped
{
    QString host;
    int rows = 0;
    QDateTime from;
    QDateTime to;
};

QString periodText(const QDateTime &from, const QDateTime &to)
{
    const QString f = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return from.toString(f) + QStringLiteral(" – ") + to.toString(f);
}
} // namespace

// Lives on the journal's thread; every method runs there.
class AlarmJournalWorker : public QObject
{
public:
    struct Result
    {
        bool ok = true;
        int written = 0;
        int backlog = 0;
        bool sharedOk = true;
        bool shared = false;   // a replica was there to try
    };

    // Gap rows written since they were last taken, with their host.
    QList<std::pair<QString, JournalEntry>> takeGaps() { return std::exchange(_gaps, {}); }
    std::atomic<bool> english{false};
    std::atomic<int> maxBacklog{AlarmJournal::MaxBacklog};

    // Tells the journal (on its own thread) which episodes another console
    // acknowledged and how many rows that added here.
    std::function<void(QStringList episodes, int rows)> remoteAcked;

    ~AlarmJournalWorker() override { closeAll(); }

    // Opens (creating or upgrading) the file; false when it cannot be used.
    bool ensureOpen(const QString &path)
    {
        QString &name = _connections[path];
        if (name.isEmpty())
            name = QStringLiteral("alarm-journal-%1-%2").arg(quintptr(this), 0, 16).arg(_connections.size());
        if (QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen())
            return true;
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            if (!db.open()) {
                setError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + db.lastError().text());
                return false;
            }
            if (!prepareSchema(db, path)) {
                db.close();
                return false;
            }
        }
        return true;
    }

    void closeAll()
    {
        for (const QString &name : std::as_const(_connections)) {
            if (!QSqlDatabase::contains(name))
                continue;
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        _connections.clear();
    }

    // Queues `batch` behind whatever still waits and writes as much as the
    // files take, oldest first.
    Result write(const QString &path, const QString &host, const QList<JournalEntry> &batch, int maxRows)
    {
        for (const JournalEntry &e : batch)
            _backlog.append(PendingRow{path, host, e});
        if (const int bound = maxBacklog; _backlog.size() > bound) {
            const qsizetype drop = _backlog.size() - bound;
            // What goes is said in its file once the file takes rows again.
            for (qsizetype i = 0; i < drop; ++i) {
                const PendingRow &row = _backlog.at(i);
                Dropped &d = _drops[row.path];
                d.host = row.host;
                ++d.rows;
                if (!d.from.isValid() || row.entry.time < d.from)
                    d.from = row.entry.time;
                if (!d.to.isValid() || row.entry.time > d.to)
                    d.to = row.entry.time;
            }
            _backlog.remove(0, drop);
            _dropped += int(drop);
            setError(QStringLiteral("%1 journal rows waited too long for the file and were dropped").arg(_dropped));
        }
        return drain(maxRows);
    }

    Result drain(int maxRows)
    {
        Result r;
        writeGaps(maxRows);
        while (!_backlog.isEmpty()) {
            // One transaction per file: a run of rows for the same host.
            const QString path = _backlog.constFirst().path;
            qsizetype n = 0;
            while (n < _backlog.size() && _backlog.at(n).path == path && n < AlarmJournal::BatchSize)
                ++n;
            if (!writeRun(path, n, maxRows)) {
                r.ok = false;
                break;
            }
            _backlog.remove(0, n);
            r.written += int(n);
        }
        if (r.ok)
            _dropped = 0;
        r.backlog = int(_backlog.size());
        return r;
    }

    // Writes a gap row for every file that lost rows to the backlog bound
    // and takes rows again: the lost period must not read as quiet.
    void writeGaps(int maxRows)
    {
        for (auto it = _drops.begin(); it != _drops.end();) {
            if (!ensureOpen(it.key())) {
                ++it;
                continue;
            }
            JournalEntry g;
            g.time = it->from;
            g.lastTime = it->to;
            g.kind = AlarmKind::Link;
            g.event = JournalEvent::Raised;
            g.origin = JournalOrigin::Gap;
            g.condition = QLatin1String(alarmcondition::Gap);
            g.episode = QStringLiteral("gap-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            const bool en = english;
            g.device = en ? QStringLiteral("Alarm journal") : QStringLiteral("报警日志");
            g.message = (en ? QStringLiteral("Alarm journal could not write to disk: %1 rows lost (%2)")
                            : QStringLiteral("报警日志磁盘写入失败，丢失 %1 条 (%2)"))
                            .arg(it->rows)
                            .arg(periodText(it->from, it->to));
            QSqlDatabase db = QSqlDatabase::database(_connections.value(it.key()), false);
            if (!db.transaction()) {
                fail(db, it.key(), db.lastError().text());
                ++it;
                continue;
            }
            QSqlQuery insert(db);
            bool ok = prepareInsert(insert);
            if (ok) {
                bindInsert(insert, g);
                ok = insert.exec();
            }
            if (!finishWrite(db, it.key(), maxRows, ok, insert.lastError().text())) {
                ++it;
                continue;
            }
            g.id = insert.lastInsertId().toLongLong();
            logLine(QStringLiteral("AlarmJournal: ") + g.message);
            _gaps.append({it->host, g});
            it = _drops.erase(it);
        }
    }

    // The open episodes of the file: raised rows not acknowledged, and
    // acknowledged ones not cleared since they were last raised. Past rows
    // (fetched from the host) never stand; the console's own gap rows count
    // until acknowledged. At most `limit`, oldest first.
    std::optional<QList<OpenEpisode>> openEpisodes(const QString &path, int limit)
    {
        if (!ensureOpen(path))
            return std::nullopt;
        QSqlDatabase db = QSqlDatabase::database(_connections.value(path), false);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "SELECT id, time, device, kind, event, message, console, episode, repeats, last_time, device_id, origin, "
            "condition, address, acked, "
            "(origin = 'live' AND NOT EXISTS (SELECT 1 FROM journal c WHERE c.episode = a.episode "
            "AND c.event = 'cleared' AND c.repeats >= a.repeats)) AS standing "
            "FROM journal a WHERE event = 'alarm' AND episode <> '' "
            "AND (origin IN ('live', 'outage') OR (origin = 'gap' AND condition = 'gap')) "
            "AND (acked = 0 OR (origin = 'live' AND NOT EXISTS (SELECT 1 FROM journal c WHERE c.episode = a.episode "
            "AND c.event = 'cleared' AND c.repeats >= a.repeats))) ORDER BY id LIMIT ?"));
        q.addBindValue(limit);
        if (!q.exec()) {
            setError(q.lastError().text());
            return std::nullopt;
        }
        QList<OpenEpisode> out;
        while (q.next()) {
            OpenEpisode e;
            e.raised = rowOf(q);
            e.acknowledged = q.value(14).toInt() != 0;
            e.active = q.value(15).toInt() != 0;
            out.append(std::move(e));
        }
        // What still waits for the file is part of the state too (a host
        // switched away from and back while the disk is full).
        for (const PendingRow &row : std::as_const(_backlog))
            if (row.path == path)
                applyWaiting(out, row.entry);
        return out;
    }

    static void applyWaiting(QList<OpenEpisode> &open, const JournalEntry &e)
    {
        if (e.episode.isEmpty())
            return;
        const auto it = std::find_if(open.begin(), open.end(),
                                     [&](const OpenEpisode &o) { return o.raised.episode == e.episode; });
        switch (e.event) {
        case JournalEvent::Raised:
            if (it != open.end()) {
                it->active = it->active || e.origin == JournalOrigin::Live;
                it->raised.repeats = e.repeats;
            } else if (e.origin == JournalOrigin::Live || e.origin == JournalOrigin::Outage
                       || (e.origin == JournalOrigin::Gap && e.condition == QLatin1String(alarmcondition::Gap))) {
                OpenEpisode o;
                o.raised = e;
                o.active = e.origin == JournalOrigin::Live;
                open.append(std::move(o));
            }
            break;
        case JournalEvent::Cleared:
            if (it != open.end()) {
                it->active = false;
                if (it->acknowledged)
                    open.erase(it);
            }
            break;
        case JournalEvent::Acknowledged:
            if (it != open.end()) {
                it->acknowledged = true;
                if (!it->active)
                    open.erase(it);
            }
            break;
        }
    }

    JournalPage query(const QString &path, const JournalFilter &f)
    {
        JournalPage page;
        if (!ensureOpen(path))
            return page;
        QString where = QStringLiteral(" WHERE 1=1");
        QVariantList binds;
        // instr(), not LIKE: the operator's text is matched literally, its
        // % and _ are not wildcards.
        if (!f.device.isEmpty()) {
            where += QStringLiteral(" AND instr(device, ?) > 0");
            binds << f.device;
        }
        if (f.from.isValid()) {
            where += QStringLiteral(" AND time >= ?");
            binds << f.from.toMSecsSinceEpoch();
        }
        if (f.to.isValid()) {
            where += QStringLiteral(" AND time <= ?");
            binds << f.to.toMSecsSinceEpoch();
        }
        if (f.event) {
            where += QStringLiteral(" AND event = ?");
            binds << journalEventName(*f.event);
        }
        if (f.origin) {
            where += QStringLiteral(" AND origin = ?");
            binds << journalOriginName(*f.origin);
        }
        if (!f.deviceId.isEmpty()) {
            where += QStringLiteral(" AND device_id = ?");
            binds << f.deviceId;
        }
        if (!f.episode.isEmpty()) {
            where += QStringLiteral(" AND episode = ?");
            binds << f.episode;
        }
        QSqlDatabase db = QSqlDatabase::database(_connections.value(path), false);

        QSqlQuery count(db);
        count.prepare(QStringLiteral("SELECT count(*) FROM journal") + where);
        for (const QVariant &v : binds)
            count.addBindValue(v);
        if (!count.exec() || !count.next()) {
            setError(count.lastError().text());
            return page;
        }
        page.total = count.value(0).toInt();

        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT id, time, device, kind, event, message, console, episode, repeats, last_time, "
                                 "device_id, origin, condition, address FROM journal")
                  + where + QStringLiteral(" ORDER BY id DESC LIMIT ? OFFSET ?"));
        for (const QVariant &v : binds)
            q.addBindValue(v);
        q.addBindValue(f.limit > 0 ? f.limit : -1);
        q.addBindValue(std::max(0, f.offset));
        if (!q.exec()) {
            setError(q.lastError().text());
            return page;
        }
        while (q.next())
            page.rows.append(rowOf(q));
        return page;
    }

    static JournalEntry rowOf(const QSqlQuery &q)
    {
        JournalEntry e;
        e.id = q.value(0).toLongLong();
        e.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
        e.device = q.value(2).toString();
        e.kind = alarmKindFromName(q.value(3).toString());
        e.event = journalEventFromName(q.value(4).toString()).value_or(JournalEvent::Raised);
        e.message = q.value(5).toString();
        e.console = q.value(6).toString();
        e.episode = q.value(7).toString();
        e.repeats = std::max(1, q.value(8).toInt());
        if (const qint64 last = q.value(9).toLongLong(); last > 0)
            e.lastTime = QDateTime::fromMSecsSinceEpoch(last);
        e.deviceId = q.value(10).toString();
        e.origin = journalOriginFromName(q.value(11).toString());
        e.condition = q.value(12).toString();
        // Not every reader asks for the address.
        if (q.record().count() > 13)
            e.address = q.value(13).toString();
        return e;
    }

    std::optional<QList<JournalEntry>> merge(const QString &path, const QList<JournalEntry> &rows, qint64 toleranceMs,
                                             int maxRows)
    {
        if (!drain(maxRows).ok || !ensureOpen(path))
            return std::nullopt;
        QSqlDatabase db = QSqlDatabase::database(_connections.value(path), false);
        if (!db.transaction()) {
            fail(db, path, db.lastError().text());
            return std::nullopt;
        }
        QSqlQuery find(db);
        QSqlQuery insert(db);
        bool ok = find.prepare(QStringLiteral("SELECT time, origin FROM journal WHERE device_id = ? AND event = 'alarm' "
                                              "AND trim(message) = ? AND time BETWEEN ? AND ?"))
                  && prepareInsert(insert);
        QString error = ok ? QString() : find.lastError().text() + insert.lastError().text();
        QList<JournalEntry> added;
        QSet<QString> seen;
        for (qsizetype i = 0; ok && i < rows.size(); ++i) {
            JournalEntry e = rows.at(i);
            e.message = e.message.trimmed();
            const qint64 t = e.time.toMSecsSinceEpoch();
            const QString key = e.deviceId + QChar(0) + e.message + QChar(0) + QString::number(t);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            find.addBindValue(text(e.deviceId));
            find.addBindValue(text(e.message));
            find.addBindValue(t - toleranceMs);
            find.addBindValue(t + toleranceMs);
            if (!(ok = find.exec())) {
                error = find.lastError().text();
                break;
            }
            bool known = false;
            while (!known && find.next())
                known = journalOriginFromName(find.value(1).toString()) == JournalOrigin::Live
                        || find.value(0).toLongLong() == t;
            find.finish();
            if (known)
                continue;
            bindInsert(insert, e);
            if (!(ok = insert.exec())) {
                error = insert.lastError().text();
                break;
            }
            e.id = insert.lastInsertId().toLongLong();
            added.append(std::move(e));
        }
        if (!finishWrite(db, path, maxRows, ok, error))
            return std::nullopt;
        return added;
    }

    // The newest time of a row of what happened (gap rows say what is not
    // known), and the gaps still open.
    std::pair<QDateTime, QList<JournalEntry>> activity(const QString &path)
    {
        std::pair<QDateTime, QList<JournalEntry>> out;
        if (!ensureOpen(path))
            return out;
        QSqlDatabase db = QSqlDatabase::database(_connections.value(path), false);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT max(time) FROM journal WHERE origin IN ('live', 'outage')")) && q.next()
            && !q.value(0).isNull())
            out.first = QDateTime::fromMSecsSinceEpoch(q.value(0).toLongLong());
        QSqlQuery gaps(db);
        if (gaps.exec(QStringLiteral("SELECT id, time, device, kind, event, message, console, episode, repeats, last_time, "
                                     "device_id, origin, condition FROM journal WHERE origin = 'gap' ORDER BY time")))
            while (gaps.next())
                out.second.append(rowOf(gaps));
        return out;
    }

    QString error() const
    {
        QMutexLocker lock(&_errorMutex);
        return _error;
    }

    std::atomic<int> maxRows{AlarmJournal::MaxRows};

    // --- the shared journal ------------------------------------------------

    void setReplica(std::unique_ptr<JournalReplica> replica, int retryMs)
    {
        _replica = std::move(replica);
        _replicaRetryMs = retryMs;
        _replicaFailed = false;
        if (_replica)
            _replica->onRemoteAck = [this](qint64 id) { pullAcks({id}); };
    }
    bool hasReplica() const { return bool(_replica); }

    QHash<QString, int> unacknowledged(const QList<std::pair<QString, QString>> &keysAndPaths, bool *fromShared)
    {
        QHash<QString, int> counts;
        *fromShared = false;
        if (_replica) {
            QHash<QString, int> shared;
            QString error;
            if (_replica->unacknowledgedByHost(&shared, &error)) {
                for (const auto &kp : keysAndPaths)
                    counts.insert(kp.first, shared.value(kp.first));
                *fromShared = true;
                return counts;
            }
        }
        for (const auto &[key, path] : keysAndPaths) {
            // A host this console never showed has no file, and asking must
            // not make one.
            if (!_connections.contains(path) && !QFileInfo::exists(path)) {
                counts.insert(key, 0);
                continue;
            }
            if (!ensureOpen(path))
                continue;
            QSqlQuery q(QSqlDatabase::database(_connections.value(path), false));
            if (q.exec(QStringLiteral("SELECT count(*) FROM journal WHERE event = 'alarm' AND acked = 0")) && q.next())
                counts.insert(key, q.value(0).toInt());
        }
        return counts;
    }
    void setReplicaRetryMs(int ms) { _replicaRetryMs = ms; }

    // Hands every queued row of every open file to the shared journal,
    // oldest first. After a failure it waits for the retry interval before
    // it tries again, unless `force`: a server that does not answer must
    // not hold up every batch for the connect timeout.
    bool ship(bool force, bool check)
    {
        if (!_replica)
            return true;
        if (_replicaFailed && !force && _sinceFailure.isValid() && _sinceFailure.elapsed() < _replicaRetryMs)
            return false;
        QString error;
        const int generation = _replica->generation();
        bool ok = check ? _replica->check(&error) : _replica->connect(&error);
        for (auto it = _connections.cbegin(); ok && it != _connections.cend(); ++it)
            ok = shipFile(it.key(), &error);
        // Anything announced while not listening is asked for once
        // connected (again).
        const bool fresh = ok && _replica->generation() != generation;
        if (ok && fresh)
            ok = syncAcks(&error);
        if (!ok) {
            setError(error);
            _sinceFailure.start();
        } else if (_replicaFailed) {
            logLine(QStringLiteral("AlarmJournal: the shared journal answers again"));
        }
        _replicaFailed = !ok;
        return ok;
    }

private:
    QSqlDatabase openedFile(const QString &path)
    {
        if (!QSqlDatabase::contains(_connections.value(path)))
            return {};
        QSqlDatabase db = QSqlDatabase::database(_connections.value(path), false);
        return db.isOpen() ? db : QSqlDatabase();
    }

    bool shipFile(const QString &path, QString *error)
    {
        QSqlDatabase db = openedFile(path);
        if (!db.isValid())
            return true;   // shipped once the file opens again
        for (;;) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT o.seq, o.host, o.time, o.device, o.kind, o.event, o.message, o.console, "
                                     "o.episode, o.repeats, coalesce(s.shared_id, 0), o.standing, o.device_id, o.condition "
                                     "FROM shared_outbox o "
                                     "LEFT JOIN shared_episode s ON s.episode = o.episode ORDER BY o.seq LIMIT ?"));
            q.addBindValue(AlarmJournal::BatchSize);
            if (!q.exec()) {
                *error = q.lastError().text();
                return false;
            }
            QList<ReplicaRow> rows;
            qint64 lastSeq = 0;
            while (q.next()) {
                ReplicaRow r;
                r.seq = q.value(0).toLongLong();
                lastSeq = r.seq;
                r.host = q.value(1).toString();
                r.entry.time = QDateTime::fromMSecsSinceEpoch(q.value(2).toLongLong());
                r.entry.device = q.value(3).toString();
                r.entry.kind = alarmKindFromName(q.value(4).toString());
                const std::optional<JournalEvent> event = journalEventFromName(q.value(5).toString());
                if (!event)
                    continue;   // not a row the shared journal keeps
                r.entry.event = *event;
                r.entry.message = q.value(6).toString();
                r.entry.console = q.value(7).toString();
                r.entry.episode = q.value(8).toString();
                r.entry.repeats = q.value(9).toInt();
                r.sharedId = q.value(10).toLongLong();
                r.entry.standing = q.value(11).toInt() != 0;
                r.entry.deviceId = q.value(12).toString();
                r.entry.condition = q.value(13).toString();
                rows.append(std::move(r));
            }
            q.finish();
            if (lastSeq == 0)
                return true;
            QList<RemoteAck> acked;
            if (!rows.isEmpty() && !_replica->ship(rows, &acked, error))
                return false;
            // Only now the rows leave the queue; should this fail, they are
            // sent again, which the shared journal takes as a no-op.
            bool ok = db.transaction();
            QSqlQuery map(db);
            QSqlQuery done(db);
            ok = ok && map.prepare(QStringLiteral("INSERT OR IGNORE INTO shared_episode(episode, shared_id) VALUES(?, ?)"))
                 && done.prepare(QStringLiteral("DELETE FROM shared_outbox WHERE seq <= ?"));
            for (const ReplicaRow &r : std::as_const(rows)) {
                if (!ok || r.sharedId == 0 || r.entry.episode.isEmpty())
                    continue;
                map.addBindValue(r.entry.episode);
                map.addBindValue(r.sharedId);
                ok = map.exec();
            }
            done.addBindValue(lastSeq);
            ok = ok && done.exec() && db.commit();
            if (!ok) {
                *error = db.lastError().text();
                db.rollback();
                return false;
            }
            applyRemoteAcks(acked);
        }
    }

    // Asks the shared journal about every episode still unacknowledged here.
    bool syncAcks(QString *error)
    {
        QList<qint64> ids;
        for (auto it = _connections.cbegin(); it != _connections.cend(); ++it) {
            QSqlDatabase db = openedFile(it.key());
            if (!db.isValid())
                continue;
            QSqlQuery q(db);
            q.setForwardOnly(true);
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

    void pullAcks(const QList<qint64> &ids)
    {
        QList<RemoteAck> acked;
        QString error;
        if (_replica && _replica->acknowledged(ids, &acked, &error))
            applyRemoteAcks(acked);
        else if (!error.isEmpty())
            setError(error);
    }

    // Another console acknowledged these: the journal here records it once,
    // with who did it, and the window is told which episodes they were.
    void applyRemoteAcks(const QList<RemoteAck> &acks)
    {
        if (acks.isEmpty())
            return;
        QStringList episodes;
        int rows = 0;
        for (auto it = _connections.cbegin(); it != _connections.cend(); ++it) {
            QSqlDatabase db = openedFile(it.key());
            if (!db.isValid() || !db.transaction())
                continue;
            bool ok = true;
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
                if (!q.next())
                    continue;
                const QString episode = q.value(0).toString();
                const QString who = a.operatorName.isEmpty()
                                        ? a.console
                                        : a.console + QStringLiteral(" (") + a.operatorName + QLatin1Char(')');
                QSqlQuery insert(db);
                insert.prepare(QStringLiteral("INSERT INTO journal(time, device, kind, event, message, console, episode, "
                                              "repeats, last_time, acked) VALUES(?, ?, ?, 'acknowledged', ?, ?, ?, 1, ?, 1)"));
                insert.addBindValue(a.time.toMSecsSinceEpoch());
                insert.addBindValue(q.value(1));
                insert.addBindValue(q.value(2));
                insert.addBindValue(q.value(3));
                insert.addBindValue(who.left(AlarmJournal::MaxDeviceChars));
                insert.addBindValue(episode);
                insert.addBindValue(a.time.toMSecsSinceEpoch());
                QSqlQuery mark(db);
                mark.prepare(QStringLiteral("UPDATE journal SET acked = 1 WHERE episode = ? AND event = 'alarm'"));
                mark.addBindValue(episode);
                if (!insert.exec() || !mark.exec()) {
                    ok = false;
                    break;
                }
                episodes.append(episode);
                ++rows;
            }
            if (!ok || !db.commit()) {
                setError(QStringLiteral("cannot record an acknowledgement of another console: ") + db.lastError().text());
                db.rollback();
                episodes.clear();
                rows = 0;
            }
        }
        if (!episodes.isEmpty() && remoteAcked)
            remoteAcked(episodes, rows);
    }

    bool prepareSchema(QSqlDatabase &db, const QString &path)
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        bool ok = q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS journal ("
                                        "id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
                                        "device TEXT NOT NULL, kind TEXT NOT NULL, event TEXT NOT NULL, "
                                        "message TEXT NOT NULL, console TEXT NOT NULL)"));
        // Files written before episodes existed gain their columns; their
        // rows count as acknowledged, so the size bound still applies.
        const QSqlRecord columns = db.record(QStringLiteral("journal"));
        const struct
        {
            const char *name;
            const char *definition;
        } added[] = {{"episode", "episode TEXT NOT NULL DEFAULT ''"},
                     {"repeats", "repeats INTEGER NOT NULL DEFAULT 1"},
                     {"last_time", "last_time INTEGER NOT NULL DEFAULT 0"},
                     {"acked", "acked INTEGER NOT NULL DEFAULT 1"},
                     // Files written before outages were fetched: every row was seen live.
                     {"device_id", "device_id TEXT NOT NULL DEFAULT ''"},
                     {"origin", "origin TEXT NOT NULL DEFAULT 'live'"},
                     // Files written before conditions were named: unknown.
                     {"condition", "condition TEXT NOT NULL DEFAULT ''"},
                     // The identity of an alarm whose message had no device id.
                     {"address", "address TEXT NOT NULL DEFAULT ''"}};
        for (const auto &column : added)
            if (ok && !columns.contains(QLatin1String(column.name)))
                ok = q.exec(QStringLiteral("ALTER TABLE journal ADD COLUMN ") + QLatin1String(column.definition));
        ok = ok && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_time ON journal(time)"))
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_episode ON journal(episode, event)"))
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_open ON journal(event, acked)"))
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_device ON journal(device_id, time)"))
             // What waits for the shared journal, and which shared row each
             // episode became there.
             && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS shared_outbox ("
                                      "seq INTEGER PRIMARY KEY AUTOINCREMENT, host TEXT NOT NULL, time INTEGER NOT NULL, "
                                      "device TEXT NOT NULL, kind TEXT NOT NULL, event TEXT NOT NULL, "
                                      "message TEXT NOT NULL, console TEXT NOT NULL, episode TEXT NOT NULL, "
                                      "repeats INTEGER NOT NULL, standing INTEGER NOT NULL DEFAULT 0, "
                                      "device_id TEXT NOT NULL DEFAULT '', condition TEXT NOT NULL DEFAULT '')"))
             && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS shared_episode ("
                                      "episode TEXT PRIMARY KEY, shared_id INTEGER NOT NULL)"));
        // Queues written before standing alarms were told apart: their rows
        // were all news.
        const QSqlRecord queued = db.record(QStringLiteral("shared_outbox"));
        if (ok && !queued.contains(QLatin1String("standing")))
            ok = q.exec(QStringLiteral("ALTER TABLE shared_outbox ADD COLUMN standing INTEGER NOT NULL DEFAULT 0"));
        // Queues written before the alarm's identity travelled with its rows.
        if (ok && !queued.contains(QLatin1String("device_id")))
            ok = q.exec(QStringLiteral("ALTER TABLE shared_outbox ADD COLUMN device_id TEXT NOT NULL DEFAULT ''"));
        if (ok && !queued.contains(QLatin1String("condition")))
            ok = q.exec(QStringLiteral("ALTER TABLE shared_outbox ADD COLUMN condition TEXT NOT NULL DEFAULT ''"));
        ok = ok
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS shared_episode_id ON shared_episode(shared_id)"));
        if (!ok)
            setError(QStringLiteral("cannot prepare ") + path + QStringLiteral(": ") + q.lastError().text());
        return ok;
    }

    static bool prepareInsert(QSqlQuery &insert)
    {
        return insert.prepare(QStringLiteral("INSERT INTO journal(time, device, kind, event, message, console, episode, "
                                             "repeats, last_time, acked, device_id, origin, condition, address) "
                                             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    }

    static void bindInsert(QSqlQuery &insert, const JournalEntry &e)
    {
        insert.addBindValue(e.time.toMSecsSinceEpoch());
        insert.addBindValue(text(e.device));
        insert.addBindValue(alarmKindName(e.kind));
        insert.addBindValue(journalEventName(e.event));
        insert.addBindValue(text(e.message));
        insert.addBindValue(text(e.console));
        insert.addBindValue(text(e.episode));
        insert.addBindValue(e.repeats);
        insert.addBindValue(e.lastTime.isValid() ? e.lastTime.toMSecsSinceEpoch() : e.time.toMSecsSinceEpoch());
        // An alarm nobody acknowledged, or a period still unknown, is kept
        // whatever the size bound says.
        insert.addBindValue(e.event == JournalEvent::Raised && !e.episode.isEmpty() ? 0 : 1);
        insert.addBindValue(text(e.deviceId));
        insert.addBindValue(journalOriginName(e.origin));
        insert.addBindValue(text(e.condition));
        insert.addBindValue(text(e.address));
    }

    // Writes the first `n` backlog rows (all for `path`) in one transaction;
    // on any failure nothing of them is kept, so a retry writes each once.
    bool writeRun(const QString &path, qsizetype n, int maxRows)
    {
        if (!ensureOpen(path))
            return false;
        QSqlDatabase db = QSqlDatabase::database(_connections.value(path), false);
        if (!db.transaction()) {
            fail(db, path, db.lastError().text());
            return false;
        }
        QSqlQuery insert(db);
        QSqlQuery repeat(db);
        QSqlQuery clearedAgain(db);
        QSqlQuery acked(db);
        QSqlQuery gapFetched(db);
        QSqlQuery outbox(db);
        bool ok = prepareInsert(insert)
                  && gapFetched.prepare(QStringLiteral("UPDATE journal SET origin = 'gap-fetched', message = ?, acked = 1 "
                                                       "WHERE episode = ? AND origin = 'gap'"))
                  && (!_replica || outbox.prepare(QStringLiteral(
                                       "INSERT INTO shared_outbox(host, time, device, kind, event, message, console, episode, "
                                       "repeats, standing, device_id, condition) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
                  && repeat.prepare(QStringLiteral("UPDATE journal SET repeats = ?, last_time = ?, message = ? "
                                                   "WHERE episode = ? AND event = 'alarm'"))
                  && clearedAgain.prepare(QStringLiteral("UPDATE journal SET time = ?, repeats = ? "
                                                         "WHERE episode = ? AND event = 'cleared'"))
                  && acked.prepare(QStringLiteral("UPDATE journal SET acked = 1 WHERE episode = ? AND event = 'alarm'"));
        QString error = ok ? QString() : insert.lastError().text();
        for (qsizetype i = 0; ok && i < n; ++i) {
            const JournalEntry &e = _backlog.at(i).entry;
            const bool again = !e.episode.isEmpty() && e.repeats > 1;
            bool updated = false;
            if (e.origin == JournalOrigin::GapFetched) {
                // Closes the gap row of that period; a period fetched at the
                // first try never had one, and needs none.
                gapFetched.addBindValue(text(e.message));
                gapFetched.addBindValue(e.episode);
                ok = gapFetched.exec();
                updated = true;
                error = gapFetched.lastError().text();
            } else if (again && e.event == JournalEvent::Raised) {
                repeat.addBindValue(e.repeats);
                repeat.addBindValue(e.time.toMSecsSinceEpoch());
                repeat.addBindValue(text(e.message));
                repeat.addBindValue(e.episode);
                ok = repeat.exec();
                updated = ok && repeat.numRowsAffected() > 0;
                error = repeat.lastError().text();
            } else if (again && e.event == JournalEvent::Cleared) {
                clearedAgain.addBindValue(e.time.toMSecsSinceEpoch());
                clearedAgain.addBindValue(e.repeats);
                clearedAgain.addBindValue(e.episode);
                ok = clearedAgain.exec();
                updated = ok && clearedAgain.numRowsAffected() > 0;
                error = clearedAgain.lastError().text();
            }
            if (ok && !updated) {
                bindInsert(insert, e);
                ok = insert.exec();
                error = insert.lastError().text();
            }
            if (ok && e.event == JournalEvent::Acknowledged && !e.episode.isEmpty()) {
                acked.addBindValue(e.episode);
                ok = acked.exec();
                error = acked.lastError().text();
            }
            // Queued for the shared journal in the same transaction: a row
            // is either in both places or in neither. Only what happens to
            // an alarm is shared; other rows are this console's own.
            // A period whose alarms could not be fetched is this console's
            // own gap, not an alarm of the host.
            const bool shared = (e.event == JournalEvent::Raised || e.event == JournalEvent::Cleared
                                 || e.event == JournalEvent::Acknowledged)
                                && e.origin != JournalOrigin::Gap && e.origin != JournalOrigin::GapFetched;
            if (ok && _replica && shared) {
                outbox.addBindValue(_backlog.at(i).host);
                outbox.addBindValue(e.time.toMSecsSinceEpoch());
                outbox.addBindValue(text(e.device));
                outbox.addBindValue(alarmKindName(e.kind));
                outbox.addBindValue(journalEventName(e.event));
                outbox.addBindValue(text(e.message));
                outbox.addBindValue(text(e.console));
                outbox.addBindValue(text(e.episode));
                outbox.addBindValue(e.repeats);
                outbox.addBindValue(e.standing ? 1 : 0);
                outbox.addBindValue(text(e.deviceId));
                outbox.addBindValue(text(e.condition));
                ok = outbox.exec();
                error = outbox.lastError().text();
            }
        }
        return finishWrite(db, path, maxRows, ok, error);
    }

    // The end of every write transaction: trim to the bound and commit, or
    // roll the whole of it back and report the file as failing.
    bool finishWrite(QSqlDatabase &db, const QString &path, int maxRows, bool ok, QString error)
    {
        if (ok)
            ok = trim(db, maxRows, &error);
        if (ok && !db.commit()) {
            ok = false;
            error = db.lastError().text();
        }
        if (!ok) {
            db.rollback();
            fail(db, path, error);
        }
        return ok;
    }

    // Keeps about the newest maxRows rows; an alarm nobody has acknowledged
    // keeps all of its rows, however old.
    bool trim(QSqlDatabase &db, int maxRows, QString *error)
    {
        QSqlQuery cutoff(db);
        cutoff.prepare(QStringLiteral("SELECT id FROM journal ORDER BY id DESC LIMIT 1 OFFSET ?"));
        cutoff.addBindValue(std::max(0, maxRows - 1));
        if (!cutoff.exec()) {
            *error = cutoff.lastError().text();
            return false;
        }
        if (!cutoff.next())
            return true;
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM journal WHERE id < ? AND episode NOT IN "
                                   "(SELECT episode FROM journal WHERE event = 'alarm' AND acked = 0)"));
        del.addBindValue(cutoff.value(0));
        if (!del.exec()) {
            *error = del.lastError().text();
            return false;
        }
        // The queue for a shared journal that stays away keeps as many rows
        // as the file does; older ones go, and the log says so.
        QSqlQuery queue(db);
        queue.prepare(QStringLiteral("DELETE FROM shared_outbox WHERE seq <= (SELECT max(seq) FROM shared_outbox) - ?"));
        queue.addBindValue(std::max(1, maxRows));
        if (!queue.exec()) {
            *error = queue.lastError().text();
            return false;
        }
        if (queue.numRowsAffected() > 0)
            logLine(QStringLiteral("AlarmJournal: %1 rows waited too long for the shared journal and were dropped")
                        .arg(queue.numRowsAffected()));
        if (del.numRowsAffected() > 0) {
            QSqlQuery gone(db);
            if (!gone.exec(QStringLiteral("DELETE FROM shared_episode WHERE episode NOT IN (SELECT episode FROM journal)"))) {
                *error = gone.lastError().text();
                return false;
            }
        }
        return true;
    }

    void fail(QSqlDatabase &db, const QString &path, const QString &error)
    {
        setError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + error);
        // Open it afresh on the next try: the file may have been replaced.
        db.close();
    }

    void setError(const QString &text)
    {
        QMutexLocker lock(&_errorMutex);
        if (_error == text)
            return;
        _error = text;
        logLine(QStringLiteral("AlarmJournal: ") + text);
    }

    QHash<QString, QString> _connections;   // file -> connection name
    std::unique_ptr<JournalReplica> _replica;
    int _replicaRetryMs = AlarmJournal::DefaultRetryMs;
    bool _replicaFailed = false;
    QElapsedTimer _sinceFailure;
    QList<PendingRow> _backlog;
    int _dropped = 0;
    QHash<QString, Dropped> _drops;                    // file -> rows dropped there
    QList<std::pair<QString, JournalEntry>> _gaps;     // written, not yet announced
    mutable QMutex _errorMutex;
    QString _error;
};

AlarmJournal::AlarmJournal(QString directory, QObject *parent)
    : QObject(parent), _directory(std::move(directory)), _thread(new QThread(this)), _worker(new AlarmJournalWorker),
      _flushTimer(new QTimer(this)), _retryTimer(new QTimer(this)), _sharedTimer(new QTimer(this))
{
    if (_directory.isEmpty())
        _directory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QPointer<AlarmJournal> self(this);
    _worker->remoteAcked = [self](QStringList episodes, int rows) {
        QMetaObject::invokeMethod(self, [self, episodes, rows] {
            if (!self)
                return;
            emit self->batchWritten(rows);
            emit self->remoteAcknowledged(episodes);
        });
    };
    _thread->setObjectName(QStringLiteral("alarm-journal"));
    _worker->moveToThread(_thread);
    _thread->start(QThread::LowPriority);
    _flushTimer->setSingleShot(true);
    _flushTimer->setInterval(FlushDelayMs);
    connect(_flushTimer, &QTimer::timeout, this, &AlarmJournal::flush);
    _retryTimer->setSingleShot(true);
    _retryTimer->setInterval(DefaultRetryMs);
    connect(_retryTimer, &QTimer::timeout, this, &AlarmJournal::retryNow);
    _sharedTimer->setInterval(DefaultSharedCheckMs);
    connect(_sharedTimer, &QTimer::timeout, this, &AlarmJournal::retryNow);
}

AlarmJournal::~AlarmJournal()
{
    flush();
    AlarmJournalWorker *worker = _worker;
    // The connections must be closed and the worker deleted on its own
    // thread, after the writes queued before it.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    _thread->quit();
    _thread->wait();
}

QString AlarmJournal::filePathFor(const QString &hostKey) const
{
    const QByteArray digest = QCryptographicHash::hash(hostKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QDir(_directory).filePath(QStringLiteral("alarm-journal-") + QString::fromLatin1(digest) + QStringLiteral(".sqlite"));
}

void AlarmJournal::open(const QString &hostKey)
{
    flush();
    _hostKey = hostKey;
    emit opening(hostKey);
    // Open it now, so a journal that cannot be kept is shown before the
    // first alarm rather than after it.
    retryNow();
    // Then what is open there: queued behind the writes above, so it holds
    // every row handed over before the switch.
    readOpenEpisodes();
}

void AlarmJournal::readOpenEpisodes()
{
    flush();
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    const quint64 generation = ++_openGeneration;
    QMetaObject::invokeMethod(
        worker,
        [worker, self, generation, host = _hostKey, path = filePathFor(_hostKey)] {
            // One more than the annunciator tracks: it then knows some are
            // left out, and says so.
            auto open = worker->openEpisodes(path, MaxOpenEpisodes);
            QMetaObject::invokeMethod(self, [self, generation, host, open = std::move(open)] {
                // A later open asked again; only its answer counts.
                if (!self || generation != self->_openGeneration)
                    return;
                emit self->openEpisodesLoaded(host, open.value_or(QList<OpenEpisode>{}), open.has_value());
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::announceGaps(const QList<std::pair<QString, JournalEntry>> &gaps)
{
    // Another host's gap rows are read back with its open episodes.
    for (const auto &[host, row] : gaps)
        if (host == _hostKey)
            emit gapRecorded(row);
}

void AlarmJournal::setMaxBacklog(int rows)
{
    _worker->maxBacklog = std::max(1, rows);
}

void AlarmJournal::setMaxRows(int rows)
{
    _worker->maxRows = std::max(1, rows);
}

void AlarmJournal::setRetryMs(int ms)
{
    _retryTimer->setInterval(std::max(0, ms));
    AlarmJournalWorker *worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, ms] { worker->setReplicaRetryMs(std::max(0, ms)); }, Qt::QueuedConnection);
}

void AlarmJournal::setReplica(std::unique_ptr<JournalReplica> replica)
{
    _shared = bool(replica);
    _sharedReachable = false;
    AlarmJournalWorker *worker = _worker;
    // Owned by the worker from here on: its connections belong to that
    // thread and are closed there.
    QMetaObject::invokeMethod(
        worker, [worker, r = replica.release(), ms = _retryTimer->interval()] { worker->setReplica(std::unique_ptr<JournalReplica>(r), ms); },
        Qt::QueuedConnection);
    if (_shared)
        _sharedTimer->start();
    else
        _sharedTimer->stop();
    retryNow();
}

void AlarmJournal::setSharedCheckMs(int ms)
{
    _sharedTimer->setInterval(std::max(1, ms));
}

void AlarmJournal::append(JournalEntry entry)
{
    entry.device.truncate(MaxDeviceChars);
    entry.message.truncate(MaxMessageChars);
    _pending.append(std::move(entry));
    if (_pending.size() >= BatchSize)
        flush();
    else if (!_flushTimer->isActive())
        _flushTimer->start();
}

void AlarmJournal::flush()
{
    _flushTimer->stop();
    if (_pending.isEmpty())
        return;
    AlarmJournalWorker *worker = _worker;
    // Rows the worker writes itself (gap rows) speak the operator's language.
    worker->english = globals::language() == QLatin1String("EN");
    QPointer<AlarmJournal> self(this);
    // The path is fixed now: rows of this host go to its file even when
    // the host has changed by the time they are written.
    QMetaObject::invokeMethod(
        worker,
        [worker, self, path = filePathFor(_hostKey), host = _hostKey, batch = std::exchange(_pending, {})] {
            AlarmJournalWorker::Result r = worker->write(path, host, batch, worker->maxRows);
            r.sharedOk = worker->ship(false, false);
            r.shared = worker->hasReplica();
            const auto gaps = worker->takeGaps();
            // Reading `self` here is safe: the journal's destructor waits
            // for this queue to run dry before the object goes, so it is
            // alive while any of these runs; a result posted to it after
            // that is discarded with the object.
            QMetaObject::invokeMethod(self, [self, r, gaps] {
                if (!self)
                    return;
                self->onBatchResult(r.ok, r.written, r.backlog, r.shared ? std::optional<bool>(r.sharedOk) : std::nullopt);
                self->announceGaps(gaps);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::retryNow()
{
    // Whatever waits is written first, then the current host's file must
    // open: only then is the journal healthy.
    flush();
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    const QString path = filePathFor(_hostKey);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, path] {
            AlarmJournalWorker::Result r = worker->drain(worker->maxRows);
            if (r.ok && !worker->ensureOpen(path))
                r.ok = false;
            r.sharedOk = worker->ship(true, true);
            r.shared = worker->hasReplica();
            const auto gaps = worker->takeGaps();
            QMetaObject::invokeMethod(self, [self, r, gaps] {
                if (!self)
                    return;
                self->onBatchResult(r.ok, r.written, r.backlog, r.shared ? std::optional<bool>(r.sharedOk) : std::nullopt);
                self->announceGaps(gaps);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::onBatchResult(bool fileOk, int written, int backlog, std::optional<bool> shared)
{
    _backlog = backlog;
    if (shared && _shared)
        _sharedReachable = *shared;
    const bool sharedOk = shared.value_or(true);
    if (written > 0)
        emit batchWritten(written);
    // The file first: while it fails, that is what the operator must know.
    const Trouble trouble = !fileOk ? Trouble::File : !sharedOk ? Trouble::SharedUnreachable : Trouble::None;
    const bool ok = trouble == Trouble::None;
    if (!ok && !_retryTimer->isActive())
        _retryTimer->start();
    const bool troubleChanged = trouble != _trouble;
    _trouble = trouble;
    if (ok != _healthy || troubleChanged) {
        _healthy = ok;
        if (ok)
            logLine(QStringLiteral("AlarmJournal: writing again"));
        emit healthChanged(ok);
    }
}

void AlarmJournal::waitForWrites()
{
    flush();
    QMetaObject::invokeMethod(_worker, [] {}, Qt::BlockingQueuedConnection);
}

void AlarmJournal::query(const JournalFilter &filter, std::function<void(JournalPage)> done)
{
    flush();
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, filter, path = filePathFor(_hostKey), done = std::move(done)] {
            JournalPage page = worker->query(path, filter);
            QMetaObject::invokeMethod(self, [self, done, page = std::move(page)]() mutable {
                if (self)
                    done(std::move(page));
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::unacknowledgedCounts(const QStringList &hostKeys, CountsDone done)
{
    flush();
    QList<std::pair<QString, QString>> keysAndPaths;
    for (const QString &key : hostKeys)
        keysAndPaths.append({key, filePathFor(key)});
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, keysAndPaths, done = std::move(done)] {
            bool fromShared = false;
            QHash<QString, int> counts = worker->unacknowledged(keysAndPaths, &fromShared);
            QMetaObject::invokeMethod(self, [self, done, counts = std::move(counts), fromShared]() mutable {
                if (self)
                    done(std::move(counts), fromShared);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::mergeFetched(QList<JournalEntry> rows, qint64 liveToleranceMs, MergeDone done)
{
    for (JournalEntry &e : rows) {
        e.device.truncate(MaxDeviceChars);
        e.deviceId.truncate(MaxDeviceChars);
        e.message.truncate(MaxMessageChars);
    }
    flush();
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, path = filePathFor(_hostKey), rows = std::move(rows), liveToleranceMs, done = std::move(done)] {
            std::optional<QList<JournalEntry>> added = worker->merge(path, rows, liveToleranceMs, worker->maxRows);
            QMetaObject::invokeMethod(self, [self, done, added = std::move(added)]() mutable {
                if (!self)
                    return;
                if (added && !added->isEmpty())
                    emit self->batchWritten(int(added->size()));
                done(std::move(added));
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::lastActivity(ActivityDone done)
{
    flush();
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, path = filePathFor(_hostKey), done = std::move(done)] {
            auto found = worker->activity(path);
            QMetaObject::invokeMethod(self, [self, done, found = std::move(found)]() mutable {
                if (self)
                    done(found.first, std::move(found.second));
            });
        },
        Qt::QueuedConnection);
}

JournalPage AlarmJournal::queryPageNow(const JournalFilter &filter)
{
    flush();
    JournalPage page;
    AlarmJournalWorker *worker = _worker;
    const QString path = filePathFor(_hostKey);
    QMetaObject::invokeMethod(worker, [worker, &page, path, filter] { page = worker->query(path, filter); },
                              Qt::BlockingQueuedConnection);
    return page;
}

QList<JournalEntry> AlarmJournal::queryNow(const JournalFilter &filter)
{
    return queryPageNow(filter).rows;
}

QString AlarmJournal::lastError() const
{
    return _worker->error();
}
