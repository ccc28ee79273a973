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
#include <limits>

#include "alarm/AlarmCondition.h"
#include "alarm/SharedJournal.h"
#include "alarm/SharedShipper.h"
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
    // A gap row was written: queued rows the shared journal never got.
    std::function<void(JournalEntry gap)> sharedGap;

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
            g.condition = QLatin1String(alarmcondition::Lost);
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
            "AND (origin IN ('live', 'outage') OR (origin = 'gap' AND condition IN ('gap', 'lost'))) "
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
                       || (e.origin == JournalOrigin::Gap && alarmcondition::isGap(e.condition))) {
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
        // Which alarm a row is: the device and the condition, never the
        // wording (a host renamed, or two languages).
        const auto conditionOf = [](const JournalEntry &e) {
            return e.condition.isEmpty() ? alarmcondition::fromHostText(e.message.trimmed()) : e.condition;
        };
        const auto same = [](const QString &a, const QString &b) { return a == b || alarmcondition::sameFamily(a, b); };

        QList<JournalEntry> fresh;   // not fetched before (same device, condition and host time)
        qint64 first = std::numeric_limits<qint64>::max();
        qint64 last = std::numeric_limits<qint64>::min();
        QSqlQuery find(db);
        QSqlQuery insert(db);
        bool ok = find.prepare(QStringLiteral("SELECT message, condition FROM journal WHERE device_id = ? AND event = 'alarm' "
                                              "AND origin = 'outage' AND time = ?"))
                  && prepareInsert(insert);
        QString error = ok ? QString() : find.lastError().text() + insert.lastError().text();
        QSet<QString> seen;
        for (qsizetype i = 0; ok && i < rows.size(); ++i) {
            JournalEntry e = rows.at(i);
            e.message = e.message.trimmed();
            e.condition = conditionOf(e);
            const qint64 t = e.time.toMSecsSinceEpoch();
            // The host logged it twice at the same moment: one alarm.
            const QString key = e.deviceId + QChar(0) + e.condition + QChar(0) + QString::number(t);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            find.addBindValue(text(e.deviceId));
            find.addBindValue(t);
            if (!(ok = find.exec())) {
                error = find.lastError().text();
                break;
            }
            bool known = false;
            while (!known && find.next()) {
                JournalEntry there;
                there.message = find.value(0).toString();
                there.condition = find.value(1).toString();
                known = same(conditionOf(there), e.condition);
            }
            find.finish();
            if (known)
                continue;
            first = std::min(first, t);
            last = std::max(last, t);
            fresh.append(std::move(e));
        }

        // The alarms heard live are stamped by this console's clock on
        // arrival, the fetched ones by the host's. The offset between the
        // two clocks is read off the rows themselves: the difference most
        // pairs of one alarm agree on (ties: the smallest), within what any
        // clock may be off.
        struct Live
        {
            qint64 time;
            QString deviceId;
            QString condition;
        };
        QList<Live> live;
        const qint64 reach = AlarmJournal::MaxClockSkewMs + toleranceMs;
        if (ok && !fresh.isEmpty()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            ok = q.prepare(QStringLiteral("SELECT time, device_id, message, condition FROM journal WHERE event = 'alarm' "
                                          "AND origin = 'live' AND time BETWEEN ? AND ? ORDER BY time"));
            q.addBindValue(first - reach);
            q.addBindValue(last + reach);
            ok = ok && q.exec();
            if (!ok)
                error = q.lastError().text();
            while (ok && q.next()) {
                JournalEntry there;
                there.message = q.value(2).toString();
                there.condition = q.value(3).toString();
                live.append(Live{q.value(0).toLongLong(), q.value(1).toString(), conditionOf(there)});
            }
        }
        struct Pair
        {
            qsizetype fetched;
            qsizetype live;
            qint64 difference;   // host time minus console time
        };
        QList<Pair> pairs;
        // A device chattering through a long outage must not make the
        // pairing grow without end.
        constexpr qsizetype MaxPairs = 500000;
        if (!live.isEmpty()) {
            QHash<QString, QList<qsizetype>> liveOf;
            for (qsizetype j = 0; j < live.size(); ++j)
                liveOf[live.at(j).deviceId].append(j);
            for (qsizetype i = 0; i < fresh.size(); ++i) {
                const JournalEntry &f = fresh.at(i);
                const qint64 t = f.time.toMSecsSinceEpoch();
                for (qsizetype j : liveOf.value(f.deviceId)) {
                    const Live &l = live.at(j);
                    if (pairs.size() < MaxPairs && std::abs(t - l.time) <= reach && same(l.condition, f.condition))
                        pairs.append(Pair{i, j, t - l.time});
                }
            }
        }
        qint64 offset = 0;
        if (!pairs.isEmpty()) {
            QList<qint64> d;
            d.reserve(pairs.size());
            for (const Pair &p : std::as_const(pairs))
                d.append(p.difference);
            std::sort(d.begin(), d.end());
            qsizetype best = -1;
            for (qsizetype k = 0; k < d.size(); ++k) {
                const qsizetype n = std::upper_bound(d.cbegin(), d.cend(), d.at(k) + toleranceMs)
                                    - std::lower_bound(d.cbegin(), d.cend(), d.at(k) - toleranceMs);
                if (n > best || (n == best && std::abs(d.at(k)) < std::abs(offset))) {
                    best = n;
                    offset = d.at(k);
                }
            }
        }
        // One live row is one alarm: it answers for the fetched row nearest
        // to it on the host's clock, and for no other, so the same alarm
        // raised again a minute later is a new one.
        std::sort(pairs.begin(), pairs.end(), [offset](const Pair &a, const Pair &b) {
            return std::abs(a.difference - offset) < std::abs(b.difference - offset);
        });
        QSet<qsizetype> heardLive;
        QSet<qsizetype> usedLive;
        for (const Pair &p : std::as_const(pairs)) {
            if (std::abs(p.difference - offset) > toleranceMs)
                break;
            if (heardLive.contains(p.fetched) || usedLive.contains(p.live))
                continue;
            heardLive.insert(p.fetched);
            usedLive.insert(p.live);
        }

        QList<JournalEntry> added;
        for (qsizetype i = 0; ok && i < fresh.size(); ++i) {
            if (heardLive.contains(i))
                continue;
            JournalEntry e = fresh.at(i);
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
                                     "device_id, origin, condition FROM journal WHERE origin = 'gap' AND condition <> 'lost' "
                                     "ORDER BY time")))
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

    // While shared, every row of an alarm is queued for the shipper in the
    // same transaction as the file's own row.
    void setReplica(bool shared) { _replica = shared; }
    bool hasReplica() const { return _replica; }

    // Each host's own file (the shared journal's counts are the shipper's).
    QHash<QString, int> unacknowledged(const QList<std::pair<QString, QString>> &keysAndPaths)
    {
        QHash<QString, int> counts;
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
private:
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
    // keeps all of its rows, however old. Its cost per batch stays flat past
    // the bound: the number of rows is carried from trim to trim (ids only
    // grow), nothing is scanned while the file is within its bound, and rows
    // found kept are not looked at again until an acknowledgement may have
    // freed them.
    bool trim(QSqlDatabase &db, int maxRows, QString *error)
    {
        if (!trimQueue(db, maxRows, error))
            return false;
        TrimState &st = _trim[db.connectionName()];
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM journal")) || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        const qint64 maxId = q.value(0).toLongLong();
        if (st.maxId < 0 || maxId < st.maxId) {
            // First trim of this connection, or another file under its name.
            if (!q.exec(QStringLiteral("SELECT count(*) FROM journal")) || !q.next()) {
                *error = q.lastError().text();
                return false;
            }
            st = TrimState{maxId, q.value(0).toLongLong(), 0, 0};
        } else {
            st.rows += maxId - st.maxId;
            st.maxId = maxId;
        }
        if (st.rows <= maxRows)
            return true;
        if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM journal WHERE event = 'acknowledged'")) || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        if (const qint64 lastAck = q.value(0).toLongLong(); lastAck != st.lastAck) {
            st.lastAck = lastAck;
            st.scannedTo = 0;
        }
        QSqlQuery cutoff(db);
        cutoff.prepare(QStringLiteral("SELECT id FROM journal ORDER BY id DESC LIMIT 1 OFFSET ?"));
        cutoff.addBindValue(std::max(0, maxRows - 1));
        if (!cutoff.exec()) {
            *error = cutoff.lastError().text();
            return false;
        }
        if (!cutoff.next()) {
            st.rows = std::min<qint64>(st.rows, maxRows);
            return true;
        }
        const qint64 below = cutoff.value(0).toLongLong();
        QSqlQuery del(db);
        del.prepare(QStringLiteral("DELETE FROM journal WHERE id >= ? AND id < ? AND (episode = '' OR NOT EXISTS "
                                   "(SELECT 1 FROM journal k WHERE k.episode = journal.episode AND k.event = 'alarm' "
                                   "AND k.acked = 0))"));
        del.addBindValue(st.scannedTo);
        del.addBindValue(below);
        if (!del.exec()) {
            *error = del.lastError().text();
            return false;
        }
        const int deleted = del.numRowsAffected();
        st.rows -= deleted;
        st.scannedTo = std::max(st.scannedTo, below);
        _trimDeleted += deleted;
        // Which shared row a forgotten episode became is forgotten too, now
        // and then rather than every batch.
        if (_trimDeleted > std::max(AlarmJournal::BatchSize, maxRows / 10)) {
            _trimDeleted = 0;
            QSqlQuery gone(db);
            if (!gone.exec(QStringLiteral("DELETE FROM shared_episode WHERE NOT EXISTS "
                                          "(SELECT 1 FROM journal j WHERE j.episode = shared_episode.episode)"))) {
                *error = gone.lastError().text();
                return false;
            }
        }
        return true;
    }

    // The queue for a shared journal that stays away keeps as many rows as
    // the file does, whether or not the file is full; older ones go, and a
    // gap row in the file says how many, from when to when, and why.
    bool trimQueue(QSqlDatabase &db, int maxRows, QString *error)
    {
        if (!_replica)
            return true;
        const qint64 limit = std::max(1, maxRows);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT coalesce(max(seq) - min(seq) + 1, 0) FROM shared_outbox")) || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        if (q.value(0).toLongLong() <= limit)
            return true;
        if (!q.exec(QStringLiteral("SELECT count(*) FROM shared_outbox")) || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        const qint64 excess = q.value(0).toLongLong() - limit;
        if (excess <= 0)
            return true;
        QSqlQuery span(db);
        span.prepare(QStringLiteral("SELECT min(time), max(time), max(host) FROM (SELECT time, host FROM shared_outbox "
                                    "ORDER BY seq LIMIT ?)"));
        span.addBindValue(excess);
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM shared_outbox WHERE seq IN (SELECT seq FROM shared_outbox ORDER BY seq LIMIT ?)"));
        drop.addBindValue(excess);
        if (!span.exec() || !span.next() || !drop.exec()) {
            *error = span.lastError().text() + drop.lastError().text();
            return false;
        }
        JournalEntry gap;
        gap.time = QDateTime::fromMSecsSinceEpoch(span.value(0).toLongLong());
        gap.lastTime = QDateTime::fromMSecsSinceEpoch(span.value(1).toLongLong());
        gap.device = globals::tr(QStringLiteral("共享报警日志"), QStringLiteral("Shared alarm journal"));
        gap.kind = AlarmKind::Link;
        gap.event = JournalEvent::Raised;
        gap.origin = JournalOrigin::Gap;
        gap.condition = QLatin1String(alarmcondition::Lost);
        gap.episode = QStringLiteral("shared-gap-%1-%2").arg(span.value(1).toLongLong()).arg(excess);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        gap.message = globals::tr(QStringLiteral("共享报警日志不可达，%1 条未能共享（%2 至 %3）"),
                                  QStringLiteral("The shared alarm journal was unreachable: %1 rows were not shared (%2 to %3)"))
                          .arg(excess)
                          .arg(gap.time.toLocalTime().toString(format), gap.lastTime.toLocalTime().toString(format));
        QSqlQuery insert(db);
        if (!prepareInsert(insert)) {
            *error = insert.lastError().text();
            return false;
        }
        bindInsert(insert, gap);
        // Other consoles will never see these rows: counted here as an alarm
        // until someone acknowledges that the control room's record has a hole.
        if (!insert.exec()) {
            *error = insert.lastError().text();
            return false;
        }
        gap.id = insert.lastInsertId().toLongLong();
        logLine(QStringLiteral("AlarmJournal: %1 rows waited too long for the shared journal and were not shared")
                    .arg(excess));
        _gaps.append({span.value(2).toString(), gap});
        if (sharedGap)
            sharedGap(gap);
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
    bool _replica = false;   // rows of alarms are queued for the shared journal
    // Per connection: where the size bound stood at the last trim.
    struct TrimState
    {
        qint64 maxId = -1;      // newest row id then
        qint64 rows = 0;        // rows in the file then
        qint64 scannedTo = 0;   // rows below this id were all kept (unacknowledged alarms)
        qint64 lastAck = 0;     // newest acknowledgement row then
    };
    QHash<QString, TrimState> _trim;
    qint64 _trimDeleted = 0;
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
    _worker->sharedGap = [self](JournalEntry gap) {
        QMetaObject::invokeMethod(self, [self, gap] {
            if (self)
                self->onSharedGap(gap);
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
    stopShipper();
}

// The shipper is asked to stop first: a pass in progress ends with its
// current statement (bounded by the server's lock and statement timeouts)
// and whatever else was queued for it returns at once.
void AlarmJournal::stopShipper()
{
    if (!_shipper)
        return;
    SharedShipper *shipper = std::exchange(_shipper, nullptr);
    shipper->stop();
    // Deleted on its own thread as that thread ends: a call queued before
    // quit() may never be delivered once the loop has left, which leaked the
    // shipper and its connections.
    connect(_shipThread, &QThread::finished, shipper, &QObject::deleteLater);
    _shipThread->quit();
    _shipThread->wait();
    delete std::exchange(_shipThread, nullptr);
}

void AlarmJournal::requestShip(bool force, bool check)
{
    if (!_shipper)
        return;
    // One pass waiting is enough: it ships whatever is queued by then (a
    // stalled server must not pile passes up behind the one in progress).
    if (_shipRequested.exchange(true))
        return;
    SharedShipper *shipper = _shipper;
    QPointer<AlarmJournal> self(this);
    std::atomic<bool> *requested = &_shipRequested;
    QStringList files = _shipFiles;
    QMetaObject::invokeMethod(
        shipper,
        [shipper, self, requested, force, check, files] {
            requested->store(false);
            for (const QString &path : files)
                shipper->addFile(path);
            const bool ok = shipper->ship(force, check);
            const int queued = shipper->queued();
            const int refused = shipper->refused();
            QMetaObject::invokeMethod(self, [self, ok, queued, refused] {
                if (self)
                    self->onShipResult(ok, queued, refused);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::onShipResult(bool ok, int queued, int refused)
{
    if (!_shared)
        return;
    _sharedQueued = queued;
    if (refused != _sharedRefused) {
        _sharedRefused = refused;
        logLine(QStringLiteral("AlarmJournal: %1 rows the shared journal refused are set aside here").arg(refused));
    }
    _sharedReachable = ok;
    onBatchResult(_fileOk, 0, _backlog);
}

// The hook for whoever counts gap rows (the window's journal view shows
// them as rows already).
void AlarmJournal::onSharedGap(const JournalEntry &gap)
{
    Q_UNUSED(gap);
    emit batchWritten(1);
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
    if (SharedShipper *shipper = _shipper)
        QMetaObject::invokeMethod(shipper, [shipper, ms] { shipper->setRetryMs(std::max(0, ms)); }, Qt::QueuedConnection);
}

void AlarmJournal::setReplica(std::unique_ptr<JournalReplica> replica)
{
    stopShipper();
    _shared = bool(replica);
    _sharedReachable = false;
    _sharedQueued = 0;
    AlarmJournalWorker *worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, shared = _shared] { worker->setReplica(shared); }, Qt::QueuedConnection);
    if (_shared) {
        // A thread and connections of its own: the shared journal may stall
        // without the file, its queries or shutdown noticing.
        _shipThread = new QThread;
        _shipThread->setObjectName(QStringLiteral("shared-journal"));
        _shipper = new SharedShipper(std::move(replica));
        _shipper->setRetryMs(_retryTimer->interval());
        QPointer<AlarmJournal> self(this);
        _shipper->remoteAcked = [self](QStringList episodes, int rows) {
            QMetaObject::invokeMethod(self, [self, episodes, rows] {
                if (!self)
                    return;
                emit self->batchWritten(rows);
                emit self->remoteAcknowledged(episodes);
            });
        };
        _shipper->moveToThread(_shipThread);
        _shipThread->start(QThread::LowPriority);
        _sharedTimer->start();
    } else {
        _sharedTimer->stop();
    }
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
    if (_shared && !_shipFiles.contains(filePathFor(_hostKey)))
        _shipFiles.append(filePathFor(_hostKey));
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
            r.shared = worker->hasReplica();
            const auto gaps = worker->takeGaps();
            // Reading `self` here is safe: the journal's destructor waits
            // for this queue to run dry before the object goes, so it is
            // alive while any of these runs; a result posted to it after
            // that is discarded with the object.
            QMetaObject::invokeMethod(self, [self, r, gaps] {
                if (!self)
                    return;
                self->onBatchResult(r.ok, r.written, r.backlog);
                self->announceGaps(gaps);
                if (r.shared && r.written > 0)
                    self->requestShip(false, false);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::retryNow()
{
    // Whatever waits is written first, then the current host's file must
    // open: only then is the journal healthy.
    flush();
    if (!_hostKey.isNull() && !_shipFiles.contains(filePathFor(_hostKey)))
        _shipFiles.append(filePathFor(_hostKey));
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    const QString path = filePathFor(_hostKey);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, path] {
            AlarmJournalWorker::Result r = worker->drain(worker->maxRows);
            if (r.ok && !worker->ensureOpen(path))
                r.ok = false;
            const auto gaps = worker->takeGaps();
            QMetaObject::invokeMethod(self, [self, r, gaps] {
                if (!self)
                    return;
                self->onBatchResult(r.ok, r.written, r.backlog);
                self->announceGaps(gaps);
                self->requestShip(true, true);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::onBatchResult(bool fileOk, int written, int backlog)
{
    _backlog = backlog;
    _fileOk = fileOk;
    const bool sharedOk = !_shared || _sharedReachable;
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
    // Each host's file answers when there is no shared journal, or it does not.
    auto local = [worker, self, keysAndPaths, done] {
        QMetaObject::invokeMethod(
            worker,
            [worker, self, keysAndPaths, done] {
                QHash<QString, int> counts = worker->unacknowledged(keysAndPaths);
                QMetaObject::invokeMethod(self, [self, done, counts = std::move(counts)]() mutable {
                    if (self)
                        done(std::move(counts), false);
                });
            },
            Qt::QueuedConnection);
    };
    if (!_shipper) {
        local();
        return;
    }
    SharedShipper *shipper = _shipper;
    QMetaObject::invokeMethod(
        shipper,
        [shipper, self, keysAndPaths, done, local] {
            QHash<QString, int> shared;
            if (!shipper->counts(&shared)) {
                // The journal's thread is there as long as the journal is.
                QMetaObject::invokeMethod(self, [self, local] {
                    if (self)
                        local();
                });
                return;
            }
            QHash<QString, int> counts;
            for (const auto &kp : keysAndPaths)
                counts.insert(kp.first, shared.value(kp.first));
            QMetaObject::invokeMethod(self, [self, done, counts = std::move(counts)]() mutable {
                if (self)
                    done(std::move(counts), true);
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
