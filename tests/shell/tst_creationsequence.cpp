// The main window's creation sequence against a scripted engine and a private store.
#include "data/LocalData.h"
#include "shell/ConfirmExitDialog.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/Paths.h"
#include "shell/ProviderSettings.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using namespace telvoro;

// Each test builds a TfrmMain over the DataProtection, SettingsStore and ScriptedPhone that init()
// makes anew, so no test sees the store, engine configuration or script folder of another.
// Failures go to failures_ and detached launches to launched_, so a test can compare them without
// any box or process being opened.
class TestCreationSequence : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    // store_ is handed this object's raw pointer, so wherever protection_ is replaced, store_ is
    // replaced right after it and made over the new one.
    std::unique_ptr<DataProtection> protection_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    // Filled by the failure sink set in initTestCase and emptied in init; tests compare its size,
    // order and text, so every report a start makes counts.
    QStringList failures_;
    // One entry per detached launch: the program followed by its arguments, as
    // firstRunRequestsScriptOnce compares them.
    QList<QStringList> launched_;

    // The engine configuration file the window loads and writes; init removes it, so a test starts
    // without one unless it stores its own.
    QString cfgPath() const { return Paths::DataFile("phoneCfg.ini"); }
    QString scriptDir() const { return dirs_.root() + "/bin"; }

    // Builds only the window's sign-in stage: BuildSignedInView is not called, so as
    // signedInViewWaitsForTheSignIn shows, the engine sees no CommitConfig until a sign-in. The
    // services point at this test's phone and store, a script folder under the isolated root and a
    // launcher that records instead of starting anything.
    std::unique_ptr<TfrmMain> createSignInWindow() {
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        s.scriptDir = scriptDir();
        // With "/bin/true" as pkexec, the first-run launch appears in launched_ as {"/bin/true",
        // script path}.
        s.pkexec = "/bin/true";
        s.launchDetached = [this](const QString& program, const QStringList& args) {
            launched_.append(QStringList{program} + args);
        };
        return std::make_unique<TfrmMain>(s);
    }

    // With the steps that wait for the signed-in view run, as after the first paint.
    std::unique_ptr<TfrmMain> createWindow() {
        // Runs the signed-in view's steps right away, so tests that use this helper need no show,
        // paint or click.
        auto w = createSignInWindow();
        w->BuildSignedInView();
        return w;
    }

    // A file that cannot be opened reads as empty, so a missing file and an empty one compare
    // equal.
    static QByteArray fileContent(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase() {
        // Collecting failures instead of showing them keeps modal boxes out of every test;
        // failureBoxDoesNotBlock clears this sink for its own check and puts it back.
        SetFailureSink([this](const QString& text) { failures_.append(text); });
    }

    // Runs before every test and every data row, so each row starts from an empty store, no engine
    // configuration and no script folder.
    void init() {
        // The file goes before store_ is rebuilt, so the new store cannot start from a previous
        // test's values.
        QFile::remove(SettingsStore::DefaultFile());
        QFile::remove(cfgPath());
        QDir(scriptDir()).removeRecursively();
        // The default DataProtection uses the key file that rememberedPassword makes unreadable or
        // removes in the isolated data folder.
        protection_ = std::make_unique<DataProtection>();
        store_ = std::make_unique<SettingsStore>(protection_.get());
        phone_ = std::make_unique<test::ScriptedPhone>();
        failures_.clear();
        launched_.clear();
        // rememberedSignIn switches the language to Spanish, so it is set back before each test.
        CurrentLanguage() = EnglishLanguage;
    }

    // With no configuration file the start commits twice, per the expected call list, and the file
    // that results holds the defaults shown here.
    void missingEngineConfigurationWritesDefaults() {
        auto w = createWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
        QCOMPARE(phone_->calls, QStringList({"CommitConfig", "CommitConfig"}));
        PhoneConfig stored;
        QCOMPARE(stored.Load(cfgPath()), 1);
        QCOMPARE(stored.ListenPort, 5060);
        QCOMPARE(stored.FirstRunOption, 1);
        // The selected codecs joined with '|' plus a trailing '|' give the same form
        // DefaultCodecOrder returns, e.g. {"GSM"} gives "GSM|", the form SetCodecOrder takes
        // below.
        QCOMPARE(stored.SelectedCodecs().join('|') + '|', PhoneConfig::DefaultCodecOrder());
        // The identification reaches the engine but not the file.
        QCOMPARE(phone_->config.ClientIdText, QString("Vexim-1.0.4"));
        QVERIFY(!fileContent(cfgPath()).contains("Vexim"));
    }

    // A stored configuration keeps its port and auto-answer but loses its codec order to the
    // default, and one CommitConfig is made instead of the two for a missing file.
    void storedCodecOrderIsReplacedByDefault() {
        PhoneConfig custom;
        custom.ListenPort = 5077;
        custom.AutoAnswerEnabled = true;
        custom.SetCodecOrder("GSM|", 0);
        custom.Store(cfgPath());
        auto w = createWindow();
        QCOMPARE(phone_->calls, QStringList({"CommitConfig"}));
        PhoneConfig stored;
        stored.Load(cfgPath());
        QCOMPARE(stored.ListenPort, 5077);
        QCOMPARE(stored.SelectedCodecs().join('|') + '|', PhoneConfig::DefaultCodecOrder());
        QCOMPARE(w->AutoAnswer(), true);
    }

    // A start that finds the file as it would write it leaves the file in place.
    void unchangedEngineConfigurationIsNotReplaced() {
        // The first start writes the file and reset() ends that window before the second start
        // reads it.
        createWindow().reset();
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(cfgPath()).constData(), &before), 0);
        const QByteArray content = fileContent(cfgPath());
        createWindow().reset();
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(cfgPath()).constData(), &after), 0);
        // An equal inode shows the file was neither replaced by another file nor deleted and made
        // again; equal content shows it was not rewritten either.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(fileContent(cfgPath()), content);
    }

    // An empty register.sh is enough for the first start to launch it; the FirstRun value that
    // start writes keeps the second start from launching again.
    void firstRunRequestsScriptOnce() {
        QDir().mkpath(scriptDir());
        QFile script(scriptDir() + "/register.sh");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        createWindow();
        QCOMPARE(launched_.size(), 1);
        QCOMPARE(launched_[0], QStringList({"/bin/true", scriptDir() + "/register.sh"}));
        QVERIFY(store_->ReadBool(SettingsStore::RootKey, "FirstRun"));
        createWindow();
        QCOMPARE(launched_.size(), 1);
    }

    // Without a script nothing is launched, yet the first start still records FirstRun and leaves
    // the settings key in the store.
    void firstRunWithoutScriptStillMarksDone() {
        createWindow();
        QVERIFY(launched_.isEmpty());
        QVERIFY(store_->ValueExists(SettingsStore::RootKey, "FirstRun"));
        QVERIFY(store_->KeyExists(SettingsStore::SettingsKey));
    }

    // A rememberMe of -1 leaves RememberMe unwritten. The rows trace the rules: without
    // RememberMe, chRM is checked but neither chSignMe nor the stored user name takes effect;
    // RememberMe false leaves both boxes clear; RememberMe true fills in "alice" and Spanish, and
    // chSignMe follows SignMeAutomatically only then.
    void rememberedSignIn_data() {
        QTest::addColumn<int>("rememberMe"); // -1 absent
        QTest::addColumn<bool>("signMe");
        QTest::addColumn<bool>("expectChRM");
        QTest::addColumn<bool>("expectSignMe");
        QTest::addColumn<QString>("expectUser");
        QTest::addColumn<QString>("expectLang");
        QTest::newRow("absent") << -1 << true << true << false << "Username..."
                                << "English (English)";
        QTest::newRow("false") << 0 << false << false << false << "Username..."
                               << "English (English)";
        QTest::newRow("true") << 1 << false << true << false << "alice"
                              << "Spanish";
        QTest::newRow("true, automatic") << 1 << true << true << true << "alice"
                                         << "Spanish";
    }
    // The password field shows "pw" masked only when chRM is checked and RememberMe was stored as
    // 1; the "absent" row has chRM checked but no stored value, so it keeps the unmasked
    // "Password..." placeholder.
    void rememberedSignIn() {
        QFETCH(int, rememberMe);
        QFETCH(bool, signMe);
        QFETCH(bool, expectChRM);
        QFETCH(bool, expectSignMe);
        QFETCH(QString, expectUser);
        QFETCH(QString, expectLang);
        const QString key = SettingsStore::SettingsKey;
        if (rememberMe >= 0)
            store_->WriteBool(key, "RememberMe", rememberMe);
        store_->WriteBool(key, "SignMeAutomatically", signMe);
        store_->WriteText(key, "Usrname", "alice");
        store_->WriteProtected(key, "Passwd", "pw");
        store_->WriteText(key, "DefaultLang", "Spanish");

        auto w = createWindow();
        auto* btnLogin = w->findChild<QPushButton*>("btnLogin");
        QCOMPARE(w->findChild<QCheckBox*>("chRM")->isChecked(), expectChRM);
        QCOMPARE(w->findChild<QCheckBox*>("chSignMe")->isChecked(), expectSignMe);
        QCOMPARE(w->findChild<QLineEdit*>("edtUsername")->text(), expectUser);
        auto* passwd = w->findChild<QLineEdit*>("edtPasswd");
        QCOMPARE(passwd->text(),
                 expectChRM && rememberMe == 1 ? QString("pw") : QString("Password..."));
        QCOMPARE(passwd->echoMode() == QLineEdit::Password, expectChRM && rememberMe == 1);
        // DefaultLang reaches both the label and CurrentLanguage only in the rows where RememberMe
        // is true; elsewhere English stays.
        QCOMPARE(w->findChild<QLabel*>("lblLang")->text(), expectLang);
        QCOMPARE(CurrentLanguage(), expectLang);
        QVERIFY(btnLogin);
        QVERIFY(failures_.isEmpty());
    }

    // Each row leaves the key in a different state before the store is rebuilt, and gives the
    // password field's expected text and masking for that state.
    void rememberedPassword_data() {
        // "readable", "key unavailable" (key file unreadable), "key lost" (key file gone).
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expectText");
        QTest::addColumn<bool>("expectMasked");
        QTest::newRow("readable") << "readable"
                                  << "pw" << true;
        // Left on its placeholder, so no sign-in writes it back.
        QTest::newRow("key unavailable for now") << "key unavailable"
                                                 << "Password..." << false;
        QTest::newRow("key lost") << "key lost"
                                  << "" << true;
    }
    void rememberedPassword() {
        QFETCH(QString, key);
        QFETCH(QString, expectText);
        QFETCH(bool, expectMasked);
        store_->WriteBool(SettingsStore::SettingsKey, "RememberMe", true);
        store_->WriteProtected(SettingsStore::SettingsKey, "Passwd", "pw");
        // The default DataProtection keeps its key in this file of the isolated data folder.
        const QString keyFile = dirs_.dataDir() + "/protection.key";
        std::unique_ptr<test::UnreadableFile> unreadable;
        if (key == "key unavailable")
            unreadable = std::make_unique<test::UnreadableFile>(keyFile);
        if (key == "key lost")
            QVERIFY(QFile::remove(keyFile));
        // Both objects are rebuilt after the key file was made unreadable or removed, so the new
        // DataProtection meets the key in that state; store_ is rebuilt with it because it holds
        // protection_'s pointer.
        protection_ = std::make_unique<DataProtection>();
        store_ = std::make_unique<SettingsStore>(protection_.get());

        auto w = createWindow();
        auto* passwd = w->findChild<QLineEdit*>("edtPasswd");
        QCOMPARE(passwd->text(), expectText);
        QCOMPARE(passwd->echoMode() == QLineEdit::Password, expectMasked);
        // Masked text is black and the placeholder grey (103, 103, 103); the user name field stays
        // black in every row.
        QCOMPARE(passwd->palette().color(QPalette::Text),
                 expectMasked ? QColor(Qt::black) : QColor(103, 103, 103));
        QCOMPARE(w->findChild<QLineEdit*>("edtUsername")->palette().color(QPalette::Text),
                 QColor(Qt::black));
        // A key file that cannot be used is named to the user.
        QCOMPARE(failures_.size(), key == "key unavailable" ? 1 : 0);
        // The reported text must name the key file, so the user knows which file to mend.
        if (!failures_.isEmpty())
            QVERIFY2(failures_[0].contains(keyFile), qPrintable(failures_[0]));
    }

    // The proxy password is stored protected while the key is readable, then the key file is made
    // unreadable. The engine then receives an empty ProxyPass, yet the ProxyPass line in the file
    // stays byte for byte, so the start does not write the empty value over the protected one.
    void proxyPasswordSurvivesStartWhileKeyUnavailable() {
        PhoneConfig stored;
        // This configuration only needs to protect, so no unprotect function is given.
        stored.setProtection([this](const QString& t) { return protection_->Protect(t); }, {});
        stored.ProxyPass = "pp";
        stored.Store(cfgPath());
        const QByteArray before = fileContent(cfgPath());
        test::UnreadableFile unreadable(dirs_.dataDir() + "/protection.key");
        DataProtection protection;
        // As the program wires it.
        phone_->GetConfiguration().setProtection(
            [&protection](const QString& text) { return protection.Protect(text); },
            [&protection](const QByteArray& blob) {
                // A blob the key cannot open becomes an empty text, the ProxyPass the engine is
                // expected to get.
                return protection.Unprotect(blob).value_or(QString());
            });
        auto w = createWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
        QCOMPARE(phone_->config.ProxyPass, QString());
        const QByteArray after = fileContent(cfgPath());
        // Cuts from "\nProxyPass=" up to the next newline, e.g. "\nProxyPass=v1:abc\nX=1" gives
        // "\nProxyPass=v1:abc"; a last line without a newline runs to the end, as QByteArray::mid
        // does for a negative length.
        const auto proxyPass = [](const QByteArray& ini) {
            const qsizetype at = ini.indexOf("\nProxyPass=");
            return ini.mid(at, ini.indexOf('\n', at + 1) - at);
        };
        // The "v1:" prefix shows the password was stored in protected form, so the comparison
        // below checks that form survived.
        QVERIFY(proxyPass(before).startsWith("\nProxyPass=v1:"));
        QCOMPARE(proxyPass(after), proxyPass(before));
    }

    // Rows: the strip shows only when error was stored true, and errorUntrustedServer then picks
    // the certificate text over the connection text; with error false or absent the untrusted flag
    // shows nothing.
    void storedErrorShowsStrip_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("untrustedServer");
        QTest::addColumn<QString>("shown"); // the strip's text; empty: no strip
        const QString connection = "We're sorry, We have a problem with connect to our server.";
        QTest::newRow("absent") << -1 << false << "";
        QTest::newRow("false") << 0 << false << "";
        QTest::newRow("true") << 1 << false << connection;
        QTest::newRow("true, server not trusted")
            << 1 << true << "The SIP server's certificate could not be verified.";
        QTest::newRow("false, server not trusted before") << 0 << true << "";
    }
    void storedErrorShowsStrip() {
        QFETCH(int, error);
        QFETCH(bool, untrustedServer);
        QFETCH(QString, shown);
        if (error >= 0)
            store_->WriteBool(SettingsStore::SettingsKey, "error", error);
        store_->WriteBool(SettingsStore::SettingsKey, "errorUntrustedServer", untrustedServer);
        auto w = createWindow();
        auto* strip = w->findChild<QWidget*>("pnErr");
        // isVisibleTo compares against the window, which is never shown here, so plain isVisible
        // would be false in every row.
        QCOMPARE(strip->isVisibleTo(w.get()), !shown.isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(w->findChild<QLabel*>("lblErr")->text(), shown);
        // The value itself is left as it was.
        QCOMPARE(store_->ValueExists(SettingsStore::SettingsKey, "error"), error >= 0);
    }

    // A database the program cannot use costs the lists only: the engine configuration, the
    // remembered and the automatic sign-in still run. A file that is no database is kept
    // aside and a new one is used.
    void unusableDatabaseSkipsOnlyTheLists_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("open");
        QTest::newRow("newer layout") << "newer"
                                      << "Use the newer version of the program" << false;
        QTest::newRow("not a database") << "text"
                                        << "was not a database file" << true;
    }
    // The "newer" row sets user_version 7 and expects the lists to stay closed; the "text" row
    // writes a non-database file and expects them open on a new database. Either way exactly one
    // failure is reported and the engine configuration, remembered user name and automatic sign-in
    // timer still run.
    void unusableDatabaseSkipsOnlyTheLists() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(bool, open);
        const QString file = Paths::DataFile("apn.mdb");
        if (kind == "newer") {
            // In its own block, so the Database object is gone before the window opens the same
            // file.
            Database db;
            db.Open(file);
            db.Execute("PRAGMA user_version=7");
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Name;Number\nAnna;0171\n");
        }
        const QString key = SettingsStore::SettingsKey;
        store_->WriteBool(key, "RememberMe", true);
        store_->WriteBool(key, "SignMeAutomatically", true);
        store_->WriteText(key, "Usrname", "alice");

        auto w = createWindow();
        QCOMPARE(failures_.size(), 1);
        QVERIFY2(failures_[0].contains(message), qPrintable(failures_[0]));
        QCOMPARE(w->localData().CaHist.IsOpen(), open);
        QCOMPARE(w->localData().PBK.IsOpen(), open);
        QCOMPARE(phone_->config.ClientIdText, QString("Vexim-1.0.4"));
        QCOMPARE(w->findChild<QLineEdit*>("edtUsername")->text(), QString("alice"));
        QVERIFY(w->findChild<QTimer*>("timerWt")->isActive());

        // The window goes first, so its lists let go of the files that are then deleted; init does
        // not remove apn.mdb or the copy kept aside, hence the pattern.
        w.reset();
        const QDir dir(Paths::DataDir());
        for (const QString& name : dir.entryList({"apn.mdb*"}, QDir::Files))
            QFile::remove(dir.filePath(name));
    }

    // The sign-in view's own steps come first; a failing step of the signed-in view's skips
    // the steps after it, the automatic sign-in included.
    void failingStepIsReportedAndLaterStepsSkipped() {
        // The stored error makes the strip show, and the remembered sign-in fills the user name
        // before the failing CommitConfig. Exactly one failure is reported, the client
        // identification is never set, and the automatic sign-in's timer and panel stay off.
        const QString key = SettingsStore::SettingsKey;
        store_->WriteBool(key, "error", true);
        store_->WriteBool(key, "RememberMe", true);
        store_->WriteBool(key, "SignMeAutomatically", true);
        store_->WriteText(key, "Usrname", "alice");
        phone_->failOn = {"CommitConfig"};
        auto w = createSignInWindow();
        QCOMPARE(failures_, QStringList({"CommitConfig failed"}));
        QVERIFY(phone_->config.ClientIdText.isEmpty());
        QVERIFY(w->findChild<QWidget*>("pnErr")->isVisibleTo(w.get()));
        QCOMPARE(w->findChild<QLineEdit*>("edtUsername")->text(), QString("alice"));
        QVERIFY(!w->findChild<QTimer*>("timerWt")->isActive());
        QVERIFY(!w->findChild<QWidget*>("pnWt")->isVisibleTo(w.get()));
    }

    // The start makes only the sign-in view; the first-run step follows the first paint, and
    // the signed-in view with its steps waits for the sign-in, which builds it once.
    void signedInViewWaitsForTheSignIn() {
        // FirstRun is absent right after construction; only the first paint, which QTRY_VERIFY
        // lets the event loop reach, writes it. The first click builds pnMain once and commits
        // twice; the second click adds neither a panel nor a call.
        auto w = createSignInWindow();
        QVERIFY(!store_->ValueExists(SettingsStore::RootKey, "FirstRun"));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTRY_VERIFY(store_->ValueExists(SettingsStore::RootKey, "FirstRun"));
        QVERIFY(!w->findChild<QWidget*>("pnMain"));
        QVERIFY(phone_->calls.isEmpty());
        w->findChild<QPushButton*>("btnLogin")->click();
        QCOMPARE(w->findChildren<QWidget*>("pnMain").size(), 1);
        QCOMPARE(phone_->calls, QStringList({"CommitConfig", "CommitConfig"}));
        QVERIFY(w->findChild<QTimer*>("timerWt")->isActive());
        w->findChild<QPushButton*>("btnLogin")->click();
        QCOMPARE(w->findChildren<QWidget*>("pnMain").size(), 1);
        QCOMPARE(phone_->calls.size(), 2);
    }

    // A sign-in before the first paint finds the first-run step done with the others.
    void signInBeforeTheFirstPaint() {
        // A click before any show still writes FirstRun along with the signed-in view's steps and
        // commits twice.
        auto w = createSignInWindow();
        w->findChild<QPushButton*>("btnLogin")->click();
        QCOMPARE(w->findChildren<QWidget*>("pnMain").size(), 1);
        QVERIFY(store_->ValueExists(SettingsStore::RootKey, "FirstRun"));
        QCOMPARE(phone_->calls, QStringList({"CommitConfig", "CommitConfig"}));
        QVERIFY(w->findChild<QTimer*>("timerWt")->isActive());
    }

    // The provider is known for the run even when an early step fails; a web address that
    // cannot be used is reported rather than replaced by another place, and so is a missing
    // provider.
    void providerSettingsReadFirst_data() {
        // A null QByteArray means no user provider.ini is written; the "none" row then expects the
        // missing provider to be reported.
        QTest::addColumn<QByteArray>("ini"); // the user's provider.ini; none when null
        QTest::addColumn<QString>("sipHost");
        QTest::addColumn<QString>("webBase");
        QTest::addColumn<QString>("problem");
        QTest::newRow("good") << QByteArray(
                                     "[Provider]\nSipHost=sip.test\nWebBase=http://web.test/")
                              << "sip.test"
                              << "http://web.test/"
                              << "";
        QTest::newRow("bad web address")
            << QByteArray("[Provider]\nSipHost=sip.test\nWebBase=ftp://web.test/") << "sip.test"
            << ""
            << "\"ftp://web.test/\"";
        QTest::newRow("none") << QByteArray() << ""
                              << ""
                              << "No provider is configured.";
    }
    void providerSettingsReadFirst() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, sipHost);
        QFETCH(QString, webBase);
        QFETCH(QString, problem);
        const QString path = ProviderSettings::UserFile();
        // init does not remove this file, so each row deletes the previous row's copy first.
        QFile::remove(path);
        if (!ini.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        // With CommitConfig failing, the provider values checked below show they were read before
        // that step.
        phone_->failOn = {"CommitConfig"};
        auto w = createWindow();
        // The provider file is spoiled after the window exists, so the values compared next must
        // be the ones read at the start.
        dirs_.writeDeadProvider();
        QCOMPARE(w->ProviderSipHost(), sipHost);
        QCOMPARE(w->ProviderWebBase(), webBase);
        // One failure is the CommitConfig one; a provider problem adds a second, reported first,
        // which is why first() and last() are checked apart.
        QCOMPARE(failures_.size(), problem.isEmpty() ? 1 : 2);
        if (!problem.isEmpty())
            QVERIFY2(failures_.first().contains(problem), qPrintable(failures_.first()));
        QCOMPARE(failures_.last(), QString("CommitConfig failed"));
    }

    // A failure opens its box from the event loop: the code that reported it runs on.
    void failureBoxDoesNotBlock() {
        // With no sink, ShowFailure opens a real QMessageBox. The timer accepts any visible box
        // every 10 ms and records its text, title and icon. text is still empty when ShowFailure
        // returns, which shows the box came later from the event loop; the sink is put back before
        // the checks so later tests collect failures again.
        SetFailureSink({});
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    text = box->text();
                    title = box->windowTitle();
                    icon = box->icon();
                    box->accept();
                }
            }
        });
        closer.start(10);
        ShowFailure("The SIP engine cannot be loaded");
        const QString textAtReturn = text;
        QTRY_VERIFY(!text.isEmpty());
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        QVERIFY(textAtReturn.isEmpty());
        QCOMPARE(text, QString("The SIP engine cannot be loaded"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(title, ApplicationTitle());
    }

    // Plain text format makes the label show the markup literally instead of bold text.
    void statusLineShowsLatestText() {
        auto w = createWindow();
        w->ShowStatus("Initializing...");
        w->ShowStatus("<b>Registration success: 200 OK</b>");
        auto* panel = w->findChild<QLabel*>("stbMainPanel");
        QCOMPARE(panel->text(), QString("<b>Registration success: 200 OK</b>"));
        QCOMPARE(panel->textFormat(), Qt::PlainText);
    }

    // Esc must choose ContinueInBackground and Enter CloseProgram.
    void confirmExitKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("choice");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(TmsgConfirmExit::ContinueInBackground);
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(TmsgConfirmExit::CloseProgram);
    }
    void confirmExitKeys() {
        QFETCH(int, key);
        QFETCH(int, choice);
        TmsgConfirmExit dialog;
        QCOMPARE(dialog.windowTitle(), QString("Confirm Exit"));
        QCOMPARE(dialog.findChild<QPushButton*>("btnCiB")->text(),
                 QString("Continue in Background"));
        QCOMPARE(dialog.findChild<QPushButton*>("btnCP")->text(), QString("Close Program"));
        QCOMPARE(dialog.findChild<QPushButton*>("btnCancel")->text(), QString("Cancel"));
        // A zero-delay timer fires inside exec()'s event loop, so the key reaches the dialog once
        // it is shown.
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key(key)); });
        QCOMPARE(dialog.exec(), choice);
    }

    // The timer callback runs inside the first ExitRequest's dialog loop; the second ExitRequest
    // made there must not add a dialog, so dialogsSeen is 1, and Escape then closes it with
    // continue in background.
    void onlyOneConfirmExitWindow() {
        auto w = createWindow();
        w->show();
        int dialogsSeen = 0;
        QTimer::singleShot(0, w.get(), [&] {
            // A second exit request while the window shows does nothing.
            w->ExitRequest();
            dialogsSeen = w->findChildren<TmsgConfirmExit*>().size();
            auto* dialog = w->findChild<TmsgConfirmExit*>();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        // The comparison after this call reads dialogsSeen, so it relies on ExitRequest not
        // returning before the dialog is closed.
        w->ExitRequest();
        QCOMPARE(dialogsSeen, 1);
        // Continue in background: the window is out of the way.
        QVERIFY(!w->isVisible() || w->isMinimized());
    }
};

// QTEST_MAIN makes a QApplication, which these widget tests need.
QTEST_MAIN(TestCreationSequence)
#include "tst_creationsequence.moc"
