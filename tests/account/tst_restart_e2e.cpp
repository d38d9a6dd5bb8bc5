// Process level: a registration refused by the SIP server restarts the program, and the new
// process waits on the sign-in panel instead of signing in again.
#include "shell/DataProtection.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ProviderSimProcess.h"
#include "support/RunningProgram.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"
#include "telephony/PhoneConfig.h"

#include <QProcess>
#include <QtTest>
#include <csignal>

using namespace telvoro;

class TestRestartE2E : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::SipFixture sip_;
    test::ProviderSimProcess sim_{dirs_.root()};
    const QString program_ = QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro");

    // Copies of our program started for this test's private folders (the restarted one is
    // started by the program itself, so it is found by its environment).
    QList<pid_t> ourCopies() const {
        return test::CopiesOf(program_, "XDG_CONFIG_HOME", QFile::encodeName(dirs_.configDir()));
    }

private slots:
    void initTestCase() {
        QVERIFY2(sip_.startServer(), qPrintable(sip_.lastError()));
        sim_.setAccounts({{"1003", "billing-only"}});
        QVERIFY2(sim_.start(), qPrintable(sim_.lastError()));
        sim_.writeProviderIni(dirs_.configDir(), sip_.serverHost());
    }

    void cleanupTestCase() {
        for (pid_t pid : ourCopies())
            ::kill(pid, SIGKILL);
    }

    void refusedRegistrationRestartsIntoTheSignInPanel() {
        DataProtection protection;
        SettingsStore store(&protection);
        test::RememberAutomaticSignIn(store, "1003", "billing-only");
        const QString key = SettingsStore::SettingsKey;
        PhoneConfig cfg;
        cfg.ListenPort = 0;
        cfg.Store(Paths::DataFile("phoneCfg.ini"));

        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(program_, {});
        QVERIFY(first.waitForStarted());

        // Signs in by itself, is refused by the SIP server, and restarts.
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(store.ReadBool(key, "error"), true);
        QCOMPARE(store.ReadBool(key, "SignMeAutomatically"), false);
        QCOMPARE(sim_.accountRequests(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(ourCopies().size(), 1, 10000);
        const pid_t successor = ourCopies().first();
        // The new copy stays up on the sign-in panel and asks the billing platform nothing.
        QTest::qWait(3000);
        QCOMPARE(ourCopies(), QList<pid_t>{successor});
        QCOMPARE(sim_.accountRequests(), 1);
        ::kill(successor, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(ourCopies().isEmpty(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestRestartE2E)
#include "tst_restart_e2e.moc"
