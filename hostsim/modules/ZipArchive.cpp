/*
 * Reads and writes ZIP archives in memory. readZip finds the end record and walks the central
 * directory entry by entry. For each entry it follows the local header to the data, unpacks stored
 * or raw-deflated data and checks its CRC-32, failing the whole archive with a short reason at the
 * first problem. writeZip writes each stored entry's local header and data, collects the matching
 * central records as it goes, and appends the directory and the end record.
 */
#include "ZipArchive.h"

#include <QtCore/QtEndian>

#include <zlib.h>

namespace hostsim {

namespace {

// Little-endian reads at a byte offset, with no bounds check. Callers check the range first.
quint16 u16(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint32>(b.constData() + at); }

bool inflateRaw(const QByteArray &in, qint64 expected, QByteArray *out)
{
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header, which is what ZIP entries
    // carry.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    out->resize(expected);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef *>(out->data());
    stream.avail_out = uInt(expected);
    const int rc = inflate(&stream, Z_FINISH);
    // Success needs the stream to end and to fill exactly the declared size. Data that would
    // unpack longer runs out of room and fails.
    const bool ok = rc == Z_STREAM_END && qint64(stream.total_out) == expected;
    inflateEnd(&stream);
    return ok;
}

void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}
void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

} // namespace

std::optional<QList<ZipEntry>> readZip(const QByteArray &archive, qint64 maxTotalBytes, QString *error)
{
    const auto failed = [error](const char *why) -> std::optional<QList<ZipEntry>> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    const qint64 size = archive.size();
    if (size < 22)
        return failed("not a zip archive");
    // The end record sits in the last 22 bytes plus up to 64 KiB of comment.
    qint64 end = -1;
    // Scans backwards from the last place the 22-byte end record can start, going at most 65535
    // comment bytes back, so the signature nearest the end wins.
    for (qint64 at = size - 22; at >= 0 && at >= size - 22 - 65535; --at) {
        if (u32(archive, at) == 0x06054b50u) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return failed("not a zip archive");
    // The entry count is at offset 10 of the end record, and the directory's start is at offset
    // 16.
    const quint16 count = u16(archive, end + 10);
    qint64 at = u32(archive, end + 16);
    qint64 total = 0;
    QList<ZipEntry> entries;
    for (int i = 0; i < count; ++i) {
        // Each central record has 46 fixed bytes, followed by the name, the extra field and the
        // comment.
        if (at + 46 > size || u32(archive, at) != 0x02014b50u)
            return failed("damaged central directory");
        const quint16 flags = u16(archive, at + 8);
        const quint16 method = u16(archive, at + 10);
        const qint64 compressed = u32(archive, at + 20);
        const qint64 uncompressed = u32(archive, at + 24);
        const qint64 nameLength = u16(archive, at + 28);
        const qint64 extraLength = u16(archive, at + 30);
        const qint64 commentLength = u16(archive, at + 32);
        const qint64 local = u32(archive, at + 42);
        const quint32 crc = u32(archive, at + 16);
        if (at + 46 + nameLength > size)
            return failed("damaged central directory");
        const QByteArray rawName = archive.mid(at + 46, nameLength);
        at += 46 + nameLength + extraLength + commentLength;

        // Directory entries are skipped and add nothing to the total.
        if (rawName.endsWith('/'))
            continue;
        if (flags & 0x1)
            return failed("encrypted entries are not supported");
        // The limit is checked against declared sizes before anything is unpacked. With 1000
        // allowed, entries of 600 and 500 fail at the second one, before its data is read.
        total += uncompressed;
        if (total > maxTotalBytes)
            return failed("archive unpacks beyond the limit");
        if (local + 30 > size || u32(archive, local) != 0x04034b50u)
            return failed("damaged local header");
        // The local header's own name and extra lengths decide where the data starts, because its
        // extra field may differ from the central one.
        const qint64 dataAt = local + 30 + u16(archive, local + 26) + u16(archive, local + 28);
        if (dataAt + compressed > size)
            return failed("truncated entry");
        const QByteArray data = archive.mid(dataAt, compressed);
        ZipEntry entry;
        // Flag bit 0x800 marks UTF-8 names; all other names are read as Latin-1.
        entry.name = (flags & 0x800) ? QString::fromUtf8(rawName) : QString::fromLatin1(rawName);
        if (method == 0) {
            if (compressed != uncompressed)
                return failed("damaged stored entry");
            entry.data = data;
        } else if (method == 8) {
            if (!inflateRaw(data, uncompressed, &entry.data))
                return failed("damaged deflated entry");
        } else {
            return failed("unsupported compression method");
        }
        // The CRC-32 of the unpacked bytes must equal the one in the directory.
        if (quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()), uInt(entry.data.size())))
            != crc)
            return failed("checksum mismatch");
        entries.append(entry);
    }
    return entries;
}

QByteArray writeZip(const QList<ZipEntry> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const ZipEntry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()), uInt(entry.data.size())));
        // Where this local header starts. The central record stores this offset so readers can
        // find the data.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50u);
        put16(out, 20);
        // The UTF-8 name flag comes first, then method 0 (stored), so both size fields hold the
        // data's length.
        put16(out, 0x800);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out.append(name);
        out.append(entry.data);

        put32(directory, 0x02014b50u);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0x800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(entry.data.size()));
        put32(directory, quint32(entry.data.size()));
        put16(directory, quint16(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, offset);
        directory.append(name);
    }
    // The directory follows the last entry's data, and the end record gives its size and this
    // offset.
    const quint32 directoryAt = quint32(out.size());
    out.append(directory);
    put32(out, 0x06054b50u);
    put16(out, 0);
    put16(out, 0);
    // A single-disk archive: the count on this disk and the total count are the same.
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryAt);
    put16(out, 0);
    return out;
}

} // namespace hostsim
