#pragma once

#include <QByteArray>
#include <QString>

namespace telvoro {

// Who may read the file written.
enum class FileAccess {
    OwnerOnly, // 0600: the program's own files
    Shared,    // 0666 less the umask, as any program creates a file: files for the user
};

// Replaces `path` with `content` in one step (temporary file in the same directory, flushed,
// renamed over it, then the directory flushed), created with the permissions of `access`.
// The directory is created 0700 when missing. Returns false with `error` set when it could
// not be done; nothing of the new content is then left behind.
bool WriteFileAtomically(const QString& path, const QByteArray& content, QString* error = nullptr,
                         FileAccess access = FileAccess::OwnerOnly);

// Creates `dir` (and its parents) with owner-only permissions (0700) when missing.
bool EnsurePrivateDir(const QString& dir);

} // namespace telvoro
