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

} // namespace

QString ProviderSettings::UserFile() {
    return Paths::ConfigHome() + QStringLiteral("/Telvoro/provider.ini");
}

ProviderSettings ProviderSettings::Load() {
    const QString user = UserFile();
    return LoadFrom(
        QFileInfo::exists(user) ? user : Paths::ReadOnlyDataFile(QStringLiteral("provider.ini")));
}

ProviderSettings ProviderSettings::LoadFrom(const QString& iniPath) {
    constexpr int limit = 1024;
    ProviderSettings s;
    s.ProviderSipHost =
        IniReader::read(iniPath, Section, QStringLiteral("SipHost"), DefaultSipHost, limit);
    if (s.ProviderSipHost.isEmpty())
        s.ProviderSipHost = DefaultSipHost;
    const QString webBase =
        IniReader::read(iniPath, Section, QStringLiteral("WebBase"), DefaultWebBase, limit);
    s.ProviderWebBase = normalisedWebBase(webBase);
    // A bad address is reported, never replaced: the sign-in sends the user's name and
    // password digest to this place, so it must be the one the user configured.
    if (s.ProviderWebBase.isEmpty())
        s.Problem = QStringLiteral("The provider's web address \"%1\" in %2 is not an http:// or "
                                   "https:// address with a host name. Signing in is not possible "
                                   "until it is corrected.")
                        .arg(webBase, iniPath);
    return s;
}

} // namespace telvoro
