#include "telephony/LinphonePhone.h"

#include "shell/Failure.h"
#include "shell/Paths.h"
#include "telephony/LinphoneLog.h"
#include "telephony/LinphoneMapping.h"
#include "telephony/NetworkWatch.h"
#include "telephony/ServerProbe.h"
#include "telephony/SipSocketWatch.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <linphone++/linphone.hh>
#include <linphone/core.h>

namespace telvoro {

using linphone::Call;

namespace {

// Iterate intervals: quick while something is being negotiated, every 20 ms while calls
// run, and when nothing happens seldom (Options::quietIterateMs) as long as a datagram to
// the SIP port wakes the engine at once (an answer or a new request is then read the moment
// it arrives, in every state). Where nothing can wake it (over TLS the requests come through
// a connection the core keeps to itself) every round trip waits for the next tick, and an
// idle engine is iterated twice a second, so that an incoming INVITE waits at most 500 ms.
constexpr int BusyIntervalMs = 2;
constexpr int CallIntervalMs = 20;
constexpr int IdleIntervalMs = 500;
// More wakes than this within WakeWindowMs are datagrams the core leaves unread: the watch
// then rests for the busy window and the timer alone iterates, so they cannot keep the
// event loop spinning.
constexpr int WakeWindowMs = 100;
constexpr int MaxWakesPerWindow = 50;
constexpr int BusyWindowMs = 1500;
constexpr int MeterIntervalMs = 100;

std::string std8(const QString& text) {
    return text.toStdString();
}

QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

class LinphoneListener final : public linphone::CoreListener {
public:
    explicit LinphoneListener(LinphonePhone* phone) : phone_(phone) {}

    void onCallStateChanged(const std::shared_ptr<linphone::Core>&,
                            const std::shared_ptr<linphone::Call>& call, Call::State state,
                            const std::string& message) override {
        guarded([&] { phone_->callStateChanged(call, static_cast<int>(state), message); });
    }
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core>&,
                                           const std::shared_ptr<linphone::Account>& account,
                                           linphone::RegistrationState state,
                                           const std::string& message) override {
        guarded([&] {
            if (phone_->account_ && account && account->cPtr() == phone_->account_->cPtr())
                phone_->registrationStateChanged(static_cast<int>(state), message);
        });
    }
    void onDtmfReceived(const std::shared_ptr<linphone::Core>&,
                        const std::shared_ptr<linphone::Call>& call, int dtmf) override {
        guarded([&] { phone_->dtmfReceived(call, dtmf); });
    }
    // Nobody may watch our presence. liblinphone 5.1 has accepted the request (200) before it
    // asks; left waiting for an approval that never comes, no NOTIFY with our presence is
    // sent. Denying it would make the core send one and subscribe to the watcher itself.
    void onNewSubscriptionRequested(const std::shared_ptr<linphone::Core>&,
                                    const std::shared_ptr<linphone::Friend>&,
                                    const std::string& url) override {
        qCWarning(lcSip, "Ignored a presence subscription from %s", url.c_str());
    }
    void onSubscribeReceived(const std::shared_ptr<linphone::Core>&,
                             const std::shared_ptr<linphone::Event>& event,
                             const std::string& subscribeEvent,
                             const std::shared_ptr<const linphone::Content>&) override {
        qCWarning(lcSip, "Refused a subscription to \"%s\"", subscribeEvent.c_str());
        event->denySubscription(linphone::Reason::Forbidden);
    }
    void onLastCallEnded(const std::shared_ptr<linphone::Core>&) override {
        if (phone_->bindRestartPending_)
            QTimer::singleShot(0, phone_, [p = phone_] {
                try {
                    p->restartForBindAddress();
                } catch (const std::exception& e) {
                    // Already told as a failed registration; no caller is left to take it.
                    qCWarning(lcSip, "The SIP engine could not be restarted: %s", e.what());
                }
            });
    }

private:
    // Our events run slots that may throw; the exception must not unwind through the core,
    // which would be left half-way through its work. It is kept and passed on once the core
    // has returned (passOnCallbackFailure).
    template <typename Callback> void guarded(Callback&& callback) {
        try {
            callback();
        } catch (...) {
            if (!phone_->callbackFailure_)
                phone_->callbackFailure_ = std::current_exception();
        }
    }

    LinphonePhone* phone_;
};

LinphonePhone::LinphonePhone(QObject* parent) : LinphonePhone(Options{}, parent) {}

LinphonePhone::LinphonePhone(Options options, QObject* parent)
    : SipPhone(parent), options_(std::move(options)) {
    iterateTimer_.setTimerType(Qt::PreciseTimer);
    connect(&iterateTimer_, &QTimer::timeout, this, &LinphonePhone::iterateOnce);
    toneRelease_.setSingleShot(true);
    toneRelease_.setInterval(ToneReleaseMs);
    connect(&toneRelease_, &QTimer::timeout, this, &LinphonePhone::releaseToneOutput);
    meterTimer_.setInterval(MeterIntervalMs);
    connect(&meterTimer_, &QTimer::timeout, this, &LinphonePhone::pollMeters);
    registrationTimer_.setSingleShot(true);
    connect(&registrationTimer_, &QTimer::timeout, this, &LinphonePhone::registrationTimedOut);
    reRegisterTimer_.setSingleShot(true);
    connect(&reRegisterTimer_, &QTimer::timeout, this, &LinphonePhone::retryRegistration);
    socketWatch_ = std::make_unique<SipSocketWatch>();
    connect(socketWatch_.get(), &SipSocketWatch::Readable, this, [this] {
        if (!wakeWindow_.isValid() || wakeWindow_.elapsed() > WakeWindowMs) {
            wakeWindow_.start();
            wakesInWindow_ = 0;
        }
        if (++wakesInWindow_ > MaxWakesPerWindow) {
            watchResting_.start();
            scheduleIterate();
        } else if (!inIterate_ && core_) {
            iterateTimer_.start(0);
        }
    });
    serverProbe_ = std::make_unique<ServerProbe>();
    connect(serverProbe_.get(), &ServerProbe::Unanswered, this, [this] {
        registrationLost(QStringLiteral("no answer from %1").arg(config_.ServerHost.trimmed()));
        retryRegistration(); // the core repeats this REGISTER until the server is back
    });
}

LinphonePhone::~LinphonePhone() {
    iterateTimer_.stop();
    meterTimer_.stop();
    toneRelease_.stop();
    if (!core_)
        return;
    for (Line& line : lines_)
        finishRecording(line);
    releaseCore();
}

void LinphonePhone::releaseCore() {
    socketWatch_->Rest();
    serverProbe_->Stop();
    reRegisterTimer_.stop();
    ringback_.Release();
    core_->removeListener(listener_);
    core_->stop();
    // Every object of the core goes before the core itself: released later, they would
    // reach into a core that is gone.
    for (Line& line : lines_)
        line = Line{};
    account_.reset();
    authInfo_.reset();
    proxyAuthInfo_.reset();
    core_.reset();
}

QString LinphonePhone::storageDir() const {
    QString dir = options_.storageDir.isEmpty() ? Paths::DataFile(QStringLiteral("sip"))
                                                : options_.storageDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

PhoneConfig& LinphonePhone::GetConfiguration() {
    fillLists();
    return config_;
}

void LinphonePhone::fillLists() {
    config_.NetworkInterfaces = offeredInterfaces();
    if (!core_)
        return; // the sound devices are known once the core runs
    QStringList playback;
    QStringList record;
    for (const auto& device : core_->getExtendedAudioDevices()) {
        const QString id = qstr(device->getId());
        if (device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
            playback.append(id);
        if (device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord))
            record.append(id);
    }
    config_.PlaybackDevices = playback;
    config_.RecordDevices = record;
    // No device chosen stays so: the core follows the desktop's default device.
}

void LinphonePhone::ensureCore() {
    if (core_)
        return;
    if (!options_.audioServer.isEmpty())
        qputenv("PULSE_SERVER", options_.audioServer.toLocal8Bit());
    sip::InstallLogBridge();

    const QString dir = storageDir();
    // An empty plugin directory keeps the video plugins (and the Qt 5 they pull in) out.
    if (!QDir().mkpath(dir + QStringLiteral("msplugins")))
        throw Failure(QStringLiteral("Cannot create the SIP engine's directory %1").arg(dir));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    auto factory = linphone::Factory::get();
    factory->setMspluginsDir(std8(dir + QStringLiteral("msplugins/")));
    factory->setDataDir(std8(dir));
    factory->setConfigDir(std8(dir));
    factory->setDownloadDir(std8(dir));

    auto cfg = factory->createConfig(std8(dir + QStringLiteral("linphonerc")));
    if (!cfg)
        throw Failure(QStringLiteral("Cannot open the SIP engine's configuration in %1").arg(dir));
    // Accounts are set up anew by StartEngine; one left from an earlier run would register
    // without its password the moment the core starts.
    for (const std::string& section : cfg->getSectionsNamesList())
        if (section.rfind("proxy_", 0) == 0 || section.rfind("auth_info_", 0) == 0)
            cfg->cleanSection(section);
    // A stable instance id: otherwise a crashed run leaves a registration that forks our
    // own calls back to us.
    if (cfg->getString("misc", "uuid", "").empty())
        cfg->setString("misc", "uuid",
                       "urn:uuid:" +
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    cfg->setInt("sip", "store_auth_info", 0); // the password stays in memory only
    cfg->setInt("misc", "max_calls", LineCount);
    cfg->setInt("video", "capture", 0);
    cfg->setInt("video", "display", 0);
    cfg->setInt("video", "automatically_initiate", 0);
    cfg->setInt("video", "automatically_accept", 0);
    // The core would answer a call that replaces a running one by itself (a transfer the
    // program does not offer); such calls are refused in callStateChanged.
    cfg->setInt("sip", "auto_answer_replacing_calls", 0);
    // No database: the program keeps its own call history, and nothing a peer sends (chat,
    // presence requests, the core's call list) is to be kept on disk.
    cfg->setString("storage", "uri", "null");
    // The core keeps the authorities file it was given; without one configured now, the
    // system's authorities must count again.
    cfg->cleanEntry("sip", "root_ca");
    // The core's own network check takes a machine without a default route (loopback only,
    // the provider on it) for one without a network and drops the registration; the
    // network watch tells the core instead.
    cfg->setInt("sip", "auto_net_state_mon", 0);
    notices_.clear();
    bool unusable = false;
    appliedBindAddress_ = bindAddress(&unusable);
    // An address that is gone would leave the engine deaf and every sign-in failing.
    if (unusable)
        notices_.append(QStringLiteral("Interface %1 is gone; using %2")
                            .arg(config_.ActiveNetworkInterface.trimmed(),
                                 appliedBindAddress_.isEmpty() ? QStringLiteral("all interfaces")
                                                               : appliedBindAddress_));
    if (appliedBindAddress_.isEmpty()) {
        cfg->cleanEntry("sip", "bind_address");
        cfg->cleanEntry("rtp", "bind_address");
    } else {
        cfg->setString("sip", "bind_address", std8(appliedBindAddress_));
        cfg->setString("rtp", "bind_address", std8(appliedBindAddress_));
    }

    core_ = factory->createCoreWithConfig(cfg, nullptr);
    if (!core_)
        throw Failure(QStringLiteral("The SIP engine could not be created"));
    listener_ = std::make_shared<LinphoneListener>(this);
    core_->addListener(listener_);
    core_->setMaxCalls(LineCount);
    // The program has no chat: a MESSAGE is refused, never kept.
    core_->disableChat(linphone::Reason::Forbidden);
    core_->enableVideoCapture(false);
    core_->enableVideoDisplay(false);
    core_->setAudioPort(-1); // a free port per call, six calls at once
    applySounds();
    applyConfig(true);
    if (core_->start() != 0) {
        core_->removeListener(listener_);
        core_.reset();
        throw Failure(QStringLiteral("The SIP engine could not be started"));
    }
    // The core makes a ZRTP context for every call in case the peer offers ZRTP, and with a
    // cache file that costs a database write and three fsyncs before each INVITE leaves.
    // The program shows no ZRTP verification, so nothing kept across runs is of use: the
    // cache lives in memory.
    core_->setZrtpSecretsFile(":memory:");
    listenSomewhere();
    applyDevices();
    networkReachable_ = true;
    core_->setNetworkReachable(true);
    if (!networkWatch_) {
        networkWatch_ = std::make_unique<NetworkWatch>();
        connect(networkWatch_.get(), &NetworkWatch::Changed, this, [this](bool resumed) {
            try {
                networkChanged(resumed);
            } catch (const std::exception& e) {
                // A failed restart is told as a failed registration; no caller is left.
                qCWarning(lcSip, "After a network change: %s", e.what());
            }
        });
    }
    scheduleIterate();
}

void LinphonePhone::applySounds() {
    // The core's own defaults live in a package the program does not need; without a tone
    // of ours a call would ring silently.
    const auto find = [this](const QString& name) {
        return options_.soundDir.isEmpty() ? Paths::ReadOnlyDataFile(name)
                                           : options_.soundDir + u'/' + name;
    };
    const QString ring = find(QStringLiteral("ring.wav"));
    const QString ringback = find(QStringLiteral("ringback.wav"));
    if (QFile::exists(ring))
        core_->setRing(std8(ring));
    else
        qCWarning(lcSip, "No ring tone at %s: incoming calls ring silently", qUtf8Printable(ring));
    // The ringback is ours to play (RingbackPlayer); the core's would be closed inside its
    // handling of the answer.
    linphone_core_set_ringback(core_->cPtr(), nullptr);
    const bool haveRingback = QFile::exists(ringback);
    ringback_.SetFile(haveRingback ? ringback : QString());
    if (!haveRingback)
        qCWarning(lcSip, "No ringback tone at %s", qUtf8Printable(ringback));
}

void LinphonePhone::PrepareDevices() {
    // The engine lists sound devices once; a headset plugged in since then shows up only
    // when asked again.
    if (core_)
        core_->reloadSoundDevices();
    else
        ensureCore();
}

void LinphonePhone::CommitConfig() {
    if (core_)
        applyConfig(false);
}

void LinphonePhone::applyConfig(bool beforeStart) {
    const QString agent =
        config_.ClientIdText.isEmpty() ? QStringLiteral("Telvoro") : config_.ClientIdText;
    core_->setUserAgent(std8(agent), "");

    applyNetwork(beforeStart);
    applySecurity();
    core_->enableEchoCancellation(config_.EchoCancelationEnabled);
    core_->getConfig()->setInt("sound", "noisegate", config_.NoiseReductionEnabled ? 1 : 0);
    linphone_core_enable_agc(core_->cPtr(), config_.AutoGainControlEnabled);
    applyCodecs();
    core_->setPlaybackGainDb(sip::VolumeToGainDb(speakerLevel_));
    core_->setMicGainDb(sip::VolumeToGainDb(microphoneLevel_));
    if (!beforeStart) {
        applyDevices();
        if (bindAddress() != appliedBindAddress_)
            restartForBindAddress();
    }
}

void LinphonePhone::applySecurity() {
    const SipSecurity& security = config_.Security;
    // Set every time: an engine file from elsewhere must not turn the checks off.
    core_->verifyServerCertificates(true);
    core_->verifyServerCn(true);
    if (!security.trustedCertificates.isEmpty())
        core_->setRootCa(std8(security.trustedCertificates));
    // Over TLS the keys of the call's sound travel encrypted too; a call without SRTP
    // would send the sound in the clear and is refused.
    core_->setMediaEncryption(security.tls ? linphone::MediaEncryption::SRTP
                                           : linphone::MediaEncryption::None);
    core_->setMediaEncryptionMandatory(security.tls);
}

void LinphonePhone::applyCodecs() {
    auto payloads = core_->getAudioPayloadTypes();
    std::list<std::shared_ptr<linphone::PayloadType>> ordered;
    const QStringList selected = config_.SelectedCodecs();
    bool dtmf = false;
    for (const QString& name : selected) {
        dtmf = dtmf || sip::IsDtmfCodec(name);
        const auto match = sip::PayloadForCodec(name);
        if (!match)
            continue;
        for (auto it = payloads.begin(); it != payloads.end();) {
            const bool same =
                qstr((*it)->getMimeType()).compare(match->mimeType, Qt::CaseInsensitive) == 0 &&
                (match->clockRate == 0 || (*it)->getClockRate() == match->clockRate);
            if (same) {
                (*it)->enable(true);
                ordered.push_back(*it);
                it = payloads.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (ordered.empty())
        qCWarning(lcSip, "None of the chosen codecs is available; calls will fail");
    for (auto& rest : payloads) {
        rest->enable(false);
        ordered.push_back(rest);
    }
    core_->setAudioPayloadTypes(ordered);
    core_->setUseRfc2833ForDtmf(dtmf);
    core_->setUseInfoForDtmf(!dtmf);
}

void LinphonePhone::applyDevices() {
    const auto devices = core_->getExtendedAudioDevices();
    auto find = [&devices](const QString& id, linphone::AudioDevice::Capabilities cap) {
        for (const auto& device : devices)
            if (qstr(device->getId()) == id && device->hasCapability(cap))
                return device;
        return std::shared_ptr<linphone::AudioDevice>();
    };
    if (!config_.ActivePlaybackDevice.isEmpty()) {
        if (auto out = find(config_.ActivePlaybackDevice,
                            linphone::AudioDevice::Capabilities::CapabilityPlay)) {
            core_->setDefaultOutputAudioDevice(out);
            core_->setOutputAudioDevice(out);
        }
    }
    if (!config_.ActiveRecordDevice.isEmpty()) {
        if (auto in = find(config_.ActiveRecordDevice,
                           linphone::AudioDevice::Capabilities::CapabilityRecord)) {
            core_->setDefaultInputAudioDevice(in);
            core_->setInputAudioDevice(in);
        }
    }
}

void LinphonePhone::StartEngine() {
    ensureCore();
    const QString host = config_.ServerHost.trimmed();
    if (host.isEmpty())
        throw Failure(QStringLiteral("No SIP server is configured"));
    if (config_.AccountUser.trimmed().isEmpty())
        throw Failure(QStringLiteral("No SIP user name is configured"));
    auto identity = core_->createAddress(std8(QStringLiteral("sip:") + host));
    auto server = core_->createAddress(std8(QStringLiteral("sip:") + host));
    if (!identity || !server)
        throw Failure(QStringLiteral("\"%1\" is not a valid SIP server").arg(host));
    identity->setUsername(std8(config_.AccountUser.trimmed()));
    server->setTransport(config_.Security.tls ? linphone::TransportType::Tls
                                              : linphone::TransportType::Udp);

    core_->clearAccounts();
    core_->clearAllAuthInfo();
    account_.reset();
    proxyAuthInfo_.reset();
    providerServers_.clear(); // looked up again for this start
    sip::SetLogSecrets({config_.AccountPassword, config_.ProxyPass});
    authInfo_ = linphone::Factory::get()->createAuthInfo(std8(config_.AccountUser.trimmed()), "",
                                                         std8(config_.AccountPassword), "", "", "");
    core_->addAuthInfo(authInfo_);

    auto params = core_->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    params->enableRegister(true);
    params->enablePublish(false);
    account_ = core_->createAccount(params);
    if (!account_)
        throw Failure(QStringLiteral("The SIP account for %1 could not be created").arg(host));
    applyNetwork(); // expiry, outbound proxy and its credentials
    registering_ = true;
    failureReported_ = false;
    registeredOnce_ = false;
    registrationLost_ = false;
    settled_ = false;
    renewing_ = false;
    reRegisterTimer_.stop();
    serverProbe_->Stop();
    networkFingerprint_ = networkFingerprint();
    initializedPending_ = true;
    if (core_->addAccount(account_) != linphone::Status(0))
        throw Failure(QStringLiteral("The SIP account for %1 could not be added").arg(host));
    core_->setDefaultAccount(account_);
    registrationTimer_.start(options_.registrationTimeoutMs);
    scheduleIterate();
}

void LinphonePhone::registrationStateChanged(int state, const std::string& message) {
    const auto newState = static_cast<linphone::RegistrationState>(state);
    // The core renewing a registration that stands, on its own timer: the answer wakes the
    // engine through the SIP socket, so the renewal needs no burst of quick ticks (on an idle
    // phone that burst cost more than everything else between two renewals).
    const bool renewal = settled_ && (newState == linphone::RegistrationState::Progress ||
                                      newState == linphone::RegistrationState::Ok);
    renewing_ = renewal && newState == linphone::RegistrationState::Progress;
    settled_ = newState == linphone::RegistrationState::Ok || renewing_;
    switch (newState) {
    case linphone::RegistrationState::Progress:
        registering_ = true;
        // The time-out counts from the request leaving, not from a start the program may
        // have been too busy to follow up at once.
        if (registrationTimer_.isActive())
            registrationTimer_.start(options_.registrationTimeoutMs);
        break;
    case linphone::RegistrationState::Ok:
        registering_ = false;
        registeredOnce_ = true;
        registrationLost_ = false;
        registrationTimer_.stop();
        reRegisterTimer_.stop();
        startServerChecks();
        emitRegistered(RegistrationSuccessText, true);
        if (!notices_.isEmpty())
            emit OnNotice(notices_.join(QStringLiteral("; ")));
        notices_.clear();
        break;
    case linphone::RegistrationState::Failed: {
        registering_ = false;
        registrationTimer_.stop();
        int code = 0;
        QString phrase = qstr(message);
        bool noConnection = false;
        if (auto info = account_->getErrorInfo()) {
            code = info->getProtocolCode();
            if (!info->getPhrase().empty())
                phrase = qstr(info->getPhrase());
            // The stack's own verdict when no connection came about, not a server's 503.
            noConnection = info->getReason() == linphone::Reason::IOError &&
                           phrase.compare(QLatin1String("io error"), Qt::CaseInsensitive) == 0;
        }
        if (registeredOnce_ && sip::RegistrationMayRecover(code)) {
            registrationLost(code > 0 ? QStringLiteral("%1 %2").arg(code).arg(phrase) : phrase);
            break;
        }
        // Over TLS that is mostly a certificate the engine does not trust: say so.
        emitRegistered(config_.Security.tls && noConnection
                           ? sip::SecureConnectionFailedText(config_.ServerHost.trimmed())
                           : sip::RegistrationFailedText(code, phrase),
                       false);
        break;
    }
    case linphone::RegistrationState::Cleared:
        registering_ = false;
        emit OnUnRegistered(QStringLiteral("Unregistered"));
        break;
    case linphone::RegistrationState::None:
        // The core drops the registration when it holds the network for gone.
        registering_ = false;
        if (registeredOnce_)
            registrationLost(QStringLiteral("the network is down"));
        break;
    default:
        break;
    }
    if (!renewal)
        scheduleIterate();
}

void LinphonePhone::registrationTimedOut() {
    // An answer may be waiting unread behind a busy stretch: read it before judging.
    iterateOnce();
    if (!registering_ || !core_)
        return;
    registering_ = false;
    if (registeredOnce_) {
        registrationLost(QStringLiteral("no answer from %1").arg(config_.ServerHost.trimmed()));
        return;
    }
    emitRegistered(sip::RegistrationTimedOutText(config_.ServerHost.trimmed(),
                                                 (options_.registrationTimeoutMs + 999) / 1000),
                   false);
}

void LinphonePhone::emitRegistered(const QString& text, bool success) {
    if (success) {
        failureReported_ = false;
    } else {
        // One failure per attempt: the core's own late time-out must not repeat it.
        if (failureReported_)
            return;
        failureReported_ = true;
        // The sign-in answers a failure with a restart and a general message; the reason
        // stays here.
        qCWarning(lcSip, "%s", qUtf8Printable(text));
    }
    emit OnRegistered(text);
}

void LinphonePhone::requireCore(const char* operation) const {
    if (!core_)
        throw Failure(
            QStringLiteral("%1: the SIP engine is not started").arg(QLatin1String(operation)));
}

void LinphonePhone::scheduleIterate() {
    busyUntil_.start();
    busyForMs_ = BusyWindowMs;
    if (!inIterate_ && core_)
        iterateTimer_.start(0);
}

void LinphonePhone::updateIterateInterval() {
    bool anyCall = false;
    for (const Line& line : lines_)
        anyCall = anyCall || line.call != nullptr;
    int interval = IdleIntervalMs;
    if ((registering_ && !renewing_) || (busyUntil_.isValid() && busyUntil_.elapsed() < busyForMs_))
        interval = BusyIntervalMs;
    else if (anyCall)
        interval = CallIntervalMs;
    if (!socketWatch_->Armed() && !config_.Security.tls &&
        (!watchResting_.isValid() || watchResting_.elapsed() > BusyWindowMs) &&
        !socketWatch_->Arm(core_->getTransportsUsed()->getUdpPort()))
        watchResting_.start(); // no socket found: looked for again after a while
    // A renewal left unanswered is repeated on the core's timers, which then need ticks.
    if (interval == IdleIntervalMs && socketWatch_->Armed() && !renewing_)
        interval = options_.quietIterateMs;
    if (!iterateTimer_.isActive() || iterateTimer_.interval() != interval)
        iterateTimer_.start(interval);
    if (anyCall && !meterTimer_.isActive())
        meterTimer_.start();
}

void LinphonePhone::iterateOnce() {
    if (!core_ || inIterate_)
        return;
    if (initializedPending_) {
        // After the caller's own status text, before any registration result.
        initializedPending_ = false;
        emit OnInitialized(QStringLiteral("SIP engine initialized"));
        if (!core_)
            return;
    }
    {
        // Whatever happens inside, the next tick iterates again.
        struct InsideIterate {
            bool& flag;
            explicit InsideIterate(bool& f) : flag(f) { flag = true; }
            ~InsideIterate() { flag = false; }
        } inside(inIterate_);
        core_->iterate();
    }
    if (foreignCallPending_)
        endForeignCalls();
    updateIterateInterval();
    // The handlers report their own failures; one that escaped them stops here, as no
    // caller of a timer tick could take it.
    try {
        passOnCallbackFailure();
    } catch (const std::exception& e) {
        qCWarning(lcSip, "A handler of an engine event failed: %s", e.what());
    }
}

void LinphonePhone::passOnCallbackFailure() {
    if (std::exception_ptr failure = std::exchange(callbackFailure_, nullptr))
        std::rethrow_exception(failure);
}

} // namespace telvoro
