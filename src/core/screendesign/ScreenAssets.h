#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "screendesign/UIConfig.h"

// Plain rules of the data screen pages: file names, content types, layout
// kinds, component ids and the editors' input rules. No state, no I/O
// except readPickedFile.
namespace screenassets {

// Uploads beyond this are refused before a byte is read: the host keeps the
// whole package in memory, and so would the console while sending it.
inline constexpr qint64 kMaxUploadBytes = qint64(512) * 1024 * 1024;

// The five building types, shown as they are in both languages.
QStringList layoutKinds();
// 1..5 for a kind's position, 1 when none is chosen (index < 0).
int layoutNumber(int kindIndex);

// The lower-cased text after the last "." (empty when there is none).
QString extensionOf(const QString &fileName);
// image/jpeg, image/png, image/gif, otherwise application/octet-stream.
QByteArray uploadContentType(const QString &fileName);
// True when the name holds a CJK unified ideograph (U+4E00..U+9FFF).
bool containsChinese(const QString &fileName);

// One file chosen in a file dialog.
struct PickedFileResult
{
    QString name;
    QByteArray bytes;
    QString dataUrl;   // data:image/<ext>;base64,<bytes>
    static PickedFileResult from(const QString &name, const QByteArray &bytes);
};

// Reads a chosen file, refusing one larger than maxBytes before reading it.
struct PickedFileRead
{
    std::optional<PickedFileResult> file;
    bool tooLarge = false;
    QString error;
};
PickedFileRead readPickedFile(const QString &path, qint64 maxBytes = kMaxUploadBytes);
// The operator's notice for a refused oversized file.
QString tooLargeNotice();

// The "Properties" text of a picture replacement, keys in the host's order.
QString replaceImageProperties(const QString &fileName, const QString &targetId, const QString &type, int layoutNumber);

// "comp_" and ten random lower-case letters or digits.
QString newComponentId();

// The sensor palette: ten fully opaque ARGB colours.
const QList<quint32> &sensorPalette();

// Creation dialog input check. Empty texts mean the field is fine.
struct DraftErrors
{
    QString name, x, y, width, height;
    bool ok() const { return name.isEmpty() && x.isEmpty() && y.isEmpty() && width.isEmpty() && height.isEmpty(); }
};
DraftErrors validateDraft(const QString &name, const QString &x, const QString &y, const QString &width,
                          const QString &height);
// A finite decimal number, or nothing.
std::optional<double> parseDecimal(const QString &text);
// The editing card's rule: a text that does not parse gives 0.0.
double editNumber(const QString &text);

// The component built from a validated draft.
ElementViewInfo componentFromDraft(const QString &name, double x, double y, double width, double height,
                                   int layoutNumber);

// Where an export lands when the save dialog gives no path.
QString fallbackSavePath(const QString &cacheDir);

} // namespace screenassets
