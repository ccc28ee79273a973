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
bool carriesCredential(const HttpService::Headers &headers)
{
    for (const auto &header : headers) {
        const QByteArray &name = header.first;
        if (name.compare("X-Access-Token", Qt::CaseInsensitive) == 0
            || name.compare("Authorization", Qt::CaseInsensitive) == 0
            || name.compare("Cookie", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QNetworkRequest makeRequest(const QUrl &url, const HttpService::Headers &headers, int timeoutMs, bool sendsBody)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // A credential goes to the address it was meant for and nowhere else: a
    // redirect is answered as it stands instead of being followed. A body
    // counts as a credential (the login posts the account's password), and
    // a 307/308 would carry it along unchanged.
    const bool manual = sendsBody || carriesCredential(headers);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         manual ? QNetworkRequest::ManualRedirectPolicy : QNetworkRequest::NoLessSafeRedirectPolicy);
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

QCoro::Task<HttpService::Response> HttpService::get(const QUrl &url, const Headers &headers, int timeoutMs,
                                                    int deadlineMs)
{
    QNetworkReply *reply = _nam->get(makeRequest(url, headers, timeoutMs, false));
    co_return co_await finish(reply, deadlineMs);
}

QCoro::Task<HttpService::Response> HttpService::post(const QUrl &url, const Headers &headers,
                                                     const QByteArray &body, int timeoutMs, int deadlineMs)
{
    QNetworkReply *reply = _nam->post(makeRequest(url, headers, timeoutMs, true), body);
    co_return co_await finish(reply, deadlineMs);
}

std::shared_ptr<bool> HttpService::limitReplySize(QNetworkReply *reply, qint64 limit)
{
    auto exceeded = std::make_shared<bool>(false);
    const auto check = [reply, limit, exceeded](qint64 size) {
        if (size > limit && !*exceeded) {
            *exceeded = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid())
            check(declared.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64 total) { check(std::max(received, total)); });
    return exceeded;
}

QCoro::Task<HttpService::Response> HttpService::finish(QNetworkReply *reply, int deadlineMs)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
    const qint64 limit = _maxReplyBytes;

    // The body is taken out of the reply as it arrives, and the reply may
    // hold only a small buffer meanwhile: the network thread stops reading
    // the socket until it is drained, so a reply refused at the limit never
    // had more than the limit in memory, and what it had is freed with it.
    struct Intake
    {
        QByteArray body;
        bool tooLarge = false;
        bool pastDeadline = false;
    };
    const auto intake = std::make_shared<Intake>();
    reply->setReadBufferSize(ReadBufferBytes);
    const auto refuse = [reply, intake] {
        intake->tooLarge = true;
        intake->body = QByteArray();
        reply->abort();
    };
    const auto drain = [reply, intake, limit, refuse] {
        if (intake->tooLarge || intake->pastDeadline || !reply->isOpen())
            return;
        const qint64 available = reply->bytesAvailable();
        if (intake->body.size() + available > limit) {
            refuse();
            return;
        }
        if (available > 0)
            intake->body.append(reply->read(available));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, intake, limit, refuse] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > limit && !intake->tooLarge)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);
    if (deadlineMs > 0) {
        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, intake] {
            if (reply->isFinished())
                return;
            intake->pastDeadline = true;
            intake->body = QByteArray();
            reply->abort();
        });
        deadline->start(deadlineMs);
    }
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    drain();   // what arrived together with the end

    Response response;
    if (intake->tooLarge) {
        response.tooLarge = true;
        response.errorString = QStringLiteral("Reply larger than %1 bytes abandoned").arg(limit);
        co_return response;
    }
    if (intake->pastDeadline) {
        response.timedOut = true;
        response.errorString =
            globals::tr(QStringLiteral("请求超过时限（%1 秒）"), QStringLiteral("Request took longer than %1 s"))
                .arg(deadlineMs / 1000.0);
        co_return response;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    response.transportOk = status.isValid();
    response.status = status.toInt();
    response.body = std::move(intake->body);
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!response.transportOk) {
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

    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString asUtf8 = utf8.decode(body);
    if (!utf8.hasError())
        return asUtf8;
    return QString::fromLatin1(body);
}

