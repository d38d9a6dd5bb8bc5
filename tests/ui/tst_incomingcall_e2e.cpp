// Incoming calls end to end with real windows on a virtual display: the real engine signed in
// at Kamailio, baresip calling, the program's ring tone on a private PulseAudio, and a
// desktop notification service on a private session bus.
#include "shell/DesktopNotifier.h"
#include "shell/GlassButton.h"
#include "support/MainWindowFixture.h"
#include "support/NotificationService.h"
#include "support/SecretServiceBus.h"
#include "support/SpeakerProbe.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/calls/IncomingCalls.h"
#include "ui/calls/TfrmIncomingCall.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

namespace {
constexpr double RingHz = 1250;
constexpr int QuietSpanMs = 2600; // longer than the engine's pause between rings
} // namespace

class TestIncomingCallE2E : public QObject {
    Q_OBJECT
    test::MainWindowFixture fx_;
    SipFixture& sip_ = fx_.sip();
    test::SecretServiceBus bus_{fx_.dirs().root()};
    test::NotificationService notices_;
    int caller_ = -1; // "Bob Example" 1003
    int carol_ = -1;  // "Carol" 1004
    std::unique_ptr<test::SpeakerProbe> speaker_;
    QStringList& failures_ = fx_.failures();

    TfrmMain* w() const { return fx_.window(); }
    LinphonePhone* phone() const { return fx_.phone(); }
    const MainView& v() const { return w()->view(); }
    TfrmIncomingCall* popup() const { return w()->incomingCalls()->Newest(); }
    const TLineInfo& line1() const { return *w()->calls()->LineRecord(1); }

    // Bob calls; waits for the window.
    void bobCalls() {
        QVERIFY(
            sip_.command(caller_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())));
        QTRY_VERIFY_WITH_TIMEOUT(popup() && popup()->isVisible(), 5000);
        QCOMPARE(popup()->message(), QString("Bob Example"));
        QVERIFY(line1().Ringing);
    }

    // Carol calls while something else rings or talks; waits for her window.
    QPointer<TfrmIncomingCall> carolCalls() {
        TfrmIncomingCall* before = popup();
        if (!sip_.command(carol_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())))
            return nullptr;
        const bool opened = QTest::qWaitFor(
            [&] { return popup() && popup() != before && popup()->isVisible(); }, 5000);
        if (!opened || popup()->message() != QLatin1String("Carol"))
            return nullptr;
        return popup();
    }

    // The line Carol's call rings on.
    int carolsLine() const {
        for (int line = 1; line <= 6; ++line)
            if (w()->calls()->LineRecord(line)->PendingCall.RemoteNumber == "Carol")
                return line;
        return 0;
    }

    // A real click of the X server's pointer on the middle of the widget, as a user's: a
    // window that a dialog blocks does not get it.
    static bool realClick(QWidget* widget) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        return QProcess::execute("xdotool", {"mousemove", QString::number(at.x()),
                                             QString::number(at.y()), "click", "1"}) == 0;
    }

    // Bob calls and the user answers with a real click on the window's Answer.
    bool answerBobWithARealClick() {
        return sip_.command(caller_, "dial",
                            QStringLiteral("sip:1001@%1").arg(sip_.serverHost())) &&
               QTest::qWaitFor([this] { return popup() && popup()->isVisible(); }, 5000) &&
               QTest::qWaitForWindowExposed(popup()) && realClick(popup()->btnAnswer()) &&
               QTest::qWaitFor([this] { return line1().Connected; }, 8000);
    }

    bool ringsNoMore() {
        QTest::qWait(250);
        return speaker_->listenAfresh(QuietSpanMs) &&
               speaker_->loudestSlice(RingHz, QuietSpanMs) < test::ToneGone;
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "needs a real display");
        QVERIFY2(bus_.start(), qPrintable(bus_.lastError()));
        QVERIFY(notices_.start(bus_.address()));
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        speaker_ = std::make_unique<test::SpeakerProbe>(sip_.audioServer());
        QVERIFY(speaker_->start());
        SipFixture::PartyOptions bob;
        bob.users = {"1003"};
        bob.displayName = "Bob Example";
        caller_ = sip_.startParty(bob);
        QVERIFY2(caller_ >= 0, qPrintable(sip_.lastError()));
        SipFixture::PartyOptions carol;
        carol.users = {"1004"};
        carol.displayName = "Carol";
        carol_ = sip_.startParty(carol);
        QVERIFY2(carol_ >= 0, qPrintable(sip_.lastError()));
        test::MainWindowFixture::WindowOptions options;
        options.soundDir = QStringLiteral(TELVORO_BINARY_DIR "/app");
        options.notificationBus = bus_.address();
        QVERIFY2(fx_.openWindow(options), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
    }

    void cleanupTestCase() { fx_.closeWindow(); }

    void cleanup() {
        for (int party : {caller_, carol_})
            sip_.command(party, "hangup");
        for (int line = 1; line <= 6; ++line)
            QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(line), QString("idle"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
        for (int party : {caller_, carol_}) {
            sip_.takeEvents(party, "CALL_CLOSED");
            sip_.takeEvents(party, "CALL_ESTABLISHED");
        }
        if (!w()->isVisible() || w()->isMinimized())
            w()->showNormal();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // The window comes up at the lower right with a notice beside it; Answer connects the
    // call half a second later and brings the hidden main window up.
    void answerFromTheWindow() {
        w()->hide();
        const int before = notices_.notices().size();
        bobCalls();
        QCOMPARE(popup()->frameGeometry().topLeft(),
                 TfrmIncomingCall::PlacementOn(w()->screen()->geometry()));
        QTRY_COMPARE(notices_.notices().size(), before + 1);
        const auto notice = notices_.notices().last();
        QCOMPARE(notice.summary, QString("Incoming call: Bob Example"));
        QVERIFY(notice.actions.contains("default"));

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(popup()->btnAnswer(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(line1().Connected, 5000);
        QVERIFY2(clock.elapsed() >= 450, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED").isEmpty());
        QVERIFY(w()->isVisible());
        QCOMPARE(line1().PendingCall.CallKind, int(PendingCall::Incoming));
        // The ringing notice goes; an answered call is no missed call.
        QTRY_VERIFY(notices_.notices().last().closed);
        const int missedBefore = w()->notifier()->MissedCount();
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_CLOSED").isEmpty());
        // The notice is decided as the call clears, within the same event.
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Connected, 5000);
        QCOMPARE(w()->notifier()->MissedCount(), missedBefore);
    }

    // Hang rejects the call: the caller sees the decline, and no missed-call notice comes.
    void hangRejects() {
        const int missedBefore = w()->notifier()->MissedCount();
        bobCalls();
        QPointer<TfrmIncomingCall> window = popup();
        QTest::mouseClick(window->btnHang(), Qt::LeftButton);
        const QJsonObject closed = sip_.waitEvent(caller_, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("603"),
                 qPrintable(closed.value("param").toString()));
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        QCOMPARE(w()->notifier()->MissedCount(), missedBefore);
    }

    // Two calls ring; the older one is cancelled by its caller: its own window goes, the
    // newer one's stays and answers the newer call.
    void olderCallCancelledClosesItsOwnWindow() {
        bobCalls();
        QPointer<TfrmIncomingCall> bobsWindow = popup();
        QPointer<TfrmIncomingCall> carolsWindow = carolCalls();
        QVERIFY(carolsWindow);
        QVERIFY(bobsWindow->isVisible());
        const int carolLine = carolsLine();
        QVERIFY(carolLine > 1);

        QVERIFY(sip_.command(caller_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        QTRY_VERIFY(bobsWindow.isNull());
        QVERIFY(carolsWindow && carolsWindow->isVisible());
        QVERIFY(w()->calls()->LineRecord(carolLine)->Ringing);

        QTest::mouseClick(carolsWindow->btnAnswer(), Qt::LeftButton);
        QVERIFY(!sip_.waitEvent(carol_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->LineRecord(carolLine)->Connected, 5000);
        QCOMPARE(w()->calls()->CurrentLine(), carolLine);
        QTRY_COMPARE(w()->notifier()->MissedCount(), 1);
        QTRY_COMPARE(notices_.notices().last().summary, QString("Missed call: Bob Example"));
        // Seen: the next missed call starts a new count.
        notices_.click(notices_.notices().last().id);
        QTRY_COMPARE(w()->notifier()->MissedCount(), 0);
    }

    // Hang in the window of a call that rings on a line the user is not on: the caller hears
    // the decline, and the call the user talks on goes on.
    void hangOnAnotherLineDeclines() {
        const int missedBefore = w()->notifier()->MissedCount();
        bobCalls();
        v().CallBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line1().Connected, 5000);
        QPointer<TfrmIncomingCall> carolsWindow = carolCalls();
        QVERIFY(carolsWindow);
        const int carolLine = carolsLine();
        // Back to Bob's line: Carol's window is for a line that is not current.
        v().lineButtons[0]->click();
        QTRY_COMPARE(w()->calls()->CurrentLine(), 1);

        QTest::mouseClick(carolsWindow->btnHang(), Qt::LeftButton);
        const QJsonObject closed = sip_.waitEvent(carol_, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("603"),
                 qPrintable(closed.value("param").toString()));
        QTRY_VERIFY_WITH_TIMEOUT(!w()->calls()->LineRecord(carolLine)->Ringing, 5000);
        QTRY_VERIFY(carolsWindow.isNull());
        QVERIFY(line1().Connected);
        QVERIFY(sip_.takeEvents(caller_, "CALL_CLOSED").isEmpty());
        QCOMPARE(w()->notifier()->MissedCount(), missedBefore);
    }

    // Answer pressed, then the caller gives up within the half second and a new call takes
    // the line before the answer is due: the new call is not answered.
    void answerDueAfterTheCallWentAnswersNothing() {
        bobCalls();
        QPointer<TfrmIncomingCall> bobsWindow = popup();
        QTest::mouseClick(bobsWindow->btnAnswer(), Qt::LeftButton);
        // Held here, so the rest happens within the delay however busy the machine is.
        QVERIFY(bobsWindow && bobsWindow->timerAnswer()->isActive());
        bobsWindow->timerAnswer()->stop();
        QVERIFY(sip_.command(caller_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(1), QString("idle"), 5000);
        QVERIFY(carolCalls());
        QCOMPARE(carolsLine(), 1);

        bobsWindow->timerAnswerTimer(); // the answer falls due
        QVERIFY(line1().Ringing);
        QVERIFY(!line1().Active);
        QCOMPARE(phone()->LineStateText(1), QString("ringing"));
        QVERIFY(sip_.takeEvents(carol_, "CALL_ESTABLISHED").isEmpty());
        // Bob's call was answered as far as the user goes: nobody missed it.
        QCOMPARE(w()->notifier()->MissedCount(), 0);
        // Carol's call is answered here, so it is not missed either.
        v().CallBtn->click();
        QVERIFY(!sip_.waitEvent(carol_, "CALL_ESTABLISHED").isEmpty());
    }

    // A dialog of the main window is open (the settings) while a call rings: the incoming
    // call's window still takes a real click and answers.
    void answerWhileADialogIsOpen() {
        bool answered = false;
        bool dialogWasOpen = false;
        // Runs inside the dialog's own event loop; closes the dialog whatever happens.
        QTimer::singleShot(0, w(), [&] {
            dialogWasOpen = QTest::qWaitFor(
                [] { return qobject_cast<TfrmSettings*>(QApplication::activeModalWidget()); },
                5000);
            QPointer<QWidget> settings = QApplication::activeModalWidget();
            answered =
                dialogWasOpen && answerBobWithARealClick() && settings && settings->isVisible();
            if (settings)
                settings->close();
        });
        w()->AdvGlassButton1Click();
        QVERIFY(dialogWasOpen);
        QVERIFY(answered);
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED").isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // "X" closes the window only: the call rings on and the main window's Call answers it.
    void closeLeavesItRinging() {
        bobCalls();
        QPointer<TfrmIncomingCall> window = popup();
        QTest::mouseClick(window->findChild<QLabel*>("sLabel1"), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(window.isNull());
        QTest::qWait(600);
        QVERIFY(line1().Ringing);
        QCOMPARE(phone()->LineStateText(1), QString("ringing"));
        // Still heard: the engine repeats the ring after a pause of its own.
        QVERIFY2(speaker_->waitForTone(RingHz, 4500), "the phone rings no more");
        QVERIFY(v().CallBtn->isEnabled());
        v().CallBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line1().Connected, 5000);
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_CLOSED").isEmpty());
    }

    // The caller gives up while it rings: the window closes, the phone stops ringing and a
    // missed-call notice tells who and when; clicking it brings the main window up.
    void cancelledCallIsMissed() {
        QCOMPARE(w()->notifier()->MissedCount(), 0);
        const QDateTime before = QDateTime::currentDateTime();
        const int noticesBefore = notices_.notices().size();
        bobCalls();
        QPointer<TfrmIncomingCall> window = popup();
        QVERIFY(sip_.command(caller_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        QTRY_VERIFY(window.isNull());
        // Two new notices: the ringing one, then the missed one.
        QTRY_COMPARE(notices_.notices().size(), noticesBefore + 2);
        const auto missed = notices_.notices().last();
        QCOMPARE(missed.summary, QString("Missed call: Bob Example"));
        // The time of the missed call, in the locale's short form (with seconds in some).
        bool timeNamed = false;
        const QDateTime after = QDateTime::currentDateTime();
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after && !timeNamed;
             t = t.addSecs(1))
            timeNamed = missed.body == DesktopNotifier::MissedBody(t);
        QVERIFY2(timeNamed, qPrintable(missed.body));
        QVERIFY2(ringsNoMore(), "the phone rings on");

        // Missed again: the same notice counts both.
        bobCalls();
        QVERIFY(sip_.command(caller_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        auto summaryOf = [this](uint id) {
            for (const auto& notice : notices_.notices())
                if (notice.id == id)
                    return notice.summary;
            return QString();
        };
        QTRY_COMPARE(summaryOf(missed.id), QString("2 missed calls, the last from Bob Example"));
        QCOMPARE(notices_.notices().size(), noticesBefore + 3); // two ringing, one missed

        w()->hide();
        notices_.click(missed.id);
        QTRY_VERIFY(w()->isVisible());
    }

    // Answered on another device of the same account: the window and the ringing notice
    // go, and nobody missed the call.
    void answeredElsewhereIsNoMissedCall() {
        SipFixture::PartyOptions device;
        device.users = {"1001"};
        const int otherDevice = sip_.startParty(device);
        QVERIFY2(otherDevice >= 0, qPrintable(sip_.lastError()));
        const int missedBefore = w()->notifier()->MissedCount();
        QVERIFY(
            sip_.command(caller_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())));
        QVERIFY(!sip_.waitEvent(caller_, "CALL_ESTABLISHED", 8000).isEmpty());
        QVERIFY(!sip_.waitEvent(otherDevice, "CALL_ESTABLISHED").isEmpty());
        // The phone here rang (its call was numbered) and is idle again.
        QTRY_COMPARE_WITH_TIMEOUT(v().stbPanel->text(), QString("Call answered elsewhere"), 5000);
        QVERIFY(!line1().Ringing);
        QVERIFY(!popup() || !popup()->isVisible());
        QCOMPARE(w()->notifier()->MissedCount(), missedBefore);
        sip_.command(caller_, "hangup");
        sip_.stopParty(otherDevice);
    }

    // Look at it: a screenshot of the desktop with the window when TELVORO_SCREENSHOT is set.
    void screenshot() {
        const QString file = qEnvironmentVariable("TELVORO_SCREENSHOT");
        if (file.isEmpty())
            QSKIP("TELVORO_SCREENSHOT not set");
        bobCalls();
        QTest::qWait(500);
        QVERIFY(QProcess::execute("import", {"-window", "root", file}) == 0);
        QVERIFY(sip_.command(caller_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
    }
};

QTEST_MAIN(TestIncomingCallE2E)
#include "tst_incomingcall_e2e.moc"
