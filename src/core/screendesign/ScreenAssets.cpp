/*
 * Holds the stateless rules the data-screen pages share: layout numbering, extension and
 * content-type checks, reading a picked file under a size cap, picture-replacement properties,
 * random component ids, the sensor palette, and the creation dialog's number rules. readPickedFile
 * is the only function that touches the file system. validateDraft checks the dialog's texts, and
 * componentFromDraft then builds the component from the parsed values.
 */
#include "screendesign/ScreenAssets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cmath>

#include "app/Globals.h"
#include "util/OrderedJson.h"

namespace screenassets {

QStringList layoutKinds()
{
    // The order matters, because layoutNumber turns a position in this list into the host's layout
    // number.
    return {QStringLiteral("小房间"), QStringLiteral("大房间"), QStringLiteral("单楼层"), QStringLiteral("单建筑"),
            QStringLiteral("多建筑")};
}

int layoutNumber(int kindIndex)
{
    // An index out of range on either side gives 1. For example, index 2 gives 3, and index 7
    // gives 1.
    return kindIndex < 0 || kindIndex >= layoutKinds().size() ? 1 : kindIndex + 1;
}

QString extensionOf(const QString &fileName)
{
    // Only the last dot counts: "a.tar.GZ" gives "gz", "README" gives an empty text, and "x." also
    // gives an empty text.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

QByteArray uploadContentType(const QString &fileName)
{
    const QString ext = extensionOf(fileName);
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QByteArrayLiteral("image/jpeg");
    if (ext == QLatin1String("png"))
        return QByteArrayLiteral("image/png");
    if (ext == QLatin1String("gif"))
        return QByteArrayLiteral("image/gif");
    return QByteArrayLiteral("application/octet-stream");
}

bool containsChinese(const QString &fileName)
{
    for (const QChar c : fileName) {
        // Each UTF-16 unit is checked on its own, so characters outside the basic plane never
        // match.
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

PickedFileResult PickedFileResult::from(const QString &name, const QByteArray &bytes)
{
    QString ext = extensionOf(name);
    // Without an extension, the data URL's type becomes image/png. Otherwise the extension is used
    // as it is, so "jpg" gives data:image/jpg.
    if (ext.isEmpty())
        ext = QStringLiteral("png");
    return PickedFileResult{name, bytes,
                            QStringLiteral("data:image/") + ext + QStringLiteral(";base64,")
                                + QString::fromLatin1(bytes.toBase64())};
}

PickedFileRead readPickedFile(const QString &path, qint64 maxBytes)
{
    PickedFileRead result;
    const QFileInfo info(path);
    // A missing file reports size 0 and passes this check; the open below then supplies the error.
    if (info.size() > maxBytes) {
        result.tooLarge = true;
        result.error = tooLargeNotice();
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    // The file may have grown since it was measured.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        result.tooLarge = true;
        result.error = tooLargeNotice();
        return result;
    }
    // The stored name is the file name without its folder.
    result.file = PickedFileResult::from(info.fileName(), bytes);
    return result;
}

QString tooLargeNotice()
{
    return globals::tr(QStringLiteral("文件过大，上限为 512 MiB"), QStringLiteral("File too large: the limit is 512 MiB"));
}

QString replaceImageProperties(const QString &fileName, const QString &targetId, const QString &type, int layoutNumber)
{
    // The keys go in the order fileName, id, type, parentId, and parentId is written as a JSON
    // number, not as text.
    OrderedJsonObject properties;
    properties.insert(QStringLiteral("fileName"), fileName)
        .insert(QStringLiteral("id"), targetId)
        .insert(QStringLiteral("type"), type)
        .insert(QStringLiteral("parentId"), layoutNumber);
    return properties.toJsonText();
}

QString newComponentId()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id = QStringLiteral("comp_");
    // Each of the ten characters is drawn from the 36 symbols. No check against ids already in use
    // is made here.
    for (int i = 0; i < 10; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(36)]);
    return id;
}

const QList<quint32> &sensorPalette()
{
    static const QList<quint32> palette = {
        0xFFFF5252u, 0xFF69F0AEu, 0xFF448AFFu, 0xFFFFD740u, 0xFFE040FBu,
        0xFFFFAB40u, 0xFFFF4081u, 0xFF64FFDAu, 0xFF536DFEu, 0xFF8D6E63u,
    };
    return palette;
}

std::optional<double> parseDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // Texts such as "abc", "inf" or "nan" give nothing. Surrounding spaces are ignored, so " 1.5 "
    // gives 1.5.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double editNumber(const QString &text)
{
    // For example, "12x" gives 0.0 rather than an error.
    return parseDecimal(text).value_or(0.0);
}

DraftErrors validateDraft(const QString &name, const QString &x, const QString &y, const QString &width,
                          const QString &height)
{
    DraftErrors errors;
    // Only an empty name is refused; a name made only of spaces passes.
    if (name.isEmpty())
        errors.name = globals::tr(QStringLiteral("请输入组件名称"), QStringLiteral("Please enter component name"));
    const auto check = [](const QString &text, QString *out, const char *emptyZh, const char *emptyEn) {
        // An empty text gets the field's own prompt, and a non-empty text that is not a finite
        // number gets the shared "valid number" message. Each field holds at most one message.
        if (text.isEmpty())
            *out = globals::tr(QString::fromUtf8(emptyZh), QString::fromUtf8(emptyEn));
        else if (!parseDecimal(text))
            *out = globals::tr(QStringLiteral("请输入有效的数字"), QStringLiteral("Please enter a valid number"));
    };
    check(x, &errors.x, "请输入X坐标", "Please enter X");
    check(y, &errors.y, "请输入Y坐标", "Please enter Y");
    check(width, &errors.width, "请输入宽度", "Please enter width");
    check(height, &errors.height, "请输入高度", "Please enter height");
    return errors;
}

ElementViewInfo componentFromDraft(const QString &name, double x, double y, double width, double height,
                                   int layoutNumber)
{
    ElementViewInfo e;
    e.componentName = name;
    // A fresh id is drawn on each call. parentId holds the layout number as text (3 gives "3"),
    // while type, imgPath and bindDevices keep their defaults.
    e.componentId = newComponentId();
    e.parentId = QString::number(layoutNumber);
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    return e;
}

QString fallbackSavePath(const QString &cacheDir)
{
    // Uses the same name as exportFileName, placed in the cache folder.
    return QDir(cacheDir).filePath(QStringLiteral("compressed.zip"));
}

} // namespace screenassets
