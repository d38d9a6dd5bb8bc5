#include "shell/DataProtection.h"

#include "shell/AtomicFile.h"
#include "shell/Failure.h"
#include "shell/Paths.h"
#include "shell/SecretService.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <sodium.h>
#include <sys/stat.h>

namespace telvoro {
namespace {

const QByteArray Prefix = "v1:";

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isKey(const QByteArray& key) {
    return key.size() == crypto_secretbox_KEYBYTES;
}

QByteArray randomKey() {
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), static_cast<size_t>(key.size()));
    return key;
}

} // namespace

DataProtection::DataProtection(QString keyFile, bool useSecretService)
    : keyFile_(keyFile.isEmpty() ? Paths::DataFile(QStringLiteral("protection.key")) : keyFile),
      useSecretService_(useSecretService) {}

void DataProtection::readKeyFile() {
    struct stat st {};
    if (::lstat(QFile::encodeName(keyFile_).constData(), &st) != 0) {
        state_ = errno == ENOENT ? State::Missing : State::Unavailable;
        return;
    }
    // A key file that is there but cannot be read is not replaced: it may be readable again.
    QFile f(keyFile_);
    const QByteArray k =
        f.open(QIODevice::ReadOnly) ? f.read(crypto_secretbox_KEYBYTES + 1) : QByteArray();
    if (isKey(k))
        key_ = k;
    state_ = isKey(k) ? State::Ready : State::Unavailable;
}

void DataProtection::FindKey(int timeoutMs) {
    if (state_ == State::Unknown)
        readKeyFile();
    // The key file wins when present: the keyring is not needed then.
    if (state_ != State::Missing || !useSecretService_ ||
        qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray k;
    switch (SecretServiceKey::Read(deadline, &k)) {
    case SecretServiceKey::Found::Key:
        if (isKey(k))
            key_ = k;
        state_ = isKey(k) ? State::Ready : State::Unavailable;
        return;
    case SecretServiceKey::Found::NoService:
        // The key file then, made when first needed.
        return;
    case SecretServiceKey::Found::Unavailable:
        state_ = State::Unavailable;
        return;
    case SecretServiceKey::Found::NoEntry:
        break;
    }
    if (!sodiumReady())
        return;
    const QByteArray fresh = randomKey();
    // When the keyring cannot take it, the key file gets a key when first needed.
    if (SecretServiceKey::Write(fresh, deadline)) {
        key_ = fresh;
        state_ = State::Ready;
    }
}

bool DataProtection::KeyUnavailable() {
    if (state_ == State::Unknown)
        readKeyFile();
    return state_ == State::Unavailable;
}

void DataProtection::createKey() {
    const QByteArray fresh = randomKey();
    QString error;
    if (!WriteFileAtomically(keyFile_, fresh, &error))
        throw Failure(QStringLiteral("Cannot store the data protection key: %1").arg(error));
    key_ = fresh;
    state_ = State::Ready;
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
    const QByteArray plain = text.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key_.constData()));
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
    const QByteArray sealed = QByteArray::fromBase64(blob.mid(Prefix.size()));
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        return refuse(Unreadable::NotOurs);
    if (state_ == State::Unknown)
        readKeyFile();
    if (state_ == State::Unavailable)
        return refuse(Unreadable::KeyUnavailable);
    // No key anywhere: nothing we could have made.
    if (state_ != State::Ready)
        return refuse(Unreadable::NotOurs);
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            reinterpret_cast<const unsigned char*>(key_.constData())) != 0)
        return refuse(Unreadable::NotOurs);
    return QString::fromUtf8(plain);
}

} // namespace telvoro
