#pragma once

#include <QString>

namespace telvoro {

// The program file to start for a new copy, given the running image's path as the kernel
// reports it (the target of /proc/<pid>/exe). When an upgrade has replaced the file under
// the running program, the kernel reports "<path> (deleted)" and the new program is at
// <path>. Empty when nothing that can be started is there (the program was removed).
QString ProgramToRestart(const QString& runningImage);

} // namespace telvoro
