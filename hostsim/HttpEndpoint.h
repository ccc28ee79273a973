#pragma once

#include <QtHttpServer/QAbstractHttpServer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtNetwork/QHostAddress>

#include <functional>

class QTcpServer;

namespace hostsim {

// One HTTP listener whose routing is done by the simulator itself.
//
// The router of QHttpServer cannot express the paths the simulator has to
// accept (an empty path segment such as "/device/instance//function/..."),
// and the simulator must be able to refuse connections and cut open ones on
// demand, so it takes the raw request and owns its listening socket.
class HttpEndpoint : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest &, QHttpServerResponder &&)>;

    explicit HttpEndpoint(Handler handler, QObject *parent = nullptr);

    bool open(const QHostAddress &address, quint16 port, QString *error);
    // Stops accepting and aborts every open connection (pending replies die with them).
    void shut();
    // Listens again on the address and port of the last successful open().
    bool reopen(QString *error);
    bool isOpen() const;
    quint16 port() const { return _port; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler _handler;
    QTcpServer *_listener = nullptr;
    QHostAddress _address;
    quint16 _port = 0;
};

struct Reply
{
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    QByteArray body;
    QByteArray location;   // sent as "Location" when not empty (redirects)
};

// Writes the reply now, or after delayMs without blocking the event loop.
// A reply whose connection went away in the meantime is dropped.
void sendReply(QHttpServerResponder &&responder, const Reply &reply, int delayMs = 0);

// Delayed replies not yet written or dropped, across every simulator of the
// process: a test that slowed a simulator down waits for this to reach 0
// before the next case, instead of sleeping.
int delayedRepliesPending();

} // namespace hostsim
