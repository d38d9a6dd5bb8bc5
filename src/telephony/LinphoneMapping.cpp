/*
 * Translates between the engine interface's values and liblinphone's, and reads SIP text such as
 * Via headers and configured server addresses, without needing a core. The gain and meter
 * conversions work on the decibel scale. The text builders produce the messages the engine's
 * signals carry. ViaSource and ServerHostPort both hand the host and port text to splitHostPort.
 * OfferedInterfaces and UsableBindAddress build on BindAddressFor and IsLoopbackHost to choose a
 * bind address. ScrubSecrets masks passwords in log lines.
 */
#include "telephony/LinphoneMapping.h"

#include "telephony/SipPhone.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <cmath>

namespace telvoro::sip {

// Computes 20·log10(level/50) on the level clamped to 0-100. So 50 gives 0 dB, 100 about +6.02 dB,
// 25 about -6.02 dB and 1 about -34 dB. Zero is handled apart because log10(0) is minus infinity.
float VolumeToGainDb(int level) {
    const int clamped = std::clamp(level, 0, 100);
    if (clamped == 0)
        return -96.0F; // as good as silent
    return static_cast<float>(20.0 * std::log10(clamped / 50.0));
}

int MeterLevel(float dbm0) {
    if (std::isnan(dbm0) || dbm0 < -96.0F)
        return 0;
    // The reading is capped at 0 dBm0, so louder readings show full scale. For example, -6 dBm0
    // gives an amplitude of about 0.501, which becomes a level of 16422.
    const double amplitude = std::pow(10.0, std::min(dbm0, 0.0F) / 20.0);
    return static_cast<int>(std::lround(std::clamp(amplitude, 0.0, 1.0) * 32767.0));
}

// A blank phrase becomes "no reason given", and a code of 0 or less is left out. For example,
// (403, "Forbidden") gives "Registration failed: 403 Forbidden", and (0, " ") gives "Registration
// failed: no reason given".
QString RegistrationFailedText(int sipCode, const QString& phrase) {
    const QString reason =
        phrase.trimmed().isEmpty() ? QStringLiteral("no reason given") : phrase.trimmed();
    if (sipCode > 0)
        return QStringLiteral("Registration failed: %1 %2").arg(sipCode).arg(reason);
    return QStringLiteral("Registration failed: %1").arg(reason);
}

QString SecureConnectionFailedText(const QString& server) {
    return SecureConnectionFailedStart + server +
           QStringLiteral(". Its certificate is not from a trusted authority or not made out to "
                          "that name, or it does not answer over TLS");
}

// TLS is always listed before SRTP. With both set the text is "Call established, encrypted: TLS
// signalling, SRTP sound".
QString EstablishedCallText(bool srtpMedia, bool tlsSignalling) {
    QStringList encrypted;
    if (tlsSignalling)
        encrypted << QStringLiteral("TLS signalling");
    if (srtpMedia)
        encrypted << QStringLiteral("SRTP sound");
    const QString text = QStringLiteral("Call established");
    return encrypted.isEmpty()
               ? text
               : text + QStringLiteral(", encrypted: ") + encrypted.join(QStringLiteral(", "));
}

QString RegistrationTimedOutText(const QString& server, int seconds) {
    return QStringLiteral("Registration failed: no answer from %1 within %2 s")
        .arg(server)
        .arg(seconds);
}

// Every code from 1 to 499 other than 408 counts as a refusal. Codes 600 and 606 still count as
// recoverable; only 603 and 604 are excluded.
bool RegistrationMayRecover(int sipCode) {
    if (sipCode == 0 || sipCode == 408)
        return true;
    return sipCode >= 500 && sipCode != 603 && sipCode != 604;
}

QString RegistrationLostText(const QString& reason) {
    const QString why = reason.trimmed().isEmpty() ? QStringLiteral("no answer") : reason.trimmed();
    return QStringLiteral("Registration lost: %1; registering again").arg(why);
}

// The scheme test ignores case, and the trimmed text is returned as typed. For example,
// "alice@host" becomes "sip:alice@host", while "1234" gives no value.
std::optional<QString> FullSipAddress(const QString& number) {
    const QString text = number.trimmed();
    if (text.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
        return text;
    if (text.contains(u'@'))
        return QStringLiteral("sip:") + text;
    return std::nullopt;
}

std::optional<PayloadMatch> PayloadForCodec(const QString& codecName) {
    static const struct {
        const char* name;
        const char* mime;
        int rate;
    } table[] = {
        {"G.711 a-law", "PCMA", 8000}, {"G.711 mu-law", "PCMU", 8000}, {"G.729A", "G729", 8000},
        {"GSM", "GSM", 8000},          {"Opus", "opus", 48000},        {"Speex", "speex", 0},
        {"G.722", "G722", 8000},
    };
    // Names are compared without regard to case. Speex's rate of 0 makes it match every clock rate
    // of that MIME type.
    for (const auto& row : table)
        if (codecName.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return PayloadMatch{QString::fromLatin1(row.mime), row.rate};
    return std::nullopt;
}

bool IsDtmfCodec(const QString& codecName) {
    return codecName.compare(QLatin1String("RFC4733 DTMF tones"), Qt::CaseInsensitive) == 0;
}

QString BindAddressFor(const QString& networkInterface) {
    QHostAddress address;
    if (!address.setAddress(networkInterface.trimmed()))
        return {};
    // The address comes back in QHostAddress's canonical form, so " ::1 " gives "::1". A host name
    // is no literal and yields empty, which means every interface.
    return address.toString();
}

bool IsLoopbackHost(const QString& serverHost) {
    QString host = serverHost.trimmed();
    // Exactly one colon is read as host:port; more colons mean a bare IPv6 address. Host names
    // other than "localhost" are not resolved, so they count as not loopback.
    if (host.startsWith(u'[')) {
        host = host.mid(1, host.indexOf(u']') - 1);
    } else if (host.count(u':') == 1) {
        host = host.left(host.indexOf(u':'));
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

namespace {

// "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 address has no port.
std::optional<HostPort> splitHostPort(const QString& text) {
    // The port stays 0 when none is written. For example, "[::1]:5070" gives ::1 and port 5070,
    // while "[::1]x", a port outside 1-65535 or an empty host gives no value.
    HostPort result;
    QString portText;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        result.host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return std::nullopt;
        portText = rest.mid(1);
    } else if (text.count(u':') == 1) {
        result.host = text.left(text.indexOf(u':'));
        portText = text.mid(text.indexOf(u':') + 1);
    } else {
        result.host = text;
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        result.port = portText.toInt(&ok);
        if (!ok || result.port <= 0 || result.port > 65535)
            return std::nullopt;
    }
    if (result.host.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace

std::optional<HostPort> ViaSource(const QString& via) {
    // "SIP/2.0/UDP host:port;branch=...;received=...;rport=..."
    const QString text = via.trimmed();
    // The first whitespace separates the protocol token, such as "SIP/2.0/UDP", from the sent-by
    // part and its parameters.
    const qsizetype space = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (!text.startsWith(QLatin1String("SIP/"), Qt::CaseInsensitive) || space < 0)
        return std::nullopt;
    const QString protocol = text.left(space);
    QStringList parts = text.mid(space).trimmed().split(u';');
    auto source = splitHostPort(parts.takeFirst().trimmed());
    if (!source)
        return std::nullopt;
    // The transport's default port is set before the parameters are read, so a later rport
    // overrides it. "SIP/2.0/TLS" gives 5061; any other transport gives 5060.
    if (source->port == 0)
        source->port = protocol.endsWith(QLatin1String("/TLS"), Qt::CaseInsensitive) ? 5061 : 5060;
    for (const QString& part : parts) {
        const QString name = part.section(u'=', 0, 0).trimmed().toLower();
        const QString value = part.section(u'=', 1).trimmed();
        if (name == QLatin1String("received") && !value.isEmpty()) {
            source->host = value.startsWith(u'[') ? value.mid(1).chopped(1) : value;
        } else if (name == QLatin1String("rport") && !value.isEmpty()) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // A malformed rport rejects the whole header instead of keeping the default port.
            if (!ok || port <= 0 || port > 65535)
                return std::nullopt;
            source->port = port;
        }
    }
    return source;
}

std::optional<HostPort> ServerHostPort(const QString& server) {
    // The scheme is dropped, then the parameters after ';', then any user part before the last
    // '@'. For example, "sips:bob@[2001:db8::1]:5061;transport=tls" gives 2001:db8::1 and port
    // 5061.
    QString text = server.trimmed();
    for (const QLatin1String scheme : {QLatin1String("sip:"), QLatin1String("sips:")})
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            text = text.mid(scheme.size());
    text = text.section(u';', 0, 0);
    text = text.section(u'@', -1);
    return splitHostPort(text.trimmed());
}

QStringList OfferedInterfaces(const QStringList& machineAddresses, const QString& serverHost) {
    const bool loopbackServer = IsLoopbackHost(serverHost);
    QStringList offered;
    for (const QString& text : machineAddresses) {
        const QHostAddress address(text);
        // Text that does not parse as an address is dropped, and the kept entries are written in
        // canonical form, so they match BindAddressFor's output.
        if (!address.isNull() && (loopbackServer || !address.isLoopback()))
            offered.append(address.toString());
    }
    return offered;
}

QString UsableBindAddress(const QString& networkInterface, const QStringList& machineAddresses,
                          const QString& serverHost, bool* unusable) {
    const QString chosen = BindAddressFor(networkInterface);
    // An empty choice means every interface, so it always counts as usable. The unusable pointer
    // may be null.
    const bool usable =
        chosen.isEmpty() || OfferedInterfaces(machineAddresses, serverHost).contains(chosen);
    if (unusable)
        *unusable = !usable;
    return usable ? chosen : QString();
}

QString ClearedCallText(EndCause cause, int sipCode, const QString& phrase) {
    switch (cause) {
    case EndCause::LocalHangUp:
        return QStringLiteral("Call ended");
    case EndCause::LocalDecline:
        return QStringLiteral("Call declined");
    case EndCause::RemoteHangUp:
        return QStringLiteral("Call ended by the remote party");
    case EndCause::RemoteCancel:
        return QStringLiteral("Call cancelled by the caller");
    case EndCause::AnsweredElsewhere:
        return QStringLiteral("Call answered elsewhere");
    case EndCause::DeclinedElsewhere:
        return QStringLiteral("Call declined elsewhere");
    case EndCause::Failure:
        break;
    }
    // Only a Failure reaches this point. The code and the phrase are each shown when present, and
    // "Call failed" stands alone when neither is.
    const QString reason = phrase.trimmed();
    if (sipCode > 0 && !reason.isEmpty())
        return QStringLiteral("Call failed: %1 %2").arg(sipCode).arg(reason);
    if (sipCode > 0)
        return QStringLiteral("Call failed: %1").arg(sipCode);
    if (!reason.isEmpty())
        return QStringLiteral("Call failed: %1").arg(reason);
    return QStringLiteral("Call failed");
}

QString ScrubSecrets(QString line, const QStringList& secrets) {
    // Empty secrets are skipped, since replacing an empty string would insert "***" between every
    // pair of characters.
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            line.replace(secret, QStringLiteral("***"));
    // Digest responses and stored hashes stand for the password too.
    static const QRegularExpression digest(
        QStringLiteral(R"((\b(?:response|ha1|passwd|password)\s*[=:]\s*"?)[^",\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    // Group 1 keeps the key, the separator and any opening quote, and the value up to a quote,
    // comma or whitespace is masked. For example, response="abc" becomes response="***".
    line.replace(digest, QStringLiteral("\\1***"));
    return line;
}

} // namespace telvoro::sip
