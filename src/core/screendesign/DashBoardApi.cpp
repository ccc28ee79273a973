/*
 * Builds the host's data-screen requests and turns their replies into plain results.
 * DashBoardApi's static helpers make URLs, upload descriptors and file names. Its member calls
 * send function invocations through the injected ApiService and fetch the export through
 * HttpService. Component JSON is wrapped in a "gateway" properties object before it is sent.
 * Analysis replies, whether raw text, a JSON string or a JSON object, all pass through
 * documentFromReply into an optional UIConfig. AssetUploader posts one multipart form (FunctionId,
 * Properties, file), reports progress as a fraction, and fails the upload when its time limit
 * fires first.
 */
#include "screendesign/DashBoardApi.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "net/HttpService.h"
#include "screendesign/ScreenAssets.h"
#include "util/Log.h"
#include "util/OrderedJson.h"

namespace {
// Shared by imageBase and uploadUrl, so pictures, uploads and the export download all reach the
// same host port.
const QString kPort = QStringLiteral(":8002");
}

DashBoardApi::DashBoardApi(ApiService &api, HttpService &http) : _api(api), _http(http) {}

QString DashBoardApi::imageBase(const QString &lanIp)
{
    // downloadExport appends exportFileName to this base, so the export is fetched from the same
    // folder as the pictures.
    return QStringLiteral("http://") + lanIp + kPort + QStringLiteral("/img/");
}

QUrl DashBoardApi::uploadUrl(const QString &lanIp)
{
    // Uploads always go over the LAN, whichever channel is selected.
    return QUrl(QStringLiteral("http://") + lanIp + kPort + QStringLiteral("/upload"));
}

QString DashBoardApi::packageFunction()
{
    return QLatin1String(FunctionIds::Upload3dCompressedFile);
}

QString DashBoardApi::replaceImageFunction()
{
    return QLatin1String(FunctionIds::ReplaceComponentImages);
}

DashBoardApi::Upload DashBoardApi::packageUpload(const QString &fileName)
{
    // The properties are an empty JSON object, and a settleMs of 0 means the package is usable as
    // soon as the host answers.
    return {packageFunction(), QStringLiteral("{}"), fileName.isEmpty() ? exportFileName() : fileName, 0};
}

DashBoardApi::Upload DashBoardApi::pictureUpload(const QString &fileName, const QString &targetId, PictureTarget target,
                                                 int layoutNumber)
{
    // The host's "type" property separates a background ("parent") from a component ("child"):
    // only Background gives "parent", and every other target gives "child".
    const QString type = target == PictureTarget::Background ? QStringLiteral("parent") : QStringLiteral("child");
    // The host files the picture just after answering.
    return {replaceImageFunction(), screenassets::replaceImageProperties(fileName, targetId, type, layoutNumber), fileName,
            500};
}

QString DashBoardApi::picturePath(const QString &fileName)
{
    // The document keeps this relative form. For example, "a.png" becomes "images/a.png".
    return QStringLiteral("images/") + fileName;
}

QString DashBoardApi::exportFileName()
{
    return QStringLiteral("compressed.zip");
}

DashBoardApi::Analysis DashBoardApi::documentFromReply(const ReplyValue &reply)
{
    Analysis analysis;
    // The checks run in this order: raw text, then a JSON string, then a JSON object. A text or
    // string that fails to parse leaves document empty with neitherTextNorObject false, so callers
    // can tell a bad document from a reply of another kind.
    if (reply.isText())
        analysis.document = UIConfig::parse(reply.rawText());
    else if (reply.isJson() && reply.jsonValue().isString())
        analysis.document = UIConfig::parse(reply.jsonValue().toString());
    else if (reply.isObject())
        analysis.document = UIConfig::fromDynamic(reply.jsonValue());
    else
        analysis.neitherTextNorObject = true;
    return analysis;
}

void DashBoardApi::analyze(QObject *screen, std::function<void(const Analysis &)> done)
{
    // done runs only from the shared helper's reply callback, and a null done is skipped rather
    // than called.
    globals::onFunctionWithCallBack(_api, QString(), QLatin1String(FunctionIds::Analyze2dUploadedFiles), screen,
                                    [done = std::move(done)](const ReplyValue &reply) {
                                        if (done)
                                            done(documentFromReply(reply));
                                    });
}

// Unlike analyze, this awaits invokeFunctions directly. It still converts the reply with
// documentFromReply, so both paths accept the same reply shapes.
QCoro::Task<DashBoardApi::Analysis> DashBoardApi::reread()
{
    // The properties and selector the shared call-and-report path sends for a device-less call.
    const QJsonObject properties{{QStringLiteral("newName"), QString()}, {QStringLiteral("subDeviceId"), QString()}};
    const ReplyValue reply =
        co_await _api.invokeFunctions(QLatin1String(FunctionIds::Analyze2dUploadedFiles), properties, QString());
    co_return documentFromReply(reply);
}

QCoro::Task<bool> DashBoardApi::exportConfiguration(int layoutNumber)
{
    QJsonObject properties;
    // The layout number goes under "deviceId", with an empty text under "properties".
    properties.insert(QStringLiteral("deviceId"), layoutNumber);
    properties.insert(QStringLiteral("properties"), QString());
    const ReplyValue reply = co_await _api.invokeFunctions(
        QLatin1String(FunctionIds::ExportVisualizationConfigurationFile), properties,
        QLatin1String(GatewaySelectors::None));
    co_return reply.isSucceed();
}

QCoro::Task<DashBoardApi::Download> DashBoardApi::downloadExport()
{
    // The URL is built from lanIp, so the export is fetched over the LAN whatever channel the
    // session uses.
    const QUrl url(imageBase(_api.session().lanIp()) + exportFileName());
    const HttpService::Response response = co_await _http.get(url, {}, 0);
    Download download;
    // Failures are checked in order: transport, then status, then size, so error holds the first
    // that applies. For example, a 404 answer gives "404", and a 600 MiB body gives the too-large
    // notice.
    if (!response.transportOk) {
        download.error = response.errorString;
    } else if (response.status != 200) {
        download.error = QString::number(response.status);
    } else if (response.body.size() > kMaxDownloadBytes) {
        download.error = screenassets::tooLargeNotice();
    } else {
        download.ok = true;
        download.bytes = response.body;
    }
    co_return download;
}

namespace {
// Every component call nests its own JSON as a text string under "properties", addressed to
// deviceId "gateway", rather than as a nested object.
QJsonObject gatewayProperties(const QString &inner)
{
    QJsonObject properties;
    properties.insert(QStringLiteral("deviceId"), QStringLiteral("gateway"));
    properties.insert(QStringLiteral("properties"), inner);
    return properties;
}
} // namespace

QCoro::Task<ReplyValue> DashBoardApi::addComponent(ElementViewInfo component)
{
    // Add sends the host-order text (toJsonText) and save sends the save-order text
    // (saveObjectText). The host compares text, so each call must keep its own key order.
    const QJsonObject properties = gatewayProperties(component.toJsonText());
    co_return co_await _api.invokeFunctions(QLatin1String(FunctionIds::Add3dComponentConfiguration), properties,
                                            QLatin1String(GatewaySelectors::None));
}

QCoro::Task<ReplyValue> DashBoardApi::saveComponent(ElementViewInfo component)
{
    const QJsonObject properties = gatewayProperties(component.saveObjectText());
    co_return co_await _api.invokeFunctions(QLatin1String(FunctionIds::Save3dComponentConfiguration), properties,
                                            QLatin1String(GatewaySelectors::None));
}

bool DashBoardApi::saveRefused(const ReplyValue &reply)
{
    return reply.isError() || globals::isFailedOutcome(reply);
}

QCoro::Task<ReplyValue> DashBoardApi::deleteComponent(QString componentId, QString parentId)
{
    // OrderedJsonObject keeps componentId before parentId in the sent text.
    OrderedJsonObject inner;
    inner.insert(QStringLiteral("componentId"), componentId).insert(QStringLiteral("parentId"), parentId);
    const QJsonObject properties = gatewayProperties(inner.toJsonText());
    co_return co_await _api.invokeFunctions(QLatin1String(FunctionIds::Delete3dComponentConfiguration), properties,
                                            QLatin1String(GatewaySelectors::None));
}

bool DashBoardApi::requestSmokeCache(const std::function<bool(const QString &)> &sendPushText)
{
    // A null sender counts as a failed send, so the command is only attempted when a sending
    // callback exists.
    return sendPushText && sendPushText(QStringLiteral("web-cmd=load-smoke-3D-image"));
}

// --- AssetUploader ------------------------------------------------------------------

AssetUploader::AssetUploader(QNetworkAccessManager *nam, QObject *parent) : QObject(parent), _nam(nam) {}

QCoro::Task<AssetUploader::Outcome> AssetUploader::upload(QUrl url, QString functionId, QString propertiesJson,
                                                          QString fileName, QByteArray bytes)
{
    // The multipart lives on the heap. Once posted, its parent becomes the reply, so it is freed
    // together with the reply.
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Builds a plain form field whose body is the UTF-8 value. FunctionId and Properties are
    // appended first, then the file part.
    const auto textPart = [](const QByteArray &name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(QByteArrayLiteral("form-data; name=\"") + name + QByteArrayLiteral("\"")));
        part.setBody(value.toUtf8());
        return part;
    };
    multi->append(textPart(QByteArrayLiteral("FunctionId"), functionId));
    multi->append(textPart(QByteArrayLiteral("Properties"), propertiesJson));

    QHttpPart filePart;
    QByteArray quotedName = fileName.toUtf8();
    // A quote or line break would end the header early.
    quotedName.replace('"', "%22").replace('\r', "").replace('\n', "");
    // The file field is named "file". Its content type follows the extension (for example,
    // "photo.JPG" gives image/jpeg), and its length is set from the byte count.
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(QByteArrayLiteral("form-data; name=\"file\"; filename=\"") + quotedName
                                  + QByteArrayLiteral("\"")));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, screenassets::uploadContentType(fileName));
    filePart.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    filePart.setBody(bytes);
    multi->append(filePart);

    QNetworkRequest request(url);
    QNetworkReply *reply = _nam->post(request, multi);
    multi->setParent(reply);
    // The guard calls deleteLater on the reply on every exit from the coroutine, failure paths
    // included, and so frees the multipart as well.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });

    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // A total of zero or less sends no progress signal and avoids a division by zero. For
        // example, 25 of 100 bytes emits 0.25.
        if (total > 0)
            emit progress(double(sent) / double(total));
    });
    // The uploader may be gone when the answer arrives; keep what is needed.
    const int timeoutMs = _timeoutMs;
    // timedOut lives in the coroutine frame, which outlasts the wait, so the timer lambda may
    // write it by reference. The lambda's context is the reply, so the connection ends with the
    // reply.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    // A limit of zero or less never starts the timer, and the upload then waits for the host with
    // no limit.
    if (timeoutMs > 0)
        limit.start(timeoutMs);

    // A reply that has already finished is not awaited. Otherwise, -1 waits without a limit of its
    // own, leaving the time limit to the timer.
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    // Stopping the timer here keeps a late timeout from aborting a reply that has already
    // finished.
    limit.stop();

    Outcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A timeout wins over everything else; next, a missing HTTP status gives Qt's error text; then
    // any status other than 200 gives its number. For example, a 60000 ms limit yields "no answer
    // within 60 s".
    if (timedOut) {
        outcome.error = QStringLiteral("no answer within %1 s").arg(QString::number(timeoutMs / 1000.0));
    } else if (!status.isValid()) {
        outcome.error = reply->errorString();
    } else if (status.toInt() != 200) {
        outcome.error = QString::number(status.toInt());
    } else {
        outcome.ok = true;
    }
    // Only failures are logged, with the function id so that uploads can be told apart.
    if (!outcome.ok)
        logLine(QStringLiteral("upload ") + functionId + QStringLiteral(" failed: ") + outcome.error);
    co_return outcome;
}
