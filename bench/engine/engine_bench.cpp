// Engine figures against Kamailio and baresip on loopback: start -> registered,
// Dial -> established (and the same for baresip calling baresip), memory and idle CPU.
// Prints figures; it is not a test. Usage: engine_bench [idle-seconds, default 60]
#include "support/SipFixture.h"
#include "telephony/LinphonePhone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace telvoro;
using telvoro::test::SipFixture;

namespace {

// Samples per timed loop; an even count makes median average the two middle values.
constexpr int Rounds = 20;

// Works on a sorted copy; -1 means no samples. For {1, 2, 3, 10}, n is 4, so the result is (2 + 3)
// / 2 = 2.5.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return -1;
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Gives the median, lowest and highest to one decimal, plus the sample count; the values are read,
// not sorted.
QString spread(const QList<double>& values) {
    if (values.isEmpty())
        return QStringLiteral("no samples");
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("median %1 ms (min %2, max %3, n=%4)")
        .arg(median(values), 0, 'f', 1)
        .arg(*lo, 0, 'f', 1)
        .arg(*hi, 0, 'f', 1)
        .arg(values.size());
}

// Reads the "VmRSS:" line of /proc/self/status. "VmRSS:   12345 kB" trimmed after the label splits
// to "12345" first. Returns -1 when the file or the line is missing.
long rssKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// User plus system time of the whole process. Seconds and microseconds are summed apart: 1 s
// 600000 µs plus 2 s 500000 µs gives 3 + 1.1 = 4.1.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each engine gets its storage under the fixture's folder and the fixture's audio server, and is
// set up as account 1001. CommitConfig comes after all fields are set; the caller starts the
// engine.
std::unique_ptr<LinphonePhone> makePhone(SipFixture& sip) {
    LinphonePhone::Options options;
    options.storageDir = sip.dir() + QStringLiteral("/engine");
    options.audioServer = sip.audioServer();
    auto phone = std::make_unique<LinphonePhone>(options, nullptr);
    PhoneConfig& cfg = phone->GetConfiguration();
    cfg.ListenPort = 0;
    cfg.ServerHost = sip.serverHost();
    cfg.AccountUser = QStringLiteral("1001");
    cfg.AccountPassword = SipFixture::PasswordOf(QStringLiteral("1001"));
    cfg.RegistrationValue = 600;
    phone->CommitConfig();
    return phone;
}

// Ends the process with status 1 at once, so callers continue only on success.
void fail(const QString& what) {
    std::fprintf(stderr, "engine_bench: %s\n", qPrintable(what));
    std::exit(1);
}

// Runs the event loop in slices of up to 5 ms until the spy has caught a signal or ms have passed.
// On time-out the run ends, naming the signal.
void waitFor(QSignalSpy& spy, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (spy.isEmpty() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (spy.isEmpty())
        fail(QStringLiteral("no %1 in time").arg(QString::fromLatin1(spy.signal())));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 60;
    SipFixture sip;
    // Server and audio must both be up before any party starts; a negative party number means that
    // start failed.
    if (!sip.startServer() || !sip.startAudio())
        fail(sip.lastError());
    // 1002 answers calls, 1003 dials for the baresip comparison, and the six-user party takes the
    // six simultaneous calls.
    const int callee = sip.startParty(QStringLiteral("1002"));
    const int bareCaller = sip.startParty(QStringLiteral("1003"));
    SipFixture::PartyOptions six;
    six.users = {QStringLiteral("1004"), QStringLiteral("1005"), QStringLiteral("1006"),
                 QStringLiteral("1007"), QStringLiteral("1008"), QStringLiteral("1010")};
    const int many = sip.startParty(six);
    if (callee < 0 || bareCaller < 0 || many < 0)
        fail(sip.lastError());
    // Baseline before any engine exists; the later "core's own" figures subtract it.
    const long baseRss = rssKb();

    // Start -> registered, a new engine (and core) each round.
    QList<double> startTimes;
    // A fresh engine each round, freed when the loop body ends, so each time includes building the
    // engine and its core.
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto phone = makePhone(sip);
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        phone->StartEngine();
        // Fails unless a registration arrives within 5 s whose first argument is
        // RegistrationSuccessText.
        if (!registered.wait(5000) || registered.at(0).at(0).toString() != RegistrationSuccessText)
            fail(QStringLiteral("registration failed"));
        startTimes.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    // This engine serves every measurement that follows.
    auto phone = makePhone(sip);
    QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
    phone->StartEngine();
    if (!registered.wait(5000))
        fail(QStringLiteral("registration failed"));
    QTest::qWait(500);
    const long idleRss = rssKb();

    // Dial -> established through Kamailio.
    QList<double> dialTimes;
    // Fresh spies each round, so an empty spy means this round's signal has not come yet.
    for (int i = 0; i < Rounds; ++i) {
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        QElapsedTimer clock;
        clock.start();
        phone->DialNumber(QStringLiteral("1002"));
        // Polls in 1 ms slices, finer than waitFor, because this wait is the timed one.
        while (established.isEmpty() && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        if (established.isEmpty())
            fail(QStringLiteral("call not established"));
        dialTimes.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QTest::qWait(300);
        phone->DropActiveLine();
        waitFor(cleared, 5000);
        // Takes the callee's CALL_CLOSED events out of the fixture once each call ends.
        sip.takeEvents(callee, QStringLiteral("CALL_CLOSED"));
        QTest::qWait(100);
    }

    // The same for baresip calling baresip, timed from the dial command to its event.
    QList<double> bareTimes;
    for (int i = 0; i < Rounds; ++i) {
        // Earlier CALL_ESTABLISHED events are taken out first, so waitEvent sees this round's.
        sip.takeEvents(bareCaller, QStringLiteral("CALL_ESTABLISHED"));
        QElapsedTimer clock;
        clock.start();
        sip.command(bareCaller, QStringLiteral("dial"),
                    QStringLiteral("sip:1002@%1").arg(sip.serverHost()));
        if (sip.waitEvent(bareCaller, QStringLiteral("CALL_ESTABLISHED")).isEmpty())
            fail(QStringLiteral("baresip call not established"));
        bareTimes.append(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QTest::qWait(200);
        sip.command(bareCaller, QStringLiteral("hangup"));
        sip.waitEvent(bareCaller, QStringLiteral("CALL_CLOSED"));
        QTest::qWait(100);
    }

    // Memory with one call and with six.
    QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
    phone->DialNumber(QStringLiteral("1002"));
    waitFor(established, 5000);
    QTest::qWait(1500);
    const long oneCallRss = rssKb();
    phone->DropActiveLine();
    QTest::qWait(500);
    // Line n dials the party's user n - 1; the spy is cleared each time, so waitFor waits for the
    // new call.
    for (int line = 1; line <= 6; ++line) {
        established.clear();
        phone->SelectLine(line);
        phone->DialNumber(six.users[line - 1]);
        waitFor(established, 5000);
        QTest::qWait(300);
    }
    QTest::qWait(1500);
    const long sixCallRss = rssKb();
    // Selects each line in turn and drops its call; the 3 s wait lets them end before the idle
    // phase.
    for (int line = 1; line <= 6; ++line) {
        phone->SelectLine(line);
        phone->DropActiveLine();
    }
    QTest::qWait(3000); // calls wound down

    // CPU while registered and idle.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    {
        // A plain event loop: QTest::qWait would wake the thread every few ms itself.
        QEventLoop loop;
        QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // CPU seconds over wall seconds, times 100: 0.3 s of CPU over a 60 s idle gives 0.5 % of a
    // core.
    const double cpuShare =
        100.0 * (cpuSeconds() - cpuBefore) / (static_cast<double>(idleClock.elapsed()) / 1000.0);

    std::printf("engine start -> registered:        %s\n", qPrintable(spread(startTimes)));
    std::printf("Dial -> established (Kamailio):     %s\n", qPrintable(spread(dialTimes)));
    std::printf("baresip -> baresip established:     %s\n", qPrintable(spread(bareTimes)));
    std::printf("RSS before the core:                %ld kB\n", baseRss);
    // Growth over the baseline, for example 30000 kB idle minus 10000 kB before gives 20000 kB.
    std::printf("RSS idle, registered:               %ld kB (core's own ~%ld kB)\n", idleRss,
                idleRss - baseRss);
    std::printf("RSS during one call:                %ld kB (core's own ~%ld kB)\n", oneCallRss,
                oneCallRss - baseRss);
    std::printf("RSS with six calls:                 %ld kB (core's own ~%ld kB)\n", sixCallRss,
                sixCallRss - baseRss);
    std::printf("CPU idle, registered, %d s:         %.3f %% of a core\n", idleSeconds, cpuShare);
    phone.reset();
    sip.stopAll();
    return 0;
}
