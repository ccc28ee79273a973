/*
 * Sends GET and POST requests through one proxy-free QNetworkAccessManager and turns each reply
 * into a Response. makeRequest copies the headers and picks the redirect policy, and get and post
 * start the transfer. finish then waits for it, enforces the size limit that limitReplySize
 * attaches, and fills in the status, body, content type and a localised error text. getResponse
 * and decodeBody turn a Response into text.
 */
#include "net/HttpService.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include "app/Globals.h"

namespace {
// The operator's words for a transport failure, in the current language;
// `toolkitText` (English only) for failures without words of their own.
QString transportErrorText(int networkError, const QString &toolkitText)
{
    // Only these codes get translated text; the rest keep the toolkit's own message.
    switch (static_cast<QNetworkReply::NetworkError>(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
        return globals::tr(QStringLiteral("连接被拒绝"), QStringLiteral("Connection refused"));
    case QNetworkReply::RemoteHostClosedError:
        return globals::tr(QStringLiteral("主机关闭了连接"), QStringLiteral("Host closed the connection"));
    case QNetworkReply::HostNotFoundError:
        return globals::tr(QStringLiteral("找不到主机"), QStringLiteral("Host not found"));
    case QNetworkReply::TimeoutError:
        return globals::tr(QStringLiteral("连接超时"), QStringLiteral("Connection timed out"));
    case QNetworkReply::OperationCanceledError:
        return globals::tr(QStringLiteral("请求已取消"), QStringLiteral("Request cancelled"));
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return globals::tr(QStringLiteral("网络不可用"), QStringLiteral("Network unavailable"));
    default:
        return toolkitText;
    }
}
} // namespace

namespace {
QNetworkRequest makeRequest(const QUrl &url, const HttpService::Headers &headers, int timeoutMs)
{
    QNetworkRequest request(url);
    bool carriesToken = false;
    for (const auto &[name, value] : headers) {
        request.setRawHeader(name, value);
        // Header names are compared without regard to case, so x-access-token also switches to
        // manual redirects.
        carriesToken = carriesToken || name.compare("X-Access-Token", Qt::CaseInsensitive) == 0;
    }
    // The cloud token goes to the configured API root and nowhere else: a
    // redirect is answered as it stands instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         carriesToken ? QNetworkRequest::ManualRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
    // Zero or less sets no transfer timeout of its own.
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    return request;
}
} // namespace

HttpService::HttpService(QObject *parent)
    : QObject(parent)
    , _nam(new QNetworkAccessManager(this))
{
    // The monitoring host sits on the operator's own network: a desktop proxy
    // setting must never redirect those requests.
    _nam->setProxy(QNetworkProxy::NoProxy);
}

HttpService::~HttpService() = default;

QString HttpService::Response::text() const
{
    return decodeBody(body, contentType);
}

QCoro::Task<HttpService::Response> HttpService::get(const QUrl &url, const Headers &headers, int timeoutMs)
{
    QNetworkReply *reply = _nam->get(makeRequest(url, headers, timeoutMs));
    co_return co_await finish(reply, timeoutMs);
}

QCoro::Task<HttpService::Response> HttpService::post(const QUrl &url, const Headers &headers,
                                                     const QByteArray &body, int timeoutMs)
{
    QNetworkRequest request = makeRequest(url, headers, timeoutMs);
    // A posted body (the cloud account, a function call) goes to the address
    // it was meant for: a 307 or 308 would send it on to wherever the answer
    // points, so a redirect is answered as it stands.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = _nam->post(request, body);
    co_return co_await finish(reply, timeoutMs);
}

std::shared_ptr<bool> HttpService::limitReplySize(QNetworkReply *reply, qint64 limit)
{
    // Shared because both connected lambdas and finish hold it, and finish reads it after the
    // transfer ends.
    auto exceeded = std::make_shared<bool>(false);
    const auto check = [reply, limit, exceeded](qint64 size) {
        // The flag stops a second abort when later progress still reports a size over the limit.
        if (size > limit && !*exceeded) {
            *exceeded = true;
            reply->abort();
        }
    };
    // reply is the context object, so both connections go away with the reply.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid())
            check(declared.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64 total) { check(std::max(received, total)); });
    return exceeded;
}

QCoro::Task<HttpService::Response> HttpService::finish(QNetworkReply *reply, int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    // Every exit, early or not, hands the reply to deleteLater, so it is freed through the event
    // loop rather than at once.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
    const qint64 limit = _maxReplyBytes;
    const std::shared_ptr<bool> tooLarge = limitReplySize(reply, limit);
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Checked before the status: an abort ends with OperationCanceledError, which would otherwise
    // be reported as timedOut.
    if (*tooLarge) {
        Response response;
        response.tooLarge = true;
        response.errorString = QStringLiteral("Reply larger than %1 bytes abandoned").arg(limit);
        co_return response;
    }

    Response response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status attribute means a status line arrived, so a 404 or 500 still counts as transportOk.
    response.transportOk = status.isValid();
    response.status = status.toInt();
    if (reply->isOpen())   // an aborted reply is closed; reading it only warns
        response.body = reply->readAll();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!response.transportOk) {
        // A transfer timeout ends the reply as cancelled, so any cancellation is reported as
        // timedOut.
        response.timedOut = reply->error() == QNetworkReply::OperationCanceledError;
        response.errorString = transportErrorText(reply->error(), reply->errorString());
    }
    co_return response;
}

QCoro::Task<HttpService::Response> HttpService::getHeaderResponse(const QUrl &url, const Headers &headers)
{
    co_return co_await get(url, headers);
}

QCoro::Task<HttpService::TextResult> HttpService::getResponse(const QUrl &url, int timeoutMs)
{
    const Response response = co_await get(url, {}, timeoutMs);
    TextResult result;
    // A transport failure, a non-200 status and success give three outcomes; a 200 with an empty
    // body is still ok, with empty text.
    if (!response.transportOk) {
        result.error = QStringLiteral("Failed to load data: ") + response.errorString;
    } else if (response.status != 200) {
        result.error = QStringLiteral("Failed to load data");
    } else {
        result.ok = true;
        result.text = response.text();
    }
    co_return result;
}

QString HttpService::decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray charset;
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        // Matches the parameter name in any case: text/html; Charset="GBK" yields GBK once the
        // quotes are stripped.
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            if (charset.startsWith('"') && charset.endsWith('"') && charset.size() >= 2)
                charset = charset.mid(1, charset.size() - 2);
            break;
        }
    }

    if (!charset.isEmpty()) {
        auto encoding = QStringConverter::encodingForName(charset.constData());
        if (encoding) {
            QStringDecoder decoder(*encoding);
            return decoder.decode(body);
        }
        // An unknown charset name: fall through to the same choice as none.
    }

    // Stateless, so a sequence cut off at the end counts as an error instead of being held back
    // for more input.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString asUtf8 = utf8.decode(body);
    if (!utf8.hasError())
        return asUtf8;
    // Latin-1 maps each byte to one character and cannot fail.
    return QString::fromLatin1(body);
}

