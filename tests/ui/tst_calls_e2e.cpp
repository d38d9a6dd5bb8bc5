// Calls end to end through the real window (offscreen): signed in with the liblinphone
// engine at Kamailio, talking to baresip parties, with the provider simulator as billing.
#include "shell/GlassButton.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

// Every slot shares one window that signs in once in initTestCase, so cleanup must leave the line
// idle and auto answer off for the next slot.
class TestCallsE2E : public QObject {
    Q_OBJECT
    test::MainWindowFixture fx_;
    // These references into the fixture are bound only after fx_ is built, because fx_ is declared
    // first; moving them above fx_ would bind them to an object not yet constructed.
    SipFixture& sip_ = fx_.sip();
    test::ProviderSimProcess& sim_ = fx_.sim();
    int answering_ = -1; // 1002, answers by itself
    int caller_ = -1;    // "Bob Example" 1003, calls us
    QStringList& failures_ = fx_.failures();

    TfrmMain* w() const { return fx_.window(); }
    LinphonePhone* phone() const { return fx_.phone(); }
    const MainView& v() const { return w()->view(); }
    QString status() const { return v().stbPanel->text(); }
    QString panelName() const { return v().pnCalling_lblCName->text(); }
    QString panelStatus() const { return v().pnCalling_lblStatus->text(); }

    void waitIdle() {
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!phone()->LineStateText(1).contains("running"), 5000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        answering_ = sip_.startParty("1002");
        QVERIFY2(answering_ >= 0, qPrintable(sip_.lastError()));
        SipFixture::PartyOptions bob;
        bob.users = {"1003"};
        bob.displayName = "Bob Example";
        caller_ = sip_.startParty(bob);
        QVERIFY2(caller_ >= 0, qPrintable(sip_.lastError()));
        QVERIFY2(fx_.openWindow(), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
    }

    void cleanupTestCase() { fx_.closeWindow(); }

    // Both parties hang up whatever they hold and auto answer is turned off before the wait. The
    // CALL_CLOSED events these hang-ups cause are then taken, so a later waitEvent for that event
    // belongs to its own slot. Any text the fixture gathered in failures fails the slot here.
    void cleanup() {
        sip_.command(answering_, "hangupall");
        sip_.command(caller_, "hangupall");
        w()->calls()->setAutoAnswer(false);
        waitIdle();
        sip_.takeEvents(answering_, "CALL_CLOSED");
        sip_.takeEvents(caller_, "CALL_CLOSED");
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void outgoingCallTalkAndHang() {
        // fx_.dial fills in the number and starts the call; the panel then shows the number
        // dialled, since 1002 has no display name.
        QVERIFY2(fx_.dial("1002"), qPrintable(fx_.lastError()));
        QCOMPARE(panelName(), QString("1002"));
        QVERIFY(!sip_.waitEvent(answering_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Connected, 5000);
        QVERIFY(v().HangUpBtn->isEnabled());
        QVERIFY(v().btnHold->isEnabled());
        // The talk time runs on the status label.
        QTRY_COMPARE_WITH_TIMEOUT(panelStatus(), QString("00:00:02"), 4000);

        // The count is taken before hanging up, so the checks below see only the request caused by
        // the end of this call.
        const int creditRequests = sim_.accountRequests();
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(answering_, "CALL_CLOSED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
        QCOMPARE(panelStatus(), QString("Call has disconnected"));
        QCOMPARE(status(), QString("Call ended"));

        // The end of the call refreshes the credit: a request about a second later, the
        // label about four seconds after it.
        sim_.setAccounts({{"1001", SipFixture::PasswordOf("1001"), "3.219"}});
        // The simulator now reports the balance 3.219 for 1001; the refresh must ask for it once
        // within three seconds.
        QTRY_COMPARE_WITH_TIMEOUT(sim_.accountRequests(), creditRequests + 1, 3000);
        // 3.219 is shown as "EUR 3.21", cut to two decimals rather than rounded up to 3.22.
        QTRY_COMPARE_WITH_TIMEOUT(v().lblCredit->text(), QString("EUR 3.21"), 6000);
        // Still exactly one more request after the label changed: the end of the call asked for
        // the credit once, not again.
        QCOMPARE(sim_.accountRequests(), creditRequests + 1);
    }

    void peerHangsUp() {
        QVERIFY2(fx_.dial("1002"), qPrintable(fx_.lastError()));
        QVERIFY(!sip_.waitEvent(answering_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Connected, 5000);
        QVERIFY(sip_.command(answering_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
        QCOMPARE(panelStatus(), QString("Call has disconnected"));
    }

    void incomingCallShowsDisplayNameAndIsAnsweredWithCall() {
        // Bob's party dials 1001 at the server, the account this window is signed in as.
        QVERIFY(
            sip_.command(caller_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())));
        // The panel shows the caller's display name, not its number 1003.
        QTRY_COMPARE_WITH_TIMEOUT(panelName(), QString("Bob Example"), 5000);
        QCOMPARE(panelStatus(), QString("Incoming..."));
        QVERIFY(v().CallBtn->isEnabled());
        QVERIFY(v().pnCalling->isVisible());
        v().CallBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Connected, 5000);
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_CLOSED").isEmpty());
    }

    // Answered by the program itself: no click, the line marked as answered by the user.
    void autoAnswerTakesTheCall() {
        w()->calls()->setAutoAnswer(true);
        int clicks = 0;
        // Counts presses of the Call button so the slot can show the program answered without one;
        // the connection is removed before the count is read.
        const auto counting = connect(v().CallBtn, &QPushButton::clicked, this, [&] { ++clicks; });
        QVERIFY(
            sip_.command(caller_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())));
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED", 8000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Connected, 5000);
        disconnect(counting);
        QCOMPARE(clicks, 0);
        const TLineInfo& line = w()->calls()->CurrentLineRecord();
        QVERIFY(line.Active);
        QCOMPARE(line.PendingCall.CallKind, int(PendingCall::Incoming));
        // For an incoming call the recorded remote number holds the display name, as the panel
        // does.
        QCOMPARE(line.PendingCall.RemoteNumber, QString("Bob Example"));
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_CLOSED").isEmpty());
    }
};

QTEST_MAIN(TestCallsE2E)
#include "tst_calls_e2e.moc"
