#pragma once

#include <QString>

namespace telvoro {

// One running copy per user: an exclusive flock on a per-user lock file. The kernel drops
// the lock when the process dies; the file itself is never removed.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance() { Release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    static QString LockFile();
    // Takes the lock, polling for up to `waitMs` while another process holds it.
    bool Acquire(int waitMs = 0);
    void Release();
    bool Held() const { return fd_ >= 0; }

    // Set for the process that RestartProgram starts, which may have to wait for its parent
    // to let go of the lock.
    static inline const char* RestartMarker = "TELVORO_RESTARTED";
    static constexpr int RestartWaitMs = 5000;

private:
    int fd_ = -1;
};

} // namespace telvoro
