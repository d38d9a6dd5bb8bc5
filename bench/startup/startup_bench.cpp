// Start-up benchmark: time from exec to the first 644-pixel-wide top-level window being
// mapped on the X display, and the process's resident and owned memory (Private_Dirty) once
// it shows, for Telvoro and for a bare Qt window built the same way. The two run interleaved
// (A B, then B A) so the machine's noise hits both alike. Telvoro runs with --startup-trace;
// the median of each traced step is printed too. Prints figures; not a test.
//
// Usage (under Xvfb): startup_bench <telvoro> <bare_window> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// A "Name:   123 kB" field of a /proc file, in kB; -1 when absent.
long procField(const std::string& path, const std::string& field) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + field.size(), nullptr, 10);
    return -1;
}

struct Step {
    std::string name;
    double wallMs = 0;
    double cpuMs = 0;
};

// CPU time the process's threads have run so far, in ms (from the scheduler's statistics,
// exact to the nanosecond where /proc/PID/stat counts in 10 ms ticks).
double cpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            double taskNs = 0;
            if (in >> taskNs)
                ns += taskNs;
        }
        closedir(dir);
    }
    return ns / 1e6;
}

struct Sample {
    double ms = 0;
    double cpuAtMapMs = 0;
    long rssKb = 0;
    long dirtyKb = 0;
    std::vector<Step> steps;
};

// The trace lines: "startup-trace <t> ms <+dt> ms   cpu <c> ms <+dc> ms   <step>".
std::vector<Step> parseTrace(const std::string& text) {
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("startup-trace", 0) != 0)
            continue;
        double t = 0, dt = 0, c = 0, dc = 0;
        int consumed = 0;
        if (std::sscanf(line.c_str(), "startup-trace %lf ms %lf ms cpu %lf ms %lf ms %n", &t, &dt,
                        &c, &dc, &consumed) < 4 ||
            consumed == 0)
            continue;
        steps.push_back({line.substr(static_cast<size_t>(consumed)), dt, dc});
    }
    return steps;
}

// Starts `program`, waits for its window to be mapped, measures, then stops it.
bool runOnce(const char* program, bool trace, Sample& out) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the display (%d)\n", xcb_connection_has_error(c));
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    int errPipe[2] = {-1, -1};
    if (trace && pipe2(errPipe, O_CLOEXEC) != 0)
        return false;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child must not share our display connection.
        close(xcb_get_file_descriptor(c));
        if (trace) {
            dup2(errPipe[1], STDERR_FILENO);
            execl(program, program, "--startup-trace", static_cast<char*>(nullptr));
        } else {
            execl(program, program, static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    if (trace) {
        close(errPipe[1]);
        fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    }
    bool mapped = false;
    while (!mapped) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e && xcb_connection_has_error(c)) {
            std::fprintf(stderr, "display connection lost (%d)\n", xcb_connection_has_error(c));
            break;
        }
        if (!e) {
            // A program that ended (or never started) maps nothing.
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                std::fprintf(stderr, "%s ended before its window was mapped\n", program);
                xcb_disconnect(c);
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 100);
            continue;
        }
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, map->window), nullptr);
            if (getenv("BENCH_DEBUG") && geo)
                std::fprintf(stderr, "map %ux%u\n", geo->width, geo->height);
            if (geo && geo->width == 644) {
                out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                out.cpuAtMapMs = cpuMs(pid);
                mapped = true;
            }
            free(geo);
        }
        free(e);
    }
    // Let the first paint and what follows it settle before reading memory; the trace is
    // drained meanwhile so a full pipe never holds the program up.
    std::string text;
    auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        while (trace && (n = read(errPipe[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
    };
    for (int i = 0; i < 16; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drain();
    }
    const std::string proc = "/proc/" + std::to_string(pid);
    out.rssKb = procField(proc + "/status", "VmRSS:");
    out.dirtyKb = procField(proc + "/smaps_rollup", "Private_Dirty:");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (trace) {
        drain();
        close(errPipe[0]);
        out.steps = parseTrace(text);
    }
    xcb_disconnect(c);
    return mapped;
}

template <typename T> T quantile(std::vector<T> v, double q) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

struct Series {
    const char* name;
    const char* program;
    bool trace;
    std::vector<Sample> samples;

    std::vector<double> ms() const {
        std::vector<double> r;
        for (const Sample& s : samples)
            r.push_back(s.ms);
        return r;
    }
    std::vector<double> cpu() const {
        std::vector<double> r;
        for (const Sample& s : samples)
            r.push_back(s.cpuAtMapMs);
        return r;
    }
    std::vector<double> mb(long Sample::*field) const {
        std::vector<double> r;
        for (const Sample& s : samples)
            r.push_back(static_cast<double>(s.*field) / 1024.0);
        return r;
    }
};

void printRow(const char* name, const std::vector<double>& v, const char* unit) {
    std::printf("  %-22s median %7.1f %s   quartiles %7.1f .. %7.1f   (min %.1f, max %.1f)\n", name,
                quantile(v, 0.5), unit, quantile(v, 0.25), quantile(v, 0.75),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
}

// The median wall and CPU time of each traced step, in the order the steps first appear.
void printSteps(const Series& s) {
    std::vector<std::string> order;
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> byName;
    for (const Sample& sample : s.samples)
        for (const Step& step : sample.steps) {
            auto [it, added] = byName.try_emplace(step.name);
            if (added)
                order.push_back(step.name);
            it->second.first.push_back(step.wallMs);
            it->second.second.push_back(step.cpuMs);
        }
    if (order.empty())
        return;
    std::printf("\n%s --startup-trace, median per step over %zu runs (ms since the previous "
                "mark)\n  %-28s %8s %8s %6s\n",
                s.name, s.samples.size(), "step", "wall", "cpu", "runs");
    for (const std::string& name : order) {
        const auto& [wall, cpu] = byName[name];
        std::printf("  %-28s %8.1f %8.1f %6zu\n", name.c_str(), quantile(wall, 0.5),
                    quantile(cpu, 0.5), wall.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <telvoro> <bare_window> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    Series telvoro{"telvoro", argv[1], true, {}};
    Series bare{"bare window", argv[2], false, {}};
    // The first start of each writes its files and warms the caches.
    for (Series* s : {&telvoro, &bare}) {
        Sample warm;
        if (!runOnce(s->program, s->trace, warm)) {
            std::fprintf(stderr, "%s: no window appeared\n", s->name);
            return 1;
        }
    }
    for (int i = 0; i < runs; ++i) {
        Series* first = i % 2 == 0 ? &telvoro : &bare;
        Series* second = i % 2 == 0 ? &bare : &telvoro;
        for (Series* s : {first, second}) {
            Sample sample;
            if (!runOnce(s->program, s->trace, sample)) {
                std::fprintf(stderr, "%s: no window appeared\n", s->name);
                return 1;
            }
            s->samples.push_back(sample);
        }
    }
    std::printf("%d interleaved runs each (A B / B A)\n", runs);
    for (const Series* s : {&bare, &telvoro}) {
        std::printf("%s\n", s->name);
        printRow("exec->mapped", s->ms(), "ms");
        printRow("CPU until mapped", s->cpu(), "ms");
        printRow("RSS", s->mb(&Sample::rssKb), "MB");
        printRow("Private_Dirty", s->mb(&Sample::dirtyKb), "MB");
    }
    const double timeRatio = quantile(telvoro.ms(), 0.5) / quantile(bare.ms(), 0.5);
    const double cpuRatio = quantile(telvoro.cpu(), 0.5) / quantile(bare.cpu(), 0.5);
    const double rssRatio =
        quantile(telvoro.mb(&Sample::rssKb), 0.5) / quantile(bare.mb(&Sample::rssKb), 0.5);
    const double dirtyRatio =
        quantile(telvoro.mb(&Sample::dirtyKb), 0.5) / quantile(bare.mb(&Sample::dirtyKb), 0.5);
    std::printf("ratio (medians)  exec->mapped %.2fx (goal <= 1.2x)   CPU until mapped %.2fx   "
                "RSS %.2fx   Private_Dirty %.2fx (goal <= 1.5x)\n",
                timeRatio, cpuRatio, rssRatio, dirtyRatio);
    printSteps(telvoro);
    return 0;
}
