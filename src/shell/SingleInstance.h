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

    // For a copy that RestartProgram started: takes the locks once the copy that started it
    // (`predecessor`, its process id) lets go of them. That copy may take a while to end on
    // a busy machine, so the wait lasts as long as it runs, within PredecessorWaitMs; once
    // it is gone (or unknown), RestartWaitMs more.
    bool AcquireAfter(qint64 predecessor);

    // Set for the process that RestartProgram starts, to the process id of the copy that
    // started it.
    static inline const char* RestartMarker = "TELVORO_RESTARTED";
    static constexpr int RestartWaitMs = 5000;
    static constexpr int PredecessorWaitMs = 60000;

private:
    // Data folder first, then the runtime folder: every copy takes them in this order.
    std::array<int, 2> fds_{-1, -1};
};

} // namespace telvoro
