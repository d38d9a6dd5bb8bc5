// Sign-in end to end: the real window offscreen, the liblinphone engine, Kamailio and the
// provider simulator, all on 127.0.0.1.
#include "account/SignInSession.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/Tray.h"
#include "support/ProviderSimProcess.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"
#include "telephony/LinphonePhone.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QStatusBar>
#include <QUdpSocket>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

// Each slot runs against one SIP server and one provider simulator, both started once in
// initTestCase, while init and cleanup rebuild the settings, engine and window around every slot
// so that no slot sees another's window or stored flags.
class TestSignInE2E : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    SipFixture sip_;
    // sim_ is built from dirs_.root(), so dirs_ must stay declared above it: members are
    // initialised in declaration order.
    test::ProviderSimProcess sim_{dirs_.root()};
    std::unique_ptr<DataProtection> protection_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<LinphonePhone> phone_;
    // The window gets raw pointers to the engine and the store, so it has to be destroyed first;
    // cleanup resets w_ before phone_, and store_ is declared after protection_, whose raw pointer
    // it holds.
    std::unique_ptr<TfrmMain> w_;
    // restartProgram only counts here, so a sign-out or refused registration shows up as this
    // number going from 0 to 1 instead of a new process.
    int restarts_ = 0;
    // Collects every text sent to the failure sink; slots that expect a clean run print the joined
    // texts when this is not empty.
    QStringList failures_;

    const MainView& v() const { return w_->view(); }
    QString status() const { return v().stbPanel->text(); }

    // `port` 0: any free port for our own SIP listener.
    void createWindow(int port = 0, const QString& networkInterface = {}) {
        // The engine settings are stored before the engine and window are created, which is how
        // the unusable-settings slot hands a taken port or a missing interface to the new window.
        PhoneConfig cfg;
        cfg.ListenPort = port;
        cfg.ActiveNetworkInterface = networkInterface;
        cfg.Store(Paths::DataFile("phoneCfg.ini"));
        LinphonePhone::Options options;
        options.storageDir = sip_.dir() + "/engine";
        options.audioServer = sip_.audioServer();
        options.registrationTimeoutMs = 3000;
        phone_ = std::make_unique<LinphonePhone>(options, nullptr);
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        // Launching other programs is turned into a no-op for the whole test.
        s.launchDetached = [](const QString&, const QStringList&) {};
        s.restartProgram = [this] { ++restarts_; };
        w_ = std::make_unique<TfrmMain>(s);
        w_->show();
    }

    // Each field gets focus, confirmed before its text goes in, because the fields show
    // placeholder text while unfocused (see signInFieldPlaceholders); focus then moves to chRM so
    // the last field is left before the button is clicked.
    void signIn(const QString& user, const QString& password) {
        for (auto [field, text] :
             {std::pair{v().edtUsername, user}, std::pair{v().edtPasswd, password}}) {
            field->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
            field->setText(text);
        }
        v().chRM->setFocus();
        v().btnLogin->click();
    }

private slots:
    void initTestCase() {
        // Installed once for the whole run; the lambda captures this, which lives as long as the
        // run.
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        QVERIFY2(sip_.startServer(), qPrintable(sip_.lastError()));
        QVERIFY2(sip_.startAudio(), qPrintable(sip_.lastError()));
        // 1001 carries the password the SIP server accepts, so it passes both the billing check
        // and registration.
        test::ProviderSimProcess::Account right{"1001", SipFixture::PasswordOf("1001")};
        // Known to the billing platform with a password the SIP server does not take.
        test::ProviderSimProcess::Account billingOnly{"1003", "billing-only"};
        sim_.setAccounts({right, billingOnly});
        QVERIFY2(sim_.start(), qPrintable(sim_.lastError()));
        // The provider settings go into the isolated config folder and name the fixture's SIP
        // host.
        sim_.writeProviderIni(dirs_.configDir(), sip_.serverHost());
    }

    void init() {
        // Deleting the settings file before the store is built gives every slot empty settings.
        QFile::remove(SettingsStore::DefaultFile());
        protection_ = std::make_unique<DataProtection>();
        store_ = std::make_unique<SettingsStore>(protection_.get());
        restarts_ = 0;
        failures_.clear();
        // A successful sign-in changes the global title, so it is set back before each window is
        // built.
        ApplicationTitle() = "Telvoro";
        createWindow();
    }

    void cleanup() {
        w_.reset();
        phone_.reset();
    }

    void signInRegistersWithTheServer() {
        signIn("1001", SipFixture::PasswordOf("1001"));
        QTRY_VERIFY_WITH_TIMEOUT(w_->session()->SignInDone(), 10000);
        QCOMPARE(w_->windowTitle(), QString("Vexim - 1001"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("Registration success: 200 OK"), 5000);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "error"), false);
        QVERIFY(w_->tray()->signOutAction()->isEnabled());
        QCOMPARE(restarts_, 0);
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));

        // Signing out after a successful sign-in calls restartProgram once and turns automatic
        // sign-in off.
        v().mnSignOut->trigger();
        QCOMPARE(restarts_, 1);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "SignMeAutomatically"), false);
    }

    // Stored network settings that cannot be used any more (the interface's address went
    // with a network change, another program took the port) must not keep the user from
    // signing in, and so from the settings: the engine listens elsewhere and says so.
    void unusableNetworkSettingsStillRegister_data() {
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<QString>("networkInterface");
        QTest::addColumn<QString>("notice");
        // 192.0.2.0/24 is for documentation: never an address of this machine.
        QTest::newRow("interface gone") << false << "192.0.2.55"
                                        << "Interface 192.0.2.55 is gone; using 127.0.0.1";
        // The %1 is filled in with the held port; the text stops at "using port " because the
        // engine picks the new port, so only this prefix is compared.
        QTest::newRow("port taken") << true << ""
                                    << "SIP port %1 is taken; using port ";
    }
    void unusableNetworkSettingsStillRegister() {
        QFETCH(bool, portTaken);
        QFETCH(QString, networkInterface);
        QFETCH(QString, notice);
        // If this address were local, the "interface gone" row would test nothing.
        QVERIFY(!QNetworkInterface::allAddresses().contains(QHostAddress("192.0.2.55")));
        // The socket stays bound until the slot ends, keeping the port taken while the engine
        // starts; DontShareAddress keeps the engine from binding the same port.
        QUdpSocket holder;
        if (portTaken) {
            const quint16 port = SipFixture::FreePort();
            QVERIFY(holder.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
            notice = notice.arg(port);
        }
        // The window from init was built with port 0 and no interface, so it is replaced by one
        // built with the unusable settings.
        w_.reset();
        phone_.reset();
        createWindow(portTaken ? holder.localPort() : 0, networkInterface);
        // Created before the sign-in so that the first registration report is counted.
        QSignalSpy registered(phone_.get(), &SipPhone::OnRegistered);
        signIn("1001", SipFixture::PasswordOf("1001"));
        QTRY_VERIFY2_WITH_TIMEOUT(w_->session()->SignInDone(), qPrintable(failures_.join('\n')),
                                  10000);
        QTRY_VERIFY2_WITH_TIMEOUT(status().startsWith(notice), qPrintable(status()), 5000);
        // The whole notice fits the status line.
        QVERIFY(v().stbPanel->x() + v().stbPanel->fontMetrics().horizontalAdvance(status()) <=
                v().stbMain->width());
        // Exactly one report, and it is the success text, so the fallback registers on its first
        // try.
        QCOMPARE(registered.count(), 1);
        QCOMPARE(registered.at(0).at(0).toString(), RegistrationSuccessText);
        QCOMPARE(restarts_, 0);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "error"), false);
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void wrongBillingPasswordIsRefused() {
        signIn("1001", "wrong");
        QTRY_VERIFY_WITH_TIMEOUT(v().pnErr->isVisible(), 10000);
        QCOMPARE(v().lblErr->text(),
                 QString("Sorry, the username or password you entered is incorrect."));
        // The billing refusal comes before any engine core is created.
        QVERIFY(!phone_->HasCore());
    }

    void wrongSipPasswordRestartsWithTheConnectionMessage() {
        // Set first so the slot can check that the refusal turns automatic sign-in off.
        store_->WriteBool(SettingsStore::SettingsKey, "SignMeAutomatically", true);
        signIn("1003", "billing-only");
        // Longer wait than the other slots, since the refusal comes from the SIP server after the
        // billing sign-in has passed.
        QTRY_COMPARE_WITH_TIMEOUT(restarts_, 1, 15000);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "error"), true);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "SignMeAutomatically"), false);
        QVERIFY(status() != "Registration success: 200 OK");
    }
};

QTEST_MAIN(TestSignInE2E)
#include "tst_signin_e2e.moc"
