// What the engine refuses from the network: calls that bypass the provider's SIP server,
// against a real registrar (Kamailio) and real remote parties (baresip) on 127.0.0.1.
#include "support/SipFixture.h"
#include "support/TestEngine.h"
#include "telephony/LinphonePhone.h"

#include <QSignalSpy>
#include <QTest>

using namespace telvoro;
using telvoro::test::SipFixture;

class TestSipGuard : public QObject {
    Q_OBJECT

    SipFixture sip;
    int caller = -1; // 1003, calls us
    quint16 phonePort = 0;
    std::unique_ptr<LinphonePhone> phone;

private slots:
    void initTestCase() {
        QVERIFY2(sip.startServer(), qPrintable(sip.lastError()));
        QVERIFY2(sip.startAudio(), qPrintable(sip.lastError()));
        caller = sip.startParty("1003");
        QVERIFY2(caller >= 0, qPrintable(sip.lastError()));
    }

    void init() {
        phonePort = SipFixture::FreePort();
        phone = test::MakeTestEngine(sip, "1001", SipFixture::PasswordOf("1001"), sip.serverHost(),
                                     phonePort);
        phone->GetConfiguration().AutoAnswerEnabled = true;
        phone->CommitConfig();
        QVERIFY(test::StartAndRegister(*phone));
    }

    void cleanup() {
        phone.reset();
        sip.command(caller, "hangupall");
        sip.takeEvents(caller, "CALL_CLOSED");
        sip.takeEvents(caller, "CALL_ESTABLISHED");
    }

    void cleanupTestCase() { sip.stopAll(); }

    // Anyone who reaches the phone's SIP port could otherwise ring it, or with auto answer
    // on be answered with the microphone open, without the provider ever seeing the call.
    void callsOnlyThroughTheServer_data() {
        QTest::addColumn<bool>("direct");
        QTest::newRow("straight to the phone's port") << true;
        QTest::newRow("through the SIP server") << false;
    }
    void callsOnlyThroughTheServer() {
        QFETCH(bool, direct);
        QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        // What the program does with auto answer on.
        connect(phone.get(), &SipPhone::OnIncomingCall, phone.get(),
                [this] { phone->AcceptIncoming(); });
        const QString target = direct ? QStringLiteral("sip:1001@127.0.0.1:%1").arg(phonePort)
                                      : QStringLiteral("sip:1001@%1").arg(sip.serverHost());
        QVERIFY(sip.command(caller, "dial", target));
        if (!direct) {
            QVERIFY(!sip.waitEvent(caller, "CALL_ESTABLISHED").isEmpty());
            QCOMPARE(incoming.count(), 1);
            return;
        }
        const QJsonObject closed = sip.waitEvent(caller, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("403"),
                 qPrintable(closed.value("param").toString()));
        // The refusal came before anything of the call reached the program.
        QCOMPARE(incoming.count(), 0);
        QCOMPARE(cleared.count(), 0);
        for (int line = 1; line <= SipPhone::LineCount; ++line)
            QCOMPARE(phone->LineStateText(line), QString("idle"));
        QVERIFY(sip.takeEvents(caller, "CALL_ESTABLISHED").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSipGuard)
#include "tst_sipguard_e2e.moc"
