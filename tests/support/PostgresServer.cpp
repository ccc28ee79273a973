#include "PostgresServer.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QVersionNumber>

#include <pwd.h>
#include <unistd.h>

namespace {

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// The account the server runs as when the tests run as root.
const char *serverUser()
{
    return "postgres";
}

} // namespace

PostgresServer::PostgresServer() : _bin(binDir()) {}

PostgresServer::~PostgresServer()
{
    if (_running)
        stop();
}

QString PostgresServer::binDir()
{
    const QString given = qEnvironmentVariable("ENVCONSOLE_PG_BIN");
    if (!given.isEmpty())
        return QFileInfo::exists(given + QStringLiteral("/pg_ctl")) ? given : QString();
    QString best;
    QVersionNumber bestVersion;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(entry) + QStringLiteral("/bin");
        const QVersionNumber v = QVersionNumber::fromString(entry);
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && QFileInfo::exists(bin + QStringLiteral("/pg_ctl"))
            && (best.isEmpty() || v > bestVersion)) {
            best = bin;
            bestVersion = v;
        }
    }
    return best;
}

QString PostgresServer::uri(const QString &database) const
{
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user(), host()).arg(_port).arg(database);
}

bool PostgresServer::run(const QString &program, const QStringList &args, bool asServerUser, QString *error, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(_dir->path());
    if (asServerUser && runningAsRoot()) {
        p.setProgram(QStringLiteral("runuser"));
        p.setArguments(QStringList{QStringLiteral("-u"), QLatin1String(serverUser()), QStringLiteral("--"), program} + args);
    } else {
        p.setProgram(program);
        p.setArguments(args);
    }
    p.start();
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QFileInfo(program).fileName() + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAll()).right(2000);
        return false;
    }
    return true;
}

bool PostgresServer::start(QString *error)
{
    if (_running)
        return true;
    if (_bin.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) in /usr/lib/postgresql/*/bin");
        return false;
    }
    if (!_initialised) {
        _dir = std::make_unique<QTemporaryDir>();
        if (!_dir->isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        if (runningAsRoot()) {
            const passwd *pw = ::getpwnam(serverUser());
            if (!pw) {
                *error = QStringLiteral("running as root and there is no \"postgres\" account to run the server as");
                return false;
            }
            if (::chown(QFile::encodeName(_dir->path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *error = QStringLiteral("cannot hand the temporary folder to the postgres account");
                return false;
            }
        }
        QDir(_dir->path()).mkdir(QStringLiteral("sock"));
        if (runningAsRoot()) {
            const passwd *pw = ::getpwnam(serverUser());
            if (::chown(QFile::encodeName(_dir->path() + QStringLiteral("/sock")).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                *error = QStringLiteral("cannot hand the socket folder to the postgres account");
                return false;
            }
        }
        if (!run(_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), _dir->path() + QStringLiteral("/data"), QStringLiteral("-U"), user(),
                  QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync")},
                 true, error))
            return false;
        // A port nobody listens on now; the server takes it a moment later.
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) {
            *error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        _port = probe.serverPort();
        probe.close();
        _initialised = true;
    }
    const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off -c max_connections=50")
                                .arg(_port)
                                .arg(_dir->path() + QStringLiteral("/sock"));
    if (!run(_bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), _dir->path() + QStringLiteral("/data"), QStringLiteral("-l"),
              _dir->path() + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"),
              QStringLiteral("-o"), options, QStringLiteral("start")},
             true, error))
        return false;
    _running = true;
    return true;
}

bool PostgresServer::stop(QString *error)
{
    if (!_running)
        return true;
    const bool ok = run(_bin + QStringLiteral("/pg_ctl"),
                        {QStringLiteral("-D"), _dir->path() + QStringLiteral("/data"), QStringLiteral("-m"),
                         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("120"),
                         QStringLiteral("stop")},
                        true, error);
    _running = !ok;
    return ok;
}

bool PostgresServer::createDatabase(const QString &name, QString *error)
{
    return run(_bin + QStringLiteral("/createdb"),
               {QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(_port), QStringLiteral("-U"), user(), name},
               false, error);
}
