// Contacts files on disk: read whole and bounded, written in one step.

#include "data/ContactCard.h"
#include "shell/AtomicFile.h"

#include <QFile>

namespace telvoro {

ContactFileResult ContactFile::readFile(const QString& path, std::optional<Format> format) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return contactfile::Failed(
            QStringLiteral("The file cannot be opened: %1").arg(file.errorString()));
    // Read one byte past the bound to tell a file at the limit from a larger one, also where
    // the size is not known beforehand (a pipe).
    const QByteArray data = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return contactfile::Failed(
            QStringLiteral("The file cannot be read: %1").arg(file.errorString()));
    if (data.size() > MaxFileSize)
        return contactfile::Failed(QStringLiteral("The file is too large to import (more than "
                                                  "%1 MB).")
                                       .arg(MaxFileSize / (1024 * 1024)));
    if (!format)
        format = detectFormat(path, data.left(64));
    if (!format)
        return contactfile::Failed(QStringLiteral("The file is neither a vCard (.vcf) nor a CSV "
                                                  "(.csv) file."));
    return read(data, *format);
}

bool ContactFile::writeFile(const QString& path, const QList<ContactRecord>& contacts,
                            Format format, QString* error) {
    // A file for the user to pass on, not one of the program's own.
    return WriteFileAtomically(path, write(contacts, format), error, FileAccess::Shared);
}

} // namespace telvoro
