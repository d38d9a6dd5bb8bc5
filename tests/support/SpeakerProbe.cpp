/*
 * Records what a PulseAudio server plays on its "speaker" sink by running parec on that sink's
 * monitor, and measures single frequencies in the recording. start launches parec with
 * PULSE_SERVER set to the given server. Every query first calls take, which appends parec's
 * pending output to pcm_, so the buffer grows until clear empties it. toneLevel runs a Goertzel
 * filter over a Hann-windowed stretch that ends a given time before the newest sample; waitForTone
 * and loudestSlice build on it. The waits use QTest::qWait, so the event loop keeps running while
 * they poll.
 */
#include "support/SpeakerProbe.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>
#include <sys/prctl.h>

namespace telvoro::test {

SpeakerProbe::SpeakerProbe(QString audioServer) : server_(std::move(audioServer)) {}

SpeakerProbe::~SpeakerProbe() {
    // The destructor first asks parec to stop with SIGTERM and allows 2 s, then kills it and waits
    // 1 s more, so the child does not outlive the probe.
    if (parec_.state() != QProcess::NotRunning) {
        parec_.terminate();
        if (!parec_.waitForFinished(2000)) {
            parec_.kill();
            parec_.waitForFinished(1000);
        }
    }
}

bool SpeakerProbe::start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server_);
    parec_.setProcessEnvironment(env);
    // This runs in the child before exec: if the test process dies without running the destructor,
    // parec receives SIGTERM.
    parec_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    parec_.start(QStringLiteral("parec"),
                 {QStringLiteral("--device=speaker.monitor"), QStringLiteral("--raw"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(Rate),
                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    // This only confirms that parec was launched within 3 s; it is false when the binary is
    // missing.
    return parec_.waitForStarted(3000);
}

void SpeakerProbe::take() {
    pcm_ += parec_.readAllStandardOutput();
}

void SpeakerProbe::clear() {
    // Taking first also discards bytes already waiting in the pipe; otherwise the next take would
    // bring back old sound.
    take();
    pcm_.clear();
}

int SpeakerProbe::heardMs() {
    take();
    // Each s16le mono sample is two bytes. Example: 6400 bytes are 3200 samples, and 3200 * 1000 /
    // 16000 gives 200 ms; the integer division rounds down.
    return static_cast<int>(pcm_.size() / 2 * 1000 / Rate);
}

bool SpeakerProbe::listenAfresh(int spanMs) {
    clear();
    // The extra 3 s covers parec's start-up and latency on top of the sound asked for.
    QDeadlineTimer deadline(spanMs + 3000);
    while (heardMs() < spanMs) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

bool SpeakerProbe::waitForTone(double hz, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // While less than 200 ms has been heard, toneLevel returns -1, so the loop keeps waiting; the
    // level must be strictly above ToneHeard.
    while (toneLevel(hz, 200) <= ToneHeard) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

double SpeakerProbe::loudestSlice(double hz, int spanMs) {
    constexpr int Slice = 200;
    double loudest = -1.0;
    // Slices overlap by half. Example: with spanMs 500, ago takes 0, 100, 200 and 300, and the
    // four slices cover the last 500 ms. The result stays -1 when spanMs is under 200 or not
    // enough sound was heard.
    for (int ago = 0; ago + Slice <= spanMs; ago += Slice / 2)
        loudest = std::max(loudest, toneLevel(hz, Slice, ago));
    return loudest;
}

double SpeakerProbe::toneLevel(double hz, int windowMs, int agoMs) {
    take();
    const qsizetype n = qsizetype(windowMs) * Rate / 1000;
    const qsizetype skip = qsizetype(agoMs) * Rate / 1000;
    const qsizetype available = pcm_.size() / 2;
    // The check n <= 1 also keeps the Hann divisor n - 1 above zero. Example: a 200 ms window is
    // 3200 samples.
    if (n <= 1 || available < n + skip)
        return -1.0;
    // The window starts n + skip samples before the end of the buffer, so it ends agoMs before the
    // newest sample.
    const auto* samples =
        reinterpret_cast<const qint16*>(pcm_.constData()) + (available - n - skip);
    // Goertzel over a Hann window: a neighbouring tone leaks little into the measure.
    const double w = 2.0 * std::numbers::pi * hz / Rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, windowSum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
        windowSum += hann;
        // Dividing by 32768 scales each sample into [-1, 1) before it enters the Goertzel
        // recurrence.
        const double s0 = hann * samples[i] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // The squared magnitude comes from the last two states. Doubling the magnitude and dividing by
    // the sum of the window turns it into sine amplitude, so a full-scale tone at hz measures
    // about 1. The max keeps rounding from producing a negative power.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

} // namespace telvoro::test
