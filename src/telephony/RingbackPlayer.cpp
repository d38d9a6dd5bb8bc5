/*
 * Loops the ringback file on an engine player with a pause between plays, and closes the player a
 * little after silencing it. Start opens the player on first use, or rewinds the one kept open;
 * the end-of-file callback is posted to this object's thread and starts again_, whose timeout
 * replays from the start. Stop pauses and arms release_, whose timeout calls Release; a Start
 * within that delay cancels it and reuses the player.
 */
#include "telephony/RingbackPlayer.h"

#include "telephony/LinphoneLog.h"

#include <linphone++/linphone.hh>

namespace telvoro {

// The end of the file is told inside the core's iterate; the next play waits for the pause.
class RingbackPlayer::Listener final : public linphone::PlayerListener {
public:
    explicit Listener(RingbackPlayer* owner) : owner_(owner) {}
    void onEofReached(const std::shared_ptr<linphone::Player>&) override {
        // Queued onto the owner's thread; playing_ is read there, so a Stop that came in between
        // leaves the pause timer unstarted.
        QMetaObject::invokeMethod(
            owner_,
            [o = owner_] {
                if (o->playing_)
                    o->again_.start();
            },
            Qt::QueuedConnection);
    }

private:
    RingbackPlayer* owner_;
};

RingbackPlayer::RingbackPlayer() {
    again_.setSingleShot(true);
    again_.setInterval(PauseMs);
    connect(&again_, &QTimer::timeout, this, &RingbackPlayer::restart);
    release_.setSingleShot(true);
    release_.setInterval(ReleaseDelayMs);
    connect(&release_, &QTimer::timeout, this, &RingbackPlayer::Release);
}

RingbackPlayer::~RingbackPlayer() {
    Release();
}

void RingbackPlayer::Start(linphone::Core& core) {
    if (playing_ || file_.isEmpty())
        return;
    release_.stop();
    if (!player_) {
        player_ = core.createLocalPlayer(core.getPlaybackDevice(), "", nullptr);
        if (!player_) {
            qCWarning(lcSip, "No player for the ringback");
            return;
        }
        listener_ = std::make_shared<Listener>(this);
        player_->addListener(listener_);
        if (player_->open(file_.toStdString()) != linphone::Status(0)) {
            qCWarning(lcSip, "The ringback %s cannot be played", qUtf8Printable(file_));
            Release();
            return;
        }
    } else {
        player_->seek(0);
    }
    // A start that fails leaves playing_ false, so the next Start tries again with the same
    // player.
    playing_ = player_->start() == linphone::Status(0);
}

void RingbackPlayer::restart() {
    if (!playing_ || !player_)
        return;
    player_->seek(0);
    player_->start();
}

void RingbackPlayer::Stop() {
    if (!playing_)
        return;
    playing_ = false;
    again_.stop();
    if (player_)
        player_->pause();
    release_.start();
}

void RingbackPlayer::Release() {
    playing_ = false;
    again_.stop();
    release_.stop();
    if (!player_)
        return;
    player_->removeListener(listener_);
    player_->close();
    player_.reset();
    listener_.reset();
}

} // namespace telvoro
