/*
 * Unit tests of the mapping functions between the phone's settings, texts and addresses and the
 * SIP engine's values, called directly with no engine running. Each check is a Qt data-driven
 * pair: the _data slot adds named columns and rows, and the slot of the same name runs once per
 * row, fetching those columns by name. The slots share no state, so they may run in any order or
 * alone. Together they fix the volume and meter scales, the user-facing registration and call
 * texts, address parsing, the codec catalogue, the choice of a bind address and the scrubbing of
 * secrets from log lines.
 */
#include "telephony/LinphoneMapping.h"
#include "telephony/SipPhone.h"

#include <QTest>

using namespace telvoro;
using namespace telvoro::sip;

class TestLinphoneMapping : public QObject {
    Q_OBJECT
private slots:
    // The rows fit a gain of 20·log10(level/50) dB: 100 gives 20·log10(2) ≈ +6.02, 25 gives ≈
    // −6.02. For 0 that formula is minus infinity, so a finite value of −90 dB or below is
    // accepted. Levels outside 0 to 100 clamp to the ends.
    void volumeToGain_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::newRow("middle is unchanged") << 50 << -0.01F << 0.01F;
        QTest::newRow("full doubles") << 100 << 6.0F << 6.1F;
        QTest::newRow("quarter halves") << 25 << -6.1F << -6.0F;
        QTest::newRow("zero is silent") << 0 << -200.0F << -90.0F;
        QTest::newRow("above range clamps") << 150 << 6.0F << 6.1F;
        QTest::newRow("below range clamps") << -5 << -200.0F << -90.0F;
    }
    void volumeToGain() {
        QFETCH(int, level);
        QFETCH(float, low);
        QFETCH(float, high);
        const float db = VolumeToGainDb(level);
        // A band rather than an exact value, because the result is a float; the message shows the
        // value that failed.
        QVERIFY2(db >= low && db <= high, qPrintable(QString::number(db)));
    }

    // The rows fit a linear amplitude scale with 0 dBm0 as full scale: −6.0206 dB is half the
    // amplitude, so 32767 · 0.5 = 16383.5, rounded to 16384. NaN, minus infinity and very low
    // levels all read as 0, and levels above 0 clamp at 32767.
    void meterLevel_data() {
        QTest::addColumn<float>("dbm0");
        QTest::addColumn<int>("level");
        QTest::newRow("full scale") << 0.0F << 32767;
        QTest::newRow("above full scale clamps") << 3.0F << 32767;
        QTest::newRow("minus 6 dB is half") << -6.0206F << 16384;
        QTest::newRow("silence") << -120.0F << 0;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << 0;
    }
    void meterLevel() {
        QFETCH(float, dbm0);
        QFETCH(int, level);
        // A tolerance of 2 absorbs rounding in the conversion.
        QVERIFY(qAbs(MeterLevel(dbm0) - level) <= 2);
    }

    // Every failure text must differ from the success text, even for code 200 "OK" and for code 0
    // with an empty reason. Otherwise a failed registration could be shown as a successful one.
    void registrationTextsNeverLookLikeSuccess() {
        const QStringList failures = {
            RegistrationFailedText(401, "Unauthorized"), RegistrationFailedText(200, "OK"),
            RegistrationFailedText(0, ""), RegistrationTimedOutText("127.0.0.1:5060", 5)};
        for (const QString& text : failures) {
            QVERIFY(!text.isEmpty());
            QVERIFY2(text != RegistrationSuccessText, qPrintable(text));
        }
        QCOMPARE(RegistrationFailedText(401, "Unauthorized"),
                 "Registration failed: 401 Unauthorized");
        QVERIFY(RegistrationTimedOutText("127.0.0.1:5060", 5).contains("127.0.0.1:5060"));
    }

    // A registration that had succeeded and then fails is tried again only when the failure
    // may pass; a refusal of the account stays a failed registration.
    void registrationMayRecover_data() {
        // Code 0 (no answer), 408 and the 5xx codes are treated as passing and retried. 4xx
        // refusals of the account and 6xx answers end in a failed registration.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("recovers");
        QTest::newRow("no answer") << 0 << true;
        QTest::newRow("408 time-out") << 408 << true;
        QTest::newRow("500 server error") << 500 << true;
        QTest::newRow("503 unavailable") << 503 << true;
        QTest::newRow("504 server time-out") << 504 << true;
        QTest::newRow("401 wrong password") << 401 << false;
        QTest::newRow("403 forbidden") << 403 << false;
        QTest::newRow("404 no such user") << 404 << false;
        QTest::newRow("603 declined") << 603 << false;
        QTest::newRow("604 does not exist") << 604 << false;
    }
    void registrationMayRecover() {
        QFETCH(int, code);
        QFETCH(bool, recovers);
        QCOMPARE(RegistrationMayRecover(code), recovers);
        const QString lost = RegistrationLostText("no answer from 10.0.0.1");
        QCOMPARE(lost, "Registration lost: no answer from 10.0.0.1; registering again");
        QVERIFY(lost != RegistrationSuccessText);
    }

    // An empty expected address means the function returns no value, so the input is dialled as a
    // number, blanks included. The sip: and sips: schemes are kept as typed, capitals included,
    // and a bare user@host gains "sip:".
    void fullSipAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address"); // empty: a bare number
        QTest::newRow("bare number") << "1002"
                                     << "";
        QTest::newRow("number with blanks") << " 555 1234 "
                                            << "";
        QTest::newRow("sip address") << "sip:bob@example.org"
                                     << "sip:bob@example.org";
        QTest::newRow("scheme in capitals") << "SIP:bob@example.org"
                                            << "SIP:bob@example.org";
        QTest::newRow("sips address") << "sips:bob@example.org"
                                      << "sips:bob@example.org";
        QTest::newRow("user at host") << "bob@example.org"
                                      << "sip:bob@example.org";
    }
    void fullSipAddress() {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        const auto full = FullSipAddress(typed);
        // An address is returned exactly when the row expects one.
        QCOMPARE(full.has_value(), !address.isEmpty());
        if (full)
            QCOMPARE(*full, address);
    }

    // Names are matched without regard to case. Video and DTMF entries have no audio payload.
    void codecCatalogueMapsToPayloads() {
        QCOMPARE(PayloadForCodec("G.711 a-law")->mimeType, "PCMA");
        QCOMPARE(PayloadForCodec("G.711 mu-law")->mimeType, "PCMU");
        QCOMPARE(PayloadForCodec("g.711 MU-LAW")->mimeType, "PCMU");
        QVERIFY(!PayloadForCodec("H.263-1998")); // video: not an audio payload
        QVERIFY(!PayloadForCodec("RFC4733 DTMF tones"));
        QVERIFY(IsDtmfCodec("RFC4733 DTMF tones"));
        QVERIFY(!IsDtmfCodec("GSM"));
        // Every audio entry of the catalogue is known to the mapping.
        for (const QString& name : PhoneConfig::KnownCodecs())
            QVERIFY2(PayloadForCodec(name) || IsDtmfCodec(name) || name == "H.263-1998",
                     qPrintable(name));
    }

    // Only a literal IPv4 or IPv6 address, trimmed of blanks, is bound. An interface name or the
    // fixed first list item gives an empty result, meaning no single address is chosen.
    void bindAddress_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("bind");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("fixed first item") << "Use selected speaker"
                                          << "";
        QTest::newRow("ipv4") << "127.0.0.1"
                              << "127.0.0.1";
        QTest::newRow("ipv6") << "::1"
                              << "::1";
        QTest::newRow("blanks around") << " 10.0.0.5 "
                                       << "10.0.0.5";
        QTest::newRow("interface name") << "eth0"
                                        << "";
    }
    void bindAddress() {
        QFETCH(QString, chosen);
        QFETCH(QString, bind);
        QCOMPARE(BindAddressFor(chosen), bind);
    }

    void usableBindAddress_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("bind");
        QTest::addColumn<bool>("unusable");
        QTest::newRow("every interface") << ""
                                         << "sip.example.net"
                                         << "" << false;
        QTest::newRow("fixed first item") << "Use selected speaker"
                                          << "sip.example.net"
                                          << "" << false;
        QTest::newRow("address present") << "10.0.0.5"
                                         << "sip.example.net:5060"
                                         << "10.0.0.5" << false;
        QTest::newRow("address gone") << "10.0.0.9"
                                      << "sip.example.net"
                                      << "" << true;
        QTest::newRow("loopback, distant server") << "127.0.0.1"
                                                  << "192.0.2.1:5060"
                                                  << "" << true;
        QTest::newRow("loopback, loopback server") << "127.0.0.1"
                                                   << "127.0.0.1:5070"
                                                   << "127.0.0.1" << false;
        QTest::newRow("loopback, localhost") << "127.0.0.1"
                                             << "LocalHost"
                                             << "127.0.0.1" << false;
        QTest::newRow("ipv6 loopback server") << "::1"
                                              << "[::1]:5060"
                                              << "::1" << false;
        QTest::newRow("ipv6 loopback, distant ipv6 server") << "::1"
                                                            << "[2001:db8::1]:5060"
                                                            << "" << true;
    }
    void usableBindAddress() {
        QFETCH(QString, chosen);
        QFETCH(QString, server);
        QFETCH(QString, bind);
        QFETCH(bool, unusable);
        const QStringList machine = {"127.0.0.1", "::1", "10.0.0.5"};
        // The flag starts at the opposite of the expected answer, so the row passes only if the
        // function writes the flag itself.
        bool reported = !unusable;
        QCOMPARE(UsableBindAddress(chosen, machine, server, &reported), bind);
        QCOMPARE(reported, unusable);
        // What can be bound is what the settings window offers.
        if (!bind.isEmpty())
            QVERIFY(OfferedInterfaces(machine, server).contains(bind));
    }

    // The order of the list given is kept. An empty server counts as distant, so loopback is left
    // out.
    void loopbackOfferedOnlyForLoopbackServer() {
        const QStringList machine = {"127.0.0.1", "10.0.0.5", "::1"};
        QCOMPARE(OfferedInterfaces(machine, "sip.example.net"), QStringList{"10.0.0.5"});
        QCOMPARE(OfferedInterfaces(machine, "127.0.0.1:5060"), machine);
        QCOMPARE(OfferedInterfaces(machine, ""), QStringList{"10.0.0.5"});
    }

    // The real source of a request: "received" and "rport" as the SIP stack wrote them win
    // over what the sender claims; empty ("-") when the header cannot be read.
    void viaSource_data() {
        // Without a port, UDP means 5060 and TLS means 5061. "received" replaces the host and
        // "rport=n" replaces the port, while a bare "rport" keeps the port sent. A port above
        // 65535 or a non-numeric rport makes the header unreadable.
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("source");
        QTest::newRow("as sent") << "SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1"
                                 << "127.0.0.1:5070";
        QTest::newRow("no port") << "SIP/2.0/UDP sip.example.net;branch=z9hG4bK1"
                                 << "sip.example.net:5060";
        QTest::newRow("tls default port") << "SIP/2.0/TLS sip.example.net"
                                          << "sip.example.net:5061";
        QTest::newRow("claims the server, sent from elsewhere")
            << "SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK1;rport=40000;received=198.51.100.7"
            << "198.51.100.7:40000";
        QTest::newRow("empty rport keeps the port") << "SIP/2.0/UDP 10.0.0.2:5080;rport;branch=x"
                                                    << "10.0.0.2:5080";
        QTest::newRow("ipv6") << "SIP/2.0/UDP [2001:db8::1]:5070;received=[2001:db8::9]"
                              << "2001:db8::9:5070";
        QTest::newRow("empty") << ""
                               << "-";
        QTest::newRow("no sent-by") << "SIP/2.0/UDP"
                                    << "-";
        QTest::newRow("bad port") << "SIP/2.0/UDP 10.0.0.2:99999"
                                  << "-";
        QTest::newRow("bad rport") << "SIP/2.0/UDP 10.0.0.2;rport=x"
                                   << "-";
    }
    void viaSource() {
        QFETCH(QString, via);
        QFETCH(QString, source);
        const auto found = ViaSource(via);
        // A result is written as host:port with any IPv6 brackets removed, and "-" when there is
        // none.
        QCOMPARE(found ? QStringLiteral("%1:%2").arg(found->host).arg(found->port) : "-", source);
    }

    // Port 0 means no port was given. Blanks, the sip: scheme, the user part and the ";"
    // parameters are dropped. A bare IPv6 address is read whole as the host, not split at its last
    // colon.
    void serverHostPort_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("hostPort");
        QTest::newRow("host") << " sip.example.net "
                              << "sip.example.net:0";
        QTest::newRow("host and port") << "127.0.0.1:5070"
                                       << "127.0.0.1:5070";
        QTest::newRow("uri") << "sip:proxy.example.net:5080;transport=udp"
                             << "proxy.example.net:5080";
        QTest::newRow("uri with user") << "sip:me@proxy.example.net"
                                       << "proxy.example.net:0";
        QTest::newRow("bracketed ipv6") << "[2001:db8::1]:5070"
                                        << "2001:db8::1:5070";
        QTest::newRow("bare ipv6") << "2001:db8::1"
                                   << "2001:db8::1:0";
        QTest::newRow("empty") << ""
                               << "-";
        QTest::newRow("bad port") << "host:x"
                                  << "-";
    }
    void serverHostPort() {
        QFETCH(QString, server);
        QFETCH(QString, hostPort);
        const auto found = ServerHostPort(server);
        // The same formatting as viaSource, so a result reads as host:port or "-".
        QCOMPARE(found ? QStringLiteral("%1:%2").arg(found->host).arg(found->port) : "-", hostPort);
    }

    // The code and reason are shown only when given; each of the five causes has its own text when
    // there is no code.
    void clearedCallTexts() {
        QCOMPARE(ClearedCallText(EndCause::Failure, 486, "Busy Here"),
                 "Call failed: 486 Busy Here");
        QCOMPARE(ClearedCallText(EndCause::Failure, 0, ""), "Call failed");
        QSet<QString> distinct;
        for (auto cause : {EndCause::LocalHangUp, EndCause::LocalDecline, EndCause::RemoteHangUp,
                           EndCause::RemoteCancel, EndCause::Failure})
            distinct.insert(ClearedCallText(cause, 0, ""));
        QCOMPARE(distinct.size(), 5);
    }

    // Besides the passwords handed over, digest responses, stored ha1 values and passwd= values
    // must be masked by their keys. The masked text must contain "***".
    void scrubSecrets_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::newRow("password in text") << "auth for user with s3cr3t!"
                                          << "s3cr3t!";
        QTest::newRow("digest response")
            << "Authorization: Digest username=\"1001\", response=\"0123456789abcdef\""
            << "0123456789abcdef";
        QTest::newRow("stored hash") << "[auth_info_0] ha1=ffeeddccbbaa"
                                     << "ffeeddccbbaa";
        QTest::newRow("passwd key") << "passwd=hunter2"
                                    << "hunter2";
    }
    void scrubSecrets() {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        // The list of known secrets holds the password together with an empty entry.
        const QString scrubbed = ScrubSecrets(line, {"s3cr3t!", QString()});
        QVERIFY2(!scrubbed.contains(secret), qPrintable(scrubbed));
        QVERIFY(scrubbed.contains("***"));
    }
};

// Creates a QCoreApplication with no GUI and runs every private slot of the class.
QTEST_GUILESS_MAIN(TestLinphoneMapping)
#include "tst_linphonemapping.moc"
