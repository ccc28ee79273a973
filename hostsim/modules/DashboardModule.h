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
    QList<Upload> uploads() const { return m_uploads; }

    // Bodies beyond this are answered 413 without being looked at.
    void setMaxUploadBytes(qint64 bytes) { m_maxUploadBytes = bytes; }
    // Holds every upload answer back (a silent host for time-out checks).
    void setUploadReplyDelayMs(int ms) { m_uploadDelayMs = ms; }
    // Answers uploads with this status instead of 200 (0 = normal).
    void setUploadStatus(int status) { m_uploadStatus = status; }
    // Answers component saves with "failed".
    void setRefuseSaves(bool refuse) { m_refuseSaves = refuse; }
    // Loads a package as if it had been uploaded.
    void setPackage(const QByteArray &zip);

    // The document in the host's received form.
    QJsonObject document() const { return m_document; }
    QByteArray picture(const QString &path) const { return m_files.value(path); }
    int exports() const { return m_exports; }
    int smokeCacheLoads() const { return m_smokeLoads; }
    QList<int> exportLayouts() const { return m_exportLayouts; }

    static constexpr qint64 kDefaultMaxUploadBytes = qint64(512) * 1024 * 1024;

private:
    HostSimulator::FunctionReply analyze();
    QByteArray exportArchive() const;
    qsizetype componentIndex(const QString &componentId) const;

    QList<Upload> m_uploads;
    qint64 m_maxUploadBytes = kDefaultMaxUploadBytes;
    int m_uploadDelayMs = 0;
    int m_uploadStatus = 0;
    bool m_refuseSaves = false;
    QByteArray m_package;
    bool m_packageAnalysed = false;
    QJsonObject m_document;
    QHash<QString, QByteArray> m_files;   // "images/x.png", "compressed.zip"
    int m_exports = 0;
    QList<int> m_exportLayouts;
    int m_smokeLoads = 0;
};

} // namespace hostsim
