// Telephone links from outside: what comes out as a number to dial, and what is refused.
#include "telephony/CallLink.h"

#include <QtTest>

using namespace telvoro;

// Data-driven tests of CallLink::Parse on tel, sip, sips and callto links, and of how
// CallLink::FindInArguments picks a link out of a command line.
class TestCallLink : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("number"); // empty: refused
        // The extension is empty both when the link has none and when the link is refused.
        QTest::addColumn<QString>("extension");

        QTest::newRow("tel global") << "tel:+4930123"
                                    << "+4930123"
                                    << "";
        // "%20" decodes to a space, which is then dropped like the dash.
        QTest::newRow("tel encoded space and dash") << "tel:+49%2030-123"
                                                    << "+4930123"
                                                    << "";
        // Dash, parentheses, dot and space are all removed: "+1-(212).555 0100" becomes
        // "+12125550100".
        QTest::newRow("tel visual separators") << "tel:+1-(212).555 0100"
                                               << "+12125550100"
                                               << "";
        QTest::newRow("scheme in capitals") << "TEL:+4930123"
                                            << "+4930123"
                                            << "";
        // The phone-context parameter is ignored and the local number is returned without it.
        QTest::newRow("tel local with context") << "tel:5550100;phone-context=+1-212"
                                                << "5550100"
                                                << "";
        QTest::newRow("tel extension") << "tel:+4930123;ext=42"
                                       << "+4930123"
                                       << "42";
        // Parameters other than ext are ignored, and separators are stripped from the extension
        // too: "1-2" becomes "12".
        QTest::newRow("tel extension, context and others")
            << "tel:863-1234;phone-context=example.com;isub=5;ext=1-2"
            << "8631234"
            << "12";
        // Star and hash are allowed, and "%23" decodes to "#".
        QTest::newRow("tel star and hash") << "tel:*21*0301234%23"
                                           << "*21*0301234#"
                                           << "";
        // Letters are refused rather than mapped to keypad digits.
        QTest::newRow("tel letters") << "tel:1-800-FLOWERS"
                                     << ""
                                     << "";
        // A plus is accepted only as the first character.
        QTest::newRow("tel plus inside") << "tel:49+30"
                                         << ""
                                         << "";
        QTest::newRow("tel empty") << "tel:"
                                   << ""
                                   << "";
        // A number that is empty after separators are removed is refused.
        QTest::newRow("tel only separators") << "tel:--()"
                                             << ""
                                             << "";
        // Malformed percent escapes, either truncated or with non-hex digits, refuse the whole
        // link.
        QTest::newRow("tel broken escape") << "tel:+49%2"
                                           << ""
                                           << "";
        QTest::newRow("tel escape not hex") << "tel:+49%zz30"
                                            << ""
                                            << "";
        // Decoded characters are checked against the same allowed set, so an encoded newline or
        // letter is refused.
        QTest::newRow("tel encoded control") << "tel:+49%0A30"
                                             << ""
                                             << "";
        QTest::newRow("tel encoded letter") << "tel:%41123"
                                            << ""
                                            << "";
        // A query part refuses a tel link, although sip and callto links accept one.
        QTest::newRow("tel query") << "tel:+4930123?body=x"
                                   << ""
                                   << "";
        // The extension must be digits only, without a plus, and must carry a value.
        QTest::newRow("tel extension with letters") << "tel:+4930123;ext=abc"
                                                    << ""
                                                    << "";
        QTest::newRow("tel extension global") << "tel:+4930123;ext=+49"
                                              << ""
                                              << "";
        QTest::newRow("tel extension without value") << "tel:+4930123;ext"
                                                     << ""
                                                     << "";
        // 32 digits is the longest number accepted; 33 is refused.
        QTest::newRow("tel 32 digits") << "tel:" + QString(32, u'1') << QString(32, u'1') << "";
        QTest::newRow("tel 33 digits") << "tel:" + QString(33, u'1') << ""
                                       << "";
        // The link is 27 + 600 = 627 characters and is refused for its length, even though
        // phone-context would otherwise be ignored.
        QTest::newRow("link too long") << "tel:+4930123;phone-context=" + QString(600, u'a') << ""
                                       << "";

        QTest::newRow("sip number") << "sip:1002@provider"
                                    << "1002"
                                    << "";
        // For sips, everything after the @ is ignored, including host, port, parameters and
        // headers.
        QTest::newRow("sips number with port and parameters")
            << "sips:+4930123@gw.example:5061;user=phone?subject=hi"
            << "+4930123"
            << "";
        // "%2B" decodes to a leading plus.
        QTest::newRow("sip encoded plus") << "sip:%2B4930123@gw"
                                          << "+4930123"
                                          << "";
        // A password after a colon in the user part is dropped.
        QTest::newRow("sip password ignored") << "sip:1002:secret@provider"
                                              << "1002"
                                              << "";
        QTest::newRow("sip name") << "sip:alice@example.com"
                                  << ""
                                  << "";
        // Unlike tel, a sip user part is not stripped of separators, so "030-123" is refused.
        QTest::newRow("sip number with separators") << "sip:030-123@gw"
                                                    << ""
                                                    << "";
        QTest::newRow("sip no user") << "sip:example.com"
                                     << ""
                                     << "";
        QTest::newRow("sip empty user") << "sip:@example.com"
                                        << ""
                                        << "";
        // "%40" decodes to an @ inside the user part, which then is not a number and is refused.
        QTest::newRow("sip encoded at in user") << "sip:1002%40evil@gw"
                                                << ""
                                                << "";

        QTest::newRow("callto number") << "callto:+4930123"
                                       << "+4930123"
                                       << "";
        // The leading "//" and the query are dropped, and separators are removed as for tel.
        QTest::newRow("callto slashes and query") << "callto://+49-30-123?call"
                                                  << "+4930123"
                                                  << "";
        QTest::newRow("callto name") << "callto://echo123"
                                     << ""
                                     << "";

        // Only the scheme counts; a tel number inside another URL is not used.
        QTest::newRow("other scheme") << "http://example.com/?tel=123"
                                      << ""
                                      << "";
        QTest::newRow("no scheme") << "+4930123"
                                   << ""
                                   << "";
        // The scheme must start the string.
        QTest::newRow("scheme later in text") << "x tel:+4930123"
                                              << ""
                                              << "";
    }

    void parse() {
        QFETCH(QString, link);
        QFETCH(QString, number);
        QFETCH(QString, extension);
        const CallLink parsed = CallLink::Parse(link);
        // ok() holds exactly when a number came out; a refused link gives an empty number and an
        // empty extension.
        QCOMPARE(parsed.ok(), !number.isEmpty());
        QCOMPARE(parsed.number(), number);
        QCOMPARE(parsed.extension(), extension);
    }

    // The desktop passes the link among whatever else a command line may hold.
    void findInArguments_data() {
        // An expected link that is empty means no argument was picked.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        QTest::newRow("none") << QStringList{"telvoro"} << "";
        QTest::newRow("only the link") << QStringList{"telvoro", "tel:+4930123"} << "tel:+4930123";
        // The first argument with a recognized scheme is returned; options, paths and the later
        // "tel:1" are skipped.
        QTest::newRow("others ignored")
            << QStringList{"telvoro", "--reset", "/etc/passwd", "sip:1002@x", "tel:1"}
            << "sip:1002@x";
        // Index 0 is taken as the program name and is never a link.
        QTest::newRow("program name is no link") << QStringList{"tel:123"} << "";
        // FindInArguments only recognizes the scheme without validating the link, so a link that
        // Parse would refuse is still returned.
        QTest::newRow("refused later, still the link")
            << QStringList{"telvoro", "sip:alice@x"} << "sip:alice@x";
    }

    void findInArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        QCOMPARE(CallLink::FindInArguments(arguments), link);
    }
};

// The app-less main creates no application object, which these pure string tests do not need.
QTEST_APPLESS_MAIN(TestCallLink)
#include "tst_calllink.moc"
