#include "shell/DataProtection.h"

#include "shell/AtomicFile.h"
#include "shell/Failure.h"
#include "shell/Paths.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>
#include <sodium.h>

namespace telvoro {
namespace {

const QByteArray Prefix = "v1:";
const QString KeyringService = QStringLiteral("Telvoro");
const QString KeyringEntry = QStringLiteral("data-protection-key");
// A keyring that prompts or hangs must not hold the program up for longer than this.
constexpr int KeyringTimeoutMs = 3000;

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Runs a keyring job with a bounded wait; the job may outlive the wait and cleans up after
// itself.
template <typename Job> std::optional<Job*> runBounded(Job* job) {
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [done, &loop] {
        *done = true;
        loop.quit();
    });
    QTimer::singleShot(KeyringTimeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(false);
    job->start();
    if (!*done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!*done) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        return std::nullopt;
    }
    return job;
}

} // namespace

DataProtection::DataProtection(QString keyFile, bool useSecretService)
    : keyFile_(keyFile.isEmpty() ? Paths::DataFile(QStringLiteral("protection.key")) : keyFile),
      useSecretService_(useSecretService &&
                        !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {}

std::optional<QByteArray> DataProtection::readKeyFile() const {
    QFile f(keyFile_);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray k = f.read(crypto_secretbox_KEYBYTES + 1);
    if (k.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    return k;
}

std::optional<QByteArray> DataProtection::secretServiceRead() {
    auto* job = new QKeychain::ReadPasswordJob(KeyringService);
    job->setKey(KeyringEntry);
    const auto finished = runBounded(job);
    if (!finished)
        return std::nullopt;
    std::optional<QByteArray> result;
    if (job->error() == QKeychain::NoError && job->binaryData().size() == crypto_secretbox_KEYBYTES)
        result = job->binaryData();
    delete job;
    return result;
}

bool DataProtection::secretServiceWrite(const QByteArray& k) {
    auto* job = new QKeychain::WritePasswordJob(KeyringService);
    job->setKey(KeyringEntry);
    job->setBinaryData(k);
    const auto finished = runBounded(job);
    if (!finished)
        return false;
    const bool ok = job->error() == QKeychain::NoError;
    delete job;
    return ok;
}

std::optional<QByteArray> DataProtection::key(bool create) {
    if (key_)
        return key_;
    // The key file wins when present: it is where a key lands when the keyring failed once.
    key_ = readKeyFile();
    if (!key_ && useSecretService_)
        key_ = secretServiceRead();
    if (key_ || !create || !sodiumReady())
        return key_;
    QByteArray fresh(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(fresh.data(), static_cast<size_t>(fresh.size()));
    if (useSecretService_ && secretServiceWrite(fresh))
        return key_ = fresh;
    if (!WriteFileAtomically(keyFile_, fresh))
        return std::nullopt;
    return key_ = fresh;
}

QByteArray DataProtection::Protect(const QString& text) {
    const auto k = key(true);
    if (!k || !sodiumReady())
        throw Failure(QStringLiteral("The data protection key is not available"));
    const QByteArray plain = text.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce,
                          reinterpret_cast<const unsigned char*>(k->constData()));
    return Prefix + sealed.toBase64();
}

std::optional<QString> DataProtection::Unprotect(const QByteArray& blob) {
    if (!blob.startsWith(Prefix) || !sodiumReady())
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromBase64(blob.mid(Prefix.size()));
    constexpr qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead)
        return std::nullopt;
    const auto k = key(false);
    if (!k)
        return std::nullopt;
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            reinterpret_cast<const unsigned char*>(k->constData())) != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace telvoro
