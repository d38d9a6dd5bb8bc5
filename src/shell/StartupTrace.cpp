#include "shell/StartupTrace.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace telvoro {
namespace {

bool enabled = false;
double previousMs = 0;
double previousCpuMs = 0;

double nowMs() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// When the kernel started this process, on the same clock (in clock ticks since boot).
double processStartMs() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return nowMs();
    // Field 22 (starttime); the fields after the name start with the third.
    const char* p = text.c_str() + afterName + 2;
    for (int field = 3; field < 22 && *p; ++field)
        while (*p && *p++ != ' ') {
        }
    return std::strtod(p, nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double startMs = 0;

} // namespace

void StartupTrace::Enable() {
    enabled = true;
    startMs = processStartMs();
    previousMs = startMs;
}

bool StartupTrace::Enabled() {
    return enabled;
}

void StartupTrace::Mark(const char* step) {
    if (!enabled)
        return;
    const double now = nowMs();
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const double cpuMs = cpu.tv_sec * 1000.0 + cpu.tv_nsec / 1e6;
    // Wall time depends on the machine's load; the process's CPU time much less.
    std::fprintf(stderr, "startup-trace %8.1f ms %+7.1f ms   cpu %7.1f ms %+7.1f ms   %s\n",
                 now - startMs, now - previousMs, cpuMs, cpuMs - previousCpuMs, step);
    previousMs = now;
    previousCpuMs = cpuMs;
}

} // namespace telvoro
