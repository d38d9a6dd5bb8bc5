#include "shell/StartupSteps.h"

#include "shell/SettingsStore.h"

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

} // namespace telvoro
