// The program killed outright (SIGKILL) in the middle of its work: during a call, and while
// it saves one contact after another. Afterwards apn.mdb passes the engine's integrity check
// and holds every row the program had written before the kill, the settings file is whole,
// and the next start works.
//
// The call runs in the program itself (real engine, Kamailio, a baresip party, the provider
// simulator, all on 127.0.0.1). The contact saves run in a copy of this test started as a
// child: the program's main window over a scripted engine, saving through the contact panel
// and reporting each save on its standard output.
#include "data/LocalData.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ProviderSimProcess.h"
#include "support/RunningProgram.h"
#include "support/ScriptedMainWindow.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"
#include "telephony/PhoneConfig.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/window/TfrmMain.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <cstdio>

using namespace telvoro;
using test::SipFixture;

namespace {

const char* const SaveContactsMode = "--save-contacts";
const char* const ListContactsMode = "--list-contacts";

QString ContactName(int i) {
    return QStringLiteral("Saved %1").arg(i);
}

// Child: saves contacts "Saved <first>", "Saved <first + 1>", ... and a settings value after
// each, printing "saved <n>" once both are written, until it is killed.
int SaveContactsUntilKilled(int first, int argc, char** argv) {
    QApplication app(argc, argv);
    SetFailureSink([](const QString& text) {
        std::printf("failure %s\n", qPrintable(text));
        std::fflush(stdout);
        std::_Exit(3);
    });
    test::ScriptedMainWindow win;
    win.open();
    if (!win.showSignedIn())
        return 2;
    ContactPanel* panel = win.window()->contactPanel();
    for (int i = first;; ++i) {
        RunAction([&] {
            panel->btnAddContsClick();
            panel->edtName()->setText(ContactName(i));
            panel->edtCNum()->setText(QString::number(700000 + i));
            panel->AdvGlassButton7Click();
            win.store()->WriteInteger(SettingsStore::SettingsKey, "Saved", i);
        });
        std::printf("saved %d\n", i);
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
}

// Child: starts the window as the program does and prints the phone book's names, one a line,
// then "failures <n>".
int ListContacts(int argc, char** argv) {
    QApplication app(argc, argv);
    int failures = 0;
    SetFailureSink([&failures](const QString& text) {
        std::printf("failure %s\n", qPrintable(text));
        ++failures;
    });
    test::ScriptedMainWindow win;
    win.open();
    RowSet& PBK = win.window()->localData().PBK;
    for (int i = 0; PBK.IsOpen() && i < PBK.RecordCount(); ++i) {
        PBK.MoveTo(i);
        std::printf("contact %s\n", qPrintable(PBK.Text("CName")));
    }
    std::printf("failures %d\n", PBK.IsOpen() ? failures : failures + 1);
    return 0;
}

} // namespace

class TestKilledE2E : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    SipFixture sip_;
    test::ProviderSimProcess sim_{dirs_.root()};
    const QString program_ = QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro");
    int party_ = -1;

    QString database() const { return Paths::DataFile("apn.mdb"); }

    int historyRows() const {
        return test::QueryValue(database(), "SELECT count(*) FROM CallHistory").toInt();
    }

    // The settings file parses whole. (A write cut short by the kill may leave its temporary
    // file beside it; nothing reads that.)
    void settingsWhole() {
        QFile f(SettingsStore::DefaultFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        QVERIFY2(QJsonDocument::fromJson(f.readAll(), &error).isObject(),
                 qPrintable(error.errorString()));
    }

    // Starts the program and waits until it asks the billing server: it holds the
    // single-instance lock then, and links go to it.
    void startProgram(QProcess& program) {
        const int asked = sim_.accountRequests();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("PULSE_SERVER", sip_.audioServer());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(program_, {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim_.accountRequests() > asked, 15000);
    }

    // Hands the party's address to the running program as a link, which it dials at once;
    // true once the party has answered. The program may still be signing in: it is asked
    // again until then.
    bool callParty(QProcess& program) {
        const QString link = "sip:1002@" + sip_.serverHost();
        for (int attempt = 0; attempt < 20 && program.state() == QProcess::Running; ++attempt) {
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.start(program_, {link});
            if (!second.waitForFinished(5000))
                return false;
            if (sip_.waitEvent(party_, "CALL_ESTABLISHED", 3000).contains("type"))
                return true;
            sip_.command(party_, "hangup");
        }
        return false;
    }

private slots:
    void initTestCase() {
        QVERIFY2(sip_.startServer(), qPrintable(sip_.lastError()));
        QVERIFY2(sip_.startAudio(), qPrintable(sip_.lastError()));
        SipFixture::PartyOptions party;
        party.users = {"1002"};
        party_ = sip_.startParty(party);
        QVERIFY2(party_ >= 0, qPrintable(sip_.lastError()));
        sim_.setAccounts({{"1001", SipFixture::PasswordOf("1001")}});
        QVERIFY2(sim_.start(), qPrintable(sim_.lastError()));
        sim_.writeProviderIni(dirs_.configDir(), sip_.serverHost());
    }

    void killedDuringACall() {
        {
            DataProtection protection;
            SettingsStore store(&protection);
            test::RememberAutomaticSignIn(store, "1001", SipFixture::PasswordOf("1001"));
            store.WriteBool(SettingsStore::SettingsKey, DialLinksAtOnceValue, true);
        }
        PhoneConfig cfg;
        cfg.ListenPort = 0;
        cfg.Store(Paths::DataFile("phoneCfg.ini"));

        QProcess first;
        startProgram(first);
        for (int row = 1; row <= 3; ++row) {
            QVERIFY(callParty(first));
            QVERIFY(sip_.command(party_, "hangup"));
            QTRY_COMPARE_WITH_TIMEOUT(historyRows(), row, 10000);
        }
        QVERIFY(callParty(first));
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);
        sip_.command(party_, "hangup");

        QCOMPARE(test::QueryValue(database(), "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(historyRows(), 3);
        QCOMPARE(test::QueryValue(database(),
                                  "SELECT group_concat(DISTINCT RemoteNumber) FROM CallHistory"),
                 QString("1002"));
        settingsWhole();
        QCOMPARE(SettingsStore().ReadText(SettingsStore::SettingsKey, "Usrname"), QString("1001"));

        // The next start signs in by itself again and calls; its row joins the others.
        QProcess next;
        startProgram(next);
        QVERIFY(callParty(next));
        QVERIFY(sip_.command(party_, "hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), 4, 10000);
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(test::QueryValue(database(), "PRAGMA integrity_check"), QString("ok"));
    }

    void killedWhileSavingContacts_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("delayUs");
        // The next save is under way when the kill comes; each row cuts it elsewhere.
        QTest::newRow("at once") << 1000 << 0;
        QTest::newRow("3 ms later") << 2000 << 3000;
        QTest::newRow("11 ms later") << 3000 << 11000;
    }

    void killedWhileSavingContacts() {
        QFETCH(int, first);
        QFETCH(int, delayUs);
        // A store of its own: no automatic sign-in in the window that saves.
        QFile::remove(SettingsStore::DefaultFile());
        QProcess saver;
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(QCoreApplication::applicationFilePath(),
                    {SaveContactsMode, QString::number(first)});
        QVERIFY(saver.waitForStarted());
        int saved = 0;
        QByteArray output;
        while (saved < first + 24) {
            QVERIFY2(saver.waitForReadyRead(20000), "the child stopped reporting saves");
            output += saver.readAllStandardOutput();
            QVERIFY2(!output.contains("failure"), output.constData());
            const qsizetype last = output.lastIndexOf("saved ");
            const qsizetype end = output.indexOf('\n', last);
            if (last >= 0 && end > last)
                saved = output.mid(last + 6, end - last - 6).toInt();
        }
        QThread::usleep(static_cast<unsigned long>(delayUs));
        saver.kill();
        QVERIFY(saver.waitForFinished(5000));
        QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

        QCOMPARE(test::QueryValue(database(), "PRAGMA integrity_check"), QString("ok"));
        settingsWhole();
        SettingsStore store;
        QVERIFY(store.ReadInteger(SettingsStore::SettingsKey, "Saved") >= saved);

        // The next start opens the file without complaint and shows every contact saved.
        QProcess lister;
        lister.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lister.start(QCoreApplication::applicationFilePath(), {ListContactsMode});
        QVERIFY(lister.waitForFinished(20000));
        const QList<QByteArray> lines = lister.readAllStandardOutput().split('\n');
        QVERIFY2(lines.contains("failures 0"), lines.join('\n').constData());
        for (int i = first; i <= saved; ++i)
            QVERIFY2(lines.contains("contact " + ContactName(i).toUtf8()),
                     qPrintable(ContactName(i)));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], SaveContactsMode) == 0)
        return SaveContactsUntilKilled(argc > 2 ? QByteArray(argv[2]).toInt() : 1, 1, argv);
    if (argc > 1 && qstrcmp(argv[1], ListContactsMode) == 0)
        return ListContacts(1, argv);
    QApplication app(argc, argv);
    TestKilledE2E test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killed_e2e.moc"
