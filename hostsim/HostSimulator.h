#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

#include <memory>
#include <vector>

class QTimer;
class QWebSocket;
class QWebSocketServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace hostsim {
class FunctionModule;
class HttpEndpoint;
class SiteModel;
} // namespace hostsim

// A monitoring host on a loopback address: the function-call and device-list
// HTTP service, the push WebSocket, and optionally a cloud platform relay in
// front of it (or of other simulated hosts). Everything runs on the thread
// that owns the object; slow replies are timers, never sleeps.
class HostSimulator : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 httpPort = 8002;   // 0 picks a free port
        quint16 wsPort = 8887;     // 0 picks a free port
        quint16 cloudPort = 0;     // 0 = no cloud relay
        QString stateFile;         // settings survive restarts here; empty = memory only
        int pushIntervalMs = 3000; // 0 = no automatic pushes
        quint32 seed = 1;
        int restartDowntimeMs = 5000; // how long "web-cmd=restart-host" keeps the host away
    };

    enum class Mode {
        Normal,
        Unreachable, // listeners closed: connections refused, open ones cut
        Slow,        // every HTTP reply held back by slowMs
        Garbled,     // HTTP replies are status 200 with a body that is neither "succeed" nor JSON
    };
    Q_ENUM(Mode)

    struct Counters
    {
        int httpRequests = 0;
        int functionCalls = 0; // over the LAN and relayed from the cloud
        int deviceListFetches = 0;
        int wsConnections = 0;
        int pingsReceived = 0;
        int webCommands = 0;
        int cloudLogins = 0; // successful ones
        int cloudLoginFailures = 0;
        int cloudFunctionCalls = 0;
        int cloudPropertyReads = 0;
        int cloudRejected = 0; // requests answered with a 401 of either kind
    };

    explicit HostSimulator(QObject *parent = nullptr);
    ~HostSimulator() override;

    bool start(const Options &options, QString *error = nullptr);
    void stop();
    bool isRunning() const { return _running; }
    const Options &options() const { return _options; }
    quint16 httpPort() const;
    quint16 wsPort() const;
    quint16 cloudPort() const;

    // --- failure switches -------------------------------------------------
    void setHttpMode(Mode mode, int slowMs = 0);
    Mode httpMode() const { return _mode; }
    void setAnswerPings(bool answer) { _answerPings = answer; }
    void setRestartDowntimeMs(int ms) { _options.restartDowntimeMs = ms; }
    // Closes every push connection with a close frame carrying code and reason.
    void closeAllPushClients(int code = 1000, const QString &reason = QString());
    // Cuts every push connection without a close frame.
    void dropAllPushClients();
    int pushClientCount() const;
    // Down: the push listener is closed and open push connections are cut,
    // while HTTP keeps answering (a console that lost only its push link).
    void setPushLinkUp(bool up);
    bool pushLinkUp() const { return _pushLinkUp; }

    // --- hostile host -------------------------------------------------------
    // What a broken or malicious host might send, one switch per fault, so a
    // test can check that every reader stays bounded and shows host text as
    // plain text. All off by default; `--hostile` sets them from the command line.
    struct Hostility
    {
        bool markup = false;          // device names and raised alarm texts carry HTML, NUL and control characters
        qint64 historyTotal = -1;     // "total" of every history page; -1 tells the true count
        bool endlessPages = false;    // every history page is full, whatever its index
        qint64 deviceListBytes = -1;  // the LAN device list padded with blanks to exactly this size; -1 = as is
        bool loginRedirect = false;   // the cloud login answers 307 to another path of the relay
    };
    void setHostility(const Hostility &hostility) { _hostility = hostility; }
    const Hostility &hostility() const { return _hostility; }
    // A name or alarm text as the markup switch turns it: markup, a NUL, an
    // escape sequence and a line break around the plain text.
    static QString hostileText(const QString &plain);
    // `json` followed by blanks up to exactly `bytes` UTF-8 bytes (still the
    // same JSON); unchanged when it is already that long or longer.
    static QByteArray paddedTo(const QByteArray &json, qint64 bytes);

    // --- pushes -----------------------------------------------------------
    void pushText(const QString &text);
    // Sent as it is; when its "id" names a device, the device list takes
    // its values too, as the host's own samples do.
    void pushSample(const QJsonObject &sample);
    // Runs one push period at once (drift, events, a batch of readings).
    void pushNow();
    // `count` alarm samples over `devices` devices ("burst-<device>"), each
    // with its own condition ("测点越限 #<n>", n from 0: a text no rule names, so each is an alarm of its own) and its sequence
    // number in "seq", all handed to the sockets at once: they leave as fast
    // as the connection takes them. Not kept in the alarm log.
    void pushAlarmBurst(int count, int devices);
    void setPushIntervalMs(int ms);
    // The device goes into alarm with `message` now (or at `atMs`, ms since
    // the epoch): pushed to whoever is connected and kept in the alarm log
    // either way. Returns the logged time, or -1 for an unknown device.
    qint64 raiseAlarm(const QString &deviceId, const QString &message, qint64 atMs = -1);

    // --- host settings ----------------------------------------------------
    QJsonValue setting(const QString &key) const;
    void setSetting(const QString &key, const QJsonValue &value);
    QJsonObject settings() const { return _settings; }

    // --- devices ----------------------------------------------------------
    QJsonArray devices() const;
    void setDevices(const QJsonArray &devices);
    // Serves these exact bytes for the device list instead of the model
    // (for malformed lists); an empty array of bytes returns to the model.
    void setDeviceListBody(const QByteArray &body);

    // --- observation ------------------------------------------------------
    // One request the host received, kept so that a test can ask what was
    // sent without parsing the printed log.
    struct ReceivedCall
    {
        enum class Channel {
            Lan,   // the host's own HTTP port
            Cloud, // the cloud relay, or a call it relayed to this host
            Push,  // a text frame on the push socket
        };
        Channel channel = Channel::Lan;
        QString path;           // the HTTP path; empty for push texts
        QString functionId;     // empty for requests that are not function calls
        QString propertiesText; // "Properties" exactly as it arrived
        QJsonObject properties; // the same, parsed
        QJsonObject inner;      // its inner "properties", parsed whether object or JSON text
        QString subDeviceId;
        QString target;         // cloud: the gateway or device the path names
        QString text;           // push: the frame; cloud login: the user name; property read: the names
        bool relayed = false;   // reached this host through another simulator's relay
        QByteArray raw;         // LAN: the "Properties" header as sent (encoded); cloud: the body as sent
        QString refusal;        // why the host refused the request's form; empty when it took it
        int closeCode = 0;      // push: the code of the close frame the console sent (text: the reason); 0 for a text frame
        QDateTime at;           // UTC
    };
    QList<ReceivedCall> calls() const { return _calls; }
    // Function calls of `functionId` on any channel, oldest first.
    QList<ReceivedCall> callsTo(const QString &functionId) const;
    // Requests received on `path` (HTTP or cloud), oldest first.
    QList<ReceivedCall> callsOn(const QString &path) const;
    // The newest call of `functionId`; a default record (empty functionId) when none came.
    ReceivedCall lastCallTo(const QString &functionId) const;
    // The "web-cmd=" commands received on the push socket (without the prefix), oldest first.
    QStringList webCommands() const;
    void clearCalls() { _calls.clear(); }
    Counters counters() const { return _counters; }
    void resetCounters() { _counters = Counters(); }

    // --- cloud relay ------------------------------------------------------
    // An empty user name accepts any account.
    void setCloudAccount(const QString &user, const QString &password);
    // Lifetime reported in "expires" and enforced; negative omits "expires"
    // (the token is then honoured for two hours).
    void setCloudTokenLifetimeMs(qint64 ms) { _tokenLifetimeMs = ms; }
    void setCloudWrongPassword(bool reject) { _cloudWrongPassword = reject; }
    void rejectNextTokenWithHttp401() { _rejectNextHttp401 = true; }
    void rejectNextTokenWithStatus401InBody() { _rejectNextBody401 = true; }
    void invalidateCloudTokens() { _tokens.clear(); }
    // Delays forwarded function calls and property reads; logins are not
    // delayed so that a time-out test measures the call alone.
    void setCloudSlowMs(int ms) { _cloudSlowMs = ms; }
    void setCloudLoginSlowMs(int ms) { _cloudLoginSlowMs = ms; }
    // Routes a gateway id to another simulator. A device instance id goes to
    // the mapped simulator that owns the device; any other id goes to this
    // simulator; the empty id finds no gateway.
    void mapGateway(const QString &gatewayId, HostSimulator *host);

    // Runs one host function as both channels do. The body is what the LAN
    // endpoint sends; isJson tells whether it is meant as JSON.
    struct FunctionReply
    {
        QByteArray body;
        bool isJson = false;
    };
    FunctionReply callFunction(const QString &functionId, const QJsonObject &properties);

    // --- for the function modules (hostsim/modules) --------------------------
    hostsim::SiteModel &siteModel() { return *_model; }
    // Sends a text to every push client while the host is reachable.
    void broadcastText(const QString &text);
    bool isReachable() const { return reachable(); }
    // The module of type M, or null (tests reach an area's switches this way).
    template <class M>
    M *module() const
    {
        for (const auto &m : _modules)
            if (auto *found = dynamic_cast<M *>(m.get()))
                return found;
        return nullptr;
    }

signals:
    // The printed form of each request, for a person watching the demo.
    void requestLogged(const QString &line);
    void callReceived(const HostSimulator::ReceivedCall &call);
    // Things worth telling a person that are not requests (state file, restarts).
    void notice(const QString &line);
    void webCommandReceived(const QString &command);

private:
    void logRequest(const QString &line);
    void record(ReceivedCall call);
    void handleHttp(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void handleCloud(const QHttpServerRequest &request, QHttpServerResponder &&responder);
    void onWsConnection();
    void onWsText(QWebSocket *client, const QString &text);
    void broadcast(const QString &text);
    void restartHost(bool includePush);
    // Every alarm the host raises goes into its alarm log, once per episode
    // (a device that stays in the same alarm is logged when it begins).
    void logAlarms(const QJsonObject &sample, qint64 atMs = -1);
    bool reachable() const { return _running && _mode != Mode::Unreachable; }
    QJsonArray hostileDevices() const; // the devices as served, names turned by the markup switch

    void loadState();
    void saveState();
    HostSimulator *resolveTarget(const QString &target);
    bool tokenValid(const QString &token) const;

    Options _options;
    Hostility _hostility;
    bool _running = false;
    Mode _mode = Mode::Normal;
    int _slowMs = 0;
    bool _answerPings = true;

    std::unique_ptr<hostsim::SiteModel> _model;
    std::vector<std::unique_ptr<hostsim::FunctionModule>> _modules;
    QByteArray _deviceListOverride;
    QJsonObject _settings;

    hostsim::HttpEndpoint *_http = nullptr;
    hostsim::HttpEndpoint *_cloud = nullptr;
    QWebSocketServer *_ws = nullptr;
    QList<QPointer<QWebSocket>> _clients;
    bool _pushLinkUp = true;
    QHash<QString, QString> _alarming; // device id -> the alarm it is in
    QTimer *_pushTimer = nullptr;
    QTimer *_restartTimer = nullptr;

    QString _cloudUser;
    QString _cloudPassword;
    qint64 _tokenLifetimeMs = 2 * 60 * 60 * 1000;
    bool _cloudWrongPassword = false;
    bool _rejectNextHttp401 = false;
    bool _rejectNextBody401 = false;
    int _cloudSlowMs = 0;
    int _cloudLoginSlowMs = 0;
    QHash<QString, qint64> _tokens; // token -> expiry, ms since the epoch
    QHash<QString, QPointer<HostSimulator>> _gateways;

    QList<ReceivedCall> _calls;
    Counters _counters;
};
