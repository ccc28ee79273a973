#include "report/ReplacingFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Globals.h"

namespace report {

namespace {
QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a new file gets: read and write for whoever the process's mask
// allows, as if the writer had created the target itself.
unsigned defaultMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}
} // namespace

ReplacingFile::ReplacingFile(const QString &target) : _target(QFileInfo(target).absoluteFilePath()) {}

ReplacingFile::~ReplacingFile()
{
    if (!_committed && _temp.isOpen())
        _temp.remove();
}

QString ReplacingFile::targetProblem(const QString &path)
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        return globals::tr("无法写入文件：文件夹不存在：%1", "Cannot write the file: folder does not exist: %1")
            .arg(target.absolutePath());
    struct stat info {};
    // Follows a link on purpose: a link to a pipe or a device is refused as
    // the pipe or device would be.
    if (::stat(nativeName(target.absoluteFilePath()).constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return globals::tr("无法写入文件：%1 是文件夹", "Cannot write the file: %1 is a folder").arg(path);
        if (!S_ISREG(info.st_mode))
            return globals::tr("无法写入文件：%1 不是普通文件（管道、设备等），不会被替换",
                               "Cannot write the file: %1 is not a regular file (a pipe, a device, ...) and is not replaced")
                .arg(path);
    }
    return QString();
}

bool ReplacingFile::open(QString *error)
{
    const QString problem = targetProblem(_target);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    struct stat existing {};
    _mode = ::stat(nativeName(_target).constData(), &existing) == 0 ? (existing.st_mode & 07777) : defaultMode();
    const QFileInfo target(_target);
    // A hidden name beside the target: the same file system, so the rename
    // is atomic, and out of the way of folder listings meanwhile.
    _temp.setFileTemplate(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    _temp.setAutoRemove(false);   // removed by hand: autoRemove would also act after a rename
    if (!_temp.open()) {
        *error = globals::tr("无法写入文件 %1：%2", "Cannot write the file %1: %2").arg(_target, _temp.errorString());
        return false;
    }
    return true;
}

QString ReplacingFile::pathForWriter() const
{
    const QString own = QStringLiteral("/proc/self/fd/%1").arg(_temp.handle());
    if (_temp.handle() >= 0 && QFileInfo::exists(own))
        return own;
    return _temp.fileName();
}

bool ReplacingFile::commit(QString *error)
{
    const QString tempName = _temp.fileName();
    const auto fail = [&](const QString &why) {
        *error = globals::tr("无法写入文件 %1：%2", "Cannot write the file %1: %2").arg(_target, why);
        return false;
    };
    if (!_temp.flush())
        return fail(_temp.errorString());
    const int fd = _temp.handle();
    if (::fchmod(fd, _mode) != 0 || ::fsync(fd) != 0)
        return fail(systemError(errno));
    struct stat written {};
    struct stat named {};
    if (::fstat(fd, &written) != 0 || ::lstat(nativeName(tempName).constData(), &named) != 0
        || written.st_dev != named.st_dev || written.st_ino != named.st_ino)
        return fail(globals::tr("临时文件被替换", "the temporary file was replaced"));
    // The target may have become something else while the report was made.
    const QString problem = targetProblem(_target);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    if (::rename(nativeName(tempName).constData(), nativeName(_target).constData()) != 0)
        return fail(systemError(errno));
    _committed = true;
    _temp.close();
    return true;
}

} // namespace report
