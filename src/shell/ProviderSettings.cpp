#include "shell/ProviderSettings.h"

#include "shell/IniReader.h"
#include "shell/Paths.h"

#include <QFileInfo>
#include <QUrl>

namespace telvoro {
namespace {

const QString Section = QStringLiteral("Provider");

// Only plain web addresses with a host are accepted; anything else keeps the default.
QString normalisedWebBase(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return ProviderSettings::DefaultWebBase;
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
    s.ProviderWebBase = normalisedWebBase(
        IniReader::read(iniPath, Section, QStringLiteral("WebBase"), DefaultWebBase, limit));
    return s;
}

} // namespace telvoro
