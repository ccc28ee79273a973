#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include "../FunctionModule.h"

namespace hostsim {

// The data screens area: asset package uploads (multipart, size-limited),
// the package analysis into a screen document, pictures under "/img/", the
// export archive and the component calls. Changes land in the document, so
// the next analysis shows them.
class DashboardModule : public FunctionModule
{
public:
    explicit DashboardModule(HostSimulator &host) : FunctionModule(host) {}

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;
    bool handleHttp(const QHttpServerRequest &request, QHttpServerResponder &responder, int delayMs) override;
    bool handleWebCommand(const QString &command) override;

    // One upload as the host received it.
    struct Upload
    {
        QString functionId;
        QString properties;
        QString fieldNames;       // every part's name in order, comma separated
        QString fileName;
        QByteArray contentType;
        qint64 fileBytes = 0;
    };
    QList<Upload> uploads() const { return _uploads; }

    // Bodies beyond this are answered 413 without being looked at.
    void setMaxUploadBytes(qint64 bytes) { _maxUploadBytes = bytes; }
    // Holds every upload answer back (a silent host for time-out checks).
    void setUploadReplyDelayMs(int ms) { _uploadDelayMs = ms; }
    // Answers uploads with this status instead of 200 (0 = normal).
    void setUploadStatus(int status) { _uploadStatus = status; }
    // Answers component saves with an exception (a save is otherwise answered with nothing).
    void setRefuseSaves(bool refuse) { _refuseSaves = refuse; }
    // Loads a package as if it had been uploaded.
    void setPackage(const QByteArray &zip);

    // The document in the host's received form.
    QJsonObject document() const { return _document; }
    QByteArray picture(const QString &path) const { return _files.value(path); }
    int exports() const { return _exports; }
    // Every "/img/" path asked for, as requested (without the prefix), oldest first.
    QStringList downloads() const { return _downloads; }
    int smokeCacheLoads() const { return _smokeLoads; }
    QList<int> exportLayouts() const { return _exportLayouts; }

    static constexpr qint64 kDefaultMaxUploadBytes = qint64(512) * 1024 * 1024;

private:
    HostSimulator::FunctionReply analyze();
    QByteArray exportArchive() const;
    qsizetype componentIndex(const QString &componentId) const;

    QList<Upload> _uploads;
    QStringList _downloads;
    qint64 _maxUploadBytes = kDefaultMaxUploadBytes;
    int _uploadDelayMs = 0;
    int _uploadStatus = 0;
    bool _refuseSaves = false;
    QByteArray _package;
    bool _packageAnalysed = false;
    QJsonObject _document;
    QHash<QString, QByteArray> _files;   // "images/x.png", "compressed.zip"
    int _exports = 0;
    QList<int> _exportLayouts;
    int _smokeLoads = 0;
};

} // namespace hostsim
