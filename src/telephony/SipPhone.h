#pragma once

#include "telephony/PhoneConfig.h"

#include <QObject>
#include <QString>

namespace telvoro {

// The one door to telephony. Operations act on the active line unless an argument names
// one; a failing operation throws telvoro::Failure at its caller. Events arrive as signals
// on the user-interface thread. Line ids are 1-6; connection id 0 means none.
class SipPhone : public QObject {
    Q_OBJECT
public:
    static constexpr int LineCount = 6;

    using QObject::QObject;
    ~SipPhone() override = default;

    virtual PhoneConfig& GetConfiguration() = 0;
    // Applies the configuration object to the live engine.
    virtual void CommitConfig() = 0;
    // Brings the engine up far enough that the configuration lists the system's sound
    // devices as they are now (the settings window's lists); nothing registers.
    virtual void PrepareDevices() {}
    // Registers the committed account (ServerHost, AccountUser, AccountPassword).
    virtual void StartEngine() = 0;

    virtual void SelectLine(int lineId) = 0;
    virtual void DialNumber(const QString& number) = 0;
    virtual void AcceptIncoming() = 0;
    virtual void DeclineIncoming() = 0;
    virtual void DropConnection(int connectionId) = 0;
    virtual void DropActiveLine() = 0;
    virtual void ToggleHold() = 0;
    virtual void BeginRecording(const QString& wavPath) = 0;
    virtual void EndRecording() = 0;
    // "0"-"9", "*", "#".
    virtual void SendKeyTone(const QString& key) = 0;
    // 0-100.
    virtual void SetSpeakerVolume(int level) = 0;
    virtual void SetMicrophoneVolume(int level) = 0;
    // 1 mutes, 0 unmutes.
    virtual void SetSpeakerMuted(int muted) = 0;
    virtual void SetMicrophoneMuted(int muted) = 0;
    // The mutes the engine applies now, to running calls and to every later one.
    virtual bool IsSpeakerMuted() const = 0;
    virtual bool IsMicrophoneMuted() const = 0;

signals:
    void OnInitialized(const QString& msg);
    void OnRegistered(const QString& msg);
    void OnUnRegistered(const QString& msg);
    void OnIncomingCall(const QString& addrFrom, int lineId);
    void OnEstablishedCall(const QString& msg, int lineId);
    void OnClearedCall(const QString& msg, int status, int lineId);
    void OnLineSwiched(int lineId);
    void OnEstablishedConnection(const QString& addrFrom, const QString& addrTo, int connectionId,
                                 int lineId);
    void OnClearedConnection(int connectionId, int lineId);
    void OnToneReceived(const QString& tone, int connectionId, int lineId);
    void OnRemoteAlerting(int connectionId, int responseCode, const QString& reasonMsg);
    // level 0-32767.
    void OnVolumeUpdated(int isMicrophone, int level);
    // A setting the engine could not follow and what it does instead (a network interface
    // that is gone, a SIP port another program holds); comes after the registration result,
    // so that the status line keeps it.
    void OnNotice(const QString& msg);
};

// Text OnRegistered carries on success; the sign-in compares against it exactly.
inline const QString RegistrationSuccessText = QStringLiteral("Registration success: 200 OK");
// Start of OnRegistered's text when no TLS connection to the SIP server came about, mostly
// because its certificate is not trusted.
inline const QString SecureConnectionFailedStart =
    QStringLiteral("Registration failed: no secure connection to ");

} // namespace telvoro
