// Start-up benchmark: time from exec to the first 644-pixel-wide top-level window being
// mapped on the X display, and the process's resident memory once it shows, for Telvoro and
// for a bare Qt window built the same way. Prints medians; not a test.
//
// Usage (under Xvfb): startup_bench <telvoro> <bare_window> [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

long rssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Sample {
    double ms = 0;
    long rss = 0;
};

// Starts `program`, waits for its window to be mapped, measures, then stops it.
bool runOnce(const char* program, Sample& out) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot connect to the display (%d)\n", xcb_connection_has_error(c));
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child must not share our display connection.
        close(xcb_get_file_descriptor(c));
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    bool mapped = false;
    while (!mapped) {
        xcb_generic_event_t* e = xcb_wait_for_event(c);
        if (!e) {
            std::fprintf(stderr, "display connection lost (%d)\n", xcb_connection_has_error(c));
            break;
        }
        if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
            auto geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, map->window), nullptr);
            if (getenv("BENCH_DEBUG") && geo)
                std::fprintf(stderr, "map %ux%u\n", geo->width, geo->height);
            if (geo && geo->width == 644) {
                out.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                mapped = true;
            }
            free(geo);
        }
        free(e);
    }
    // Let the first paint settle before reading memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.rss = rssKb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    return mapped;
}

template <typename T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const char* name, const char* program, int runs, Sample& result) {
    Sample warm;
    runOnce(program, warm); // first start writes its files and warms the caches
    std::vector<double> ms;
    std::vector<long> rss;
    for (int i = 0; i < runs; ++i) {
        Sample s;
        if (!runOnce(program, s)) {
            std::fprintf(stderr, "%s: no window appeared\n", name);
            std::exit(1);
        }
        ms.push_back(s.ms);
        rss.push_back(s.rss);
    }
    result = {median(ms), median(rss)};
    std::printf("%-14s exec->mapped median %7.1f ms (min %.1f, max %.1f)   RSS median %6.1f MB\n",
                name, result.ms, *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()), result.rss / 1024.0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <telvoro> <bare_window> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    Sample telvoro, bare;
    measure("bare window", argv[2], runs, bare);
    measure("telvoro", argv[1], runs, telvoro);
    std::printf("ratio          time %.2fx   RSS %.2fx   (goal: <= 1.5x on both)\n",
                telvoro.ms / bare.ms, static_cast<double>(telvoro.rss) / bare.rss);
    return 0;
}
