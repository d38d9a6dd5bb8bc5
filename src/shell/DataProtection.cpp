/*
 * Seals and opens short secrets with libsodium secretbox under one per-user key, whose progress is
 * tracked in state_. The key is sought lazily. readKeyFile checks the key file. FindKey may then
 * ask the Secret Service and store a new key there. Protect makes a key file only while the state
 * is Missing. keepKey copies an accepted key into libsodium's guarded memory, and wipe zeroes
 * transient copies. A marker file beside the key file records that the key lives in the keyring,
 * so that a later run without the keyring reports the key as unavailable instead of making a new
 * one.
 */
#include "shell/DataProtection.h"

#include "shell/AtomicFile.h"
#include "shell/Failure.h"
#include "shell/Paths.h"
#include "shell/SecretService.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {
namespace {

// Unprotect rejects any blob without this tag as NotOurs, before decoding anything.
const QByteArray Prefix = "v1:";

// sodium_init runs once, through the function-local static; every later call returns that first
// answer.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// readKeyFile reads one byte more than a key, so a file that is too long fails this exact-size
// check instead of being cut short.
bool isKey(const QByteArray& key) {
    return key.size() == crypto_secretbox_KEYBYTES;
}

QByteArray randomKey() {
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return key;
}

// Overwrites a transient copy of a secret before its memory goes back to the heap.
void wipe(QByteArray& secret) {
    // sodium_memzero is used so the zeroing is not dropped as a dead store; clear then releases
    // the buffer.
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), static_cast<size_t>(secret.size()));
    secret.clear();
}

// Why a key file (or its folder) is not private to the user; empty when it is. Another
// user who can write the folder could swap the key; one who can read the file has it.
QString notPrivate(const QString& path, const struct stat& file) {
    const uid_t me = ::geteuid();
    // The caller uses lstat, so a symbolic link shows up here as a link, not as a regular file,
    // and is refused instead of being followed.
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("%1 is not a plain file").arg(path);
    // Any group or other bit fails the check. For example, mode 0640 & 0077 is 040, so the file is
    // refused and the message shows its mode as 0640.
    if (file.st_uid != me || (file.st_mode & 0077) != 0)
        return QStringLiteral("%1 must belong to you with mode 0600 (it has %2, owner id %3)")
            .arg(path)
            .arg(file.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(file.st_uid);
    const QString dir = QFileInfo(path).absolutePath();
    struct stat folder {};
    // The folder is examined with stat, so a folder reached through a link is judged by its
    // target.
    if (::stat(QFile::encodeName(dir).constData(), &folder) != 0)
        return QStringLiteral("its folder %1 cannot be examined").arg(dir);
    if (folder.st_uid != me || (folder.st_mode & 0077) != 0)
        return QStringLiteral("its folder %1 must belong to you with mode 0700 (it has %2)")
            .arg(dir)
            .arg(folder.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace

// An empty keyFile selects the default path. Nothing is read until the first call that needs the
// key.
DataProtection::DataProtection(QString keyFile, bool useSecretService)
    : keyFile_(keyFile.isEmpty() ? Paths::DataFile(QStringLiteral("protection.key")) : keyFile),
      useSecretService_(useSecretService) {}

DataProtection::~DataProtection() {
    if (key_)
        sodium_free(key_);
}

QString DataProtection::KeyringMarkerFile() const {
    return QFileInfo(keyFile_).absolutePath() + QStringLiteral("/protection.keyring");
}

// Any failure leaves the state Unavailable, never Missing, so Protect will not create a new key
// over a key that exists but was rejected. key_ is allocated once and then overwritten in place.
void DataProtection::keepKey(const QByteArray& key) {
    if (!isKey(key) || !sodiumReady()) {
        state_ = State::Unavailable;
        return;
    }
    if (!key_)
        key_ = static_cast<unsigned char*>(sodium_malloc(crypto_secretbox_KEYBYTES));
    if (!key_) {
        state_ = State::Unavailable;
        return;
    }
    std::memcpy(key_, key.constData(), crypto_secretbox_KEYBYTES);
    state_ = State::Ready;
}

// The marker is written only when it is absent, and the write's result is ignored.
// markKeyring(false) removes the marker.
void DataProtection::markKeyring(bool inKeyring) {
    if (!inKeyring) {
        QFile::remove(KeyringMarkerFile());
        return;
    }
    if (!QFileInfo::exists(KeyringMarkerFile()))
        WriteFileAtomically(KeyringMarkerFile(),
                            "The key that protects the remembered password is kept in the "
                            "desktop's keyring (Secret Service).\n");
}

void DataProtection::readKeyFile() {
    struct stat st {};
    // Only ENOENT counts as having no key, which later allows one to be made. Any other failure
    // makes the key unavailable for the run.
    if (::lstat(QFile::encodeName(keyFile_).constData(), &st) != 0) {
        state_ = errno == ENOENT ? State::Missing : State::Unavailable;
        return;
    }
    // A key file that is there but cannot be read, or is not private, is not replaced: it
    // may be readable again, or mended by its owner.
    if (const QString why = notPrivate(keyFile_, st); !why.isEmpty()) {
        problem_ = QStringLiteral("The key that protects the remembered password is not used: "
                                  "%1. The remembered password cannot be read until this is "
                                  "mended.")
                       .arg(why);
        qWarning("%s", qUtf8Printable(problem_));
        state_ = State::Unavailable;
        return;
    }
    QFile f(keyFile_);
    // If the file cannot be opened, k is empty, so keepKey marks the key unavailable.
    QByteArray k =
        f.open(QIODevice::ReadOnly) ? f.read(crypto_secretbox_KEYBYTES + 1) : QByteArray();
    keepKey(k);
    wipe(k);
}

void DataProtection::FindKey(int timeoutMs) {
    if (state_ == State::Unknown)
        readKeyFile();
    // The key file wins when present: the keyring is not needed then.
    if (state_ != State::Missing || !useSecretService_)
        return;
    const bool keyringHoldsKey = QFileInfo::exists(KeyringMarkerFile());
    // Without a marker, the state stays Missing, so Protect later makes a key file instead.
    const auto keyringOutOfReach = [this, keyringHoldsKey](const QString& why) {
        // A key file made now would silently replace the keyring's key for good.
        if (!keyringHoldsKey)
            return;
        problem_ = QStringLiteral("The key that protects the remembered password is in the "
                                  "desktop's keyring, which %1. The remembered password is "
                                  "not used this time. (To keep a new key in a file from now "
                                  "on, and forget the remembered password, remove %2.)")
                       .arg(why, KeyringMarkerFile());
        qWarning("%s", qUtf8Printable(problem_));
        state_ = State::Unavailable;
    };
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        keyringOutOfReach(QStringLiteral("cannot be reached without a session bus"));
        return;
    }
    // A single deadline covers both Read and Write, so the whole lookup, creation included, takes
    // at most timeoutMs (3000 ms by default).
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray k;
    const auto found = SecretServiceKey::Read(deadline, &k);
    switch (found) {
    case SecretServiceKey::Found::Key:
        keepKey(k);
        wipe(k);
        // The marker is kept only when keepKey accepted the keyring's key. If the key was
        // rejected, the marker is removed.
        markKeyring(state_ == State::Ready);
        return;
    case SecretServiceKey::Found::NoService:
        // The key file then, made when first needed.
        keyringOutOfReach(QStringLiteral("is not running"));
        return;
    // The service answered but cannot hand over the key now, so the key stays unavailable for the
    // run and no key is made.
    case SecretServiceKey::Found::Unavailable:
        state_ = State::Unavailable;
        return;
    case SecretServiceKey::Found::NoEntry:
        break;
    }
    // Without libsodium the state stays Missing, and Protect then throws.
    if (!sodiumReady())
        return;
    QByteArray fresh = randomKey();
    // When the keyring cannot take it, the key file gets a key when first needed.
    if (SecretServiceKey::Write(fresh, deadline)) {
        keepKey(fresh);
        markKeyring(true);
    }
    wipe(fresh);
}

// Only the key file is consulted here; the keyring is asked only through FindKey.
bool DataProtection::KeyUnavailable() {
    if (state_ == State::Unknown)
        readKeyFile();
    return state_ == State::Unavailable;
}

// The key is kept only after it has been stored. If the write fails, the state stays Missing and
// Failure is thrown, so the next Protect tries again.
void DataProtection::createKey() {
    QByteArray fresh = randomKey();
    QString error;
    const bool stored = WriteFileAtomically(keyFile_, fresh, &error);
    if (stored)
        keepKey(fresh);
    wipe(fresh);
    if (!stored)
        throw Failure(QStringLiteral("Cannot store the data protection key: %1").arg(error));
}

QByteArray DataProtection::Protect(const QString& text) {
    if (!sodiumReady())
        throw Failure(QStringLiteral("The data protection library cannot be initialised"));
    if (state_ == State::Unknown)
        readKeyFile();
    if (state_ == State::Missing)
        createKey();
    if (state_ != State::Ready)
        throw Failure(QStringLiteral("The data protection key is not available"));
    QByteArray plain = text.toUtf8();
    // The layout is nonce, then MAC, then ciphertext. For example, 5 bytes of text give 24 + 16 +
    // 5 = 45 bytes, which become 60 base64 characters, or 63 with the prefix.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce is drawn for each call and stored in front of the box, so Unprotect can
    // read it back.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key_);
    wipe(plain);
    return Prefix + sealed.toBase64();
}

std::optional<QString> DataProtection::Unprotect(const QByteArray& blob, Unreadable* why) {
    auto refuse = [why](Unreadable reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (!blob.startsWith(Prefix) || !sodiumReady())
        return refuse(Unreadable::NotOurs);
    // Input that is not valid base64 still decodes to some bytes; the size and MAC checks reject
    // it.
    const QByteArray sealed = QByteArray::fromBase64(blob.mid(Prefix.size()));
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // A blob shorter than nonce plus MAC cannot be ours. This check runs before the key file is
    // read, so malformed blobs cost no file access.
    if (sealed.size() < overhead)
        return refuse(Unreadable::NotOurs);
    if (state_ == State::Unknown)
        readKeyFile();
    // Unavailable is kept apart from NotOurs so callers can tell a key that is out of reach from a
    // damaged blob.
    if (state_ == State::Unavailable)
        return refuse(Unreadable::KeyUnavailable);
    // No key anywhere: nothing we could have made.
    if (state_ != State::Ready)
        return refuse(Unreadable::NotOurs);
    // For example, 45 sealed bytes minus 40 bytes of overhead leave 5 bytes of text.
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    // Opening verifies the MAC first, so a wrong key or any changed byte fails here, and the
    // result is NotOurs.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            key_) != 0)
        return refuse(Unreadable::NotOurs);
    const QString text = QString::fromUtf8(plain);
    wipe(plain);
    return text;
}

} // namespace telvoro
