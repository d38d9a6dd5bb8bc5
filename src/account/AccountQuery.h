#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace telvoro {

// The addresses the account service talks to or opens, all relative to ProviderWebBase.
namespace AccountQuery {

// MD5 of the password taken one byte per character (Latin-1; a character outside it becomes
// "?"), as 32 upper-case hexadecimal digits.
QByteArray PasswordDigest(const QString& password);

// The user name with every character other than A-Z, a-z, 0-9, "-", ".", "_" and "~"
// percent-encoded (UTF-8 bytes).
QByteArray EncodeUserName(const QString& userName);

// "quandra/index.php/quandraSoftphone/read?l=" + encoded user name + "|" + digest.
QByteArray Build(const QString& userName, const QString& password);

// Full addresses: `webBase` (ending in "/") followed by the fixed path.
QUrl AccountAddress(const QString& webBase, const QByteArray& query);
QUrl WebPanelAddress(const QString& webBase, const QString& userName, const QString& password);
QUrl SignUpAddress(const QString& webBase);
QUrl NewVersionAddress(const QString& webBase);

} // namespace AccountQuery
} // namespace telvoro
