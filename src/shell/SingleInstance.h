#pragma once

#include <QString>
#include <array>

namespace telvoro {

// One running copy per user: exclusive flocks on two per-user lock files, one in the runtime
// folder and one in the user's data folder, so that copies started with different runtime
// folders (another login, a changed XDG_RUNTIME_DIR) still find each other. The kernel drops
// the locks when the process dies; the files themselves are never removed.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance() { Release(); }
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // In $XDG_RUNTIME_DIR, else the temporary folder.
    static QString LockFile();
    // In the user's data folder, beside the program's data files.
    static QString DataLockFile();
    // Takes both locks, polling for up to `waitMs` while another process holds one.
    bool Acquire(int waitMs = 0);
    void Release();
    bool Held() const { return fds_[1] >= 0; }

    // Set for the process that RestartProgram starts, which may have to wait for its parent
    // to let go of the lock.
    static inline const char* RestartMarker = "TELVORO_RESTARTED";
    static constexpr int RestartWaitMs = 5000;

private:
    // Data folder first, then the runtime folder: every copy takes them in this order.
    std::array<int, 2> fds_{-1, -1};
};

} // namespace telvoro
