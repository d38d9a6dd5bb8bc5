#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace telvoro {

// Per-user protection of remembered secrets: libsodium secretbox under a random 32-byte key
// kept in the Secret Service when one answers in time, else in a 0600 key file. A blob is
// "v1:" followed by base64 of nonce and box.
class DataProtection {
public:
    // `keyFile` defaults to a file in the data directory; `useSecretService` false keeps the
    // key in the file only.
    explicit DataProtection(QString keyFile = {}, bool useSecretService = true);

    // Throws telvoro::Failure when no key can be had.
    QByteArray Protect(const QString& text);
    // Empty when the blob is not ours, damaged, or was made with another key.
    std::optional<QString> Unprotect(const QByteArray& blob);

private:
    std::optional<QByteArray> key(bool create);
    std::optional<QByteArray> readKeyFile() const;
    std::optional<QByteArray> secretServiceRead();
    bool secretServiceWrite(const QByteArray& key);

    QString keyFile_;
    bool useSecretService_;
    // The key is kept for the run once found: every lookup of the keyring costs a round trip.
    std::optional<QByteArray> key_;
};

} // namespace telvoro
