// A long day with the whole program: the main window signed in with the real engine at
// Kamailio, calls to and from baresip parties on loopback. Prints figures; it is not a test.
//
//   soak_bench [calls]          calls in a row (default 200): most outgoing, every fifth
//                               incoming (answered automatically), every seventh a second
//                               call on line 2 while line 1 talks; history rows, and RSS,
//                               descriptors, threads and X windows at call 20 and the last
//   soak_bench --idle MINUTES   signed in and idle that long (120 for the full run); RSS,
//                               CPU time, descriptors and threads each minute
//
// Run it under xvfb-run for the X figures; on another platform they read "n/a".
#include "data/LocalData.h"
#include "data/RowSet.h"
#include "shell/GlassButton.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/TfrmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <xcb/xcb.h>

using namespace telvoro;
using telvoro::test::SipFixture;

namespace {

struct Sample {
    long rssKb = -1;
    int descriptors = -1;
    int threads = -1;
    int xWindows = -1; // windows on the (private) display, -1 off X
    double cpuSeconds = 0;
};

long statusField(const QByteArray& name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLong();
    return -1;
}

int countXWindows(xcb_connection_t* c, xcb_window_t window) {
    const auto reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!reply)
        return 0;
    int count = 1;
    const xcb_window_t* children = xcb_query_tree_children(reply);
    for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
        count += countXWindows(c, children[i]);
    std::free(reply);
    return count;
}

int xWindows() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return -1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    int count = -1;
    if (!xcb_connection_has_error(c))
        count = countXWindows(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    xcb_disconnect(c);
    return count;
}

Sample sample() {
    Sample s;
    s.rssKb = statusField("VmRSS");
    s.threads = static_cast<int>(statusField("Threads"));
    s.descriptors = static_cast<int>(QDir(QStringLiteral("/proc/self/fd"))
                                         .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                         .size());
    s.xWindows = xWindows();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    s.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return s;
}

QString xText(int windows) {
    return windows < 0 ? QStringLiteral("n/a") : QString::number(windows);
}

void print(const char* label, const Sample& s) {
    std::printf("%-10s RSS %6ld kB  fds %3d  threads %3d  X windows %s  CPU %.1f s\n", label,
                s.rssKb, s.descriptors, s.threads, qPrintable(xText(s.xWindows)), s.cpuSeconds);
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& condition, int ms) {
    return QTest::qWaitFor(condition, ms);
}

class Soak {
public:
    bool start() {
        if (!fx_.startServers())
            return fail(fx_.lastError());
        answering_ = fx_.sip().startParty(QStringLiteral("1002"));
        second_ = fx_.sip().startParty(QStringLiteral("1004"));
        caller_ = fx_.sip().startParty(QStringLiteral("1003"));
        if (answering_ < 0 || second_ < 0 || caller_ < 0)
            return fail(fx_.sip().lastError());
        if (!fx_.openWindow() || !fx_.signIn())
            return fail(fx_.lastError());
        w()->calls()->setAutoAnswer(true);
        return true;
    }

    int historyRows() const { return w()->localData().CaHist.RecordCount(); }

    // One round; returns how many calls it made, 0 on a failure (printed).
    int round(int index) {
        if (index % 5 == 4)
            return incoming() ? 1 : 0;
        if (index % 7 == 6)
            return twoLines() ? 2 : 0;
        return outgoing(1, QStringLiteral("1002"), answering_) && hangUp(1, answering_) ? 1 : 0;
    }

    QString lastError() const { return lastError_; }

private:
    TfrmMain* w() const { return fx_.window(); }
    const MainView& v() const { return w()->view(); }

    bool fail(const QString& why) {
        lastError_ = why;
        return false;
    }

    bool outgoing(int line, const QString& number, int party) {
        v().lineButtons[static_cast<size_t>(line - 1)]->click();
        if (!waitFor([&] { return w()->calls()->CurrentLine() == line; }, 3000))
            return fail(QStringLiteral("line %1 was not selected").arg(line));
        w()->ClearNumber();
        v().edtNum->setText(number);
        v().CallBtn->click();
        if (fx_.sip().waitEvent(party, QStringLiteral("CALL_ESTABLISHED"), 8000).isEmpty() ||
            !waitFor([&] { return w()->calls()->LineRecord(line)->Connected; }, 5000))
            return fail(QStringLiteral("the call to %1 did not start").arg(number));
        QTest::qWait(200); // a little talk
        return true;
    }

    bool hangUp(int line, int party) {
        v().lineButtons[static_cast<size_t>(line - 1)]->click();
        if (!waitFor([&] { return w()->calls()->CurrentLine() == line; }, 3000))
            return fail(QStringLiteral("line %1 was not selected").arg(line));
        v().HangUpBtn->click();
        if (fx_.sip().waitEvent(party, QStringLiteral("CALL_CLOSED"), 5000).isEmpty() ||
            !waitFor([&] { return w()->calls()->LineRecord(line)->Idle(); }, 5000))
            return fail(QStringLiteral("line %1 did not end its call").arg(line));
        return true;
    }

    bool incoming() {
        auto& sip = fx_.sip();
        if (!sip.command(caller_, QStringLiteral("dial"),
                         QStringLiteral("sip:1001@%1").arg(sip.serverHost())) ||
            sip.waitEvent(caller_, QStringLiteral("CALL_ESTABLISHED"), 8000).isEmpty())
            return fail(QStringLiteral("the incoming call was not answered"));
        QTest::qWait(200);
        if (!sip.command(caller_, QStringLiteral("hangup")) ||
            sip.waitEvent(caller_, QStringLiteral("CALL_CLOSED"), 5000).isEmpty() ||
            !waitFor([&] { return w()->calls()->CurrentLineRecord().Idle(); }, 5000))
            return fail(QStringLiteral("the incoming call did not end"));
        return true;
    }

    bool twoLines() {
        return outgoing(1, QStringLiteral("1002"), answering_) &&
               outgoing(2, QStringLiteral("1004"), second_) && hangUp(2, second_) &&
               hangUp(1, answering_);
    }

    test::MainWindowFixture fx_;
    int answering_ = -1;
    int second_ = -1;
    int caller_ = -1;
    QString lastError_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool idle = !args.isEmpty() && args.first() == QLatin1String("--idle");
    const int calls = !idle && !args.isEmpty() ? args.first().toInt() : 200;
    const int idleMinutes = idle && args.size() > 1 ? args.at(1).toInt() : 120;

    Soak soak;
    if (!soak.start()) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(soak.lastError()));
        return 1;
    }
    print("signed in", sample());

    if (idle) {
        const Sample first = sample();
        Sample last = first;
        for (int minute = 1; minute <= idleMinutes; ++minute) {
            QTest::qWait(60000);
            last = sample();
            print(qPrintable(QStringLiteral("minute %1").arg(minute)), last);
        }
        std::printf("idle %d min: RSS %+ld kB, fds %+d, threads %+d, CPU %.2f s (%.3f %%)\n",
                    idleMinutes, last.rssKb - first.rssKb, last.descriptors - first.descriptors,
                    last.threads - first.threads, last.cpuSeconds - first.cpuSeconds,
                    100.0 * (last.cpuSeconds - first.cpuSeconds) / (idleMinutes * 60.0));
        return 0;
    }

    const int rowsBefore = soak.historyRows();
    int made = 0;
    Sample at20;
    QElapsedTimer clock;
    clock.start();
    for (int index = 0; made < calls; ++index) {
        const int count = soak.round(index);
        if (count == 0) {
            std::fprintf(stderr, "call %d failed: %s\n", made + 1, qPrintable(soak.lastError()));
            return 1;
        }
        const int before = made;
        made += count;
        if (before < 20 && made >= 20) {
            at20 = sample();
            print("call 20", at20);
        }
    }
    const Sample end = sample();
    print(qPrintable(QStringLiteral("call %1").arg(made)), end);
    const int rows = soak.historyRows() - rowsBefore;
    std::printf("%d calls in %.0f s; history rows %+d\n", made, clock.elapsed() / 1000.0, rows);
    if (at20.rssKb > 0)
        std::printf("from call 20 to call %d: RSS %+.1f %%, fds %+d, threads %+d, X windows %s\n",
                    made, 100.0 * double(end.rssKb - at20.rssKb) / double(at20.rssKb),
                    end.descriptors - at20.descriptors, end.threads - at20.threads,
                    at20.xWindows < 0
                        ? "n/a"
                        : qPrintable(QString::asprintf("%+d", end.xWindows - at20.xWindows)));
    return rows == made ? 0 : 2;
}
