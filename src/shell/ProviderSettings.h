#pragma once

#include <QString>
#include <QStringList>

namespace telvoro {

// The provider the program talks to, read once at start from the first provider.ini found
// among Candidates(). There is no built-in provider: without one configured the settings say
// so in Problem and both addresses stay empty, so signing in sends nothing anywhere.
struct ProviderSettings {
    // Host (optionally ":port") of the SIP server.
    QString ProviderSipHost;
    // "http://" or "https://" + host + "/", always ending in a slash; empty when the
    // configured address is not usable.
    QString ProviderWebBase;
    // SIP over TLS to ProviderSipHost, with the media encrypted (SRTP) on every call
    // ("SipTransport=tls"); plain SIP over UDP and plain RTP when not set.
    bool SecureSip = false;
    // A PEM file of the certificate authorities the SIP server's certificate is checked
    // against, in place of the system's ("SipTrustedCertificates="); empty: the system's.
    QString SipTrustedCertificates;
    // What is wrong with the configured settings, for the user; empty when nothing is.
    QString Problem;

    // Names a provider.ini that is read in place of all others (the demo's, for its run).
    static inline const char* const FileVariable = "TELVORO_PROVIDER_INI";

    static ProviderSettings Load();
    // The first existing file of `candidates`; a file named by FileVariable must exist.
    static ProviderSettings LoadFirst(const QStringList& candidates);
    static ProviderSettings LoadFrom(const QString& iniPath);
    // Where provider.ini is looked for, in this order: the file FileVariable names, the
    // user's, the machine's, the example shipped in the data directory.
    static QStringList Candidates();
    // provider.ini in the user's config directory.
    static QString UserFile();
    // provider.ini for every user of the machine (/etc/telvoro/provider.ini when installed).
    static QString SystemFile();
};

} // namespace telvoro
