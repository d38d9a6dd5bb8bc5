#pragma once

namespace telvoro {

// Keeps the process's memory (the key, passwords, the call's audio) out of crash files and
// away from other processes of the same user: no core file, no ptrace or /proc/PID/mem
// reading by anyone but root. Called first thing in main.
void KeepProcessMemoryPrivate();

} // namespace telvoro
