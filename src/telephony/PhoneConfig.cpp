/*
 * Keeps the engine settings in memory and reads and writes them as one "[Phone]" INI section.
 * Every known codec stays in the list: the selected ones come first in the chosen order, followed
 * by the rest unselected. Load reads each key through IniReader with a sentinel default, so it can
 * tell missing keys apart. Store writes every key, but rewrites the file only when its content
 * differs. The proxy password passes through the callbacks given to setProtection, which must be
 * set before Load for a stored password to be decoded.
 */
#include "telephony/PhoneConfig.h"

#include "shell/AtomicFile.h"
#include "shell/Failure.h"
#include "shell/IniReader.h"

#include <QFile>

namespace telvoro {
namespace {

const QString Section = QStringLiteral("Phone");
// Handed to IniReader::readText as its limit for each value read.
constexpr int ValueLimit = 2047;

// Values are single lines in the file; a line break would start a new key. The reader drops
// blanks around a value and one pair of quotes around it: a value that would lose either is
// put in quotes, which the reader then takes off.
QString fileValue(const QString& text) {
    QString out = text;
    out.replace(u'\r', u' ').replace(u'\n', u' ');
    // Example: 'abc' is put in quotes because the reader would strip its outer pair, and " x" is
    // quoted because of its leading blank.
    const bool quoted = out.size() >= 2 && (out.front() == u'"' || out.front() == u'\'') &&
                        out.back() == out.front();
    return quoted || out != out.trimmed() ? u'"' + out + u'"' : out;
}

} // namespace

const QStringList& PhoneConfig::KnownCodecs() {
    static const QStringList names = {
        QStringLiteral("G.711 a-law"),
        QStringLiteral("G.711 mu-law"),
        QStringLiteral("G.729A"),
        QStringLiteral("GSM"),
        QStringLiteral("RFC4733 DTMF tones"),
        QStringLiteral("H.263-1998"),
        QStringLiteral("Opus"),
        QStringLiteral("Speex"),
        QStringLiteral("G.722"),
    };
    return names;
}

QString PhoneConfig::DefaultCodecOrder() {
    return QStringLiteral("G.711 a-law|G.711 mu-law|G.729A|GSM|RFC4733 DTMF tones|H.263-1998|");
}

PhoneConfig::PhoneConfig() {
    for (const QString& name : KnownCodecs())
        codecs_.append({name, false});
    // All known codecs start unselected; the default order then selects its six names in front,
    // leaving Opus, Speex and G.722 behind them unselected.
    SetCodecOrder(DefaultCodecOrder(), 0);
}

void PhoneConfig::setProtection(Protect protect, Unprotect unprotect) {
    protect_ = std::move(protect);
    unprotect_ = std::move(unprotect);
}

void PhoneConfig::SetCodecOrder(const QString& order, int /*reserved*/) {
    QList<Codec> ordered;
    QList<Codec> rest = codecs_;
    // Names are trimmed and matched case-insensitively; a matched codec leaves `rest`, so in
    // "gsm|GSM|" the second entry finds nothing, and unknown names are skipped.
    for (const QString& raw : order.split(u'|', Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed();
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (rest[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                ordered.append({rest[i].name, true});
                rest.removeAt(i);
                break;
            }
        }
    }
    for (Codec& c : rest)
        c.selected = false;
    codecs_ = ordered + rest;
}

QStringList PhoneConfig::SelectedCodecs() const {
    QStringList names;
    for (const Codec& c : codecs_)
        if (c.selected)
            names.append(c.name);
    return names;
}

int PhoneConfig::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // read() takes room for all it may read up front: ask for no more than the file holds.
    const QByteArray content = file.read(qMin(file.size(), qint64(1024 * 1024)));
    // Passed as the default so that a missing key is told apart from one present with an empty
    // value.
    const QString missing = QStringLiteral("\x01");
    auto value = [&](const char* key) {
        return IniReader::readText(content, Section, QString::fromLatin1(key), missing, ValueLimit);
    };
    const QString port = value("ListenPort");
    // A file without ListenPort does not count as a configuration: 0 is returned and no member is
    // changed.
    if (port == missing)
        return 0;
    auto text = [&](const char* key) {
        const QString v = value(key);
        return v == missing ? QString() : v;
    };
    auto flag = [&](const char* key, bool fallback) {
        const QString v = value(key);
        return v == missing ? fallback : v.toInt() != 0;
    };
    auto number = [&](const char* key, int fallback) {
        bool ok = false;
        // A missing key yields the sentinel, which does not parse, so it gets the fallback, as
        // does any non-numeric text.
        const int n = value(key).toInt(&ok);
        return ok ? n : fallback;
    };
    ListenPort = number("ListenPort", 5060);
    StunServer = text("StunServer");
    ProxyDomain = text("ProxyDomain");
    ProxyUser = text("ProxyUser");
    const QString protectedPass = text("ProxyPass");
    ProxyPass =
        protectedPass.isEmpty() || !unprotect_ ? QString() : unprotect_(protectedPass.toLatin1());
    // A password that could not be unprotected is kept as stored, so Store can write it back
    // unchanged.
    unopenedProxyPass_ = ProxyPass.isEmpty() ? protectedPass : QString();
    AutoAnswerEnabled = flag("AutoAnswer", false);
    EchoCancelationEnabled = flag("EchoCancelation", true);
    NoiseReductionEnabled = flag("NoiseReduction", false);
    AutoGainControlEnabled = flag("AutoGainControl", false);
    ActivePlaybackDevice = text("PlaybackDevice");
    ActiveRecordDevice = text("RecordDevice");
    ActiveNetworkInterface = text("NetworkInterface");
    RegistrationValue = number("RegistrationValue", 300);
    FirstRunOption = number("FirstRunOption", 0);
    const QString codecs = value("Codecs");
    // Without a Codecs key the current order stays; a key that is present but empty deselects
    // every codec.
    if (codecs != missing)
        SetCodecOrder(codecs, 0);
    return 1;
}

void PhoneConfig::Store(const QString& path) const {
    QString out;
    auto put = [&out](const char* key, const QString& v) {
        out += QString::fromLatin1(key) + u'=' + fileValue(v) + u'\n';
    };
    auto putInt = [&put](const char* key, int v) { put(key, QString::number(v)); };
    out += QStringLiteral("[") + Section + QStringLiteral("]\n");
    putInt("ListenPort", ListenPort);
    put("StunServer", StunServer);
    put("ProxyDomain", ProxyDomain);
    put("ProxyUser", ProxyUser);
    // With no password set, the unopened stored text is written back (empty when there was none);
    // without a protect callback, a set password is written as empty.
    if (ProxyPass.isEmpty())
        put("ProxyPass", unopenedProxyPass_);
    else
        put("ProxyPass", protect_ ? QString::fromLatin1(protect_(ProxyPass)) : QString());
    putInt("AutoAnswer", AutoAnswerEnabled);
    putInt("EchoCancelation", EchoCancelationEnabled);
    putInt("NoiseReduction", NoiseReductionEnabled);
    putInt("AutoGainControl", AutoGainControlEnabled);
    // A trailing "|" is added only when names exist, matching the format SetCodecOrder reads back.
    put("Codecs", SelectedCodecs().join(u'|') + (SelectedCodecs().isEmpty() ? "" : "|"));
    put("PlaybackDevice", ActivePlaybackDevice);
    put("RecordDevice", ActiveRecordDevice);
    put("NetworkInterface", ActiveNetworkInterface);
    putInt("RegistrationValue", RegistrationValue);
    putInt("FirstRunOption", FirstRunOption);

    // Every start stores the configuration; a file that holds it already is left alone, so
    // that the start does not wait for a sync to disk.
    const QByteArray content = out.toUtf8();
    QFile current(path);
    // Comparing sizes first skips reading a file that cannot match.
    if (current.open(QIODevice::ReadOnly) && current.size() == content.size() &&
        current.readAll() == content)
        return;
    QString error;
    if (!WriteFileAtomically(path, content, &error))
        throw Failure(
            QStringLiteral("Cannot write the engine configuration %1: %2").arg(path, error));
}

} // namespace telvoro
