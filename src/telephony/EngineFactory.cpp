#include "telephony/EngineFactory.h"

namespace telvoro {
namespace {

// Keeps the configuration only; replaced by the liblinphone engine.
class ConfigOnlyPhone final : public SipPhone {
public:
    using SipPhone::SipPhone;
    PhoneConfig& GetConfiguration() override { return config_; }
    void CommitConfig() override {}
    void StartEngine() override {}
    void SelectLine(int lineId) override { emit OnLineSwiched(lineId); }
    void DialNumber(const QString&) override {}
    void AcceptIncoming() override {}
    void DeclineIncoming() override {}
    void DropConnection(int) override {}
    void DropActiveLine() override {}
    void ToggleHold() override {}
    void BeginRecording(const QString&) override {}
    void EndRecording() override {}
    void SendKeyTone(const QString&) override {}
    void SetSpeakerVolume(int) override {}
    void SetMicrophoneVolume(int) override {}
    void SetSpeakerMuted(int) override {}
    void SetMicrophoneMuted(int) override {}

private:
    PhoneConfig config_;
};

} // namespace

std::unique_ptr<SipPhone> CreateEngine(QObject* parent) {
    return std::make_unique<ConfigOnlyPhone>(parent);
}

} // namespace telvoro
