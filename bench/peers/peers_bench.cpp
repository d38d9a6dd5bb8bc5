// Telvoro beside its peers, one table: start-up against a bare Qt window (through
// startup_bench), memory and idle CPU signed in and registered against Twinkle, and call
// setup (Call pressed -> 200 OK at the program) against baresip calling baresip through the
// same Kamailio, twice: a desktop baresip that plays its ringback and the call through the
// same sound server as Telvoro, and one that opens no sound device at all. The sides of each
// figure take turns (A B, then B A) so the machine's noise hits all of them. A peer that is not
// installed is said so; the other rows still come. Prints figures; it is not a test.
//
// Usage (on an X display, private user folders: bench/peers/run.sh does both):
//   peers_bench [rounds, default 2] [idle seconds per window, default 60] [calls, default 20]
//               [start-up runs per round, default 7]
#include "shell/GlassButton.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/view/MainView.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace telvoro;
using test::SipFixture;

namespace {

const QString TwinkleUser = QStringLiteral("1009");

double median(QList<double> values) {
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What a process holds, from /proc.
struct MemorySample {
    double rssMb = -1;
    double privateDirtyMb = -1; // memory the process owns: its heap, stacks, written pages
};

MemorySample memoryOf(qint64 pid) {
    MemorySample s;
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            const auto kb = [&line] { return line.split(':').last().trimmed().split(' ').first(); };
            if (line.startsWith("Rss:"))
                s.rssMb = kb().toDouble() / 1024.0;
            else if (line.startsWith("Private_Dirty:"))
                s.privateDirtyMb = kb().toDouble() / 1024.0;
        }
    }
    return s;
}

// Time on a CPU of every thread of the process, in seconds (the scheduler's own count in
// nanoseconds; the ticks of /proc/PID/stat are 10 ms apart, too coarse for a process that is
// nearly always asleep).
double cpuSecondsOf(qint64 pid) {
    const QString base = QStringLiteral("/proc/%1/task/").arg(pid);
    double seconds = 0;
    for (const QString& thread : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(base + thread + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            seconds += schedstat.readAll().split(' ').first().toDouble() / 1e9;
    }
    return seconds;
}

// Runs the event loop for `ms` without waking it on its own (QTest::qWait would).
void idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Row {
    QString figure;
    double ours = -1;
    double peer = -1;
    QString unit;
    QString peerName;
    QString goal;
    QString note;
};

void printTable(const QList<Row>& rows) {
    std::printf("\n| figure | Telvoro | peer | ratio | goal |\n|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        const auto value = [&r](double v) {
            return v < 0 ? QStringLiteral("-")
                         : QStringLiteral("%1 %2").arg(v, 0, 'f', 2).arg(r.unit);
        };
        const QString ratio = r.ours >= 0 && r.peer > 0
                                  ? QStringLiteral("%1x").arg(r.ours / r.peer, 0, 'f', 2)
                                  : QStringLiteral("-");
        std::printf("| %s | %s | %s: %s | %s | %s |\n", qPrintable(r.figure),
                    qPrintable(value(r.ours)), qPrintable(r.peerName),
                    qPrintable(r.note.isEmpty() ? value(r.peer) : r.note), qPrintable(ratio),
                    qPrintable(r.goal));
    }
    std::fflush(stdout);
}

void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Start-up through startup_bench, which measures the bare window first and then the program
// it is given as Telvoro: every other round the two are swapped and its labels read the
// other way round.
struct StartFigures {
    QList<double> telvoroMs, bareMs, telvoroRss, bareRss;
};

bool startRound(const QString& benchDir, const QString& telvoro, int runs, bool swapped,
                StartFigures& out) {
    const QString bare = benchDir + QStringLiteral("/bare_window");
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(benchDir + QStringLiteral("/startup_bench"),
            {swapped ? bare : telvoro, swapped ? telvoro : bare, QString::number(runs)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        say(QStringLiteral("start-up: startup_bench failed: ") +
            QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    const QString text = QString::fromLocal8Bit(p.readAllStandardOutput());
    // A block per program: its name on a line of its own, then a line per figure.
    static const QRegularExpression line(
        QStringLiteral(R"(^(bare window|telvoro)$.*?exec->mapped\s+median\s+([\d.]+) ms)"
                       R"(.*?RSS\s+median\s+([\d.]+) MB)"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    int found = 0;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const bool labelledBare = m.captured(1) == QLatin1String("bare window");
        const bool isBare = labelledBare != swapped;
        (isBare ? out.bareMs : out.telvoroMs).append(m.captured(2).toDouble());
        (isBare ? out.bareRss : out.telvoroRss).append(m.captured(3).toDouble());
        ++found;
    }
    if (found != 2) {
        say(QStringLiteral("start-up: cannot read startup_bench's output:\n") + text);
        return false;
    }
    return true;
}

// Twinkle registered as 1009 at the fixture's Kamailio, with a private home folder.
class Twinkle {
public:
    ~Twinkle() { stop(); }

    static QString Program() { return QStandardPaths::findExecutable(QStringLiteral("twinkle")); }

    bool start(SipFixture& sip) {
        const QString home = sip.dir() + QStringLiteral("/twinkle-home");
        QDir().mkpath(home + QStringLiteral("/.twinkle"));
        const auto write = [&home](const QString& name, const QString& text) {
            QFile f(home + QStringLiteral("/.twinkle/") + name);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   f.write(text.toUtf8()) == text.toUtf8().size();
        };
        const QString server = sip.serverHost();
        if (!write(QStringLiteral("bench.cfg"),
                   QStringLiteral("user_name=%1\nuser_domain=127.0.0.1\nuser_display=Bench\n"
                                  "auth_realm=127.0.0.1\nauth_name=%1\nauth_pass=%2\n"
                                  "registrar=%3\n"
                                  "register_at_startup=yes\nregistration_time=600\n"
                                  "sip_transport=udp\n")
                       .arg(TwinkleUser, SipFixture::PasswordOf(TwinkleUser), server)) ||
            !write(QStringLiteral("twinkle.sys"),
                   QStringLiteral("gui_use_systray=no\ngui_hide_on_close=no\nstart_hidden=no\n"
                                  "last_used_profile=bench\nstart_user_profile=bench\n"))) {
            error_ = QStringLiteral("cannot write its configuration");
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("PULSE_SERVER"), sip.audioServer());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(home + QStringLiteral("/out.log"));
        process_.setStandardErrorFile(home + QStringLiteral("/err.log"));
        process_.start(Program(),
                       {QStringLiteral("-f"), QStringLiteral("bench"), QStringLiteral("--force"),
                        QStringLiteral("--sip-port"), QString::number(SipFixture::FreePort()),
                        QStringLiteral("--rtp-port"), QString::number(SipFixture::FreePort(true))});
        if (!process_.waitForStarted(5000)) {
            error_ = process_.errorString();
            return false;
        }
        // Registered: Kamailio knows where 1009 is.
        const QString ctl =
            QStringLiteral("unix:") + sip.dir() + QStringLiteral("/kamailio/run/kamailio_ctl");
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            QProcess kamcmd;
            kamcmd.start(QStringLiteral("kamcmd"),
                         {QStringLiteral("-s"), ctl, QStringLiteral("ul.lookup"),
                          QStringLiteral("location"), TwinkleUser + QStringLiteral("@127.0.0.1")});
            kamcmd.waitForFinished(3000);
            if (kamcmd.readAllStandardOutput().contains("Contact"))
                return true;
            if (process_.state() != QProcess::Running)
                break;
            QTest::qWait(200);
        }
        error_ = process_.state() == QProcess::Running
                     ? QStringLiteral("it did not register within 15 s")
                     : QStringLiteral("it ended");
        for (const QString& log : {QStringLiteral("/err.log"), QStringLiteral("/out.log"),
                                   QStringLiteral("/.twinkle/twinkle.log")}) {
            QFile f(home + log);
            if (f.open(QIODevice::ReadOnly))
                error_ += QStringLiteral("\n%1: %2")
                              .arg(log, QString::fromLocal8Bit(f.readAll().right(3000)));
        }
        return false;
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    qint64 pid() const { return process_.processId(); }
    QString error() const { return error_; }

private:
    QProcess process_;
    QString error_;
};

class CallSetup {
public:
    CallSetup(test::MainWindowFixture& fx, int callee) : fx_(fx), callee_(callee) {}

    // Call pressed (a real click on the shown window) -> the call established at the engine
    // and the event loop back (`out`); `handled`: until the window's own handler of the
    // established call has run, inside the engine's processing of the 200 OK, before the
    // engine starts the call's sound streams.
    bool ours(QList<double>& out, QList<double>& handled) {
        TfrmMain& w = *fx_.window();
        bool established = false;
        QElapsedTimer clock;
        double handledMs = -1;
        // Connected after the window's handler, so it runs after it.
        const auto c = QObject::connect(fx_.phone(), &SipPhone::OnEstablishedCall,
                                        [&established, &clock, &handledMs] {
                                            established = true;
                                            handledMs = clock.nsecsElapsed() / 1e6;
                                        });
        // Typed, as the button is enabled by what the user types.
        w.view().edtNum->clear();
        QTest::keyClicks(w.view().edtNum, QStringLiteral("1002"));
        idle(500); // the autofill's pause passes before the click, as a user's would
        clock.start();
        QTest::mouseClick(w.view().CallBtn, Qt::LeftButton);
        while (!established && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QObject::disconnect(c);
        if (!established)
            return fail(QStringLiteral("Telvoro's call was not established; status line: ") +
                        w.view().pnCalling_lblStatus->text() + QStringLiteral(" / ") +
                        w.view().stbPanel->text());
        out.append(ms);
        handled.append(handledMs);
        idle(300);
        w.calls()->HangUpBtnClick();
        if (!QTest::qWaitFor([&w] { return w.calls()->CurrentLineRecord().Idle(); }, 5000))
            return fail(QStringLiteral("Telvoro's line did not go idle"));
        fx_.sip().waitEvent(callee_, QStringLiteral("CALL_CLOSED"));
        settle();
        return true;
    }

    // baresip's (`caller`'s) dial command -> its CALL_ESTABLISHED event.
    bool peer(int caller, QList<double>& out) {
        SipFixture& sip = fx_.sip();
        sip.takeEvents(caller, QStringLiteral("CALL_ESTABLISHED"));
        QElapsedTimer clock;
        clock.start();
        sip.command(caller, QStringLiteral("dial"),
                    QStringLiteral("sip:1002@%1").arg(sip.serverHost()));
        if (sip.waitEvent(caller, QStringLiteral("CALL_ESTABLISHED")).isEmpty())
            return fail(QStringLiteral("baresip's call was not established"));
        out.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        idle(300);
        sip.command(caller, QStringLiteral("hangup"));
        sip.waitEvent(caller, QStringLiteral("CALL_CLOSED"));
        sip.waitEvent(callee_, QStringLiteral("CALL_CLOSED"));
        settle();
        sip.takeEvents(caller, QStringLiteral("CALL_CLOSED"));
        return true;
    }

    QString error() const { return error_; }

private:
    void settle() {
        idle(200);
        fx_.sip().takeEvents(callee_, QStringLiteral("CALL_CLOSED"));
        fx_.sip().takeEvents(callee_, QStringLiteral("CALL_ESTABLISHED"));
    }
    bool fail(const QString& why) {
        error_ = why;
        return false;
    }

    test::MainWindowFixture& fx_;
    int callee_;
    QString error_;
};

int argOr(int argc, char** argv, int index, int fallback) {
    return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argOr(argc, argv, 1, 2);
    const int idleSeconds = argOr(argc, argv, 2, 60);
    const int calls = argOr(argc, argv, 3, 20);
    const int startRuns = argOr(argc, argv, 4, 7);
    const QString benchDir = QCoreApplication::applicationDirPath();
    const QString telvoroExe = QDir::cleanPath(benchDir + QStringLiteral("/../app/telvoro"));
    QList<Row> rows;

    // Start-up, before the fixture points the user folders elsewhere.
    StartFigures start;
    bool startOk = true;
    for (int r = 0; r < rounds * 2 && startOk; ++r) {
        say(QStringLiteral("start-up round %1 of %2...").arg(r + 1).arg(rounds * 2));
        startOk = startRound(benchDir, telvoroExe, startRuns, r % 2 == 1, start);
    }
    if (startOk) {
        rows.append({QStringLiteral("exec -> login window mapped (median of round medians)"),
                     median(start.telvoroMs), median(start.bareMs), QStringLiteral("ms"),
                     QStringLiteral("bare Qt window"), QStringLiteral("<= 1.2x"), QString()});
        rows.append({QStringLiteral("RSS at the login view"), median(start.telvoroRss),
                     median(start.bareRss), QStringLiteral("MB"), QStringLiteral("bare Qt window"),
                     QString(), QString()});
    }

    test::MainWindowFixture fx;
    if (!fx.startServers()) {
        say(QStringLiteral("peers_bench: ") + fx.lastError());
        return 1;
    }
    const int callee = fx.sip().startParty(QStringLiteral("1002"));
    const int bareCaller = fx.sip().startParty(QStringLiteral("1003"));
    SipFixture::PartyOptions desktop;
    desktop.users = {QStringLiteral("1004")};
    desktop.soundDevice = QStringLiteral("pulse"); // ALSA's way to the bench's sound server
    const int desktopCaller = callee < 0 ? -1 : fx.sip().startParty(desktop);
    if (callee < 0 || bareCaller < 0 || desktopCaller < 0) {
        say(QStringLiteral("peers_bench: ") + fx.sip().lastError());
        return 1;
    }
    test::MainWindowFixture::WindowOptions window;
    window.soundDir = QFileInfo(telvoroExe).absolutePath(); // the ring tones the build makes
    if (!fx.openWindow(window) || !fx.signIn()) {
        say(QStringLiteral("peers_bench: ") + fx.lastError());
        return 1;
    }
    fx.window()->activateWindow();

    // Signed in and registered, idle: memory and CPU, Telvoro's window of time and Twinkle's
    // in turns (both run all along).
    Twinkle twinkle;
    QString twinkleMissing;
    if (Twinkle::Program().isEmpty())
        twinkleMissing = QStringLiteral("not installed (apt-get install twinkle)");
    else if (!twinkle.start(fx.sip()))
        twinkleMissing = QStringLiteral("did not come up: ") + twinkle.error();
    if (!twinkleMissing.isEmpty())
        say(QStringLiteral("Twinkle %1; its figures are left out").arg(twinkleMissing));
    idle(3000); // both settle after registering
    QList<double> ourRss, ourDirty, ourCpu, peerRss, peerDirty, peerCpu;
    const auto idleWindow = [&](qint64 pid, QList<double>& rss, QList<double>& dirty,
                                QList<double>& cpu) {
        // Memory is read after the window's CPU figure: walking the page tables of the bench's
        // own process takes several milliseconds of its CPU, which no window may count.
        const double cpuBefore = cpuSecondsOf(pid);
        QElapsedTimer clock;
        clock.start();
        idle(idleSeconds * 1000);
        const double cpuAfter = cpuSecondsOf(pid);
        cpu.append(100.0 * (cpuAfter - cpuBefore) /
                   (static_cast<double>(clock.elapsed()) / 1000.0));
        const MemorySample memory = memoryOf(pid);
        rss.append(memory.rssMb);
        dirty.append(memory.privateDirtyMb);
    };
    for (int r = 0; r < rounds * 2; ++r) {
        say(QStringLiteral("idle round %1 of %2 (%3 s each)...")
                .arg(r + 1)
                .arg(rounds * 2)
                .arg(idleSeconds));
        const bool oursFirst = r % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == oursFirst)
                idleWindow(QCoreApplication::applicationPid(), ourRss, ourDirty, ourCpu);
            else if (twinkleMissing.isEmpty())
                idleWindow(twinkle.pid(), peerRss, peerDirty, peerCpu);
        }
    }
    const QString twinkleNote =
        twinkleMissing.isEmpty() ? QString() : QStringLiteral("missing, ") + twinkleMissing;
    rows.append({QStringLiteral("RSS signed in, registered, idle"), median(ourRss), median(peerRss),
                 QStringLiteral("MB"), QStringLiteral("Twinkle"), QStringLiteral("<= 0.6x"),
                 twinkleNote});
    rows.append({QStringLiteral("Private_Dirty (owned) signed in"), median(ourDirty),
                 median(peerDirty), QStringLiteral("MB"), QStringLiteral("Twinkle"), QString(),
                 twinkleNote});
    rows.append({QStringLiteral("idle CPU signed in, %1 s windows").arg(idleSeconds),
                 median(ourCpu), median(peerCpu), QStringLiteral("% core"),
                 QStringLiteral("Twinkle"), QStringLiteral("<= 1x"), twinkleNote});
    twinkle.stop();

    // Call setup: Telvoro and both baresips in turns, each in every place of the order.
    CallSetup setup(fx, callee);
    QList<double> ourSetup, ourHandled, desktopSetup, bareSetup;
    say(QStringLiteral("%1 calls each...").arg(calls));
    for (int i = 0; i < calls; ++i) {
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            switch ((i + k) % 3) {
            case 0:
                ok = setup.ours(ourSetup, ourHandled);
                break;
            case 1:
                ok = setup.peer(desktopCaller, desktopSetup);
                break;
            default:
                ok = setup.peer(bareCaller, bareSetup);
                break;
            }
        }
        if (!ok) {
            say(QStringLiteral("call setup: ") + setup.error());
            break;
        }
    }
    const QString desktopPeer = QStringLiteral("baresip -> baresip, ringback and call on the "
                                               "sound server");
    const QString silentPeer = QStringLiteral("baresip -> baresip, no sound device");
    rows.append({QStringLiteral("Call pressed -> 200 OK at the program (median)"), median(ourSetup),
                 median(desktopSetup), QStringLiteral("ms"), desktopPeer, QString(), QString()});
    rows.append({QStringLiteral("Call pressed -> 200 OK at the program (median)"), median(ourSetup),
                 median(bareSetup), QStringLiteral("ms"), silentPeer, QStringLiteral("<= 1.2x"),
                 QString()});
    rows.append({QStringLiteral("Call pressed -> the window's handler of the 200 OK ran (median)"),
                 median(ourHandled), median(bareSetup), QStringLiteral("ms"), silentPeer, QString(),
                 QString()});

    printTable(rows);
    const auto list = [](const QList<double>& v) {
        QStringList s;
        for (double x : v)
            s << QString::number(x, 'f', 2);
        return s.join(u' ');
    };
    say(QStringLiteral(
            "\nsamples: start Telvoro [%1] bare [%2]; idle CPU Telvoro [%3] Twinkle [%4]; "
            "call setup Telvoro [%5] (handler ran [%6]) baresip with sound [%7] without [%8]")
            .arg(list(start.telvoroMs), list(start.bareMs), list(ourCpu), list(peerCpu),
                 list(ourSetup), list(ourHandled), list(desktopSetup), list(bareSetup)));
    fx.closeWindow();
    return 0;
}
