// The caller text taken from an incoming address, and the "Unknown" rule.
#include "telephony/CallerText.h"

#include <QtTest>

using namespace telvoro;

// Data-driven test of CallerText and ShownCallerOrUnknown: each row gives a raw address, the text
// CallerText should extract from it, and what ShownCallerOrUnknown then shows, where an empty text
// becomes "Unknown".
class TestCallerText : public QObject {
    Q_OBJECT
private slots:
    void callerText_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        // A quoted display name takes precedence over the user part of the address that follows
        // it.
        QTest::newRow("display name wins") << "\"Bob Example\" <sip:1002@host>"
                                           << "Bob Example"
                                           << "Bob Example";
        // Without a name, the user part before the @ is taken, so the host and the port after it
        // are dropped.
        QTest::newRow("plain address") << "sip:1002@host:5060"
                                       << "1002"
                                       << "1002";
        // The "sip:" prefix is removed regardless of letter case and wherever it occurs, so
        // "SIP:10sIp:02@host" leaves "1002".
        QTest::newRow("sip: in any case, anywhere") << "SIP:10sIp:02@host"
                                                    << "1002"
                                                    << "1002";
        // Angle brackets with no name yield empty text rather than falling back to the user part
        // inside them.
        QTest::newRow("brackets, no name") << "<sip:1002@host>"
                                           << ""
                                           << "Unknown";
        // Without an @ the whole string is the text.
        QTest::newRow("no @: used whole") << "1002"
                                          << "1002"
                                          << "1002";
        // An unquoted name keeps only its first word: "Bob Example" gives "Bob".
        QTest::newRow("unquoted name: first word") << "Bob Example <sip:1002@h>"
                                                   << "Bob"
                                                   << "Bob";
        // The exact string "unavailbe" is extracted as text but shown as "Unknown", just like
        // empty text.
        QTest::newRow("unavailbe") << "unavailbe@host"
                                   << "unavailbe"
                                   << "Unknown";
        QTest::newRow("doubled quotes inside") << "\"Bob \"\"The Boss\"\" E\" <sip:1@h>"
                                               << "Bob \"The Boss\" E"
                                               << "Bob \"The Boss\" E";
        // An empty quoted name stays empty; it does not fall back to the user part "1002".
        QTest::newRow("empty quoted name") << "\"\" <sip:1002@h>"
                                           << ""
                                           << "Unknown";
        // A quote that is never closed takes everything after it.
        QTest::newRow("unclosed quote runs to the end") << "\"Bob Ex"
                                                        << "Bob Ex"
                                                        << "Bob Ex";
        // Leading spaces and tabs are skipped before the scheme is stripped.
        QTest::newRow("leading blanks and tabs") << " \t sip:1002@h"
                                                 << "1002"
                                                 << "1002";
        QTest::newRow("only blanks") << "   \t  "
                                     << ""
                                     << "Unknown";
        QTest::newRow("empty") << ""
                               << ""
                               << "Unknown";
        QTest::newRow("@ at start") << "@host"
                                    << ""
                                    << "Unknown";
        // Markup characters are returned verbatim; CallerText does not escape them.
        QTest::newRow("html display name") << "\"<b>x</b>\" <sip:1@h>"
                                           << "<b>x</b>"
                                           << "<b>x</b>";
        QTest::newRow("img display name") << "\"<img src=http://127.0.0.1/a.png>\" <sip:1@h>"
                                          << "<img src=http://127.0.0.1/a.png>"
                                          << "<img src=http://127.0.0.1/a.png>";
        // Non-ASCII characters in the name pass through unchanged.
        QTest::newRow("non-latin name")
            << QString::fromUtf8("\"Jos\xC3\xA9 \xE5\xBC\xA0\" <sip:7@h>")
            << QString::fromUtf8("Jos\xC3\xA9 \xE5\xBC\xA0")
            << QString::fromUtf8("Jos\xC3\xA9 \xE5\xBC\xA0");
        // A quoted display name as SIP sends it, with backslash escapes.
        QTest::newRow("escaped quotes") << "\"\\\"Quote\\\" Name\" <sip:1@h>"
                                        << "\"Quote\" Name"
                                        << "\"Quote\" Name";
        // A backslash-escaped backslash collapses to one backslash.
        QTest::newRow("escaped backslash") << "\"Back\\\\slash\" <sip:1@h>"
                                           << "Back\\slash"
                                           << "Back\\slash";
        // Each control character becomes one space, so "\r\t" turns into the two spaces between
        // "Evil" and "X".
        QTest::newRow("control characters on one line") << "\"Bob\nEvil\r\tX\" <sip:1@h>"
                                                        << "Bob Evil  X"
                                                        << "Bob Evil  X";
        // Direction-override characters U+202E, U+2066 and U+2069 are removed without a
        // replacement space, so the parts join to "exe.txt".
        QTest::newRow("direction overrides dropped")
            << u'"' + QChar(0x202E) + "exe." + QChar(0x2066) + "txt" + QChar(0x2069) +
                   "\" <sip:1@h>"
            << "exe.txt"
            << "exe.txt";
    }
    void callerText() {
        QFETCH(QString, addr);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(CallerText(addr), text);
        // The shown form is computed from CallerText's output, so each row checks both functions
        // in sequence.
        QCOMPARE(ShownCallerOrUnknown(CallerText(addr)), shown);
    }

    // A hostile address of a megabyte is handled whole and in one pass.
    void veryLongAddress() {
        // 1 << 20 is 1,048,576 characters.
        const QString name(1 << 20, u'x');
        // The quoted form must return the full name without truncation.
        QCOMPARE(CallerText(u'"' + name + QStringLiteral("\" <sip:1@h>")), name);
        // Without an @ the whole remainder after "sip:" is expected back.
        QCOMPARE(CallerText(QStringLiteral("sip:") + name), name);
    }
};

// The GUI-less main creates a QCoreApplication and no widgets.
QTEST_GUILESS_MAIN(TestCallerText)
#include "tst_callertext.moc"
