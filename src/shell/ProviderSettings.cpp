#include "shell/ProviderSettings.h"

#include "shell/IniReader.h"
#include "shell/Paths.h"

#include <QFileInfo>
#include <QUrl>

namespace telvoro {
namespace {

const QString Section = QStringLiteral("Provider");

// Only plain web addresses with a host are accepted; anything else gives an empty text.
QString normalisedWebBase(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return {};
    QString base = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!base.endsWith(u'/'))
        base += u'/';
    return base;
}

ProviderSettings withProblem(const QString& problem) {
    ProviderSettings s;
    s.Problem = problem;
    return s;
}

} // namespace

QString ProviderSettings::UserFile() {
    return Paths::ConfigHome() + QStringLiteral("/Telvoro/provider.ini");
}

QString ProviderSettings::SystemFile() {
    return Paths::SystemConfigDir() + QStringLiteral("/provider.ini");
}

QStringList ProviderSettings::Candidates() {
    QStringList files;
    const QString named = qEnvironmentVariable(FileVariable);
    if (!named.isEmpty())
        files << named;
    files << UserFile() << SystemFile() << Paths::ReadOnlyDataFile(QStringLiteral("provider.ini"));
    return files;
}

ProviderSettings ProviderSettings::Load() {
    return LoadFirst(Candidates());
}

// The first file found is the whole provider: its two addresses belong together, and keys
// merged from several files could pair the user's SIP server with another provider's web
// site, which would then receive the user's name and password digest.
ProviderSettings ProviderSettings::LoadFirst(const QStringList& candidates) {
    const QString named = qEnvironmentVariable(FileVariable);
    for (const QString& file : candidates) {
        if (QFileInfo::exists(file))
            return LoadFrom(file);
        // A file asked for by name stands for all others: when it is missing, nothing else
        // takes its place.
        if (!named.isEmpty() && file == named)
            return withProblem(QStringLiteral("The provider settings file \"%1\" named by %2 "
                                              "does not exist. Signing in is not possible.")
                                   .arg(file, QLatin1String(FileVariable)));
    }
    return withProblem(QStringLiteral("No provider is configured. Set SipHost and WebBase in "
                                      "the [Provider] section of %1 or %2. Signing in is not "
                                      "possible until then.")
                           .arg(UserFile(), SystemFile()));
}

ProviderSettings ProviderSettings::LoadFrom(const QString& iniPath) {
    constexpr int limit = 1024;
    const QString sipHost =
        IniReader::read(iniPath, Section, QStringLiteral("SipHost"), QString(), limit).trimmed();
    const QString webBase =
        IniReader::read(iniPath, Section, QStringLiteral("WebBase"), QString(), limit);
    QStringList missing;
    if (sipHost.isEmpty())
        missing << QStringLiteral("SipHost");
    if (webBase.trimmed().isEmpty())
        missing << QStringLiteral("WebBase");
    if (!missing.isEmpty())
        return withProblem(QStringLiteral("No provider is configured: %1 does not set %2. "
                                          "Signing in is not possible until it does.")
                               .arg(iniPath, missing.join(QStringLiteral(" and "))));
    const QString transport =
        IniReader::read(iniPath, Section, QStringLiteral("SipTransport"), QString(), limit)
            .trimmed()
            .toLower();
    // A transport the program does not know must not quietly become plain UDP: the provider
    // asked for something else.
    if (!transport.isEmpty() && transport != u"udp" && transport != u"tls")
        return withProblem(QStringLiteral("The SIP transport \"%1\" in %2 is neither udp nor "
                                          "tls. Signing in is not possible until it is "
                                          "corrected.")
                               .arg(transport, iniPath));
    const QString trusted =
        IniReader::read(iniPath, Section, QStringLiteral("SipTrustedCertificates"), QString(),
                        limit)
            .trimmed();
    if (!trusted.isEmpty() && (!QFileInfo(trusted).isAbsolute() || !QFileInfo(trusted).isFile()))
        return withProblem(QStringLiteral("The trusted certificates file \"%1\" named in %2 is "
                                          "not an existing file given with its full path. "
                                          "Signing in is not possible until it is corrected.")
                               .arg(trusted, iniPath));
    ProviderSettings s;
    s.ProviderSipHost = sipHost;
    s.ProviderWebBase = normalisedWebBase(webBase);
    s.SecureSip = transport == u"tls";
    s.SipTrustedCertificates = trusted;
    // A bad address is reported, never replaced: the sign-in sends the user's name and
    // password digest to this place, so it must be the one the user configured.
    if (s.ProviderWebBase.isEmpty())
        s.Problem = QStringLiteral("The provider's web address \"%1\" in %2 is not an http:// "
                                   "or https:// address with a host name. Signing in is not "
                                   "possible until it is corrected.")
                        .arg(webBase, iniPath);
    else if (s.ProviderWebBase.startsWith(QStringLiteral("http:")))
        qWarning("Telvoro: the billing web interface %s is reached over plain http: the user "
                 "name, the password digest and the account's details travel unencrypted and "
                 "can be read or changed on the way. Ask the provider for an https:// address.",
                 qUtf8Printable(s.ProviderWebBase));
    return s;
}

} // namespace telvoro
