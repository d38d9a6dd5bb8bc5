#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

namespace telvoro::test {

// Listens to what a private PulseAudio plays on its "speaker" sink (through the sink's
// monitor, with parec) and measures it: how strong one frequency is in the latest sound.
class SpeakerProbe {
public:
    static constexpr int Rate = 16000;

    explicit SpeakerProbe(QString audioServer);
    ~SpeakerProbe();
    SpeakerProbe(const SpeakerProbe&) = delete;
    SpeakerProbe& operator=(const SpeakerProbe&) = delete;

    // False when parec does not run.
    bool start();
    // Forgets what was heard so far.
    void clear();
    // Milliseconds of sound heard since start or clear.
    int heardMs();
    // Forgets what was heard and listens for `spanMs` of new sound; false if it never came.
    bool listenAfresh(int spanMs);
    // Waits up to `timeoutMs` for the tone to be heard.
    bool waitForTone(double hz, int timeoutMs);
    // Amplitude (0-1 of full scale) of the `hz` component over `windowMs` of sound that
    // ended `agoMs` before the latest; -1 when that much was not heard yet.
    double toneLevel(double hz, int windowMs, int agoMs = 0);
    // The strongest toneLevel of `hz` among the 200 ms slices of the last `spanMs`.
    double loudestSlice(double hz, int spanMs);

private:
    void take();

    QString server_;
    QProcess parec_;
    QByteArray pcm_;
};

// Whether a tone counts as heard or as gone, in toneLevel's units. The ring tone measures
// about 0.07 and a call's tone more; the glitches of a running call (a click when a tone
// file loops, the echo canceller resetting) reach about 0.006 in a single slice.
inline constexpr double ToneHeard = 0.02;
inline constexpr double ToneGone = 0.015;

} // namespace telvoro::test
