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

} // namespace

QString CallerText(const QString& addrFrom) {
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
        return quotedItem(s, pos);
    qsizetype end = pos;
    while (end < s.size() && !isBlank(s[end]) && s[end] != u'<')
        ++end;
    return s.mid(pos, end - pos);
}

QString ShownCallerOrUnknown(const QString& shown) {
    if (shown.isEmpty() || shown == QLatin1String("unavailbe"))
        return QStringLiteral("Unknown");
    return shown;
}

} // namespace telvoro
