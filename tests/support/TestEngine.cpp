/*
 * Builds LinphonePhone instances for tests and brings them up. MakeTestEngine fills the options
 * and the phone configuration and commits it without starting the engine; StartAndRegister then
 * starts it and waits for the first OnRegistered result.
 */
#include "support/TestEngine.h"

#include <QSignalSpy>
#include <QTest>

namespace telvoro::test {

std::unique_ptr<LinphonePhone> MakeTestEngine(SipFixture& sip, const QString& user,
                                              const QString& password, const QString& server,
                                              int listenPort, const QString& soundDir) {
    LinphonePhone::Options options;
    // Each user gets a storage folder of its own, so two engines on one fixture do not share
    // files.
    options.storageDir = sip.dir() + "/engine-" + user;
    options.audioServer = sip.audioServer();
    options.registrationTimeoutMs = 3000;
    options.soundDir = soundDir;
    auto phone = std::make_unique<LinphonePhone>(options, nullptr);
    PhoneConfig& cfg = phone->GetConfiguration();
    cfg.ListenPort = listenPort;
    cfg.ServerHost = server;
    cfg.AccountUser = user;
    cfg.AccountPassword = password;
    cfg.RegistrationValue = 120;
    cfg.ClientIdText = "Vexim-1.0.4";
    phone->CommitConfig();
    return phone;
}

bool StartAndRegister(LinphonePhone& phone) {
    // The spy exists before StartEngine, so a result emitted during the start is caught. The
    // isEmpty check skips the wait in that case.
    QSignalSpy registered(&phone, &SipPhone::OnRegistered);
    phone.StartEngine();
    if (registered.isEmpty() && !registered.wait(5000))
        return false;
    // Only the first emission's first argument is compared; later registration results are
    // ignored.
    return registered.at(0).at(0).toString() == RegistrationSuccessText;
}

} // namespace telvoro::test
