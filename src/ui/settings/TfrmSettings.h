#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace telvoro {

class GlassButton;
class OnOffSwitch;
class PhoneConfig;
class SettingsStore;
class SidePager;
class SipPhone;

// The settings window: language, start with the desktop session, auto answering, sound
// devices, network interface and the engine's SIP options. Filled from the engine's
// configuration object and written back to that same object on Apply.
class TfrmSettings : public QDialog {
    Q_OBJECT
public:
    // `mainWindow` is translated with this window when the language changes here.
    TfrmSettings(SipPhone& phone, SettingsStore& store, QWidget* mainWindow,
                 QWidget* parent = nullptr);

    // The opening step: a fresh window replaces `window`, is filled from the engine (the
    // engine comes up far enough to list the sound devices) and shown modally; afterwards
    // the engine's auto answering is handed to `setAutoAnswer`. A failure while filling is
    // reported and the window is not shown.
    static void Open(TfrmSettings*& window, SipPhone& phone, SettingsStore& store,
                     QWidget* mainWindow, const std::function<void(bool)>& setAutoAnswer);

    void FillFromConfig(PhoneConfig& config);
    // Apply: writes, commits and stores the configuration, switches the language and stores
    // the start-up choice. False when a step failed (reported; later steps skipped).
    bool ApplySettings();
    void WriteToConfig();
    QString BuildCodecOrder() const;

    void B1Click();
    void B3Click() { ApplySettings(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void buildGeneral(QWidget* page);
    void buildDevices(QWidget* page);
    void buildAdvanced(QWidget* page);
    void FormCreate();
    // Writes, commits and stores the engine's configuration; on a failure the configuration
    // as it was is put back and committed again before the failure goes on.
    void applyToEngine();
    // Change tracking: every tracked change enables Apply.
    void trackChanges();
    void changed();

    SipPhone& phone_;
    SettingsStore& store_;
    QWidget* mainWindow_;
    PhoneConfig* config_ = nullptr;
    bool filling_ = false;

    SidePager* pager_ = nullptr;
    QCheckBox* chRunAuto = nullptr;
    QCheckBox* chDialLinks = nullptr;
    QComboBox* cbLang = nullptr;
    OnOffSwitch* chAutoAnswer = nullptr;
    QComboBox* SoundDeviceComboBox = nullptr;
    QComboBox* RecordDeviceComboBox = nullptr;
    QComboBox* NetworkInterfaceComboBox = nullptr;
    QLineEdit* SipPortEdit = nullptr;
    QLineEdit* StunEdit = nullptr;
    QCheckBox* EchoCancelationCheckBox = nullptr;
    QCheckBox* NoiseReductionCheckBox = nullptr;
    QCheckBox* AutoGainControlCheckBox = nullptr;
    QListWidget* CodecsListBox = nullptr;
    QLineEdit* OutboundProxyEdit = nullptr;
    QLineEdit* OutboundUserEdit = nullptr;
    QLineEdit* OutboundPasswordEdit = nullptr;
    GlassButton* B1 = nullptr;
    GlassButton* B2 = nullptr;
    GlassButton* B3 = nullptr;
};

// Settings-store value: a telephone link is called at once instead of only filling the
// number field.
inline const QString DialLinksAtOnceValue = QStringLiteral("DialLinksAtOnce");

// The first item of the network list, always there.
inline const QString UseSelectedSpeaker = QStringLiteral("Use selected speaker");

} // namespace telvoro
