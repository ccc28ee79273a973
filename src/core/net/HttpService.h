#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

#include <qcoro/qcorotask.h>

#include "util/SingleInstance.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one object that owns outgoing HTTP traffic. Nothing else opens
// sockets on its own.
class HttpService : public QObject, public SingleInstance<HttpService>
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Response
    {
        bool transportOk = false;   // a status line was received
        int status = 0;
        QByteArray body;
        QByteArray contentType;
        QString errorString;        // transport failure, empty when transportOk
        bool timedOut = false;
        bool tooLarge = false;      // the body passed the size limit and was abandoned
        QString text() const;       // body decoded by its declared charset
    };

    explicit HttpService(QObject *parent = nullptr);
    ~HttpService() override;

    // GET with custom headers; answers whatever status the server sent.
    // timeoutMs is an inactivity limit (a host that sends nothing for that
    // long is dropped); deadlineMs bounds the whole request, so a host
    // dripping a byte now and then cannot hold it open either. 0 means no
    // limit of our own. Either cut-off answers with `timedOut`.
    // A request carrying a credential (the cloud token, an Authorization
    // header, or any POST: its body may hold the account's password) never
    // follows a redirect; the redirect is answered as it stands.
    QCoro::Task<Response> get(const QUrl &url, const Headers &headers = {}, int timeoutMs = 0,
                              int deadlineMs = 0);
    QCoro::Task<Response> post(const QUrl &url, const Headers &headers, const QByteArray &body,
                               int timeoutMs = 0, int deadlineMs = 0);

    // The reply body text, whatever the status (an error page arrives as its text).
    // An empty optional means no body was received; `error` then says why.
    QCoro::Task<Response> getHeaderResponse(const QUrl &url, const Headers &headers);

    // Body text when the status is 200. Otherwise `ok` is false and the
    // error reads "Failed to load data".
    struct TextResult
    {
        bool ok = false;
        QString text;
        QString error;
    };
    QCoro::Task<TextResult> getResponse(const QUrl &url, int timeoutMs = 0);

    // Replies that declare no charset are still JSON, which is UTF-8 by
    // definition: a body that is valid UTF-8 is read as UTF-8 and only
    // otherwise as ISO-8859-1.
    static QString decodeBody(const QByteArray &body, const QByteArray &contentType);

    QNetworkAccessManager *networkAccessManager() const { return _nam; }

    // Largest reply body taken in; a larger one is abandoned while it
    // arrives, before it is held in memory: the reply's own buffer is kept
    // small (ReadBufferBytes) and drained into the body as bytes arrive, so
    // a refused reply never holds more than the limit. Tests lower it.
    static constexpr qint64 DefaultMaxReplyBytes = 32 * 1024 * 1024;
    void setMaxReplyBytes(qint64 bytes) { _maxReplyBytes = bytes; }
    qint64 maxReplyBytes() const { return _maxReplyBytes; }

    // Watches `reply` and aborts it once its declared or received size
    // passes `limit`. Returns a flag that tells afterwards whether it did.
    static std::shared_ptr<bool> limitReplySize(QNetworkReply *reply, qint64 limit);

    // How much the network layer may hold unread for one reply.
    static constexpr qint64 ReadBufferBytes = 256 * 1024;

private:
    QCoro::Task<Response> finish(QNetworkReply *reply, int deadlineMs);
    QNetworkAccessManager *_nam;
    qint64 _maxReplyBytes = DefaultMaxReplyBytes;
};
