#include "shell/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {
namespace {

// The process's umask, read without setting it (umask() can only be asked by changing it, and
// another thread creating a file meanwhile would get the changed one).
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            bool ok = false;
            if (line.startsWith("Umask:")) {
                const uint mask = line.sliced(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(mask);
            }
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

bool EnsurePrivateDir(const QString& dir) {
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !EnsurePrivateDir(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

bool WriteFileAtomically(const QString& path, const QByteArray& content, QString* error,
                         FileAccess access) {
    // The cause is taken before the clean-up, whose calls may change errno.
    auto fail = [error](const QString& what, int cause = errno) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause));
        return false;
    };
    const QString dir = QFileInfo(path).absolutePath();
    if (!EnsurePrivateDir(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    // mkostemp creates the file 0600.
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create a file in %1").arg(dir));
    // Nothing of a write that failed stays behind, and the descriptor is not leaked.
    auto discard = [&fd, &tmpl, &fail](const QString& what) {
        const int cause = errno;
        if (fd >= 0)
            ::close(fd);
        ::unlink(tmpl.constData());
        return fail(what, cause);
    };
    if (access == FileAccess::Shared && ::fchmod(fd, 0666 & ~currentUmask()) != 0)
        return discard(QStringLiteral("cannot set the permissions of %1").arg(path));
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return discard(QStringLiteral("cannot write %1").arg(path));
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return discard(QStringLiteral("cannot write %1").arg(path));
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return discard(QStringLiteral("cannot write %1").arg(path));
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0)
        return discard(QStringLiteral("cannot replace %1").arg(path));
    // The rename itself reaches the disk with the directory; until then a power cut may
    // bring back the earlier file, whole. The new file is in place either way.
    const int dirFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace telvoro
