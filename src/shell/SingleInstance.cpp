#include "shell/SingleInstance.h"

#include "shell/Paths.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace telvoro {
namespace {

int openLockFile(const QString& path) {
    // O_CLOEXEC: a process we start (RestartProgram, the first-run script) must not inherit
    // the lock. O_NOFOLLOW: the fallback directory is shared with other users.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600);
}

} // namespace

QString SingleInstance::LockFile() {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::tempPath();
    return dir + QStringLiteral("/Quandra Phone-%1.lock").arg(::getuid());
}

QString SingleInstance::DataLockFile() {
    return Paths::DataFile(QStringLiteral("Quandra Phone.lock"));
}

bool SingleInstance::Acquire(int waitMs) {
    if (Held())
        return true;
    // A data folder that cannot hold a file leaves the runtime lock alone to guard the run.
    const std::array<int, 2> fds{openLockFile(DataLockFile()), openLockFile(LockFile())};
    if (fds[1] < 0) {
        if (fds[0] >= 0)
            ::close(fds[0]);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (int fd : fds) {
        if (fd < 0)
            continue;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                for (int f : fds)
                    if (f >= 0)
                        ::close(f); // drops a lock taken already
                return false;
            }
            QThread::msleep(50);
        }
    }
    fds_ = fds;
    return true;
}

bool SingleInstance::AcquireAfter(qint64 predecessor) {
    const auto start = std::chrono::steady_clock::now();
    const auto waited = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    while (!Acquire(200)) {
        const bool predecessorRuns =
            predecessor > 1 && (::kill(static_cast<pid_t>(predecessor), 0) == 0 || errno == EPERM);
        if (waited() >= (predecessorRuns ? PredecessorWaitMs : RestartWaitMs))
            return false;
    }
    return true;
}

void SingleInstance::Release() {
    for (int& fd : fds_) {
        if (fd < 0)
            continue;
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }
}

} // namespace telvoro
