// A long day: calls in a row through the real window and engine against baresip parties at
// Kamailio (every third call incoming, every fifth on two lines at once), then, on request,
// minutes signed in and idle. Prints the history rows written and the process's resident
// memory, descriptors, threads and X resources at call 20 and at the end, and a sample per
// minute while idle. Prints figures; it is not a test.
// Each call stays up for a moment (1.5 s by default): the engine keeps every finished SIP
// transaction for 32 s, so calls at that pace reach the engine's steady state by call 20 and the
// two samples compare like with like; back-to-back calls of 100 ms would measure that backlog.
// Usage (on an X display): soak_bench [calls, default 200] [idle minutes, default 0]
//                                     [milliseconds each call stays up, default 1500]
#include "data/LocalData.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "ui/view/MainView.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#ifdef TELVORO_HAVE_XCB_RES
#include <xcb/res.h>
#endif

using namespace telvoro;
using test::SipFixture;

namespace {

struct Sample {
    long rssKb = -1;
    long anonKb = -1;      // of RSS: the heap and other private memory
    long fileKb = -1;      // of RSS: pages of libraries and mapped files
    long shmemKb = -1;     // of RSS: shared memory (X and sound buffers)
    long heapInUseKb = -1; // what malloc has handed out and not had back
    int fds = -1;
    int threads = -1;
    int objects = -1; // Qt objects of the program (widgets, timers, ...)
    long xResources = -1;
    double cpuSeconds = 0;
};

long statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(static_cast<qsizetype>(qstrlen(name)))
                .trimmed()
                .split(' ')
                .first()
                .toLong();
    return -1;
}

int entries(const char* dir) {
    return static_cast<int>(QDir(QString::fromLatin1(dir))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// Windows, pixmaps, graphics contexts and the rest that the X server keeps for this process's
// connections (the X-Resource extension); -1 where it is not available.
long xResourcesOfThisProcess() {
#ifdef TELVORO_HAVE_XCB_RES
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return -1;
    }
    long total = 0;
    auto clients = xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr);
    if (clients) {
        xcb_res_client_iterator_t it = xcb_res_query_clients_clients_iterator(clients);
        for (; it.rem; xcb_res_client_next(&it)) {
            xcb_res_client_id_spec_t client{it.data->resource_base,
                                            XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            auto ids =
                xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &client), nullptr);
            bool ours = false;
            if (ids) {
                xcb_res_client_id_value_iterator_t v = xcb_res_query_client_ids_ids_iterator(ids);
                for (; v.rem; xcb_res_client_id_value_next(&v))
                    if (xcb_res_client_id_value_value_length(v.data) == 1 &&
                        *xcb_res_client_id_value_value(v.data) == static_cast<uint32_t>(getpid()))
                        ours = true;
                free(ids);
            }
            // This probe's own connection counts too; it holds the same few each time.
            if (!ours)
                continue;
            auto res = xcb_res_query_client_resources_reply(
                c, xcb_res_query_client_resources(c, it.data->resource_base), nullptr);
            if (res) {
                xcb_res_type_iterator_t t = xcb_res_query_client_resources_types_iterator(res);
                for (; t.rem; xcb_res_type_next(&t))
                    total += t.data->count;
                free(res);
            }
        }
        free(clients);
    }
    xcb_disconnect(c);
    return total;
#else
    return -1;
#endif
}

Sample sample() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Sample s;
    s.rssKb = statusField("VmRSS:");
    s.anonKb = statusField("RssAnon:");
    s.fileKb = statusField("RssFile:");
    s.shmemKb = statusField("RssShmem:");
    s.heapInUseKb = static_cast<long>((mallinfo2().uordblks + mallinfo2().hblkhd) / 1024);
    s.fds = entries("/proc/self/fd");
    s.threads = entries("/proc/self/task");
    s.xResources = xResourcesOfThisProcess();
    s.objects = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        s.objects += 1 + static_cast<int>(top->findChildren<QObject*>().size());
    s.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return s;
}

void print(const char* when, const Sample& s) {
    std::printf("%-22s RSS %7.1f MB (anon %.1f, file %.1f, shmem %.1f; heap in use %.1f)   "
                "descriptors %4d   "
                "threads %3d   X resources %5ld   Qt objects %6d   CPU %7.1f s\n",
                when, s.rssKb / 1024.0, s.anonKb / 1024.0, s.fileKb / 1024.0, s.shmemKb / 1024.0,
                s.heapInUseKb / 1024.0, s.fds, s.threads, s.xResources, s.objects, s.cpuSeconds);
    std::fflush(stdout);
}

class Soak {
public:
    explicit Soak(int holdMs) : holdMs_(holdMs) {}

    bool start() {
        if (!fx_.startServers())
            return fail(fx_.lastError());
        party_ = fx_.sip().startParty("1002");
        second_ = fx_.sip().startParty("1003");
        if (party_ < 0 || second_ < 0)
            return fail(fx_.sip().lastError());
        if (!fx_.openWindow() || !fx_.signIn())
            return fail(fx_.lastError());
        return true;
    }

    // One call of the day: `kind` 0 outgoing, 1 incoming, 2 two lines at once.
    bool call(int kind) {
        const int before = rows();
        const int expected = before + (kind == 2 ? 2 : 1);
        if (kind == 1) {
            if (!fx_.sip().command(party_, "dial",
                                   QStringLiteral("sip:1001@%1").arg(fx_.sip().serverHost())))
                return fail("the party did not dial");
            if (!QTest::qWaitFor([&] { return line(1).Ringing; }, 10000))
                return fail("no ringing");
            w().calls()->CallBtnClick();
        } else {
            dial(1, "1002");
        }
        if (!QTest::qWaitFor([&] { return line(1).Connected; }, 10000))
            return fail("call on line 1 not connected");
        if (kind == 2) {
            w().calls()->btnL1Click(2);
            dial(2, "1003");
            if (!QTest::qWaitFor([&] { return line(2).Connected; }, 10000))
                return fail("call on line 2 not connected");
            w().calls()->HangUpBtnClick();
            if (!QTest::qWaitFor([&] { return line(2).Idle(); }, 10000))
                return fail("line 2 not idle");
            w().calls()->btnL1Click(1);
        }
        if (!QTest::qWaitFor([&] { return w().calls()->CurrentLine() == 1; }, 5000))
            return fail("line 1 not current");
        QTest::qWait(holdMs_);
        // Either side ends: the party now and then.
        if (kind == 0 && (count_ % 2))
            fx_.sip().command(party_, "hangup");
        else
            w().calls()->HangUpBtnClick();
        if (!QTest::qWaitFor([&] { return line(1).Idle() && rows() >= expected; }, 10000))
            return fail(QStringLiteral("history has %1 rows, not %2").arg(rows()).arg(expected));
        fx_.sip().takeEvents(party_, "CALL_CLOSED");
        fx_.sip().takeEvents(second_, "CALL_CLOSED");
        fx_.sip().takeEvents(party_, "CALL_ESTABLISHED");
        fx_.sip().takeEvents(second_, "CALL_ESTABLISHED");
        ++count_;
        return true;
    }

    int rows() { return w().localData().CaHist.RecordCount(); }
    void stop() { fx_.closeWindow(); }
    QString error() const { return error_; }

private:
    TfrmMain& w() { return *fx_.window(); }
    TLineInfo& line(int id) { return *w().calls()->LineRecord(id); }
    void dial(int lineId, const QString& number) {
        if (w().calls()->CurrentLine() != lineId)
            (void)QTest::qWaitFor([&] { return w().calls()->CurrentLine() == lineId; }, 5000);
        w().view().edtNum->setText(number);
        w().calls()->CallBtnClick();
    }
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    test::MainWindowFixture fx_;
    int party_ = -1;
    int second_ = -1;
    int count_ = 0;
    int holdMs_;
    QString error_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleMinutes = argc > 2 ? std::atoi(argv[2]) : 0;
    Soak soak(argc > 3 ? std::atoi(argv[3]) : 1500);
    if (!soak.start()) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(soak.error()));
        return 1;
    }
    print("signed in", sample());
    QElapsedTimer clock;
    clock.start();
    Sample at20;
    int placed = 0;
    for (int i = 1; i <= calls; ++i) {
        const int kind = i % 5 == 0 ? 2 : i % 3 == 0 ? 1 : 0;
        if (!soak.call(kind)) {
            std::fprintf(stderr, "soak: call %d: %s\n", i, qPrintable(soak.error()));
            break;
        }
        placed = i;
        if (i == 20) {
            at20 = sample();
            print("after call 20", at20);
        }
    }
    const Sample end = sample();
    print(qPrintable(QStringLiteral("after call %1").arg(placed)), end);
    std::printf(
        "calls %d (every third incoming, every fifth on two lines) in %.0f s; history rows %d\n",
        placed, clock.elapsed() / 1000.0, soak.rows());
    if (placed >= 20 && at20.rssKb > 0)
        std::printf(
            "from call 20 to call %d: RSS %+.1f %% (anon %+.1f MB, file %+.1f MB, shmem %+.1f MB), "
            "descriptors %+d, threads %+d, X resources %+ld, Qt objects %+d\n",
            placed,
            100.0 * static_cast<double>(end.rssKb - at20.rssKb) / static_cast<double>(at20.rssKb),
            (end.anonKb - at20.anonKb) / 1024.0, (end.fileKb - at20.fileKb) / 1024.0,
            (end.shmemKb - at20.shmemKb) / 1024.0, end.fds - at20.fds, end.threads - at20.threads,
            at20.xResources < 0 ? 0 : end.xResources - at20.xResources, end.objects - at20.objects);
    std::fflush(stdout);
    Sample previous = sample();
    for (int minute = 1; minute <= idleMinutes; ++minute) {
        QTest::qWait(60000);
        const Sample now = sample();
        print(qPrintable(QStringLiteral("idle minute %1").arg(minute)), now);
        std::printf("%-22s CPU in that minute %.2f %% of a core\n", "",
                    100.0 * (now.cpuSeconds - previous.cpuSeconds) / 60.0);
        previous = now;
    }
    soak.stop();
    return placed == calls ? 0 : 1;
}
