#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace telvoro {

// Per-user protection of remembered secrets: libsodium secretbox under a random 32-byte key
// kept in the Secret Service, or in a 0600 key file where there is none. A blob is "v1:"
// followed by base64 of nonce and box.
//
// The key is looked up once a run. A key that exists but cannot be had for now (keyring
// locked, erring or silent, key file unreadable, damaged or not private) stays unavailable
// for the run: no new key is made in its place, so the blobs it protects are not lost. A key
// held in the keyring leaves a marker file beside the key file's place, so that a start
// without the keyring does not make a key file in its stead.
//
// The key lives in libsodium's guarded memory (locked, fenced, wiped when freed).
class DataProtection {
public:
    // A keyring that prompts or hangs holds the start up no longer than this.
    static constexpr int KeyringTimeoutMs = 3000;

    // `keyFile` defaults to a file in the data directory; `useSecretService` false keeps the
    // key in the file only.
    explicit DataProtection(QString keyFile = {}, bool useSecretService = true);
    ~DataProtection();
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;

    // Looks the key up: the key file first, then the Secret Service on the session bus
    // (only when DBUS_SESSION_BUS_ADDRESS is set), waiting at most `timeoutMs` without
    // running an event loop. When the Secret Service answers that it holds no key, a new key
    // is made and stored there (in the key file when it cannot take it). Call it before
    // anything else runs: Protect and Unprotect never ask the keyring, and without this call
    // only the key file is used.
    void FindKey(int timeoutMs = KeyringTimeoutMs);

    // True when a key exists but cannot be had for now.
    bool KeyUnavailable();
    // Why the key cannot be had, for the user, where the user can mend it (a key file that
    // is not private, a keyring out of reach); empty otherwise.
    QString Problem() const { return problem_; }
    // The marker that says the key is in the keyring: beside the key file.
    QString KeyringMarkerFile() const;

    // Throws telvoro::Failure when no key can be had.
    QByteArray Protect(const QString& text);

    enum class Unreadable {
        // Not a blob of ours, damaged, or made with another key.
        NotOurs,
        KeyUnavailable,
    };
    // Empty when the blob cannot be opened; `why` tells why.
    std::optional<QString> Unprotect(const QByteArray& blob, Unreadable* why = nullptr);

private:
    enum class State { Unknown, Ready, Missing, Unavailable };
    void readKeyFile();
    void createKey();
    void keepKey(const QByteArray& key);
    void markKeyring(bool inKeyring);

    QString keyFile_;
    bool useSecretService_;
    State state_ = State::Unknown;
    // crypto_secretbox_KEYBYTES of guarded memory once the key is known.
    unsigned char* key_ = nullptr;
    QString problem_;
};

} // namespace telvoro
