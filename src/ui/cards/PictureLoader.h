#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class ApiService;
class HttpService;

// Device pictures from http(s) addresses, fetched once through the
// console's network manager and kept as 60x60 cards-ready pixmaps. main()
// makes the one the pages share (AppContext::pictures). Never blocks: the
// body is bounded while it arrives and decoded on a worker thread, already
// scaled to the size shown. Pictures come only from the host itself: an
// address naming any other machine is refused without a request, so a host
// cannot make the console fetch from (or probe) the rest of the network.
class PictureLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr int ShownSide = 60;
    static constexpr qreal PixelRatio = 2.0;
    static constexpr qint64 DefaultMaxPictureBytes = 8 * 1024 * 1024;
    // Larger images are refused before decoding: a small file can declare
    // a huge picture.
    static constexpr int MaxPictureSide = 12000;

    // `ownHosts` names, at each request, the machines pictures may come
    // from (hostsOf: the route's LAN address and the cloud root's host).
    using HostSource = std::function<QStringList()>;
    PictureLoader(HttpService &http, HostSource ownHosts, QObject *parent = nullptr);
    static QStringList hostsOf(const ApiService &api);

    static bool isLoadable(const QString &url);

    // The picture when it is here; otherwise starts fetching it (once) and
    // returns a null pixmap. `loaded` tells when it arrives, `failed` when
    // it will not.
    QPixmap picture(const QString &url);

    void setMaxPictureBytes(qint64 bytes) { _maxPictureBytes = bytes; }

    // Pure and thread-safe: the image in `bytes` scaled so its shorter side
    // is `side` pixels (never enlarged), or a null image when the bytes are
    // no picture or declare one larger than MaxPictureSide.
    static QImage decodeScaled(const QByteArray &bytes, int side);

signals:
    void loaded(const QString &url);
    void failed(const QString &url);

private:
    void _fail(const QString &url, const QString &why);
    HttpService &_http;
    HostSource _ownHosts;
    QHash<QString, QPixmap> _pictures;
    QSet<QString> _pending;
    QSet<QString> _failed;
    qint64 _maxPictureBytes = DefaultMaxPictureBytes;
};

// The picture cropped to fill a rounded square.
QPixmap roundedPicture(const QImage &image, int size, qreal radius);
