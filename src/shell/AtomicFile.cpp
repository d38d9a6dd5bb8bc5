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
    auto fail = [error](const QString& what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    const QString dir = QFileInfo(path).absolutePath();
    if (!EnsurePrivateDir(dir))
        return fail(QStringLiteral("cannot create %1").arg(dir));
    QByteArray tmpl = QFile::encodeName(path) + ".XXXXXX";
    // mkostemp creates the file 0600.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create a file in %1").arg(dir));
    if (access == FileAccess::Shared && ::fchmod(fd, 0666 & ~currentUmask()) != 0) {
        ::close(fd);
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot set the permissions of %1").arg(path));
    }
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmpl.constData());
            return fail(QStringLiteral("cannot write %1").arg(path));
        }
        data += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot write %1").arg(path));
    }
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot replace %1").arg(path));
    }
    return true;
}

} // namespace telvoro
