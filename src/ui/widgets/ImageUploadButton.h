#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class HttpService;
class QVariantAnimation;

// A host picture as a tappable tile: the picture (cover fit, rounded), a
// tinted overlay and a cloud mark with "更换底图". Overlay and label brighten
// while the pointer is over the tile.
class ImageUploadButton : public QAbstractButton
{
    Q_OBJECT
public:
    ImageUploadButton(HttpService &http, int width, int height, qreal radius, const QColor &overlay,
                      QWidget *parent = nullptr);

    // Fetches the picture at `url` (a changed address only).
    void setPictureUrl(const QString &url);
    QString pictureUrl() const { return _url; }
    bool hasPicture() const { return !_picture.isNull(); }
    qreal hoverLevel() const { return _hover; }   // 0 resting, 1 hovered
    // Without decoration the tile is just the picture (a thumbnail).
    void setDecorated(bool decorated)
    {
        _decorated = decorated;
        update();
    }

    QSize sizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void load(QString url);

    HttpService &_http;
    QSize _size;
    qreal _radius;
    QColor _overlay;
    QString _url;
    QPixmap _picture;
    qreal _hover = 0.0;
    bool _decorated = true;
    QVariantAnimation *_animation;
};
