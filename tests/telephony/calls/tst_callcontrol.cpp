// The six-line table, the call actions and the engine's call events, on real widgets driven by
// a scripted engine.
#include "data/CallHistory.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "support/ScriptedPhone.h"
#include "telephony/CallControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace telvoro;

namespace {

// The button colours the tests expect: Idle for a plain button, Busy for a connected line or a
// held call, CallOn for the enabled call button, and HangOn for the enabled hang button.
const QColor Idle(174, 215, 255);
const QColor Busy(255, 128, 64);
const QColor CallOn(0, 128, 192);
const QColor HangOn(240, 120, 0);

// Holds the widgets CallControl drives, a scripted engine, and hooks that record each callback
// into the lists and counters below, so tests can check which hooks fired and how often. cc is
// declared last, so it is destroyed first, before the phone and the widgets it uses.
struct Fixture {
    QWidget root;
    CallWidgets w;
    test::ScriptedPhone phone;
    std::unique_ptr<CallControl> cc;

    QStringList statusLine;
    QList<TLineInfo> recorded;
    int creditArms = 0;
    QStringList popups;
    QList<quint64> popupCalls;    // the call of each window opened
    QList<quint64> answeredCalls; // calls answered by the user
    QList<quint64> clearedCalls;  // calls that ended
    int numChanges = 0;
    int autofillHides = 0;
    QMap<QString, QString> contacts;

    Fixture() {
        // Each button is a child of root, so it is deleted with the fixture; the object name
        // matches the member it fills.
        auto button = [this](const QString& name) {
            auto* b = new GlassButton(name, &root);
            b->setObjectName(name);
            return b;
        };
        w.CallBtn = button("CallBtn");
        w.HangUpBtn = button("HangUpBtn");
        w.btnHold = button("btnHold");
        // The six line buttons btnL1 to btnL6 take indices 0 to 5.
        for (int i = 0; i < 6; ++i)
            w.lineButtons[static_cast<size_t>(i)] = button(QStringLiteral("btnL%1").arg(i + 1));
        w.pnCalling = new QWidget(&root);
        w.pnCalling->setGeometry(8, 304, 289, 59);
        // The calling panel starts hidden; the tests follow its blinking through timerPnCalling.
        w.pnCalling->hide();
        w.lblCName = new QLabel(w.pnCalling);
        w.lblStatus = new QLabel(QStringLiteral("Calling..."), w.pnCalling);
        w.edtNum = new QLineEdit(&root);

        CallHooks h;
        h.showStatus = [this](const QString& t) { statusLine.append(t); };
        h.edtNumChange = [this] { ++numChanges; };
        // The contacts map acts as the address book: only numbers put into it get a name.
        h.lookupCallerName = [this](const QString& n) -> std::optional<QString> {
            if (contacts.contains(n))
                return contacts.value(n);
            return std::nullopt;
        };
        h.recordFinishedCall = [this](const TLineInfo& l) { recorded.append(l); };
        h.armCreditRefresh = [this] { ++creditArms; };
        h.showIncomingCallWindow = [this](const QString& t, int line, quint64 call) {
            popups.append(QStringLiteral("%1@%2").arg(t).arg(line));
            popupCalls.append(call);
        };
        // The check runs at the moment of the answer: the call id handed to the hook must be the
        // line's current call.
        h.incomingCallAnswered = [this](int line, quint64 call) {
            QCOMPARE(cc->CallId(line), call);
            answeredCalls.append(call);
        };
        h.callCleared = [this](int, quint64 call, int) { clearedCalls.append(call); };
        h.hideAutofill = [this] { ++autofillHides; };
        // CallControl is built only after every widget and hook exists.
        cc = std::make_unique<CallControl>(phone, w, h);
    }

    TLineInfo& line(int n) { return *cc->LineRecord(n); }

    // An outgoing call on the current line that the engine has connected.
    void connectedOutgoing(const QString& number = QStringLiteral("1002")) {
        // Dials, has the engine report the call established on the current line, then empties the
        // request log, so tests see only the requests made after this.
        w.edtNum->setText(number);
        cc->CallBtnClick();
        emit phone.OnEstablishedCall(QStringLiteral("Connected"), cc->CurrentLine());
        phone.calls.clear();
    }
};

} // namespace

// init gives each test a fresh fixture, and cleanup drops it. failures collects every message sent
// to the failure sink.
class TestCallControl : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    QStringList failures;

private slots:
    void initTestCase() {
        // The sink is installed once for the whole run; each test starts with an empty list.
        SetFailureSink([this](const QString& t) { failures.append(t); });
    }
    void init() {
        failures.clear();
        f = std::make_unique<Fixture>();
    }
    void cleanup() { f.reset(); }

    void startsIdleOnLineOne() {
        QCOMPARE(f->cc->CurrentLine(), 1);
        for (int i = 1; i <= 6; ++i) {
            GlassButton* b = f->w.lineButtons[static_cast<size_t>(i - 1)];
            QCOMPARE(f->line(i).LineId, i);
            QCOMPARE(b->tag(), i);
            QCOMPARE(b->toolTip(), QStringLiteral("Line %1").arg(i));
            QCOMPARE(b->isChecked(), i == 1);
            QCOMPARE(b->font().bold(), i == 1);
        }
        QVERIFY(!f->w.CallBtn->isEnabled());
        QVERIFY(!f->w.HangUpBtn->isEnabled());
        QVERIFY(!f->w.btnHold->isEnabled());
        QCOMPARE(f->w.lblCName->textFormat(), Qt::PlainText);
        QCOMPARE(f->w.lblStatus->textFormat(), Qt::PlainText);
        QCOMPARE(f->cc->CallDTimer()->objectName(), QStringLiteral("CallDTimer"));
        // CallDTimer repeats every second. The panel and hang-up timers are single-shot.
        QCOMPARE(f->cc->CallDTimer()->interval(), 1000);
        QVERIFY(!f->cc->CallDTimer()->isSingleShot());
        QCOMPARE(f->cc->timerPnCalling()->objectName(), QStringLiteral("timerPnCalling"));
        QVERIFY(f->cc->timerPnCalling()->isSingleShot());
        QCOMPARE(f->cc->timerHangUp()->objectName(), QStringLiteral("timerHangUp"));
        QCOMPARE(f->cc->timerHangUp()->interval(), 1000);
        QVERIFY(f->cc->timerHangUp()->isSingleShot());
    }

    // Each row gives the line's flags and the expected enabled states. Call is enabled for a
    // ringing line and for a connected line not placed; Hang is enabled for everything but idle;
    // Hold only when connected. Only the idle state runs the number rule, and then exactly once.
    void lineStateTable_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<bool>("onHold");
        QTest::addColumn<bool>("call");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<bool>("numberRuleRuns");

        QTest::newRow("idle") << false << false << false << false //
                              << false << false << false << true;
        QTest::newRow("ringing") << false << false << true << false //
                                 << true << true << false << false;
        QTest::newRow("dialling") << false << true << false << false //
                                  << false << true << false << false;
        QTest::newRow("answering") << false << true << true << false //
                                   << false << true << false << false;
        QTest::newRow("connected, placed") << true << true << false << false //
                                           << false << true << true << false;
        QTest::newRow("connected, not placed") << true << false << false << false //
                                               << true << true << true << false;
        QTest::newRow("connected, on hold") << true << true << false << true //
                                            << false << true << true << false;
    }
    void lineStateTable() {
        QFETCH(bool, connected);
        QFETCH(bool, active);
        QFETCH(bool, ringing);
        QFETCH(bool, onHold);
        TLineInfo& l = f->line(1);
        l.Connected = connected;
        l.Active = active;
        l.Ringing = ringing;
        l.OnHold = onHold;
        // The counter is reset so it counts only what ShowLineState does.
        f->numChanges = 0;
        f->cc->ShowLineState(l);

        QTEST(f->w.CallBtn->isEnabled(), "call");
        QTEST(f->w.HangUpBtn->isEnabled(), "hang");
        QTEST(f->w.btnHold->isEnabled(), "hold");
        QTEST(f->numChanges == 1, "numberRuleRuns");
        // The expected colours follow each button's enabled state rather than a fixed value per
        // row.
        QCOMPARE(f->w.CallBtn->backColor(), f->w.CallBtn->isEnabled() ? CallOn : Idle);
        QCOMPARE(f->w.CallBtn->glowColor(), f->w.CallBtn->isEnabled() ? CallOn : Idle);
        QCOMPARE(f->w.HangUpBtn->backColor(), f->w.HangUpBtn->isEnabled() ? HangOn : Idle);
        QCOMPARE(f->w.lineButtons[0]->backColor(), connected ? Busy : Idle);
        QCOMPARE(f->w.btnHold->toolTip(), onHold ? QStringLiteral("Retrieve") : "Hold");
        QCOMPARE(f->w.btnHold->backColor(), onHold ? Busy : Idle);
    }

    // The whole outgoing path: the contact name is shown, DialNumber goes out, the pending record
    // is filled, the panel blinks, then alerting, establishment and the connection are reported.
    void outgoingCall() {
        f->contacts.insert("1002", "Bob (Mobile)");
        f->w.edtNum->setText("1002");
        f->cc->CallBtnClick();
        QCOMPARE(f->phone.calls, QStringList{"DialNumber(1002)"});
        const TLineInfo& l = f->line(1);
        QVERIFY(l.Active);
        // Kind 3 is the outgoing kind; finishedCallGoesToHistory uses 1 for missed or rejected
        // calls and 2 for answered ones.
        QCOMPARE(l.PendingCall.CallKind, 3);
        QCOMPARE(l.PendingCall.RemoteNumber, QStringLiteral("1002"));
        // Time and both forms of the day come from one reading; the time has its seconds.
        const QLocale locale = QLocale::system();
        QVERIFY(l.PendingCall.CallDay.isValid());
        QCOMPARE(l.PendingCall.CallDate,
                 locale.toString(l.PendingCall.CallDay, QLocale::ShortFormat));
        QVERIFY(locale.toTime(l.PendingCall.CallTime, HistoryText::TimeFormatWithSeconds(locale))
                    .isValid());
        QCOMPARE(f->autofillHides, 1);
        QCOMPARE(f->w.lblCName->text(), QStringLiteral("Bob (Mobile)"));
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("Calling..."));
        QVERIFY(!f->w.CallBtn->isEnabled());
        QVERIFY(f->w.HangUpBtn->isEnabled());
        // The panel blinks in after 1 s, out after 3 s.
        QVERIFY(f->w.pnCalling->isHidden());
        QVERIFY(f->cc->timerPnCalling()->isActive());
        QCOMPARE(f->cc->timerPnCalling()->interval(), 1000);
        // The timer slot is called directly, so the test needs no real waiting.
        f->cc->timerPnCallingTimer();
        QVERIFY(!f->w.pnCalling->isHidden());
        QVERIFY(!f->cc->timerPnCalling()->isActive());
        // After the first tick the panel shows and the timer stops with 3000 ready for the next
        // step; the second tick hides the panel and sets 1000 again.
        QCOMPARE(f->cc->timerPnCalling()->interval(), 3000);
        f->cc->timerPnCallingTimer();
        QVERIFY(f->w.pnCalling->isHidden());
        QCOMPARE(f->cc->timerPnCalling()->interval(), 1000);

        // The status text is built from the code and reason: 180 and "Ringing" give "Remote
        // alerting: 180 Ringing".
        emit f->phone.OnRemoteAlerting(5, 180, "Ringing");
        QCOMPARE(f->statusLine.last(), QStringLiteral("Remote alerting: 180 Ringing"));
        emit f->phone.OnEstablishedCall("Connected", 1);
        QVERIFY(l.Connected);
        QCOMPARE(f->statusLine.last(), QStringLiteral("Connected"));
        QVERIFY(f->cc->CallDTimer()->isActive());
        QVERIFY(f->w.btnHold->isEnabled());
        QCOMPARE(f->w.lineButtons[0]->backColor(), Busy);
        emit f->phone.OnEstablishedConnection("sip:me@h", "sip:1002@h", 9, 1);
        QCOMPARE(l.ConnectionId, 9);
        QCOMPARE(f->cc->SelectedConnectionId(), std::optional<int>(9));
        QCOMPARE(f->cc->ConnectionList().last().text, QStringLiteral("sip:1002@h"));
    }

    // A dial the engine refuses leaves the line usable, and is not reported.
    void failedDialLeavesLineIdle() {
        // DialNumber is refused here. The line stays idle, its pending record stays empty, no
        // panel timer starts, and nothing reaches the failure sink.
        f->phone.failOn = QStringList{"DialNumber"};
        f->w.edtNum->setText("1002");
        f->cc->CallBtnClick();
        QVERIFY(failures.isEmpty());
        QVERIFY(!f->line(1).Active);
        QCOMPARE(f->line(1).PendingCall.CallKind, 0);
        QVERIFY(f->line(1).PendingCall.RemoteNumber.isEmpty());
        QVERIFY(!f->cc->timerPnCalling()->isActive());
    }

    // The kind of call the history receives, from arrival or dialling to the cleared event.
    void finishedCallGoesToHistory_data() {
        // Each row gives a scenario, the engine requests expected before the clear, and the kind
        // and number that reach history. Incoming rows begin with SelectLine(1), and their number
        // is the display name "Bob" from the quoted part of the address.
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("number");
        QTest::newRow("missed") << "ring" << QStringList{"SelectLine(1)"} << 1 << "Bob";
        QTest::newRow("rejected") << "reject" << QStringList{"SelectLine(1)", "DeclineIncoming"}
                                  << 1 << "Bob";
        QTest::newRow("answered") << "answer" << QStringList{"SelectLine(1)", "AcceptIncoming"} << 2
                                  << "Bob";
        QTest::newRow("outgoing") << "dial" << QStringList{"DialNumber(555)"} << 3 << "555";
    }
    void finishedCallGoesToHistory() {
        QFETCH(QString, scenario);
        if (scenario == "dial") {
            f->w.edtNum->setText("555");
            f->cc->CallBtnClick();
        } else {
            emit f->phone.OnIncomingCall(R"("Bob" <sip:1002@h>)", 1);
            // The window text has the form name@line, set by the fixture's hook.
            QCOMPARE(f->popups, QStringList{"Bob@1"});
            QCOMPARE(f->w.lblStatus->text(), QStringLiteral("Incoming..."));
            QVERIFY(f->w.CallBtn->isEnabled());
            QVERIFY(f->w.HangUpBtn->isEnabled());
        }
        if (scenario == "reject")
            f->cc->HangUpBtnClick();
        if (scenario == "answer") {
            f->cc->CallBtnClick();
            QCOMPARE(f->w.lblStatus->text(), QStringLiteral("Call answered"));
            // The call answered is the call the window was opened for.
            QCOMPARE(f->answeredCalls, f->popupCalls);
            emit f->phone.OnEstablishedCall("Connected", 1);
            // "Call answered" is not shown again once the line's view is restored.
            QVERIFY(f->w.lblStatus->text().isEmpty());
        }
        QTEST(f->phone.calls, "ops");
        // The panel timer is stopped here, so its active state after the clear shows that the
        // clear restarted it.
        f->cc->timerPnCalling()->stop();
        // The id is read before the clear, which resets it to 0.
        const quint64 call = f->cc->CallId(1);
        QVERIFY(call != 0);

        // The clear records one history entry, arms the credit refresh once, reports the call id,
        // and resets the line and its buttons.
        emit f->phone.OnClearedCall("Call ended: 200 OK", 0, 1);
        QCOMPARE(f->recorded.size(), 1);
        QTEST(f->recorded[0].PendingCall.CallKind, "kind");
        QTEST(f->recorded[0].PendingCall.RemoteNumber, "number");
        QVERIFY(!f->recorded[0].PendingCall.CallTime.isEmpty());
        QCOMPARE(f->statusLine.last(), QStringLiteral("Call ended: 200 OK"));
        QCOMPARE(f->creditArms, 1);
        QCOMPARE(f->clearedCalls, QList<quint64>{call});
        QCOMPARE(f->cc->CallId(1), quint64(0));
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("Call has disconnected"));
        QVERIFY(f->cc->timerPnCalling()->isActive());
        QVERIFY(!f->w.CallBtn->isEnabled());
        QVERIFY(!f->w.HangUpBtn->isEnabled());
        const TLineInfo& l = f->line(1);
        QVERIFY(!l.Active && !l.Connected && !l.Ringing);
        QCOMPARE(l.PendingCall.CallKind, 0);
        QVERIFY(l.PendingCall.RemoteNumber.isEmpty() && l.PendingCall.CallTime.isEmpty());
        QVERIFY(!f->cc->CallDTimer()->isActive());
    }

    // With no connection listed (0), the first request is DropActiveLine. With connection 7, the
    // first is DropConnection(7), followed by a DropActiveLine repeat when the call is still
    // there. The timer is armed only when the call survives both; shown lists the failure messages
    // expected.
    void hangUp_data() {
        QTest::addColumn<int>("connection");  // 0: none in the list
        QTest::addColumn<QString>("clearOn"); // engine clears while this request runs
        QTest::addColumn<QStringList>("failOn");
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<bool>("timerArmed");
        QTest::addColumn<QStringList>("shown");
        const QStringList none;

        QTest::newRow("cleared during the first request")
            << 0 << "DropActiveLine" << none << QStringList{"DropActiveLine"} << false << none;
        QTest::newRow("by connection id, cleared at once")
            << 7 << "DropConnection" << none << QStringList{"DropConnection(7)"} << false << none;
        QTest::newRow("not cleared: repeats, then the timer")
            << 7 << "" << none << QStringList{"DropConnection(7)", "DropActiveLine"} << true
            << none;
        QTest::newRow("cleared by the repeat")
            << 7 << "DropActiveLine" << none << QStringList{"DropConnection(7)", "DropActiveLine"}
            << false << none;
        QTest::newRow("first request fails: repeat runs, then reported")
            << 7 << "" << QStringList{"DropConnection"}
            << QStringList{"DropConnection(7)", "DropActiveLine"} << true
            << QStringList{"DropConnection failed"};
        QTest::newRow("every request fails") << 0 << "" << QStringList{"DropActiveLine"}
                                             << QStringList{"DropActiveLine", "DropActiveLine"}
                                             << true << QStringList{"DropActiveLine failed"};
    }
    void hangUp() {
        QFETCH(int, connection);
        QFETCH(QString, clearOn);
        f->connectedOutgoing();
        if (connection)
            emit f->phone.OnEstablishedConnection("sip:me@h", "sip:1002@h", connection, 1);
        QFETCH(QStringList, failOn);
        f->phone.failOn = failOn;
        // The engine emits OnClearedCall from inside the named request, which simulates a clear
        // that arrives while the request runs.
        f->phone.onCall = [&](const QString& op) {
            if (op == clearOn)
                emit f->phone.OnClearedCall("Call ended", 0, 1);
        };
        f->cc->HangUpBtnClick();
        QTEST(f->phone.calls, "ops");
        QTEST(f->cc->timerHangUp()->isActive(), "timerArmed");
        QTEST(failures, "shown");

        // This branch runs only for the rows where the call did not clear.
        if (f->cc->timerHangUp()->isActive()) {
            // The tick asks once more while the call is still there...
            f->phone.calls.clear();
            failures.clear();
            f->cc->timerHangUpTimer();
            QCOMPARE(f->phone.calls, QStringList{"DropActiveLine"});
            QVERIFY(!f->cc->timerHangUp()->isActive());
            QCOMPARE(failures.size(), failOn.contains("DropActiveLine") ? 1 : 0);
            // ...and not once it has cleared.
            f->phone.onCall = nullptr;
            emit f->phone.OnClearedCall("Call ended", 0, 1);
            f->phone.calls.clear();
            // Once the call has cleared, the tick sends no request.
            f->cc->timerHangUpTimer();
            QVERIFY(f->phone.calls.isEmpty());
        }
    }

    // Hang on a line ends that line's call only: a call held on another line, whose
    // connection is the last one listed, stays.
    void hangUpEndsOnlyTheCurrentLinesCall_data() {
        QTest::addColumn<bool>("secondConnected");
        QTest::addColumn<QStringList>("ops");
        QTest::newRow("second line dialling") << false << QStringList{"DropActiveLine"};
        QTest::newRow("second line connected") << true << QStringList{"DropConnection(8)"};
    }
    void hangUpEndsOnlyTheCurrentLinesCall() {
        QFETCH(bool, secondConnected);
        f->connectedOutgoing();
        emit f->phone.OnEstablishedConnection("sip:me@h", "sip:1002@h", 7, 1);
        f->cc->btnHoldClick();
        f->cc->SwitchLine(2);
        f->w.edtNum->setText("2002");
        f->cc->CallBtnClick();
        if (secondConnected) {
            emit f->phone.OnEstablishedCall("Connected", 2);
            emit f->phone.OnEstablishedConnection("sip:me@h", "sip:2002@h", 8, 2);
        }
        f->phone.calls.clear();
        f->phone.onCall = [&](const QString& op) {
            if (op.startsWith("Drop"))
                emit f->phone.OnClearedCall("Call ended", 0, 2);
        };
        f->cc->HangUpBtnClick();
        QTEST(f->phone.calls, "ops");
        QVERIFY(f->line(1).Connected && f->line(1).OnHold);
        QVERIFY(!f->cc->timerHangUp()->isActive());
    }

    // The repeat timer of a hang-up never ends the call of a line the user switched to.
    void hangUpRepeatStaysOnItsLine() {
        f->connectedOutgoing();
        f->cc->SwitchLine(2);
        f->connectedOutgoing("2002");
        f->cc->HangUpBtnClick(); // the engine does not clear it yet
        QVERIFY(f->cc->timerHangUp()->isActive());
        f->cc->SwitchLine(1);
        f->phone.calls.clear();
        f->cc->timerHangUpTimer();
        QVERIFY2(f->phone.calls.isEmpty(), qPrintable(f->phone.calls.join(',')));
        QVERIFY(f->line(1).Connected);
    }

    // An engine may report the call established while it answers: the line then ends up
    // as when the report comes later, "Call answered" shown once and never the ringing text.
    void answerEstablishedWhileAccepting_data() {
        // Both rows must end in the same state: connected, active, kind 2, and an empty status.
        QTest::addColumn<bool>("whileAccepting");
        QTest::newRow("established later") << false;
        QTest::newRow("established while accepting") << true;
    }
    void answerEstablishedWhileAccepting() {
        QFETCH(bool, whileAccepting);
        emit f->phone.OnIncomingCall("sip:1002@h", 1);
        // In the second row the engine reports the call established from inside AcceptIncoming.
        f->phone.onCall = [&](const QString& op) {
            if (op == "AcceptIncoming" && whileAccepting)
                emit f->phone.OnEstablishedCall("Connected", 1);
        };
        f->cc->CallBtnClick();
        if (!whileAccepting) {
            QCOMPARE(f->w.lblStatus->text(), QStringLiteral("Call answered"));
            emit f->phone.OnEstablishedCall("Connected", 1);
        }
        QVERIFY(f->line(1).Connected && f->line(1).Active);
        QCOMPARE(f->line(1).PendingCall.CallKind, 2);
        QVERIFY(f->w.lblStatus->text().isEmpty());
        // Coming back to the line later shows no ringing text.
        f->cc->SwitchLine(2);
        f->cc->SwitchLine(1);
        QVERIFY(f->w.lblStatus->text().isEmpty());

        // A refused answer puts the ringing status back.
        emit f->phone.OnIncomingCall("sip:1003@h", 2);
        f->phone.onCall = nullptr;
        f->phone.failOn = QStringList{"AcceptIncoming"};
        f->cc->CallBtnClick();
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("Incoming..."));
        QVERIFY(!f->line(2).Active);
    }

    // After a connection, the hang action ends the selected or else the last one by id.
    void hangUpUsesSelectedOrLastConnection() {
        // The last connection added becomes the selection at index 1. A fresh fixture lists none,
        // so its selection is nullopt.
        f->cc->AddConnection(3, "a");
        f->cc->AddConnection(4, "b");
        QCOMPARE(f->cc->SelectedConnectionId(), std::optional<int>(4));
        QCOMPARE(f->cc->SelectedConnectionIndex(), 1);
        QCOMPARE(Fixture().cc->SelectedConnectionId(), std::nullopt);
    }

    // A refused rejection is reported, and the line keeps ringing.
    void rejectFailureIsReported() {
        emit f->phone.OnIncomingCall("sip:1002@h", 1);
        f->phone.failOn = QStringList{"DeclineIncoming"};
        f->cc->HangUpBtnClick();
        QCOMPARE(failures, QStringList{"DeclineIncoming failed"});
        QVERIFY(f->line(1).Ringing);
    }

    // Each click sends ToggleHold and flips OnHold, the tooltip and the colour. A refused toggle
    // changes none of them and reports the failure.
    void hold() {
        f->connectedOutgoing();
        f->cc->btnHoldClick();
        QVERIFY(f->line(1).OnHold);
        QCOMPARE(f->w.btnHold->toolTip(), QStringLiteral("Retrieve"));
        QCOMPARE(f->w.btnHold->backColor(), Busy);
        f->cc->btnHoldClick();
        QVERIFY(!f->line(1).OnHold);
        QCOMPARE(f->w.btnHold->toolTip(), QStringLiteral("Hold"));
        QCOMPARE(f->w.btnHold->backColor(), Idle);
        QCOMPARE(f->phone.calls, (QStringList{"ToggleHold", "ToggleHold"}));

        // A refused hold changes nothing but says so.
        f->phone.failOn = QStringList{"ToggleHold"};
        f->cc->btnHoldClick();
        QCOMPARE(failures, QStringList{"ToggleHold failed"});
        QVERIFY(!f->line(1).OnHold);
        QCOMPARE(f->w.btnHold->toolTip(), QStringLiteral("Hold"));
        QCOMPARE(f->w.btnHold->backColor(), Idle);

        // Clearing a held call returns the button to its normal look.
        f->phone.failOn.clear();
        // This hold succeeds, then the clear must drop OnHold and the busy colour.
        f->cc->btnHoldClick();
        emit f->phone.OnClearedCall("Call ended", 0, 1);
        QCOMPARE(f->w.btnHold->backColor(), Idle);
        QVERIFY(!f->line(1).OnHold);
    }

    // Each field is padded to two digits. Hours are not cut at two digits, so 100 hours stay
    // "100".
    void talkTimeText_data() {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("m");
        QTest::addColumn<int>("s");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << 0 << 0 << "00:00:00";
        QTest::newRow("single digits") << 1 << 2 << 3 << "01:02:03";
        QTest::newRow("two digits") << 12 << 34 << 56 << "12:34:56";
        QTest::newRow("long call") << 100 << 0 << 9 << "100:00:09";
    }
    void talkTimeText() {
        TLineInfo l;
        QFETCH(int, h);
        QFETCH(int, m);
        QFETCH(int, s);
        l.Hours = h;
        l.Minutes = m;
        l.Seconds = s;
        QTEST(TalkTimeText(l), "text");
    }

    // Each tick adds one second and carries: 58 becomes 59, 59 rolls over to 00:01:00, and
    // 00:59:59 becomes 01:00:00.
    void talkTimeTicksAcrossLines() {
        f->connectedOutgoing();
        TLineInfo& one = f->line(1);
        one.Seconds = 58;
        f->cc->CallDTimerTimer();
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("00:00:59"));
        f->cc->CallDTimerTimer();
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("00:01:00"));
        one.Minutes = 59;
        one.Seconds = 59;
        f->cc->CallDTimerTimer();
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("01:00:00"));

        // A call on line 2 counts while line 1 is shown; line 1's end does not stop it.
        f->cc->SwitchLine(2);
        f->connectedOutgoing("2002");
        f->cc->SwitchLine(1);
        emit f->phone.OnClearedCall("Call ended", 0, 1);
        QVERIFY(f->cc->CallDTimer()->isActive());
        f->cc->CallDTimerTimer();
        QCOMPARE(f->line(2).Seconds, 1);
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("00:00:00"));
        emit f->phone.OnClearedCall("Call ended", 0, 2);
        QVERIFY(!f->cc->CallDTimer()->isActive());
    }

    void switchLineHighlightsAndRestoresView() {
        f->connectedOutgoing();
        f->w.pnCalling->show();
        f->w.lblCName->setText("1002");
        f->w.lblStatus->setText("00:00:05");
        f->cc->LineRecord(1)->PanelShown = true;
        f->cc->LineRecord(1)->ShownName = "1002";
        f->cc->LineRecord(1)->ShownStatus = "Call answered";

        f->w.lineButtons[2]->click();
        QCOMPARE(f->phone.calls, QStringList{"SelectLine(3)"});
        QCOMPARE(f->cc->CurrentLine(), 3);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(f->w.lineButtons[static_cast<size_t>(i)]->isChecked(), i == 2);
            QCOMPARE(f->w.lineButtons[static_cast<size_t>(i)]->glowColor(),
                     i == 2 ? QColor(0, 128, 0) : QColor(74, 165, 255));
        }
        QVERIFY(f->w.pnCalling->isHidden());
        QVERIFY(f->w.lblCName->text().isEmpty());
        QVERIFY(!f->w.HangUpBtn->isEnabled());
        // Highlighting drops line 1's busy colour until its state is shown again.
        QCOMPARE(f->w.lineButtons[0]->backColor(), Idle);

        // Returning restores the panel and the name, but not the saved "Call answered" status.
        f->cc->btnL1Click(1);
        QVERIFY(!f->w.pnCalling->isHidden());
        QCOMPARE(f->w.lblCName->text(), QStringLiteral("1002"));
        QVERIFY(f->w.lblStatus->text().isEmpty());
        QVERIFY(f->w.HangUpBtn->isEnabled());
        QCOMPARE(f->w.lineButtons[0]->backColor(), Busy);
    }

    // Established and cleared events on a line the user is not looking at touch only that
    // line's button and its own record.
    void eventsOnAnotherLine() {
        f->connectedOutgoing();
        f->w.lblCName->setText("1002");
        f->w.lblStatus->setText("00:00:07");
        TLineInfo& two = f->line(2);
        two.Active = true;
        two.ShownName = "2002";
        two.ShownStatus = "Calling...";
        two.PendingCall.CallKind = 3;

        emit f->phone.OnEstablishedCall("Connected", 2);
        QVERIFY(two.Connected);
        QCOMPARE(two.ShownName, QStringLiteral("2002"));
        QCOMPARE(f->w.lineButtons[1]->backColor(), Busy);
        QCOMPARE(f->w.lblCName->text(), QStringLiteral("1002"));

        f->cc->btnHoldClick();
        emit f->phone.OnClearedCall("Call ended", 0, 2);
        QCOMPARE(f->w.lineButtons[1]->backColor(), Idle);
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("00:00:07"));
        QVERIFY(f->w.HangUpBtn->isEnabled());
        QVERIFY(f->w.btnHold->isEnabled());
        QCOMPARE(f->w.btnHold->backColor(), Busy);
        QVERIFY(f->line(1).Connected && f->line(1).OnHold);
        QCOMPARE(f->recorded.size(), 1);
        QCOMPARE(f->recorded[0].LineId, 2);
        QCOMPARE(f->recorded[0].PendingCall.CallKind, 3);
    }

    void linesOutsideTheTableAreIgnored() {
        for (int bad : {0, 7, -1, 1000}) {
            emit f->phone.OnIncomingCall("sip:1@h", bad);
            emit f->phone.OnEstablishedCall("x", bad);
            emit f->phone.OnClearedCall("x", 0, bad);
            emit f->phone.OnLineSwiched(bad);
            emit f->phone.OnEstablishedConnection("a", "b", 1, bad);
            emit f->phone.OnClearedConnection(1, bad);
            f->cc->btnL1Click(bad);
            f->cc->AnswerIncoming(bad, 1);
            f->cc->RejectIncoming(bad, 1);
            QCOMPARE(f->cc->LineRecord(bad), nullptr);
        }
        QVERIFY(f->phone.calls.isEmpty());
        QVERIFY(f->recorded.isEmpty());
        QCOMPARE(f->cc->CurrentLine(), 1);
        QVERIFY(f->cc->ConnectionList().isEmpty());
    }

    void incomingOnActiveLine() {
        f->connectedOutgoing();
        f->w.lblStatus->setText("00:00:07");
        TLineInfo& l = f->line(1);
        const TLineInfo saved = l;
        // A call rings on the line that is already talking, and the engine does not confirm line
        // switches at once. The caller's name is shown and the window opens, but the saved view
        // fields and the talk time stay as they were.
        f->phone.confirmSelectLine = false;
        emit f->phone.OnIncomingCall(R"("Carol" <sip:3003@h>)", 1);
        QCOMPARE(f->w.lblCName->text(), QStringLiteral("Carol"));
        QVERIFY(!f->w.pnCalling->isHidden());
        QVERIFY(!f->w.CallBtn->isEnabled());
        QVERIFY(f->w.HangUpBtn->isEnabled());
        QCOMPARE(f->w.lblStatus->text(), QStringLiteral("00:00:07"));
        QCOMPARE(l.ShownName, saved.ShownName);
        QCOMPARE(l.ShownStatus, saved.ShownStatus);
        QCOMPARE(l.PanelShown, saved.PanelShown);
        QCOMPARE(f->popups, QStringList{"Carol@1"});
    }

    // Names from outside are shown as typed, never rendered.
    void callerNamesArePlainText_data() {
        // Rows with markup in the display name must show it literally. With no display name, the
        // label shows "Unknown" and the window gets empty text. Without a sip: scheme, the window
        // gets the user part. Escaped quotes are unescaped.
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("popup");
        QTest::newRow("bold") << R"("<b>x</b>" <sip:1@h>)"
                              << "<b>x</b>"
                              << "<b>x</b>";
        QTest::newRow("image") << R"("<img src=file:///etc/passwd>" <sip:1@h>)"
                               << "<img src=file:///etc/passwd>"
                               << "<img src=file:///etc/passwd>";
        QTest::newRow("empty") << "<sip:1002@h>"
                               << "Unknown"
                               << "";
        QTest::newRow("unavailbe") << "unavailbe@h"
                                   << "Unknown"
                                   << "unavailbe";
        QTest::newRow("escaped quotes") << "\"\\\"Quote\\\" Name\" <sip:1@h>"
                                        << "\"Quote\" Name"
                                        << "\"Quote\" Name";
    }
    void callerNamesArePlainText() {
        QFETCH(QString, addr);
        QFETCH(QString, shown);
        QFETCH(QString, popup);
        emit f->phone.OnIncomingCall(addr, 1);
        QCOMPARE(f->w.lblCName->text(), shown);
        QCOMPARE(f->w.lblCName->textFormat(), Qt::PlainText);
        // The pending record keeps the shown text, so "Unknown" is also what history gets.
        QCOMPARE(f->line(1).PendingCall.RemoteNumber, shown);
        // The window gets the caller text itself, without the "Unknown" replacement.
        QCOMPARE(f->popups, QStringList{popup + "@1"});
    }

    // The answer reaches the ringing line whether the engine confirms the switch at once or
    // later, and never answers a call that ended meanwhile.
    void autoAnswer_data() {
        // Each row gives the ringing line, whether the engine confirms the switch at once, and
        // whether the caller hangs up before a late confirmation.
        QTest::addColumn<int>("ringLine");
        QTest::addColumn<bool>("confirmAtOnce");
        QTest::addColumn<bool>("callerGivesUp");
        QTest::newRow("current line, at once") << 1 << true << false;
        QTest::newRow("current line, late") << 1 << false << false;
        QTest::newRow("other line, at once") << 3 << true << false;
        QTest::newRow("other line, late") << 3 << false << false;
        QTest::newRow("caller gives up first") << 3 << false << true;
    }
    void autoAnswer() {
        QFETCH(int, ringLine);
        QFETCH(bool, confirmAtOnce);
        QFETCH(bool, callerGivesUp);
        // With auto-answer on, no window opens. SelectLine goes to the ringing line, and
        // AcceptIncoming follows once that line is current.
        f->cc->setAutoAnswer(true);
        f->phone.confirmSelectLine = confirmAtOnce;
        // Line 1 has not been confirmed by this engine yet in the late case.
        emit f->phone.OnIncomingCall("sip:1002@h", ringLine);
        const QString select = QStringLiteral("SelectLine(%1)").arg(ringLine);
        if (!confirmAtOnce && ringLine != 1) {
            QCOMPARE(f->phone.calls, QStringList{select});
            if (callerGivesUp)
                emit f->phone.OnClearedCall("Cancelled", 0, ringLine);
            emit f->phone.OnLineSwiched(ringLine);
        }
        QCOMPARE(f->phone.calls,
                 callerGivesUp ? QStringList{select} : QStringList({select, "AcceptIncoming"}));
        QVERIFY(f->popups.isEmpty());
        QCOMPARE(f->cc->CurrentLine(), ringLine);
        if (!callerGivesUp) {
            QVERIFY(f->line(ringLine).Active);
            QCOMPARE(f->line(ringLine).PendingCall.CallKind, 2);
            // 1 + ringLine % 6 is the next line: 1 gives 2 and 3 gives 4. That line must not be
            // answered.
            QVERIFY(!f->line(1 + ringLine % 6).Active);
        }
        // A later, repeated confirmation answers nothing twice.
        emit f->phone.OnLineSwiched(ringLine);
        QCOMPARE(f->phone.calls.count("AcceptIncoming"), callerGivesUp ? 0 : 1);
    }

    // Late confirmation when the engine had been on another line: nothing is answered on the
    // old line meanwhile.
    void autoAnswerWaitsForTheSwitch() {
        f->cc->SwitchLine(2);
        f->phone.calls.clear();
        f->phone.confirmSelectLine = false;
        f->cc->setAutoAnswer(true);
        emit f->phone.OnIncomingCall("sip:1002@h", 4);
        QCOMPARE(f->phone.calls, QStringList{"SelectLine(4)"});
        QVERIFY(!f->line(2).Active);
        emit f->phone.OnLineSwiched(4);
        QCOMPARE(f->phone.calls, (QStringList{"SelectLine(4)", "AcceptIncoming"}));
        QVERIFY(f->line(4).Active);
        // The buttons keep the user's choice.
        QVERIFY(f->w.lineButtons[1]->isChecked());
    }

    // The incoming-call window answers the ringing line even after the user moved away.
    void windowAnswerAfterUserMovedAway() {
        emit f->phone.OnIncomingCall("sip:1002@h", 2);
        QCOMPARE(f->popups, QStringList{"1002@2"});
        f->cc->btnL1Click(5);
        f->w.edtNum->setText("999");
        f->phone.calls.clear();
        f->cc->AnswerIncoming(2, f->popupCalls.first());
        QCOMPARE(f->phone.calls, (QStringList{"SelectLine(2)", "AcceptIncoming"}));
        QVERIFY(f->line(2).Active);
        QVERIFY(!f->line(5).Active);
        QVERIFY(f->w.lineButtons[1]->isChecked());
    }

    // A window's Hang rejects its own call, going back to its line first, while the user
    // talks on another line; the talking call is left alone.
    void windowRejectOnAnotherLine() {
        f->connectedOutgoing();
        emit f->phone.OnIncomingCall("sip:1003@h", 2);
        emit f->phone.OnLineSwiched(2);
        f->cc->btnL1Click(1);
        QCOMPARE(f->cc->CurrentLine(), 1);
        f->phone.calls.clear();
        f->cc->RejectIncoming(2, f->popupCalls.first());
        QCOMPARE(f->phone.calls, (QStringList{"SelectLine(2)", "DeclineIncoming"}));
        QVERIFY(f->line(1).Connected);
    }

    // An answer or rejection belongs to the call the user saw: once that call is gone, or
    // another call took its line, nothing is answered or rejected.
    void actionsFollowTheirCall_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("newCallOnTheLine");
        QTest::newRow("answer, call gone") << true << false;
        QTest::newRow("answer, line taken again") << true << true;
        QTest::newRow("reject, call gone") << false << false;
        QTest::newRow("reject, line taken again") << false << true;
    }
    void actionsFollowTheirCall() {
        QFETCH(bool, answer);
        QFETCH(bool, newCallOnTheLine);
        emit f->phone.OnIncomingCall("sip:1002@h", 1);
        emit f->phone.OnLineSwiched(1);
        // The id is the one the window was opened with. After its call clears, with or without a
        // new call on the line, actions carrying that id send nothing.
        const quint64 seen = f->popupCalls.last();
        emit f->phone.OnClearedCall("Call cancelled", 0, 1);
        if (newCallOnTheLine) {
            emit f->phone.OnIncomingCall("sip:1003@h", 1);
            emit f->phone.OnLineSwiched(1);
            // A new call on the same line gets a new id, which is why the old one no longer
            // matches.
            QVERIFY(f->cc->CallId(1) != seen);
            QVERIFY(f->line(1).Ringing);
        }
        f->phone.calls.clear();
        if (answer)
            f->cc->AnswerIncoming(1, seen);
        else
            f->cc->RejectIncoming(1, seen);
        QVERIFY2(f->phone.calls.isEmpty(), qPrintable(f->phone.calls.join(',')));
        QCOMPARE(f->line(1).Ringing, newCallOnTheLine);
        QVERIFY(!f->line(1).Active);
    }

    // An answer waiting for the engine's switch to the ringing line is dropped when the call
    // goes meanwhile; a new call on that line is not answered by it.
    void pendingAnswerDroppedWithItsCall() {
        f->connectedOutgoing();
        f->phone.confirmSelectLine = false;
        emit f->phone.OnIncomingCall("sip:1003@h", 2);
        f->phone.calls.clear();
        f->cc->AnswerIncoming(2, f->popupCalls.last());
        QVERIFY(!f->phone.calls.contains("AcceptIncoming"));
        emit f->phone.OnClearedCall("Call cancelled", 0, 2);
        emit f->phone.OnIncomingCall("sip:1004@h", 2);
        emit f->phone.OnLineSwiched(2);
        QVERIFY(!f->phone.calls.contains("AcceptIncoming"));
        QVERIFY(f->line(2).Ringing && !f->line(2).Active);
    }
};

// QTEST_MAIN creates the application object and runs the slots in order. The moc include is needed
// because the Q_OBJECT class is defined in this file.
QTEST_MAIN(TestCallControl)
#include "tst_callcontrol.moc"
