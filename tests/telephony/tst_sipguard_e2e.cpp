// What the engine refuses from the network: calls that bypass the provider's SIP server,
// against a real registrar (Kamailio) and real remote parties (baresip) on 127.0.0.1.
#include "support/SipFixture.h"
#include "support/SpeakerProbe.h"
#include "support/TestEngine.h"
#include "telephony/LinphonePhone.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

using namespace telvoro;
using telvoro::test::SipFixture;
using telvoro::test::SpeakerProbe;

namespace {

// The engine's own trace (it logs from the media threads too).
QMutex traceMutex;
QStringList trace; // guarded by traceMutex
QtMessageHandler previousHandler = nullptr;

void keepTrace(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        QMutexLocker lock(&traceMutex);
        trace.append(text);
    }
    if (type >= QtCriticalMsg && previousHandler)
        previousHandler(type, context, text);
}

// The traced entries (a SIP message is one) that match the pattern.
QStringList traced(const QString& pattern) {
    const QRegularExpression match(pattern, QRegularExpression::DotMatchesEverythingOption);
    QMutexLocker lock(&traceMutex);
    QStringList found;
    for (const QString& entry : trace)
        if (match.match(entry).hasMatch())
            found.append(entry);
    return found;
}

// An answer of the engine with that status to a request of that method.
QString answer(int status, const QString& method) {
    return QStringLiteral("SIP/2.0 %1 .*CSeq: \\d+ %2\\s").arg(status).arg(method);
}

} // namespace

constexpr double RingHz = 1250; // the program's ring tone

class TestSipGuard : public QObject {
    Q_OBJECT

    SipFixture sip;
    int caller = -1; // 1003, calls us
    int party = -1;  // 1002, answers by itself
    quint16 phonePort = 0;
    std::unique_ptr<LinphonePhone> phone;
    std::unique_ptr<SpeakerProbe> speaker;

private slots:
    void initTestCase() {
        // The SIP messages themselves: what the engine answered to the peer's requests.
        QLoggingCategory::setFilterRules("telvoro.sip.info=true");
        previousHandler = qInstallMessageHandler(keepTrace);
        QVERIFY2(sip.startServer(), qPrintable(sip.lastError()));
        QVERIFY2(sip.startAudio(), qPrintable(sip.lastError()));
        caller = sip.startParty("1003");
        QVERIFY2(caller >= 0, qPrintable(sip.lastError()));
        party = sip.startParty("1002");
        QVERIFY2(party >= 0, qPrintable(sip.lastError()));
        speaker = std::make_unique<SpeakerProbe>(sip.audioServer());
        QVERIFY(speaker->start());
    }

    void init() {
        phonePort = SipFixture::FreePort();
        phone = test::MakeTestEngine(sip, "1001", SipFixture::PasswordOf("1001"), sip.serverHost(),
                                     phonePort, QStringLiteral(TELVORO_BINARY_DIR "/app"));
        {
            QMutexLocker lock(&traceMutex);
            trace.clear();
        }
        phone->GetConfiguration().AutoAnswerEnabled = true;
        phone->CommitConfig();
        QVERIFY(test::StartAndRegister(*phone));
    }

    void cleanup() {
        phone.reset();
        for (int peer : {caller, party}) {
            sip.command(peer, "hangupall");
            sip.takeEvents(peer, "CALL_CLOSED");
            sip.takeEvents(peer, "CALL_ESTABLISHED");
            sip.takeEvents(peer, "CALL_INCOMING");
        }
    }

    void cleanupTestCase() {
        sip.stopAll();
        qInstallMessageHandler(previousHandler);
    }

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
        speaker->clear();
        QVERIFY(sip.command(caller, "dial", target));
        if (!direct) {
            QVERIFY(!sip.waitEvent(caller, "CALL_ESTABLISHED").isEmpty());
            QCOMPARE(incoming.count(), 1);
            return;
        }
        const QJsonObject closed = sip.waitEvent(caller, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("403"),
                 qPrintable(closed.value("param").toString()));
        // Not even the core's own ring tone (which it starts before it reports the call)
        // is heard: what reached the speaker up to a second after the refusal is quiet.
        const int refusedAtMs = speaker->heardMs();
        QTRY_VERIFY_WITH_TIMEOUT(speaker->heardMs() >= refusedAtMs + 1000, 5000);
        QVERIFY(speaker->loudestSlice(RingHz, speaker->heardMs()) < test::ToneGone);
        // The refusal came before anything of the call reached the program.
        QCOMPARE(incoming.count(), 0);
        QCOMPARE(cleared.count(), 0);
        for (int line = 1; line <= SipPhone::LineCount; ++line)
            QCOMPARE(phone->LineStateText(line), QString("idle"));
        QVERIFY(sip.takeEvents(caller, "CALL_ESTABLISHED").isEmpty());
    }

    // A call straight to the port while a call through the server talks: refused without
    // touching the running call or taking a line.
    void directCallDuringACall() {
        QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        phone->DialNumber("1002");
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
        QVERIFY(!sip.waitEvent(party, "CALL_ESTABLISHED").isEmpty());
        const int talking = phone->ActiveLine();

        QVERIFY(
            sip.command(caller, "dial", QStringLiteral("sip:1001@127.0.0.1:%1").arg(phonePort)));
        const QJsonObject closed = sip.waitEvent(caller, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("403"),
                 qPrintable(closed.value("param").toString()));
        QCOMPARE(incoming.count(), 0);
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(phone->ActiveLine(), talking);
        for (int line = 1; line <= SipPhone::LineCount; ++line)
            QCOMPARE(phone->LineStateText(line), QString(line == talking ? "running" : "idle"));
        QVERIFY(sip.takeEvents(party, "CALL_CLOSED").isEmpty());
    }

    // The program has no chat and shows no presence: a peer's MESSAGE is refused, and its
    // presence SUBSCRIBE gets nothing back but the core's own 200 (liblinphone 5.1 accepts
    // it before the program is asked): no NOTIFY, no subscription of ours in return.
    // Nothing of either is kept in the engine's folder.
    void chatAndPresenceRequestsAreRefused() {
        SipFixture::PartyOptions options;
        options.users = {"1004"};
        options.contacts = {QStringLiteral("sip:1001@%1").arg(sip.serverHost())};
        const int watcher = sip.startParty(options); // subscribes to our presence at once
        QVERIFY2(watcher >= 0, qPrintable(sip.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(!traced(answer(200, "SUBSCRIBE")).isEmpty(), 5000);
        QVERIFY(sip.command(watcher, "message", "secret-chat-text"));
        QTRY_VERIFY_WITH_TIMEOUT(!traced(answer(403, "MESSAGE")).isEmpty(), 5000);
        // A NOTIFY would have left with the 200, before the MESSAGE was answered.
        sip.stopParty(watcher);
        phone.reset(); // whatever the core keeps is written by now
        QVERIFY(traced(answer(200, "MESSAGE")).isEmpty());
        QVERIFY(traced("(^|\\n)NOTIFY sip:").isEmpty());
        QVERIFY(traced("(^|\\n)SUBSCRIBE sip:1004").isEmpty());
        QDirIterator files(sip.dir() + "/engine-1001", QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The core's database of chats, calls and friends (its ZRTP cache is no concern).
            QVERIFY2(!path.endsWith("/linphone.db"), qPrintable(path));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("secret-chat-text"), qPrintable(path));
        }
    }

    // The program has no transfer. liblinphone 5.1 accepts a peer's REFER (202) before the
    // program is asked and sends the INVITE to the target at once, through the SIP server
    // like any call of ours; no setting of that version stops it. What leaves is exactly:
    // that one INVITE, ended by the engine straight away (CANCEL, or ACK and BYE when the
    // target answered first), and the hold and resume of the peer's call.
    void transferRequestIsEndedAtOnce() {
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        phone->DialNumber("1002");
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
        QVERIFY(!sip.waitEvent(party, "CALL_ESTABLISHED").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("running"), 3000);
        QVERIFY(
            sip.command(party, "transfer", QStringLiteral("sip:1003@%1").arg(sip.serverHost())));
        QTRY_VERIFY_WITH_TIMEOUT(!traced(answer(202, "REFER")).isEmpty(), 5000);
        // The engine's trace holds every SIP message it sent.
        QTRY_VERIFY_WITH_TIMEOUT(!traced("(^|\\n)(CANCEL|BYE) sip:1003").isEmpty(), 5000);
        QCOMPARE(traced("(^|\\n)INVITE sip:1003").size(), 1);
        QVERIFY(traced("(^|\\n)(?!INVITE|CANCEL|ACK|BYE)[A-Z]+ sip:1003").isEmpty());
        // The target rings at most for that instant.
        if (!sip.waitEvent(caller, "CALL_INCOMING", 1000).isEmpty())
            QVERIFY(!sip.waitEvent(caller, "CALL_CLOSED").isEmpty());
        // It never became a call of the program's: no line, no event.
        QCOMPARE(established.count(), 1);
        for (int line = 2; line <= SipPhone::LineCount; ++line)
            QCOMPARE(phone->LineStateText(line), QString("idle"));
    }

    // With no interface chosen the phone listens only on the address towards the SIP
    // server (here loopback), not on every interface of the machine, IPv6 included.
    void listensOnlyTowardsTheServer() {
        QUdpSocket taken;
        QVERIFY(!taken.bind(QHostAddress::LocalHost, phonePort));
        QStringList elsewhere;
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            if (address != QHostAddress::LocalHost && address.scopeId().isEmpty())
                elsewhere.append(address.toString());
        if (elsewhere.isEmpty())
            QSKIP("This machine has no address besides 127.0.0.1");
        for (const QString& address : elsewhere) {
            QUdpSocket free;
            QVERIFY2(free.bind(QHostAddress(address), phonePort), qPrintable(address));
        }
    }
};

QTEST_GUILESS_MAIN(TestSipGuard)
#include "tst_sipguard_e2e.moc"
