#include "alarm/SharedJournal.h"

#include <QHash>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <QPointer>

#include <atomic>

#include "alarm/AlarmJournal.h"
#include "storage/SecretStore.h"
#include "util/Log.h"

namespace {

// Any constant both sides agree on: every console's migration waits on it.
constexpr qint64 MigrationLockKey = 0x656e76636f6e3237LL;

QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

std::atomic<int> g_connectionSerial{0};

// The schema, one step per version; a step runs once, under the lock, in
// the same transaction as the version it records.
struct Migration
{
    int version;
    QStringList statements;
};

const QList<Migration> &migrations()
{
    static const QList<Migration> steps = {
        {1,
         {QStringLiteral("CREATE TABLE IF NOT EXISTS envconsole_alarm ("
                         "id bigserial PRIMARY KEY, "
                         "host text NOT NULL, device text NOT NULL, kind text NOT NULL, message text NOT NULL, "
                         "raised_ms bigint NOT NULL, "
                         "first_console text NOT NULL DEFAULT '', "
                         "repeats integer NOT NULL DEFAULT 1, "
                         "last_ms bigint NOT NULL, "
                         "cleared_ms bigint, "
                         "acked_ms bigint, acked_console text, acked_operator text, "
                         "UNIQUE (host, device, kind, message, raised_ms))"),
          QStringLiteral("CREATE INDEX IF NOT EXISTS envconsole_alarm_unacked ON envconsole_alarm (host) "
                         "WHERE acked_ms IS NULL")}},
    };
    return steps;
}

} // namespace

const char *const PostgresJournalReplica::NotifyChannel = "envconsole_alarm_ack";

// --- configuration -------------------------------------------------------------

std::optional<SharedJournalConfig> SharedJournalConfig::parse(const QString &uri, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))) {
        *error = QStringLiteral("\"journalDatabase\" is not a postgresql:// URI");
        return std::nullopt;
    }
    // A password in a file the whole machine can read is no secret: refuse
    // the setting rather than use it (and never repeat it).
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("\"journalDatabase\" must not carry a password; keep it in the credential store or "
                                "the PostgreSQL password file");
        return std::nullopt;
    }
    SharedJournalConfig c;
    c.user = url.userName();
    c.host = url.host();
    c.port = url.port(5432);
    c.database = url.path().mid(1);
    if (c.host.isEmpty() || c.database.isEmpty() || c.database.contains(QLatin1Char('/')) || c.port <= 0) {
        *error = QStringLiteral("\"journalDatabase\" needs a host and a database: postgresql://USER@HOST:PORT/DB");
        return std::nullopt;
    }
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("sslmode")) {
            static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                              QStringLiteral("prefer"),  QStringLiteral("require"),
                                              QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            if (!modes.contains(value)) {
                *error = QStringLiteral("\"journalDatabase\": unknown sslmode");
                return std::nullopt;
            }
            c.sslMode = value;
        } else if (key == QLatin1String("password")) {
            *error = QStringLiteral("\"journalDatabase\" must not carry a password; keep it in the credential store or "
                                    "the PostgreSQL password file");
            return std::nullopt;
        }
        // Other libpq parameters are not passed on: the console decides its
        // own timeouts.
    }
    return c;
}

QString SharedJournalConfig::display() const
{
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        s += user + QLatin1Char('@');
    s += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return s + QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
}

QString SharedJournalConfig::secretKey() const
{
    return QStringLiteral("journalDatabase/") + display();
}

QString operatorLoginName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name.left(64);
}

QCoro::Task<void> shareJournal(SecretStore &secrets, AlarmJournal *journal, QString uri)
{
    QString error;
    const std::optional<SharedJournalConfig> config = SharedJournalConfig::parse(uri, &error);
    if (!config) {
        logLine(QStringLiteral("AlarmJournal: not shared: ") + error);
        co_return;
    }
    QPointer<AlarmJournal> target(journal);
    const SecretStore::ReadResult secret = co_await secrets.read(config->secretKey());
    if (!target)
        co_return;
    logLine(QStringLiteral("AlarmJournal: shared on ") + config->display()
            + (secret.status == SecretStore::Status::Ok ? QStringLiteral(" (password from the credential store)")
                                                         : QString()));
    target->setReplica(std::make_unique<PostgresJournalReplica>(
        *config, secret.status == SecretStore::Status::Ok ? secret.value : QString(), operatorLoginName()));
}

// --- PostgreSQL ----------------------------------------------------------------

struct PostgresJournalReplica::Private
{
    SharedJournalConfig config;
    QString password;
    QString operatorName;
    QString writeName;
    QString listenName;
    bool connected = false;
    int generation = 0;

    QSqlDatabase open(const QString &name, QString *error)
    {
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                        : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
            return db;
        }
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setDatabaseName(config.database);
        db.setUserName(config.user);
        // Empty: libpq looks in its password file.
        db.setPassword(password);
        QString options = QStringLiteral("connect_timeout=%1;application_name=envconsole").arg(ConnectTimeoutS);
        if (!config.sslMode.isEmpty())
            options += QStringLiteral(";sslmode=") + config.sslMode;
        db.setConnectOptions(options);
        if (!db.open())
            *error = QStringLiteral("cannot reach the shared journal ") + config.display() + QStringLiteral(": ")
                     + db.lastError().text();
        return db;
    }

    bool migrate(QSqlDatabase &db, QString *error)
    {
        if (!db.transaction()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        // The "already exists, skipping" notices of a schema that is there
        // are no news.
        bool ok = q.exec(QStringLiteral("SET LOCAL client_min_messages = warning"))
                  && q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(MigrationLockKey))
                  && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS envconsole_journal_schema ("
                                           "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())"))
                  && q.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM envconsole_journal_schema")) && q.next();
        int current = ok ? q.value(0).toInt() : 0;
        if (ok && current > SchemaVersion) {
            *error = QStringLiteral("the shared journal's schema (version %1) is newer than this console knows (%2)")
                         .arg(current)
                         .arg(SchemaVersion);
            db.rollback();
            return false;
        }
        for (const Migration &m : migrations()) {
            if (!ok || m.version <= current)
                continue;
            for (const QString &statement : m.statements)
                ok = ok && q.exec(statement);
            ok = ok && q.exec(QStringLiteral("INSERT INTO envconsole_journal_schema(version) VALUES (%1)").arg(m.version));
            if (ok)
                current = m.version;
        }
        if (ok && !db.commit()) {
            *error = db.lastError().text();
            db.rollback();
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("cannot prepare the shared journal: ") + q.lastError().text();
            db.rollback();
        }
        return ok;
    }

    void close()
    {
        for (const QString &name : {writeName, listenName}) {
            if (!QSqlDatabase::contains(name))
                continue;
            QSqlDatabase::database(name, false).close();
        }
        connected = false;
    }
};

PostgresJournalReplica::PostgresJournalReplica(SharedJournalConfig config, QString password, QString operatorName)
    : d(std::make_unique<Private>())
{
    d->config = std::move(config);
    d->password = std::move(password);
    d->operatorName = std::move(operatorName);
    const int serial = ++g_connectionSerial;
    d->writeName = QStringLiteral("shared-journal-%1").arg(serial);
    d->listenName = QStringLiteral("shared-journal-listen-%1").arg(serial);
}

PostgresJournalReplica::~PostgresJournalReplica()
{
    d->close();
    for (const QString &name : {d->writeName, d->listenName})
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
}

bool PostgresJournalReplica::isConnected() const
{
    return d->connected;
}

int PostgresJournalReplica::generation() const
{
    return d->generation;
}

void PostgresJournalReplica::disconnect()
{
    d->close();
}

bool PostgresJournalReplica::check(QString *error)
{
    if (d->connected) {
        // A server that went away while idle is found here, not at the next
        // alarm: both connections answer, or both are opened afresh.
        QSqlQuery pw(QSqlDatabase::database(d->writeName, false));
        QSqlQuery pl(QSqlDatabase::database(d->listenName, false));
        if (pw.exec(QStringLiteral("SELECT 1")) && pl.exec(QStringLiteral("SELECT 1")))
            return true;
        d->close();
    }
    return connect(error);
}

bool PostgresJournalReplica::connect(QString *error)
{
    if (d->connected)
        return true;
    QSqlDatabase w = d->open(d->writeName, error);
    if (!w.isOpen())
        return false;
    if (!d->migrate(w, error)) {
        d->close();
        return false;
    }
    QSqlDatabase l = d->open(d->listenName, error);
    if (!l.isOpen()) {
        d->close();
        return false;
    }
    QSqlDriver *driver = l.driver();
    QObject::disconnect(driver, &QSqlDriver::notification, nullptr, nullptr);
    QObject::connect(driver, &QSqlDriver::notification, driver,
                     [this](const QString &name, QSqlDriver::NotificationSource, const QVariant &payload) {
                         if (name != QLatin1String(NotifyChannel) || !onRemoteAck)
                             return;
                         bool ok = false;
                         const qint64 id = payload.toString().toLongLong(&ok);
                         if (ok && id > 0)
                             onRemoteAck(id);
                     });
    if (!driver->subscribeToNotification(QLatin1String(NotifyChannel))) {
        *error = QStringLiteral("cannot listen on the shared journal: ") + driver->lastError().text();
        d->close();
        return false;
    }
    d->connected = true;
    ++d->generation;
    return true;
}

bool PostgresJournalReplica::ship(QList<ReplicaRow> &rows, QList<RemoteAck> *acked, QString *error)
{
    if (!d->connected && !connect(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(d->writeName, false);
    auto failed = [&](const QSqlQuery &q) {
        *error = QStringLiteral("shared journal: ") + q.lastError().text();
        db.rollback();
        d->close();
        return false;
    };
    if (!db.transaction()) {
        *error = QStringLiteral("shared journal: ") + db.lastError().text();
        d->close();
        return false;
    }
    QSqlQuery lock(db), find(db), standing(db), insert(db), exact(db), repeat(db), cleared(db), ack(db), notify(db);
    lock.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?::text, 0))"));
    // The nearest shared row of the same alarm that was still open when this
    // console saw it raised.
    find.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                                "WHERE host = ? AND device = ? AND kind = ? AND message = ? "
                                "AND raised_ms BETWEEN ?::bigint AND ?::bigint "
                                "AND (cleared_ms IS NULL OR cleared_ms >= ?::bigint) "
                                "ORDER BY abs(raised_ms - ?::bigint) LIMIT 1"));
    // An alarm already there when this console read the host's state began
    // before it was seen, however long before: it is the latest shared row
    // of the same alarm that had begun by then (give or take the consoles'
    // clocks) and was not yet cleared. One that cleared before is an
    // earlier episode.
    standing.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                                    "WHERE host = ? AND device = ? AND kind = ? AND message = ? "
                                    "AND raised_ms <= ?::bigint "
                                    "AND (cleared_ms IS NULL OR cleared_ms >= ?::bigint) "
                                    "ORDER BY raised_ms DESC LIMIT 1"));
    insert.prepare(QStringLiteral("INSERT INTO envconsole_alarm (host, device, kind, message, raised_ms, first_console, "
                                  "repeats, last_ms) VALUES (?, ?, ?, ?, ?::bigint, ?, 1, ?::bigint) "
                                  "ON CONFLICT DO NOTHING RETURNING id"));
    exact.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                                 "WHERE host = ? AND device = ? AND kind = ? AND message = ? AND raised_ms = ?::bigint"));
    repeat.prepare(QStringLiteral("UPDATE envconsole_alarm SET repeats = greatest(repeats, ?::integer), "
                                  "last_ms = greatest(last_ms, ?::bigint), "
                                  "cleared_ms = CASE WHEN cleared_ms < ?::bigint THEN NULL ELSE cleared_ms END "
                                  "WHERE id = ?::bigint"));
    cleared.prepare(QStringLiteral("UPDATE envconsole_alarm SET cleared_ms = greatest(coalesce(cleared_ms, 0), ?::bigint) "
                                   "WHERE id = ?::bigint"));
    ack.prepare(QStringLiteral("UPDATE envconsole_alarm SET acked_ms = ?::bigint, acked_console = ?, acked_operator = ? "
                               "WHERE id = ?::bigint AND acked_ms IS NULL RETURNING id"));
    notify.prepare(QStringLiteral("SELECT pg_notify(?, ?)"));

    auto remoteAck = [](const QSqlQuery &q, qint64 id) {
        RemoteAck a;
        a.sharedId = id;
        a.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
        a.console = q.value(2).toString();
        a.operatorName = q.value(3).toString();
        return a;
    };
    QList<RemoteAck> found;
    // Rows of one episode share the row its raising found, in this batch too.
    QHash<QString, qint64> known;
    for (ReplicaRow &row : rows) {
        const JournalEntry &e = row.entry;
        if (row.sharedId == 0 && !e.episode.isEmpty())
            row.sharedId = known.value(e.episode);
        auto remember = qScopeGuard([&] {
            if (row.sharedId != 0 && !e.episode.isEmpty())
                known.insert(e.episode, row.sharedId);
        });
        const qint64 t = e.time.toMSecsSinceEpoch();
        const QString kind = alarmKindName(e.kind);
        if (e.event == JournalEvent::Raised && row.sharedId == 0) {
            if (e.repeats > 1 || e.episode.isEmpty())
                continue;   // its first raising never reached the queue
            lock.addBindValue(QString(row.host + QLatin1Char('\n') + e.device + QLatin1Char('\n') + kind
                                      + QLatin1Char('\n') + e.message));
            if (!lock.exec())
                return failed(lock);
            QSqlQuery &same = e.standing ? standing : find;
            if (e.standing) {
                for (const QVariant &v : {QVariant(row.host), QVariant(text(e.device)), QVariant(kind),
                                          QVariant(text(e.message)), QVariant(t + JoinWindowMs), QVariant(t)})
                    standing.addBindValue(v);
            } else {
                for (const QVariant &v : {QVariant(row.host), QVariant(text(e.device)), QVariant(kind), QVariant(text(e.message)),
                                          QVariant(t - JoinWindowMs), QVariant(t + JoinWindowMs), QVariant(t), QVariant(t)})
                    find.addBindValue(v);
            }
            if (!same.exec())
                return failed(same);
            if (same.next()) {
                row.sharedId = same.value(0).toLongLong();
                if (!same.value(1).isNull())
                    found.append(remoteAck(same, row.sharedId));
                continue;
            }
            for (const QVariant &v : {QVariant(row.host), QVariant(text(e.device)), QVariant(kind), QVariant(text(e.message)),
                                      QVariant(t), QVariant(text(e.console)), QVariant(t)})
                insert.addBindValue(v);
            if (!insert.exec())
                return failed(insert);
            if (insert.next()) {
                row.sharedId = insert.value(0).toLongLong();
                continue;
            }
            // The very same alarm is there already (it cleared before this
            // console's copy arrived): the same row all the same.
            for (const QVariant &v : {QVariant(row.host), QVariant(text(e.device)), QVariant(kind), QVariant(text(e.message)),
                                      QVariant(t)})
                exact.addBindValue(v);
            if (!exact.exec())
                return failed(exact);
            if (exact.next()) {
                row.sharedId = exact.value(0).toLongLong();
                if (!exact.value(1).isNull())
                    found.append(remoteAck(exact, row.sharedId));
            }
            continue;
        }
        if (row.sharedId == 0)
            continue;
        // Other kinds of rows are this console's own.
        if (e.event == JournalEvent::Raised) {
            repeat.addBindValue(e.repeats);
            repeat.addBindValue(t);
            repeat.addBindValue(t);
            repeat.addBindValue(row.sharedId);
            if (!repeat.exec())
                return failed(repeat);
        } else if (e.event == JournalEvent::Cleared) {
            cleared.addBindValue(t);
            cleared.addBindValue(row.sharedId);
            if (!cleared.exec())
                return failed(cleared);
        } else if (e.event == JournalEvent::Acknowledged) {
            ack.addBindValue(t);
            ack.addBindValue(text(e.console));
            ack.addBindValue(text(d->operatorName));
            ack.addBindValue(row.sharedId);
            if (!ack.exec())
                return failed(ack);
            // Only the first acknowledgement is announced; NOTIFY is sent
            // when the transaction commits, so nobody hears of a row that
            // is not there.
            if (ack.next()) {
                notify.addBindValue(QLatin1String(NotifyChannel));
                notify.addBindValue(QString::number(row.sharedId));
                if (!notify.exec())
                    return failed(notify);
            }
        }
    }
    if (!db.commit()) {
        *error = QStringLiteral("shared journal: ") + db.lastError().text();
        db.rollback();
        d->close();
        return false;
    }
    if (acked)
        acked->append(found);
    return true;
}

bool PostgresJournalReplica::acknowledged(const QList<qint64> &ids, QList<RemoteAck> *acked, QString *error)
{
    if (ids.isEmpty())
        return true;
    if (!d->connected && !connect(error))
        return false;
    QStringList list;
    for (qint64 id : ids)
        list << QString::number(id);
    QSqlQuery q(QSqlDatabase::database(d->writeName, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                             "WHERE id = ANY(?::bigint[]) AND acked_ms IS NOT NULL"));
    q.addBindValue(QString(QLatin1Char('{') + list.join(QLatin1Char(',')) + QLatin1Char('}')));
    if (!q.exec()) {
        *error = QStringLiteral("shared journal: ") + q.lastError().text();
        d->close();
        return false;
    }
    while (q.next()) {
        RemoteAck a;
        a.sharedId = q.value(0).toLongLong();
        a.time = QDateTime::fromMSecsSinceEpoch(q.value(1).toLongLong());
        a.console = q.value(2).toString();
        a.operatorName = q.value(3).toString();
        acked->append(a);
    }
    return true;
}

std::optional<QList<PostgresJournalReplica::SharedRow>> PostgresJournalReplica::rowsOf(const QString &host, QString *error)
{
    if (!check(error))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(d->writeName, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, device, kind, message, raised_ms, repeats, cleared_ms IS NOT NULL, "
                             "coalesce(acked_console, ''), coalesce(acked_operator, '') "
                             "FROM envconsole_alarm WHERE host = ? ORDER BY id"));
    q.addBindValue(host);
    if (!q.exec()) {
        *error = q.lastError().text();
        return std::nullopt;
    }
    QList<SharedRow> rows;
    while (q.next()) {
        SharedRow r;
        r.id = q.value(0).toLongLong();
        r.device = q.value(1).toString();
        r.kind = q.value(2).toString();
        r.message = q.value(3).toString();
        r.raisedMs = q.value(4).toLongLong();
        r.repeats = q.value(5).toInt();
        r.cleared = q.value(6).toBool();
        r.ackedConsole = q.value(7).toString();
        r.ackedOperator = q.value(8).toString();
        rows.append(r);
    }
    return rows;
}

bool PostgresJournalReplica::unacknowledgedByHost(QHash<QString, int> *counts, QString *error)
{
    if (!connect(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(d->writeName, false));
    if (!q.exec(QStringLiteral("SELECT host, count(*) FROM envconsole_alarm WHERE acked_ms IS NULL GROUP BY host"))) {
        *error = q.lastError().text();
        return false;
    }
    counts->clear();
    while (q.next())
        counts->insert(q.value(0).toString(), q.value(1).toInt());
    return true;
}
