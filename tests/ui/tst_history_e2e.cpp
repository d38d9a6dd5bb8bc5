// Call history and phone book end to end: the real window signed in with the liblinphone
// engine at Kamailio, baresip parties on the other end, the provider simulator as billing,
// and a real apn.mdb. Also run as a child process (TELVORO_CHILD_STAGE) that the test kills
// with SIGKILL right after a write.
#include "data/LocalData.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/history/HistoryView.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>

using namespace telvoro;
using test::SipFixture;

namespace {

// When this variable is set, main runs the child instead of the tests; the value "contact" picks
// the phone book stage, and any other value picks the call stage.
const char* const StageVar = "TELVORO_CHILD_STAGE";

// Only fills the form and clicks Log in, taking the password the fixture holds for the user; the
// caller waits for the result with signedIn.
void signIn(TfrmMain& w, const QString& user) {
    const MainView& v = w.view();
    v.edtUsername->setText(user);
    v.edtPasswd->setText(SipFixture::PasswordOf(user));
    v.btnLogin->click();
}

// Polls the status panel for up to 15 s and returns false if the registration text never shows.
bool signedIn(TfrmMain& w) {
    return QTest::qWaitFor([&] { return w.view().stbPanel->text() == RegistrationSuccessText; },
                           15000);
}

// Opens a new contact, fills name and number, then calls AdvGlassButton7Click, after which the
// tests expect the contact in PhoneBook and in the history title.
void saveContact(TfrmMain& w, const QString& name, const QString& number) {
    ContactPanel* p = w.contactPanel();
    p->btnAddContsClick();
    p->edtName()->setText(name);
    p->edtCNum()->setText(number);
    p->AdvGlassButton7Click();
}

// One statement's single text result on a fresh connection.
QString queryText(const QString& path, const char* sql) {
    // The file is opened read-write without the create flag, so a missing file gives an empty
    // string. Columns are joined with '|' and rows with '\n'; for example, one row (Hanna, 1002,
    // 1) gives "Hanna|1002|1".
    sqlite3* db = nullptr;
    QString text;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            QStringList rows;
            // The loop stops at the first step that is not a row, so an error part way leaves only
            // the rows read so far.
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList cols;
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    cols << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                rows << cols.join('|');
            }
            text = rows.join('\n');
        }
        // Finalize and close also run when prepare or open failed; SQLite accepts a null statement
        // there, and a failed open still needs its handle closed.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return text;
}

// The child: a real window with the real engine that writes, says so on stdout and waits to
// be killed.
int runChild(int argc, char** argv) {
    QApplication app(argc, argv);
    // Failures go to stderr, which the parent forwards to its own output.
    SetFailureSink([](const QString& t) { fprintf(stderr, "failure: %s\n", qPrintable(t)); });
    // The flush matters because stdout is a pipe here: without it the parent could kill the child
    // before the word ever leaves the buffer.
    auto say = [](const char* word) {
        fprintf(stdout, "%s\n", word);
        fflush(stdout);
    };
    DataProtection protection;
    SettingsStore store(&protection);
    LinphonePhone::Options options;
    // The parent gives each stage its own engine folder, so the two children never share engine
    // state.
    options.storageDir = qEnvironmentVariable("TELVORO_CHILD_ENGINE");
    options.audioServer = qEnvironmentVariable("TELVORO_CHILD_AUDIO");
    LinphonePhone phone(options, nullptr);
    MainWindowServices s;
    s.phone = &phone;
    s.store = &store;
    // No-op launch and restart keep the child from starting any other program.
    s.launchDetached = [](const QString&, const QStringList&) {};
    s.restartProgram = [] {};
    TfrmMain w(s);
    w.show();
    // The contact stage never signs in: it saves, reports, and sits in the event loop until the
    // SIGKILL.
    if (qgetenv(StageVar) == "contact") {
        saveContact(w, "Hanna", "1002");
        say("SAVED");
        return app.exec();
    }
    signIn(w, "1001");
    // Each early exit has its own code (2 sign-in, 3 connect, 4 history write), which the parent
    // prints when the word never came.
    if (!signedIn(w))
        return 2;
    w.view().edtNum->setText("1002");
    w.calls()->CallBtnClick();
    if (!QTest::qWaitFor([&] { return w.calls()->LineRecord(1)->Connected; }, 10000))
        return 3;
    QTest::qWait(2200);
    w.calls()->HangUpBtnClick();
    // ENDED is printed only once the finished call is in CaHist, so the kill lands right after
    // that write.
    if (!QTest::qWaitFor([&] { return w.localData().CaHist.RecordCount() > 0; }, 10000))
        return 4;
    say("ENDED");
    return app.exec();
}

} // namespace

// The cases share one window and one signed-in session, and Qt Test runs them in declaration
// order. Each case counts today's entries first and expects exactly one more; cleanup returns
// every party to idle between cases.
class TestHistoryE2E : public QObject {
    Q_OBJECT
    test::MainWindowFixture fx_;
    test::IsolatedUserDirs& dirs_ = fx_.dirs();
    SipFixture& sip_ = fx_.sip();
    int answering_ = -1; // 1002, answers by itself
    int caller_ = -1;    // "Bob Example" 1003, calls us
    int silent_ = -1;    // 1004, never answers
    QStringList& failures_ = fx_.failures();

    TfrmMain* w() const { return fx_.window(); }
    const MainView& v() const { return w()->view(); }
    TLineInfo& line() const { return w()->calls()->CurrentLineRecord(); }

    // Direct children of the first group, sorted top to bottom, so first() is the entry the tests
    // take as the newest call.
    QList<HistoryEntry*> today() const {
        auto list = w()->historyView()->group(0)->findChildren<HistoryEntry*>(
            QString(), Qt::FindDirectChildrenOnly);
        std::sort(list.begin(), list.end(),
                  [](HistoryEntry* a, HistoryEntry* b) { return a->y() < b->y(); });
        return list;
    }

    // Waits for the call's end to land in the history; returns the newest row's type.
    QString newestType(int entriesBefore) {
        // QTRY_COMPARE returns from the enclosing function on failure, which only works in a void
        // function; the lambda gives it one inside this QString-returning method.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(today().size(), entriesBefore + 1, 8000); }();
        RowSet& h = w()->localData().CaHist;
        return h.Text("CallType"); // the posted row is current
    }

    // The address the baresip caller dials to reach this window's account 1001 on the server.
    QString dialUs() const { return QStringLiteral("sip:1001@%1").arg(sip_.serverHost()); }

private slots:
    // The three parties must be up before the window signs in, and yesterday's row must be in the
    // file before the window opens it, or group 1 would not show it.
    void initTestCase() {
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        answering_ = sip_.startParty("1002");
        QVERIFY2(answering_ >= 0, qPrintable(sip_.lastError()));
        SipFixture::PartyOptions bob;
        bob.users = {"1003"};
        bob.displayName = "Bob Example";
        caller_ = sip_.startParty(bob);
        QVERIFY2(caller_ >= 0, qPrintable(sip_.lastError()));
        SipFixture::PartyOptions silent;
        silent.users = {"1004"};
        silent.autoAnswer = false;
        silent_ = sip_.startParty(silent);
        QVERIFY2(silent_ >= 0, qPrintable(sip_.lastError()));
        // A call of yesterday, shown once the sign-in loads the history.
        {
            // The block ends this LocalData before the window opens the same file.
            LocalData data;
            data.Open(Paths::DataFile(Database::FileName));
            data.history.RecordFinishedCall(
                {"5550100", "9:00:00",
                 QLocale::system().toString(QDate::currentDate().addDays(-1), QLocale::ShortFormat),
                 3, 0, 3, 0, QDate::currentDate().addDays(-1)});
        }
        QVERIFY2(fx_.openWindow(), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
        QTRY_COMPARE(w()->historyView()->group(1)->findChildren<HistoryEntry*>().size(), 1);
    }

    void cleanupTestCase() { fx_.closeWindow(); }

    // Every party hangs up, and the case waits for the Hang up button to go dim. Then the
    // CALL_CLOSED events are drained so the next case's waitEvent sees only fresh ones, and any
    // failure sink text fails the case.
    void cleanup() {
        for (int p : {answering_, caller_, silent_})
            sip_.command(p, "hangupall");
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
        for (int p : {answering_, caller_, silent_})
            sip_.takeEvents(p, "CALL_CLOSED");
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void answeredCallToAContactIsTitledWithItsName() {
        saveContact(*w(), "Hanna", "1002");
        const int before = today().size();
        QVERIFY2(fx_.dial("1002"), qPrintable(fx_.lastError()));
        // The dial screen already names the saved contact with the number's kind.
        QCOMPARE(v().pnCalling_lblCName->text(), QString("Hanna (Home)"));
        QVERIFY(!sip_.waitEvent(answering_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line().Connected, 5000);
        // The call is held past two seconds before the hang-up.
        QTRY_VERIFY_WITH_TIMEOUT(line().Seconds >= 2, 5000);
        v().HangUpBtn->click();
        QCOMPARE(newestType(before), QString("Outgoing"));
        HistoryEntry* entry = today().first();
        QCOMPARE(entry->title(), QString("Hanna (Home)"));
        QVERIFY(entry->isContact());
        RowSet& h = w()->localData().CaHist;
        QCOMPARE(h.Text("RemoteNumber"), QString("1002"));
        QCOMPARE(h.Text("CallDuration"), QString("1 minutes long"));
        QVERIFY(!h.Text("CallTime").isEmpty());
        // The row is in the file, not only in the snapshot.
        QCOMPARE(queryText(Paths::DataFile("apn.mdb"),
                           "SELECT RemoteNumber, CallType FROM CallHistory ORDER BY rowid DESC "
                           "LIMIT 1"),
                 QString("1002|Outgoing"));
    }

    // 1004 never answers; hanging up once its INVITE arrives still counts as Outgoing, titled by
    // the bare number since no contact has it.
    void dialledAndNotAnsweredIsOutgoing() {
        const int before = today().size();
        QVERIFY2(fx_.dial("1004"), qPrintable(fx_.lastError()));
        QVERIFY(!sip_.waitEvent(silent_, "CALL_INCOMING", 8000).isEmpty());
        v().HangUpBtn->click();
        QCOMPARE(newestType(before), QString("Outgoing"));
        QCOMPARE(today().first()->title(), QString("1004"));
    }

    // Hanging up on a ringing incoming call records it as Missed, titled with the caller's display
    // name.
    void incomingRejectedWithHangIsMissed() {
        const int before = today().size();
        QVERIFY(sip_.command(caller_, "dial", dialUs()));
        QTRY_VERIFY_WITH_TIMEOUT(line().Ringing, 8000);
        v().HangUpBtn->click();
        QCOMPARE(newestType(before), QString("Missed"));
        QCOMPARE(today().first()->title(), QString("Bob Example"));
    }

    void incomingCancelledByTheCallerIsMissed() {
        const int before = today().size();
        QVERIFY(sip_.command(caller_, "dial", dialUs()));
        QTRY_VERIFY_WITH_TIMEOUT(line().Ringing, 8000);
        QVERIFY(sip_.command(caller_, "hangup"));
        QCOMPARE(newestType(before), QString("Missed"));
    }

    void incomingAnsweredIsIncoming() {
        const int before = today().size();
        QVERIFY(sip_.command(caller_, "dial", dialUs()));
        QTRY_VERIFY_WITH_TIMEOUT(line().Ringing, 8000);
        v().CallBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line().Connected, 5000);
        v().HangUpBtn->click();
        QCOMPARE(newestType(before), QString("Incoming"));
        // An answered incoming call adds one entry only.
        QCOMPARE(today().size(), before + 1);
    }

    // Last: the children register as 1001 too and die without signing out.
    void killedRightAfterWritesLeavesBothRows() {
        // A separate data home under the isolated root; the children get it as XDG_DATA_HOME, so
        // their apn.mdb is the one checked here.
        const QString dataHome = dirs_.root() + "/killed";
        QVERIFY(QDir().mkpath(dataHome + "/Telvoro"));
        PhoneConfig cfg;
        cfg.ListenPort = 0;
        cfg.Store(dataHome + "/Telvoro/phoneCfg.ini");
        const QString db = dataHome + "/Telvoro/apn.mdb";

        // Starts this same test binary as a child for the stage. It reads stdout until the word
        // appears, the deadline passes, or the child exits, then kills the child if it still runs.
        auto runUntil = [&](const QByteArray& stage, const QByteArray& word, int timeoutMs) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", dataHome);
            env.insert(StageVar, stage);
            env.insert("TELVORO_CHILD_ENGINE", sip_.dir() + "/engine-" + stage);
            env.insert("TELVORO_CHILD_AUDIO", sip_.audioServer());
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted());
            QByteArray out;
            QDeadlineTimer deadline(timeoutMs);
            // Waiting 100 ms at a time keeps the deadline and the child's state checked often.
            while (!out.contains(word) && !deadline.hasExpired() &&
                   child.state() == QProcess::Running) {
                child.waitForReadyRead(100);
                out += child.readAllStandardOutput();
            }
            // At once, with no chance to tidy up.
            if (child.state() == QProcess::Running)
                ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            // Reaping the killed child makes exitStatus reliable.
            child.waitForFinished(5000);
            QVERIFY2(out.contains(word), qPrintable(QString("child said: %1, exit %2")
                                                        .arg(QString::fromUtf8(out))
                                                        .arg(child.exitCode())));
            // CrashExit shows the child died from the kill rather than returning by itself.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        };

        runUntil("contact", "SAVED", 20000);
        // After a kill right after the contact write, the file must still pass SQLite's integrity
        // check.
        QCOMPARE(queryText(db, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(queryText(db, "SELECT CName, HomePhone, DefaultNum FROM PhoneBook"),
                 QString("Hanna|1002|1"));

        // The second child works on the same file, so the contact has to survive both kills, with
        // a single history row beside it.
        runUntil("call", "ENDED", 45000);
        QCOMPARE(queryText(db, "PRAGMA integrity_check"), QString("ok"));
        QCOMPARE(queryText(db, "SELECT CName FROM PhoneBook"), QString("Hanna"));
        QCOMPARE(queryText(db, "SELECT RemoteNumber, CallType FROM CallHistory"),
                 QString("1002|Outgoing"));
    }
};

// A child process skips Qt Test entirely; only the parent runs the test cases, with DPI fixed at
// 96.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(StageVar))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestHistoryE2E test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_history_e2e.moc"
