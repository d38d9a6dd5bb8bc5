// The real engine against a real registrar (Kamailio) and real remote parties (baresip),
// all on 127.0.0.1, with a private PulseAudio as the sound card.
#include "shell/Failure.h"
#include "support/SipFixture.h"
#include "support/TestEngine.h"
#include "telephony/LinphonePhone.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

using namespace telvoro;
using telvoro::test::SipFixture;

namespace {

// The engine logs from liblinphone's media threads too.
QMutex capturedLogMutex;
QStringList capturedLog; // guarded by capturedLogMutex
QtMessageHandler previousHandler = nullptr;
// Pass every captured message on, so the test's output keeps the engine's trace.
std::atomic<bool> echoCapturedLog = false;

void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    {
        QMutexLocker lock(&capturedLogMutex);
        capturedLog.append(text);
    }
    if ((type >= QtCriticalMsg || echoCapturedLog) && previousHandler)
        previousHandler(type, context, text);
}

QStringList takeCapturedLog() {
    QMutexLocker lock(&capturedLogMutex);
    return std::exchange(capturedLog, {});
}

// A figure of sox's "stat" for a WAV file (e.g. "Length (seconds)"), optionally within a
// frequency band; -1 when sox cannot read the file.
double soxStat(const QString& wav, const QString& figure, int lowHz = 0, int highHz = 0) {
    QStringList args = {wav, "-n"};
    if (highHz > 0)
        args << "sinc" << QStringLiteral("%1-%2").arg(lowHz).arg(highHz);
    args << "stat";
    QProcess sox;
    sox.start("sox", args);
    sox.waitForFinished(10000);
    const QString out = QString::fromUtf8(sox.readAllStandardError());
    const QString name = QRegularExpression::escape(figure).replace("\\ ", "\\s+");
    const auto match = QRegularExpression(name + R"(:\s+([0-9.eE+-]+))").match(out);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

// RMS amplitude of a WAV file within a frequency band.
double bandRms(const QString& wav, int lowHz, int highHz) {
    return soxStat(wav, "RMS amplitude", lowHz, highHz);
}

} // namespace

class TestLinphonePhone : public QObject {
    Q_OBJECT

    SipFixture sip;
    int party = -1;  // 1002, answers by itself
    int caller = -1; // "Bob Example" 1003, calls us
    std::unique_ptr<LinphonePhone> phone;

    std::unique_ptr<LinphonePhone> makePhone(const QString& user, const QString& password,
                                             const QString& server) {
        return test::MakeTestEngine(sip, user, password, server);
    }

    // A registered engine as 1001.
    void registerPhone() {
        phone = makePhone("1001", SipFixture::PasswordOf("1001"), sip.serverHost());
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        phone->StartEngine();
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 5000);
        QCOMPARE(registered.at(0).at(0).toString(), RegistrationSuccessText);
    }

    // Dials `number` on the active line and waits until the call is up on both sides.
    void dialAndWait(const QString& number, int peer) {
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        phone->DialNumber(number);
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
        QCOMPARE(established.at(0).at(1).toInt(), phone->ActiveLine());
        QVERIFY(!sip.waitEvent(peer, "CALL_ESTABLISHED").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(phone->ActiveLine()), QString("running"),
                                  3000);
    }

private slots:
    void initTestCase() {
        // The SIP messages themselves, so the secrets check sees what a debugging user would.
        QLoggingCategory::setFilterRules("telvoro.sip.info=true");
        QVERIFY2(sip.startServer(), qPrintable(sip.lastError()));
        QVERIFY2(sip.startAudio(), qPrintable(sip.lastError()));
        party = sip.startParty("1002");
        QVERIFY2(party >= 0, qPrintable(sip.lastError()));
        SipFixture::PartyOptions bob;
        bob.users = {"1003"};
        bob.displayName = "Bob Example";
        bob.toneHz = 700;
        caller = sip.startParty(bob);
        QVERIFY2(caller >= 0, qPrintable(sip.lastError()));
    }

    void cleanup() {
        phone.reset();
        // Calls the test left behind must not leak into the next one.
        sip.command(party, "hangupall");
        sip.command(caller, "hangupall");
        sip.takeEvents(party, "CALL_CLOSED");
        sip.takeEvents(caller, "CALL_CLOSED");
    }

    void cleanupTestCase() { sip.stopAll(); }

    void constructingStartsNoCore() {
        LinphonePhone idle;
        idle.GetConfiguration();
        idle.CommitConfig();
        QVERIFY(!idle.HasCore());
    }

    void registration_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("expected"); // a part of the text
        // The program busy (a stalled event loop) for longer than the time-out, right after
        // the start: the server's answer, not the stall, decides.
        QTest::addColumn<int>("busyMs");
        QTest::newRow("success") << SipFixture::PasswordOf("1001") << true
                                 << RegistrationSuccessText << 0;
        QTest::newRow("success, program busy past the time-out")
            << SipFixture::PasswordOf("1001") << true << RegistrationSuccessText << 3500;
        // Looked up by the engine's own resolver (here from the hosts file).
        QTest::newRow("server by name")
            << SipFixture::PasswordOf("1001") << true << RegistrationSuccessText << 0;
        QTest::newRow("wrong password") << "wrong" << true << "401" << 0;
        QTest::newRow("server down") << SipFixture::PasswordOf("1001") << false << "no answer" << 0;
        QTest::newRow("server down, program busy")
            << SipFixture::PasswordOf("1001") << false << "no answer" << 3500;
    }
    void registration() {
        QFETCH(QString, password);
        QFETCH(bool, serverUp);
        QFETCH(QString, expected);
        QFETCH(int, busyMs);
        QString server = serverUp ? sip.serverHost()
                                  : QStringLiteral("127.0.0.1:%1").arg(SipFixture::FreePort());
        if (QByteArray(QTest::currentDataTag()) == "server by name")
            server.replace("127.0.0.1", "localhost");
        phone = makePhone("1001", password, server);
        QSignalSpy initialized(phone.get(), &SipPhone::OnInitialized);
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        QElapsedTimer clock;
        clock.start();
        phone->StartEngine();
        QThread::msleep(static_cast<unsigned long>(busyMs));
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 8000 + busyMs);
        QVERIFY2(clock.elapsed() < 8000 + busyMs, "a failure must be reported within seconds");
        QCOMPARE(initialized.count(), 1);
        const QString text = registered.at(0).at(0).toString();
        QVERIFY2(text.contains(expected), qPrintable(text));
        QCOMPARE(text == RegistrationSuccessText, expected == RegistrationSuccessText);
        // No second report of the same failure.
        QTest::qWait(300);
        QCOMPARE(registered.count(), 1);
    }

    void secretsStayOutOfLogsAndFiles() {
        takeCapturedLog();
        previousHandler = qInstallMessageHandler(captureMessages);
        registerPhone();
        dialAndWait("1002", party);
        phone.reset();
        qInstallMessageHandler(previousHandler);
        const QStringList log = takeCapturedLog();
        QVERIFY(!log.isEmpty());
        for (const QString& line : log)
            QVERIFY2(!line.contains(SipFixture::PasswordOf("1001")), qPrintable(line));
        QFile rc(sip.dir() + "/engine-1001/linphonerc");
        QVERIFY(rc.open(QIODevice::ReadOnly));
        const QByteArray stored = rc.readAll();
        QVERIFY(!stored.contains(SipFixture::PasswordOf("1001").toUtf8()));
        QVERIFY(!stored.contains("ha1"));
        QVERIFY(stored.contains("uuid"));
        // The video plugins would bring Qt 5 along.
        QFile maps("/proc/self/maps");
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("libQt5"));
    }

    // The engine goes while a call runs: every object of the core (calls, account) is
    // released before the core itself, so nothing reaches into a core that is gone.
    void coreObjectsGoBeforeTheCore() {
        registerPhone();
        dialAndWait("1002", party);
        takeCapturedLog();
        previousHandler = qInstallMessageHandler(captureMessages);
        phone.reset();
        qInstallMessageHandler(previousHandler);
        const QStringList log = takeCapturedLog();
        const auto core = std::find_if(log.begin(), log.end(), [](const QString& line) {
            return line.contains("Destroying core");
        });
        QVERIFY(core != log.end());
        QVERIFY(std::any_of(log.begin(), core, [](const QString& line) {
            return line.contains("LinphoneAccount") && line.contains("destroyed");
        }));
        for (auto after = core + 1; after != log.end(); ++after)
            QVERIFY2(!after->startsWith("["), qPrintable(*after)); // the engine: "[domain] ..."
    }

    void outgoingCallAndHangUp_data() {
        QTest::addColumn<bool>("remoteHangsUp");
        QTest::addColumn<QString>("clearedText");
        QTest::newRow("we hang up") << false << "Call ended";
        QTest::newRow("peer hangs up") << true << "Call ended by the remote party";
    }
    void outgoingCallAndHangUp() {
        QFETCH(bool, remoteHangsUp);
        QFETCH(QString, clearedText);
        registerPhone();
        QSignalSpy connection(phone.get(), &SipPhone::OnEstablishedConnection);
        QSignalSpy clearedConnection(phone.get(), &SipPhone::OnClearedConnection);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        dialAndWait("1002", party); // a bare number goes to the registrar's domain
        QCOMPARE(connection.count(), 1);
        QVERIFY(connection.at(0).at(0).toString().contains("sip:1001@127.0.0.1"));
        QVERIFY(connection.at(0).at(1).toString().contains("sip:1002@127.0.0.1"));
        const int connectionId = connection.at(0).at(2).toInt();
        QVERIFY(connectionId > 0);
        QTest::qWait(500); // talk

        if (remoteHangsUp)
            QVERIFY(sip.command(party, "hangup"));
        else
            phone->DropConnection(connectionId);
        QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), 5000);
        QCOMPARE(cleared.at(0).at(0).toString(), clearedText);
        QCOMPARE(cleared.at(0).at(2).toInt(), 1);
        QCOMPARE(clearedConnection.count(), 1);
        QCOMPARE(clearedConnection.at(0).at(0).toInt(), connectionId);
        QCOMPARE(phone->LineStateText(1), QString("idle"));
        if (!remoteHangsUp)
            QVERIFY(!sip.waitEvent(party, "CALL_CLOSED").isEmpty());
        // An ended connection is gone already: dropping it again does nothing.
        phone->DropConnection(connectionId);
        QVERIFY_THROWS_EXCEPTION(Failure, phone->DropConnection(connectionId + 100));
    }

    void failedCallReportsTheReason() {
        registerPhone();
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        phone->DialNumber("1009"); // a user that is not registered
        QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), 5000);
        QCOMPARE(cleared.at(0).at(0).toString(), QString("Call failed: 404 Not Found"));
        QCOMPARE(cleared.at(0).at(1).toInt(), 404);
    }

    void keyTonesBothWays() {
        registerPhone();
        dialAndWait("1002", party);
        const QStringList keys = {"1", "2", "#", "*", "0", "9"};
        for (const QString& key : keys) {
            phone->SendKeyTone(key);
            QTest::qWait(250);
        }
        QStringList heard;
        for (int i = 0; i < keys.size(); ++i) {
            const QJsonObject event = sip.waitEvent(party, "CALL_DTMF_START", 3000);
            QVERIFY2(!event.isEmpty(), qPrintable(heard.join(',')));
            heard.append(event.value("param").toString());
        }
        QCOMPARE(heard, keys);
        QVERIFY_THROWS_EXCEPTION(Failure, phone->SendKeyTone("A"));

        QSignalSpy tones(phone.get(), &SipPhone::OnToneReceived);
        QVERIFY(sip.command(party, "sndcode", "5"));
        QTRY_VERIFY_WITH_TIMEOUT(!tones.isEmpty(), 3000);
        QCOMPARE(tones.at(0).at(0).toString(), QString("5"));
        QCOMPARE(tones.at(0).at(2).toInt(), 1);
    }

    void holdAndResumeWithLevels() {
        registerPhone();
        QSignalSpy levels(phone.get(), &SipPhone::OnVolumeUpdated);
        dialAndWait("1002", party);
        QTest::qWait(1000);
        int mic = 0;
        int speaker = 0;
        for (const auto& args : std::as_const(levels)) {
            const int level = args.at(1).toInt();
            QVERIFY(level >= 0 && level <= 32767);
            (args.at(0).toInt() ? mic : speaker) = qMax(args.at(0).toInt() ? mic : speaker, level);
        }
        QVERIFY2(levels.count() >= 10, "several readings a second for each meter");
        QVERIFY2(mic > 0 && speaker > 0,
                 qPrintable(QString("mic %1 speaker %2").arg(mic).arg(speaker)));

        phone->ToggleHold();
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("paused"), 3000);
        // While held nothing runs, so the meters rest at zero.
        levels.clear();
        QTest::qWait(300);
        for (const auto& args : std::as_const(levels))
            QCOMPARE(args.at(1).toInt(), 0);
        phone->ToggleHold();
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("running"), 3000);
        phone->DropActiveLine();
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("idle"), 3000);
        QVERIFY_THROWS_EXCEPTION(Failure, phone->ToggleHold());
    }

    void recordingReplacesFileAndCarriesPeerTone() {
        registerPhone();
        dialAndWait("1002", party);
        const QString path = sip.dir() + "/call.wav";
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(200000, 'x')); // must not survive
        }
        phone->BeginRecording(path);
        QTest::qWait(1500);
        phone->EndRecording();
        QVERIFY(QFile::exists(path));
        QProcess info;
        info.start("sox", {"--i", "-t", path});
        QVERIFY(info.waitForFinished(5000));
        QCOMPARE(QString::fromUtf8(info.readAllStandardOutput()).trimmed(), QString("wav"));
        // The 1.5 s recorded, and nothing of the old file.
        const double seconds = soxStat(path, "Length (seconds)");
        QVERIFY2(seconds >= 1.0 && seconds <= 2.5, qPrintable(QString::number(seconds)));
        QFile wav(path);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        const QByteArray bytes = wav.readAll();
        QVERIFY(bytes.startsWith("RIFF"));
        QVERIFY(!bytes.contains(QByteArray(64, 'x')));
        // The peer sends 1000 Hz: it stands far above an empty band.
        const double tone = bandRms(path, 900, 1100);
        const double empty = bandRms(path, 2500, 3500);
        QVERIFY2(tone > 0.01 && tone > 5 * empty,
                 qPrintable(QString("tone %1 empty %2").arg(tone).arg(empty)));
    }

    void incomingCall_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accept") << true;
        QTest::newRow("decline") << false;
    }
    void incomingCall() {
        QFETCH(bool, accept);
        registerPhone();
        QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        QVERIFY(sip.command(caller, "dial", QStringLiteral("sip:1001@%1").arg(sip.serverHost())));
        QTRY_VERIFY_WITH_TIMEOUT(!incoming.isEmpty(), 5000);
        const QString from = incoming.at(0).at(0).toString();
        QVERIFY2(from.startsWith("\"Bob Example\" <sip:1003@127.0.0.1"), qPrintable(from));
        const int line = incoming.at(0).at(1).toInt();
        QCOMPARE(line, 1);
        QCOMPARE(phone->LineStateText(line), QString("ringing"));
        phone->SelectLine(line);
        if (accept) {
            phone->AcceptIncoming();
            // liblinphone reports the call connected inside its accept: the event arrives
            // before AcceptIncoming returns, and only once.
            QCOMPARE(established.count(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
            QVERIFY(!sip.waitEvent(caller, "CALL_ESTABLISHED").isEmpty());
            QCOMPARE(established.count(), 1);
            phone->DropActiveLine();
            QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), 5000);
        } else {
            phone->DeclineIncoming();
            const QJsonObject closed = sip.waitEvent(caller, "CALL_CLOSED");
            QVERIFY2(closed.value("param").toString().contains("603"),
                     qPrintable(closed.value("param").toString()));
            QTRY_COMPARE(cleared.count(), 1);
            QCOMPARE(cleared.at(0).at(0).toString(), QString("Call declined"));
            QCOMPARE(established.count(), 0);
        }
        QVERIFY_THROWS_EXCEPTION(Failure, phone->AcceptIncoming());
    }

    // An idle engine is iterated seldom; a call must ring at once all the same, every time:
    // the INVITE's datagram wakes it. With the idle tick out of the way, only that wake can
    // bring the call in.
    void idleEngineRingsAtOnce() {
        LinphonePhone::Options options;
        options.storageDir = sip.dir() + "/engine-idle";
        options.audioServer = sip.audioServer();
        options.quietIterateMs = 3600 * 1000;
        phone = std::make_unique<LinphonePhone>(options, nullptr);
        PhoneConfig& cfg = phone->GetConfiguration();
        cfg.ListenPort = 0;
        cfg.ServerHost = sip.serverHost();
        cfg.AccountUser = "1001";
        cfg.AccountPassword = SipFixture::PasswordOf("1001");
        QVERIFY(test::StartAndRegister(*phone));
        for (int round = 0; round < 2; ++round) {
            QTRY_COMPARE_WITH_TIMEOUT(phone->IterateInterval(), options.quietIterateMs, 5000);
            QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
            QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
            QVERIFY(
                sip.command(caller, "dial", QStringLiteral("sip:1001@%1").arg(sip.serverHost())));
            QTRY_VERIFY_WITH_TIMEOUT(!incoming.isEmpty(), 5000);
            QCOMPARE(phone->LineStateText(1), QString("ringing"));
            phone->SelectLine(1);
            phone->DeclineIncoming();
            QVERIFY(!sip.waitEvent(caller, "CALL_CLOSED").isEmpty());
            QTRY_COMPARE(cleared.count(), 1);
        }
    }

    // The core renews a standing registration on its own; the answer wakes the engine through
    // the SIP socket, so an idle engine stays on its slow tick through every renewal.
    void renewalKeepsTheIdleTick() {
        LinphonePhone::Options options;
        options.storageDir = sip.dir() + "/engine-renewal";
        options.audioServer = sip.audioServer();
        options.quietIterateMs = 1000; // the renewal's own timer needs a tick now and then
        phone = std::make_unique<LinphonePhone>(options, nullptr);
        PhoneConfig& cfg = phone->GetConfiguration();
        cfg.ListenPort = 0;
        cfg.ServerHost = sip.serverHost();
        cfg.AccountUser = "1001";
        cfg.AccountPassword = SipFixture::PasswordOf("1001");
        cfg.RegistrationValue = 3;
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        phone->StartEngine();
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 5000);
        QCOMPARE(registered.at(0).at(0).toString(), RegistrationSuccessText);
        // Read once the engine's iterate that brought the answer is over; bound to the
        // engine, so nothing is read after it is gone.
        QList<int> afterRenewal;
        LinphonePhone* engine = phone.get();
        connect(engine, &SipPhone::OnRegistered, engine, [engine, &afterRenewal] {
            QTimer::singleShot(0, engine, [engine, &afterRenewal] {
                afterRenewal.append(engine->IterateInterval());
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(afterRenewal.size() >= 2, 15000);
        QCOMPARE(registered.last().at(0).toString(), RegistrationSuccessText);
        for (int interval : std::as_const(afterRenewal))
            QCOMPARE(interval, options.quietIterateMs);
        phone.reset();
    }

    void sixLinesAndSwitching() {
        SipFixture::PartyOptions six;
        six.users = {"1004", "1005", "1006", "1007", "1008", "1010"};
        const int many = sip.startParty(six);
        QVERIFY2(many >= 0, qPrintable(sip.lastError()));
        registerPhone();
        QSignalSpy switched(phone.get(), &SipPhone::OnLineSwiched);
        for (int line = 1; line <= 6; ++line) {
            phone->SelectLine(line);
            QCOMPARE(switched.last().at(0).toInt(), line);
            dialAndWait(six.users[line - 1], many);
        }
        // The newest call runs; every other one was paused for it.
        for (int line = 1; line <= 5; ++line)
            QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(line), QString("paused"), 3000);
        QVERIFY_THROWS_EXCEPTION(Failure, phone->DialNumber("1009")); // line 6 is busy

        phone->SelectLine(2);
        QCOMPARE(switched.last().at(0).toInt(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(2), QString("running"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(6), QString("paused"), 3000);
        QVERIFY_THROWS_EXCEPTION(Failure, phone->SelectLine(7));

        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        for (int line = 1; line <= 6; ++line) {
            phone->SelectLine(line);
            phone->DropActiveLine();
        }
        QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 6, 5000);
        sip.stopParty(many);
    }

    // The program has no transfer: a peer's REFER must not make the engine call anyone.
    void transferRequestIsRefused() {
        registerPhone();
        QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        dialAndWait("1002", party);
        established.clear();
        takeCapturedLog();
        echoCapturedLog = true;
        previousHandler = qInstallMessageHandler(captureMessages);
        const auto restoreHandler = qScopeGuard([] {
            qInstallMessageHandler(previousHandler);
            echoCapturedLog = false;
        });
        // The target answers by itself: a call that reached it would be established at once.
        // (liblinphone 5.1 accepts the request and sends its INVITE before anything can stop
        // it; the engine ends that call in the same instant, before it can be established.)
        QVERIFY(
            sip.command(party, "transfer", QStringLiteral("sip:1003@%1").arg(sip.serverHost())));
        QVERIFY(sip.waitEvent(caller, "CALL_ESTABLISHED", 3000).isEmpty());
        QVERIFY(sip.takeEvents(caller, "CALL_INCOMING").isEmpty());
        // How the peer's call goes on is up to the peer. While the transfer shows as pending it
        // keeps the call. The target may have answered before the end of the call reached it;
        // when it then answers the core's hang-up with an error, the core reports that to the
        // peer as a failed transfer, and baresip ends its call by itself. Both are sound; a
        // completed transfer, or the engine ending or losing the call, is not.
        if (!sip.waitEvent(party, "TRANSFER_FAILED", 1000).isEmpty()) {
            // baresip drops the call without a CALL_CLOSED event; its BYE shows here.
            QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, 5000);
            QCOMPARE(cleared.at(0).at(0).toString(), QString("Call ended by the remote party"));
            QCOMPARE(cleared.at(0).at(2).toInt(), 1);
            QCOMPARE(phone->LineStateText(1), QString("idle"));
        } else {
            // The call with the peer runs on, on its line.
            QTRY_COMPARE_WITH_TIMEOUT(phone->LineStateText(1), QString("running"), 3000);
            QCOMPARE(cleared.count(), 0);
            QVERIFY(sip.takeEvents(party, "CALL_CLOSED").isEmpty());
            // It still ends like any call.
            phone->DropActiveLine();
            QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, 5000);
            QCOMPARE(cleared.at(0).at(0).toString(), QString("Call ended"));
            QVERIFY(!sip.waitEvent(party, "CALL_CLOSED").isEmpty());
        }
        // Either way the engine took the call up again after the core paused it for the
        // transfer (the core's own trace: a call the peer ends shows nothing else of it).
        const QStringList log = takeCapturedLog();
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& line) {
            return line.contains("from state LinphoneCallPaused to LinphoneCallResuming");
        }));
        // Nothing else was placed or taken: no other line, no new call.
        for (int line = 2; line <= SipPhone::LineCount; ++line)
            QCOMPARE(phone->LineStateText(line), QString("idle"));
        QCOMPARE(incoming.count(), 0);
        QCOMPARE(established.count(), 0);
        QVERIFY(sip.takeEvents(caller, "CALL_ESTABLISHED").isEmpty());
    }

    // A slot connected to the engine's events may throw while the core is being iterated:
    // the failure is logged, never thrown into the event loop, and the engine goes on working.
    void exceptionFromASlotLeavesTheEngineWorking() {
        phone = makePhone("1001", SipFixture::PasswordOf("1001"), sip.serverHost());
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        const QMetaObject::Connection throwing = connect(phone.get(), &SipPhone::OnRegistered, [] {
            throw Failure(QStringLiteral("thrown by a slot"));
        });
        takeCapturedLog();
        previousHandler = qInstallMessageHandler(captureMessages);
        phone->StartEngine();
        QVERIFY(registered.wait(5000));
        // The failure is logged where it stopped, never thrown into the event loop.
        QStringList log;
        QTRY_VERIFY((log += takeCapturedLog(),
                     log.contains("A handler of an engine event failed: thrown by a slot")));
        qInstallMessageHandler(previousHandler);
        disconnect(throwing);
        dialAndWait("1002", party);
        phone->DropActiveLine();
        QVERIFY(!sip.waitEvent(party, "CALL_CLOSED").isEmpty());
    }

    // A new interface needs a new core; when that one cannot be made, the old is gone too,
    // and the session hears of it as a failed registration instead of going on as if
    // registered.
    void failedRestartIsAFailedRegistration() {
        registerPhone();
        const QString plugins = sip.dir() + "/engine-1001/msplugins";
        auto restore = qScopeGuard([&] {
            QFile::remove(plugins);
            QDir().mkpath(plugins);
        });
        // Where the engine's plugin directory must be, a file: no core can be made.
        QVERIFY(QDir(plugins).removeRecursively());
        QFile blocker(plugins);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The engine listens on 127.0.0.1, the way to the server: another address of the
        // machine makes it start anew.
        QString other;
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            if (address != QHostAddress::LocalHost && !address.isLinkLocal())
                other = address.toString();
        if (other.isEmpty())
            QSKIP("This machine has no address besides 127.0.0.1");
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        phone->GetConfiguration().ActiveNetworkInterface = other;
        QVERIFY_THROWS_EXCEPTION(Failure, phone->CommitConfig());
        QCOMPARE(registered.count(), 1);
        QVERIFY(registered.at(0).at(0).toString() != RegistrationSuccessText);
        QVERIFY(!phone->HasCore());
    }

    // An offline machine whose only network is loopback, with the provider on 127.0.0.1:
    // this test runs again in a network namespace of its own that has nothing but "lo",
    // with Kamailio, baresip and the engine all inside.
    void loopbackOnlyMachine() {
        if (qEnvironmentVariableIsSet("TELVORO_LOOPBACK_ONLY")) {
            // Nothing reaches beyond the machine: loopback and link-local addresses only.
            for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces())
                for (const QNetworkAddressEntry& entry : nic.addressEntries())
                    QVERIFY2(entry.ip().isLoopback() || entry.ip().isLinkLocal(),
                             qPrintable(entry.ip().toString()));
            // The configuration as a new user has it (the standard SIP port included).
            LinphonePhone::Options options;
            options.storageDir = sip.dir() + "/engine-offline";
            options.audioServer = sip.audioServer();
            phone = std::make_unique<LinphonePhone>(options, nullptr);
            PhoneConfig& cfg = phone->GetConfiguration();
            cfg.ServerHost = sip.serverHost();
            cfg.AccountUser = "1001";
            cfg.AccountPassword = SipFixture::PasswordOf("1001");
            phone->CommitConfig();
            QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
            phone->StartEngine();
            QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 5000);
            QCOMPARE(registered.at(0).at(0).toString(), RegistrationSuccessText);
            QSignalSpy levels(phone.get(), &SipPhone::OnVolumeUpdated);
            dialAndWait("1002", party);
            // Sound flows both ways.
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(levels.begin(), levels.end(),
                                                 [](const QList<QVariant>& a) {
                                                     return a.at(0).toInt() == 0 &&
                                                            a.at(1).toInt() > 0;
                                                 }),
                                     3000);
            phone->DropActiveLine();
            QVERIFY(!sip.waitEvent(party, "CALL_CLOSED").isEmpty());
            return;
        }
        QProcess probe;
        probe.start("unshare", {"--net", "true"});
        if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            QSKIP(qPrintable("no network namespace can be made here (needs root or user "
                             "namespaces): " +
                             QString::fromLocal8Bit(probe.readAllStandardError()).trimmed()));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVORO_LOOPBACK_ONLY", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("unshare", {"--net", "sh", "-c", R"(ip link set lo up && exec "$0" "$1")",
                                QCoreApplication::applicationFilePath(), "loopbackOnlyMachine"});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output));
        QVERIFY2(output.contains("PASS   : TestLinphonePhone::loopbackOnlyMachine()"),
                 qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestLinphonePhone)
#include "tst_linphonephone.moc"
