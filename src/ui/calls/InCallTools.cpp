/*
 * Builds the main window's call tools from the parts it is handed: a key-tone queue whose hooks
 * write into the number field, the dial-pad buttons, the record control and the sound-volume
 * window. A dial-pad click turns the button's tag into a key and passes it to the queue, which
 * later appends it through the number entry. The sound-volume window is held by a guarded pointer,
 * so the volume getters fall back to the start position while no window exists.
 */
#include "ui/calls/InCallTools.h"

#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "telephony/RecordControl.h"
#include "telephony/SipPhone.h"
#include "telephony/ToneQueue.h"
#include "ui/calls/NumberEntry.h"
#include "ui/calls/TfrmSoundVolume.h"

#include <QLineEdit>
#include <QSlider>
#include <QTimer>

namespace telvoro {
namespace {

// Indexed by button tag: tag 0 gives "0", tag 9 gives "9", tag 10 gives "*" and tag 11 gives "#".
const QString DialKeys = QStringLiteral("0123456789*#");

} // namespace

InCallTools::InCallTools(QWidget* window, const MainView& view, Parts parts)
    : QObject(window), window_(window), v_(view), parts_(parts) {
    ToneQueue::Hooks hooks;
    hooks.appendToNumber = [this](const QString& key) { parts_.numberEntry->AppendKey(key); };
    hooks.focusNumber = [this] {
        v_.edtNum->setFocus();
        // The cursor goes to the end so the next appended key lands after the visible text.
        v_.edtNum->setCursorPosition(static_cast<int>(v_.edtNum->text().size()));
    };
    hooks.numberChanged = [this] { parts_.numberEntry->edtNumChange(); };
    // A line counts as talking only when it is connected and not on hold; a held call alone gives
    // false.
    hooks.callTalking = [this] {
        for (const TLineInfo& line : parts_.calls->Lines())
            if (line.Connected && !line.OnHold)
                return true;
        return false;
    };
    toneQueue_ = new ToneQueue(*parts_.phone, hooks, window);

    // The buttons' hints ("Dial 0" ...) are never shown.
    for (GlassButton* b : v_.dialButtons)
        connect(b, &QPushButton::clicked, this, [this, b] { Num1ButtonClick(b->tag()); });

    recorder_ = new RecordControl(*parts_.phone, *parts_.calls, v_.btnRec, window);

    connect(v_.btnSound, &QPushButton::clicked, this, &InCallTools::btnSoundClick);
    soundVolume_ = new TfrmSoundVolume(*parts_.phone, *parts_.store, window_);
    // The meters follow the engine also while the window is hidden.
    connect(parts_.phone, &SipPhone::OnVolumeUpdated, this, [this](int isMicrophone, int level) {
        // The guarded pointer is null once a replaced window has been deleted, so updates are
        // dropped rather than sent to a deleted window.
        if (soundVolume_)
            soundVolume_->PhoneVolumeUpdated(isMicrophone, level);
    });
}

void InCallTools::QueueDialKey(const QString& key) {
    toneQueue_->QueueDialKey(key);
}

void InCallTools::Num1ButtonClick(int tag) {
    // Tags outside 0 to 11 do nothing.
    if (tag < 0 || tag >= DialKeys.size())
        return;
    QLineEdit* edtNum = v_.edtNum;
    if (edtNum->text() == NumberEntry::Placeholder()) {
        edtNum->clear();
        SetFieldTextColour(edtNum, Qt::black);
    }
    QueueDialKey(DialKeys.mid(tag, 1));
    // IsEmpty treats the placeholder as empty, so the Call button and the suggestions show only
    // for real digits.
    if (!parts_.numberEntry->IsEmpty()) {
        v_.CButton->show();
        // Hook: the number suggestions start 400 ms after the last change.
        if (parts_.timerAutofill)
            parts_.timerAutofill->start();
    } else {
        v_.CButton->hide();
        v_.pnAutofill->hide();
    }
    parts_.numberEntry->edtNumChange();
}

void InCallTools::btnSoundClick() {
    // A window already open is only brought forward; otherwise the hidden one is discarded and a
    // fresh one is built, so each opening starts anew.
    if (soundVolume_ && soundVolume_->isVisible()) {
        soundVolume_->raise();
        soundVolume_->activateWindow();
        return;
    }
    if (soundVolume_)
        soundVolume_->deleteLater();
    soundVolume_ = new TfrmSoundVolume(*parts_.phone, *parts_.store, window_);
    soundVolume_->show();
    soundVolume_->raise();
    soundVolume_->activateWindow();
}

TfrmSoundVolume* InCallTools::soundVolume() const {
    return soundVolume_;
}

int InCallTools::SpeakerVolume() const {
    // With no window, for example after deletion, both getters report
    // TfrmSoundVolume::StartPosition.
    return soundVolume_ ? soundVolume_->SoundVolumeBar()->value() : TfrmSoundVolume::StartPosition;
}

int InCallTools::MicrophoneVolume() const {
    return soundVolume_ ? soundVolume_->RecordVolumeBar()->value() : TfrmSoundVolume::StartPosition;
}

} // namespace telvoro
