// The sign-in session in the real window against the provider simulator on 127.0.0.1,
// with a scripted engine.
#include "account/SignInSession.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "shell/Tray.h"
#include "support/ProviderSimProcess.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "ui/calls/InCallTools.h"
#include "ui/calls/TfrmSoundVolume.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QtTest>

using namespace telvoro;

// Stands in for the desktop browser: initTestCase routes http and file URLs here, and
// QDesktopServices calls the handler by the method name "open", so it has to stay a slot.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The same window and provider simulator as the end-to-end test, but with a scripted engine whose
// recorded calls, committed configurations and forced failures (failOn) let each slot check
// exactly what the sign-in asked of the engine.
class TestSignInSession : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ProviderSimProcess sim_{dirs_.root()};
    // Taken from the running simulator; the opened URLs are compared against it.
    QString webBase_;
    std::unique_ptr<DataProtection> protection_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    int restarts_ = 0;
    QStringList failures_;
    // Must outlive its registration as URL handler; cleanupTestCase removes that registration.
    UrlCatcher urls_;

    const MainView& v() const { return w_->view(); }

    // Replaces the simulator's only account; slots change credit or version mid-run to see a
    // refreshed credit or the new-version stop, and init writes the defaults back.
    void writeAccounts(const QString& credit, const QString& version = "Vexim-1.0.4") {
        test::ProviderSimProcess::Account a;
        a.user = "1001";
        a.password = "demo1001";
        a.credit = credit;
        a.version = version;
        sim_.setAccounts({a});
    }

    // Number of account requests the simulator has received so far; slots compare differences
    // against it.
    int accountRequests() const { return sim_.accountRequests(); }

    // Unlike the end-to-end test, no engine settings file is written, since the scripted engine is
    // given directly.
    void createWindow() {
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        s.launchDetached = [](const QString&, const QStringList&) {};
        s.restartProgram = [this] { ++restarts_; };
        w_ = std::make_unique<TfrmMain>(s);
        w_->show();
    }

    // Leaves focus on chRM after every field, so each field has been left, and any placeholder
    // handling run, before the next step.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        field->setText(text);
        v().chRM->setFocus();
    }

    void signIn(const QString& user, const QString& password) {
        type(v().edtUsername, user);
        type(v().edtPasswd, password);
        v().btnLogin->click();
    }

    // Reads the settings file as JSON and skips the store, so the protected password can be
    // compared byte for byte; the store's section is looked up under the case-folded key, and an
    // unreadable file yields an empty array.
    QByteArray storedPasswd() const {
        QFile f(store_->file());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QByteArray::fromBase64(QJsonDocument::fromJson(f.readAll())
                                          .object()[SettingsStore::SettingsKey.toCaseFolded()]
                                          .toObject()["values"]
                                          .toObject()["passwd"]
                                          .toObject()["data"]
                                          .toString()
                                          .toLatin1());
    }

    void waitForSignedIn() {
        QTRY_VERIFY_WITH_TIMEOUT(w_->session()->SignInDone(), 10000);
        QVERIFY(w_->isVisible());
    }

private slots:
    void initTestCase() {
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        // Written before start so the simulator comes up with the account already known.
        writeAccounts("12.3456");
        QVERIFY2(sim_.start(), qPrintable(sim_.lastError()));
        webBase_ = sim_.webBase();
        // The scripted engine gets this server name in its committed configuration;
        // providerTlsReachesTheEngine checks it there.
        sim_.writeProviderIni(dirs_.configDir(), "127.0.0.1:5999");
        // http and file URLs are routed to urls_, so opening a page only records it.
        QDesktopServices::setUrlHandler("http", &urls_, "open");
        QDesktopServices::setUrlHandler("file", &urls_, "open");
    }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("file");
    }

    void init() {
        QFile::remove(SettingsStore::DefaultFile());
        protection_ = std::make_unique<DataProtection>();
        store_ = std::make_unique<SettingsStore>(protection_.get());
        phone_ = std::make_unique<test::ScriptedPhone>();
        restarts_ = 0;
        failures_.clear();
        urls_.urls.clear();
        // Slots change the account's credit and version, so the defaults are written back each
        // time.
        writeAccounts("12.3456");
        ApplicationTitle() = "Telvoro";
        // The slots compare English texts, so the language is fixed before the window is built.
        CurrentLanguage() = EnglishLanguage;
        createWindow();
    }

    // Only the window goes here; init replaces the engine, store and protection.
    void cleanup() { w_.reset(); }

    // A focused field shows what was typed; once it is emptied and left, it shows "Password..." in
    // normal echo mode and in grey instead of masked text.
    void signInFieldPlaceholders() {
        type(v().edtPasswd, "secret");
        QCOMPARE(v().edtPasswd->echoMode(), QLineEdit::Password);
        v().edtPasswd->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtPasswd));
        QCOMPARE(v().edtPasswd->text(), QString("secret"));
        v().edtPasswd->clear();
        v().chRM->setFocus();
        QTRY_COMPARE(v().edtPasswd->text(), QString("Password..."));
        QCOMPARE(v().edtPasswd->echoMode(), QLineEdit::Normal);
        QCOMPARE(v().edtPasswd->palette().color(QPalette::Text), QColor(103, 103, 103));
    }

    // The click shows the waiting panel at once and stores the remembered sign-in before any reply
    // arrives.
    void acceptedSignInRegistersAndOpensSignedInView() {
        signIn("1001", "demo1001");
        QVERIFY(v().pnWt->isVisible());
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "RememberMe"), true);
        QCOMPARE(store_->ReadText(SettingsStore::SettingsKey, "Usrname"), QString("1001"));
        QCOMPARE(store_->ReadProtected(SettingsStore::SettingsKey, "Passwd"), QString("demo1001"));
        waitForSignedIn();
        QCOMPARE(w_->windowTitle(), QString("Vexim - 1001"));
        QCOMPARE(ApplicationTitle(), QString("Vexim - 1001"));
        QCOMPARE(v().lblName->text(), QString("Ana Lima"));
        // The credit 12.3456 is shown as 12.34: two decimals are kept without rounding up, while
        // creditRefresh shows 7.5 without padding.
        QCOMPARE(v().lblCredit->text(), QString("EUR 12.34"));
        // The credit grows to the left from the end of its box; the name stops short of it.
        QCOMPARE(v().lblCredit->geometry().right() + 1, 248 + 52);
        QVERIFY(v().lblName->geometry().right() < v().lblCredit->x());
        QVERIFY(w_->tray()->signOutAction()->isEnabled());
        // Order kept by the session: two configuration commits, then the engine start, then both
        // volumes at the default 50.
        QCOMPARE(phone_->calls, QStringList({"CommitConfig", "CommitConfig", "StartEngine",
                                             "SetSpeakerVolume(50)", "SetMicrophoneVolume(50)"}));
        // The last committed configuration is the one the engine was started with.
        const PhoneConfig& c = phone_->committed.last();
        QCOMPARE(c.ServerHost, QString("127.0.0.1:5999"));
        QCOMPARE(c.AccountUser, QString("1001"));
        QCOMPARE(c.AccountPassword, QString("demo1001"));
        QCOMPARE(c.RegistrationValue, 120);
        QVERIFY(!c.Security.tls);
        QVERIFY(c.Security.trustedCertificates.isEmpty());
        QCOMPARE(w_->findChild<QLabel*>("stbMainPanel")->text(), QString("Initializing..."));
        QVERIFY(failures_.isEmpty());

        // Only this exact text counts as a registration: the status line shows it and no restart
        // happens.
        emit phone_->OnRegistered("Registration success: 200 OK");
        QCOMPARE(w_->findChild<QLabel*>("stbMainPanel")->text(),
                 QString("Registration success: 200 OK"));
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "error"), false);
        QCOMPARE(restarts_, 0);
        // Any other text, even the same in another case, restarts without automatic sign-in.
        store_->WriteBool(SettingsStore::SettingsKey, "SignMeAutomatically", true);
        emit phone_->OnRegistered("registration success: 200 ok");
        QCOMPARE(restarts_, 1);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "error"), true);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "SignMeAutomatically"), false);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "errorUntrustedServer"), false);
        // A server the engine does not trust is remembered for the next start's message.
        emit phone_->OnRegistered(SecureConnectionFailedStart + "sip.example.test:5061. Its "
                                                                "certificate is not trusted");
        QCOMPARE(restarts_, 2);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "errorUntrustedServer"), true);
    }

    // A reply that comes before anything built the signed-in view (the request went without
    // the button) has the view built, once, before it fills it.
    void replyBeforeTheSignedInViewIsBuilt() {
        // Text set without focus and SignIn called directly, so the button's path, which builds
        // the signed-in view, is not taken.
        w_->findChild<QLineEdit*>("edtUsername")->setText("1001");
        w_->findChild<QLineEdit*>("edtPasswd")->setText("demo1001");
        w_->session()->SignIn();
        QVERIFY(!w_->findChild<QWidget*>("pnMain"));
        waitForSignedIn();
        // Built once when the reply comes, not twice.
        QCOMPARE(w_->findChildren<QWidget*>("pnMain").size(), 1);
        QCOMPARE(w_->findChild<QLabel*>("lblName")->text(), QString("Ana Lima"));
        QCOMPARE(phone_->calls.mid(0, 3),
                 QStringList({"CommitConfig", "CommitConfig", "StartEngine"}));
    }

    // The sign-in gives the engine the levels the sound-volume window shows.
    void signInPassesTheVolumeBars() {
        // The levels are set in the sound-volume window before any sign-in.
        w_->tools()->btnSoundClick();
        w_->tools()->soundVolume()->SoundVolumeBar()->setValue(30);
        w_->tools()->soundVolume()->RecordVolumeBar()->setValue(70);
        // Closed, the window still holds the levels.
        w_->tools()->soundVolume()->close();
        // The main window must be active again, or the typing in signIn would not reach its
        // fields.
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        phone_->calls.clear();
        signIn("1001", "demo1001");
        waitForSignedIn();
        QVERIFY(phone_->calls.contains("SetSpeakerVolume(30)"));
        QVERIFY(phone_->calls.contains("SetMicrophoneVolume(70)"));
    }

    // An engine that cannot start never reports a registration: the user sees why, back on
    // the sign-in panel, instead of "Initializing..." for ever.
    void failedEngineStartReturnsToSignIn() {
        // Makes the scripted StartEngine fail, which the session reports as "StartEngine failed"
        // through the failure sink.
        phone_->failOn = {"StartEngine"};
        signIn("1001", "demo1001");
        QTRY_COMPARE_WITH_TIMEOUT(failures_, QStringList{"StartEngine failed"}, 10000);
        QVERIFY(v().pnLogin->isVisible());
        QVERIFY(!v().pnWt->isVisible());
        QVERIFY(w_->isVisible());
        // The timer that would show the signed-in view is stopped, so it does not fire later over
        // the sign-in panel.
        QVERIFY(!w_->session()->timer("timerSHWpnMain")->isActive());
        QVERIFY(!w_->session()->SignInDone());
        // No volume is set, since volumes follow a successful engine start.
        QVERIFY(!phone_->calls.contains("SetSpeakerVolume(50)"));
    }

    // Return pressed again while the sign-in waits arms nothing anew: the request goes a
    // second after the first press.
    void repeatedReturnDoesNotPostponeTheRequest() {
        // The click starts timerWt, which sends the request about a second later.
        signIn("1001", "demo1001");
        QTimer* timerWt = w_->session()->timer("timerWt");
        QVERIFY(timerWt->isActive());
        QTest::qWait(600);
        // 600 ms after the click, Return is pressed again.
        w_->EnterAction();
        QVERIFY(timerWt->isActive());
        // Restarted, it would have a whole second left.
        QVERIFY2(timerWt->remainingTime() < 800,
                 qPrintable(QString::number(timerWt->remainingTime())));
        waitForSignedIn();
    }

    void rejectedSignIn_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "1001"
                                        << "nope";
        // Null strings mean nothing is typed and the button is clicked over the placeholder texts.
        QTest::newRow("untouched fields") << QString() << QString();
    }
    void rejectedSignIn() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        if (!user.isNull())
            signIn(user, password);
        else
            v().btnLogin->click();
        QTRY_VERIFY_WITH_TIMEOUT(v().pnErr->isVisible(), 10000);
        QCOMPARE(v().lblErr->text(),
                 QString("Sorry, the username or password you entered is incorrect."));
        QVERIFY(!v().pnWt->isVisible());
        // A refused sign-in never starts the engine.
        QVERIFY(!phone_->calls.contains("StartEngine"));
        QVERIFY(!w_->session()->SignInDone());
    }

    // The provider's TLS settings go to the engine together with its server.
    void providerTlsReachesTheEngine() {
        // An empty authorities file is enough, since the scripted engine only receives its path.
        const QString authorities = dirs_.configDir() + "/provider-ca.pem";
        QFile ca(authorities);
        QVERIFY(ca.open(QIODevice::WriteOnly));
        ca.close();
        QFile provider(dirs_.configDir() + "/Telvoro/provider.ini");
        QVERIFY(provider.open(QIODevice::Append));
        provider.write("SipTransport=tls\nSipTrustedCertificates=" + authorities.toUtf8() + '\n');
        provider.close();
        // The window from init was built before the TLS lines were added, so a new one is built to
        // read them.
        createWindow();
        signIn("1001", "demo1001");
        waitForSignedIn();
        // Writes the provider settings back so later slots see plain transport.
        sim_.writeProviderIni(dirs_.configDir(), "127.0.0.1:5999");
        const PhoneConfig& c = phone_->committed.last();
        QCOMPARE(c.ServerHost, QString("127.0.0.1:5999"));
        QVERIFY(c.Security.tls);
        QCOMPARE(c.Security.trustedCertificates, authorities);
    }

    void serverDownShowsOneMessageAtOnce() {
        QFile provider(dirs_.configDir() + "/Telvoro/provider.ini");
        QVERIFY(provider.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The web address points to a loopback port where the sign-in cannot reach the simulator.
        provider.write("[Provider]\nSipHost=127.0.0.1:5999\nWebBase=http://127.0.0.1:9/\n");
        provider.close();
        createWindow();
        QElapsedTimer t;
        t.start();
        signIn("1001", "demo1001");
        QTRY_VERIFY_WITH_TIMEOUT(v().pnErr->isVisible(), 5000);
        // The error must show within 3 s, well inside the 5 s wait.
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(v().lblErr->text(),
                 QString("We're sorry, We have a problem with connect to our server."));
        v().pnErr->hide();
        // After the message is hidden, waiting 4.5 s shows that no second message follows.
        QTest::qWait(4500);
        QVERIFY(!v().pnErr->isVisible());
        // Puts the working provider settings back for the later slots.
        sim_.writeProviderIni(dirs_.configDir(), "127.0.0.1:5999");
    }

    void creditRefreshOnceForTwoClicksThenLabelUpdates() {
        signIn("1001", "demo1001");
        waitForSignedIn();
        const int before = accountRequests();
        // New credit on the simulator; only a refresh request can bring it to the label.
        writeAccounts("7.5");
        QTest::mouseClick(v().lblCredit, Qt::LeftButton);
        QTest::mouseClick(v().lblCredit, Qt::LeftButton);
        // Two clicks give one request.
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests(), before + 1, 3000);
        QTest::qWait(1500);
        // Still one request after 1.5 s more, so the second click did not queue another.
        QCOMPARE(accountRequests(), before + 1);
        // The label keeps the old credit at first, then changes to the new one, while the name
        // stays.
        QCOMPARE(v().lblCredit->text(), QString("EUR 12.34"));
        QTRY_COMPARE_WITH_TIMEOUT(v().lblCredit->text(), QString("EUR 7.5"), 5000);
        QCOMPARE(v().lblName->text(), QString("Ana Lima"));
    }

    void newVersionStopsTheSignIn() {
        // A version other than the default stops the sign-in with the update offer.
        writeAccounts("1", "Vexim-1.0.5");
        signIn("1001", "demo1001");
        QTRY_VERIFY_WITH_TIMEOUT(v().IUpdate->isVisible(), 10000);
        QCOMPARE(v().lblErr->text(), QString("New version available, please updade now"));
        // The sign-in counts as done, yet the engine is never started.
        QVERIFY(w_->session()->SignInDone());
        QVERIFY(!phone_->calls.contains("StartEngine"));
        QTest::mouseClick(v().IUpdate, Qt::LeftButton);
        // Clicking the offer opens the download page under the simulator's web address.
        QCOMPARE(urls_.urls.value(0), QUrl(webBase_ + "quandra/softphone.exe"));
    }

    void signOutRestartsWithoutAutomaticSignIn() {
        // Disabled in the tray until signed in.
        w_->tray()->signOutAction()->trigger();
        QCOMPARE(restarts_, 0);
        store_->WriteBool(SettingsStore::SettingsKey, "SignMeAutomatically", true);
        // The menu entry restarts and turns automatic sign-in off.
        v().mnSignOut->trigger();
        QCOMPARE(restarts_, 1);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "SignMeAutomatically"), false);
        // Enabled by hand, the tray entry restarts as well.
        w_->tray()->signOutAction()->setEnabled(true);
        w_->tray()->signOutAction()->trigger();
        QCOMPARE(restarts_, 2);
    }

    void rememberedPasswordKeptWhileKeyUnavailable_data() {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("automatic sign-in") << true;
        QTest::newRow("password typed") << false;
    }
    void rememberedPasswordKeptWhileKeyUnavailable() {
        QFETCH(bool, automatic);
        // The old window is dropped before the stored values change, and is rebuilt below on the
        // new store.
        w_.reset();
        const QString key = SettingsStore::SettingsKey;
        store_->WriteBool(key, "RememberMe", true);
        store_->WriteBool(key, "SignMeAutomatically", automatic);
        store_->WriteText(key, "Usrname", "1001");
        store_->WriteProtected(key, "Passwd", "demo1001");
        // The raw protected value as stored; the slot later checks that nothing rewrote it.
        const QByteArray blob = storedPasswd();
        QVERIFY(blob.startsWith("v1:"));
        // Makes the protection key file unreadable while this object lives, and the new protection
        // and store are built under that condition.
        test::UnreadableFile unreadable(dirs_.dataDir() + "/protection.key");
        protection_ = std::make_unique<DataProtection>();
        store_ = std::make_unique<SettingsStore>(protection_.get());
        createWindow();
        // With automatic sign-in the window signs in by itself; otherwise the password field is
        // empty, shows its placeholder, and the user types.
        if (!automatic) {
            QCOMPARE(v().edtPasswd->text(), QString("Password..."));
            QCOMPARE(v().edtPasswd->echoMode(), QLineEdit::Normal);
            signIn("1001", "demo1001");
        }
        // The sign-in goes on; the password stays as it was stored. The user learns why it
        // was not filled in.
        QVERIFY(v().pnWt->isVisible());
        QCOMPARE(storedPasswd(), blob);
        // One failure that names the key file tells the user why the password was not filled in.
        QCOMPARE(failures_.size(), 1);
        QVERIFY2(failures_[0].contains(dirs_.dataDir() + "/protection.key"),
                 qPrintable(failures_[0]));
        if (!automatic)
            waitForSignedIn();
        QCOMPARE(storedPasswd(), blob);
    }

    void webPanelUsesTheRememberedSignIn() {
        // A space and an ampersand show the user name percent-encoded in the panel address: "a
        // b&c" becomes a%20b%26c.
        store_->WriteText(SettingsStore::SettingsKey, "Usrname", "a b&c");
        store_->WriteProtected(SettingsStore::SettingsKey, "Passwd", "pw");
        v().btnUserPanel->click();
        // The browser gets a private page that forwards to the panel's address.
        QCOMPARE(urls_.urls.size(), 1);
        QVERIFY(urls_.urls[0].isLocalFile());
        QFile page(urls_.urls[0].toLocalFile());
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The page forwards through a content="0;url=..." attribute; its &amp; entities are turned
        // back into & before the address is parsed.
        const auto forward = QRegularExpression("content=\"0;url=([^\"]*)\"")
                                 .match(QString::fromUtf8(page.readAll()));
        QVERIFY(forward.hasMatch());
        const QUrl panel = QUrl::fromEncoded(forward.captured(1).replace("&amp;", "&").toUtf8());
        QVERIFY(panel.toString(QUrl::FullyEncoded).startsWith(webBase_));
        QVERIFY(panel.toString(QUrl::FullyEncoded).contains("user=a%20b%26c&password="));
        // The password is sent as the upper-case hex MD5 of the stored password, not as plain
        // text.
        QVERIFY(panel.toString().endsWith(
            QCryptographicHash::hash("pw", QCryptographicHash::Md5).toHex().toUpper()));
        QTest::mouseClick(v().lSignUp, Qt::LeftButton);
        // The sign-up link is the second URL opened, after the forwarding page.
        QCOMPARE(urls_.urls.value(1), QUrl(webBase_ + "quandra/index.php/signup/add"));
    }
};

QTEST_MAIN(TestSignInSession)
#include "tst_signinsession.moc"
