#pragma once

// Helpers for the widget tests only: the shared test support links the core
// without the widget layer, so these stay inline here.

#include <QImage>
#include <QList>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <utility>

// How many pixels of the widget's own drawing are light (grey above 200):
// light text on a dark card shows up here, dark text on it does not.
inline int lightPixels(QWidget *widget)
{
    const QImage shot = widget->grab().toImage();
    int light = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            light += qGray(shot.pixel(x, y)) > 200;
    return light;
}

// What the operator reads in a tooltip, and which resources (pictures,
// files) Qt asked for to draw it: Qt takes tooltip text for HTML when
// Qt::mightBeRichText says so, and an <img> in it makes Qt read that file.
struct RenderedTip
{
    QString text;
    QList<QUrl> resources;
};

inline RenderedTip renderTip(const QString &tip)
{
    class Probe : public QTextDocument
    {
    public:
        QList<QUrl> asked;

    protected:
        QVariant loadResource(int, const QUrl &name) override
        {
            asked.append(name);
            return QVariant();
        }
    };
    Probe document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    // Pictures are asked for when the text is laid out and drawn.
    QImage canvas(400, 200, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    return RenderedTip{document.toPlainText(), document.asked};
}

// Device and system names a host might send: markup, entities, a picture
// that points at `file`, white space that must survive.
inline QList<std::pair<const char *, QString>> hostileNames(const QString &file)
{
    return {
        {"picture", QStringLiteral("Rack 3 <img src=\"%1\">").arg(file)},
        {"bold", QStringLiteral("<b>Rack</b> 4")},
        {"ampersand", QStringLiteral("A & B")},
        {"entity", QStringLiteral("Rack &lt;5&gt;")},
        {"two spaces", QStringLiteral("Rack  7")},
        {"plain", QStringLiteral("一号机房温湿度")},
    };
}
