#pragma once

#include <QString>

namespace telvoro {

// The provider the program talks to, read once at start from provider.ini (user config
// directory first, then the installed data directory); built-in defaults point at the local
// demo provider.
struct ProviderSettings {
    // Host (optionally ":port") of the SIP server.
    QString ProviderSipHost;
    // "http://" or "https://" + host + "/", always ending in a slash; empty when the
    // configured address is not usable.
    QString ProviderWebBase;
    // What is wrong with the configured settings, for the user; empty when nothing is.
    QString Problem;

    static inline const QString DefaultSipHost = QStringLiteral("127.0.0.1:5070");
    static inline const QString DefaultWebBase = QStringLiteral("http://127.0.0.1:8070/");

    static ProviderSettings Load();
    static ProviderSettings LoadFrom(const QString& iniPath);
    // provider.ini in the user's config directory.
    static QString UserFile();
};

} // namespace telvoro
