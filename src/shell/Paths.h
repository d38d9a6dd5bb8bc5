#pragma once

#include <QString>

namespace telvoro {

// Where the program's files live. Every path is computed anew from the environment's
// per-user directories, so tests can point them at private folders.
namespace Paths {

// Per-user data directory ($XDG_DATA_HOME/Telvoro), created 0700 on first use.
QString DataDir();
// DataDir() joined with `fileName` by one separator: apn.mdb, phoneCfg.ini, inf.ini.
QString DataFile(const QString& fileName);
// Per-user configuration root ($XDG_CONFIG_HOME, default ~/.config).
QString ConfigHome();
// Directory of the running executable.
QString ExecutableDir();
// Installed read-only data directory (<prefix>/share/telvoro) and engine module directory,
// found relative to the executable first, so an unpacked or moved installation still finds
// its own files; else the directories the program was built for.
QString InstalledDataDir();
QString InstalledModuleDir();
// Read-only data: beside the executable first, then the installed data directory.
// Returns the first existing candidate, else the one beside the executable.
QString ReadOnlyDataFile(const QString& fileName);
// Lang.ini, looked up as ReadOnlyDataFile.
QString LangIni();
// Tests pin the read-only data files to a folder of their own; an empty text restores the
// lookup above.
void SetReadOnlyDataDir(const QString& dir);

} // namespace Paths
} // namespace telvoro
