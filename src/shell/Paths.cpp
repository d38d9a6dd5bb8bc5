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
    return exe.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(exe).absolutePath();
}

namespace {
QString installedDir(const char* relativeToExecutable, const char* builtFor) {
    const QString relocated =
        QDir::cleanPath(ExecutableDir() + u'/' + QLatin1String(relativeToExecutable));
    return QFileInfo(relocated).isDir() ? relocated : QString::fromUtf8(builtFor);
}

QString& pinnedReadOnlyDir() {
    static QString dir;
    return dir;
}
} // namespace

QString InstalledDataDir() {
    return installedDir(TELVORO_DATADIR_FROM_BINDIR, TELVORO_DATADIR);
}

QString InstalledModuleDir() {
    return installedDir(TELVORO_MODULEDIR_FROM_BINDIR, TELVORO_MODULEDIR);
}

void SetReadOnlyDataDir(const QString& dir) {
    pinnedReadOnlyDir() = dir;
}

QString ReadOnlyDataFile(const QString& fileName) {
    if (!pinnedReadOnlyDir().isEmpty())
        return pinnedReadOnlyDir() + u'/' + fileName;
    const QString beside = ExecutableDir() + u'/' + fileName;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = InstalledDataDir() + u'/' + fileName;
    return QFileInfo::exists(installed) ? installed : beside;
}

QString LangIni() {
    return ReadOnlyDataFile(QStringLiteral("Lang.ini"));
}

} // namespace telvoro::Paths
