/*
 * Builds the billing and web-panel addresses. The user name is percent-encoded and the password is
 * reduced to an upper-case hex MD5 digest. Each fixed path is then appended byte for byte to the
 * web base and parsed as an already-encoded URL.
 */
#include "account/AccountQuery.h"

#include <QCryptographicHash>
#include <QUrl>

namespace telvoro::AccountQuery {

QByteArray PasswordDigest(const QString& password) {
    // The 16 hash bytes become 32 hex digits through toHex, which writes lower case; hence the
    // toUpper.
    return QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex().toUpper();
}

QByteArray EncodeUserName(const QString& userName) {
    // toPercentEncoding leaves exactly the RFC 3986 unreserved set alone.
    return QUrl::toPercentEncoding(userName);
}

QByteArray Build(const QString& userName, const QString& password) {
    // For user "a b" this gives "...read?l=a%20b|" followed by the 32 digits; the "|" is added raw
    // and is not encoded.
    return "quandra/index.php/quandraSoftphone/read?l=" + EncodeUserName(userName) + '|' +
           PasswordDigest(password);
}

namespace {
// The parts are already encoded; the tolerant parse keeps them as they are.
QUrl Join(const QString& webBase, const QByteArray& rest) {
    // No separator is inserted between the two parts, so a base without its final "/" runs
    // straight into the path.
    return QUrl::fromEncoded(webBase.toUtf8() + rest);
}
} // namespace

QUrl AccountAddress(const QString& webBase, const QByteArray& query) {
    return Join(webBase, query);
}

QUrl WebPanelAddress(const QString& webBase, const QString& userName, const QString& password) {
    return Join(webBase, "quandra/index.php/authentication/login?remote=1&user=" +
                             EncodeUserName(userName) + "&password=" + PasswordDigest(password));
}

QUrl SignUpAddress(const QString& webBase) {
    return Join(webBase, "quandra/index.php/signup/add");
}

QUrl NewVersionAddress(const QString& webBase) {
    return Join(webBase, "quandra/softphone.exe");
}

} // namespace telvoro::AccountQuery
