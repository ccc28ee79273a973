#include "IncidentPdf.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <cmath>

#include "PdfExporter.h"
#include "app/Globals.h"
#include "util/Log.h"

namespace incidentpdf {

namespace {

// Lays the document out page by page. Run twice: once without painting to
// count the pages, then painting, so every footer has the real total.
class Layout
{
public:
    Layout(QPagedPaintDevice &device, QPainter *painter, const QStringList &fam, int totalPages)
        : _device(device), _p(painter), _total(totalPages)
    {
        _scale = device.logicalDpiY() / 72.0;
        const QRectF r = device.pageLayout().paintRectPoints();
        _width = r.width();
        _height = r.height();
        // Everything is laid out in points under a painter scaled to the
        // device: a font's size is given so that, measured on the device
        // and then scaled, it comes out at its size in points.
        _title = reportfonts::font(fam, 14 / _scale, true);
        _heading = reportfonts::font(fam, 10 / _scale, true);
        _body = reportfonts::font(fam, 8 / _scale, false);
        _small = reportfonts::font(fam, 7 / _scale, false);
        _footerHeight = line(_small) + 6;
        if (_p)
            _p->scale(_scale, _scale);
    }

    int pages() const { return _page; }

    void document(const report::IncidentDocument &doc)
    {
        startPage();
        text(_title, doc.title, Qt::black);
        _y += 6;
        const double labelWidth = _width * 0.34;
        for (const auto &[label, value] : doc.facts) {
            const double h = std::max(wrappedHeight(_body, label, labelWidth - 6), wrappedHeight(_body, value, _width - labelWidth));
            room(h + 2);
            if (_p) {
                _p->setFont(_body);
                _p->setPen(QColor(90, 90, 90));
                _p->drawText(QRectF(0, _y, labelWidth - 6, h), Qt::TextWordWrap | Qt::TextWrapAnywhere, label);
                _p->setPen(Qt::black);
                _p->drawText(QRectF(labelWidth, _y, _width - labelWidth, h), Qt::TextWordWrap | Qt::TextWrapAnywhere, value);
            }
            _y += h + 2;
        }
        _y += 10;
        chart(doc);
        for (const report::IncidentTable &t : doc.tables)
            table(t);
        footer();
    }

private:
    double line(const QFont &f) const { return QFontMetricsF(f, &_device).lineSpacing(); }

    double wrappedHeight(const QFont &f, const QString &s, double width) const
    {
        const QFontMetricsF fm(f, &_device);
        const QRectF box = fm.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                           s.isEmpty() ? QStringLiteral(" ") : s);
        return box.height();
    }

    void startPage()
    {
        ++_page;
        _y = 0;
    }

    void footer()
    {
        if (!_p)
            return;
        _p->setFont(_small);
        _p->setPen(QColor(90, 90, 90));
        const QString text = globals::tr(QStringLiteral("第 %1 / %2 页"), QStringLiteral("Page %1 / %2")).arg(_page).arg(_total);
        _p->drawText(QRectF(0, _height - line(_small), _width, line(_small)), Qt::AlignRight, text);
    }

    // Starts a new page when `h` more points do not fit on this one.
    bool room(double h)
    {
        if (_y + h <= _height - _footerHeight)
            return false;
        footer();
        if (_p)
            _device.newPage();
        startPage();
        return true;
    }

    void text(const QFont &f, const QString &s, const QColor &colour)
    {
        const double h = wrappedHeight(f, s, _width);
        room(h);
        if (_p) {
            _p->setFont(f);
            _p->setPen(colour);
            _p->drawText(QRectF(0, _y, _width, h), Qt::TextWordWrap | Qt::TextWrapAnywhere, s);
        }
        _y += h;
    }

    void chart(const report::IncidentDocument &doc)
    {
        text(_heading, doc.chartTitle, Qt::black);
        _y += 4;
        if (doc.series.isEmpty()) {
            text(_body, doc.chartNote, QColor(150, 40, 40));
            _y += 10;
            return;
        }
        const double h = 190;
        room(h + 30);
        const QRectF plot(36, _y + 4, _width - 44, h - 24);
        double lo = 1e300, hi = -1e300;
        for (const report::IncidentSeries &s : doc.series)
            for (const QPointF &pt : s.points) {
                lo = std::min(lo, pt.y());
                hi = std::max(hi, pt.y());
            }
        if (hi - lo < 1) {
            lo -= 0.5;
            hi += 0.5;
        }
        const double pad = (hi - lo) * 0.08;
        lo -= pad;
        hi += pad;
        const double span = double(std::max<qint64>(1, doc.toMs - doc.fromMs));
        const auto xOf = [&](double ms) { return plot.left() + (ms - double(doc.fromMs)) / span * plot.width(); };
        const auto yOf = [&](double v) { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); };
        if (_p) {
            _p->setRenderHint(QPainter::Antialiasing);
            _p->setPen(QPen(QColor(200, 200, 200), 0.5));
            _p->setFont(_small);
            for (int i = 0; i <= 4; ++i) {
                const double v = lo + (hi - lo) * i / 4;
                _p->setPen(QPen(QColor(220, 220, 220), 0.5));
                _p->drawLine(QPointF(plot.left(), yOf(v)), QPointF(plot.right(), yOf(v)));
                _p->setPen(QColor(90, 90, 90));
                _p->drawText(QRectF(0, yOf(v) - 5, 32, 10), Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', 1));
            }
            // A tick every ten minutes of the window.
            for (qint64 t = doc.fromMs; t <= doc.toMs; t += 10 * 60 * 1000) {
                _p->setPen(QPen(QColor(220, 220, 220), 0.5));
                _p->drawLine(QPointF(xOf(double(t)), plot.top()), QPointF(xOf(double(t)), plot.bottom()));
                _p->setPen(QColor(90, 90, 90));
                _p->drawText(QRectF(xOf(double(t)) - 20, plot.bottom() + 2, 40, 10), Qt::AlignCenter,
                             QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm")));
            }
            _p->setPen(QPen(Qt::black, 0.6));
            _p->drawRect(plot);
            const QColor colours[] = {QColor(200, 90, 20), QColor(30, 100, 190), QColor(60, 140, 60)};
            double legendX = plot.left();
            for (qsizetype i = 0; i < doc.series.size(); ++i) {
                const report::IncidentSeries &s = doc.series.at(i);
                QPainterPath path;
                for (qsizetype k = 0; k < s.points.size(); ++k) {
                    const QPointF pt(xOf(s.points.at(k).x()), yOf(s.points.at(k).y()));
                    if (k == 0)
                        path.moveTo(pt);
                    else
                        path.lineTo(pt);
                }
                const QColor c = colours[i % 3];
                _p->setPen(QPen(c, 1.0));
                _p->setBrush(Qt::NoBrush);
                _p->drawPath(path);
                _p->fillRect(QRectF(legendX, plot.bottom() + 16, 10, 4), c);
                _p->setPen(Qt::black);
                _p->drawText(QRectF(legendX + 14, plot.bottom() + 12, 90, 10), Qt::AlignLeft | Qt::AlignVCenter, s.name);
                legendX += 100;
            }
            // The alarm's moment.
            const double ax = xOf(double(doc.alarmAtMs));
            _p->setPen(QPen(QColor(200, 0, 0), 1.0, Qt::DashLine));
            _p->drawLine(QPointF(ax, plot.top()), QPointF(ax, plot.bottom()));
            _p->setPen(QColor(200, 0, 0));
            _p->drawText(QRectF(ax + 3, plot.top() + 2, 120, 10), Qt::AlignLeft,
                         globals::tr(QStringLiteral("报警 %1"), QStringLiteral("Alarm %1"))
                             .arg(QDateTime::fromMSecsSinceEpoch(doc.alarmAtMs).toString(QStringLiteral("HH:mm:ss"))));
        }
        _y += h + 14;
    }

    void table(const report::IncidentTable &t)
    {
        _y += 8;
        room(line(_heading) + line(_small) * 3);
        text(_heading, t.title, Qt::black);
        _y += 2;
        if (!t.note.isEmpty())
            text(_body, t.note, QColor(150, 40, 40));
        if (t.rows.isEmpty())
            return;
        const int columns = int(std::max<qsizetype>(1, t.headers.size()));
        const double columnWidth = _width / columns;
        const double rowHeight = line(_small) + 3;
        const auto header = [&] {
            if (_p) {
                _p->fillRect(QRectF(0, _y, _width, rowHeight), QColor(230, 235, 240));
                _p->setFont(makeFontLike(_small, true));
                _p->setPen(Qt::black);
                for (int c = 0; c < columns && c < t.headers.size(); ++c)
                    _p->drawText(QRectF(c * columnWidth + 2, _y + 1, columnWidth - 4, rowHeight), Qt::AlignLeft,
                                 t.headers.at(c));
            }
            _y += rowHeight;
        };
        room(rowHeight * 2);
        header();
        const QFontMetricsF fm(_small, &_device);
        for (const QStringList &row : t.rows) {
            if (room(rowHeight))
                header();
            if (_p) {
                _p->setFont(_small);
                _p->setPen(QColor(40, 40, 40));
                for (int c = 0; c < columns && c < row.size(); ++c) {
                    const QString cell = fm.elidedText(row.at(c), Qt::ElideRight, columnWidth - 4);
                    _p->drawText(QRectF(c * columnWidth + 2, _y + 1, columnWidth - 4, rowHeight), Qt::AlignLeft, cell);
                }
                _p->setPen(QPen(QColor(225, 225, 225), 0.3));
                _p->drawLine(QPointF(0, _y + rowHeight), QPointF(_width, _y + rowHeight));
            }
            _y += rowHeight;
        }
    }

    static QFont makeFontLike(const QFont &f, bool bold)
    {
        QFont copy(f);
        copy.setBold(bold);
        return copy;
    }

    QPagedPaintDevice &_device;
    QPainter *_p;
    int _total;
    int _page = 0;
    double _scale = 1;
    double _width = 0;
    double _height = 0;
    double _y = 0;
    double _footerHeight = 0;
    QFont _title, _heading, _body, _small;
};

} // namespace

PdfExporter::Outcome render(QPagedPaintDevice &device, const report::IncidentDocument &document,
                            const QString &fontAssetPath)
{
    PdfExporter::Outcome outcome;
    QString fontError;
    const std::optional<QString> family = PdfExporter::reportFontFamily(fontAssetPath, true, &fontError);
    if (!family) {
        logLine(QStringLiteral("加载中文字体失败：") + fontError);
        outcome.error = globals::tr("加载中文字体失败：", "Cannot load a Chinese font: ") + fontError;
        return outcome;
    }
    const QPageLayout pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                 QMarginsF(PdfExporter::kMarginPt, PdfExporter::kMarginPt, PdfExporter::kMarginPt,
                                           PdfExporter::kMarginPt),
                                 QPageLayout::Point);
    device.setPageLayout(pageLayout);
    const QStringList fam = reportfonts::families(*family);
    Layout count(device, nullptr, fam, 0);
    count.document(document);
    QPainter painter;
    if (!painter.begin(&device)) {
        outcome.error = globals::tr("无法生成PDF", "Cannot make the PDF");
        return outcome;
    }
    Layout paint(device, &painter, fam, count.pages());
    paint.document(document);
    painter.end();
    outcome.ok = true;
    outcome.pageCount = paint.pages();
    return outcome;
}

PdfExporter::Outcome writePdf(const QString &path, const report::IncidentDocument &document,
                              const QString &fontAssetPath)
{
    return PdfExporter::writePdfFile(path, document.title, [&](QPagedPaintDevice &device) {
        return render(device, document, fontAssetPath);
    });
}

} // namespace incidentpdf
