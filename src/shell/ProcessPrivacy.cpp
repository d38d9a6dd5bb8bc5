#include "shell/ProcessPrivacy.h"

#include <QtGlobal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace telvoro {

void KeepProcessMemoryPrivate() {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        qWarning("Telvoro: core files could not be turned off");
    // Also covers crash handlers that ignore the core size limit, and makes /proc/PID/mem,
    // environ and ptrace root's alone. The kernel restores it on exec.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        qWarning("Telvoro: the process could not be made undumpable");
}

} // namespace telvoro
