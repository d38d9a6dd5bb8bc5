#pragma once

#include <QString>

namespace telvoro::test {

// A test certificate authority, a second one nobody trusts, and a key for "localhost" with a
// certificate from each, made with openssl in a private folder when a test needs them.
// Nothing of it outlives the folder.
class TestCertificates {
public:
    // Makes everything in `dir` (created, owner-only). False with lastError() on failure.
    bool make(const QString& dir);

    // The trusted authority's certificate (PEM, no key in it).
    QString authority() const { return dir_ + QStringLiteral("/authority.pem"); }
    QString otherAuthority() const { return dir_ + QStringLiteral("/other-authority.pem"); }
    // The server's private key and its certificate for "localhost" from the trusted authority
    // or from the other one.
    QString serverKey() const { return dir_ + QStringLiteral("/server.key"); }
    QString serverCertificate(bool trusted = true) const {
        return dir_ +
               (trusted ? QStringLiteral("/server.pem") : QStringLiteral("/server-other.pem"));
    }
    QString lastError() const { return lastError_; }

private:
    bool openssl(const QStringList& args);

    QString dir_;
    QString lastError_;
};

} // namespace telvoro::test
