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
#include "ui/IncomingCalls.h"
#include "ui/TfrmIncomingCall.h"
#include "ui/TfrmMain.h"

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
        test::MainWindowFixture::WindowOptions options;
        options.soundDir = QStringLiteral(TELVORO_BINARY_DIR "/app");
        options.notificationBus = bus_.address();
        QVERIFY2(fx_.openWindow(options), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
    }

    void cleanupTestCase() { fx_.closeWindow(); }

    void cleanup() {
        sip_.command(caller_, "hangupall");
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(1), QString("idle"), 5000);
        sip_.takeEvents(caller_, "CALL_CLOSED");
        sip_.takeEvents(caller_, "CALL_ESTABLISHED");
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
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(caller_, "CALL_CLOSED").isEmpty());
        QTest::qWait(200);
        QVERIFY(notices_.noticesStartingWith("Missed call").isEmpty());
    }

    // Hang rejects the call: the caller sees the decline, and no missed-call notice comes.
    void hangRejects() {
        bobCalls();
        QPointer<TfrmIncomingCall> window = popup();
        QTest::mouseClick(window->btnHang(), Qt::LeftButton);
        const QJsonObject closed = sip_.waitEvent(caller_, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("603"),
                 qPrintable(closed.value("param").toString()));
        QTRY_VERIFY(window.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        QTest::qWait(200);
        QVERIFY(notices_.noticesStartingWith("Missed call").isEmpty());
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
        const QDateTime before = QDateTime::currentDateTime();
        bobCalls();
        QPointer<TfrmIncomingCall> window = popup();
        QVERIFY(sip_.command(caller_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!line1().Ringing, 5000);
        QTRY_VERIFY(window.isNull());
        QTRY_COMPARE(notices_.noticesStartingWith("Missed call").size(), 1);
        const auto missed = notices_.noticesStartingWith("Missed call").first();
        QCOMPARE(missed.summary, QString("Missed call: Bob Example"));
        QVERIFY2(missed.body == DesktopNotifier::MissedBody(before) ||
                     missed.body == DesktopNotifier::MissedBody(before.addSecs(60)),
                 qPrintable(missed.body));
        QVERIFY2(ringsNoMore(), "the phone rings on");

        w()->hide();
        notices_.click(missed.id);
        QTRY_VERIFY(w()->isVisible());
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
