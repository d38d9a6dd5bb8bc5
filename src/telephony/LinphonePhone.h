#pragma once

#include "telephony/RingbackPlayer.h"
#include "telephony/SipPhone.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QTimer>
#include <array>
#include <exception>
#include <memory>

namespace linphone {
class Account;
class AuthInfo;
class Call;
class Core;
} // namespace linphone

namespace telvoro {

class LinphoneListener;
class NetworkWatch;
class ServerProbe;
class SipSocketWatch;

// The SIP engine on liblinphone. Everything runs on the thread that owns the object: the
// core is iterated from a timer there, so its callbacks and our events arrive on it.
// The core itself is created on first real use (StartEngine), never in the constructor.
class LinphonePhone final : public SipPhone {
    Q_OBJECT
public:
    struct Options {
        // Where the core keeps its configuration, identity and data; empty: "sip" under
        // the per-user data directory.
        QString storageDir;
        // Test-only: the PulseAudio server to use in place of the user's sound card
        // (e.g. "unix:/tmp/x/native"). Empty: the system's sound card.
        QString audioServer;
        // Where the ring and ringback tones are; empty: looked up as the program's
        // read-only data (the installed data directory; beside the executable in the build tree).
        QString soundDir;
        // An unreachable registrar is reported after this long.
        int registrationTimeoutMs = 5000;
        // While registered the SIP server is asked this often whether it is still there; a
        // server that stops answering is registered with again as soon as it is back.
        int serverCheckMs = 15000;
        // While nothing happens and a datagram to the SIP port wakes the engine, it is still
        // iterated this often for the core's own timers (the registration's refresh).
        int quietIterateMs = 5000;
    };

    explicit LinphonePhone(QObject* parent = nullptr);
    LinphonePhone(Options options, QObject* parent);
    ~LinphonePhone() override;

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
    bool IsSpeakerMuted() const override { return speakerMuted_; }
    bool IsMicrophoneMuted() const override { return microphoneMuted_; }

    // For tests and benchmarks.
    bool HasCore() const { return core_ != nullptr; }
    int ActiveLine() const { return activeLine_; }
    // Current interval of the iterate timer, in ms.
    int IterateInterval() const { return iterateTimer_.interval(); }
    // "idle", "ringing", "calling", "running", "paused" or "other".
    QString LineStateText(int lineId) const;

private:
    friend class LinphoneListener;

    struct Line {
        std::shared_ptr<linphone::Call> call;
        const void* key = nullptr; // the C object: wrappers differ between callbacks
        int connectionId = 0;
        bool incoming = false;
        bool connected = false;
        bool userHold = false;
        bool endedLocally = false;
        bool declined = false;
        bool transferRefused = false; // the core paused the call for a transfer we refuse
        QString recordTemp;           // where the core records this call
        QString recordTarget;         // the user's path while a recording runs
    };

    void ensureCore();
    void applyConfig(bool beforeStart);
    void applyCodecs();
    // Certificate checks, the trusted authorities and the media encryption.
    void applySecurity();
    void applyDevices();
    // Throws, with the earlier port back in effect, when the new SIP port cannot be opened.
    void applyNetwork(bool beforeStart = false);
    // Where the SIP and media sockets are bound: the chosen interface's address while it can
    // be used, else the one towards the provider's SIP server, else every interface (empty).
    QString bindAddress(bool* unusable = nullptr) const;
    // What the settings window offers as network interfaces.
    QStringList offeredInterfaces() const;
    int wantedPort() const;
    void listenSomewhere();
    // The addresses the provider's SIP server (registrar and outbound proxy) sends from,
    // looked up anew for each start and when the servers change.
    void learnProviderAddresses();
    // True when the call's INVITE reached us from the provider's SIP server: anyone else
    // who can reach our port would ring the phone (or have it answer) past the provider.
    bool comesThroughProvider(const std::shared_ptr<linphone::Call>& call) const;
    void applySounds();
    void fillLists();
    void restartForBindAddress();
    // The machine's network changed (or it woke up): a new bind address restarts the core,
    // a lost way to the server makes the core wait for it, else the account registers anew.
    void networkChanged(bool resumed);
    // What a change of the network is judged by: this machine's addresses and the one
    // packets to the server leave from.
    QString networkFingerprint() const;
    // A registration that once succeeded is gone for a reason that may pass (no answer, the
    // server or the network down): told once, then tried again until it is back.
    void registrationLost(const QString& why);
    void retryRegistration();
    void startServerChecks();
    // True when a request of the call got no answer at all.
    static bool endedUnanswered(const std::shared_ptr<linphone::Call>& call);
    void releaseCore();
    QString storageDir() const;

    // Callbacks from the core, on our thread.
    void callStateChanged(const std::shared_ptr<linphone::Call>& call, int state,
                          const std::string& message);
    void registrationStateChanged(int state, const std::string& message);
    void dtmfReceived(const std::shared_ptr<linphone::Call>& call, int dtmf);

    void callEnded(int lineIndex, const std::shared_ptr<linphone::Call>& call);
    void endForeignCall(const std::shared_ptr<linphone::Call>& call, int state);
    void endForeignCalls();
    void endLineCall(Line& line, int lineId);
    // Stops the line's recording and moves the core's file to the user's path; false when
    // there is no sound to save (no empty file is left at that path then).
    bool finishRecording(Line& line);
    int lineIndexOf(const linphone::Call* call) const;
    int lineIndexOf(const std::shared_ptr<linphone::Call>& call) const;
    int freeLineIndex() const;
    Line& activeLineRecord() { return lines_[static_cast<size_t>(activeLine_ - 1)]; }
    // The active line when a call rings on it; throws otherwise.
    Line& ringingActiveLine();
    std::shared_ptr<linphone::Call> runningCall() const;
    void requireCore(const char* operation) const;

    void iterateOnce();
    void passOnCallbackFailure();
    void scheduleIterate();
    void updateIterateInterval();
    void pollMeters();
    void releaseToneOutput();
    // Ringback while a call of ours waits for the far end that rings.
    void updateRingback();
    void registrationTimedOut();
    void emitRegistered(const QString& text, bool success);

    Options options_;
    PhoneConfig config_;
    std::shared_ptr<linphone::Core> core_;
    std::shared_ptr<LinphoneListener> listener_;
    std::shared_ptr<linphone::Account> account_;
    std::shared_ptr<linphone::AuthInfo> authInfo_;
    std::shared_ptr<linphone::AuthInfo> proxyAuthInfo_;
    std::array<Line, LineCount> lines_{};
    int activeLine_ = 1;
    int nextConnectionId_ = 1;
    QString appliedBindAddress_;
    struct ProviderAddress {
        QHostAddress address;
        int port = 0; // 0: any port of that address
    };
    QList<ProviderAddress> providerAddresses_;
    QString providerServers_;   // what providerAddresses_ were looked up for
    int providerLookup_ = 0;    // a lookup of an earlier start must not add to a newer one
    int requestedPort_ = 0;     // the UDP port last asked of the core, -1 for any
    bool requestedTls_ = false; // whether the transports last asked of the core were TLS
    // Settings the running core could not follow, told after the next registration.
    QStringList notices_;
    bool bindRestartPending_ = false;

    QTimer iterateTimer_;
    QTimer meterTimer_;
    // A key tone played here keeps the engine's tone output open for a second; a call placed
    // meanwhile would wait for it to close while the answer to its INVITE comes in. It is
    // closed once a tone (KeyToneMs) is over and no further key came for ToneReleaseMs.
    static constexpr int KeyToneMs = 100;
    static constexpr int ToneReleaseMs = 400;
    QTimer toneRelease_;
    RingbackPlayer ringback_;
    QTimer registrationTimer_;
    // A lost registration is tried again this often; a REGISTER left unanswered is repeated
    // by the core meanwhile, so a server back up hears from us within seconds.
    static constexpr int ReRegisterIntervalMs = 3000;
    QTimer reRegisterTimer_;
    std::unique_ptr<NetworkWatch> networkWatch_;
    std::unique_ptr<ServerProbe> serverProbe_;
    std::unique_ptr<SipSocketWatch> socketWatch_;
    QElapsedTimer wakeWindow_; // since the first of the socket watch's recent wakes
    int wakesInWindow_ = 0;
    QElapsedTimer watchResting_;    // since the watch was made to rest for waking too often
    bool registeredOnce_ = false;   // since the last StartEngine
    bool registrationLost_ = false; // told as lost, not registered again yet
    // Registered, with no registering of ours under way since: what comes next is the core
    // renewing the registration on its own timer.
    bool settled_ = false;
    bool renewing_ = false;        // such a renewal waits for its answer
    bool networkReachable_ = true; // what the core was last told
    QString networkFingerprint_;   // at the last start or change
    bool inIterate_ = false;
    // What a slot connected to our events threw inside iterate(); passed on once the core
    // is out of it, so the exception never unwinds through the core.
    std::exception_ptr callbackFailure_;
    bool foreignCallPending_ = false;
    bool registering_ = false;
    bool initializedPending_ = false;
    int pendingDialLine_ = -1;
    bool failureReported_ = false;
    QElapsedTimer busyUntil_;
    int busyForMs_ = 0;
    bool metersShowing_ = false;

    int speakerLevel_ = 50;
    int microphoneLevel_ = 50;
    bool speakerMuted_ = false;
    bool microphoneMuted_ = false;
};

} // namespace telvoro
