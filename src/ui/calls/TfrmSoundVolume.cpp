/*
 * Builds the sound-volume window as two columns, microphone and speaker, each with a level meter,
 * a 0–100 volume slider and a mute box. Slider moves go straight to the phone engine and restart a
 * 500 ms timer whose timeout writes both slider positions to the settings store. The positions are
 * also written when the window loses activation, when it is hidden while active, and at
 * destruction if a write is still pending. The first non-spontaneous show centres the window over
 * the main window and restores the stored positions. A ticked box means that device is not muted.
 */
#include "ui/calls/TfrmSoundVolume.h"

#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/NamedTimer.h"
#include "shell/SettingsStore.h"
#include "telephony/SipPhone.h"
#include "ui/settings/LanguagePass.h"
#include "ui/view/TextLookup.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QProgressBar>
#include <QShowEvent>
#include <QSlider>
#include <exception>

namespace telvoro {
namespace {

// Value names under SettingsStore::SettingsKey, read in restoreStoredLevels and written in
// storeLevels.
const QString SoundVolumeValue = QStringLiteral("SoundVolume");
const QString RecordVolumeValue = QStringLiteral("RecordVolume");

// Volume and mute calls never trouble the user: a level the engine refuses stays as it was.
template <class Call> void quietly(Call call) {
    // Only std::exception is caught and logged, so the engine keeps its previous level or mute
    // state.
    try {
        call();
    } catch (const std::exception& e) {
        qWarning("Volume change ignored: %s", e.what());
    }
}

} // namespace

TfrmSoundVolume::TfrmSoundVolume(SipPhone& phone, SettingsStore& store, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      phone_(phone), store_(store), mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("frmSoundVolume"));
    setWindowTitle(QStringLiteral("Sound Volume"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window's texts at 11 px: "Microphone Volume" has to fit its half of the width.
    QFont base = ProgramFont(QStringLiteral("Segoe UI"));
    base.setPixelSize(11);
    setFont(base);
    // The columns start at x 4 and 140 and are each 132 wide, so they end at 136 and 272, leaving
    // 4 px at the right of the 276 px width.
    setFixedSize(276, 254);

    buildColumn(4, QStringLiteral("Microphone"), microphoneGroup_, recordLevel_, recordVolume_,
                microphoneBox_, QStringLiteral("Microphone Volume"));
    microphoneGroup_->setObjectName(QStringLiteral("gbMicrophone"));
    recordLevel_->setObjectName(QStringLiteral("RecordLevelBar"));
    recordVolume_->setObjectName(QStringLiteral("RecordVolumeBar"));
    microphoneBox_->setObjectName(QStringLiteral("MicrophoneVolumeBox"));
    buildColumn(140, QStringLiteral("Speaker"), speakerGroup_, soundLevel_, soundVolume_,
                speakerBox_, QStringLiteral("Speaker Volume"));
    speakerGroup_->setObjectName(QStringLiteral("gbSpeaker"));
    soundLevel_->setObjectName(QStringLiteral("SoundLevelBar"));
    soundVolume_->setObjectName(QStringLiteral("SoundVolumeBar"));
    speakerBox_->setObjectName(QStringLiteral("SpeakerVolumeBox"));

    // The boxes show the engine's mutes, which outlive any window; set before they are
    // connected, so showing them asks nothing of the engine.
    speakerBox_->setChecked(!phone_.IsSpeakerMuted());
    microphoneBox_->setChecked(!phone_.IsMicrophoneMuted());

    // Levels are stored shortly after the user stops moving a bar, so an exit that never
    // takes the window's activation keeps them too.
    storeTimer_ = NamedTimer(this, "timerStoreLevels", StoreDelayMs);
    connect(storeTimer_, &QTimer::timeout, this, [this] { RunAction([this] { storeLevels(); }); });

    connect(soundVolume_, &QSlider::valueChanged, this, &TfrmSoundVolume::speakerVolumeChanged);
    connect(recordVolume_, &QSlider::valueChanged, this, &TfrmSoundVolume::microphoneVolumeChanged);
    connect(speakerBox_, &QCheckBox::toggled, this,
            [this](bool on) { quietly([&] { phone_.SetSpeakerMuted(on ? 0 : 1); }); });
    connect(microphoneBox_, &QCheckBox::toggled, this,
            [this](bool on) { quietly([&] { phone_.SetMicrophoneMuted(on ? 0 : 1); }); });
}

TfrmSoundVolume::~TfrmSoundVolume() {
    // A change still waiting to be stored (the program is ending) is stored now.
    if (storeTimer_->isActive()) {
        // A failed write is only logged, so no exception escapes the destructor.
        try {
            storeLevels();
        } catch (const std::exception& e) {
            qWarning("Volume levels not stored: %s", e.what());
        }
    }
}

// Fills the caller's member pointers through the reference parameters. The meter and slider sit
// inside the group, while the box sits on the window below it.
void TfrmSoundVolume::buildColumn(int left, const QString& title, QGroupBox*& group,
                                  QProgressBar*& meter, QSlider*& slider, QCheckBox*& box,
                                  const QString& boxText) {
    group = new QGroupBox(title, this);
    group->setGeometry(left, 6, 132, 212);

    meter = new QProgressBar(group);
    meter->setOrientation(Qt::Vertical);
    meter->setRange(0, MeterMaximum);
    meter->setValue(0);
    meter->setTextVisible(false);
    meter->setGeometry(30, 28, 16, 168);
    meter->setAccessibleName(title + QStringLiteral(" level"));

    slider = new QSlider(Qt::Vertical, group);
    slider->setRange(0, 100);
    slider->setTickInterval(10);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    // This runs before the constructor connects valueChanged, so the engine gets no level from
    // this starting position.
    slider->setValue(StartPosition);
    slider->setGeometry(70, 24, 36, 176);
    slider->setAccessibleName(boxText);

    box = new QCheckBox(boxText, this);
    // Overwritten right after construction by the engine's mute state.
    box->setChecked(true);
    box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; }"));
    box->setGeometry(left + 2, 224, 130, 22);
}

// Any non-zero isMicrophone selects the microphone meter. QProgressBar ignores a value outside
// 0..MeterMaximum.
void TfrmSoundVolume::PhoneVolumeUpdated(int isMicrophone, int level) {
    (isMicrophone != 0 ? recordLevel_ : soundLevel_)->setValue(level);
}

void TfrmSoundVolume::speakerVolumeChanged(int position) {
    quietly([&] { phone_.SetSpeakerVolume(position); });
    // Restarting the timer on every step means a long drag is written once, 500 ms after the last
    // step.
    storeTimer_->start();
}

void TfrmSoundVolume::microphoneVolumeChanged(int position) {
    quietly([&] { phone_.SetMicrophoneVolume(position); });
    storeTimer_->start();
}

void TfrmSoundVolume::showEvent(QShowEvent* event) {
    // Spontaneous shows, such as restoring from minimised, skip the language pass and the
    // first-show work.
    if (!event->spontaneous())
        ApplyLanguage(CurrentLanguage(), this);
    QWidget::showEvent(event);
    if (shownOnce_ || event->spontaneous())
        return;
    shownOnce_ = true;
    // This placement is done once, so a window the user has moved stays where it was put on later
    // shows.
    placeOverMainWindow();
    RunAction([this] { restoreStoredLevels(); });
}

void TfrmSoundVolume::placeOverMainWindow() {
    if (!mainWindow_)
        return;
    const QRect main = mainWindow_->frameGeometry();
    // For example, a main frame centred at (600,400) and an own frame of 280x290 give a top-left
    // corner of (460,255).
    move(main.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

void TfrmSoundVolume::restoreStoredLevels() {
    // Only once the user has signed in before is there anything of theirs to restore.
    if (!store_.Exists(QStringLiteral("RememberMe")))
        return;
    // A stored position counts as a change even when the bar already stands there.
    const auto restore = [this](const QString& name, QSlider* slider,
                                void (TfrmSoundVolume::*changed)(int)) {
        if (!store_.ValueExists(SettingsStore::SettingsKey, name))
            return;
        const int before = slider->value();
        slider->setValue(store_.ReadInteger(SettingsStore::SettingsKey, name));
        // setValue emits valueChanged only on a real change and clamps to 0..100, so a stored 150
        // becomes 100. A stored 50 equals StartPosition and emits nothing, so the handler is
        // called directly to send 50 to the engine and restart the timer.
        if (slider->value() == before)
            (this->*changed)(before);
    };
    restore(SoundVolumeValue, soundVolume_, &TfrmSoundVolume::speakerVolumeChanged);
    restore(RecordVolumeValue, recordVolume_, &TfrmSoundVolume::microphoneVolumeChanged);
}

void TfrmSoundVolume::storeLevels() {
    // Stopping the timer first keeps a pending timeout from writing again and makes the
    // destructor's isActive check false.
    storeTimer_->stop();
    store_.OpenKey(SettingsStore::SettingsKey);
    store_.WriteInteger(SettingsStore::SettingsKey, SoundVolumeValue, soundVolume_->value());
    store_.WriteInteger(SettingsStore::SettingsKey, RecordVolumeValue, recordVolume_->value());
}

bool TfrmSoundVolume::event(QEvent* event) {
    // Both values are written on every deactivation, even if nothing changed.
    if (event->type() == QEvent::WindowDeactivate)
        RunAction([this] { storeLevels(); });
    return QWidget::event(event);
}

void TfrmSoundVolume::hideEvent(QHideEvent* event) {
    // Closing the active window takes its activation too.
    if (isActiveWindow() && !event->spontaneous())
        RunAction([this] { storeLevels(); });
    QWidget::hideEvent(event);
}

} // namespace telvoro
