#include "alarm/AlarmJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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
} // namespace

// Lives on the journal's thread; every method runs there.
class AlarmJournalWorker : public QObject
{
public:
    AlarmJournalWorker()
        : _connection(QStringLiteral("alarm-journal-%1").arg(quintptr(this), 0, 16))
    {
    }

    void open(const QString &path)
    {
        close();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
            db.setDatabaseName(path);
            if (!db.open()) {
                setError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + db.lastError().text());
                return;
            }
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            const bool ok =
                q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS journal ("
                                      "id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
                                      "device TEXT NOT NULL, kind TEXT NOT NULL, event TEXT NOT NULL, "
                                      "message TEXT NOT NULL, console TEXT NOT NULL)"))
                && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_time ON journal(time)"));
            if (!ok) {
                setError(QStringLiteral("cannot prepare ") + path + QStringLiteral(": ") + q.lastError().text());
                return;
            }
        }
        _open = true;
    }

    void close()
    {
        if (!QSqlDatabase::contains(_connection))
            return;
        QSqlDatabase::database(_connection, false).close();
        QSqlDatabase::removeDatabase(_connection);
        _open = false;
    }

    int write(const QList<JournalEntry> &batch, int maxRows)
    {
        if (!_open || batch.isEmpty())
            return 0;
        QSqlDatabase db = QSqlDatabase::database(_connection, false);
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO journal(time, device, kind, event, message, console) "
                                      "VALUES(?, ?, ?, ?, ?, ?)"));
        int written = 0;
        for (const JournalEntry &e : batch) {
            insert.addBindValue(e.time.toMSecsSinceEpoch());
            insert.addBindValue(text(e.device));
            insert.addBindValue(alarmKindName(e.kind));
            insert.addBindValue(journalEventName(e.event));
            insert.addBindValue(text(e.message));
            insert.addBindValue(text(e.console));
            if (insert.exec())
                ++written;
            else
                setError(insert.lastError().text());
        }
        // Keep the newest maxRows: everything older than the maxRows-th
        // newest id goes.
        QSqlQuery trim(db);
        trim.prepare(QStringLiteral("DELETE FROM journal WHERE id < "
                                    "(SELECT id FROM journal ORDER BY id DESC LIMIT 1 OFFSET ?)"));
        trim.addBindValue(maxRows - 1);
        if (!trim.exec())
            setError(trim.lastError().text());
        if (!db.commit())
            setError(db.lastError().text());
        return written;
    }

    QList<JournalEntry> query(const JournalFilter &f)
    {
        QList<JournalEntry> rows;
        if (!_open)
            return rows;
        QString sql = QStringLiteral("SELECT id, time, device, kind, event, message, console FROM journal WHERE 1=1");
        QVariantList binds;
        // instr(), not LIKE: the operator's text is matched literally, its
        // % and _ are not wildcards.
        if (!f.device.isEmpty()) {
            sql += QStringLiteral(" AND instr(device, ?) > 0");
            binds << f.device;
        }
        if (f.from.isValid()) {
            sql += QStringLiteral(" AND time >= ?");
            binds << f.from.toMSecsSinceEpoch();
        }
        if (f.to.isValid()) {
            sql += QStringLiteral(" AND time <= ?");
            binds << f.to.toMSecsSinceEpoch();
        }
        if (f.event) {
            sql += QStringLiteral(" AND event = ?");
            binds << journalEventName(*f.event);
        }
        sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
        binds << std::clamp(f.limit, 1, AlarmJournal::MaxRows);

        QSqlQuery q(QSqlDatabase::database(_connection, false));
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        if (!q.exec()) {
            setError(q.lastError().text());
            return rows;
        }
        while (q.next()) {
            JournalEntry e;
            e.id = q.value(0).toLongLong();
            e.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
            e.device = q.value(2).toString();
            e.kind = q.value(3).toString() == QLatin1String("offline") ? AlarmKind::Offline : AlarmKind::Value;
            e.event = journalEventFromName(q.value(4).toString()).value_or(JournalEvent::Raised);
            e.message = q.value(5).toString();
            e.console = q.value(6).toString();
            rows.append(std::move(e));
        }
        return rows;
    }

    QString error() const
    {
        QMutexLocker lock(&_errorMutex);
        return _error;
    }

private:
    void setError(const QString &text)
    {
        logLine(QStringLiteral("AlarmJournal: ") + text);
        QMutexLocker lock(&_errorMutex);
        _error = text;
    }

    QString _connection;
    bool _open = false;
    mutable QMutex _errorMutex;
    QString _error;

public:
    std::atomic<int> maxRows{AlarmJournal::MaxRows};
};

AlarmJournal::AlarmJournal(QString directory, QObject *parent)
    : QObject(parent), _directory(std::move(directory)), _thread(new QThread(this)), _worker(new AlarmJournalWorker),
      _flushTimer(new QTimer(this))
{
    if (_directory.isEmpty())
        _directory = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(_directory);
    _thread->setObjectName(QStringLiteral("alarm-journal"));
    _worker->moveToThread(_thread);
    _thread->start(QThread::LowPriority);
    _flushTimer->setSingleShot(true);
    _flushTimer->setInterval(FlushDelayMs);
    connect(_flushTimer, &QTimer::timeout, this, &AlarmJournal::flush);
}

AlarmJournal::~AlarmJournal()
{
    flush();
    AlarmJournalWorker *worker = _worker;
    // The connection must be closed and the worker deleted on its own thread.
    QMetaObject::invokeMethod(
        worker, [worker] {
            worker->close();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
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
    const QString path = filePathFor(hostKey);
    AlarmJournalWorker *worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, path] { worker->open(path); }, Qt::QueuedConnection);
}

void AlarmJournal::setMaxRows(int rows)
{
    _worker->maxRows = std::max(1, rows);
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
    QMetaObject::invokeMethod(
        worker,
        [worker, self, batch = std::exchange(_pending, {})] {
            const int written = worker->write(batch, worker->maxRows);
            if (written > 0 && self)
                QMetaObject::invokeMethod(self, [self, written] {
                    if (self)
                        emit self->batchWritten(written);
                });
        },
        Qt::QueuedConnection);
}

void AlarmJournal::waitForWrites()
{
    flush();
    QMetaObject::invokeMethod(_worker, [] {}, Qt::BlockingQueuedConnection);
}

void AlarmJournal::query(const JournalFilter &filter, std::function<void(QList<JournalEntry>)> done)
{
    flush();
    AlarmJournalWorker *worker = _worker;
    QPointer<AlarmJournal> self(this);
    QMetaObject::invokeMethod(
        worker,
        [worker, self, filter, done = std::move(done)] {
            QList<JournalEntry> rows = worker->query(filter);
            if (self)
                QMetaObject::invokeMethod(self, [self, done, rows = std::move(rows)]() mutable {
                    if (self)
                        done(std::move(rows));
                });
        },
        Qt::QueuedConnection);
}

QList<JournalEntry> AlarmJournal::queryNow(const JournalFilter &filter)
{
    flush();
    QList<JournalEntry> rows;
    AlarmJournalWorker *worker = _worker;
    QMetaObject::invokeMethod(worker, [worker, &rows, filter] { rows = worker->query(filter); },
                              Qt::BlockingQueuedConnection);
    return rows;
}

QString AlarmJournal::lastError() const
{
    return _worker->error();
}
