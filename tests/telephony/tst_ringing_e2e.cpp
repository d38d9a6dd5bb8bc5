// The phone rings: the real engine with the program's own tones, heard on the speaker of a
// private PulseAudio, against Kamailio and baresip on 127.0.0.1.
#include "support/SipFixture.h"
#include "support/SpeakerProbe.h"
#include "telephony/LinphonePhone.h"

#include <QSignalSpy>
#include <QTest>

using namespace telvoro;
using telvoro::test::SipFixture;
using telvoro::test::SpeakerProbe;
using telvoro::test::ToneGone;
using telvoro::test::ToneHeard;

namespace {

constexpr double RingHz = 1250;
constexpr double RingbackHz = 425;
constexpr double PeerHz = 1000;
// The engine repeats a tone after a pause of up to 2 s: a span longer than that holds some
// of the tone if it still plays.
constexpr int QuietSpanMs = 2600;

} // namespace

class TestRinging : public QObject {
    Q_OBJECT

    SipFixture sip;
    int caller = -1; // 1003, calls us
    int callee = -1; // 1004, rings until told to answer
    std::unique_ptr<LinphonePhone> phone;
    std::unique_ptr<SpeakerProbe> speaker;

    // Waits until the tone is heard on the speaker.
    bool heard(double hz) { return speaker->waitForTone(hz, 4000); }

    // Listens for a while from now on; true when the tone was not heard at all.
    bool staysQuiet(double hz) {
        // What was already on its way to the speaker is not counted.
        QTest::qWait(250);
        if (!speaker->listenAfresh(QuietSpanMs))
            return false;
        const double loudest = speaker->loudestSlice(hz, QuietSpanMs);
        if (loudest >= ToneGone) {
            QStringList slices;
            for (int ago = QuietSpanMs - 200; ago >= 0; ago -= 100)
                slices << QString::number(speaker->toneLevel(hz, 200, ago), 'f', 4);
            qWarning("%g Hz still heard at %g: %s", hz, loudest, qPrintable(slices.join(' ')));
        }
        return loudest < ToneGone;
    }

    void dialUs() {
        QVERIFY(sip.command(caller, "dial", QStringLiteral("sip:1001@%1").arg(sip.serverHost())));
    }

private slots:
    void initTestCase() {
        QVERIFY2(sip.startServer(), qPrintable(sip.lastError()));
        QVERIFY2(sip.startAudio(), qPrintable(sip.lastError()));
        SipFixture::PartyOptions options;
        options.users = {"1003"};
        options.toneHz = int(PeerHz);
        caller = sip.startParty(options);
        QVERIFY2(caller >= 0, qPrintable(sip.lastError()));
        options.users = {"1004"};
        options.autoAnswer = false;
        callee = sip.startParty(options);
        QVERIFY2(callee >= 0, qPrintable(sip.lastError()));

        speaker = std::make_unique<SpeakerProbe>(sip.audioServer());
        QVERIFY(speaker->start());

        LinphonePhone::Options engine;
        engine.storageDir = sip.dir() + "/engine";
        engine.audioServer = sip.audioServer();
        engine.soundDir = QStringLiteral(TELVORO_BINARY_DIR "/app");
        phone = std::make_unique<LinphonePhone>(engine, nullptr);
        PhoneConfig& cfg = phone->GetConfiguration();
        cfg.ListenPort = 0;
        cfg.ServerHost = sip.serverHost();
        cfg.AccountUser = "1001";
        cfg.AccountPassword = SipFixture::PasswordOf("1001");
        phone->CommitConfig();
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        phone->StartEngine();
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 5000);
        QCOMPARE(registered.at(0).at(0).toString(), RegistrationSuccessText);
        // Nothing plays before any call.
        QVERIFY(staysQuiet(RingHz));
    }

    void cleanup() {
        phone->DropActiveLine();
        sip.command(caller, "hangupall");
        sip.command(callee, "hangupall");
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("idle"), 5000);
        sip.takeEvents(caller, "CALL_CLOSED");
        sip.takeEvents(callee, "CALL_CLOSED");
    }

    void cleanupTestCase() {
        phone.reset();
        speaker.reset();
        sip.stopAll();
    }

    void ringStops_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("answer") << "answer";
        QTest::newRow("reject") << "reject";
        QTest::newRow("caller cancels") << "cancel";
        QTest::newRow("auto answer") << "auto";
    }

    // The phone rings while a call waits for an answer and stops with the answer, the
    // user's rejection or the caller giving up.
    void ringStops() {
        QFETCH(QString, end);
        QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        // Auto answer takes the call in the incoming-call event itself.
        QMetaObject::Connection autoAnswer;
        if (end == "auto")
            autoAnswer = connect(phone.get(), &SipPhone::OnIncomingCall, this,
                                 [this](const QString&, int) { phone->AcceptIncoming(); });
        dialUs();
        QTRY_VERIFY_WITH_TIMEOUT(!incoming.isEmpty(), 5000);
        if (end != "auto")
            QVERIFY2(heard(RingHz), "the phone does not ring");

        if (end == "answer")
            phone->AcceptIncoming();
        else if (end == "reject")
            phone->DeclineIncoming();
        else if (end == "cancel")
            QVERIFY(sip.command(caller, "hangup"));

        if (end == "answer" || end == "auto") {
            QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
            // The speaker plays the call: silence of the ring tone is no silent speaker.
            QVERIFY2(heard(PeerHz), "the call is not heard");
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), 5000);
        }
        disconnect(autoAnswer);
        QVERIFY2(staysQuiet(RingHz), "the phone rings on");
    }

    // The caller hears ringback while the far end rings, and the far end once it answers.
    void ringbackWhileTheFarEndRings() {
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        phone->DialNumber("1004");
        QVERIFY(!sip.waitEvent(callee, "CALL_INCOMING").isEmpty());
        QVERIFY2(heard(RingbackHz), "no ringback");
        QVERIFY(sip.command(callee, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
        QVERIFY2(heard(PeerHz), "the call is not heard");
        QVERIFY2(staysQuiet(RingbackHz), "ringback goes on");
    }

    // While the far end keeps ringing, the ringback pauses and comes again.
    void ringbackRepeats() {
        phone->DialNumber("1004");
        QVERIFY(!sip.waitEvent(callee, "CALL_INCOMING").isEmpty());
        QVERIFY2(heard(RingbackHz), "no ringback");
        QVERIFY2(QTest::qWaitFor([this] { return speaker->toneLevel(RingbackHz, 200) < ToneGone; },
                                 QuietSpanMs),
                 "the ringback does not pause");
        QVERIFY2(heard(RingbackHz), "the ringback does not come again");
    }

    // A second call rings out while the first one talks: its ringback plays, the older call
    // ending first leaves it, and it stops with the second call.
    void ringbackOfASecondCall() {
        SipFixture::PartyOptions options;
        options.users = {"1005"};
        options.autoAnswer = false;
        const int second = sip.startParty(options);
        QVERIFY2(second >= 0, qPrintable(sip.lastError()));
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        phone->SelectLine(1);
        phone->DialNumber("1004");
        QVERIFY(!sip.waitEvent(callee, "CALL_INCOMING").isEmpty());
        QVERIFY(sip.command(callee, "accept"));
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);

        phone->SelectLine(2);
        phone->DialNumber("1005");
        QVERIFY(!sip.waitEvent(second, "CALL_INCOMING").isEmpty());
        QVERIFY2(heard(RingbackHz), "no ringback for the second call");
        QVERIFY(sip.command(callee, "hangup"));
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("idle"), 5000);
        QVERIFY2(heard(RingbackHz), "the second call's ringback is gone with the first call");
        phone->DropActiveLine();
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(2), QString("idle"), 5000);
        phone->SelectLine(1);
        QVERIFY2(staysQuiet(RingbackHz), "ringback goes on without a call");
    }
};

QTEST_GUILESS_MAIN(TestRinging)
#include "tst_ringing_e2e.moc"
