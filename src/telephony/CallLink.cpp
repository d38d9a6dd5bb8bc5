#include "telephony/CallLink.h"

#include <QByteArray>
#include <QRegularExpression>
#include <cctype>
#include <optional>

namespace telvoro {
namespace {

// Digits, star and hash, with one optional leading plus; at least one digit or key.
bool isDialable(const QString& text) {
    static const QRegularExpression dialable(QStringLiteral("^\\+?[0-9*#]+$"));
    return text.size() <= CallLink::MaxNumberLength && dialable.match(text).hasMatch();
}

// %XX escapes decoded as UTF-8; nothing when an escape is broken, the bytes are no UTF-8 or
// the result holds control characters.
std::optional<QString> percentDecoded(const QString& text) {
    const QByteArray raw = text.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%')
            continue;
        if (i + 2 >= raw.size() || !std::isxdigit(static_cast<unsigned char>(raw[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(raw[i + 2])))
            return std::nullopt;
        i += 2;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    for (const QChar c : decoded)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return std::nullopt;
    return decoded;
}

// The visual separators a written telephone number may hold.
QString withoutSeparators(QString number) {
    static const QRegularExpression separators(QStringLiteral("[-.() ]"));
    return number.remove(separators);
}

// tel: and callto: numbers: decoded, separators dropped, dialable.
std::optional<QString> telephoneNumber(const QString& text) {
    const std::optional<QString> decoded = percentDecoded(text);
    if (!decoded)
        return std::nullopt;
    const QString number = withoutSeparators(*decoded);
    if (!isDialable(number))
        return std::nullopt;
    return number;
}

} // namespace

bool CallLink::HasLinkScheme(const QString& text) {
    static const QRegularExpression scheme(QStringLiteral("^(tel|sips?|callto):"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(text).hasMatch();
}

QString CallLink::FindInArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (HasLinkScheme(arguments[i]))
            return arguments[i];
    return {};
}

CallLink CallLink::Parse(const QString& link) {
    CallLink result;
    if (link.size() > MaxLinkLength || !HasLinkScheme(link))
        return result;
    const qsizetype colon = link.indexOf(u':');
    const QString scheme = link.left(colon).toLower();
    QString rest = link.mid(colon + 1);

    if (scheme == u"sip" || scheme == u"sips") {
        // sip:user[:password]@host[:port][;parameters][?headers]: only the user part counts,
        // and only as a number. A password in the link is never looked at.
        const qsizetype at = rest.indexOf(u'@');
        if (at <= 0)
            return result;
        QString user = rest.left(at);
        user = user.left(user.indexOf(u':'));
        const std::optional<QString> decoded = percentDecoded(user);
        if (decoded && isDialable(*decoded))
            result.number_ = *decoded;
        return result;
    }

    // tel: and callto: (callto://number, as some pages write it); a query such as
    // callto's "?call" is no part of the number.
    if (scheme == u"callto") {
        if (rest.startsWith(QStringLiteral("//")))
            rest = rest.mid(2);
        rest = rest.left(rest.indexOf(u'?'));
    } else if (rest.contains(u'?')) {
        return result;
    }
    const QStringList parts = rest.split(u';');
    const std::optional<QString> number = telephoneNumber(parts.first());
    if (!number)
        return result;
    // Parameters: an extension is kept apart, to be keyed in later; the phone context of a
    // local number only says where it is valid, and the provider's dial plan decides that.
    // Others (isub, unknown ones) are passed over.
    QString extension;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& parameter = parts[i];
        const qsizetype equals = parameter.indexOf(u'=');
        const QString name = parameter.left(equals).trimmed().toLower();
        if (name != u"ext")
            continue;
        const std::optional<QString> ext =
            equals < 0 ? std::nullopt : telephoneNumber(parameter.mid(equals + 1));
        if (!ext || ext->startsWith(u'+'))
            return result;
        extension = *ext;
    }
    result.number_ = *number;
    result.extension_ = extension;
    return result;
}

} // namespace telvoro
