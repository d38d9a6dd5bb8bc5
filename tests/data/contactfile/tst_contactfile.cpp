// Contacts files: vCard and CSV read into contacts (placement on the four number types,
// names, encodings, malformed files refused whole), written back and read again unchanged.
#include "data/ContactFile.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace telvoro;

using Format = ContactFile::Format;

// "Name|home|mobile|office|other", the default number marked with a leading "*".
static QStringList describe(const QList<ContactRecord>& contacts) {
    // Each contact becomes "name|home|mobile|office|other", in numbers order up to TypeCount, with
    // "*" before the number whose index equals preferred. For example,
    // contact("A","1","2","","",1) gives "A|1|*2||", and preferred -1 marks none.
    QStringList out;
    for (const ContactRecord& c : contacts) {
        QString line = c.name;
        for (int t = 0; t < ContactRecord::TypeCount; ++t)
            line += u'|' + QString(c.preferred == t ? "*" : "") + c.numbers[t];
        out.append(line);
    }
    return out;
}

// The numbers are given in type order: home, mobile, office, other. The default preferred of -1
// means no default number.
static ContactRecord contact(const QString& name, const QString& home, const QString& mobile,
                             const QString& office, const QString& other, int preferred = -1) {
    ContactRecord c;
    c.name = name;
    c.numbers = {home, mobile, office, other};
    c.preferred = preferred;
    return c;
}

class TestContactFile : public QObject {
    Q_OBJECT
private slots:
    void readVCard_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QString>("summary");

        QTest::newRow("3.0, the four types")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n"
                          "N:Berg;Anna;;;\r\nFN:Anna Berg\r\n"
                          "TEL;TYPE=HOME:111\r\n"
                          "TEL;TYPE=CELL,VOICE:222\r\n"
                          "TEL;TYPE=WORK:333\r\n"
                          "TEL;TYPE=OTHER:444\r\n"
                          "END:VCARD\r\n")
            << QStringList{"Anna Berg|111|222|333|444"} << "Imported 1 contact";
        // The tel: scheme and separators are stripped, so "tel:+1-555-0100" becomes "+15550100".
        // PREF=1 marks the default, and a quoted type list containing cell puts the number on
        // Mobile.
        QTest::newRow("4.0 tel: addresses, quoted type list, PREF")
            << QByteArray("BEGIN:VCARD\nVERSION:4.0\nFN:Bo\n"
                          "TEL;VALUE=uri;TYPE=home:tel:+1-555-0100\n"
                          "TEL;VALUE=uri;PREF=1;TYPE=\"voice,cell\":tel:+1-555-0199\n"
                          "END:VCARD\n")
            << QStringList{"Bo|+15550100|*+15550199||"} << "Imported 1 contact";
        // N is split into family, given, additional, prefix and suffix, then read as prefix,
        // given, family. The quoted-printable bytes C3 BC decode under UTF-8 to ü.
        QTest::newRow("2.1 bare types, quoted-printable N, pref")
            << QByteArray(
                   "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                   "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;Dr.;\r\n"
                   "TEL;HOME;VOICE:0301234\r\nTEL;CELL;PREF:0171999\r\nEND:VCARD\r\n")
            << QStringList{"Dr. Jürgen Müller|0301234|*0171999||"} << "Imported 1 contact";
        // A "=" at a line end joins the next line before decoding, so "Mar=" and "=EDa" meet.
        // Under ISO-8859-1 the bytes E9, ED and F1 give é, í and ñ.
        QTest::newRow("quoted-printable soft line break, Latin-1")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                          "FN;ENCODING=QUOTED-PRINTABLE;CHARSET=ISO-8859-1:Jos=E9 Mar=\r\n"
                          "=EDa Pe=F1a\r\nTEL;WORK:5\r\nEND:VCARD\r\n")
            << QStringList{"José María Peña|||5|"} << "Imported 1 contact";
        // Unfolding removes each line break and the one space or tab after it. The second line of
        // the number keeps its extra space, which is then dropped when the number is cleaned.
        QTest::newRow("folded lines, space and tab")
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Alexan\r\n dra Lo\r\n\tng\r\n"
                          "TEL;TYPE=\r\n CELL:+44 20\r\n  7946 0000\r\nEND:VCARD\r\n")
            << QStringList{"Alexandra Long||+442079460000||"} << "Imported 1 contact";
        // Typed numbers take their types first: cell 1 goes to Mobile and home 4 to Home. The
        // overflow then fills the free types in the order Other, then Office, giving 2 on Other
        // and 3 on Office.
        QTest::newRow("several of one type fill the free types, Other first")
            << QByteArray("BEGIN:VCARD\nFN:C\nTEL;TYPE=cell:1\nTEL;TYPE=cell:2\nTEL;TYPE=cell:3\n"
                          "TEL;TYPE=home:4\nEND:VCARD\n")
            << QStringList{"C|4|1|3|2"} << "Imported 1 contact";
        // Other is claimed by the typed 3 even though it comes last, so the overflow cell 2 goes
        // to Home.
        QTest::newRow("a typed number keeps its type before an overflow takes it")
            << QByteArray("BEGIN:VCARD\nFN:D\nTEL;TYPE=cell:1\nTEL;TYPE=cell:2\n"
                          "TEL;TYPE=other:3\nEND:VCARD\n")
            << QStringList{"D|2|1||3"} << "Imported 1 contact";
        // Untyped numbers fill Other, Home, Mobile, Office in turn. Numbers 5 and 6 find no free
        // type and are counted as 2 skipped.
        QTest::newRow("more than four numbers: the rest counted")
            << QByteArray("BEGIN:VCARD\nFN:E\nTEL:1\nTEL:2\nTEL:3\nTEL:4\nTEL:5\nTEL:6\n"
                          "END:VCARD\nBEGIN:VCARD\nFN:F\nTEL;CELL:7\nEND:VCARD\n")
            << QStringList{"E|2|3|4|1", "F||7||"} << "Imported 2 contacts, 2 numbers skipped";
        // The repeated 1 stays where it first landed, on Mobile, and takes the pref of its second
        // appearance.
        QTest::newRow("the same number twice is kept once, with its preference")
            << QByteArray("BEGIN:VCARD\nFN:G\nTEL;TYPE=cell:1\nTEL;TYPE=home:2\n"
                          "TEL;TYPE=voice,pref:1\nEND:VCARD\n")
            << QStringList{"G|2|*1||"} << "Imported 1 contact";
        // Fax alone is dropped and counted, while fax with voice is kept. Repeated TYPE parameters
        // combine, so the third TEL lands on Office. Bare voice counts as untyped and goes to
        // Other, and the empty home TEL is not counted.
        QTest::newRow("fax left out unless also voice, untyped to Other, empty TEL ignored")
            << QByteArray("BEGIN:VCARD\nFN:H\nTEL;TYPE=work,fax:1\nTEL;TYPE=voice:2\n"
                          "TEL;TYPE=home:\nTEL;TYPE=work;TYPE=fax;TYPE=voice:3\nEND:VCARD\n")
            << QStringList{"H|||3|2"} << "Imported 1 contact, 1 fax number left out";
        // The fallback is chosen per value: the raw bytes E9 and 80 fail UTF-8 and become é and €.
        // The second card's quoted-printable text is valid UTF-8, and the summary notes the
        // fallback once.
        QTest::newRow("no charset and not UTF-8: that value read as Windows-1252")
            << QByteArray("BEGIN:VCARD\nFN:Jos\xe9 \x80\nTEL:1\nEND:VCARD\n"
                          "BEGIN:VCARD\nFN;ENCODING=QUOTED-PRINTABLE:Zo=C3=AB\nTEL:2\nEND:VCARD\n")
            << QStringList{"José €||||1", "Zoë||||2"}
            << "Imported 2 contacts, text that is not UTF-8 read as Windows-1252";
        // Letters make a number undialable, and "n/a" has no digit, giving 2 dropped. The
        // extension after "ext." is cut off and the main number kept, and each case is counted
        // separately.
        QTest::newRow("numbers that cannot be dialled left out, extensions left off")
            << QByteArray("BEGIN:VCARD\nFN:K\nTEL;TYPE=home:1-800-FLOWERS\nTEL;TYPE=cell:n/a\n"
                          "TEL;TYPE=work:555 0100 ext. 12\nEND:VCARD\n")
            << QStringList{"K|||5550100|"}
            << "Imported 1 contact, 2 numbers that cannot be dialled left out, 1 extension left "
               "off (the number dials the main line)";
        // The unfolded photo is 160000 bytes, past the 65536-byte bound. It is skipped without
        // reading it, unlike an overlong TEL, which refuses the file.
        QTest::newRow("a photo past the line bound is passed over")
            << "BEGIN:VCARD\nFN:Pic\nPHOTO;ENCODING=b:" + QByteArray("QUJD\r\n ").repeated(40000) +
                   "QQ==\nTEL:1\nEND:VCARD\n"
            << QStringList{"Pic||||1"} << "Imported 1 contact";
        // The first card has empty N and FN, so it takes its first number in file order, the work
        // +3312, as its name. The second card has neither name nor number and is left out as
        // empty. The third is kept and counted as without a number.
        QTest::newRow("no name: named after its first number; nothing at all: left out")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nFN:\nTEL;TYPE=work:+3312\n"
                          "TEL;TYPE=cell:+3399\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:3.0\nEMAIL:x@example.org\nEND:VCARD\n"
                          "BEGIN:VCARD\nVERSION:3.0\nFN:Only Name\nEND:VCARD\n")
            << QStringList{"+3312||+3399|+3312|", "Only Name||||"}
            << "Imported 2 contacts, 1 named after their number, 1 without a number, "
               "1 empty card left out";
        // The given names in N are a comma list joined by spaces and placed before the family
        // name, with the suffix last. ORG is used only when N is absent: its first component is
        // taken, ";Sales" is dropped, and "\," is unescaped.
        QTest::newRow("name from N, then from ORG")
            << QByteArray("BEGIN:VCARD\nN:van Dijk;Piet,Jan;;;Jr.\nTEL:1\nEND:VCARD\n"
                          "BEGIN:VCARD\nORG:ACME\\, Inc.;Sales\nTEL:2\nEND:VCARD\n")
            << QStringList{"Piet Jan van Dijk Jr.||||1", "ACME, Inc.||||2"}
            << "Imported 2 contacts";
        QTest::newRow("non-ASCII names, emoji, escapes")
            << QByteArray("BEGIN:VCARD\nFN:Zoë Ñandú 李小龍 🙂\nTEL:1\nEND:VCARD\n"
                          "BEGIN:VCARD\nFN:Smith\\, John\\; \\\\Jr.\\nLine 2\nTEL:2\nEND:VCARD\n")
            << QStringList{"Zoë Ñandú 李小龍 🙂||||1", "Smith, John; \\Jr.\nLine 2||||2"}
            << "Imported 2 contacts";
        // Property names are matched regardless of case. The group prefix "item1." is ignored,
        // X-ABLabel is passed over, and blank lines between cards are allowed. A bare CR ends a
        // line, as in the second card, which also lacks VERSION.
        QTest::newRow("BOM, lower case, groups, blank lines between cards, CR alone")
            << QByteArray("\xEF\xBB\xBF"
                          "begin:vcard\r\nversion:3.0\r\nfn:Ann\r\nitem1.tel;type=CELL:1\r\n"
                          "item1.X-ABLabel:mobile\r\nend:vcard\r\n\r\n\r\n"
                          "BEGIN:VCARD\rFN:Ben\rTEL;TYPE=HOME:2\rEND:VCARD\r")
            << QStringList{"Ann||1||", "Ben|2|||"} << "Imported 2 contacts";
        // A CR LF pair, a lone CR and a lone LF produced by decoding each become one \n. The bare
        // QUOTED-PRINTABLE parameter of 2.1 is understood.
        QTest::newRow("line ends carried by quoted-printable become one \\n")
            << QByteArray("BEGIN:VCARD\nFN;QUOTED-PRINTABLE:a=0D=0Ab=0Dc=0Ad\nTEL:1\nEND:VCARD\n")
            << QStringList{"a\nb\nc\nd||||1"} << "Imported 1 contact";
        // An unknown property with bytes that are not text neither fails nor triggers the
        // Windows-1252 note, because its value is never decoded.
        QTest::newRow("other properties and a photo are passed over")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:P\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\n"
                          " SkZJRgABAQ\nNOTE:\xff\xfe not text\nTEL;TYPE=cell:1\nEND:VCARD\n")
            << QStringList{"P||1||"} << "Imported 1 contact";
    }
    void readVCard() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, contacts);
        QFETCH(QString, summary);
        const ContactFileResult result = ContactFile::readVCard(file);
        QCOMPARE(result.error, QString());
        QCOMPARE(describe(result.contacts), contacts);
        // The summary counts come from the same result as the contacts, so both are checked
        // together.
        QCOMPARE(result.summaryText(), summary);
    }

    // A malformed file gives a message and nothing else, also when cards before the fault
    // were whole.
    void malformedVCard_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        const QByteArray good = "BEGIN:VCARD\nFN:A\nTEL:1\nEND:VCARD\n";
        // A BOM followed only by blanks counts as empty, not as a file missing BEGIN:VCARD.
        QTest::newRow("empty") << QByteArray("\xEF\xBB\xBF \r\n") << "The file is empty.";
        QTest::newRow("not a vCard")
            << QByteArray("Name,Home\nA,1\n")
            << "This is not a vCard file: it does not begin with BEGIN:VCARD.";
        QTest::newRow("cut short") << good + "BEGIN:VCARD\nFN:B\nTEL:2\n"
                                   << "Line 5: the card that begins here does not end "
                                      "(END:VCARD is missing); the file may be cut short.";
        // A file that ends inside a folded line reports the card's first line.
        QTest::newRow("cut short inside a folded line") << QByteArray("BEGIN:VCARD\r\nFN:Lon\r\n g")
                                                        << "Line 1: the card that begins "
                                                           "here does not end (END:VCARD is "
                                                           "missing); the file may be cut "
                                                           "short.";
        QTest::newRow("card inside a card") << QByteArray("BEGIN:VCARD\nFN:A\nBEGIN:VCARD\n")
                                            << "Line 3: a card begins before the previous one "
                                               "ends.";
        QTest::newRow("END without BEGIN") << good + "END:VCARD\n"
                                           << "Line 5: END:VCARD without a card before it.";
        QTest::newRow("text between cards") << good + "FN:B\n" + good
                                            << "Line 5: text outside a card (a card begins with "
                                               "BEGIN:VCARD).";
        QTest::newRow("line without colon") << good + "BEGIN:VCARD\nFN B\nEND:VCARD\n"
                                            << "Line 6: a line of the card has no colon.";
        QTest::newRow("UTF-8 named, not UTF-8")
            << good + "BEGIN:VCARD\nFN;CHARSET=UTF-8:Jos\xe9\nEND:VCARD\n"
            << "Line 6: the text is not valid UTF-8.";
        QTest::newRow("quoted-printable UTF-8 number not UTF-8")
            << good + "BEGIN:VCARD\nFN:B\nTEL;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=C3=28\nEND:"
                      "VCARD\n"
            << "Line 7: the text is not valid UTF-8.";
        // Bounds on what one card may make the reader hold: a crafted file must not grow
        // into far more memory than it takes on disk.
        QTest::newRow("number past the line bound")
            << good + "BEGIN:VCARD\nTEL:" + QByteArray("1\r\n ").repeated(70000) + "\nEND:VCARD\n"
            << "Line 6: a name or number is longer than 65536 bytes.";
        // The 40000 repetitions of ";a" make 80000 bytes of parameters before the colon, so the
        // line bound covers parameters as well as values.
        QTest::newRow("parameters past the line bound")
            << good + "BEGIN:VCARD\nTEL" + QByteArray(";a").repeated(40000) + ":1\nEND:VCARD\n"
            << "Line 6: a name or number is longer than 65536 bytes.";
        // Each N line of 60000 bytes stays within the line bound, but five of them make 300000
        // bytes, past 262144. The error then points at the card's BEGIN line.
        QTest::newRow("names and numbers of one card past the card bound")
            << good + "BEGIN:VCARD\n" +
                   ("N:" + QByteArray(";").repeated(60000) + "\n").repeated(5) + "END:VCARD\n"
            << "Line 5: the names and numbers of the card that begins here are larger than "
               "262144 bytes.";
        // 1001 TEL lines exceed the count of 1000 per card even though each line is tiny.
        QTest::newRow("too many numbers on one card")
            << good + "BEGIN:VCARD\n" + QByteArray("TEL:1\n").repeated(1001) + "END:VCARD\n"
            << "Line 5: the card that begins here has more than 1000 names and numbers.";
        QTest::newRow("unknown character set")
            << good + "BEGIN:VCARD\nFN;CHARSET=X-NOPE:B\nEND:VCARD\n"
            << "Line 6: unknown character set \"X-NOPE\".";
    }
    // Any error must leave no contacts and all four counters at zero, so a partial import is never
    // reported.
    void malformedVCard() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const ContactFileResult result = ContactFile::readVCard(file);
        QCOMPARE(result.error, error);
        QVERIFY(!result.ok());
        QVERIFY(result.contacts.isEmpty());
        QCOMPARE(result.numbersSkipped + result.namedByNumber + result.withoutNumbers +
                     result.emptySkipped,
                 0);
    }

    void readCsv_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QString>("summary");

        QTest::newRow("header and rows")
            << QByteArray("Name,Home,Mobile,Office,Other\n"
                          "Anna,1,2,3,4\nBen,,5,,\n")
            << QStringList{"Anna|1|2|3|4", "Ben||5||"} << "Imported 2 contacts";
        // Header names are trimmed and matched regardless of case. "Cell Phone" maps to Mobile,
        // "FULL NAME" to the name, "Work" to Office and "Phone" to Other, while the E-mail column
        // is ignored.
        QTest::newRow("columns in any order, by other names, unknown ones ignored")
            << QByteArray("E-mail, Cell Phone ,FULL NAME,Work,Phone\n"
                          "a@b.c,+49 171,Carla,030,0800\n")
            << QStringList{"Carla||+49171|030|0800"} << "Imported 1 contact";
        // Inside quotes, commas, line breaks and blanks are kept and "" stands for one quote.
        // Blanks outside the quotes, as around " padded ", are dropped.
        QTest::newRow("quotes: commas, doubled quotes, line ends, blanks kept")
            << QByteArray("Name,Mobile\r\n\"Smith, John\",1\r\n\"Say \"\"hi\"\"\",2\r\n"
                          "\"Two\r\nlines\",3\r\n  \" padded \"  ,4\r\n")
            << QStringList{"Smith, John||1||", "Say \"hi\"||2||", "Two\nlines||3||",
                           " padded ||4||"}
            << "Imported 4 contacts";
        // Unquoted fields are trimmed, and a quote that does not open the field is an ordinary
        // character.
        QTest::newRow("unquoted blanks dropped, a quote inside stands for itself")
            << QByteArray("Name,Mobile\n  Bob \"B\" Jones ,  7  \n")
            << QStringList{"Bob \"B\" Jones||7||"} << "Imported 1 contact";
        // The ",,,," row is skipped without being counted. A short row has empty missing fields,
        // and extra fields that are all empty are allowed.
        QTest::newRow("BOM, blank and empty rows, short rows, trailing empty fields")
            << QByteArray("\xEF\xBB\xBFName,Home,Mobile,Office,Other\r\n\r\n,,,,\r\n"
                          "Dora,1\r\nEd,2,,,,,\r\n")
            << QStringList{"Dora|1|||", "Ed|2|||"} << "Imported 2 contacts";
        // Columns of one type behave like vCard overflow. For Gus, Mobile 1 and Home 4 keep their
        // types, 2 goes to Other and 3 to Office. The nameless row is named after its first
        // number, +1.
        QTest::newRow("no name, no number, two columns of one type")
            << QByteArray("Name,Mobile,Mobile,Mobile,Home\n,+1,+2,,\nFay,,,,\nGus,1,2,3,4\n")
            << QStringList{"+1||+1||+2", "Fay||||", "Gus|4|1|3|2"}
            << "Imported 3 contacts, 1 named after their number, 1 without a number";
        QTest::newRow("non-ASCII and emoji, no line end at the end")
            << QByteArray("Name,Other\nZoë 李 🙂,9") << QStringList{"Zoë 李 🙂||||9"}
            << "Imported 1 contact";
        // A header split by semicolons makes the semicolon the separator, so "Berg, Bo" stays one
        // field. The one non-empty Fax field is counted as left out.
        QTest::newRow("semicolons when the header uses them, commas then in fields")
            << QByteArray("Name;Mobile Phone;Fax\r\n\"Lee; Ann\";+1 555 0100;555 0199\r\n"
                          "Berg, Bo;0171 22;\r\n")
            << QStringList{"Lee; Ann||+15550100||", "Berg, Bo||017122||"}
            << "Imported 2 contacts, 1 fax number left out";
        // Unlike vCard, CSV falls back for the whole file. Because "Jos\xe9" is not UTF-8, the
        // valid UTF-8 bytes C3 A9 in the first row also become the two characters Ã©.
        QTest::newRow("not UTF-8: the whole file read as Windows-1252")
            << QByteArray("Name,Home\r\nA\xc3\xa9,1\r\nJos\xe9 \x93Pepe\x94,2\r\n")
            << QStringList{"A\u00c3\u00a9|1|||", "José “Pepe”|2|||"}
            << "Imported 2 contacts, text that is not UTF-8 read as Windows-1252";
        // One leading apostrophe before a character that starts a formula is removed, so "''@x"
        // keeps one. "'Tis" keeps its apostrophe because T starts no formula.
        QTest::newRow("formula guard taken off, other quotes kept")
            << QByteArray("Name,Home\n'=SUM(A1),'+1 555\n''@x,1\n'Tis Ann,2\n")
            << QStringList{"=SUM(A1)|+1555|||", "'@x|1|||", "'Tis Ann|2|||"}
            << "Imported 3 contacts";
        // A header with no rows is a valid file with zero contacts, not an error.
        QTest::newRow("header only")
            << QByteArray("Name,Home\n") << QStringList{} << "Imported 0 contacts";
    }
    void readCsv() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, contacts);
        QFETCH(QString, summary);
        const ContactFileResult result = ContactFile::readCsv(file);
        QCOMPARE(result.error, QString());
        QCOMPARE(describe(result.contacts), contacts);
        QCOMPARE(result.summaryText(), summary);
    }

    void malformedCsv_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        // A single message covers every first line that does not name a name column and a number
        // column.
        const QString header = "The first line must name the columns: Name, Home, Mobile, "
                               "Office, Other.";
        QTest::newRow("empty") << QByteArray("\n\n") << "The file is empty.";
        QTest::newRow("no header") << QByteArray("Anna,123\n") << header;
        QTest::newRow("no number column") << QByteArray("Name,Email\nA,a@b\n") << header;
        QTest::newRow("only empty fields") << QByteArray(",,\n") << header;
        QTest::newRow("quote not closed")
            << QByteArray("Name,Home\nA,1\n\"B,2\nC,3\n")
            << "Line 3: a quoted field is not closed; the file may be cut short.";
        QTest::newRow("text after a closing quote") << QByteArray("Name,Home\r\n\"A\"x,1\r\n")
                                                    << "Line 2: text after the closing quote "
                                                       "of a field.";
        QTest::newRow("more fields than the header")
            << QByteArray("Name,Home\nA,1\n\"Multi\nline\",1,2\n")
            << "Line 3: more fields than the first line names.";
        // "A" followed by 1000 commas makes 1001 fields, one more than allowed.
        QTest::newRow("too many fields") << "Name,Home\nA" + QByteArray(",").repeated(1000) + "\n"
                                         << "Line 2: more than 1000 fields.";
        QTest::newRow("too many contacts")
            << "Name,Home\n" + QByteArray("A,1\n").repeated(ContactFile::MaxContacts + 1)
            << QString("The file holds more than %1 contacts.").arg(ContactFile::MaxContacts);
        // The Google-style " ::: " list in one field holds 1001 numbers.
        QTest::newRow("too many numbers in one field")
            << "Name,Phone 1 - Type,Phone 1 - Value\nA,Home,1" +
                   QByteArray(" ::: 1").repeated(1000) + "\n"
            << "Line 2: more than 1000 numbers.";
    }
    void malformedCsv() {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        const ContactFileResult result = ContactFile::readCsv(file);
        QCOMPARE(result.error, error);
        QVERIFY(result.contacts.isEmpty());
    }

    // Every contact written comes back as it was, in both formats.
    void roundTrip_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("vCard") << int(Format::VCard);
        QTest::newRow("CSV") << int(Format::Csv);
    }
    void roundTrip() {
        QFETCH(int, format);
        // Each contact tests one piece of escaping, quoting, folding or formula guarding. "*21#"
        // checks that a service code survives, and only "No numbers" lacks a number, which the
        // summary expects.
        const Format f = Format(format);
        QString longName;
        // Forty copies of three characters, one of them outside the BMP, produce a name long
        // enough to be folded over many vCard lines.
        for (int i = 0; i < 40; ++i)
            longName += QStringLiteral("é🙂李");
        QList<ContactRecord> contacts = {
            contact("Anna Berg", "+4930123", "+49171", "030999", "08001", ContactRecord::Mobile),
            contact("Smith, John", "", "1", "", ""),
            contact("Say \"hi\"; or not", "", "", "2", "", ContactRecord::Office),
            contact("back\\slash: colon", "", "", "", "3", ContactRecord::Other),
            contact(" padded ", "4", "", "", "", ContactRecord::Home),
            contact("Two\nlines", "5", "", "", ""),
            contact("Zoë Ñandú 李小龍 🙂", "", "6", "", ""),
            contact("\u00a0no-break space\u00a0", "", "", "", "11"),
            contact(longName, "7", "8", "9", "10"),
            contact("No numbers", "", "", "", ""),
            contact("=HYPERLINK(\"http://x\")", "*21#", "", "", ""),
            contact("+Plus -minus", "", "", "", "12"),
            contact("-minus", "13", "", "", ""),
            contact("@at", "14", "", "", ""),
            contact("\tTab", "15", "", "", ""),
            contact("'=quoted", "16", "", "", ""),
            contact("''+twice", "17", "", "", ""),
            contact("'Tis", "18", "", "", ""),
        };
        if (f == Format::Csv) {
            for (ContactRecord& c : contacts)
                c.preferred = -1; // CSV has no default number
        }
        const QByteArray file = ContactFile::write(contacts, f);
        const ContactFileResult back = ContactFile::read(file, f);
        QCOMPARE(back.error, QString());
        QCOMPARE(describe(back.contacts), describe(contacts));
        // describe gives a readable difference, while == compares the whole records.
        QVERIFY(back.contacts == contacts);
        QCOMPARE(back.summaryText(), QString("Imported 18 contacts, 1 without a number"));
    }

    // Lines stay within 75 bytes and are cut between characters, never inside one.
    void vCardLinesFolded() {
        QString name;
        // Sixty copies of "a🙂é" come to 420 UTF-8 bytes, mixing 1-, 4- and 2-byte characters so
        // that any fold point may fall next to a multibyte one.
        for (int i = 0; i < 60; ++i)
            name += QStringLiteral("a🙂é");
        const QByteArray file = ContactFile::writeVCard({contact(name, "1", "", "", "")});
        QVERIFY(file.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:a"));
        const QList<QByteArray> lines = file.split('\n');
        // Splitting on '\n' leaves an empty last element only when the file ends with a line
        // break.
        QCOMPARE(lines.last(), QByteArray());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            QVERIFY2(line.endsWith('\r'), line.constData());
            QVERIFY2(line.size() - 1 <= 75, line.constData());
            // A cut inside a multibyte sequence would not survive the UTF-8 round trip, so
            // equality proves each line breaks between characters.
            QVERIFY2(QString::fromUtf8(line).toUtf8() == line, line.constData());
        }
        QVERIFY(lines.size() > 10);
        QCOMPARE(ContactFile::readVCard(file).contacts.value(0).name, name);
    }

    void files() {
        QTemporaryDir dir;
        const QList<ContactRecord> contacts = {contact("Anna", "", "1", "", "", 1)};
        const QString vcf = dir.filePath("out.vcf");
        QString error;
        QVERIFY2(ContactFile::writeFile(vcf, contacts, Format::VCard, &error), qPrintable(error));
        ContactFileResult back = ContactFile::readFile(vcf);
        QCOMPARE(back.error, QString());
        QVERIFY(back.contacts == contacts);

        // A file without a telling name is taken by its content.
        QVERIFY(QFile::rename(vcf, dir.filePath("contacts.txt")));
        // The .txt file is recognised as vCard from its BEGIN:VCARD content.
        QCOMPARE(ContactFile::readFile(dir.filePath("contacts.txt")).contacts.size(), 1);

        QVERIFY(ContactFile::writeFile(dir.filePath("out.csv"), contacts, Format::Csv));
        back = ContactFile::readFile(dir.filePath("out.csv"));
        QCOMPARE(describe(back.contacts), QStringList{"Anna||1||"});

        QFile other(dir.filePath("notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("Name,Home\nA,1\n");
        other.close();
        // CSV has no content check, so a .txt file holding CSV is refused unless the format is
        // given, as the next line does.
        QCOMPARE(ContactFile::readFile(other.fileName()).error,
                 QString("The file is neither a vCard (.vcf) nor a CSV (.csv) file."));
        QCOMPARE(ContactFile::readFile(other.fileName(), Format::Csv).contacts.size(), 1);

        QVERIFY(ContactFile::readFile(dir.filePath("missing.vcf"))
                    .error.startsWith("The file cannot be opened: "));

        // An exported file is the user's to pass on: the mode any program would give it.
        for (mode_t mask : {mode_t(022), mode_t(077)}) {
            // The old umask is restored before QVERIFY can return, so a failure cannot leave the
            // process with a changed mask. With 022 the file is expected to be 0644, and with 077
            // it is expected to be 0600.
            const mode_t before = ::umask(mask);
            const QString path = dir.filePath(QString("mode-%1.vcf").arg(mask, 0, 8));
            const bool written = ContactFile::writeFile(path, contacts, Format::VCard);
            ::umask(before);
            QVERIFY(written);
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0666 & ~mask);
        }
    }

    // Fields a spreadsheet would run as a formula are written so that they stay text.
    void csvFormulasStayText() {
        const QByteArray file = ContactFile::writeCsv({
            contact("=cmd|' /C calc'!A0", "+4930123", "", "", ""),
            contact("@SUM(1)", "", "", "", ""),
            contact("'=x", "", "", "", ""),
            contact("'Tis", "", "", "", ""),
            contact("\tTab", "", "", "", ""),
        });
        // A leading =, @, + or tab gets an apostrophe. An existing apostrophe before a formula
        // character is doubled so that reading strips only one, while "'Tis" is left as it is.
        // Phone numbers starting with + are guarded too.
        QCOMPARE(file, QByteArray("Name,Home,Mobile,Office,Other\r\n"
                                  "'=cmd|' /C calc'!A0,'+4930123,,,\r\n"
                                  "'@SUM(1),,,,\r\n''=x,,,,\r\n'Tis,,,,\r\n'\tTab,,,,\r\n"));
    }

    void dialable_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("extension");
        QTest::newRow("international") << "+1 650-555-1234"
                                       << "+16505551234"
                                       << "";
        QTest::newRow("brackets") << "(555) 564-8583"
                                  << "5555648583"
                                  << "";
        QTest::newRow("tel: address with ext") << "tel:+1-555;ext=5"
                                               << "+1555"
                                               << "5";
        QTest::newRow("tel: other parameters") << "TEL:863-1234;phone-context=+1-914-555"
                                               << "8631234"
                                               << "";
        QTest::newRow("x") << "555-0100 x123"
                           << "5550100"
                           << "123";
        QTest::newRow("ext.") << "555-0100 Ext. 12"
                              << "5550100"
                              << "12";
        // Commas are dial pauses: everything after them, including #, becomes the extension.
        QTest::newRow("pause") << "5550100,,12#"
                               << "5550100"
                               << "12#";
        QTest::newRow("service code kept") << "*21*0301#"
                                           << "*21*0301#"
                                           << "";
        QTest::newRow("dots, slash, no-break space") << "030/12.34\u00a056"
                                                     << "030123456"
                                                     << "";
        // A plus that does not come first is dropped, as this row shows.
        QTest::newRow("plus after digits dropped") << "49+171"
                                                   << "49171"
                                                   << "";
        // Fullwidth and Arabic-Indic digits become ASCII digits.
        QTest::newRow("other digits") << "\uff10\uff11\u0662"
                                      << "012"
                                      << "";
        QTest::newRow("letters") << "1-800-FLOWERS"
                                 << ""
                                 << "";
        QTest::newRow("no digit") << "+ - ()"
                                  << ""
                                  << "";
    }
    void dialable() {
        QFETCH(QString, text);
        QFETCH(QString, number);
        QFETCH(QString, extension);
        // "unset" proves that dialable always writes the extension, setting it to empty when there
        // is none.
        QString ext = "unset";
        QCOMPARE(ContactFile::dialable(text, &ext), number);
        QCOMPARE(ext, extension);
    }

    // Files as the common address books export them.
    void commonExporters_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QString>("summary");
        const QString fax = ", 1 fax number left out";
        const QString extension = ", 1 extension left off (the number dials the main line)";
        const QString windows = ", text that is not UTF-8 read as Windows-1252";
        QTest::newRow("Google CSV: paired phone columns, ::: lists, names from parts")
            << "google.csv"
            << QStringList{"Ana Souza||*+5511912345678|+551134567890|+551134567000",
                           "Bruno Carlos Lima|5555648583|||", "Acme Ltda|5550177|||+16505551234"}
            << "Imported 3 contacts" + fax + extension;
        QTest::newRow("Outlook CSV in Windows-1252: Home Phone 2, faxes")
            << "outlook.csv"
            << QStringList{"José Müller|022155512|01712345678|+4922112340|",
                           "Zoë O’Brien|5550100|5550101||5550102"}
            << "Imported 2 contacts" + fax + windows;
        QTest::newRow("Apple vCard 3.0: item groups, a photo")
            << "apple.vcf"
            << QStringList{"Johnny Appleseed|+14085550103|4085550102||*+14085550101",
                           "Example Orchards|||*+442079460000|"}
            << "Imported 2 contacts" + fax + extension;
        QTest::newRow("vCard 2.1 quoted-printable")
            << "vcard21.vcf"
            << QStringList{"María Gómez||*+34600112233|915551234|",
                           "François Leblanc|0123456789|||"}
            << "Imported 2 contacts" + fax + windows;
    }
    void commonExporters() {
        QFETCH(QString, file);
        QFETCH(QStringList, contacts);
        QFETCH(QString, summary);
        // These files go through readFile, so each format is taken from the file's extension.
        const ContactFileResult result =
            ContactFile::readFile(QStringLiteral(TELVORO_FIXTURES "/contacts/") + file);
        QCOMPARE(result.error, QString());
        QCOMPARE(describe(result.contacts), contacts);
        QCOMPARE(result.summaryText(), summary);
    }

    void detectFormat_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("format"); // -1: none
        QTest::newRow(".vcf") << "a.VCF" << QByteArray() << int(Format::VCard);
        QTest::newRow(".vcard") << "a.vcard" << QByteArray("x") << int(Format::VCard);
        // A known extension, matched regardless of case, decides the format even against vCard
        // content.
        QTest::newRow(".csv") << "/x/a.csv" << QByteArray("BEGIN:VCARD") << int(Format::Csv);
        // Without a known extension, a head that starts with begin:vcard in any case, after a BOM
        // and blanks, means vCard. Anything else gives no format.
        QTest::newRow("content") << "a" << QByteArray("\xEF\xBB\xBF\r\n begin:vcard\r\n")
                                 << int(Format::VCard);
        QTest::newRow("neither") << "a.txt" << QByteArray("Name,Home") << -1;
    }
    void detectFormat() {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(int, format);
        const std::optional<Format> found = ContactFile::detectFormat(name, head);
        QCOMPARE(found ? int(*found) : -1, format);
    }
};

QTEST_GUILESS_MAIN(TestContactFile)
#include "tst_contactfile.moc"
