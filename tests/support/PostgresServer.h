#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A throwaway PostgreSQL server for one test program: a cluster made by
// initdb in a temporary folder, listening on a free port of 127.0.0.1 only,
// trusting local connections, stopped and removed with the object. Started
// as the "postgres" system user when the tests run as root (the server
// refuses to run as root).
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();

    // The folder with initdb and pg_ctl ($ENVCONSOLE_PG_BIN, else the newest
    // /usr/lib/postgresql/N/bin); empty when there is none.
    static QString binDir();

    // initdb (once) and start; false with `error` when it cannot.
    bool start(QString *error);
    // A fast shutdown; start() brings the same cluster back on the same port.
    bool stop(QString *error = nullptr);
    bool isRunning() const { return _running; }

    // A new empty database; false with `error` when it cannot be made.
    bool createDatabase(const QString &name, QString *error);

    int port() const { return _port; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString user() const { return QStringLiteral("envtest"); }
    QString uri(const QString &database) const;

private:
    bool run(const QString &program, const QStringList &args, bool asServerUser, QString *error, int timeoutMs = 120000);

    std::unique_ptr<QTemporaryDir> _dir;
    QString _bin;
    int _port = 0;
    bool _initialised = false;
    bool _running = false;
};
