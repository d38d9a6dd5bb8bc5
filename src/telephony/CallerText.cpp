#include "telephony/CallerText.h"

namespace telvoro {
namespace {

// Control characters count as blanks, as the space does.
bool isBlank(QChar c) {
    return c.unicode() <= u' ';
}

// An item that starts with a double quote: up to the closing quote, two quotes standing for
// one; without a closing quote it runs to the end.
QString quotedItem(const QString& s, qsizetype pos) {
    QString item;
    for (qsizetype i = pos + 1; i < s.size(); ++i) {
        if (s[i] == u'"') {
            if (i + 1 < s.size() && s[i + 1] == u'"') {
                item.append(u'"');
                ++i;
                continue;
            }
            break;
        }
        item.append(s[i]);
    }
    return item;
}

// SIP writes a display name as a quoted-string whose \" and \\ stand for " and \. The rule
// below knows only doubled quotes, so the name is rewritten in that form first.
QString withDoubledQuotes(const QString& addr) {
    qsizetype open = 0;
    while (open < addr.size() && isBlank(addr[open]))
        ++open;
    if (open == addr.size() || addr[open] != u'"' || !addr.contains(u'\\'))
        return addr;
    QString name;
    for (qsizetype i = open + 1; i < addr.size(); ++i) {
        if (addr[i] == u'\\' && i + 1 < addr.size()) {
            name.append(addr[++i]);
        } else if (addr[i] == u'"') {
            name.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            return addr.left(open) + u'"' + name + u'"' + addr.mid(i + 1);
        } else {
            name.append(addr[i]);
        }
    }
    return addr; // no closing quote: nothing to read as a quoted-string
}

// Control characters would break the text over lines, and direction overrides would let a
// caller make a name read as something else: both go.
QString harmless(QString text) {
    qsizetype out = 0;
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
            u == 0x200F || u == 0x061C)
            continue;
        const bool breaks = c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029;
        text[out++] = breaks ? QChar(u' ') : c;
    }
    text.truncate(out);
    return text;
}

} // namespace

QString CallerText(const QString& address) {
    const QString addrFrom = withDoubledQuotes(address);
    const qsizetype at = addrFrom.indexOf(u'@');
    QString s = at < 0 ? addrFrom : addrFrom.left(at);
    s.remove(QStringLiteral("sip:"), Qt::CaseInsensitive);

    // Only the first item of the list split at "<" and at blanks is wanted.
    qsizetype pos = 0;
    while (pos < s.size() && isBlank(s[pos]))
        ++pos;
    if (pos == s.size())
        return {};
    if (s[pos] == u'"')
        return harmless(quotedItem(s, pos));
    qsizetype end = pos;
    while (end < s.size() && !isBlank(s[end]) && s[end] != u'<')
        ++end;
    return harmless(s.mid(pos, end - pos));
}

QString ShownCallerOrUnknown(const QString& shown) {
    if (shown.isEmpty() || shown == QLatin1String("unavailbe"))
        return QStringLiteral("Unknown");
    return shown;
}

} // namespace telvoro
