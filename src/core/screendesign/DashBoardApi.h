#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"
#include "screendesign/UIConfig.h"

class ApiService;
class HttpService;
class QNetworkAccessManager;

// The host's data screen functions: the package analysis, the export, the
// component calls, the asset uploads and the 3D smoke cache command.
class DashBoardApi
{
public:
    DashBoardApi(ApiService &api, HttpService &http);

    // "http://<lan>:8002/img/": every host picture is this plus its path.
    static QString imageBase(const QString &lanIp);
    static QUrl uploadUrl(const QString &lanIp);

    // Runs the analysis through the shared call-and-report path (the
    // operator sees its outcome) and hands over the converted document, or
    // nothing when the reply did not convert. `redrawOnly` is set when the
    // reply was neither text nor an object.
    struct Analysis
    {
        std::optional<UIConfig> document;
        bool neitherTextNorObject = false;
    };
    void analyze(QObject *screen, std::function<void(const Analysis &)> done);
    // The same analysis without telling the operator its outcome: a quiet
    // read-back of what the host holds.
    QCoro::Task<Analysis> reread();
    static Analysis documentFromReply(const ReplyValue &reply);

    // True only on the reply "succeed".
    QCoro::Task<bool> exportConfiguration(int layoutNumber);
    struct Download
    {
        bool ok = false;
        QByteArray bytes;
        QString error;   // the status code, or the transport error
    };
    QCoro::Task<Download> downloadExport();

    QCoro::Task<ReplyValue> addComponent(ElementViewInfo component);
    QCoro::Task<ReplyValue> saveComponent(ElementViewInfo component);
    // Whether the host refused a save. The host need not answer a save, so
    // it is decided as every host outcome is: only a transport error or an
    // answer naming an "Exception" is a refusal; no answer is a save.
    static bool saveRefused(const ReplyValue &reply);
    QCoro::Task<ReplyValue> deleteComponent(QString componentId, QString parentId);

    // Asks the host, over the push connection, to fetch and cache its 3D
    // smoke detector pictures. False when the text could not be sent.
    static bool requestSmokeCache(const std::function<bool(const QString &)> &sendPushText);

    static QString packageFunction();
    static QString replaceImageFunction();

    // One file for the host's "/upload": the function, its properties, the
    // name the file travels under, and how long the host needs after its
    // answer before the file can be used.
    struct Upload
    {
        QString functionId;
        QString properties;   // JSON text
        QString fileName;
        int settleMs = 0;
    };
    // The asset package, named as picked ("compressed.zip" without a name).
    static Upload packageUpload(const QString &fileName);
    enum class PictureTarget { Background, Component };
    // A picture for the layout's background (`targetId` is the layout
    // number) or for one component (its id).
    static Upload pictureUpload(const QString &fileName, const QString &targetId, PictureTarget target,
                                int layoutNumber);
    // How a document refers to a picture uploaded under `fileName`.
    static QString picturePath(const QString &fileName);
    // The name an export is offered and kept under.
    static QString exportFileName();

    // Exports can be large; a download bigger than this is refused.
    static constexpr qint64 kMaxDownloadBytes = qint64(512) * 1024 * 1024;

private:
    ApiService &_api;
    HttpService &_http;
};

// One multipart upload to the host's "/upload" with progress and a total
// time limit. One object per upload.
class AssetUploader : public QObject
{
    Q_OBJECT
public:
    explicit AssetUploader(QNetworkAccessManager *nam, QObject *parent = nullptr);

    // The host answers within this or the upload counts as failed.
    static constexpr int kDefaultTimeoutMs = 60000;
    void setTimeoutMs(int ms) { _timeoutMs = ms; }

    struct Outcome
    {
        bool ok = false;
        QString error;   // the status code for a non-200 answer
    };
    QCoro::Task<Outcome> upload(QUrl url, QString functionId, QString propertiesJson, QString fileName,
                                QByteArray bytes);

signals:
    void progress(double fraction);

private:
    QNetworkAccessManager *_nam;
    int _timeoutMs = kDefaultTimeoutMs;
};
