#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace telvoro {

class SettingsStore;
class SipPhone;

inline const QString ClientIdentification = QStringLiteral("Vexim-1.0.4");

// Starts a program without waiting for it; the outcome is not needed.
using DetachedLauncher = std::function<void(const QString& program, const QStringList& args)>;

// First run: when `FirstRun` is absent, starts the first-run script beside the executable
// elevated through pkexec (only when both exist), then writes `FirstRun` = true in every case.
// `scriptDir` is where the script is looked up; `pkexec` the elevation helper's path.
void RunFirstRunStep(SettingsStore& store, const QString& scriptDir, const QString& pkexec,
                     const DetachedLauncher& launch);
inline const QString FirstRunScriptName = QStringLiteral("register.sh");

// Loads the engine configuration from `path`, writing the defaults when nothing could be
// loaded, then puts the default codec order back into effect and into the file, and finally
// hands the engine the client identification (kept out of the file).
void LoadEngineConfiguration(SipPhone& phone, const QString& path);

} // namespace telvoro
