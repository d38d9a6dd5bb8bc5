#include "telephony/EngineFactory.h"

#include "shell/Failure.h"
#include "shell/Paths.h"

#include <QFile>
#include <dlfcn.h>

namespace telvoro {
namespace {

using ModuleFactory = SipPhone* (*)(QObject*);

// Keeps the configuration until the engine module is needed, then hands every operation to
// the loaded engine and passes its events on as its own.
class LazyEngine final : public SipPhone {
public:
    using SipPhone::SipPhone;
    ~LazyEngine() override = default;

    PhoneConfig& GetConfiguration() override {
        // Before loading, edits land in config_, which engine() copies into the new engine; after
        // that config_ is no longer read or updated.
        return engine_ ? engine_->GetConfiguration() : config_;
    }
    void CommitConfig() override {
        // Before the engine exists there is nothing live to apply the values to.
        if (engine_)
            engine_->CommitConfig();
    }
    void PrepareDevices() override { engine().PrepareDevices(); }
    void StartEngine() override { engine().StartEngine(); }
    void SelectLine(int lineId) override { engine().SelectLine(lineId); }
    void DialNumber(const QString& number) override { engine().DialNumber(number); }
    void AcceptIncoming() override { engine().AcceptIncoming(); }
    void DeclineIncoming() override { engine().DeclineIncoming(); }
    void DropConnection(int connectionId) override { engine().DropConnection(connectionId); }
    void DropActiveLine() override { engine().DropActiveLine(); }
    void ToggleHold() override { engine().ToggleHold(); }
    void BeginRecording(const QString& wavPath) override { engine().BeginRecording(wavPath); }
    void EndRecording() override { engine().EndRecording(); }
    void SendKeyTone(const QString& key) override { engine().SendKeyTone(key); }
    void SetSpeakerVolume(int level) override { engine().SetSpeakerVolume(level); }
    void SetMicrophoneVolume(int level) override { engine().SetMicrophoneVolume(level); }
    void SetSpeakerMuted(int muted) override { engine().SetSpeakerMuted(muted); }
    void SetMicrophoneMuted(int muted) override { engine().SetMicrophoneMuted(muted); }
    // Reading does not load the engine: until it is loaded nothing is muted.
    bool IsSpeakerMuted() const override { return engine_ && engine_->IsSpeakerMuted(); }
    bool IsMicrophoneMuted() const override { return engine_ && engine_->IsMicrophoneMuted(); }

private:
    SipPhone& engine();
    static ModuleFactory loadModule();

    PhoneConfig config_;
    std::unique_ptr<SipPhone> engine_;
};

ModuleFactory LazyEngine::loadModule() {
    // Shared by all instances and set only after both dlopen and dlsym succeed, so a failed load
    // is tried again on the next call.
    static ModuleFactory factory = nullptr;
    if (factory)
        return factory;
    const QString path = Paths::InstalledModuleDir() + u'/' + QLatin1String(EngineModuleName);
    // RTLD_NOW resolves every symbol at load, so a module that cannot link fails here rather than
    // in the middle of a call; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw Failure(QStringLiteral("The SIP engine cannot be loaded: %1")
                          .arg(QString::fromLocal8Bit(::dlerror())));
    factory = reinterpret_cast<ModuleFactory>(::dlsym(module, EngineModuleFactory));
    if (!factory)
        throw Failure(QStringLiteral("The SIP engine module %1 is not usable").arg(path));
    return factory;
}

SipPhone& LazyEngine::engine() {
    if (engine_)
        return *engine_;
    // Created without a parent; the unique_ptr alone owns it.
    std::unique_ptr<SipPhone> loaded(loadModule()(nullptr));
    if (!loaded)
        throw Failure(QStringLiteral("The SIP engine module could not create the engine"));
    // Copies the configuration gathered so far before any operation reaches the engine.
    loaded->GetConfiguration() = config_;
    // Its events become ours, in the order it sends them.
    connect(loaded.get(), &SipPhone::OnInitialized, this, &SipPhone::OnInitialized);
    connect(loaded.get(), &SipPhone::OnRegistered, this, &SipPhone::OnRegistered);
    connect(loaded.get(), &SipPhone::OnUnRegistered, this, &SipPhone::OnUnRegistered);
    connect(loaded.get(), &SipPhone::OnIncomingCall, this, &SipPhone::OnIncomingCall);
    connect(loaded.get(), &SipPhone::OnEstablishedCall, this, &SipPhone::OnEstablishedCall);
    connect(loaded.get(), &SipPhone::OnClearedCall, this, &SipPhone::OnClearedCall);
    connect(loaded.get(), &SipPhone::OnLineSwiched, this, &SipPhone::OnLineSwiched);
    connect(loaded.get(), &SipPhone::OnEstablishedConnection, this,
            &SipPhone::OnEstablishedConnection);
    connect(loaded.get(), &SipPhone::OnClearedConnection, this, &SipPhone::OnClearedConnection);
    connect(loaded.get(), &SipPhone::OnToneReceived, this, &SipPhone::OnToneReceived);
    connect(loaded.get(), &SipPhone::OnRemoteAlerting, this, &SipPhone::OnRemoteAlerting);
    connect(loaded.get(), &SipPhone::OnVolumeUpdated, this, &SipPhone::OnVolumeUpdated);
    connect(loaded.get(), &SipPhone::OnNotice, this, &SipPhone::OnNotice);
    // A throw before this point leaves engine_ empty, so the next operation starts the load again.
    engine_ = std::move(loaded);
    return *engine_;
}

} // namespace

std::unique_ptr<SipPhone> CreateEngine(QObject* parent) {
    return std::make_unique<LazyEngine>(parent);
}

} // namespace telvoro
