#pragma once

#include "support/ProviderSimProcess.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace telvoro {
class DataProtection;
class LinphonePhone;
struct MainView;
class SettingsStore;
class TfrmMain;
} // namespace telvoro

namespace telvoro::test {

// The whole program's main window with the real liblinphone engine, signed in as user 1001 at
// the SIP fixture's Kamailio, with the provider simulator as the billing server. All on
// loopback, in private user folders (made when the fixture is constructed, so declare it
// before anything that reads them). Use:
//
//     test::MainWindowFixture fx_;                           // a member of the test class
//     void initTestCase() {
//         QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
//         int peer = fx_.sip().startParty("1002");           // parties as the test needs
//         QVERIFY2(fx_.openWindow(), qPrintable(fx_.lastError()));
//         QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
//     }
//     void cleanupTestCase() { fx_.closeWindow(); }
//
// Failure boxes of the program are not shown: their texts collect in failures().
class MainWindowFixture {
public:
    MainWindowFixture();
    ~MainWindowFixture();
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    // Sends the program's failure boxes to failures(), then starts Kamailio and the private
    // PulseAudio. False with lastError() when either does not come up.
    bool startServers();

    struct WindowOptions {
        // Where the engine finds its sounds (ring tone); empty: none.
        QString soundDir;
        // D-Bus address of the desktop's notification service; empty: the session bus.
        QString notificationBus;
        // How often the engine asks the SIP server whether it is there; 0: its default.
        int serverCheckMs = 0;
        // A restart the program asks for is counted in restarts() instead of failing.
        bool allowRestart = false;
    };
    // Starts the provider simulator (unless it runs) with the account 1001 and points the program
    // at it and at Kamailio; writes an engine configuration on a free port; makes the engine and
    // the main window and shows it. Call after startServers().
    bool openWindow(const WindowOptions& options);
    bool openWindow() { return openWindow(WindowOptions()); }
    // Signs in as 1001 with the login panel and waits until the sign-in is done and the
    // status line shows the registration's success.
    bool signIn();
    // Types `number` into the number field as keys (the field focused first, the number of
    // the last call cleared) and presses Call. Digits typed during a call pass the tone
    // queue: it waits until all are in the field.
    bool dial(const QString& number);
    // The window first, then the engine; before the servers stop. Safe to call twice.
    void closeWindow();

    IsolatedUserDirs& dirs() { return dirs_; }
    SipFixture& sip() { return sip_; }
    ProviderSimProcess& sim() { return sim_; }
    SettingsStore* store() const { return store_.get(); }
    LinphonePhone* phone() const { return phone_.get(); }
    TfrmMain* window() const { return w_.get(); }
    const MainView& view() const;
    // Texts of the failure boxes the program raised, oldest first.
    QStringList& failures() { return failures_; }
    // Restarts the program asked for (with allowRestart).
    int restarts() const { return restarts_; }
    QString lastError() const { return lastError_; }

private:
    bool fail(const QString& why);

    IsolatedUserDirs dirs_;
    SipFixture sip_;
    ProviderSimProcess sim_{dirs_.root()};
    std::unique_ptr<DataProtection> protection_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<LinphonePhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    QStringList failures_;
    int restarts_ = 0;
    QString lastError_;
};

} // namespace telvoro::test
