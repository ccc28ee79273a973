// hostsim: a simulated monitoring host (and cloud relay) for demos and for
// testing the console against a live peer. See README.md for the commands.

#include "HostSimulator.h"
#include "modules/SettingsModule.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void printLine(const QString &line)
{
    // One line per event, flushed at once: a test that starts hostsim as a
    // process reads stdout line by line and must not wait for a buffer.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Control commands, one per line on stdin.
class CommandReader : public QObject
{
public:
    // The notifier watches descriptor 0 from the Qt event loop, so commands run between network
    // events without a reader thread; it is a child of this reader and is deleted with it.
    CommandReader(HostSimulator *sim, QObject *parent)
        : QObject(parent), _sim(sim), _notifier(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
    {
        connect(_notifier, &QSocketNotifier::activated, this, &CommandReader::readAvailable);
    }

private:
    // Reads at most 4096 bytes per wake-up into _buffer and runs only complete lines; a trailing
    // partial line waits for more input. Example: chunks "mode slo" and then "w 500\nquit\n" run
    // "mode slow 500" and "quit" on the second wake-up.
    void readAvailable()
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of file (0) and read errors (negative) both disable the notifier, since a closed
        // descriptor keeps reporting itself readable and would fire again on every loop pass.
        if (n <= 0) {
            // stdin closed: keep running, controlled by the API or signals only
            _notifier->setEnabled(false);
            return;
        }
        _buffer.append(chunk, int(n));
        qsizetype end;
        while ((end = _buffer.indexOf('\n')) >= 0) {
            // Trimming also strips a CR, so CRLF input works; blank lines are skipped without any
            // reply.
            const QString line = QString::fromUtf8(_buffer.left(end)).trimmed();
            _buffer.remove(0, end + 1);
            if (!line.isEmpty())
                execute(line);
        }
    }

    // The verb is the first space-separated word and rest is everything after it, trimmed. Errors
    // return early with one "ERR ..." line and successes fall through to the "OK <line>" echo,
    // except password, which answers on its own; so each executed line gets exactly one reply
    // line.
    void execute(const QString &line)
    {
        const QString verb = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
        if (verb == QLatin1String("mode")) {
            const QString mode = rest.section(QLatin1Char(' '), 0, 0);
            if (mode == QLatin1String("normal"))
                _sim->setHttpMode(HostSimulator::Mode::Normal);
            else if (mode == QLatin1String("unreachable"))
                _sim->setHttpMode(HostSimulator::Mode::Unreachable);
            else if (mode == QLatin1String("garbled"))
                _sim->setHttpMode(HostSimulator::Mode::Garbled);
            else if (mode == QLatin1String("slow"))
                _sim->setHttpMode(HostSimulator::Mode::Slow, rest.section(QLatin1Char(' '), 1, 1).toInt());
            else
                return reply(QStringLiteral("ERR unknown mode: ") + mode);
        } else if (verb == QLatin1String("pings")) {
            if (rest != QLatin1String("on") && rest != QLatin1String("off"))
                return reply(QStringLiteral("ERR pings on|off"));
            _sim->setAnswerPings(rest == QLatin1String("on"));
        } else if (verb == QLatin1String("close")) {
            bool ok = false;
            // Example: "close 1000 bye" closes with code 1000 and reason "bye"; with only a code
            // the reason is empty.
            const int code = rest.section(QLatin1Char(' '), 0, 0).toInt(&ok);
            if (!ok)
                return reply(QStringLiteral("ERR close <code> [reason]"));
            _sim->closeAllPushClients(code, rest.section(QLatin1Char(' '), 1));
        } else if (verb == QLatin1String("drop")) {
            _sim->dropAllPushClients();
        } else if (verb == QLatin1String("pushlink")) {
            if (rest != QLatin1String("up") && rest != QLatin1String("down"))
                return reply(QStringLiteral("ERR pushlink up|down"));
            _sim->setPushLinkUp(rest == QLatin1String("up"));
        } else if (verb == QLatin1String("alarm")) {
            const QString id = rest.section(QLatin1Char(' '), 0, 0);
            const QString message = rest.section(QLatin1Char(' '), 1).trimmed();
            if (id.isEmpty() || message.isEmpty())
                return reply(QStringLiteral("ERR alarm <device id> <message>"));
            if (_sim->raiseAlarm(id, message) < 0)
                return reply(QStringLiteral("ERR no such device: ") + id);
        } else if (verb == QLatin1String("push")) {
            // Only a JSON object counts as a sample; arrays, invalid JSON and plain words are
            // pushed as raw text.
            const QJsonDocument doc = QJsonDocument::fromJson(rest.toUtf8());
            if (doc.isObject())
                _sim->pushSample(doc.object());
            else
                _sim->pushText(rest);
        } else if (verb == QLatin1String("password")) {
            const QString state = rest.section(QLatin1Char(' '), 0, 0);
            const QString password = rest.section(QLatin1Char(' '), 1);
            // The password is everything after the first space, so it may contain spaces; "on"
            // needs one and "off" must have none.
            if (state == QLatin1String("on") && !password.isEmpty())
                _sim->module<hostsim::SettingsModule>()->setPasswordProtection(true, password);
            else if (state == QLatin1String("off") && password.isEmpty())
                _sim->module<hostsim::SettingsModule>()->setPasswordProtection(false);
            else
                return reply(QStringLiteral("ERR password on <password> | password off"));
            // The acknowledgement never repeats the password.
            return reply(QStringLiteral("OK password ") + state);
        } else if (verb == QLatin1String("quit")) {
            // quit() only asks the event loop to stop, so the OK reply below is still printed
            // before exec() returns.
            QCoreApplication::quit();
        } else {
            return reply(QStringLiteral("ERR unknown command: ") + verb);
        }
        reply(QStringLiteral("OK ") + line);
    }

    // Replies use the same flushed stdout lines as the request log, so a reading test sees them in
    // event order.
    void reply(const QString &text) { printLine(text); }

    // Not owned by the reader.
    HostSimulator *_sim;
    QSocketNotifier *_notifier;
    // Bytes read from stdin that are not yet ended by a newline.
    QByteArray _buffer;
};

} // namespace

// Parses the options, sets up and starts the simulator, prints a READY line, then runs the event
// loop with the stdin reader attached. Bad command-line input exits with 2 and a failed start with
// 1, each after one ERR line on stdout.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hostsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ENVCONSOLE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated monitoring host and cloud relay (loopback only)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption httpPort(QStringLiteral("http-port"), QStringLiteral("Host HTTP port."),
                                      QStringLiteral("port"), QStringLiteral("8002"));
    const QCommandLineOption wsPort(QStringLiteral("ws-port"), QStringLiteral("Host WebSocket port."),
                                    QStringLiteral("port"), QStringLiteral("8887"));
    const QCommandLineOption cloudPort(QStringLiteral("cloud-port"), QStringLiteral("Cloud relay port (0 = off)."),
                                       QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption stateFile(QStringLiteral("state-file"), QStringLiteral("JSON file keeping the host settings."),
                                       QStringLiteral("path"));
    const QCommandLineOption pushInterval(QStringLiteral("push-interval-ms"),
                                          QStringLiteral("Push period in ms (0 = no automatic pushes)."),
                                          QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the simulated site."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption downtime(QStringLiteral("restart-downtime-ms"),
                                      QStringLiteral("How long a restart keeps the host away."),
                                      QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption cloudUser(QStringLiteral("cloud-user"),
                                       QStringLiteral("Cloud account user (default: accept any account)."),
                                       QStringLiteral("name"));
    const QCommandLineOption cloudPassword(QStringLiteral("cloud-password"), QStringLiteral("Cloud account password."),
                                           QStringLiteral("password"));
    const QCommandLineOption tokenLifetime(QStringLiteral("cloud-token-lifetime-ms"),
                                           QStringLiteral("Token lifetime reported and enforced (negative = not reported)."),
                                           QStringLiteral("ms"), QStringLiteral("7200000"));
    const QCommandLineOption passwordProtection(
        QStringLiteral("password-protection"),
        QStringLiteral("Start with the console's start-up password switched on, set to this password."),
        QStringLiteral("password"));
    const QCommandLineOption hostile(
        QStringLiteral("hostile"),
        QStringLiteral("Comma-separated faults: markup, huge-total, endless-pages, list-bytes=N, login-redirect."),
        QStringLiteral("faults"));
    parser.addOptions({hostile, address, httpPort, wsPort, cloudPort, stateFile, pushInterval, seed, downtime, cloudUser,
                       cloudPassword, tokenLifetime, passwordProtection});
    parser.process(app);

    HostSimulator::Options options;
    // An unparsable address gives a null QHostAddress, caught below; numeric options that do not
    // parse read as 0.
    options.address = QHostAddress(parser.value(address));
    options.httpPort = quint16(parser.value(httpPort).toUInt());
    options.wsPort = quint16(parser.value(wsPort).toUInt());
    options.cloudPort = quint16(parser.value(cloudPort).toUInt());
    options.stateFile = parser.value(stateFile);
    options.pushIntervalMs = parser.value(pushInterval).toInt();
    options.seed = parser.value(seed).toUInt();
    options.restartDowntimeMs = parser.value(downtime).toInt();
    if (options.address.isNull()) {
        printLine(QStringLiteral("ERR not an address: ") + parser.value(address));
        return 2;
    }

    HostSimulator sim;
    // Request log lines are printed as they come, while notices get a "# " prefix so a reader can
    // tell them from requests and command replies.
    QObject::connect(&sim, &HostSimulator::requestLogged, &app, &printLine);
    QObject::connect(&sim, &HostSimulator::notice, &app, [](const QString &line) { printLine(QStringLiteral("# ") + line); });
    // Both values are empty strings when the options are not given.
    sim.setCloudAccount(parser.value(cloudUser), parser.value(cloudPassword));
    sim.setCloudTokenLifetimeMs(parser.value(tokenLifetime).toLongLong());

    QString error;
    HostSimulator::Hostility hostility;
    // Example: "--hostile markup,list-bytes=4096" sets markup and a device list size of 4096.
    // Names are trimmed and the value is the text after the first "="; huge-total without a value
    // uses the built-in total, and list-bytes without one reads as 0. An unknown name exits with 2
    // before anything starts.
    for (const QString &fault : parser.value(hostile).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = fault.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = fault.section(QLatin1Char('='), 1);
        if (name == QLatin1String("markup"))
            hostility.markup = true;
        else if (name == QLatin1String("huge-total"))
            hostility.historyTotal = value.isEmpty() ? Q_INT64_C(9007199254740993) : value.toLongLong();
        else if (name == QLatin1String("endless-pages"))
            hostility.endlessPages = true;
        else if (name == QLatin1String("list-bytes"))
            hostility.deviceListBytes = value.toLongLong();
        else if (name == QLatin1String("login-redirect"))
            hostility.loginRedirect = true;
        else {
            printLine(QStringLiteral("ERR unknown fault: ") + fault);
            return 2;
        }
    }
    // Hostility is set before start(), so the first replies already carry the faults.
    sim.setHostility(hostility);
    if (!sim.start(options, &error)) {
        printLine(QStringLiteral("ERR ") + error);
        return 1;
    }
    // The start-up password is applied only after a successful start; an empty value still exits
    // with 2 at that point.
    if (parser.isSet(passwordProtection)) {
        if (parser.value(passwordProtection).isEmpty()) {
            printLine(QStringLiteral("ERR --password-protection needs a password"));
            return 2;
        }
        sim.module<hostsim::SettingsModule>()->setPasswordProtection(true, parser.value(passwordProtection));
    }
    const QString host = options.address.toString();
    // The ports come from the simulator after start rather than from the options, and the cloud
    // part reads "off" when the cloud port is 0.
    printLine(QStringLiteral("READY http://%1:%2 ws://%1:%3 cloud=%4")
                  .arg(host)
                  .arg(sim.httpPort())
                  .arg(sim.wsPort())
                  .arg(sim.cloudPort() ? QStringLiteral("http://%1:%2").arg(host).arg(sim.cloudPort())
                                       : QStringLiteral("off")));

    // The reader is created only after READY, so commands are read only once the simulator is
    // serving; the application object owns it.
    new CommandReader(&sim, &app);
    return app.exec();
}
