// SIP server faults, six calls at once and network changes end to end through the real
// window (offscreen), signed in with the liblinphone engine at Kamailio, talking to baresip.
// The whole run goes into a network namespace of its own (loopback and a pair of veths),
// so interfaces can go down and change their addresses without touching the machine's own.
#include "data/LocalData.h"
#include "data/RowSet.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace telvoro;
using test::SipFixture;

namespace {

const char* PrivateNetworkVariable = "TELVORO_PRIVATE_NETWORK";
const char* Interface = "veth0";

// Runs this program again inside a new network namespace with loopback and a veth pair
// up (the dummy interface is a kernel module that may be missing); returns only when no namespace
// can be made here (no root, no user namespaces), and the run goes on without the network cases.
void enterPrivateNetwork(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(PrivateNetworkVariable) ||
        std::system("unshare --net true >/dev/null 2>&1") != 0)
        return;
    ::setenv(PrivateNetworkVariable, "1", 1);
    // No IPv6 on the veths: its late address would be one more change than the test made.
    std::string script = "ip link set lo up && "
                         "echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6 && "
                         "ip link add veth0 type veth peer name veth1 && "
                         "ip addr add 10.99.0.1/24 dev veth0 && ip link set veth1 up && "
                         "ip link set veth0 up && "
                         "exec \"$0\" \"$@\"";
    std::vector<char*> args = {const_cast<char*>("unshare"), const_cast<char*>("--net"),
                               const_cast<char*>("sh"), const_cast<char*>("-c"), script.data()};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("unshare", args.data());
    ::_exit(127);
}

bool inPrivateNetwork() {
    return qEnvironmentVariableIsSet(PrivateNetworkVariable) &&
           QNetworkInterface::interfaceFromName(QString::fromLatin1(Interface)).isValid();
}

} // namespace

class TestSipFaultsE2E : public QObject {
    Q_OBJECT
    test::MainWindowFixture fx_;
    SipFixture& sip_ = fx_.sip();
    int peer_ = -1; // 1002, answers by itself
    QStringList& failures_ = fx_.failures();

    TfrmMain* w() const { return fx_.window(); }
    LinphonePhone* phone() const { return fx_.phone(); }
    const MainView& v() const { return w()->view(); }
    QString status() const { return v().stbPanel->text(); }
    int historyRows() const { return w()->localData().CaHist.RecordCount(); }

    // Calls `number` on the current line and waits until both sides talk.
    void callAndWait(const QString& number, int party) {
        QVERIFY2(fx_.dial(number), qPrintable(fx_.lastError()));
        QVERIFY(!sip_.waitEvent(party, "CALL_ESTABLISHED", 8000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Connected, 5000);
    }

    // A whole call to the peer, with its history row.
    void callWorks() {
        const int rows = historyRows();
        callAndWait("1002", peer_);
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(peer_, "CALL_CLOSED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Idle(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), rows + 1, 3000);
    }

    bool allLinesIdle() const {
        for (int line = 1; line <= SipPhone::LineCount; ++line)
            if (!w()->calls()->LineRecord(line)->Idle() || phone()->LineStateText(line) != "idle")
                return false;
        return true;
    }

private slots:
    void initTestCase() {
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        peer_ = sip_.startParty("1002");
        QVERIFY2(peer_ >= 0, qPrintable(sip_.lastError()));
        test::MainWindowFixture::WindowOptions options;
        options.serverCheckMs = 1000;
        QVERIFY2(fx_.openWindow(options), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
    }

    void cleanupTestCase() { fx_.closeWindow(); }

    void cleanup() {
        if (w() && peer_ >= 0) {
            sip_.command(peer_, "hangupall");
            QTRY_VERIFY_WITH_TIMEOUT(allLinesIdle(), 10000);
            sip_.takeEvents(peer_, "CALL_CLOSED");
            sip_.takeEvents(peer_, "CALL_ESTABLISHED");
        }
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // Interface down, up, a new address: the account registers again within seconds, the
    // status line tells it, and calls go on working.
    void networkChanges_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("interface down") << "ip link set veth0 down";
        QTest::newRow("interface up") << "ip link set veth0 up";
        QTest::newRow("address change")
            << "ip addr flush dev veth0 && ip addr add 10.99.1.7/24 dev veth0";
    }
    void networkChanges() {
        if (!inPrivateNetwork())
            QSKIP("no network namespace of its own could be made here");
        QFETCH(QString, command);
        QSignalSpy unregistered(phone(), &SipPhone::OnUnRegistered);
        QSignalSpy registered(phone(), &SipPhone::OnRegistered);
        QCOMPARE(QProcess::execute("sh", {"-c", command}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 5000);
        QCOMPARE(unregistered.count(), 1);
        QCOMPARE(unregistered.at(0).at(0).toString(),
                 QString("Network changed; registering again"));
        QCOMPARE(registered.last().at(0).toString(), RegistrationSuccessText);
        QCOMPARE(status(), RegistrationSuccessText);
        callWorks();
    }

    // Kamailio killed while a call runs, the call ended by either side, Kamailio started
    // again with none of its registrations: the call is in the history, and the program
    // registers again by itself and says so.
    void serverKilledDuringCall_data() {
        QTest::addColumn<bool>("weHangUp");
        QTest::newRow("we hang up") << true;
        QTest::newRow("peer hangs up") << false;
    }
    void serverKilledDuringCall() {
        QFETCH(bool, weHangUp);
        const int rows = historyRows();
        callAndWait("1002", peer_);
        QSignalSpy unregistered(phone(), &SipPhone::OnUnRegistered);
        QSignalSpy registered(phone(), &SipPhone::OnRegistered);
        // Which came last, registered again or the call's end, is what the status line shows.
        int order = 0;
        int registeredAt = 0;
        int clearedAt = 0;
        QString clearedText;
        const auto onRegistered =
            connect(phone(), &SipPhone::OnRegistered, this, [&] { registeredAt = ++order; });
        const auto onCleared =
            connect(phone(), &SipPhone::OnClearedCall, this, [&](const QString& text) {
                clearedAt = ++order;
                clearedText = text;
            });
        auto disconnectAll = qScopeGuard([&] {
            disconnect(onRegistered);
            disconnect(onCleared);
        });
        sip_.stopServer();
        QTRY_VERIFY_WITH_TIMEOUT(!unregistered.isEmpty(), 10000);
        const QString lost = unregistered.at(0).at(0).toString();
        QVERIFY2(lost.startsWith("Registration lost: no answer from 127.0.0.1:"), qPrintable(lost));
        QCOMPARE(status(), lost);
        // The call itself goes on between the two parties.
        QVERIFY(w()->calls()->CurrentLineRecord().Connected);
        QVERIFY(registered.isEmpty());

        if (weHangUp)
            v().HangUpBtn->click();
        else
            QVERIFY(sip_.command(peer_, "hangup"));
        QVERIFY2(sip_.startServer(SipFixture::Tls::Off, true), qPrintable(sip_.lastError()));
        // The BYE, repeated until the server is back, reaches the other side through it.
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Idle(), 35000);
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), rows + 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 10000);
        QCOMPARE(registered.count(), 1);
        QCOMPARE(registered.last().at(0).toString(), RegistrationSuccessText);
        QCOMPARE(status(), registeredAt > clearedAt ? RegistrationSuccessText : clearedText);
        QCOMPARE(fx_.restarts(), 0);

        // The peer registers anew too (the restarted server knows nobody); then it is called.
        sip_.stopParty(peer_);
        peer_ = sip_.startParty("1002");
        QVERIFY2(peer_ >= 0, qPrintable(sip_.lastError()));
        callWorks();
    }

    // A call on each of the six lines at once, each ended by a random side in a random
    // order: six history rows, and every line idle again on both the window's and the
    // engine's side.
    void sixCallsEndedInRandomOrder() {
        const QStringList users = {"1004", "1005", "1006", "1007", "1008", "1010"};
        QList<int> parties;
        for (const QString& user : users) {
            parties.append(sip_.startParty(user));
            QVERIFY2(parties.last() >= 0, qPrintable(sip_.lastError()));
        }
        auto stopParties = qScopeGuard([&] {
            for (int party : parties)
                sip_.stopParty(party);
        });
        const int rows = historyRows();
        for (int line = 1; line <= SipPhone::LineCount; ++line) {
            v().lineButtons[static_cast<size_t>(line - 1)]->click();
            QTRY_COMPARE(w()->calls()->CurrentLine(), line);
            callAndWait(users[line - 1], parties[line - 1]);
        }

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("order seed %u", seed);
        QRandomGenerator random(seed);
        QList<int> order = {1, 2, 3, 4, 5, 6};
        std::shuffle(order.begin(), order.end(), random);
        for (int line : order) {
            const int party = parties[line - 1];
            if (random.bounded(2) == 0) {
                v().lineButtons[static_cast<size_t>(line - 1)]->click();
                QTRY_COMPARE(w()->calls()->CurrentLine(), line);
                v().HangUpBtn->click();
            } else {
                QVERIFY(sip_.command(party, "hangup"));
            }
            QVERIFY(!sip_.waitEvent(party, "CALL_CLOSED").isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->LineRecord(line)->Idle(), 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(allLinesIdle(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(historyRows(), rows + 6, 3000);
        for (int line = 1; line <= SipPhone::LineCount; ++line) {
            const TLineInfo& record = *w()->calls()->LineRecord(line);
            QCOMPARE(record.ConnectionId, 0);
            QCOMPARE(record.PendingCall.CallKind, 0);
            QVERIFY(!record.OnHold);
        }
        callWorks();
    }

    // No SIP server at sign-in: the registration fails, the program restarts without the
    // automatic sign-in and with the connection message waiting.
    void serverDownAtSignIn() {
        fx_.closeWindow();
        sip_.stopServer();
        test::MainWindowFixture::WindowOptions options;
        options.allowRestart = true;
        QVERIFY2(fx_.openWindow(options), qPrintable(fx_.lastError()));
        v().chSignMe->setChecked(true);
        QVERIFY(!fx_.signIn());
        QTRY_COMPARE_WITH_TIMEOUT(fx_.restarts(), 1, 10000);
        QCOMPARE(fx_.store()->ReadBool(SettingsStore::SettingsKey, "error"), true);
        QCOMPARE(fx_.store()->ReadBool(SettingsStore::SettingsKey, "SignMeAutomatically"), false);
        QVERIFY(status() != RegistrationSuccessText);
        fx_.closeWindow();
    }
};

int main(int argc, char** argv) {
    enterPrivateNetwork(argc, argv);
    QApplication app(argc, argv);
    TestSipFaultsE2E test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sipfaults_e2e.moc"
