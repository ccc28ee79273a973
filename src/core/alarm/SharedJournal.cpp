#include "alarm/SharedJournal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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

// Shared by every replica and upgrade in the process: each increment yields connection names no
// other instance uses, because QSqlDatabase keeps its connections in one process-wide registry
// keyed by name. Atomic, so increments from different threads cannot hand out the same number.
std::atomic<int> g_connectionSerial{0};

// The schema, one step per version; a step runs once, under the lock, in
// the same transaction as the version it records.
struct Migration
{
    // The schema version this step brings the database to; migrate skips every step whose version
    // is at or below the highest one recorded in envconsole_journal_schema.
    int version;
    // Run in order inside the migration transaction; a failing statement stops the remaining ones
    // and the whole transaction is rolled back, so a step is never recorded half done.
    QStringList statements;
};

// Built once on first call. Version 1 creates the alarm table, unique on the text identity plus
// raise time, and a partial index over unacknowledged rows; version 2 adds language-independent
// keys, the server-authenticated acknowledger, and the partial unique index that makes concurrent
// inserts of one open alarm meet on a single row.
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
        // The alarm's identity in words no language owns, and who the
        // server says acknowledged it. One open row per key: the index is
        // what makes consoles inserting together meet on one row.
        {2,
         {QStringLiteral("ALTER TABLE envconsole_alarm ADD COLUMN IF NOT EXISTS device_id text NOT NULL DEFAULT ''"),
          QStringLiteral("ALTER TABLE envconsole_alarm ADD COLUMN IF NOT EXISTS condition text NOT NULL DEFAULT ''"),
          QStringLiteral("ALTER TABLE envconsole_alarm ADD COLUMN IF NOT EXISTS acked_role text"),
          QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS envconsole_alarm_open_key ON envconsole_alarm "
                         "(host, device_id, kind, condition) "
                         "WHERE condition <> '' AND (cleared_ms IS NULL OR acked_ms IS NULL)")}},
    };
    return steps;
}

} // namespace

// Used both for LISTEN on the listen connection and as the pg_notify channel in shipSet; the
// payload is the shared row's id as decimal text.
const char *const PostgresJournalReplica::NotifyChannel = "envconsole_alarm_ack";

// --- configuration -------------------------------------------------------------

std::optional<SharedJournalConfig> SharedJournalConfig::parse(const QString &uri, QString *error)
{
    // With no error pointer given, messages go to a local string, so the checks below can write
    // through error without testing it each time.
    QString ignored;
    if (!error)
        error = &ignored;
    const QUrl url(uri.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme was lowered, so both spellings pass in any case; an unparsable URI or any other
    // scheme gives nullopt.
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
    // A path of more than one segment, such as "/a/b", leaves "a/b" and is refused, as is an empty
    // path or a missing host.
    if (c.host.isEmpty() || c.database.isEmpty() || c.database.contains(QLatin1Char('/')) || c.port <= 0) {
        *error = QStringLiteral("\"journalDatabase\" needs a host and a database: postgresql://USER@HOST:PORT/DB");
        return std::nullopt;
    }
    const QUrlQuery query(url);
    // Items are fully decoded before being checked; keys not handled below are ignored without an
    // error.
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("sslmode")) {
            static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"),
                                              QStringLiteral("prefer"),  QStringLiteral("require"),
                                              QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            // Exact, case-sensitive match against the six modes libpq knows.
            if (!modes.contains(value)) {
                *error = QStringLiteral("\"journalDatabase\": unknown sslmode");
                return std::nullopt;
            }
            // If the key repeats, the last occurrence wins.
            c.sslMode = value;
        } else if (key == QLatin1String("sslrootcert")) {
            // Handed to libpq inside its own quoting; a path that would need
            // more than that is refused rather than guessed at.
            if (value.isEmpty() || value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('\''))
                || value.contains(QLatin1Char('\\'))
                || std::any_of(value.cbegin(), value.cend(), [](QChar ch) { return ch.unicode() < 0x20; })) {
                *error = QStringLiteral("\"journalDatabase\": sslrootcert must be a plain file path");
                return std::nullopt;
            }
            c.sslRootCert = value;
        } else if (key == QLatin1String("password")) {
            *error = QStringLiteral("\"journalDatabase\" must not carry a password; keep it in the credential store or "
                                    "the PostgreSQL password file");
            // A password given as a query item is refused the same way as one in the authority
            // part.
            return std::nullopt;
        }
        // Other libpq parameters are not passed on: the console decides its
        // own timeouts.
    }
    // sslMode and sslRootCert stay empty when the URI omits them; an empty sslMode leaves the
    // choice to libpq.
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
    // Derived from display, so URIs that differ only in their query or in spelling out the default
    // port share one stored password.
    return QStringLiteral("journalDatabase/") + display();
}

// USER first, then USERNAME, cut to 64 characters; empty when neither variable is set.
QString operatorLoginName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name.left(64);
}

// Makes server or driver text fit for a single log line and for error messages shown to the
// operator.
QString sanitizeServerText(const QString &text)
{
    constexpr int MaxChars = 300;
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), MaxChars + 1));
    // Control, format and line or paragraph separator characters become spaces; simplified() then
    // collapses whitespace runs and trims both ends.
    for (QChar ch : text) {
        const QChar::Category c = ch.category();
        out += (c == QChar::Other_Control || c == QChar::Other_Format || c == QChar::Separator_Line
                || c == QChar::Separator_Paragraph)
                   ? QLatin1Char(' ')
                   : ch;
    }
    out = out.simplified();
    // A connection string or a libpq message may repeat what was configured.
    static const QRegularExpression secret(QStringLiteral("(password|passwd|pwd)\\s*[=:]\\s*\\S+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The keyword is kept and its value replaced: "password=abc" becomes "password=…".
    out.replace(secret, QStringLiteral("\\1=…"));
    // At most 300 characters plus an ellipsis, which is the 301 the reserve above allows for.
    if (out.size() > MaxChars)
        out = out.left(MaxChars) + QStringLiteral("…");
    return out;
}

// Drops C0 controls (tab and newline included), DEL and C1 controls, keeping everything else.
// Every text bound for the shared table passes through here, so consoles building keys from the
// same input send the same strings.
QString shareableText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            continue;
        out += ch;
    }
    return out;
}

// report is written on every path and must not be null; it receives the parse or migration error,
// or a line naming the schema version reached.
bool upgradeSharedJournal(const QString &uri, const QString &password, QString *report)
{
    QString error;
    const std::optional<SharedJournalConfig> config = SharedJournalConfig::parse(uri, &error);
    if (!config) {
        *report = error;
        return false;
    }
    if (!PostgresJournalReplica::upgradeSchema(*config, password, &error)) {
        *report = error;
        return false;
    }
    *report = QStringLiteral("the shared journal on %1 is at schema version %2")
                  .arg(config->display())
                  .arg(PostgresJournalReplica::SchemaVersion);
    return true;
}

QCoro::Task<void> shareJournal(SecretStore &secrets, AlarmJournal *journal, QString uri)
{
    QString error;
    const std::optional<SharedJournalConfig> config = SharedJournalConfig::parse(uri, &error);
    if (!config) {
        logLine(QStringLiteral("AlarmJournal: not shared: ") + error);
        co_return;
    }
    // The journal may be destroyed while the secret read is suspended; the QPointer is then null
    // and the coroutine ends without touching it.
    QPointer<AlarmJournal> target(journal);
    // Any status other than Ok leaves the password empty, which open() hands on so that libpq
    // consults its password file.
    const SecretStore::ReadResult secret = co_await secrets.read(config->secretKey());
    if (!target)
        co_return;
    logLine(QStringLiteral("AlarmJournal: shared on ") + config->display()
            + (secret.status == SecretStore::Status::Ok ? QStringLiteral(" (password from the credential store)")
                                                         : QString()));
    // An empty sslMode is reported as libpq's default rather than as an empty value.
    if (!config->verified())
        logLine(QStringLiteral("AlarmJournal: the shared journal's server is not verified (sslmode=%1); whoever answers "
                               "on that address gets the alarms: use sslmode=verify-full&sslrootcert=<CA file>")
                    .arg(config->sslMode.isEmpty() ? QStringLiteral("libpq's default") : config->sslMode));
    // The journal takes ownership; the constructor opens nothing, so reaching the server happens
    // at the replica's first connect.
    target->setReplica(std::make_unique<PostgresJournalReplica>(
        *config, secret.status == SecretStore::Status::Ok ? secret.value : QString(), operatorLoginName()));
}

// --- PostgreSQL ----------------------------------------------------------------

namespace {

QString failure(const QSqlError &e)
{
    // Every error text from the server goes through sanitizeServerText before it reaches a
    // message.
    return QStringLiteral("shared journal: ") + sanitizeServerText(e.text());
}

// The server refused the row for what it holds (bad data, a constraint,
// a limit), so sending it again would fail again.
bool refusedForContent(const QSqlError &e)
{
    // SQLSTATE classes 22 (data exception), 23 (integrity constraint violation) and 54 (program
    // limit exceeded). Any other code, including a lost connection or a lock timeout, counts as
    // passing trouble: ship closes the connections and gives up rather than marking rows refused.
    const QString state = e.nativeErrorCode();
    return state.startsWith(QLatin1String("22")) || state.startsWith(QLatin1String("23"))
           || state.startsWith(QLatin1String("54"));
}

QString json(const QJsonArray &a)
{
    // Compact JSON bound as one text parameter and unpacked by json_to_recordset, so a whole set
    // travels in one statement.
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Device id, or the label when the host gave none.
QString deviceKey(const JournalEntry &e)
{
    // An entry with an empty deviceId and device "Pump 2" keys as "Pump 2".
    return shareableText(e.deviceId.isEmpty() ? e.device : e.deviceId);
}

} // namespace

// State behind the replica's pointer: settings, credentials, the two connection names, and whether
// both connections are up.
struct PostgresJournalReplica::Private
{
    SharedJournalConfig config;
    QString password;
    QString operatorName;
    // Registered names of the two connections, derived once from one serial in the constructor;
    // writeName carries writes and queries, listenName only the notification subscription.
    QString writeName;
    QString listenName;
    // True only after connect opened both connections, checked the schema and subscribed; close()
    // resets it.
    bool connected = false;
    // Incremented on each successful connect, so a caller can tell that the connections were
    // opened afresh since it last looked.
    int generation = 0;

    QSqlDatabase open(const QString &name, QString *error)
    {
        // Reuses a connection already registered under the name, else registers one with the QPSQL
        // driver; callers test isOpen on the result, not isValid.
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                        : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            *error = QStringLiteral("the PostgreSQL driver of Qt is not installed (libqt6sql6-psql)");
            return db;
        }
        // Settings are applied on every call, so reopening a closed connection uses the current
        // configuration.
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setDatabaseName(config.database);
        db.setUserName(config.user);
        // Empty: libpq looks in its password file.
        db.setPassword(password);
        // QPSQL takes options joined by ';'; sslrootcert is wrapped in single quotes, which is why
        // parse refuses quotes, backslashes, semicolons and controls in it.
        QString options = QStringLiteral("connect_timeout=%1;application_name=envconsole").arg(ConnectTimeoutS);
        if (!config.sslMode.isEmpty())
            options += QStringLiteral(";sslmode=") + config.sslMode;
        if (!config.sslRootCert.isEmpty())
            options += QStringLiteral(";sslrootcert='") + config.sslRootCert + QLatin1Char('\'');
        db.setConnectOptions(options);
        if (!db.open()) {
            *error = QStringLiteral("cannot reach the shared journal ") + config.display() + QStringLiteral(": ")
                     + sanitizeServerText(db.lastError().text());
            return db;
        }
        QSqlQuery q(db);
        // The session timeouts are set right after opening; if either SET fails the connection is
        // closed, so the caller sees !isOpen and the error.
        if (!q.exec(QStringLiteral("SET statement_timeout = %1").arg(StatementTimeoutMs))
            || !q.exec(QStringLiteral("SET lock_timeout = %1").arg(LockTimeoutMs))) {
            *error = failure(q.lastError());
            db.close();
        }
        return db;
    }

    // A console writes rows into the schema the administrator made; it
    // makes none itself.
    bool checkSchema(QSqlDatabase &db, QString *error)
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM envconsole_journal_schema")) || !q.next()) {
            // 42P01 is undefined_table: the version table is created only by migrate, so its
            // absence means no upgrade has ever run.
            if (q.lastError().nativeErrorCode() == QLatin1String("42P01"))
                *error = QStringLiteral("the shared journal %1 has no schema yet: an administrator runs "
                                        "envconsole --upgrade-journal-database %1")
                             .arg(config.display());
            else
                *error = failure(q.lastError());
            return false;
        }
        const int current = q.value(0).toInt();
        if (current < SchemaVersion) {
            *error = QStringLiteral("the shared journal's schema (version %1) is older than this console writes (%2): an "
                                    "administrator runs envconsole --upgrade-journal-database %3")
                         .arg(current)
                         .arg(SchemaVersion)
                         .arg(config.display());
            return false;
        }
        if (current > SchemaVersion) {
            *error = QStringLiteral("the shared journal's schema (version %1) is newer than this console knows (%2)")
                         .arg(current)
                         .arg(SchemaVersion);
            return false;
        }
        return true;
    }

    // All steps run in one transaction under a transaction-scoped advisory lock, released at
    // commit or rollback, so concurrent upgrades apply each step once.
    static bool migrate(QSqlDatabase &db, QString *error)
    {
        if (!db.transaction()) {
            *error = failure(db.lastError());
            return false;
        }
        QSqlQuery q(db);
        // Administrators running it together take turns.
        bool ok = q.exec(QStringLiteral("SET LOCAL client_min_messages = warning"))
                  && q.exec(QStringLiteral("SET LOCAL lock_timeout = 0")) && q.exec(QStringLiteral("SET LOCAL statement_timeout = 0"))
                  && q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(MigrationLockKey))
                  && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS envconsole_journal_schema ("
                                           "version integer PRIMARY KEY, applied_at timestamptz NOT NULL DEFAULT now())"))
                  && q.exec(QStringLiteral("SELECT coalesce(max(version), 0) FROM envconsole_journal_schema")) && q.next();
        // coalesce gives 0 on an empty version table, so every step runs.
        int current = ok ? q.value(0).toInt() : 0;
        if (ok && current > SchemaVersion) {
            *error = QStringLiteral("the shared journal's schema (version %1) is newer than this program knows (%2)")
                         .arg(current)
                         .arg(SchemaVersion);
            db.rollback();
            return false;
        }
        // With version 1 recorded, only step 2 runs and inserts version 2; once ok is false the
        // remaining steps are skipped and the transaction is rolled back below.
        for (const Migration &m : migrations()) {
            if (!ok || m.version <= current)
                continue;
            for (const QString &statement : m.statements)
                ok = ok && q.exec(statement);
            ok = ok && q.exec(QStringLiteral("INSERT INTO envconsole_journal_schema(version) VALUES (%1)").arg(m.version));
            if (ok)
                current = m.version;
        }
        // A failed commit reports the database's error; a failed statement reports the query's
        // error below.
        if (ok && !db.commit()) {
            *error = failure(db.lastError());
            db.rollback();
            return false;
        }
        if (!ok) {
            *error = QStringLiteral("cannot prepare the shared journal: ") + sanitizeServerText(q.lastError().text());
            db.rollback();
        }
        return ok;
    }

    // Closes both connections but leaves them registered, so open() can reuse them by name; the
    // destructor removes them.
    void close()
    {
        for (const QString &name : {writeName, listenName}) {
            if (!QSqlDatabase::contains(name))
                continue;
            QSqlDatabase::database(name, false).close();
        }
        connected = false;
    }

    bool shipSet(QSqlDatabase &db, QList<ReplicaRow> &rows, qsizetype begin, qsizetype end,
                 QHash<QString, qint64> &known, QList<RemoteAck> &found, QSqlError *failed);
    bool shipLegacyRaise(QSqlDatabase &db, ReplicaRow &row, QList<RemoteAck> &found, QSqlError *failed);
};

bool PostgresJournalReplica::upgradeSchema(const SharedJournalConfig &config, const QString &password, QString *error)
{
    // A name of its own, so an upgrade cannot disturb a replica's connections in the same process.
    const QString name = QStringLiteral("shared-journal-upgrade-%1").arg(++g_connectionSerial);
    bool ok = false;
    {
        // The inner block ends every QSqlDatabase handle to the name before removeDatabase, which
        // Qt expects when removing a connection.
        Private p;
        p.config = config;
        p.password = password;
        QSqlDatabase db = p.open(name, error);
        ok = db.isOpen() && Private::migrate(db, error);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

PostgresJournalReplica::PostgresJournalReplica(SharedJournalConfig config, QString password, QString operatorName)
    : d(std::make_unique<Private>())
{
    d->config = std::move(config);
    d->password = std::move(password);
    d->operatorName = std::move(operatorName);
    // Both names share one serial: serial 3 gives "shared-journal-3" and
    // "shared-journal-listen-3".
    const int serial = ++g_connectionSerial;
    d->writeName = QStringLiteral("shared-journal-%1").arg(serial);
    d->listenName = QStringLiteral("shared-journal-listen-%1").arg(serial);
}

PostgresJournalReplica::~PostgresJournalReplica()
{
    // Connections are closed before their names are removed from the registry.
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
    // Unlike connect, this probes connections believed to be up, so a server lost while idle is
    // found before the next use.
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
    // Order matters: the write connection opens first and the schema is checked before the listen
    // connection is made; any failure closes both, so connected is never true with only one of
    // them.
    if (d->connected)
        return true;
    QSqlDatabase w = d->open(d->writeName, error);
    if (!w.isOpen())
        return false;
    if (!d->checkSchema(w, error)) {
        d->close();
        return false;
    }
    QSqlDatabase l = d->open(d->listenName, error);
    if (!l.isOpen()) {
        d->close();
        return false;
    }
    QSqlDriver *driver = l.driver();
    // The named connection's driver object is kept across close and reopen, so without removing
    // earlier handlers each reconnect would add another and report every id once per handler.
    QObject::disconnect(driver, &QSqlDriver::notification, nullptr, nullptr);
    // The driver is the context object, so the handler goes away with it; notifications on other
    // channels, non-numeric payloads and ids of zero or less are dropped.
    QObject::connect(driver, &QSqlDriver::notification, driver,
                     [this](const QString &name, QSqlDriver::NotificationSource, const QVariant &payload) {
                         if (name != QLatin1String(NotifyChannel) || !onRemoteAck)
                             return;
                         bool ok = false;
                         const qint64 id = payload.toString().toLongLong(&ok);
                         if (ok && id > 0)
                             onRemoteAck(id);
                     });
    // subscribeToNotification issues LISTEN on the listen connection; failure leaves nothing open.
    if (!driver->subscribeToNotification(QLatin1String(NotifyChannel))) {
        *error = QStringLiteral("cannot listen on the shared journal: ") + sanitizeServerText(driver->lastError().text());
        d->close();
        return false;
    }
    // Set only here, after both connections and the subscription exist.
    d->connected = true;
    ++d->generation;
    return true;
}

namespace {

// Reads three consecutive columns from first on: acknowledgement time in ms, console and operator.
// Called with first 1 when column 0 is the id, and with 2 in shipSet, where columns 0 and 1 are
// the row index and the id.
RemoteAck remoteAckOf(const QSqlQuery &q, int first, qint64 id)
{
    RemoteAck a;
    a.sharedId = id;
    a.time = QDateTime::fromMSecsSinceEpoch(q.value(first).toLongLong());
    a.console = q.value(first + 1).toString();
    a.operatorName = q.value(first + 2).toString();
    return a;
}

// A raised row of an episode the shared journal does not know yet.
bool needsRow(const ReplicaRow &row)
{
    const JournalEntry &e = row.entry;
    // A row with repeats 3 is a repeat of an existing alarm and does not qualify; neither does a
    // row already linked or one without an episode.
    return e.event == JournalEvent::Raised && row.sharedId == 0 && e.repeats <= 1 && !e.episode.isEmpty();
}

QString identityOf(const ReplicaRow &row)
{
    // The same four parts as the open-key unique index, joined by newlines; ship uses it to end a
    // set before a second first-raising of one key.
    return row.host + QLatin1Char('\n') + deviceKey(row.entry) + QLatin1Char('\n') + alarmKindName(row.entry.kind)
           + QLatin1Char('\n') + shareableText(row.entry.condition);
}

} // namespace

// Journalled before conditions existed: the row of the same text raised
// within the join window (or, standing, the latest one not cleared before).
bool PostgresJournalReplica::Private::shipLegacyRaise(QSqlDatabase &db, ReplicaRow &row, QList<RemoteAck> &found,
                                                      QSqlError *failed)
{
    const JournalEntry &e = row.entry;
    // Legacy rows carry an empty condition, so they fall outside the open-key index and need a
    // lock of their own.
    const qint64 t = e.time.toMSecsSinceEpoch();
    const QString kind = alarmKindName(e.kind);
    const QString device = shareableText(e.device);
    const QString message = shareableText(e.message);
    QSqlQuery q(db);
    // Transaction-scoped advisory lock on a hash of host, device, kind and message: consoles
    // shipping the same legacy alarm take turns over the look-up and insert, and the lock goes
    // with the set's commit or rollback.
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(hashtextextended(?::text, 0))"));
    q.addBindValue(QString(row.host + QLatin1Char('\n') + device + QLatin1Char('\n') + kind + QLatin1Char('\n') + message));
    if (!q.exec()) {
        *failed = q.lastError();
        return false;
    }
    // Standing: the latest row raised no later than t plus the window and not cleared before t.
    // Otherwise the row raised within the window either side of t closest to t; with one raised
    // half a window before t and one a quarter window after, the latter wins.
    if (e.standing) {
        q.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                                 "WHERE host = ? AND device = ? AND kind = ? AND message = ? AND condition = '' "
                                 "AND raised_ms <= ?::bigint AND (cleared_ms IS NULL OR cleared_ms >= ?::bigint) "
                                 "ORDER BY raised_ms DESC LIMIT 1"));
        for (const QVariant &v : {QVariant(row.host), QVariant(device), QVariant(kind), QVariant(message),
                                  QVariant(t + JoinWindowMs), QVariant(t)})
            q.addBindValue(v);
    } else {
        q.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                                 "WHERE host = ? AND device = ? AND kind = ? AND message = ? AND condition = '' "
                                 "AND raised_ms BETWEEN ?::bigint AND ?::bigint "
                                 "AND (cleared_ms IS NULL OR cleared_ms >= ?::bigint) "
                                 "ORDER BY abs(raised_ms - ?::bigint) LIMIT 1"));
        for (const QVariant &v : {QVariant(row.host), QVariant(device), QVariant(kind), QVariant(message),
                                  QVariant(t - JoinWindowMs), QVariant(t + JoinWindowMs), QVariant(t), QVariant(t)})
            q.addBindValue(v);
    }
    if (!q.exec()) {
        *failed = q.lastError();
        return false;
    }
    // Joining an existing row; if it is already acknowledged elsewhere, that acknowledgement goes
    // back to the caller.
    if (q.next()) {
        row.sharedId = q.value(0).toLongLong();
        if (!q.value(1).isNull())
            found.append(remoteAckOf(q, 1, row.sharedId));
        return true;
    }
    // condition stays at its default, keeping the row out of the open-key index; ON CONFLICT DO
    // NOTHING meets version 1's unique identity, and then RETURNING yields no row.
    q.prepare(QStringLiteral("INSERT INTO envconsole_alarm (host, device, device_id, kind, message, raised_ms, "
                             "first_console, repeats, last_ms) VALUES (?, ?, ?, ?, ?, ?::bigint, ?, 1, ?::bigint) "
                             "ON CONFLICT DO NOTHING RETURNING id"));
    for (const QVariant &v : {QVariant(row.host), QVariant(device), QVariant(deviceKey(e)), QVariant(kind),
                              QVariant(message), QVariant(t), QVariant(shareableText(e.console)), QVariant(t)})
        q.addBindValue(v);
    if (!q.exec()) {
        *failed = q.lastError();
        return false;
    }
    if (q.next()) {
        row.sharedId = q.value(0).toLongLong();
        return true;
    }
    // The very same alarm is there already (it cleared before this
    // console's copy arrived): the same row all the same.
    q.prepare(QStringLiteral("SELECT id, acked_ms, acked_console, acked_operator FROM envconsole_alarm "
                             "WHERE host = ? AND device = ? AND kind = ? AND message = ? AND raised_ms = ?::bigint"));
    for (const QVariant &v : {QVariant(row.host), QVariant(device), QVariant(kind), QVariant(message), QVariant(t)})
        q.addBindValue(v);
    if (!q.exec()) {
        *failed = q.lastError();
        return false;
    }
    // If the conflicting row is not seen either, sharedId stays 0 and the function still reports
    // success.
    if (q.next()) {
        row.sharedId = q.value(0).toLongLong();
        if (!q.value(1).isNull())
            found.append(remoteAckOf(q, 1, row.sharedId));
    }
    return true;
}

// Rows [begin, end) in one transaction and a handful of statements: new
// alarms inserted together (a row of the same open alarm already there is
// joined), then repeats and clearings folded per shared row, then
// acknowledgements. The caller cuts sets so that no key is raised twice in
// one.
bool PostgresJournalReplica::Private::shipSet(QSqlDatabase &db, QList<ReplicaRow> &rows, qsizetype begin, qsizetype end,
                                              QHash<QString, qint64> &known, QList<RemoteAck> &found, QSqlError *failed)
{
    if (!db.transaction()) {
        *failed = db.lastError();
        return false;
    }
    QList<RemoteAck> foundHere;
    // Works on a copy of the episode map, written back only after commit, so a rolled-back set
    // leaves it as before.
    QHash<QString, qint64> knownHere = known;
    // A set rolled back found no rows: it may be sent again, row by row.
    QList<qint64> before;
    for (qsizetype i = begin; i < end; ++i)
        before.append(rows.at(i).sharedId);
    // Rolls back and restores each row's earlier sharedId, since ids learned inside the failed
    // transaction refer to rows that were not kept.
    auto fail = [&](const QSqlError &e) {
        *failed = e;
        db.rollback();
        for (qsizetype i = begin; i < end; ++i)
            rows[i].sharedId = before.at(i - begin);
        return false;
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);

    // New alarms with a condition: one insert, one look-up.
    QJsonArray fresh;
    for (qsizetype i = begin; i < end; ++i) {
        ReplicaRow &row = rows[i];
        // Takes the id an earlier row of the same episode found, in this set or an earlier one.
        if (row.sharedId == 0 && !row.entry.episode.isEmpty())
            row.sharedId = knownHere.value(row.entry.episode);
        // Only first raisings with a condition go to the bulk insert; legacy raisings without one
        // are handled one by one in the loop below.
        if (!needsRow(row) || row.entry.condition.isEmpty())
            continue;
        const JournalEntry &e = row.entry;
        // "i" is the row's index in rows, so the look-up's answer can be mapped back to the row.
        fresh.append(QJsonObject{{QStringLiteral("i"), int(i)},
                                 {QStringLiteral("host"), shareableText(row.host)},
                                 {QStringLiteral("device_id"), deviceKey(e)},
                                 {QStringLiteral("device"), shareableText(e.device)},
                                 {QStringLiteral("kind"), alarmKindName(e.kind)},
                                 {QStringLiteral("cond"), shareableText(e.condition)},
                                 {QStringLiteral("message"), shareableText(e.message)},
                                 {QStringLiteral("t"), double(e.time.toMSecsSinceEpoch())},
                                 {QStringLiteral("console"), shareableText(e.console)}});
    }
    if (!fresh.isEmpty()) {
        const QString set = json(fresh);
        // In key order, so that consoles inserting together take the index's
        // locks in one order.
        q.prepare(QStringLiteral(
            "INSERT INTO envconsole_alarm (host, device_id, device, kind, condition, message, raised_ms, first_console, "
            "repeats, last_ms) SELECT host, device_id, device, kind, cond, message, t, console, 1, t "
            "FROM json_to_recordset(?::json) AS x(i int, host text, device_id text, device text, kind text, cond text, "
            "message text, t bigint, console text) ORDER BY host, device_id, kind, cond ON CONFLICT DO NOTHING"));
        // ON CONFLICT DO NOTHING without a target absorbs conflicts on either unique index; the
        // look-up below then finds the surviving row, whoever inserted it.
        q.addBindValue(set);
        if (!q.exec())
            return fail(q.lastError());
        // A statement of its own: it sees what another console committed
        // while this insert waited on the same key.
        q.prepare(QStringLiteral(
            "SELECT x.i, a.id, a.acked_ms, a.acked_console, a.acked_operator "
            "FROM json_to_recordset(?::json) AS x(i int, host text, device_id text, kind text, cond text) "
            "JOIN envconsole_alarm a ON a.host = x.host AND a.device_id = x.device_id AND a.kind = x.kind "
            "AND a.condition = x.cond WHERE a.condition <> '' AND (a.cleared_ms IS NULL OR a.acked_ms IS NULL)"));
        q.addBindValue(set);
        if (!q.exec())
            return fail(q.lastError());
        // The join keeps the index's predicate, so at most one open row matches each key; a row
        // whose open match is gone gets no id here and is skipped in the loop below.
        while (q.next()) {
            const qsizetype i = q.value(0).toInt();
            // Indices outside [begin, end) are ignored.
            if (i < begin || i >= end)
                continue;
            ReplicaRow &row = rows[i];
            row.sharedId = q.value(1).toLongLong();
            // Later rows of the episode, in this set and later sets, join the same shared row.
            knownHere.insert(row.entry.episode, row.sharedId);
            if (!q.value(2).isNull())
                foundHere.append(remoteAckOf(q, 2, row.sharedId));
        }
    }

    // Then, in order: older rows' raisings, and every row of an episode
    // whose shared row is now known.
    QHash<qint64, QJsonObject> changes;   // shared id -> folded repeat and clearing
    // Ids in order of first appearance; sorted before the update.
    QList<qint64> changeOrder;
    QJsonArray acks;
    QSet<qint64> ackedHere;
    for (qsizetype i = begin; i < end; ++i) {
        ReplicaRow &row = rows[i];
        const JournalEntry &e = row.entry;
        if (row.sharedId == 0 && !e.episode.isEmpty())
            row.sharedId = knownHere.value(e.episode);
        // Still unlinked after the look-up, so a first raising with a condition waits; one without
        // a condition goes the legacy way.
        if (needsRow(row)) {
            if (!e.condition.isEmpty())
                continue;   // its row was not found: another console closed it meanwhile; next pass
            QSqlError legacy;
            if (!shipLegacyRaise(db, row, foundHere, &legacy))
                return fail(legacy);
            if (row.sharedId != 0)
                knownHere.insert(e.episode, row.sharedId);
            continue;
        }
        if (row.sharedId == 0)
            continue;   // its first raising never reached the queue
        const qint64 t = e.time.toMSecsSinceEpoch();
        if (e.event == JournalEvent::Raised) {
            // The first raising itself, already inserted or joined above.
            if (e.repeats <= 1)
                continue;   // a raising that joined
            if (!changes.contains(row.sharedId))
                changeOrder.append(row.sharedId);
            // Folds every repeat of one shared row into one entry: repeats 2 at 5000 ms and 3 at
            // 9000 ms give rep 3 and lr 9000.
            QJsonObject &c = changes[row.sharedId];
            c[QStringLiteral("id")] = double(row.sharedId);
            c[QStringLiteral("rep")] = std::max(c.value(QStringLiteral("rep")).toInt(), e.repeats);
            c[QStringLiteral("lr")] = std::max(c.value(QStringLiteral("lr")).toDouble(), double(t));
        } else if (e.event == JournalEvent::Cleared) {
            if (!changes.contains(row.sharedId))
                changeOrder.append(row.sharedId);
            // Only the latest clearing of the row in this set is kept.
            QJsonObject &c = changes[row.sharedId];
            c[QStringLiteral("id")] = double(row.sharedId);
            c[QStringLiteral("clr")] = std::max(c.value(QStringLiteral("clr")).toDouble(), double(t));
        } else if (e.event == JournalEvent::Acknowledged && !ackedHere.contains(row.sharedId)) {
            ackedHere.insert(row.sharedId);
            acks.append(QJsonObject{{QStringLiteral("id"), double(row.sharedId)},
                                    {QStringLiteral("t"), double(t)},
                                    {QStringLiteral("console"), shareableText(e.console)}});
        }
    }
    if (!changes.isEmpty()) {
        // Sorted by id, so that, as with the insert, every console takes the rows in one order.
        std::sort(changeOrder.begin(), changeOrder.end());
        QJsonArray set;
        for (qint64 id : std::as_const(changeOrder))
            set.append(changes.value(id));
        // A clearing at or after the latest repeat stands; a repeat after
        // the clearing opens the row again (unless it was acknowledged: an
        // acknowledged alarm that came back is another row's business).
        q.prepare(QStringLiteral(
            "UPDATE envconsole_alarm a SET repeats = greatest(a.repeats, coalesce(x.rep, 1)), "
            "last_ms = greatest(a.last_ms, coalesce(x.lr, a.last_ms)), "
            "cleared_ms = CASE WHEN x.clr IS NOT NULL AND x.clr >= coalesce(x.lr, 0) "
            "THEN greatest(coalesce(a.cleared_ms, 0), x.clr) "
            "WHEN x.lr IS NOT NULL AND a.acked_ms IS NULL AND a.cleared_ms < x.lr THEN NULL ELSE a.cleared_ms END "
            "FROM json_to_recordset(?::json) AS x(id bigint, rep integer, lr bigint, clr bigint) WHERE a.id = x.id"));
        // clr 9000 with lr 8000 sets cleared_ms to at least 9000; lr 9500 alone on an
        // unacknowledged row cleared at 9000 reopens it. A clearing with no repeat in the set
        // always stands; a row never cleared keeps NULL, since the comparison with NULL is not
        // true.
        q.addBindValue(json(set));
        if (!q.exec())
            return fail(q.lastError());
    }
    if (!acks.isEmpty()) {
        // Only the first acknowledgement is announced; NOTIFY is sent when
        // the transaction commits, so nobody hears of a row that is not
        // there. Who it was is the role the server authenticated, beside
        // the names the console states.
        q.prepare(QStringLiteral(
            "WITH x AS (SELECT * FROM json_to_recordset(?::json) AS x(id bigint, t bigint, console text) ORDER BY id), "
            "u AS (UPDATE envconsole_alarm a SET acked_ms = x.t, acked_console = x.console, acked_operator = ?, "
            "acked_role = session_user FROM x WHERE a.id = x.id AND a.acked_ms IS NULL RETURNING a.id) "
            "SELECT pg_notify(?, id::text) FROM u"));
        // The acked_ms IS NULL guard keeps whichever console committed first; pg_notify runs only
        // for rows this statement updated. The operator is this replica's, not taken from the
        // entry.
        q.addBindValue(json(acks));
        q.addBindValue(shareableText(operatorName));
        q.addBindValue(QLatin1String(NotifyChannel));
        if (!q.exec())
            return fail(q.lastError());
    }
    // Releases the statement's result before commit.
    q.finish();
    if (!db.commit())
        return fail(db.lastError());
    // The episode map and the acknowledgements found reach the caller only after a commit.
    known = knownHere;
    found.append(foundHere);
    return true;
}

bool PostgresJournalReplica::ship(QList<ReplicaRow> &rows, QList<RemoteAck> *acked, QString *error)
{
    // Connects only when not connected; a server lost since then shows up as an error of the first
    // set.
    if (!d->connected && !connect(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(d->writeName, false);
    QList<RemoteAck> found;
    // Rows of one episode share the row its raising found, across sets too.
    QHash<QString, qint64> known;
    qsizetype begin = 0;
    while (begin < rows.size()) {
        // A set ends before a second raising of one key: the first alarm's
        // row must be written (and perhaps closed) before the next looks.
        QSet<QString> keys;
        qsizetype end = begin;
        // A set holds at most SetSize rows.
        while (end < rows.size() && end - begin < SetSize) {
            const ReplicaRow &row = rows.at(end);
            // Only unlinked first raisings with a condition and an unknown episode count: raise,
            // clear and raise again of one key end the set before the second raising, so the first
            // row's insert and clearing commit before the second looks for an open row.
            if (row.sharedId == 0 && needsRow(row) && !row.entry.condition.isEmpty()
                && known.value(row.entry.episode) == 0) {
                const QString key = identityOf(row);
                if (keys.contains(key))
                    break;
                keys.insert(key);
            }
            ++end;
        }
        QSqlError failed;
        if (d->shipSet(db, rows, begin, end, known, found, &failed)) {
            begin = end;
            continue;
        }
        // On a failure other than content, the connections close and the error returns; sets
        // already committed keep their ids.
        if (!refusedForContent(failed)) {
            *error = failure(failed);
            d->close();
            return false;
        }
        // Something in the set is refused: row by row, setting aside
        // what the server will never take.
        for (qsizetype i = begin; i < end; ++i) {
            QSqlError one;
            if (d->shipSet(db, rows, i, i + 1, known, found, &one))
                continue;
            if (!refusedForContent(one)) {
                *error = failure(one);
                d->close();
                return false;
            }
            // The failed single-row set already restored this row's id; the reason is sanitized
            // for display.
            rows[i].refused = true;
            rows[i].refusal = sanitizeServerText(one.text());
        }
        begin = end;
    }
    // acked may be null here; acknowledgements found are then dropped.
    if (acked)
        acked->append(found);
    return true;
}

bool PostgresJournalReplica::acknowledged(const QList<qint64> &ids, QList<RemoteAck> *acked, QString *error)
{
    // An empty list returns success without connecting.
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
    // A PostgreSQL array literal bound as text and cast: ids 4 and 7 become "{4,7}".
    q.addBindValue(QString(QLatin1Char('{') + list.join(QLatin1Char(',')) + QLatin1Char('}')));
    if (!q.exec()) {
        *error = failure(q.lastError());
        d->close();
        return false;
    }
    // Only rows already acknowledged come back; acked must not be null once ids is non-empty.
    while (q.next())
        acked->append(remoteAckOf(q, 1, q.value(0).toLongLong()));
    return true;
}

std::optional<QList<PostgresJournalReplica::SharedRow>> PostgresJournalReplica::rowsOf(const QString &host, QString *error)
{
    // Probes the connections first, so a server lost while idle is reconnected before reading.
    if (!check(error))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(d->writeName, false));
    q.setForwardOnly(true);
    // Column 6 is a boolean for "cleared"; acknowledgement fields come back empty rather than
    // null; ordered by id, so in order of insertion.
    q.prepare(QStringLiteral("SELECT id, device, kind, message, raised_ms, repeats, cleared_ms IS NOT NULL, "
                             "coalesce(acked_console, ''), coalesce(acked_operator, ''), coalesce(acked_role, ''), condition "
                             "FROM envconsole_alarm WHERE host = ? ORDER BY id"));
    q.addBindValue(host);
    if (!q.exec()) {
        *error = sanitizeServerText(q.lastError().text());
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
        r.ackedRole = q.value(9).toString();
        r.condition = q.value(10).toString();
        rows.append(r);
    }
    return rows;
}

bool PostgresJournalReplica::unacknowledgedByHost(QHash<QString, int> *counts, QString *error)
{
    // connect returns at once when already connected, without probing as check does.
    if (!connect(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(d->writeName, false));
    if (!q.exec(QStringLiteral("SELECT host, count(*) FROM envconsole_alarm WHERE acked_ms IS NULL GROUP BY host"))) {
        *error = failure(q.lastError());
        d->close();
        return false;
    }
    // counts is cleared only after the query succeeds; hosts with no unacknowledged rows are
    // absent from it, cleared rows included in the count.
    counts->clear();
    while (q.next())
        counts->insert(q.value(0).toString(), q.value(1).toInt());
    return true;
}
