#pragma once

namespace telvoro {

// Start-up steps timed on request (`--startup-trace`): each mark prints to standard error
// the time since the process started and since the previous mark. Off, a mark costs a test.
class StartupTrace {
public:
    static void Enable();
    static bool Enabled();
    static void Mark(const char* step);
};

} // namespace telvoro
