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
// True when the running executable lies inside the build tree it was built in: the program
// (and the tests) then take their data files and engine module from beside it.
bool RunFromBuildTree();
// Read-only data directory (<prefix>/share/telvoro) and engine module directory
// (<libdir>/telvoro) as the program was built for them; from a build tree, the executable's
// own directory. An installed program never looks beside itself: what lies there is not
// necessarily what was installed with it.
QString InstalledDataDir();
QString InstalledModuleDir();
// Where modules that do not depend on the running executable (the billing module) are: the
// build tree's program folder when run from the build tree (so tests find it too), else the
// installed module directory.
QString ProgramModuleDir();
// The machine's configuration directory (<sysconfdir>/telvoro, /etc/telvoro for /usr).
QString SystemConfigDir();
// A read-only data file in InstalledDataDir(), or in the folder tests pinned.
QString ReadOnlyDataFile(const QString& fileName);
// Lang.ini, looked up as ReadOnlyDataFile.
QString LangIni();
// Tests pin the read-only data files to a folder of their own; an empty text restores the
// lookup above.
void SetReadOnlyDataDir(const QString& dir);

} // namespace Paths
} // namespace telvoro
