#pragma once

#include "telephony/SipPhone.h"

#include <QStringList>
#include <functional>

namespace telvoro::test {

// An engine that records the operations called on it (as "Name" or "Name(arg)") and emits
// whatever events a test asks for. `failOn` makes the named operation throw.
class ScriptedPhone final : public SipPhone {
    Q_OBJECT
public:
    using SipPhone::SipPhone;

    PhoneConfig& GetConfiguration() override;
    void CommitConfig() override;
    void PrepareDevices() override;
    void StartEngine() override;
    void SelectLine(int lineId) override;
    void DialNumber(const QString& number) override;
    void AcceptIncoming() override;
    void DeclineIncoming() override;
    void DropConnection(int connectionId) override;
    void DropActiveLine() override;
    void ToggleHold() override;
    void BeginRecording(const QString& wavPath) override;
    void EndRecording() override;
    void SendKeyTone(const QString& key) override;
    void SetSpeakerVolume(int level) override;
    void SetMicrophoneVolume(int level) override;
    void SetSpeakerMuted(int muted) override;
    void SetMicrophoneMuted(int muted) override;
    bool IsSpeakerMuted() const override { return speakerMuted; }
    bool IsMicrophoneMuted() const override { return microphoneMuted; }

    PhoneConfig config;
    QStringList calls;
    QStringList failOn;
    // Runs after each recorded operation, before a `failOn` throw: lets a test emit the
    // events an engine sends while an operation is running.
    std::function<void(const QString& name)> onCall;
    // When set, SelectLine confirms at once with OnLineSwiched.
    bool confirmSelectLine = true;
    // The mutes as the last successful Set...Muted left them (a test may preset them).
    bool speakerMuted = false;
    bool microphoneMuted = false;
    // Snapshot of the configuration at each CommitConfig.
    QList<PhoneConfig> committed;

private:
    void record(const QString& name, const QString& arg = {});
};

} // namespace telvoro::test
