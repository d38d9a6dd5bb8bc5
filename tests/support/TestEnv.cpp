/*
 * Test environment helpers. IsolatedUserDirs points the XDG variables and HOME at subfolders of a
 * QTemporaryDir and writes the dead provider file there. UnreadableFile swaps a file for a
 * directory until it is destroyed. QueryValue reads one value from an SQLite file.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace telvoro::test {

IsolatedUserDirs::IsolatedUserDirs() {
    for (const char* sub : {"data", "config", "runtime", "home"})
        QDir(dir_.path()).mkpath(QString::fromLatin1(sub));
    // The runtime folder is owner-only, as the XDG base directory rules require for
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_DATA_HOME", QFile::encodeName(root() + "/data"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    qputenv("HOME", QFile::encodeName(root() + "/home"));
    // No keyring in tests: the key lives in the private data folder.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("TELVORO_PROVIDER_INI");
    writeDeadProvider();
}

void IsolatedUserDirs::writeDeadProvider() const {
    QDir().mkpath(configDir() + "/Telvoro");
    QFile f(providerFile());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(DeadProvider);
}

// The environment variables are not restored here; QTemporaryDir removes the folder when it is
// destroyed.
IsolatedUserDirs::~IsolatedUserDirs() = default;

QString IsolatedUserDirs::dataDir() const {
    return root() + "/data/Telvoro";
}

UnreadableFile::UnreadableFile(QString path) : path_(std::move(path)) {
    // The file is renamed aside, and a directory takes its path. The destructor removes the
    // directory and renames the file back.
    QFile::rename(path_, path_ + ".aside");
    QDir().mkpath(path_);
}

UnreadableFile::~UnreadableFile() {
    QDir(path_).removeRecursively();
    QFile::rename(path_ + ".aside", path_);
}

QString QueryValue(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString value;
    // The value is the first column of the first row. A failed open, a failed prepare or no row
    // leaves the result empty.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // sqlite3_finalize and sqlite3_close accept null handles. The close also runs after a
        // failed open, because SQLite can allocate a handle even then.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}

} // namespace telvoro::test
