/*
 * Builds every program path on demand from Qt's per-user standard locations and the directories
 * fixed at build time. Only one thing is remembered: the folder tests pin. RunFromBuildTree
 * compares the executable's folder, read from /proc, with the canonical build tree, and the
 * installed-location getters choose by its answer. ReadOnlyDataFile and LangIni look first in the
 * pinned folder that SetReadOnlyDataDir sets, then in InstalledDataDir.
 */
#include "shell/Paths.h"

#include "shell/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace telvoro::Paths {

QString DataDir() {
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Telvoro";
    // Every call goes through EnsurePrivateDir, so the folder is made on first use; the path is
    // returned whatever that call reports.
    EnsurePrivateDir(dir);
    return dir;
}

QString DataFile(const QString& fileName) {
    return DataDir() + u'/' + fileName;
}

QString ConfigHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString ExecutableDir() {
    // Resolved from /proc so it works before (and without) a QCoreApplication.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // An empty symlink target, when /proc cannot be read, is the only case that falls back to Qt's
    // application path, which needs a QCoreApplication.
    return exe.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(exe).absolutePath();
}

bool RunFromBuildTree() {
    // Both as the file system resolves them: the executable's path comes from /proc.
    const QString buildTree = QFileInfo(QStringLiteral(TELVORO_BUILD_TREE)).canonicalFilePath();
    const QString exeDir = ExecutableDir();
    // The added slash keeps a sibling such as /src/build2 from matching /src/build. An empty
    // canonical path, when the build tree no longer exists, never matches.
    return !buildTree.isEmpty() && (exeDir == buildTree || exeDir.startsWith(buildTree + u'/'));
}

namespace {
// A function-local static, so the pinned folder is constructed on first use whatever the order of
// static initialisation.
QString& pinnedReadOnlyDir() {
    static QString dir;
    return dir;
}
} // namespace

QString InstalledDataDir() {
    return RunFromBuildTree() ? ExecutableDir() : QStringLiteral(TELVORO_DATADIR);
}

QString InstalledModuleDir() {
    return RunFromBuildTree() ? ExecutableDir() : QStringLiteral(TELVORO_MODULEDIR);
}

QString ProgramModuleDir() {
    return RunFromBuildTree() ? QStringLiteral(TELVORO_BUILD_TREE "/app")
                              : QStringLiteral(TELVORO_MODULEDIR);
}

QString SystemConfigDir() {
    return QStringLiteral(TELVORO_SYSCONFDIR);
}

void SetReadOnlyDataDir(const QString& dir) {
    pinnedReadOnlyDir() = dir;
}

QString ReadOnlyDataFile(const QString& fileName) {
    const QString& pinned = pinnedReadOnlyDir();
    return (pinned.isEmpty() ? InstalledDataDir() : pinned) + u'/' + fileName;
}

QString LangIni() {
    return ReadOnlyDataFile(QStringLiteral("Lang.ini"));
}

} // namespace telvoro::Paths
