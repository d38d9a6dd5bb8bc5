#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QProgressBar;
class QSlider;
class QTimer;

namespace telvoro {

class SettingsStore;
class SipPhone;

// The sound-volume window: speaker and microphone levels with mute boxes and live meters.
// Level changes go to the engine at once; the levels are stored shortly after each change and
// whenever the window loses activation, and come back when a later window is shown, once the
// user has signed in before. The mute boxes show the engine's mutes. Each time it is shown it
// runs the language pass in the language in use.
class TfrmSoundVolume : public QWidget {
    Q_OBJECT
public:
    static constexpr int StartPosition = 50;
    static constexpr int MeterMaximum = 32767;
    // Quiet time after the last level change before the levels are stored.
    static constexpr int StoreDelayMs = 500;

    TfrmSoundVolume(SipPhone& phone, SettingsStore& store, QWidget* mainWindow);
    ~TfrmSoundVolume() override;

    QProgressBar* RecordLevelBar() const { return recordLevel_; }
    QSlider* RecordVolumeBar() const { return recordVolume_; }
    QCheckBox* MicrophoneVolumeBox() const { return microphoneBox_; }
    QProgressBar* SoundLevelBar() const { return soundLevel_; }
    QSlider* SoundVolumeBar() const { return soundVolume_; }
    QCheckBox* SpeakerVolumeBox() const { return speakerBox_; }

    // A meter reading from the engine: non-zero isMicrophone is the microphone's.
    void PhoneVolumeUpdated(int isMicrophone, int level);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildColumn(int left, const QString& title, QGroupBox*& group, QProgressBar*& meter,
                     QSlider*& slider, QCheckBox*& box, const QString& boxText);
    void placeOverMainWindow();
    void restoreStoredLevels();
    void storeLevels();
    void speakerVolumeChanged(int position);
    void microphoneVolumeChanged(int position);

    SipPhone& phone_;
    SettingsStore& store_;
    QWidget* mainWindow_;
    QGroupBox* microphoneGroup_ = nullptr;
    QGroupBox* speakerGroup_ = nullptr;
    QProgressBar* recordLevel_ = nullptr;
    QSlider* recordVolume_ = nullptr;
    QCheckBox* microphoneBox_ = nullptr;
    QProgressBar* soundLevel_ = nullptr;
    QSlider* soundVolume_ = nullptr;
    QCheckBox* speakerBox_ = nullptr;
    QTimer* storeTimer_ = nullptr;
    bool shownOnce_ = false;
};

} // namespace telvoro
