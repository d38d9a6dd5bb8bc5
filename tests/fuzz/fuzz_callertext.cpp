// libFuzzer target for the caller text of an incoming address. Any address: the text is
// one line with no control or direction-changing characters and no longer than the address.
// A display name sent as a SIP quoted-string (\" and \\ escaped) before an address in angle
// brackets comes back whole.
#include "FuzzSupport.h"
#include "telephony/CallerText.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace telvoro;
using fuzz::check;

namespace {

bool shownAsIs(QChar c) {
    const char16_t u = c.unicode();
    return c.category() != QChar::Other_Control && u != 0x2028 && u != 0x2029 &&
           !(u >= 0x202A && u <= 0x202E) && !(u >= 0x2066 && u <= 0x2069) && u != 0x200E &&
           u != 0x200F && u != 0x061C;
}

void checkHarmless(const QString& text, qsizetype limit) {
    check(text.size() <= limit, "caller text longer than the address");
    for (const QChar c : text)
        check(shownAsIs(c), "a control or direction character in the caller text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool quotedName = input.ConsumeBool();
    if (!quotedName) {
        const QString address = QString::fromUtf8(input.ConsumeRemainingBytesAsString());
        checkHarmless(CallerText(address), address.size());
        return 0;
    }
    const QString name = QString::fromUtf8(input.ConsumeRandomLengthString(256));
    const QString user = QString::fromUtf8(input.ConsumeRemainingBytesAsString());
    QString escaped = name;
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    const QString address =
        u'"' + escaped + QStringLiteral("\" <sip:") + user + QStringLiteral("@example.org>");
    const QString text = CallerText(address);
    checkHarmless(text, address.size());
    // The user part of the address is cut at the first "@" and loses every "sip:", so a
    // name holding either is read by those rules; every other name must come back.
    if (name.isEmpty() || name.contains(u'@') ||
        name.contains(QLatin1String("sip:"), Qt::CaseInsensitive))
        return 0;
    QString shown;
    for (const QChar c : name)
        if (shownAsIs(c) || c.category() == QChar::Other_Control || c.unicode() == 0x2028 ||
            c.unicode() == 0x2029)
            shown += shownAsIs(c) ? c : QChar(u' ');
    check(text == shown, "a quoted display name does not come back whole");
    return 0;
}
