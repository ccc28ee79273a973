#include "PdfExporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QHash>
#include <QMutex>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <memory>

#include "app/Globals.h"
#include "report/ReplacingFile.h"
#include "report/ReportFormat.h"
#include "util/Log.h"

namespace {

// A cell is never longer than this on paper; longer host text is cut so one
// record cannot take the report over.
constexpr qsizetype kMaxCellChars = 2000;

// Installed fonts with Chinese glyphs, in order of preference.
const QStringList &fallbackFamilies()
{
    static const QStringList families = {
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
        QStringLiteral("Source Han Sans SC"),  QStringLiteral("Microsoft YaHei"),  QStringLiteral("SimSun"),
    };
    return families;
}

bool hasChinese(const QString &family)
{
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
}

// Whether text set in `family` reads back as written from a PDF. The PDF
// maps each embedded glyph back to the lowest code point the font gives it;
// a font that also maps the radical look-alikes (U+2E80..U+2FDF, e.g. "⻚"
// U+2EDA) to the ideographs' glyphs turns "页" into "⻚" in every copy and
// search.
bool textRoundTrips(const QString &family)
{
    const QRawFont raw = QRawFont::fromFont(QFont(family));
    if (!raw.isValid())
        return false;
    for (const char32_t probe : {U'\u2EDA', U'\u2ED3', U'\u2F00', U'\u2F3E'}) {
        if (raw.supportsCharacter(probe))
            return false;
    }
    return true;
}

struct TextStyle
{
    QFont font;
    QColor colour;
};

} // namespace

std::optional<QString> PdfExporter::reportFontFamily(const QString &fontAssetPath, bool systemFontFallback,
                                                     QString *error)
{
    static QMutex mutex;
    static QHash<QString, QString> loaded;   // path -> family
    QMutexLocker lock(&mutex);

    QString reason;
    if (!fontAssetPath.isEmpty()) {
        if (const auto it = loaded.constFind(fontAssetPath); it != loaded.constEnd())
            return *it;
        QStringList candidates;
        if (QFileInfo(fontAssetPath).isAbsolute())
            candidates << fontAssetPath;
        else
            candidates << QCoreApplication::applicationDirPath() + QLatin1Char('/') + fontAssetPath
                       << QDir::current().absoluteFilePath(fontAssetPath);
        for (const QString &path : std::as_const(candidates)) {
            if (!QFileInfo::exists(path))
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
            if (families.isEmpty()) {
                reason = QStringLiteral("unreadable font file ") + path;
                continue;
            }
            if (!hasChinese(families.first())) {
                reason = QStringLiteral("font without Chinese glyphs: ") + path;
                continue;
            }
            loaded.insert(fontAssetPath, families.first());
            return families.first();
        }
        if (reason.isEmpty())
            reason = QStringLiteral("font file not found: ") + fontAssetPath;
    }
    if (systemFontFallback) {
        const QStringList installed = QFontDatabase::families();
        for (const bool strict : {true, false}) {
            for (const QString &family : fallbackFamilies()) {
                if (installed.contains(family) && hasChinese(family) && (!strict || textRoundTrips(family)))
                    return family;
            }
        }
        for (const QString &family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
            if (!QFontDatabase::isBitmapScalable(family) && QFontDatabase::isSmoothlyScalable(family))
                return family;
        }
    }
    if (error)
        *error = reason.isEmpty() ? QStringLiteral("no font with Chinese glyphs") : reason;
    return std::nullopt;
}

QString PdfExporter::_defaultFormatTime(const QJsonObject &record, const QString &key)
{
    return report::defaultFormatTime(record, key);
}

PdfExporter::Settings PdfExporter::Settings::forReport(const report::ReportTable &table,
                                                       const QList<QJsonObject> &rows)
{
    Settings settings;
    settings.title = table.title;
    settings.headers = table.headers;
    settings.columnWidths = table.columnWidths;
    settings.data = rows;
    settings.rowBuilder = table.pdfRow;
    return settings;
}

PdfExporter::PdfExporter(Settings settings) : _s(std::move(settings)) {}
PdfExporter::~PdfExporter() = default;

// Everything is laid out in points inside the margins; painting converts to
// device units only at the end.
struct PdfExporter::Layout
{
    struct Row
    {
        int block = 0;
        qsizetype record = -1;   // -1: the caption row
        double y = 0;
        double height = 0;
    };
    struct Page
    {
        QList<Row> rows;
    };

    double width = 0;
    double height = 0;
    double headerHeight = 0;
    double footerHeight = 0;
    QList<double> columnX;       // left edge of each column, plus the right edge
    TextStyle title, summary, caption, body;
    double titleLine = 0, summaryLine = 0, captionLine = 0, bodyLine = 0;
    double captionHeight = 0;
    QList<QStringList> cells;    // per record
    QList<double> rowHeights;    // per record
    QList<Page> pages;
};

namespace {

constexpr double kBodyPadX = 8, kBodyPadY = 6;
constexpr double kCaptionPadX = 10, kCaptionPadY = 8;
constexpr double kTableGap = 20;
constexpr double kLineWidth = 0.8;

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level));
}


// Lines the text takes in `width` points when wrapped; `scale` converts the
// device's metrics to points.
int lineCount(const QFontMetricsF &fm, double scale, const QString &text, double width)
{
    if (text.isEmpty())
        return 1;
    if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) / scale <= width)
        return 1;
    const QRectF box = fm.boundingRect(QRectF(0, 0, width * scale, 1e9),
                                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return qMax(1, int(std::lround(box.height() / fm.lineSpacing())));
}

} // namespace

QStringList reportfonts::families(const QString &cjkFamily)
{
    QStringList families;
    const QStringList installed = QFontDatabase::families();
    for (const QString &latin : {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")}) {
        if (installed.contains(latin)) {
            families << latin;
            break;
        }
    }
    families << cjkFamily;
    return families;
}

QFont reportfonts::font(const QStringList &families, double pointSize, bool bold)
{
    QFont font(families.last());
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

PdfExporter::Outcome PdfExporter::render(QPagedPaintDevice &device)
{
    Outcome outcome;
    QString fontError;
    const std::optional<QString> family = reportFontFamily(_s.fontAssetPath, _s.systemFontFallback, &fontError);
    if (!family) {
        logLine(QStringLiteral("加载中文字体失败：") + fontError);
        outcome.error = globals::tr("加载中文字体失败：", "Cannot load a Chinese font: ") + fontError;
        return outcome;
    }

    const QPageLayout pageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                 QMarginsF(kMarginPt, kMarginPt, kMarginPt, kMarginPt), QPageLayout::Point);
    device.setPageLayout(pageLayout);
    const double scale = device.logicalDpiY() / 72.0;   // device units per point
    const QRectF paintRect = device.pageLayout().paintRectPoints();

    Layout l;
    l.width = paintRect.width();
    l.height = paintRect.height();
    const QStringList families = reportfonts::families(*family);
    l.title = {reportfonts::font(families, 12, true), Qt::black};
    l.summary = {reportfonts::font(families, 8, false), grey(0.2)};
    l.caption = {reportfonts::font(families, 9, true), Qt::black};
    l.body = {reportfonts::font(families, 7, false), grey(0.2)};
    const QFontMetricsF titleFm(l.title.font, &device), summaryFm(l.summary.font, &device),
        captionFm(l.caption.font, &device), bodyFm(l.body.font, &device);
    l.titleLine = titleFm.lineSpacing() / scale;
    l.summaryLine = summaryFm.lineSpacing() / scale;
    l.captionLine = captionFm.lineSpacing() / scale;
    l.bodyLine = bodyFm.lineSpacing() / scale;
    l.headerHeight = l.titleLine + 8 + l.summaryLine + 12;
    l.footerHeight = l.summaryLine + 6;

    // Columns: relative widths over the full width.
    const int columnCount = qMax(1, int(_s.headers.size()));
    double totalWeight = 0;
    for (int c = 0; c < columnCount; ++c)
        totalWeight += qMax(0.0, _s.columnWidths.value(c, 1.0));
    if (totalWeight <= 0)
        totalWeight = columnCount;
    double x = 0;
    for (int c = 0; c < columnCount; ++c) {
        l.columnX.append(x);
        const double weight = qMax(0.0, _s.columnWidths.value(c, 1.0));
        x += l.width * (totalWeight > 0 ? weight / totalWeight : 1.0 / columnCount);
    }
    l.columnX.append(l.width);

    int captionLines = 1;
    for (int c = 0; c < _s.headers.size(); ++c)
        captionLines = qMax(captionLines, lineCount(captionFm, scale, _s.headers.at(c),
                                                    l.columnX[c + 1] - l.columnX[c] - 2 * kCaptionPadX));
    l.captionHeight = captionLines * l.captionLine + 2 * kCaptionPadY;

    const double bodyTop = l.headerHeight;
    const double bodyBottom = l.height - l.footerHeight;
    const double maxRowHeight = qMax(l.bodyLine + 2 * kBodyPadY, bodyBottom - bodyTop - l.captionHeight);

    l.cells.reserve(_s.data.size());
    l.rowHeights.reserve(_s.data.size());
    for (const QJsonObject &record : std::as_const(_s.data)) {
        QStringList cells = _s.rowBuilder ? _s.rowBuilder(record) : QStringList();
        int lines = 1;
        for (int c = 0; c < columnCount && c < cells.size(); ++c) {
            cells[c] = report::sanitizeCellText(cells.at(c), kMaxCellChars);
            lines = qMax(lines, lineCount(bodyFm, scale, cells.at(c), l.columnX[c + 1] - l.columnX[c] - 2 * kBodyPadX));
        }
        l.cells.append(cells);
        l.rowHeights.append(qMin(maxRowHeight, lines * l.bodyLine + 2 * kBodyPadY));
    }

    // Flow the tables down the pages; a table that runs over a page goes on
    // with its captions repeated.
    l.pages.append(Layout::Page());
    double y = bodyTop;
    const QList<report::Block> blocks = report::splitBlocks(_s.data.size(), _s.rowsPerPage);
    for (int b = 0; b < blocks.size(); ++b) {
        const report::Block &block = blocks.at(b);
        if (b > 0 && y > bodyTop)
            y += kTableGap;
        if (y + l.captionHeight + l.rowHeights.at(block.first) > bodyBottom && y > bodyTop) {
            l.pages.append(Layout::Page());
            y = bodyTop;
        }
        l.pages.last().rows.append({b, -1, y, l.captionHeight});
        y += l.captionHeight;
        for (qsizetype r = block.first; r < block.first + block.count; ++r) {
            const double h = l.rowHeights.at(r);
            if (y + h > bodyBottom) {
                l.pages.append(Layout::Page());
                y = bodyTop;
                l.pages.last().rows.append({b, -1, y, l.captionHeight});
                y += l.captionHeight;
            }
            l.pages.last().rows.append({b, r, y, h});
            y += h;
        }
    }

    const int pageCount = int(l.pages.size());
    const qsizetype n = _s.data.size();
    const QString printTime = _s.printTime.value_or(QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString summaryText = globals::language() == QLatin1String("EN")
        ? QStringLiteral("Total: %1 | Pages: %2 | Print Time: %3").arg(n).arg(pageCount).arg(printTime)
        : QStringLiteral("总条数：%1 条 | 总页数：%2 页 | 打印时间：%3").arg(n).arg(pageCount).arg(printTime);

    QPainter painter;
    if (!painter.begin(&device)) {
        outcome.error = globals::tr("无法开始绘制报表", "Cannot start drawing the report");
        return outcome;
    }
    const auto dev = [scale](const QRectF &r) {
        return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
    };
    const auto setStyle = [&painter](const TextStyle &style) {
        painter.setFont(style.font);
        painter.setPen(style.colour);
    };
    const QPen linePen(grey(0.7), kLineWidth * scale, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    const int cellFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere;

    for (int p = 0; p < pageCount; ++p) {
        if (p > 0 && !device.newPage()) {
            painter.end();
            outcome.error = globals::tr("无法新建页面", "Cannot start a new page");
            return outcome;
        }
        setStyle(l.title);
        painter.drawText(dev(QRectF(0, 0, l.width, l.titleLine)), Qt::AlignLeft | Qt::AlignTop, _s.title);
        setStyle(l.summary);
        painter.drawText(dev(QRectF(0, l.titleLine + 8, l.width, l.summaryLine)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         summaryText);
        const QString footer = globals::language() == QLatin1String("EN")
            ? QStringLiteral("Page %1 / %2").arg(p + 1).arg(pageCount)
            : QStringLiteral("第 %1 页 / 共 %2 页").arg(p + 1).arg(pageCount);
        painter.drawText(dev(QRectF(0, l.height - l.summaryLine, l.width, l.summaryLine)),
                         Qt::AlignRight | Qt::AlignTop, footer);

        for (const Layout::Row &row : std::as_const(l.pages.at(p).rows)) {
            const bool isCaption = row.record < 0;
            const QRectF rowRect(0, row.y, l.width, row.height);
            if (isCaption)
                painter.fillRect(dev(rowRect), grey(0.95));
            setStyle(isCaption ? l.caption : l.body);
            const double padX = isCaption ? kCaptionPadX : kBodyPadX;
            const double padY = isCaption ? kCaptionPadY : kBodyPadY;
            const QStringList &cells = isCaption ? _s.headers : l.cells.at(row.record);
            for (int c = 0; c < columnCount && c < cells.size(); ++c) {
                const QRectF textRect(l.columnX[c] + padX, row.y + padY, l.columnX[c + 1] - l.columnX[c] - 2 * padX,
                                      row.height - 2 * padY);
                painter.drawText(dev(textRect), cellFlags, cells.at(c));
            }
            painter.setPen(linePen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(dev(rowRect));
            for (int c = 1; c < columnCount; ++c)
                painter.drawLine(QPointF(l.columnX[c] * scale, row.y * scale),
                                 QPointF(l.columnX[c] * scale, (row.y + row.height) * scale));
        }
    }
    painter.end();
    outcome.ok = true;
    outcome.pageCount = pageCount;
    return outcome;
}

PdfExporter::Outcome PdfExporter::writePdf(const QString &path)
{
    return writePdfFile(path, _s.title, [this](QPagedPaintDevice &device) { return render(device); });
}

PdfExporter::Outcome PdfExporter::writePdfFile(const QString &path, const QString &title,
                                               const std::function<Outcome(QPagedPaintDevice &)> &paint)
{
    Outcome outcome;
    report::ReplacingFile file(path);
    if (!file.open(&outcome.error))
        return outcome;
    {
        QPdfWriter writer(&file.device());
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("envconsole"));
        writer.setTitle(title);
        outcome = paint(writer);
    }
    if (outcome.ok && !file.commit(&outcome.error))
        outcome.ok = false;
    return outcome;
}
