#include "ProgramFile.h"

#include <QFileInfo>

namespace telvoro {

namespace {

bool startable(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

} // namespace

QString ProgramToRestart(const QString& runningImage) {
    static const QString deletedMark = QStringLiteral(" (deleted)");
    if (runningImage.isEmpty())
        return {};
    // A file that really is there comes first: its own name may end with the mark.
    if (startable(runningImage))
        return runningImage;
    if (runningImage.endsWith(deletedMark)) {
        const QString installed = runningImage.chopped(deletedMark.size());
        if (startable(installed))
            return installed;
    }
    return {};
}

} // namespace telvoro
