#pragma once

namespace telvoro {

// Program entry: single-instance lock, main window, message loop, lock released first.
// Returns the process exit code.
int RunProgram(int argc, char** argv);

// Starts a new copy of the program (no arguments, not waited for), which waits briefly for
// this copy to let go of the single-instance lock. False when no copy could be started.
bool StartNewCopy();

} // namespace telvoro
