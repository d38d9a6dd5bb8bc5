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
QString& pinnedReadOnlyDir() {
    static QString dir;
    return dir;
}
} // namespace

void SetReadOnlyDataDir(const QString& dir) {
    pinnedReadOnlyDir() = dir;
}

QString ReadOnlyDataFile(const QString& fileName) {
    if (!pinnedReadOnlyDir().isEmpty())
        return pinnedReadOnlyDir() + u'/' + fileName;
    const QString beside = ExecutableDir() + u'/' + fileName;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QStringLiteral(TELVORO_DATADIR) + u'/' + fileName;
    return QFileInfo::exists(installed) ? installed : beside;
}

QString LangIni() {
    return ReadOnlyDataFile(QStringLiteral("Lang.ini"));
}

} // namespace telvoro::Paths
