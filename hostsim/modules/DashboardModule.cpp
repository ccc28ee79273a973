/*
 * Simulates the host's dashboard editor: a layout document (background picture plus components
 * with bound sensors), picture files served over HTTP, multipart uploads and the function calls
 * that edit components. An uploaded zip package is only stored by setPackage; the next
 * "analyze_2d_uploaded_files" call unpacks it, keeps its pictures in _files under "images/", and
 * builds _document from a scene.json manifest or from the pictures alone. Add, save and delete
 * calls edit the component list in _document, "replace_component_images" uploads swap pictures,
 * and the export call zips document and pictures into _files as "compressed.zip", which GET /img/
 * serves. Counters and lists record uploads, downloads and exports.
 */
#include "DashboardModule.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>

#include "../HttpEndpoint.h"
#include "../SiteModel.h"
#include "ZipArchive.h"

namespace hostsim {

namespace {

const QByteArray kPlain = QByteArrayLiteral("text/plain; charset=utf-8");

// One multipart part: field name and file name from Content-Disposition, its Content-Type, and the
// raw bytes between its header block and the next delimiter.
struct Part
{
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray body;
};

// Returns the quoted value after the first occurrence of key="; a missing key, an unquoted value
// or a missing closing quote give an empty array. Example: for `form-data; name="file";
// filename="a.zip"` the key name gives "file" and the key filename gives "a.zip".
QByteArray headerParameter(const QByteArray &header, const QByteArray &key)
{
    const QByteArray marker = key + "=\"";
    const qsizetype at = header.indexOf(marker);
    if (at < 0)
        return {};
    const qsizetype start = at + marker.size();
    const qsizetype end = header.indexOf('"', start);
    return end < 0 ? QByteArray() : header.mid(start, end - start);
}

// multipart/form-data as browsers and Qt send it.
std::optional<QList<Part>> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    // The boundary is everything after "boundary=" in the Content-Type, with surrounding quotes
    // stripped. A part starts after a delimiter plus CRLF, has headers up to the blank line and
    // ends at CRLF plus the next delimiter; a delimiter followed by "--" ends the body. Any
    // deviation (no boundary, no first delimiter, no CRLF, no blank line, no following delimiter)
    // fails the whole body with nullopt, dropping any parts already read.
    const qsizetype b = contentType.indexOf("boundary=");
    if (b < 0)
        return std::nullopt;
    QByteArray boundary = contentType.mid(b + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype at = body.indexOf(delimiter);
    if (at < 0)
        return std::nullopt;
    while (true) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            break;
        if (body.mid(at, 2) != "\r\n")
            return std::nullopt;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0)
            return std::nullopt;
        // The body ends at the first CRLF followed by the delimiter, so the delimiter may appear
        // inside part data only when it is not preceded by CRLF.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headersEnd + 4);
        if (next < 0)
            return std::nullopt;
        Part part;
        // Header lines are split on LF and trimmed, which also removes the CR; names are matched
        // case-insensitively, and 13 is the length of "content-type:".
        for (const QByteArray &line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const QByteArray lower = trimmed.toLower();
            if (lower.startsWith("content-disposition:")) {
                part.name = headerParameter(trimmed, "name");
                part.fileName = headerParameter(trimmed, "filename");
            } else if (lower.startsWith("content-type:")) {
                part.contentType = trimmed.mid(13).trimmed();
            }
        }
        part.body = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        // Skipping the CRLF leaves at on the delimiter, which the next loop step steps over before
        // checking for "--" or another part.
        at = next + 2;
    }
    return parts;
}

// Only the last path segment of a client-supplied name, so no upload can
// reach outside the picture folder.
QString safeFileName(const QString &name)
{
    // Example: "../pics/a.png" gives "a.png", "C:\x\b.jpg" gives "b.jpg", and ".." gives an empty
    // name, which callers skip or refuse.
    QString base = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (base == QLatin1String(".") || base == QLatin1String(".."))
        base.clear();
    return base;
}

// Chosen by file extension, case-insensitively; unknown extensions are served as generic binary.
QByteArray pictureType(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("png"))
        return QByteArrayLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QByteArrayLiteral("image/jpeg");
    if (ext == QLatin1String("gif"))
        return QByteArrayLiteral("image/gif");
    if (ext == QLatin1String("webp"))
        return QByteArrayLiteral("image/webp");
    if (ext == QLatin1String("zip"))
        return QByteArrayLiteral("application/zip");
    return QByteArrayLiteral("application/octet-stream");
}

// Zip files are not pictures here, so an exported archive never counts as a package picture.
bool isPicture(const QString &name)
{
    static const QStringList kinds = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("gif"), QStringLiteral("webp")};
    return kinds.contains(QFileInfo(name).suffix().toLower());
}

// The sensor palette's ARGB values.
const quint32 kColors[] = {0xFFFF5252u, 0xFF69F0AEu, 0xFF448AFFu, 0xFFFFD740u, 0xFFE040FBu,
                           0xFFFFAB40u, 0xFFFF4081u, 0xFF64FFDAu, 0xFF536DFEu, 0xFF8D6E63u};

} // namespace

// Analysis is deferred to the next analyze() call; clearing the flag makes that call read this
// package instead of returning the current document.
void DashboardModule::setPackage(const QByteArray &zip)
{
    _package = zip;
    _packageAnalysed = false;
}

// Linear search for the first component with this id; -1 when none matches.
qsizetype DashboardModule::componentIndex(const QString &componentId) const
{
    const QJsonArray list = _document.value(QLatin1String("elementViewInfos")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).toObject().value(QLatin1String("componentId")).toString() == componentId)
            return i;
    return -1;
}

// Without a new package the current document is returned unchanged, or an empty layout when there
// is none. The 256 MiB figure is the limit handed to readZip.
HostSimulator::FunctionReply DashboardModule::analyze()
{
    if (_packageAnalysed || _package.isEmpty()) {
        if (_document.isEmpty())
            return json(QJsonObject{{QStringLiteral("backgroundImg"), QString()},
                                    {QStringLiteral("elementViewInfos"), QJsonArray()}});
        return json(_document);
    }
    QString why;
    const auto entries = readZip(_package, 256 * 1024 * 1024, &why);
    if (!entries)
        return text(QStringLiteral("analysis failed: %1").arg(why).toUtf8());

    QJsonObject manifest;
    QStringList pictures;
    // _files is emptied before the package is checked, so earlier pictures and any exported
    // archive are gone even when the analysis then fails; in that case _packageAnalysed stays
    // false and the old _document stays in place.
    _files.clear();
    for (const ZipEntry &entry : *entries) {
        // The manifest is an entry named scene.json in any folder; if there are several, the last
        // one read wins.
        if (QFileInfo(entry.name).fileName() == QLatin1String("scene.json"))
            manifest = QJsonDocument::fromJson(entry.data).object();
        if (!isPicture(entry.name))
            continue;
        // Pictures are stored flat under "images/" plus the base name, so a later entry with the
        // same base name replaces the earlier bytes.
        const QString name = safeFileName(entry.name);
        if (name.isEmpty())
            continue;
        _files.insert(QStringLiteral("images/") + name, entry.data);
        pictures.append(name);
    }
    if (pictures.isEmpty())
        return text(QByteArrayLiteral("analysis failed: the package holds no pictures"));

    QString background = safeFileName(manifest.value(QLatin1String("background")).toString());
    // The manifest's background counts only if it names a packaged picture; otherwise the last
    // picture whose name starts with "background" (any case) is used, and failing that there is
    // none.
    if (background.isEmpty() || !pictures.contains(background)) {
        background.clear();
        for (const QString &name : std::as_const(pictures))
            if (name.startsWith(QLatin1String("background"), Qt::CaseInsensitive))
                background = name;
    }

    // Sensors to bind: the site's devices in list order.
    QList<QPair<QString, QString>> sensors;
    for (const QJsonValue &device : host().siteModel().devices()) {
        const QJsonObject detail = device.toObject().value(QLatin1String("deviceDetail")).toObject();
        sensors.append({detail.value(QLatin1String("id")).toString(), detail.value(QLatin1String("name")).toString()});
    }
    int nextSensor = 0;
    // Hands out the site's devices round-robin across all components through the shared
    // nextSensor, with colours cycling through the ten palette entries. Example with three devices
    // and two components asking for 2 sensors each: devices 0,1 then 2,0, colours 0,1 then 2,3.
    // With no devices every binding list is empty.
    const auto bindings = [&](int count) {
        QJsonArray list;
        for (int i = 0; i < count && !sensors.isEmpty(); ++i, ++nextSensor) {
            const auto &sensor = sensors.at(nextSensor % sensors.size());
            list.append(QJsonObject{{QStringLiteral("id"), sensor.first},
                                    {QStringLiteral("name"), sensor.second},
                                    {QStringLiteral("color"), double(kColors[nextSensor % 10])},
                                    {QStringLiteral("size"), 1.0}});
        }
        return list;
    };

    QJsonArray elements;
    const QJsonArray described = manifest.value(QLatin1String("components")).toArray();
    int index = 0;
    // Each manifest component gets a numbered id such as "pkg_007" for the seventh, defaults of
    // 100 for width and height and one sensor, and an imgPath only when its image is one of the
    // packaged pictures.
    if (!described.isEmpty()) {
        for (const QJsonValue &value : described) {
            const QJsonObject c = value.toObject();
            const QString image = safeFileName(c.value(QLatin1String("image")).toString());
            ++index;
            elements.append(QJsonObject{
                {QStringLiteral("componentName"), c.value(QLatin1String("name")).toString()},
                {QStringLiteral("componentId"), QStringLiteral("pkg_%1").arg(index, 3, 10, QLatin1Char('0'))},
                {QStringLiteral("parentId"), QStringLiteral("1")},
                {QStringLiteral("x"), c.value(QLatin1String("x")).toDouble()},
                {QStringLiteral("y"), c.value(QLatin1String("y")).toDouble()},
                {QStringLiteral("width"), c.value(QLatin1String("width")).toDouble(100)},
                {QStringLiteral("height"), c.value(QLatin1String("height")).toDouble(100)},
                {QStringLiteral("type"), c.value(QLatin1String("type")).toString()},
                {QStringLiteral("imgPath"), pictures.contains(image) ? QString(QStringLiteral("images/") + image) : QString()},
                {QStringLiteral("properties"),
                 QJsonObject{{QStringLiteral("bindDevices"), bindings(c.value(QLatin1String("sensors")).toInt(1))}}},
            });
        }
    } else {
        // No description: every other picture becomes a component in a row.
        for (const QString &name : std::as_const(pictures)) {
            if (name == background)
                continue;
            elements.append(QJsonObject{
                {QStringLiteral("componentName"), QFileInfo(name).completeBaseName()},
                {QStringLiteral("componentId"), QStringLiteral("pkg_%1").arg(++index, 3, 10, QLatin1Char('0'))},
                {QStringLiteral("parentId"), QStringLiteral("1")},
                {QStringLiteral("x"), 120.0 * index},
                {QStringLiteral("y"), 200.0},
                {QStringLiteral("width"), 100.0},
                {QStringLiteral("height"), 100.0},
                {QStringLiteral("type"), QStringLiteral("model")},
                {QStringLiteral("imgPath"), QString(QStringLiteral("images/") + name)},
                {QStringLiteral("properties"), QJsonObject{{QStringLiteral("bindDevices"), bindings(1)}}},
            });
        }
    }
    // The document is replaced entirely, so component edits made before a new package is analysed
    // are lost.
    _document = QJsonObject{
        {QStringLiteral("backgroundImg"), background.isEmpty() ? QString() : QString(QStringLiteral("images/") + background)},
        {QStringLiteral("elementViewInfos"), elements},
    };
    // Set only after a successful analysis, so a failed package is tried again on the next call.
    _packageAnalysed = true;
    return json(_document);
}

// config.json holds the indented document; every "images/" file goes with it, while
// "compressed.zip" is left out because it is not under "images/".
QByteArray DashboardModule::exportArchive() const
{
    QList<ZipEntry> entries;
    entries.append({QStringLiteral("config.json"), QJsonDocument(_document).toJson(QJsonDocument::Indented)});
    for (auto it = _files.constBegin(); it != _files.constEnd(); ++it)
        if (it.key().startsWith(QLatin1String("images/")))
            entries.append({it.key(), it.value()});
    return writeZip(entries);
}

// Returns no reply for function ids this module does not handle.
std::optional<HostSimulator::FunctionReply> DashboardModule::call(const FunctionCall &call)
{
    const QString &id = call.functionId;
    if (id == QLatin1String("analyze_2d_uploaded_files"))
        return analyze();
    if (id == QLatin1String("export_visualization_configuration_file")) {
        ++_exports;
        // The "deviceId" property of each export is logged as an integer, 0 when it is missing or
        // not a number.
        _exportLayouts.append(call.properties.value(QLatin1String("deviceId")).toInt());
        // The archive is not returned in the reply; it is stored so that GET /img/compressed.zip
        // serves the latest export.
        _files.insert(QStringLiteral("compressed.zip"), exportArchive());
        return succeed();
    }

    // A copy of the component list; each branch writes its changes back into _document.
    QJsonArray list = _document.value(QLatin1String("elementViewInfos")).toArray();
    const QString componentId = call.inner.value(QLatin1String("componentId")).toString();
    if (id == QLatin1String("add_3D_component_configuration")) {
        // An empty or already used componentId is refused with the text "failed".
        if (componentId.isEmpty() || componentIndex(componentId) >= 0)
            return text(QByteArrayLiteral("failed"));
        // Sent with the sensors at the top level; stored as received form.
        QJsonObject element = call.inner;
        // A missing or non-array bindDevices is stored as an empty array.
        const QJsonValue bound = element.take(QLatin1String("bindDevices"));
        element.insert(QStringLiteral("properties"),
                       QJsonObject{{QStringLiteral("bindDevices"), bound.isArray() ? bound : QJsonArray()}});
        list.append(element);
        _document.insert(QStringLiteral("elementViewInfos"), list);
        return succeed();
    }
    if (id == QLatin1String("save_3D_component_configuration")) {
        const qsizetype i = componentIndex(componentId);
        // A save is answered with nothing; a refused one with the exception.
        if (_refuseSaves || i < 0)
            return exception(i < 0 ? QStringLiteral("no component ") + componentId : QStringLiteral("save refused"));
        // Only well-typed fields overwrite: numbers for geometry, strings for type, imgPath and
        // componentName; other keys are ignored and componentId never changes. An array
        // bindDevices replaces the whole properties object, dropping any other keys in it.
        QJsonObject element = list.at(i).toObject();
        for (const char *key : {"x", "y", "width", "height"}) {
            if (call.inner.value(QLatin1String(key)).isDouble())
                element.insert(QLatin1String(key), call.inner.value(QLatin1String(key)));
        }
        for (const char *key : {"type", "imgPath", "componentName"}) {
            if (call.inner.value(QLatin1String(key)).isString())
                element.insert(QLatin1String(key), call.inner.value(QLatin1String(key)));
        }
        if (call.inner.value(QLatin1String("bindDevices")).isArray())
            element.insert(QStringLiteral("properties"),
                           QJsonObject{{QStringLiteral("bindDevices"), call.inner.value(QLatin1String("bindDevices"))}});
        list.replace(i, element);
        _document.insert(QStringLiteral("elementViewInfos"), list);
        return noReply();
    }
    if (id == QLatin1String("delete_3D_component_configuration")) {
        const qsizetype i = componentIndex(componentId);
        if (i < 0)
            return text(QByteArrayLiteral("failed"));
        list.removeAt(i);
        _document.insert(QStringLiteral("elementViewInfos"), list);
        return succeed();
    }
    return std::nullopt;
}

// Returns true after sending a reply for GET /img/... and POST /upload; any other method or path
// returns false with nothing sent.
bool DashboardModule::handleHttp(const QHttpServerRequest &request, QHttpServerResponder &responder, int delayMs)
{
    const QString path = request.url().path();
    if (request.method() == QHttpServerRequest::Method::Get && path.startsWith(QLatin1String("/img/"))) {
        // The rest of the path is the key verbatim, e.g. "/img/images/a.png" looks up
        // "images/a.png"; every requested name is logged, found or not.
        const QString name = path.mid(5);
        _downloads.append(name);
        const auto it = _files.constFind(name);
        if (it == _files.constEnd())
            sendReply(std::move(responder), Reply{404, kPlain, QByteArrayLiteral("not found")}, delayMs);
        else
            sendReply(std::move(responder), Reply{200, pictureType(name), it.value()}, delayMs);
        return true;
    }
    if (request.method() != QHttpServerRequest::Method::Post || path != QLatin1String("/upload"))
        return false;

    // Every upload reply, errors included, waits the larger of the endpoint delay and the
    // configured upload delay.
    const int delay = qMax(delayMs, _uploadDelayMs);
    const QByteArray body = request.body();
    // The size limit is checked on the raw body before any parsing.
    if (body.size() > _maxUploadBytes) {
        sendReply(std::move(responder), Reply{413, kPlain, QByteArrayLiteral("upload too large")}, delay);
        return true;
    }
    const auto parts = parseMultipart(request.value(QByteArrayLiteral("Content-Type")), body);
    Upload upload;
    // Points into the parsed parts, which stay alive until this function returns.
    const Part *file = nullptr;
    if (parts) {
        QStringList names;
        // A repeated field keeps its last value, while fieldNames lists every part name in order,
        // e.g. "FunctionId,Properties,file".
        for (const Part &part : *parts) {
            names.append(QString::fromUtf8(part.name));
            if (part.name == "FunctionId")
                upload.functionId = QString::fromUtf8(part.body);
            else if (part.name == "Properties")
                upload.properties = QString::fromUtf8(part.body);
            else if (part.name == "file")
                file = &part;
        }
        upload.fieldNames = names.join(QLatin1Char(','));
    }
    // Unparsable bodies, a missing file part or an empty FunctionId get 400 and are not logged in
    // _uploads.
    if (!file || upload.functionId.isEmpty()) {
        sendReply(std::move(responder), Reply{400, kPlain, QByteArrayLiteral("bad upload")}, delay);
        return true;
    }
    upload.fileName = QString::fromUtf8(file->fileName);
    upload.contentType = file->contentType;
    upload.fileBytes = file->body.size();
    _uploads.append(upload);

    // The upload is logged before the configured status is applied, so refused uploads still show
    // up in _uploads; 0 and 200 both mean accept.
    if (_uploadStatus != 0 && _uploadStatus != 200) {
        sendReply(std::move(responder), Reply{_uploadStatus, kPlain, QByteArrayLiteral("refused")}, delay);
        return true;
    }
    // Other function ids are answered "succeed" without changing anything.
    if (upload.functionId == QLatin1String("upload_3d_compressed_file")) {
        setPackage(file->body);
    } else if (upload.functionId == QLatin1String("replace_component_images")) {
        const QJsonObject p = QJsonDocument::fromJson(upload.properties.toUtf8()).object();
        // Properties must name a file; type "parent" makes it the background, otherwise "id" names
        // the component to repoint, and an unknown id stores the picture without changing any
        // component.
        const QString name = safeFileName(p.value(QLatin1String("fileName")).toString());
        if (name.isEmpty()) {
            sendReply(std::move(responder), Reply{400, kPlain, QByteArrayLiteral("bad file name")}, delay);
            return true;
        }
        const QString stored = QStringLiteral("images/") + name;
        _files.insert(stored, file->body);
        if (p.value(QLatin1String("type")).toString() == QLatin1String("parent")) {
            _document.insert(QStringLiteral("backgroundImg"), stored);
        } else {
            const qsizetype i = componentIndex(p.value(QLatin1String("id")).toString());
            if (i >= 0) {
                QJsonArray list = _document.value(QLatin1String("elementViewInfos")).toArray();
                QJsonObject element = list.at(i).toObject();
                element.insert(QStringLiteral("imgPath"), stored);
                list.replace(i, element);
                _document.insert(QStringLiteral("elementViewInfos"), list);
            }
        }
    }
    sendReply(std::move(responder), Reply{200, kPlain, QByteArrayLiteral("succeed")}, delay);
    return true;
}

// Only this one command is claimed and counted; every other command returns false.
bool DashboardModule::handleWebCommand(const QString &command)
{
    if (command != QLatin1String("load-smoke-3D-image"))
        return false;
    ++_smokeLoads;
    return true;
}

} // namespace hostsim
