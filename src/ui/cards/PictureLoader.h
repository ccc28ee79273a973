#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

// Device pictures from http(s) addresses, fetched once through the shared
// network manager and kept as 60x60 cards-ready pixmaps. Never blocks.
class PictureLoader : public QObject
{
    Q_OBJECT
public:
    static PictureLoader &instance();
    static bool isLoadable(const QString &url);

    // The picture when it is here; otherwise starts fetching it (once) and
    // returns a null pixmap. `loaded` tells when it arrives.
    QPixmap picture(const QString &url);

signals:
    void loaded(const QString &url);

private:
    explicit PictureLoader(QObject *parent = nullptr);
    QHash<QString, QPixmap> _pictures;
    QSet<QString> _pending;
    QSet<QString> _failed;
};

// The picture cropped to fill a rounded square.
QPixmap roundedPicture(const QImage &image, int size, qreal radius);
