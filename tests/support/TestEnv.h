#pragma once

#include <QString>
#include <QTemporaryDir>

namespace telvoro::test {

// Points the per-user directories (data, config, runtime, home) at a private temporary
// folder for the life of this object, so tests never touch the real user's files. The user's
// provider.ini names a provider on a closed port of 127.0.0.1 (DeadProvider): windows start
// without the notice of a missing provider, and a sign-in nobody planned fails at once.
class IsolatedUserDirs {
public:
    IsolatedUserDirs();
    ~IsolatedUserDirs();
    IsolatedUserDirs(const IsolatedUserDirs&) = delete;
    IsolatedUserDirs& operator=(const IsolatedUserDirs&) = delete;

    QString root() const { return dir_.path(); }
    QString dataDir() const;
    QString configDir() const { return root() + "/config"; }
    QString runtimeDir() const { return root() + "/runtime"; }
    QString providerFile() const { return configDir() + "/Telvoro/provider.ini"; }

    static inline const char* const DeadProvider =
        "[Provider]\nSipHost=127.0.0.1:1\nWebBase=http://127.0.0.1:1/\n";
    // Writes DeadProvider as the user's provider.ini (again).
    void writeDeadProvider() const;

private:
    QTemporaryDir dir_;
};

// Puts a directory where the file `path` is, for the life of this object: the path exists
// but cannot be read as a file, by root as well. The file comes back afterwards.
class UnreadableFile {
public:
    explicit UnreadableFile(QString path);
    ~UnreadableFile();
    UnreadableFile(const UnreadableFile&) = delete;
    UnreadableFile& operator=(const UnreadableFile&) = delete;

private:
    QString path_;
};

// One value of a query on a database file, through a connection of its own (read-only);
// empty when it cannot be run.
QString QueryValue(const QString& path, const char* sql);

} // namespace telvoro::test
