#pragma once

#include <QByteArray>
#include <QString>

namespace telvoro {

// Replaces `path` with `content` in one step (temporary file in the same directory, flushed,
// then renamed over it), created with owner-only permissions (0600). The directory is
// created 0700 when missing. Returns false with `error` set when it could not be done.
bool WriteFileAtomically(const QString& path, const QByteArray& content, QString* error = nullptr);

// Creates `dir` (and its parents) with owner-only permissions (0700) when missing.
bool EnsurePrivateDir(const QString& dir);

} // namespace telvoro
