#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace linphone {
class Core;
class Player;
} // namespace linphone

namespace telvoro {

// The ringback a caller hears while the far end rings: our tone file, played by the engine's
// own file player on the playback device, again after a pause, as the engine's tone output
// plays it. Not through that tone output: the engine closes it inside its handling of the
// answer, before the call is reported, and closing waits for the sound server and for the
// output's timer thread to wake (up to 10 ms). The player is silenced at once when the
// ringing ends and closed a moment later, once the answer has been handled and shown.
class RingbackPlayer final : public QObject {
    Q_OBJECT
public:
    RingbackPlayer();
    ~RingbackPlayer() override;

    // The tone file; empty: no ringback.
    void SetFile(const QString& path) { file_ = path; }
    // Plays the ringback unless it plays already.
    void Start(linphone::Core& core);
    // Silences it; the player is closed ReleaseDelayMs later.
    void Stop();
    // Closes the player now (before the core goes).
    void Release();

private:
    class Listener;
    void restart();

    QString file_;
    std::shared_ptr<linphone::Player> player_;
    std::shared_ptr<Listener> listener_;
    bool playing_ = false;
    QTimer again_;   // the pause between two plays of the file
    QTimer release_; // the close, after the call's answer is handled
    static constexpr int PauseMs = 2000;
    static constexpr int ReleaseDelayMs = 250;
};

} // namespace telvoro
