/*
 * Simulates the host for tests over loopback: LAN function calls and device lists over HTTP,
 * samples and text commands over a WebSocket, and, when a cloud port is given, a cloud relay with
 * logins and tokens. start() builds the site model from the seed, reloads settings and opens the
 * listeners; LAN requests flow through handleHttp into callFunction, where the modules get first
 * pick before the built-in functions. Cloud requests pass handleCloud's checks in a fixed order,
 * then resolveTarget picks the simulator whose callFunction answers. Every request lands in the
 * bounded _calls list, and failure switches (mode, push link, restarts, forced 401s) change how
 * the listeners answer.
 */
#include "HostSimulator.h"

#include "FunctionModule.h"
#include "HttpEndpoint.h"
#include "modules/AlarmLogModule.h"
#include "SiteModel.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QMetaEnum>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <cctype>

using hostsim::HttpEndpoint;
using hostsim::Reply;
using hostsim::SiteModel;

namespace {

// Content type for plain-text replies, including the host's exception texts, garbled bodies and
// the 404 page.
const QByteArray kText = QByteArrayLiteral("text/plain; charset=utf-8");
const QByteArray kJson = QByteArrayLiteral("application/json; charset=utf-8");
const QByteArray kSucceed = QByteArrayLiteral("succeed");
// 2 × 60 × 60 × 1000 = 7 200 000 ms, two hours: the lifetime a token gets when _tokenLifetimeMs is
// negative. The login reply then carries no "expires" member.
constexpr qint64 kUnstatedTokenValidityMs = 2 * 60 * 60 * 1000;

// One-line JSON text of an object. Pushed samples, relay log lines and recorded cloud "Properties"
// objects use this form.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The inner "properties" member travels as JSON text; some host functions
// take an object there too.
QJsonObject innerObject(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    // Text that parses to anything but an object (an array, a scalar, broken JSON) gives an empty
    // object, as does every other value type below. A malformed inner member therefore never fails
    // the call here.
    if (value.isString())
        return QJsonDocument::fromJson(value.toString().toUtf8()).object();
    return QJsonObject();
}

// A header value as encodeURIComponent leaves it: only unreserved ASCII and
// %XX escapes, decoding to UTF-8. The host decodes every value it receives,
// so anything else (raw UTF-8, a bare "{" or a broken escape) fails there.
bool isUriComponent(const QByteArray &raw)
{
    static const QByteArray unreserved = QByteArrayLiteral("-_.!~*'()");
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        // An escape needs two more bytes after '%'. For raw "a%4", i is 1 and i + 2 is 3, which
        // equals the size, so it is refused. For "%41", both hex digits are checked and i skips
        // past them.
        if (c == '%') {
            if (i + 2 >= raw.size() || !isxdigit(uchar(raw.at(i + 1))) || !isxdigit(uchar(raw.at(i + 2))))
                return false;
            i += 2;
            continue;
        }
        // Letters and digits are tested as ASCII ranges, so any byte of raw UTF-8 (0x80 and above,
        // negative as a signed char) fails whatever the C locale is.
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && !unreserved.contains(c))
            return false;
    }
    // The scan alone lets through escapes such as "%FF" that decode to bytes that are not UTF-8.
    // The stateful decoder reports those through hasError() after the whole decoded text has gone
    // through it.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(QByteArray::fromPercentEncoding(raw));
    return !utf8.hasError();
}

// Body of a 500 reply for a refused LAN call: the refusal reason behind a Java exception class
// name, as the host writes it.
QByteArray hostException(const QString &why)
{
    return QByteArrayLiteral("java.lang.IllegalArgumentException: ") + why.toUtf8();
}

// Served with status 200 in Garbled mode, both for LAN function calls that pass validation and for
// the device list GET.
QByteArray garbledBody()
{
    // Starts like a reply and breaks off with bytes that are not even UTF-8.
    return QByteArrayLiteral("{\"status\":200,\"result\":[{\"deviceDetail\":{\"id\":\"")
           + QByteArray("\x8b\x1f\xff\xfe", 4) + QByteArrayLiteral("#garbled");
}

// Every cloud reply is a JSON object. The HTTP status defaults to 200, so several refusals further
// down (body 401, gateway 404 and 504, unknown device) carry their status only inside the body.
// The serialized body goes through SiteModel::keepReadingsFractional before it is sent.
Reply cloudJson(const QJsonObject &object, int status = 200)
{
    // Relayed device lists must look like the host's own.
    return Reply{status, QByteArrayLiteral("application/json;charset=UTF-8"),
                 SiteModel::keepReadingsFractional(QJsonDocument(object).toJson(QJsonDocument::Compact))};
}

// Wall-clock milliseconds. Token expiry is an absolute time compared with this, so moving the
// system clock moves every token's expiry too.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A long demo run must not grow without end; tests stay far below this.
constexpr int kMaxRecordedCalls = 10000;

// Builds the record for a function call on the LAN or cloud channel. The raw properties text is
// kept even when it is no JSON object; properties, inner and subDeviceId are then empty, and tests
// can still see what was sent.
HostSimulator::ReceivedCall functionCallRecord(HostSimulator::ReceivedCall::Channel channel, const QString &path,
                                               const QString &functionId, const QString &propertiesText)
{
    HostSimulator::ReceivedCall call;
    call.channel = channel;
    call.path = path;
    call.functionId = functionId;
    call.propertiesText = propertiesText;
    call.properties = QJsonDocument::fromJson(propertiesText.toUtf8()).object();
    call.inner = innerObject(call.properties.value(QLatin1String("properties")));
    call.subDeviceId = call.properties.value(QLatin1String("subDeviceId")).toString();
    return call;
}

// What the platform refuses in a forwarded function call: another media
// type, a body that is not the three-member object, or "Properties" sent as
// an object instead of the JSON text of one.
QString cloudFunctionBodyProblem(const QHttpServerRequest &request, const QByteArray &body)
{
    // Checks run in order and the first failure is the reason; an empty result means the body was
    // accepted. Example: {"functionId":"functionIdLan","FunctionId":"x","Properties":{}} passes
    // the first three checks and is refused because Properties is an object.
    if (!request.value(QByteArrayLiteral("Content-Type")).startsWith("application/json"))
        return QStringLiteral("Content-Type must be application/json");
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return QStringLiteral("body is not a JSON object");
    const QJsonObject call = document.object();
    // The lower-case "functionId" must be this fixed literal; the capitalized "FunctionId" names
    // the function that is actually called.
    if (call.value(QLatin1String("functionId")) != QJsonValue(QStringLiteral("functionIdLan")))
        return QStringLiteral("functionId must be functionIdLan");
    if (!call.value(QLatin1String("FunctionId")).isString())
        return QStringLiteral("FunctionId must be a text");
    const QJsonValue properties = call.value(QLatin1String("Properties"));
    if (!properties.isString())
        return QStringLiteral("Properties must be the JSON text of an object");
    if (!QJsonDocument::fromJson(properties.toString().toUtf8()).isObject())
        return QStringLiteral("Properties is not the JSON text of an object");
    return {};
}

// An empty array passes. The read then falls back to both default property names in handleCloud.
QString propertyReadBodyProblem(const QHttpServerRequest &request, const QByteArray &body)
{
    if (!request.value(QByteArrayLiteral("Content-Type")).startsWith("application/json"))
        return QStringLiteral("Content-Type must be application/json");
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        return QStringLiteral("body is not a JSON array of property names");
    for (const QJsonValue &name : document.array()) {
        if (!name.isString())
            return QStringLiteral("property names must be texts");
    }
    return {};
}

} // namespace

// Wraps a text in an element with an event attribute and follows it with NUL, ESC plus a colour
// sequence, CR LF, a script element, an entity and BEL. Device names and alarm messages go through
// it when markup hostility is on.
QString HostSimulator::hostileText(const QString &plain)
{
    return QStringLiteral("<b onclick=\"x()\">") + plain + QStringLiteral("</b>") + QChar(0) + QChar(0x1b)
           + QStringLiteral("[31m\r\n<script>alert(1)</script>&amp;") + QChar(0x7);
}

// Trailing spaces are JSON whitespace, so the body still parses and simply grows. A 10-byte body
// with bytes = 16 gains 6 spaces; a body that is already 16 bytes or longer is returned unchanged.
QByteArray HostSimulator::paddedTo(const QByteArray &json, qint64 bytes)
{
    if (json.size() >= bytes)
        return json;
    return json + QByteArray(bytes - json.size(), ' ');
}

// The model, the settings and the modules exist before start(), so devices and settings can be
// prepared while nothing listens. Both timers are created once here and never recreated, which
// lets stop() use them without null checks.
HostSimulator::HostSimulator(QObject *parent) : QObject(parent)
{
    _model = std::make_unique<SiteModel>(_options.seed);
    _settings = SiteModel::seededSettings();
    _modules = hostsim::createModules(*this);
    _pushTimer = new QTimer(this);
    connect(_pushTimer, &QTimer::timeout, this, &HostSimulator::pushNow);
    _restartTimer = new QTimer(this);
    _restartTimer->setSingleShot(true);
    // Leaving Unreachable through setHttpMode is what reopens the HTTP listener, and the WebSocket
    // listener too when the push link is up.
    connect(_restartTimer, &QTimer::timeout, this, [this] {
        emit notice(QStringLiteral("host is back after restart"));
        setHttpMode(Mode::Normal);
    });
}

HostSimulator::~HostSimulator()
{
    // Closes the sockets and listeners explicitly before QObject tears down the children.
    stop();
}

bool HostSimulator::start(const Options &options, QString *error)
{
    // Clears any previous run, so start() can be called again on the same object.
    stop();
    // This simulator stands in for devices on a private network; it must
    // never be reachable from one, so only loopback addresses are allowed.
    if (!options.address.isLoopback()) {
        // The error text is optional; callers passing null only get the false result.
        if (error)
            *error = QStringLiteral("refusing to listen on %1: only loopback addresses are allowed")
                         .arg(options.address.toString());
        return false;
    }
    _options = options;
    // Each run starts from a fresh model for the given seed, with no device list override, Normal
    // mode and no delay. loadState then reseeds the settings and lays the state file over them.
    _model = std::make_unique<SiteModel>(options.seed);
    _deviceListOverride.clear();
    _mode = Mode::Normal;
    _slowMs = 0;
    loadState();

    _http = new HttpEndpoint(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            handleHttp(request, std::move(responder));
        },
        this);
    // Every failure path calls stop(), which closes whatever listeners were already opened. open()
    // has filled in the error by then.
    if (!_http->open(options.address, options.httpPort, error)) {
        stop();
        return false;
    }

    _ws = new QWebSocketServer(QStringLiteral("hostsim"), QWebSocketServer::NonSecureMode, this);
    connect(_ws, &QWebSocketServer::newConnection, this, &HostSimulator::onWsConnection);
    if (!_ws->listen(options.address, options.wsPort)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(options.address.toString())
                         .arg(options.wsPort)
                         .arg(_ws->errorString());
        stop();
        return false;
    }
    // Options may ask for port 0. The ports actually bound are written back, so wsPort() and the
    // listener reopened after Unreachable or a dropped push link keep using the same port.
    _options.wsPort = _ws->serverPort();
    _options.httpPort = _http->port();

    // A cloud port of 0 means no cloud relay at all, not an ephemeral port.
    if (options.cloudPort != 0) {
        _cloud = new HttpEndpoint(
            [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                handleCloud(request, std::move(responder));
            },
            this);
        if (!_cloud->open(options.address, options.cloudPort, error)) {
            stop();
            return false;
        }
    }

    // Must come before setPushIntervalMs, which starts the push timer only while _running is set.
    _running = true;
    setPushIntervalMs(options.pushIntervalMs);
    return true;
}

void HostSimulator::stop()
{
    // Each listener is checked for null before it is shut, so stop() can run twice, as it does
    // from start() and then from the destructor.
    _running = false;
    _pushTimer->stop();
    _restartTimer->stop();
    for (const QPointer<QWebSocket> &client : std::as_const(_clients)) {
        if (client) {
            // Detaching this object's handlers first keeps the disconnected handler from recording
            // a close and from editing _clients while this loop walks over it.
            client->disconnect(this);
            client->abort();
            client->deleteLater();
        }
    }
    _clients.clear();
    if (_ws) {
        _ws->close();
        delete _ws;
        _ws = nullptr;
    }
    if (_http) {
        _http->shut();
        delete _http;
        _http = nullptr;
    }
    if (_cloud) {
        _cloud->shut();
        delete _cloud;
        _cloud = nullptr;
    }
    // Tokens from an earlier run are not accepted after a restart of the simulator.
    _tokens.clear();
}

quint16 HostSimulator::httpPort() const
{
    // Each port getter gives 0 while the matching listener does not exist.
    return _http ? _http->port() : 0;
}

quint16 HostSimulator::wsPort() const
{
    // Reports the stored port rather than asking the server, which gives 0 while its listener is
    // closed by Unreachable mode or a dropped push link.
    return _ws ? _options.wsPort : 0;
}

quint16 HostSimulator::cloudPort() const
{
    return _cloud ? _cloud->port() : 0;
}

void HostSimulator::logRequest(const QString &line)
{
    emit requestLogged(line);
}

void HostSimulator::record(ReceivedCall call)
{
    // The oldest call is dropped once 10 000 are held, so long demo runs keep a bounded history.
    call.at = QDateTime::currentDateTimeUtc();
    if (_calls.size() >= kMaxRecordedCalls)
        _calls.removeFirst();
    _calls.append(call);
    emit callReceived(call);
}

QList<HostSimulator::ReceivedCall> HostSimulator::callsTo(const QString &functionId) const
{
    // Linear scan in arrival order, oldest first.
    QList<ReceivedCall> found;
    for (const ReceivedCall &call : _calls) {
        if (call.functionId == functionId)
            found.append(call);
    }
    return found;
}

QList<HostSimulator::ReceivedCall> HostSimulator::callsOn(const QString &path) const
{
    QList<ReceivedCall> found;
    for (const ReceivedCall &call : _calls) {
        if (call.path == path)
            found.append(call);
    }
    return found;
}

HostSimulator::ReceivedCall HostSimulator::lastCallTo(const QString &functionId) const
{
    // Walks from the newest call back. When nothing matches, the default record with an empty
    // functionId is returned.
    for (auto it = _calls.crbegin(); it != _calls.crend(); ++it) {
        if (it->functionId == functionId)
            return *it;
    }
    return ReceivedCall();
}

QStringList HostSimulator::webCommands() const
{
    static const QString prefix = QStringLiteral("web-cmd=");
    QStringList commands;
    // Rebuilt from recorded push frames, so this includes commands a module answered and commands
    // nobody handled.
    for (const ReceivedCall &call : _calls) {
        if (call.channel == ReceivedCall::Channel::Push && call.text.startsWith(prefix))
            commands.append(call.text.mid(prefix.size()));
    }
    return commands;
}

// ---------------------------------------------------------------------------
// Failure switches

void HostSimulator::setHttpMode(Mode mode, int slowMs)
{
    // Any manual mode change cancels a pending return from restartHost.
    _restartTimer->stop();
    // The delay applies only in Slow mode; every other mode answers at once.
    _slowMs = mode == Mode::Slow ? slowMs : 0;
    const Mode previous = _mode;
    _mode = mode;
    // Before start() or after stop(), only the mode is stored and no listener is touched.
    if (!_http || !_ws)
        return;
    if (mode == Mode::Unreachable) {
        _http->shut();
        _ws->close();
        dropAllPushClients();
    } else if (previous == Mode::Unreachable) {
        QString error;
        if (!_http->reopen(&error))
            emit notice(QStringLiteral("HTTP listener did not come back: ") + error);
        if (_pushLinkUp && !_ws->isListening() && !_ws->listen(_options.address, _options.wsPort))
            emit notice(QStringLiteral("WebSocket listener did not come back: ") + _ws->errorString());
    }
}

void HostSimulator::setPushLinkUp(bool up)
{
    // The push link is independent of the HTTP mode. Bringing it up while the host is Unreachable
    // leaves the listener closed until setHttpMode leaves that mode.
    _pushLinkUp = up;
    if (!_ws)
        return;
    if (!up) {
        _ws->close();
        dropAllPushClients();
    } else if (_mode != Mode::Unreachable && !_ws->isListening()
               && !_ws->listen(_options.address, _options.wsPort)) {
        emit notice(QStringLiteral("WebSocket listener did not come back: ") + _ws->errorString());
    }
}

// A clean close with the given code. The hostClosed mark keeps the disconnected handler from
// recording it as the console's own close. Entries leave _clients only when their disconnected
// signal fires.
void HostSimulator::closeAllPushClients(int code, const QString &reason)
{
    for (const QPointer<QWebSocket> &client : std::as_const(_clients)) {
        if (client) {
            client->setProperty("hostClosed", true);
            client->close(static_cast<QWebSocketProtocol::CloseCode>(code), reason);
        }
    }
}

void HostSimulator::dropAllPushClients()
{
    // Iterates a copy because the disconnected handler removes entries from _clients, and abort()
    // may run it before it returns.
    const auto clients = _clients;
    for (const QPointer<QWebSocket> &client : clients) {
        if (client) {
            client->setProperty("hostClosed", true);
            client->abort();
        }
    }
}

int HostSimulator::pushClientCount() const
{
    int n = 0;
    // Sockets still closing or already gone are in the list but are not counted.
    for (const QPointer<QWebSocket> &client : _clients) {
        if (client && client->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

void HostSimulator::restartHost(bool includePush)
{
    emit notice(QStringLiteral("%1 restarting, away for %2 ms")
                    .arg(includePush ? QStringLiteral("host") : QStringLiteral("web service"))
                    .arg(_options.restartDowntimeMs));
    // A full restart closes both listeners and drops every push client.
    if (includePush) {
        setHttpMode(Mode::Unreachable);
    } else {
        // Only the web service goes away; the push socket stays up.
        _restartTimer->stop();
        // The mode is set directly because setHttpMode(Unreachable) would also close the WebSocket
        // listener and drop the clients.
        _mode = Mode::Unreachable;
        if (_http)
            _http->shut();
    }
    // A negative downtime is clamped to 0, so the host comes back on the next pass of the event
    // loop. The timer's handler calls setHttpMode(Normal), which reopens HTTP because the previous
    // mode was Unreachable.
    _restartTimer->start(std::max(0, _options.restartDowntimeMs));
}

// ---------------------------------------------------------------------------
// Pushes

void HostSimulator::broadcastText(const QString &text)
{
    if (reachable())
        broadcast(text);
}

void HostSimulator::broadcast(const QString &text)
{
    for (const QPointer<QWebSocket> &client : std::as_const(_clients)) {
        if (client && client->state() == QAbstractSocket::ConnectedState)
            client->sendTextMessage(text);
    }
}

void HostSimulator::pushText(const QString &text)
{
    // Sends without checking reachable(), unlike broadcastText.
    broadcast(text);
}

void HostSimulator::pushSample(const QJsonObject &sample)
{
    // The sample is applied to the model first, so later device lists and property reads show it.
    // It is then logged and sent without checking reachable().
    _model->applySample(sample);
    logAlarms(sample);
    broadcast(compact(sample));
}

void HostSimulator::pushNow()
{
    // The model steps and alarms are logged even while unreachable, so readings keep moving and
    // the log keeps growing during an outage.
    const QList<QJsonObject> samples = _model->step();
    // The host keeps its log whether or not anyone listens.
    for (const QJsonObject &sample : samples)
        logAlarms(sample);
    if (!reachable())
        return;
    for (const QJsonObject &sample : samples)
        broadcast(compact(sample));
}

void HostSimulator::pushAlarmBurst(int count, int devices)
{
    if (!reachable())
        return;
    // With count = 5 and devices = 2, the ids run burst-0, burst-1, burst-0, burst-1, burst-0 with
    // addresses "1" and "2" and seq 0 to 4. These samples never touch the model or the alarm log.
    devices = std::max(1, devices);
    for (int n = 0; n < count; ++n) {
        const int device = n % devices;
        QJsonObject sample;
        sample.insert(QStringLiteral("id"), QStringLiteral("burst-%1").arg(device));
        sample.insert(QStringLiteral("address"), QString::number(device + 1));
        sample.insert(QStringLiteral("message"), QStringLiteral("测点越限 #%1").arg(n));
        sample.insert(QStringLiteral("isAlarm"), true);
        sample.insert(QStringLiteral("state"), QStringLiteral("online"));
        sample.insert(QStringLiteral("seq"), n);
        broadcast(compact(sample));
    }
}

qint64 HostSimulator::raiseAlarm(const QString &deviceId, const QString &message, qint64 atMs)
{
    const int index = _model->indexOf(deviceId);
    // Returns -1 for a device the model does not know; otherwise the time the alarm was logged at.
    if (index < 0)
        return -1;
    QJsonObject sample = _model->sampleFor(index, _hostility.markup ? hostileText(message) : message);
    sample.insert(QStringLiteral("isAlarm"), true);
    sample.insert(QStringLiteral("state"), QStringLiteral("online"));
    // A negative atMs means now; tests pass a time to place log entries deterministically.
    const qint64 at = atMs >= 0 ? atMs : QDateTime::currentMSecsSinceEpoch();
    _model->applySample(sample);
    // Raised on demand: a new episode even when the device was in this
    // alarm already.
    _alarming.remove(deviceId);
    logAlarms(sample, at);
    broadcast(compact(sample));
    return at;
}

// Writes at most one log entry per alarm episode and device. An episode ends only with a non-alarm
// sample that is not offline. Example: alarm "A", alarm "A" gives one entry; alarm "A", a normal
// online sample, alarm "A" gives two; alarm "A", offline, alarm "A" gives one.
void HostSimulator::logAlarms(const QJsonObject &sample, qint64 atMs)
{
    const QString id = sample.value(QLatin1String("id")).toString();
    // Samples without an id can neither be deduplicated nor logged.
    if (id.isEmpty())
        return;
    if (!sample.value(QLatin1String("isAlarm")).toBool()) {
        if (sample.value(QLatin1String("state")).toString() != QLatin1String("offline"))
            _alarming.remove(id);
        return;
    }
    const QString message = sample.value(QLatin1String("message")).toString();
    const auto it = _alarming.constFind(id);
    // The same message repeated within an episode is not logged again; a changed message starts a
    // new entry.
    if (it != _alarming.cend() && *it == message)
        return;
    _alarming.insert(id, message);
    // The episode is remembered even when no AlarmLogModule is found and nothing is logged.
    auto *log = module<hostsim::AlarmLogModule>();
    if (!log)
        return;
    const QJsonObject detail = _model->device(id).value(QLatin1String("deviceDetail")).toObject();
    log->record(id, detail.value(QLatin1String("name")).toString(),
                sample.value(QLatin1String("address")).toString(), message,
                atMs >= 0 ? atMs : QDateTime::currentMSecsSinceEpoch());
}

void HostSimulator::setPushIntervalMs(int ms)
{
    // Stored even while stopped. Zero or a negative interval stops the periodic pushes.
    _options.pushIntervalMs = ms;
    if (ms > 0 && _running)
        _pushTimer->start(ms);
    else
        _pushTimer->stop();
}

void HostSimulator::onWsConnection()
{
    // Takes every pending connection, since one signal may stand for several. Reparenting ties
    // each socket's lifetime to the simulator.
    while (QWebSocket *client = _ws->nextPendingConnection()) {
        client->setParent(this);
        _clients.append(QPointer<QWebSocket>(client));
        ++_counters.wsConnections;
        logRequest(QStringLiteral("WS connected %1:%2").arg(client->peerAddress().toString()).arg(client->peerPort()));
        connect(client, &QWebSocket::textMessageReceived, this,
                [this, client](const QString &text) { onWsText(client, text); });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            logRequest(QStringLiteral("WS disconnected"));
            // A close the console began is kept with its frame; one the host
            // began (or a cut connection) is not the console's doing.
            if (!client->property("hostClosed").toBool() && client->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection) {
                ReceivedCall closed;
                closed.channel = ReceivedCall::Channel::Push;
                closed.closeCode = int(client->closeCode());
                closed.text = client->closeReason();
                record(closed);
            }
            _clients.removeAll(QPointer<QWebSocket>(client));
            client->deleteLater();
        });
    }
}

void HostSimulator::onWsText(QWebSocket *client, const QString &text)
{
    logRequest(QStringLiteral("WS text ") + text);
    // Every frame, pings included, is recorded before it is handled.
    ReceivedCall received;
    received.channel = ReceivedCall::Channel::Push;
    received.text = text;
    record(received);
    if (text == QLatin1String("ping")) {
        ++_counters.pingsReceived;
        // Tests can turn replies off to make the console's heartbeat go unanswered; the ping is
        // still counted and recorded.
        if (_answerPings)
            client->sendTextMessage(QStringLiteral("Echo: ping"));
        return;
    }
    static const QString prefix = QStringLiteral("web-cmd=");
    if (!text.startsWith(prefix))
        return;
    ++_counters.webCommands;
    const QString command = text.mid(prefix.size());
    emit webCommandReceived(command);
    // Modules get the command first, and the first one that claims it ends the handling; only
    // unclaimed commands reach the built-in commands below.
    for (const auto &module : _modules) {
        if (module->handleWebCommand(command))
            return;
    }

    static const QString language = QStringLiteral("update-system-info-language=");
    // The restart is deferred to the next pass of the event loop.
    if (command == QLatin1String("restart-host")) {
        // Let the command's own frame settle before the connections go.
        QTimer::singleShot(0, this, [this] { restartHost(true); });
    } else if (command == QLatin1String("restart-termux")) {
        QTimer::singleShot(0, this, [this] { restartHost(false); });
    } else if (command.startsWith(language)) {
        // Everything after the prefix, empty included, becomes the language setting and is saved
        // at once.
        setSetting(QStringLiteral("language"), command.mid(language.size()));
    }
}

// ---------------------------------------------------------------------------
// Settings and devices

QJsonValue HostSimulator::setting(const QString &key) const
{
    return _settings.value(key);
}

void HostSimulator::setSetting(const QString &key, const QJsonValue &value)
{
    // Every change is written to the state file immediately when one is configured.
    _settings.insert(key, value);
    saveState();
}

void HostSimulator::loadState()
{
    // Seeded values come first, so keys missing from the file keep their seeded values, and every
    // failure below leaves exactly the seeded settings.
    _settings = SiteModel::seededSettings();
    if (_options.stateFile.isEmpty())
        return;
    QFile file(_options.stateFile);
    if (!file.exists()) {
        emit notice(QStringLiteral("state file %1 not found; starting from the seeded settings").arg(_options.stateFile));
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        emit notice(QStringLiteral("state file %1 unreadable (%2); starting from the seeded settings")
                        .arg(_options.stateFile, file.errorString()));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A file that parses but lacks a "settings" object is reported as "no settings object" rather
    // than with a parse error.
    if (!doc.isObject() || !doc.object().value(QLatin1String("settings")).isObject()) {
        emit notice(QStringLiteral("state file %1 is corrupt (%2); starting from the seeded settings")
                        .arg(_options.stateFile,
                             parseError.error == QJsonParseError::NoError ? QStringLiteral("no settings object")
                                                                          : parseError.errorString()));
        return;
    }
    const QJsonObject stored = doc.object().value(QLatin1String("settings")).toObject();
    // Stored keys overwrite seeded ones one by one; unknown keys are kept as they are.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        _settings.insert(it.key(), it.value());
    emit notice(QStringLiteral("settings loaded from %1").arg(_options.stateFile));
}

void HostSimulator::saveState()
{
    if (_options.stateFile.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves the previous state file in place.
    QSaveFile file(_options.stateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        emit notice(QStringLiteral("cannot write state file %1: %2").arg(_options.stateFile, file.errorString()));
        return;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("settings"), _settings}}).toJson());
    if (!file.commit())
        emit notice(QStringLiteral("cannot write state file %1: %2").arg(_options.stateFile, file.errorString()));
}

QJsonArray HostSimulator::hostileDevices() const
{
    // Works on a copy of the model's list; only device names are changed, and the model itself
    // keeps the plain names.
    QJsonArray list = _model->devices();
    if (!_hostility.markup)
        return list;
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject entry = list.at(i).toObject();
        QJsonObject detail = entry.value(QLatin1String("deviceDetail")).toObject();
        detail.insert(QStringLiteral("name"), hostileText(detail.value(QLatin1String("name")).toString()));
        entry.insert(QStringLiteral("deviceDetail"), detail);
        list.replace(i, entry);
    }
    return list;
}

QJsonArray HostSimulator::devices() const
{
    return _model->devices();
}

void HostSimulator::setDevices(const QJsonArray &devices)
{
    _model->setDevices(devices);
}

void HostSimulator::setDeviceListBody(const QByteArray &body)
{
    // Used only by the LAN GET of the device list, not by the getAllDeviceDetailCustom function.
    // An empty body means the model's list is served again.
    _deviceListOverride = body;
}

// ---------------------------------------------------------------------------
// Host functions

HostSimulator::FunctionReply HostSimulator::callFunction(const QString &functionId, const QJsonObject &properties)
{
    // Counts every call, including calls relayed from another simulator's cloud endpoint.
    ++_counters.functionCalls;
    const auto text = [](const QByteArray &body) { return FunctionReply{body, false}; };
    const QJsonObject inner = innerObject(properties.value(QLatin1String("properties")));
    const QString subDeviceId = properties.value(QLatin1String("subDeviceId")).toString();

    const hostsim::FunctionCall call{functionId, properties, inner, subDeviceId};
    // The first module that returns a reply wins, so the module order decides between functions
    // claimed twice.
    for (const auto &module : _modules) {
        if (auto reply = module->call(call))
            return *reply;
    }

    if (functionId == QLatin1String("WRITE_PROPERTY")) {
        const QString deviceId = properties.value(QLatin1String("deviceId")).toString();
        // The target device comes from the outer "deviceId", and the values to write come from the
        // inner properties object.
        if (!_model->writeProperties(deviceId, inner))
            return text(QStringLiteral("device not found: %1").arg(deviceId).toUtf8());
        return text(kSucceed);
    }
    if (functionId == QLatin1String("close_voice_alarm")) {
        // An empty sample means the device was not found. The cleared state is pushed only while
        // the host is reachable.
        const QJsonObject sample = _model->clearAlarm(subDeviceId);
        if (sample.isEmpty())
            return text(QStringLiteral("device not found: %1").arg(subDeviceId).toUtf8());
        if (reachable())
            broadcast(compact(sample));
        return text(kSucceed);
    }
    if (functionId == QLatin1String("getAllDeviceDetailCustom")) {
        ++_counters.deviceListFetches;
        // Marked as JSON, so the LAN reply gets the JSON content type and the cloud relay parses
        // it into "result".
        return FunctionReply{SiteModel::serialize(hostileDevices()), true};
    }
    if (functionId == QLatin1String("echo_text"))
        return text(properties.value(QLatin1String("text")).toString().toUtf8());
    if (functionId == QLatin1String("echo_json"))
        return FunctionReply{properties.value(QLatin1String("json")).toString().toUtf8(), true};
    // Unknown functions still get status 200, with a text body naming the function.
    return text(QStringLiteral("unknown function: %1").arg(functionId).toUtf8());
}

void HostSimulator::handleHttp(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    ++_counters.httpRequests;
    const QString path = request.url().path();
    const bool isGet = request.method() == QHttpServerRequest::Method::Get;
    // The delay applies to every reply from this listener, refusals and 404s included.
    const int delay = _mode == Mode::Slow ? _slowMs : 0;

    if (isGet && path == QLatin1String("/functionIdLan")) {
        const QByteArray rawFunctionId = request.value(QByteArrayLiteral("FunctionId"));
        const QByteArray rawProperties = request.value(QByteArrayLiteral("Properties"));
        // Decoded values are used for logging and parsing, but validation below looks at the raw
        // header bytes.
        const QString functionId = QUrl::fromPercentEncoding(rawFunctionId);
        const QString propertiesText = QUrl::fromPercentEncoding(rawProperties);
        logRequest(QStringLiteral("HTTP GET %1 FunctionId=%2 Properties=%3").arg(path, functionId, propertiesText));
        ReceivedCall received = functionCallRecord(ReceivedCall::Channel::Lan, path, functionId, propertiesText);
        received.raw = rawProperties;
        if (!isUriComponent(rawFunctionId))
            received.refusal = QStringLiteral("header FunctionId is not percent-encoded");
        else if (!isUriComponent(rawProperties))
            received.refusal = QStringLiteral("header Properties is not percent-encoded");
        else if (!QJsonDocument::fromJson(propertiesText.toUtf8()).isObject())
            received.refusal = QStringLiteral("header Properties is not the JSON text of an object");
        record(received);
        // Refused calls are recorded with their reason and reach no function.
        if (!received.refusal.isEmpty()) {
            hostsim::sendReply(std::move(responder), Reply{500, kText, hostException(received.refusal)}, delay);
            return;
        }
        // Validation comes first, so a malformed request is refused even in Garbled mode.
        if (_mode == Mode::Garbled) {
            hostsim::sendReply(std::move(responder), Reply{200, kText, garbledBody()}, delay);
            return;
        }
        const QJsonObject properties = QJsonDocument::fromJson(propertiesText.toUtf8()).object();
        const FunctionReply reply = callFunction(functionId, properties);
        hostsim::sendReply(std::move(responder), Reply{200, reply.isJson ? kJson : kText, reply.body}, delay);
        return;
    }
    // Modules see only requests other than the LAN function call. They get the responder by
    // reference and must return true exactly when they have used it.
    for (const auto &module : _modules) {
        if (module->handleHttp(request, responder, delay))
            return;
    }
    if (isGet && path == QLatin1String("/getAllDeviceDetailCustom")) {
        logRequest(QStringLiteral("HTTP GET %1").arg(path));
        ReceivedCall received;
        received.path = path;
        record(received);
        ++_counters.deviceListFetches;
        QByteArray body;
        if (_mode == Mode::Garbled)
            body = garbledBody();
        else if (!_deviceListOverride.isEmpty())
            body = _deviceListOverride;
        else
            body = SiteModel::serialize(hostileDevices());
        // Padding runs after the body is chosen, so garbled and override bodies are padded too. A
        // negative size leaves the body as chosen.
        if (_hostility.deviceListBytes >= 0)
            body = paddedTo(body, _hostility.deviceListBytes);
        hostsim::sendReply(std::move(responder), Reply{200, kJson, body}, delay);
        return;
    }
    // Every other request gets a 404, with the method name taken from the enum for the log line.
    logRequest(QStringLiteral("HTTP %1 %2").arg(QString::fromLatin1(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()))), path));
    ReceivedCall received;
    received.path = path;
    record(received);
    hostsim::sendReply(std::move(responder), Reply{404, kText, QByteArrayLiteral("not found")}, delay);
}

// ---------------------------------------------------------------------------
// Cloud relay

void HostSimulator::setCloudAccount(const QString &user, const QString &password)
{
    _cloudUser = user;
    _cloudPassword = password;
}

void HostSimulator::mapGateway(const QString &gatewayId, HostSimulator *host)
{
    // Held through QPointer, so a mapped simulator that was deleted later resolves to null.
    _gateways.insert(gatewayId, QPointer<HostSimulator>(host));
}

// Lookup order: an exact gateway id, which gives null if that simulator was deleted; an empty
// target, which gives null; the device ids of mapped simulators; and finally this simulator.
// Example: an unmapped target "abc" that no mapped simulator knows as a device resolves to this
// one.
HostSimulator *HostSimulator::resolveTarget(const QString &target)
{
    const auto it = _gateways.constFind(target);
    if (it != _gateways.constEnd())
        return it.value().data();
    if (target.isEmpty())
        return nullptr;
    // A device instance id reaches the host that owns the device.
    for (const QPointer<HostSimulator> &host : std::as_const(_gateways)) {
        if (host && host->_model->indexOf(target) >= 0)
            return host.data();
    }
    return this;
}

bool HostSimulator::tokenValid(const QString &token) const
{
    const auto it = _tokens.constFind(token);
    // Expiry is exclusive: a token stops working at the exact millisecond it expires. An empty
    // token is never valid.
    return !token.isEmpty() && it != _tokens.constEnd() && nowMs() < it.value();
}

// Checks run in a fixed order: method, login redirect, login, path, body (400), token (HTTP 401),
// forced body 401 (HTTP 200), and target resolution (404 or 504 in the body). Only then is a
// function called or a property read.
void HostSimulator::handleCloud(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QString path = request.url().path();
    const QByteArray body = request.body();

    if (request.method() != QHttpServerRequest::Method::Post) {
        logRequest(QStringLiteral("CLOUD %1 (not POST)").arg(path));
        ReceivedCall received;
        received.channel = ReceivedCall::Channel::Cloud;
        received.path = path;
        record(received);
        hostsim::sendReply(std::move(responder), cloudJson({{QStringLiteral("status"), 405}, {QStringLiteral("message"), QStringLiteral("method not allowed")}}, 405));
        return;
    }

    // The 307 points to another path on the same cloud port and carries no JSON body.
    if (path == QLatin1String("/authorize/login") && _hostility.loginRedirect) {
        logRequest(QStringLiteral("CLOUD POST %1 (redirected)").arg(path));
        ReceivedCall received;
        received.channel = ReceivedCall::Channel::Cloud;
        received.path = path;
        record(received);
        Reply moved{307, kText, QByteArrayLiteral("moved")};
        moved.location = QStringLiteral("http://%1:%2/authorize/moved/login")
                             .arg(_options.address.toString())
                             .arg(cloudPort())
                             .toUtf8();
        hostsim::sendReply(std::move(responder), moved);
        return;
    }
    if (path == QLatin1String("/authorize/login")) {
        const QJsonObject account = QJsonDocument::fromJson(body).object();
        const QString user = account.value(QLatin1String("username")).toString();
        const QString password = account.value(QLatin1String("password")).toString();
        logRequest(QStringLiteral("CLOUD POST %1 username=%2").arg(path, user));
        ReceivedCall received;
        received.channel = ReceivedCall::Channel::Cloud;
        received.path = path;
        received.text = user;
        record(received);
        // _cloudWrongPassword refuses every login; an empty configured user accepts any account.
        const bool accepted = !_cloudWrongPassword
                              && (_cloudUser.isEmpty() || (user == _cloudUser && password == _cloudPassword));
        if (!accepted) {
            ++_counters.cloudLoginFailures;
            hostsim::sendReply(std::move(responder),
                               cloudJson({{QStringLiteral("status"), 401},
                                          {QStringLiteral("message"), QStringLiteral("用户名或密码错误")}},
                                         401),
                               _cloudLoginSlowMs);
            return;
        }
        ++_counters.cloudLogins;
        // Two random 64-bit values in hexadecimal without padding, so a token is between 2 and 32
        // characters long.
        const QString token = QString::number(QRandomGenerator::global()->generate64(), 16)
                              + QString::number(QRandomGenerator::global()->generate64(), 16);
        const qint64 validity = _tokenLifetimeMs < 0 ? kUnstatedTokenValidityMs : _tokenLifetimeMs;
        // The expiry is stored as an absolute time. The reply states the lifetime only when one
        // was set, as a JSON number.
        _tokens.insert(token, nowMs() + validity);
        QJsonObject result{{QStringLiteral("token"), token}};
        if (_tokenLifetimeMs >= 0)
            result.insert(QStringLiteral("expires"), double(_tokenLifetimeMs));
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 200}, {QStringLiteral("result"), result}}),
                           _cloudLoginSlowMs);
        return;
    }

    // The captured target may be empty, and nothing may follow the function or read suffix.
    static const QRegularExpression functionPath(QStringLiteral("^/device/instance/([^/]*)/function/functionIdLan$"));
    static const QRegularExpression readPath(QStringLiteral("^/device/instance/([^/]*)/properties/_read$"));
    const QRegularExpressionMatch functionMatch = functionPath.match(path);
    const QRegularExpressionMatch readMatch = readPath.match(path);
    if (!functionMatch.hasMatch() && !readMatch.hasMatch()) {
        logRequest(QStringLiteral("CLOUD POST %1 (unknown path)").arg(path));
        ReceivedCall received;
        received.channel = ReceivedCall::Channel::Cloud;
        received.path = path;
        record(received);
        hostsim::sendReply(std::move(responder), cloudJson({{QStringLiteral("status"), 404}, {QStringLiteral("message"), QStringLiteral("not found")}}, 404));
        return;
    }
    const QString target = functionMatch.hasMatch() ? functionMatch.captured(1) : readMatch.captured(1);
    const QString token = QString::fromUtf8(request.value(QByteArrayLiteral("X-Access-Token")));

    QString detail;
    QJsonObject call;
    QJsonArray names;
    if (functionMatch.hasMatch()) {
        // Counted before validation, so refused calls and calls with bad tokens are counted too.
        ++_counters.cloudFunctionCalls;
        call = QJsonDocument::fromJson(body).object();
        detail = QStringLiteral("FunctionId=%1 Properties=%2")
                     .arg(call.value(QLatin1String("FunctionId")).toString(),
                          call.value(QLatin1String("Properties")).toString());
    } else {
        ++_counters.cloudPropertyReads;
        names = QJsonDocument::fromJson(body).array();
        detail = QStringLiteral("names=") + QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
    }
    logRequest(QStringLiteral("CLOUD POST %1 target=\"%2\" %3").arg(path, target, detail));
    ReceivedCall received;
    if (functionMatch.hasMatch()) {
        const QJsonValue properties = call.value(QLatin1String("Properties"));
        received = functionCallRecord(ReceivedCall::Channel::Cloud, path,
                                      call.value(QLatin1String("FunctionId")).toString(),
                                      properties.isObject() ? compact(properties.toObject()) : properties.toString());
        received.refusal = cloudFunctionBodyProblem(request, body);
    } else {
        received.channel = ReceivedCall::Channel::Cloud;
        received.path = path;
        received.text = QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
        received.refusal = propertyReadBodyProblem(request, body);
    }
    received.target = target;
    received.raw = body;
    record(received);
    if (!received.refusal.isEmpty()) {
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 400}, {QStringLiteral("message"), received.refusal}}, 400),
                           _cloudSlowMs);
        return;
    }

    // A forced rejection is left pending when the token is already invalid. Example: with the flag
    // set, a request with an expired token gets 401 and the flag stays; the next request with a
    // valid token gets 401, which clears the flag and revokes that token.
    const bool valid = tokenValid(token);
    if (!valid || _rejectNextHttp401) {
        // A forced rejection is spent on the first request that would
        // otherwise have passed, and revokes that token.
        if (valid)
            _rejectNextHttp401 = false;
        _tokens.remove(token);
        ++_counters.cloudRejected;
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 401}, {QStringLiteral("message"), QStringLiteral("认证失败")}}, 401),
                           _cloudSlowMs);
        return;
    }
    // A 401 reported only in the body, with HTTP status 200, and it also revokes the token.
    if (_rejectNextBody401) {
        _rejectNextBody401 = false;
        _tokens.remove(token);
        ++_counters.cloudRejected;
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 401}, {QStringLiteral("message"), QStringLiteral("token已过期")}}),
                           _cloudSlowMs);
        return;
    }

    HostSimulator *host = resolveTarget(target);
    if (!host) {
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 404}, {QStringLiteral("result"), QStringLiteral("gateway not found")}}),
                           _cloudSlowMs);
        return;
    }
    if (!host->reachable()) {
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 504}, {QStringLiteral("result"), QStringLiteral("gateway offline")}}),
                           _cloudSlowMs);
        return;
    }

    if (functionMatch.hasMatch()) {
        const QString functionId = call.value(QLatin1String("FunctionId")).toString();
        const QJsonObject properties = innerObject(call.value(QLatin1String("Properties")));
        // The target simulator records the relayed call too, so its callsTo() sees it; this
        // simulator has already recorded it.
        if (host != this) {
            host->logRequest(QStringLiteral("RELAYED FunctionId=%1 Properties=%2").arg(functionId, compact(properties)));
            ReceivedCall relayed = received;
            relayed.relayed = true;
            host->record(relayed);
        }
        const FunctionReply reply = host->callFunction(functionId, properties);
        QJsonValue result = QString::fromUtf8(reply.body);
        if (reply.isJson) {
            // Wrap to parse scalars too; a body that is not JSON stays text.
            const QJsonDocument doc = QJsonDocument::fromJson("[" + reply.body + "]");
            if (doc.isArray() && doc.array().size() == 1)
                result = doc.array().at(0);
        }
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 200}, {QStringLiteral("result"), result}}),
                           _cloudSlowMs);
        return;
    }

    double temp = 0;
    double humi = 0;
    // A target that is not a device on the resolved simulator gets 404 in the body, with HTTP
    // status 200.
    if (!host->_model->liveValues(target, &temp, &humi)) {
        hostsim::sendReply(std::move(responder),
                           cloudJson({{QStringLiteral("status"), 404}, {QStringLiteral("message"), QStringLiteral("设备不存在")}}),
                           _cloudSlowMs);
        return;
    }
    if (names.isEmpty())
        names = QJsonArray{QStringLiteral("temp_current"), QStringLiteral("humi_current")};
    QJsonArray values;
    // Unknown names are skipped. ["temp_current","x"] gives one entry, and a repeated name gives
    // repeated entries.
    for (const QJsonValue &name : std::as_const(names)) {
        const QString property = name.toString();
        if (property == QLatin1String("temp_current"))
            values.append(QJsonObject{{QStringLiteral("property"), property}, {QStringLiteral("value"), temp}});
        else if (property == QLatin1String("humi_current"))
            values.append(QJsonObject{{QStringLiteral("property"), property}, {QStringLiteral("value"), humi}});
    }
    hostsim::sendReply(std::move(responder),
                       cloudJson({{QStringLiteral("status"), 200}, {QStringLiteral("result"), values}}),
                       _cloudSlowMs);
}
