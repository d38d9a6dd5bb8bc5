#include "shell/StartupSteps.h"

#include "shell/SettingsStore.h"
#include "telephony/SipPhone.h"

#include <QFileInfo>

namespace telvoro {

void RunFirstRunStep(SettingsStore& store, const QString& scriptDir, const QString& pkexec,
                     const DetachedLauncher& launch) {
    store.OpenKey(SettingsStore::RootKey);
    if (store.ValueExists(SettingsStore::RootKey, QStringLiteral("FirstRun")))
        return;
    // Only the script shipped beside the executable is run: never one from the current
    // directory, which anyone could have put there.
    const QString script = scriptDir + u'/' + FirstRunScriptName;
    if (QFileInfo(script).isFile() && QFileInfo(pkexec).isExecutable())
        launch(pkexec, {script});
    store.WriteBool(SettingsStore::RootKey, QStringLiteral("FirstRun"), true);
}

void LoadEngineConfiguration(SipPhone& phone, const QString& path) {
    PhoneConfig& config = phone.GetConfiguration();
    if (config.Load(path) == 0) {
        config.ListenPort = 5060;
        config.FirstRunOption = 1;
        config.FirstRunOption = 1;
        config.SetCodecOrder(PhoneConfig::DefaultCodecOrder(), 0);
        phone.CommitConfig();
        config.Store(path);
    }
    config.SetCodecOrder(PhoneConfig::DefaultCodecOrder(), 0);
    phone.CommitConfig();
    config.Store(path);
    config.ClientIdText = ClientIdentification;
}

} // namespace telvoro
