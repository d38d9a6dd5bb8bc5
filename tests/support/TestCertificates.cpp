/*
 * Builds a throwaway certificate setup with the openssl command line in one owner-only directory.
 * It makes two self-signed EC authorities on prime256v1, one key and signing request for CN
 * localhost, and a certificate for that request from each authority. Every step goes through
 * openssl(), which runs the command with dir_ as working directory, so the relative file names
 * land in that directory. On failure, openssl() stores the command and its merged output in
 * lastError_. make sets dir_ before running anything and chains the steps with &&, so it stops at
 * the first failure.
 */
#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace telvoro::test {

bool TestCertificates::openssl(const QStringList& args) {
    QProcess process;
    // Merged channels put openssl's stderr into the same buffer, so the error text includes its
    // diagnostics.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(dir_);
    process.start(QStringLiteral("openssl"), args);
    // A step counts as done only when it finishes within 30 s, exits normally and returns code 0.
    // A timeout or a crash falls through to the error text with whatever output was read.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
        process.exitCode() == 0)
        return true;
    lastError_ = QStringLiteral("openssl %1 failed: %2")
                     .arg(args.join(u' '), QString::fromLocal8Bit(process.readAll()));
    return false;
}

bool TestCertificates::make(const QString& dir) {
    dir_ = dir;
    // The directory gets owner-only permissions because the keys are written unencrypted (-noenc).
    if (!QDir().mkpath(dir) ||
        !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        lastError_ = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    // server.ext holds the extensions copied into both server certificates: not a CA, server
    // authentication, and the DNS name localhost.
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly) ||
        extensions.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\n"
                         "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost\n") < 0) {
        lastError_ = QStringLiteral("cannot write %1").arg(extensions.fileName());
        return false;
    }
    extensions.close();
    const QStringList ecKey = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc")};
    // makeAuthority writes a new key and a self-signed CA certificate valid for two days, marked
    // critical CA:TRUE and allowed to sign certificates and CRLs.
    const auto makeAuthority = [&](const QString& name, const QString& subject) {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                       QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                   QStringLiteral("-out"), name + QStringLiteral(".pem"),
                                   QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), subject, QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    };
    // Both signings read the same server.csr, so server.pem and server-other.pem certify one key.
    // -CAcreateserial writes a serial file for each authority.
    const auto sign = [&](const QString& authorityName, const QString& out) {
        return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        QStringLiteral("server.csr"), QStringLiteral("-CA"),
                        authorityName + QStringLiteral(".pem"), QStringLiteral("-CAkey"),
                        authorityName + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        QStringLiteral("server.ext"), QStringLiteral("-out"), out});
    };
    // The order matters: both authorities and server.csr must exist before sign reads them.
    return makeAuthority(QStringLiteral("authority"),
                         QStringLiteral("/CN=Telvoro Test Authority")) &&
           makeAuthority(QStringLiteral("other-authority"),
                         QStringLiteral("/CN=Some Other Authority")) &&
           openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                               QStringLiteral("-out"), QStringLiteral("server.csr"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}) &&
           sign(QStringLiteral("authority"), QStringLiteral("server.pem")) &&
           sign(QStringLiteral("other-authority"), QStringLiteral("server-other.pem"));
}

} // namespace telvoro::test
