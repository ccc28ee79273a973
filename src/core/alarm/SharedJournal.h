#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "alarm/AlarmTypes.h"

class SecretStore;

class AlarmJournal;

// Where a control room keeps the journal its consoles share: the
// deployment file's "journalDatabase", a libpq URI
// "postgresql://USER@HOST:PORT/DB?sslmode=verify-full&sslrootcert=/path/ca.crt".
// A password never comes from there (the file is readable by anyone who can
// read the program's folder): it comes from the credential store, or libpq
// finds it in its password file.
struct SharedJournalConfig
{
    QString user;
    QString host;
    int port = 5432;
    QString database;
    QString sslMode;       // "?sslmode=" when given
    QString sslRootCert;   // "&sslrootcert=": the authority the server's certificate must come from

    // The server proves who it is (its certificate is checked); anything
    // weaker lets whoever answers on the address take the journal.
    bool verified() const
    {
        return sslMode == QLatin1String("verify-full") || sslMode == QLatin1String("verify-ca");
    }

    // Nothing (with `error`) for text that is not such a URI, or that carries
    // a password.
    static std::optional<SharedJournalConfig> parse(const QString &uri, QString *error = nullptr);
    // The URI without anything secret: what logs and the window may show.
    QString display() const;
    // The credential store key of this database's password.
    QString secretKey() const;
};

// Shares `journal` on the database `uri` names (the deployment file's
// "journalDatabase"), with the password the credential store keeps under
// the config's secretKey(), if any. A URI that cannot be used is logged
// (never with a secret) and the journal stays this console's own.
QCoro::Task<void> shareJournal(SecretStore &secrets, AlarmJournal *journal, QString uri);
// The operator's login name, which an acknowledgement records.
QString operatorLoginName();
// A database's error text as a log line may carry it: one line, no control
// characters, nothing that looks like a password, bounded.
QString sanitizeServerText(const QString &text);
// An alarm's text as the shared journal takes it: the server refuses NUL in
// text and control characters are nobody's business there.
QString shareableText(const QString &text);
// The administrator's command: creates or upgrades the shared journal's
// schema (a role that may create tables); consoles only read and write rows.
bool upgradeSharedJournal(const QString &uri, const QString &password, QString *report);

// A shared row of the journal as another console acknowledged it.
struct RemoteAck
{
    qint64 sharedId = 0;
    QString console;
    QString operatorName;
    QDateTime time;
};

// One row the local journal waits to hand to the shared one.
struct ReplicaRow
{
    qint64 seq = 0;          // the local queue's order
    QString host;
    JournalEntry entry;      // its episode names the alarm
    qint64 sharedId = 0;     // the shared row of the episode, once known
    // Set by ship(): the server refused this row for what it holds (not for
    // being away). It is set aside rather than sent again.
    bool refused = false;
    QString refusal;
};

// The seam between the embedded journal and a shared one. The embedded
// journal stays the record of this console and its queue: every row it
// writes while a replica is set is also queued in the same file, and the
// queue is handed here in order until the replica has taken it. Everything
// here runs on the journal's worker thread and may block there (never on
// the window's).
class JournalReplica
{
public:
    virtual ~JournalReplica() = default;

    // Connects (and prepares the schema) when not connected; false with
    // `error` when the database cannot be reached.
    virtual bool connect(QString *error) = 0;
    // Connected, and the server still answers (connects afresh if not).
    virtual bool check(QString *error) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    // Counts connections made: a change means notices may have been missed.
    virtual int generation() const = 0;

    // Writes `rows` in their order, in sets of one transaction each: a raised row of a new
    // episode finds or makes its shared row and sets `sharedId`; a repeat,
    // a clearing and an acknowledgement change the row `sharedId` names (a
    // row without one is skipped). Writing the same rows again changes
    // nothing more, so a batch whose answer was lost may simply be sent
    // again. Shared rows that turn out to be acknowledged already (by
    // another console) are added to `acked`. A row the server refuses for
    // its content is marked `refused` and the others are written all the
    // same (true); false only when the server cannot be used now.
    virtual bool ship(QList<ReplicaRow> &rows, QList<RemoteAck> *acked, QString *error) = 0;

    // Of `ids`, those another console has acknowledged.
    virtual bool acknowledged(const QList<qint64> &ids, QList<RemoteAck> *acked, QString *error) = 0;

    // How many alarms of each host nobody has acknowledged yet, keyed by the
    // host key the rows were shipped with. False when the journal cannot
    // tell (then each console's own file has to).
    virtual bool unacknowledgedByHost(QHash<QString, int> *counts, QString *error)
    {
        Q_UNUSED(counts);
        Q_UNUSED(error);
        return false;
    }

    // Called (on the worker thread) when another console announces an
    // acknowledgement.
    std::function<void(qint64 sharedId)> onRemoteAck;
};

// The shared journal on PostgreSQL. The administrator's command creates and
// upgrades the schema (upgradeSchema); a console needs only rights on rows
// and refuses a schema it does not know. One row per alarm, keyed by host,
// device id, kind and the language-free condition while that alarm is open
// (not both cleared and acknowledged); rows of alarms journalled before
// conditions existed keep the older key of text and time. Acknowledgements
// are written to the row with the role the server authenticated and
// announced with NOTIFY, which every console LISTENs for.
class PostgresJournalReplica : public JournalReplica
{
public:
    // The schema version this console writes.
    static constexpr int SchemaVersion = 2;
    // Consoles on one host receive the same push a few milliseconds apart
    // and each stamps it with its own clock: a raised row within this of an
    // open shared row with the same key text is that alarm. A standing
    // alarm (JournalEntry::standing, read from the host's state rather than
    // pushed) is stamped whenever a console happened to start: it is the
    // open shared row with the same key text whatever that row's time, and
    // only an alarm that cleared before makes a new row.
    static constexpr int JoinWindowMs = 3000;
    // The server is a peer that may stall: no statement, and no wait for a
    // lock, holds the shipping thread longer than these.
    static constexpr int ConnectTimeoutS = 2;
    static constexpr int StatementTimeoutMs = 5000;
    static constexpr int LockTimeoutMs = 1500;
    // Rows per transaction.
    static constexpr int SetSize = 1000;
    static const char *const NotifyChannel;

    PostgresJournalReplica(SharedJournalConfig config, QString password, QString operatorName);
    ~PostgresJournalReplica() override;

    bool connect(QString *error) override;
    bool check(QString *error) override;
    void disconnect() override;
    bool isConnected() const override;
    int generation() const override;
    bool ship(QList<ReplicaRow> &rows, QList<RemoteAck> *acked, QString *error) override;
    bool acknowledged(const QList<qint64> &ids, QList<RemoteAck> *acked, QString *error) override;
    bool unacknowledgedByHost(QHash<QString, int> *counts, QString *error) override;

    // Creates or upgrades the schema; for a role that may create tables.
    static bool upgradeSchema(const SharedJournalConfig &config, const QString &password, QString *error);

    // Test and benchmark access: the shared rows of a host.
    struct SharedRow
    {
        qint64 id = 0;
        QString device;
        QString kind;
        QString message;
        qint64 raisedMs = 0;
        int repeats = 1;
        bool cleared = false;
        QString ackedConsole;
        QString ackedOperator;
        QString ackedRole;
        QString condition;
    };
    std::optional<QList<SharedRow>> rowsOf(const QString &host, QString *error);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
