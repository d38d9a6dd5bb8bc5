#pragma once

#include <QString>
#include <QStringList>

namespace telvoro {

// A telephone link from outside the program (a browser, a mail program, xdg-open): tel:,
// sip:, sips: or callto:. Read strictly: only a number that can be dialled comes out of it.
// The host of a sip: link is not used; every call goes through the provider.
class CallLink {
public:
    // Longer links are refused before they are read.
    static constexpr int MaxLinkLength = 512;
    // Longer numbers are refused (E.164 allows 15 digits; room for a dial prefix and codes).
    static constexpr int MaxNumberLength = 32;

    // Shown in the status line when a link is refused.
    static inline const QString RefusedText =
        QStringLiteral("The link was not opened: it holds no telephone number.");

    // Reads `link`; ok() tells whether it held a number.
    static CallLink Parse(const QString& link);
    // True for a text that names one of the link schemes; what else a command line holds is
    // no link and is ignored.
    static bool HasLinkScheme(const QString& text);
    // The first of `arguments` (program name excluded) that names a link scheme; empty when
    // none does.
    static QString FindInArguments(const QStringList& arguments);

    bool ok() const { return !number_.isEmpty(); }
    // The number to dial: digits, * and #, with an optional leading +.
    QString number() const { return number_; }
    // The extension a tel: link names (";ext="), to be keyed in once the call is answered;
    // it is never dialled with the number.
    QString extension() const { return extension_; }

private:
    QString number_;
    QString extension_;
};

} // namespace telvoro
