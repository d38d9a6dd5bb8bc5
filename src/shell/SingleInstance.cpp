#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace telvoro {

QString SingleInstance::LockFile() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/Quandra Phone-%1.lock").arg(::getuid());
}

bool SingleInstance::Acquire(int waitMs) {
    if (fd_ >= 0)
        return true;
    // O_CLOEXEC: a process we start (RestartProgram, the first-run script) must not inherit
    // the lock. O_NOFOLLOW: the fallback directory is shared with other users.
    const int fd = ::open(QFile::encodeName(LockFile()).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return false;
        }
        QThread::msleep(50);
    }
    fd_ = fd;
    return true;
}

void SingleInstance::Release() {
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace telvoro
