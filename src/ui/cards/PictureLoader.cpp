#include "cards/PictureLoader.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "net/HttpService.h"
#include "util/Log.h"

namespace {
constexpr qint64 MaxPictureBytes = 8 * 1024 * 1024;
constexpr int MaxPictures = 500;
}

PictureLoader &PictureLoader::instance()
{
    static PictureLoader *loader = new PictureLoader();
    return *loader;
}

PictureLoader::PictureLoader(QObject *parent) : QObject(parent) {}

bool PictureLoader::isLoadable(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty()
           && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"));
}

QPixmap PictureLoader::picture(const QString &url)
{
    const auto found = _pictures.constFind(url);
    if (found != _pictures.cend())
        return *found;
    if (_pending.contains(url) || _failed.contains(url) || !isLoadable(url))
        return QPixmap();
    _pending.insert(url);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = HttpService::instance().networkAccessManager()->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxPictureBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        _pending.remove(url);
        const QImage image = reply->error() == QNetworkReply::NoError
                                 ? QImage::fromData(reply->read(MaxPictureBytes))
                                 : QImage();
        if (image.isNull()) {
            logLine(QStringLiteral("Device picture unavailable: ") + url);
            _failed.insert(url);
            return;
        }
        if (_pictures.size() >= MaxPictures)
            _pictures.clear();
        _pictures.insert(url, roundedPicture(image, 60, 8));
        emit loaded(url);
    });
    return QPixmap();
}

QPixmap roundedPicture(const QImage &image, int size, qreal radius)
{
    const qreal dpr = 2.0;
    QPixmap pm(int(size * dpr), int(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.setClipPath(clip);
    // Crop to fill: the shorter side fits, the longer one is centred.
    const QSizeF src = image.size();
    const qreal side = std::min(src.width(), src.height());
    const QRectF from((src.width() - side) / 2, (src.height() - side) / 2, side, side);
    p.drawImage(QRectF(0, 0, size, size), image, from);
    return pm;
}
