#pragma once

#include <QString>
#include <QTemporaryFile>

class QIODevice;

namespace report {

// How every report file reaches the disk. The bytes go into a temporary file
// created exclusively (never through a name someone placed there, link or
// not) in the target's own folder under an unpredictable name, and only a
// complete file is renamed over the target, which replaces the target's
// name and never writes through it. A target that exists and is not a
// regular file (a folder, a pipe, a device, a link to one of those) is
// refused: renaming over it would replace what the operator named with a
// plain file. Destroyed before commit(), it removes what it wrote and
// leaves the target as it was.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString &target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Checks the target and creates the temporary file; false with the
    // operator's words in `error` otherwise.
    bool open(QString *error);
    // The open temporary file, for writers that take a device.
    QIODevice &device() { return _temp; }
    // A name that opens the temporary file itself, for writers that take a
    // path: the descriptor's own entry where the system has one, so a name
    // swapped meanwhile in the folder cannot redirect the bytes.
    QString pathForWriter() const;
    // Flushes, then renames the temporary file over the target, provided
    // its name still leads to the file written. False with `error` otherwise
    // (the target then stays as it was).
    bool commit(QString *error);

    // The reason `path` may not be written over, or empty when it may.
    static QString targetProblem(const QString &path);

private:
    QString _target;
    QTemporaryFile _temp;
    unsigned _mode = 0644;
    bool _committed = false;
};

} // namespace report
