#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace telvoro {

class SettingsStore;

// Starts a program without waiting for it; the outcome is not needed.
using DetachedLauncher = std::function<void(const QString& program, const QStringList& args)>;

// First run: when `FirstRun` is absent, starts the first-run script beside the executable
// elevated through pkexec (only when both exist), then writes `FirstRun` = true in every case.
// `scriptDir` is where the script is looked up; `pkexec` the elevation helper's path.
void RunFirstRunStep(SettingsStore& store, const QString& scriptDir, const QString& pkexec,
                     const DetachedLauncher& launch);
inline const QString FirstRunScriptName = QStringLiteral("register.sh");

} // namespace telvoro
