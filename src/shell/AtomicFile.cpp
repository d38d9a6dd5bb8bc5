#include "shell/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {

bool EnsurePrivateDir(const QString& dir) {
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !EnsurePrivateDir(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || errno == EEXIST;
}

bool WriteFileAtomically(const QString& path, const QByteArray& content, QString* error) {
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
