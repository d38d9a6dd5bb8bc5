#pragma once

// Shared by the fuzz targets: a failed check aborts with its text, which libFuzzer reports
// as a crash together with the input; files go to one private folder, on a memory file
// system where there is one, since every input writes some.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline QString folder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/telvoro-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/telvoro-fuzz-XXXXXX"));
    check(dir.isValid(), "no folder for the files");
    return dir.path();
}

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace fuzz
