#pragma once

#include "ui/view/MainView.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace telvoro {

class CallControl;
class NumberEntry;
class RecordControl;
class SettingsStore;
class SipPhone;
class TfrmSoundVolume;
class ToneQueue;

// The tools that go with calls in the main window: the dial pad and its key-tone queue, the
// record button and the sound-volume window.
class InCallTools : public QObject {
    Q_OBJECT
public:
    struct Parts {
        SipPhone* phone = nullptr;
        SettingsStore* store = nullptr;
        CallControl* calls = nullptr;
        NumberEntry* numberEntry = nullptr;
        // The number suggestions' timer; may be null until the suggestions exist.
        QTimer* timerAutofill = nullptr;
    };

    InCallTools(QWidget* window, const MainView& view, Parts parts);

    void QueueDialKey(const QString& key);
    // The dial pad's one click handler: the button's tag names the key.
    void Num1ButtonClick(int tag);
    void btnSoundClick();

    // Positions of the current sound-volume window's bars, for the sign-in.
    int SpeakerVolume() const;
    int MicrophoneVolume() const;

    ToneQueue* toneQueue() const { return toneQueue_; }
    RecordControl* recorder() const { return recorder_; }
    // The current sound-volume window.
    TfrmSoundVolume* soundVolume() const;

private:
    QWidget* window_;
    MainView v_;
    Parts parts_;
    ToneQueue* toneQueue_ = nullptr;
    RecordControl* recorder_ = nullptr;
    // The window exists from start-up, hidden; it is replaced each time it is opened anew.
    QPointer<TfrmSoundVolume> soundVolume_;
};

} // namespace telvoro
