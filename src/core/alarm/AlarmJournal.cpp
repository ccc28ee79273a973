#include "alarm/AlarmJournal.h"

#include <QCryptographicHash>
#include <QDir>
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
#include <QVariant>

#include <atomic>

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
    JournalEntry entry;
};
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
    };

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
    Result write(const QString &path, const QList<JournalEntry> &batch, int maxRows)
    {
        for (const JournalEntry &e : batch)
            _backlog.append(PendingRow{path, e});
        if (_backlog.size() > AlarmJournal::MaxBacklog) {
            const qsizetype drop = _backlog.size() - AlarmJournal::MaxBacklog;
            _backlog.remove(0, drop);
            _dropped += int(drop);
            setError(QStringLiteral("%1 journal rows waited too long for the file and were dropped").arg(_dropped));
        }
        return drain(maxRows);
    }

    Result drain(int maxRows)
    {
        Result r;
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
                                 "device_id, origin FROM journal")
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
        if (ok)
            ok = trim(db, maxRows, &error);
        if (ok && !db.commit()) {
            ok = false;
            error = db.lastError().text();
        }
        if (!ok) {
            db.rollback();
            fail(db, path, error);
            return std::nullopt;
        }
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
                                     "device_id, origin FROM journal WHERE origin = 'gap' ORDER BY time")))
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
                     {"origin", "origin TEXT NOT NULL DEFAULT 'live'"}};
        for (const auto &column : added)
            if (ok && !columns.contains(QLatin1String(column.name)))
                ok = q.exec(QStringLiteral("ALTER TABLE journal ADD COLUMN ") + QLatin1String(column.definition));
        ok = ok && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_time ON journal(time)"))
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_episode ON journal(episode, event)"))
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_open ON journal(event, acked)"))
             && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_device ON journal(device_id, time)"));
        if (!ok)
            setError(QStringLiteral("cannot prepare ") + path + QStringLiteral(": ") + q.lastError().text());
        return ok;
    }

    static bool prepareInsert(QSqlQuery &insert)
    {
        return insert.prepare(QStringLiteral("INSERT INTO journal(time, device, kind, event, message, console, episode, "
                                             "repeats, last_time, acked, device_id, origin) "
                                             "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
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
        bool ok = prepareInsert(insert)
                  && gapFetched.prepare(QStringLiteral("UPDATE journal SET origin = 'gap-fetched', message = ?, acked = 1 "
                                                       "WHERE episode = ? AND origin = 'gap'"))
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
        }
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
    QList<PendingRow> _backlog;
    int _dropped = 0;
    mutable QMutex _errorMutex;
    QString _error;
};

AlarmJournal::AlarmJournal(QString directory, QObject *parent)
    : QObject(parent), _directory(std::move(directory)), _thread(new QThread(this)), _worker(new AlarmJournalWorker),
      _flushTimer(new QTimer(this)), _retryTimer(new QTimer(this))
{
    if (_directory.isEmpty())
        _directory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    _thread->setObjectName(QStringLiteral("alarm-journal"));
    _worker->moveToThread(_thread);
    _thread->start(QThread::LowPriority);
    _flushTimer->setSingleShot(true);
    _flushTimer->setInterval(FlushDelayMs);
    connect(_flushTimer, &QTimer::timeout, this, &AlarmJournal::flush);
    _retryTimer->setSingleShot(true);
    _retryTimer->setInterval(DefaultRetryMs);
    connect(_retryTimer, &QTimer::timeout, this, &AlarmJournal::retryNow);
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
    // Open it now, so a journal that cannot be kept is shown before the
    // first alarm rather than after it.
    retryNow();
}

void AlarmJournal::setMaxRows(int rows)
{
    _worker->maxRows = std::max(1, rows);
}

void AlarmJournal::setRetryMs(int ms)
{
    _retryTimer->setInterval(std::max(0, ms));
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
    QPointer<AlarmJournal> self(this);
    // The path is fixed now: rows of this host go to its file even when
    // the host has changed by the time they are written.
    QMetaObject::invokeMethod(
        worker,
        [worker, self, path = filePathFor(_hostKey), batch = std::exchange(_pending, {})] {
            const AlarmJournalWorker::Result r = worker->write(path, batch, worker->maxRows);
            // Reading `self` here is safe: the journal's destructor waits
            // for this queue to run dry before the object goes, so it is
            // alive while any of these runs; a result posted to it after
            // that is discarded with the object.
            QMetaObject::invokeMethod(self, [self, r] {
                if (self)
                    self->onBatchResult(r.ok, r.written, r.backlog);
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
            QMetaObject::invokeMethod(self, [self, r] {
                if (self)
                    self->onBatchResult(r.ok, r.written, r.backlog);
            });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::onBatchResult(bool ok, int written, int backlog)
{
    _backlog = backlog;
    if (written > 0)
        emit batchWritten(written);
    if (!ok && !_retryTimer->isActive())
        _retryTimer->start();
    if (ok != _healthy) {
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
