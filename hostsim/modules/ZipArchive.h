#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace hostsim {

// The few ZIP features asset packages use: stored and deflated entries,
// read through the central directory. Inflation is zlib's.
struct ZipEntry
{
    QString name;
    QByteArray data;
};

// Every file entry, or nothing when the archive is not readable. Entries
// that would unpack beyond maxTotalBytes make the archive unreadable.
std::optional<QList<ZipEntry>> readZip(const QByteArray &archive, qint64 maxTotalBytes, QString *error = nullptr);
// An archive of stored entries.
QByteArray writeZip(const QList<ZipEntry> &entries);

} // namespace hostsim
