/*
 * Fetches device pictures over http(s) and keeps the decoded ones in memory, keyed by address. It
 * also remembers which addresses are in flight and which have failed, so each one is requested
 * once. picture() is the only entry point. A cached pixmap comes back at once. Otherwise the
 * address must be well formed and its host must match one that the HostSource names. Then a GET
 * with manual redirects and a size limit is sent, decodeScaled decodes and scales the body on a
 * worker thread, and the result is rounded and cached before loaded fires. Each refusal or failure
 * after the format check goes through _fail.
 */
#include "cards/PictureLoader.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>

#include "app/Session.h"
#include "net/ApiService.h"
#include "net/HttpService.h"
#include "util/Log.h"

namespace {
// Once 500 pictures are held, the next arrival clears them all rather than evicting one. A later
// picture() call for a dropped address then fetches it again.
constexpr int MaxPictures = 500;
}

PictureLoader::PictureLoader(HttpService &http, HostSource ownHosts, QObject *parent)
    : QObject(parent), _http(http), _ownHosts(std::move(ownHosts))
{
}

QStringList PictureLoader::hostsOf(const ApiService &api)
{
    // The session's LAN address is always listed first, even when it is empty; picture() skips
    // empty entries, so an empty one matches nothing.
    QStringList hosts{api.session().lanIp()};
    // Only the host part of the API root counts; its scheme, port and path are dropped. A root
    // without a host adds no entry.
    const QString cloudHost = QUrl(api.apiRoot()).host();
    if (!cloudHost.isEmpty())
        hosts << cloudHost;
    return hosts;
}

bool PictureLoader::isLoadable(const QString &url)
{
    // Strict parsing leaves a malformed address invalid instead of correcting it. A valid address
    // still needs a host and an http or https scheme, so file or relative addresses are never
    // loadable.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.host().isEmpty()
           && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"));
}

QImage PictureLoader::decodeScaled(const QByteArray &bytes, int side)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // size() reads only what the image header declares, so a picture too large to decode is
    // refused before any pixels are read.
    const QSize declared = reader.size();
    // An unknown size, an empty one, or more than MaxPictureSide on either side gives a null
    // image, which the finished handler reports as "not a picture".
    if (!declared.isValid() || declared.isEmpty() || declared.width() > MaxPictureSide
        || declared.height() > MaxPictureSide)
        return QImage();
    const int shorter = std::min(declared.width(), declared.height());
    // Only larger images are scaled, and expanding makes the shorter side exactly `side`. For
    // example, 400x300 with side 120 reads as 160x120, while a 100x80 image is read at its own
    // size.
    if (shorter > side)
        reader.setScaledSize(declared.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

void PictureLoader::_fail(const QString &url, const QString &why)
{
    // The address only: the host chose it, the bytes stay out of the log.
    logLine(QStringLiteral("Device picture unavailable (") + why + QStringLiteral("): ") + url.left(200));
    // Nothing here takes an address out of _failed, so picture() never requests it again from this
    // loader.
    _failed.insert(url);
    emit failed(url);
}

QPixmap PictureLoader::picture(const QString &url)
{
    const auto found = _pictures.constFind(url);
    if (found != _pictures.cend())
        return *found;
    // Malformed addresses return null without going through _fail, so no failed signal and no log
    // line come for them.
    if (_pending.contains(url) || _failed.contains(url) || !isLoadable(url))
        return QPixmap();
    const QUrl address(url);
    // The host list is asked for anew on each uncached request, so a changed LAN or cloud host
    // counts from the next request on. With no source, every address is refused.
    const QStringList own = _ownHosts ? _ownHosts() : QStringList();
    const bool fromOwnHost = std::any_of(own.cbegin(), own.cend(), [&address](const QString &host) {
        // Each entry is prefixed with a scheme and parsed, so an entry that carries a port is
        // compared by its host part alone; the picture address's port is not compared either.
        return !host.isEmpty() && QUrl(QStringLiteral("http://") + host).host() == address.host();
    });
    if (!fromOwnHost) {
        _fail(url, QStringLiteral("not the host's own address"));
        return QPixmap();
    }
    // Marked pending before the request, so a repeated call during the fetch sends no second one.
    _pending.insert(url);
    QNetworkRequest request{address};
    // A redirect could lead anywhere; the picture is where the host said.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A transfer that stalls for 30000 ms ends with an error, handled like any other.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = _http.networkAccessManager()->get(request);
    // The returned flag is read when the reply finishes. When it is set, the reason given is "too
    // large", whatever the reply's error says.
    const std::shared_ptr<bool> tooLarge = HttpService::limitReplySize(reply, _maxPictureBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, tooLarge] {
        // deleteLater, not delete, keeps the reply readable for the rest of this handler.
        reply->deleteLater();
        if (*tooLarge || reply->error() != QNetworkReply::NoError) {
            // On failure pending is cleared here. On success it stays set until decoding ends, so
            // no second fetch starts in between.
            _pending.remove(url);
            _fail(url, *tooLarge ? QStringLiteral("too large") : reply->errorString());
            return;
        }
        const QByteArray bytes = reply->readAll();
        // 60 logical units at ratio 2 gives 120 device pixels as the shorter side for
        // decodeScaled.
        const int side = int(ShownSide * PixelRatio);
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url] {
            watcher->deleteLater();
            _pending.remove(url);
            const QImage image = watcher->result();
            if (image.isNull()) {
                _fail(url, QStringLiteral("not a picture"));
                return;
            }
            // A full clear happens only when a new picture arrives at the limit, so the cache
            // never grows past 500 entries.
            if (_pictures.size() >= MaxPictures)
                _pictures.clear();
            // The cached pixmap is 60 units square with corner radius 8, which is 120x120 pixels
            // at ratio 2.
            _pictures.insert(url, roundedPicture(image, ShownSide, 8));
            emit loaded(url);
        });
        // QtConcurrent::run copies the bytes and side into the task; decodeScaled is static and
        // touches no member.
        watcher->setFuture(QtConcurrent::run(&PictureLoader::decodeScaled, bytes, side));
    });
    return QPixmap();
}

// Builds a canvas of size times PixelRatio pixels, e.g. 120x120 for size 60, whose device ratio
// makes it paint as size by size logical units.
QPixmap roundedPicture(const QImage &image, int size, qreal radius)
{
    const qreal dpr = PictureLoader::PixelRatio;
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
    // Centres a square of the shorter side. For a 160x120 image the square is 120 wide and starts
    // at x 20, dropping 20 pixels on each side.
    const QRectF from((src.width() - side) / 2, (src.height() - side) / 2, side, side);
    p.drawImage(QRectF(0, 0, size, size), image, from);
    return pm;
}
