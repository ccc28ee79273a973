/*
 * Shows a picture fetched over HTTP inside a fixed-size, rounded button, with a tint, cloud icon
 * and label that brighten on hover. setPictureUrl clears the shown picture and starts a detached
 * coroutine fetch. That fetch stores _picture only if the widget still exists and still wants that
 * URL. Enter and leave events animate _hover between 0 and 1 over 300 ms, and paintEvent reads
 * _hover for the opacities.
 */
#include "widgets/ImageUploadButton.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <qcoro/qcorotask.h>

#include "app/Globals.h"
#include "net/HttpService.h"
#include "widgets/Icons.h"
#include "theme/Theme.h"

namespace {
// Pictures are decoded from host bytes; anything bigger is not a tile picture.
constexpr qsizetype kMaxPictureBytes = 32 * 1024 * 1024;
} // namespace

ImageUploadButton::ImageUploadButton(HttpService &http, int width, int height, qreal radius, const QColor &overlay,
                                     QWidget *parent)
    : QAbstractButton(parent), _http(http), _size(width, height), _radius(radius), _overlay(overlay),
      _animation(new QVariantAnimation(this))
{
    setFixedSize(_size);
    setCursor(Qt::PointingHandCursor);
    _animation->setDuration(300);
    // Each animation step stores the value and repaints, so the overlay fades instead of jumping.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _hover = v.toReal();
        update();
    });
}

void ImageUploadButton::setPictureUrl(const QString &url)
{
    // The same URL neither refetches nor drops the current picture.
    if (url == _url)
        return;
    _url = url;
    // The old picture goes at once, so the Border fill shows until the new one arrives; an empty
    // URL keeps that placeholder.
    _picture = QPixmap();
    update();
    if (!url.isEmpty())
        load(url);
}

void ImageUploadButton::load(QString url)
{
    // Fire and forget: the tile may be gone or pointed elsewhere by then.
    [](QPointer<ImageUploadButton> self, HttpService *http, QString url) -> QCoro::Task<void> {
        const HttpService::Response response = co_await http->get(QUrl(url), {}, 30000);
        // self is null if the button was destroyed during the await; a changed _url means this
        // reply is stale and is discarded.
        if (!self || self->_url != url || !response.transportOk || response.status != 200
            || response.body.size() > kMaxPictureBytes)
            co_return;
        QImage image;
        if (image.loadFromData(response.body)) {
            self->_picture = QPixmap::fromImage(image);
            self->update();
        }
    }(QPointer<ImageUploadButton>(this), &_http, url);
}

void ImageUploadButton::enterEvent(QEnterEvent *event)
{
    // Starting from the current _hover lets a pointer that leaves mid-fade ease back from where it
    // was.
    _animation->stop();
    _animation->setStartValue(_hover);
    _animation->setEndValue(1.0);
    _animation->start();
    QAbstractButton::enterEvent(event);
}

void ImageUploadButton::leaveEvent(QEvent *event)
{
    _animation->stop();
    _animation->setStartValue(_hover);
    _animation->setEndValue(0.0);
    _animation->start();
    QAbstractButton::leaveEvent(event);
}

void ImageUploadButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, _radius, _radius);
    p.setClipPath(clip);

    if (!_picture.isNull()) {
        // Cover: scale to fill, crop the overflow evenly.
        const QSize scaled = _picture.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
        p.drawPixmap(target, _picture);
    } else {
        p.fillRect(r, theme::color(theme::Role::Border));
    }

    if (!_decorated)
        return;
    // At _hover 0 the tint keeps 30% of its alpha and the label 60% opacity; at 1 both are full.
    const qreal overlayOpacity = 0.3 + 0.7 * _hover;
    const qreal labelOpacity = 0.6 + 0.4 * _hover;
    QColor tint = _overlay;
    tint.setAlphaF(_overlay.alphaF() * overlayOpacity);
    p.fillRect(r, tint);

    p.setOpacity(labelOpacity);
    // For height 120: the icon is 32, and the font is max(8, min(11, 10)) = 10 points.
    const int iconSize = std::min(32, height() / 3);
    const QString label = globals::tr(QStringLiteral("更换底图"), QStringLiteral("Change picture"));
    QFont f = font();
    f.setPointSizeF(std::max(8.0, std::min(11.0, height() / 12.0)));
    f.setBold(true);
    p.setFont(f);
    const int textHeight = QFontMetrics(f).height();
    const int top = (height() - iconSize - 4 - textHeight) / 2;
    p.drawPixmap((width() - iconSize) / 2, top, Icons::pixmap(Icons::Name::Cloud, theme::color(theme::Role::OnAccent), iconSize));
    p.setPen(theme::color(theme::Role::OnAccent));
    p.drawText(QRect(0, top + iconSize + 4, width(), textHeight), Qt::AlignCenter, label);
}
