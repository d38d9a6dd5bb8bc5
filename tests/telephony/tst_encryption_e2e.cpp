// SIP over TLS and SRTP against a real registrar (Kamailio's TLS module) and a real remote
// party (baresip) on 127.0.0.1, with certificates from a test authority: what goes over the
// wire, and which servers the engine refuses to talk to.
#include "support/SipFixture.h"
#include "support/TestEngine.h"
#include "telephony/LinphonePhone.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <array>
#include <cmath>

using namespace telvoro;
using telvoro::test::SipFixture;

namespace {

struct Datagram {
    quint16 sourcePort = 0;
    quint16 destinationPort = 0;
    QByteArray payload;
};

// tcpdump on the loopback interface, into a file read when it stops.
class WireCapture {
public:
    ~WireCapture() {
        process_.terminate();
        process_.waitForFinished(5000);
    }

    bool start(const QString& file, const QString& filter) {
        file_ = file;
        process_.setProgram(QStringLiteral("tcpdump"));
        process_.setArguments({QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-U"),
                               QStringLiteral("-n"), QStringLiteral("-s"), QStringLiteral("0"),
                               QStringLiteral("-w"), file, filter});
        process_.setReadChannel(QProcess::StandardError);
        process_.start();
        if (!process_.waitForStarted(3000))
            return false;
        // It says so once the capture runs.
        QByteArray said;
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(100);
            said += process_.readAllStandardError();
            if (said.contains("listening on"))
                return true;
        }
        return false;
    }

    // The UDP datagrams captured (IPv4 on an Ethernet-framed loopback).
    QList<Datagram> stop() {
        process_.terminate();
        process_.waitForFinished(5000);
        QFile file(file_);
        QList<Datagram> out;
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QByteArray data = file.readAll();
        if (data.size() < 24 || qFromLittleEndian<quint32>(data.constData()) != 0xa1b2c3d4u ||
            qFromLittleEndian<quint32>(data.constData() + 20) != 1)
            return out;
        qsizetype at = 24;
        while (at + 16 <= data.size()) {
            const auto length = qFromLittleEndian<quint32>(data.constData() + at + 8);
            const QByteArray frame = data.mid(at + 16, length);
            at += 16 + length;
            constexpr int ethernet = 14;
            if (frame.size() < ethernet + 20 || (frame[ethernet] & 0xf0) != 0x40 ||
                frame[ethernet + 9] != 17)
                continue;
            const int udp = ethernet + (frame[ethernet] & 0x0f) * 4;
            if (frame.size() < udp + 8)
                continue;
            out.append({qFromBigEndian<quint16>(frame.constData() + udp),
                        qFromBigEndian<quint16>(frame.constData() + udp + 2), frame.mid(udp + 8)});
        }
        return out;
    }

private:
    QProcess process_;
    QString file_;
};

// The payloads of the G.711 RTP packets (payload types 0 and 8; not RTCP, not telephone
// events), after the RTP header.
QList<QByteArray> soundPayloads(const QList<Datagram>& packets) {
    QList<QByteArray> out;
    for (const Datagram& packet : packets) {
        const QByteArray& p = packet.payload;
        const int type = p.size() < 12 ? -1 : p[1] & 0x7f;
        if ((static_cast<quint8>(p[0]) >> 6) == 2 && (type == 0 || type == 8))
            out.append(p.mid(12 + (p[0] & 0x0f) * 4));
    }
    return out;
}

// Share of the payload bytes that equal the byte 8 samples later. The party sends a 1000 Hz
// tone at 8000 samples/s: as plain G.711 its bytes repeat every 8; encrypted, about 1 in 256
// do by chance.
double toneRepeats(const QList<QByteArray>& payloads) {
    qsizetype same = 0;
    qsizetype all = 0;
    for (const QByteArray& p : payloads)
        for (qsizetype i = 0; i + 8 < p.size(); ++i, ++all)
            same += p[i] == p[i + 8];
    return all == 0 ? -1 : double(same) / double(all);
}

// Bits per byte over all payloads: near 8 for encrypted data, clearly less for G.711 sound
// (the phone sends a sine from its sound card).
double byteEntropy(const QList<QByteArray>& payloads) {
    std::array<qsizetype, 256> counts{};
    qsizetype all = 0;
    for (const QByteArray& p : payloads)
        for (char byte : p) {
            ++counts[static_cast<quint8>(byte)];
            ++all;
        }
    double bits = 0;
    for (qsizetype count : counts)
        if (count > 0)
            bits -= double(count) / double(all) * std::log2(double(count) / double(all));
    return bits;
}

} // namespace

class TestEncryption : public QObject {
    Q_OBJECT

    SipFixture sip;
    int plainParty = -1;   // 1002, plain RTP
    int securedParty = -1; // 1003, SRTP only

    std::unique_ptr<LinphonePhone> makePhone(const QString& server, bool tls) {
        auto phone = test::MakeTestEngine(sip, "1001", SipFixture::PasswordOf("1001"), server);
        phone->GetConfiguration().Security = {tls, tls ? sip.trustedAuthority() : QString()};
        phone->CommitConfig();
        return phone;
    }

private slots:
    void initTestCase() {
        QVERIFY2(sip.startServer(SipFixture::Tls::TrustedCertificate), qPrintable(sip.lastError()));
        QVERIFY2(sip.startAudio(), qPrintable(sip.lastError()));
        plainParty = sip.startParty("1002");
        QVERIFY2(plainParty >= 0, qPrintable(sip.lastError()));
        SipFixture::PartyOptions secured;
        secured.users = {"1003"};
        secured.srtp = true;
        securedParty = sip.startParty(secured);
        QVERIFY2(securedParty >= 0, qPrintable(sip.lastError()));
    }

    void cleanupTestCase() { sip.stopAll(); }

    // The same call placed plainly and over TLS: the party's tone is seen on the wire as it
    // is in the first, and not at all in the second. The plain call shows the check sees
    // the tone when it is there.
    void soundOnTheWire_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("established");
        QTest::newRow("plain") << false << "Call established";
        QTest::newRow("TLS and SRTP")
            << true << "Call established, encrypted: TLS signalling, SRTP sound";
    }
    void soundOnTheWire() {
        QFETCH(bool, tls);
        QFETCH(QString, established);
        auto phone = makePhone(tls ? sip.tlsServerHost() : sip.serverHost(), tls);
        QVERIFY(test::StartAndRegister(*phone));
        const int party = tls ? securedParty : plainParty;
        const auto [first, last] = sip.rtpPorts(party);
        WireCapture capture;
        QVERIFY(capture.start(sip.dir() + QStringLiteral("/wire-%1.pcap").arg(tls),
                              QStringLiteral("udp portrange %1-%2").arg(first).arg(last)));
        QSignalSpy establishedSpy(phone.get(), &SipPhone::OnEstablishedCall);
        phone->DialNumber(tls ? "1003" : "1002");
        QVERIFY(!sip.waitEvent(party, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!establishedSpy.isEmpty(), 5000);
        QCOMPARE(establishedSpy.at(0).at(0).toString(), established);
        QTest::qWait(2500); // 125 packets each way
        phone->DropActiveLine();
        QVERIFY(!sip.waitEvent(party, "CALL_CLOSED").isEmpty());
        const QList<Datagram> wire = capture.stop();

        QList<Datagram> fromParty;
        QList<Datagram> toParty;
        for (const Datagram& d : wire)
            (d.sourcePort >= first && d.sourcePort <= last ? fromParty : toParty).append(d);
        QVERIFY2(fromParty.size() >= 50 && toParty.size() >= 50,
                 qPrintable(QStringLiteral("%1 and %2").arg(fromParty.size()).arg(toParty.size())));
        // Plain: the party's tone and the phone's sine are there to see (which shows that
        // the checks find sound where it is). Encrypted: neither is.
        const double repeats = toneRepeats(soundPayloads(fromParty));
        const double entropy = byteEntropy(soundPayloads(toParty));
        const QString seen =
            QStringLiteral("tone repeats %1, phone's bytes %2 bits").arg(repeats).arg(entropy);
        if (tls)
            QVERIFY2(repeats < 0.05 && entropy > 7.9, qPrintable(seen));
        else
            QVERIFY2(repeats > 0.5 && entropy < 7.5, qPrintable(seen));
    }

    // Calls to a phone on TLS come through its connection to the server (it has no port of
    // its own); one whose sound would not be encrypted is refused before it rings.
    void incomingOverTls_data() {
        QTest::addColumn<bool>("srtpCaller");
        QTest::newRow("caller with SRTP") << true;
        QTest::newRow("caller with plain RTP") << false;
    }
    void incomingOverTls() {
        QFETCH(bool, srtpCaller);
        auto phone = makePhone(sip.tlsServerHost(), true);
        QVERIFY(test::StartAndRegister(*phone));
        QSignalSpy incoming(phone.get(), &SipPhone::OnIncomingCall);
        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        connect(phone.get(), &SipPhone::OnIncomingCall, phone.get(),
                [&phone] { phone->AcceptIncoming(); });
        const int caller = srtpCaller ? securedParty : plainParty;
        QVERIFY(sip.command(caller, "dial", "sip:1001@" + sip.serverHost()));
        if (srtpCaller) {
            QVERIFY(!sip.waitEvent(caller, "CALL_ESTABLISHED").isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
            QCOMPARE(established.at(0).at(0).toString(),
                     QString("Call established, encrypted: TLS signalling, SRTP sound"));
            phone->DropActiveLine();
            QVERIFY(!sip.waitEvent(caller, "CALL_CLOSED").isEmpty());
            return;
        }
        const QJsonObject closed = sip.waitEvent(caller, "CALL_CLOSED");
        QVERIFY2(closed.value("param").toString().contains("488"),
                 qPrintable(closed.value("param").toString()));
        QCOMPARE(incoming.count(), 0);
        QCOMPARE(established.count(), 0);
    }

    // A server whose certificate does not come from a trusted authority, or does not name
    // the host the engine was told: nothing is registered, and the failure says why. The
    // test authority counts only where it is named: it is none of the system's.
    void untrustedServerRefused_data() {
        QTest::addColumn<SipFixture::Tls>("certificate");
        QTest::addColumn<bool>("byAddress");
        QTest::addColumn<bool>("authorityNamed");
        QTest::newRow("another authority") << SipFixture::Tls::OtherAuthority << false << true;
        QTest::newRow("another name") << SipFixture::Tls::TrustedCertificate << true << true;
        QTest::newRow("system's authorities only")
            << SipFixture::Tls::TrustedCertificate << false << false;
    }
    void untrustedServerRefused() {
        QFETCH(SipFixture::Tls, certificate);
        QFETCH(bool, byAddress);
        QFETCH(bool, authorityNamed);
        QVERIFY2(sip.startServer(certificate), qPrintable(sip.lastError()));
        auto phone = makePhone(byAddress ? QStringLiteral("127.0.0.1:%1").arg(sip.tlsPort())
                                         : sip.tlsServerHost(),
                               true);
        if (!authorityNamed) {
            phone->GetConfiguration().Security.trustedCertificates.clear();
            phone->CommitConfig();
        }
        QSignalSpy registered(phone.get(), &SipPhone::OnRegistered);
        phone->StartEngine();
        QVERIFY(registered.wait(10000));
        QCOMPARE(registered.at(0).at(0).toString(),
                 QStringLiteral("Registration failed: no secure connection to %1. Its "
                                "certificate is not from a trusted authority or not made out "
                                "to that name, or it does not answer over TLS")
                     .arg(phone->GetConfiguration().ServerHost));
        QFile log(sip.dir() + "/kamailio/kamailio.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains("REGISTER"));
    }
};

QTEST_GUILESS_MAIN(TestEncryption)
#include "tst_encryption_e2e.moc"
