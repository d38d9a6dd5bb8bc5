// Contacts files merged into a real phone book, written back out, and a merge that fails.
#include "data/ContactImport.h"
#include "data/LocalData.h"
#include "shell/Failure.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace telvoro;
using Format = ContactFile::Format;

namespace {

// The phone book every import starts from.
const QString Anna = "Anna||0160111|||2";
// Each row string follows the layout rowsOf builds: name, Home, Mobile, Office, Other, then the
// default code. Across the rows in this file, 1 to 4 pick Home, Mobile, Office and Other, and 0
// means no default. So Bob's 1 names his Home number 111, and Anna's 2 names her Mobile number.
const QString Bob = "Bob|111|222|333|444|1";
// seed gives Cleo a number and then edits it away, which leaves a row with a name, no numbers and
// default code 0.
const QString Cleo = "Cleo|||||0";

} // namespace

// init gives each slot a fresh database holding only Anna, Bob and Cleo. Most checks compare rows
// read back from the file with the rows the program kept in memory.
class TestContactImport : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // reopen replaces this pointer and cleanup releases it. The connection is closed before init
    // deletes the database files.
    std::unique_ptr<LocalData> data_;

    QString path() const { return dir_.filePath("apn.mdb"); }

    // The assignment destroys the old LocalData before Open runs on the new one, so the new
    // connection reads only what the old one left in the file.
    void reopen() {
        data_ = std::make_unique<LocalData>();
        data_->Open(path());
    }

    // Every row of the set in table order: name, the four numbers and the default code.
    static QStringList rowsOf(RowSet& PBK) {
        QStringList rows;
        // The walk moves the set's cursor and leaves it on the last row. An empty set gives an
        // empty list.
        for (int r = 0; r < PBK.RecordCount(); ++r) {
            PBK.MoveTo(r);
            QStringList fields;
            for (const char* c :
                 {"CName", "HomePhone", "MobilePhone", "OfficePhone", "Other", "DefaultNum"})
                fields << PBK.Text(c);
            // Empty fields become adjacent bars, so Cleo's row is "Cleo|||||0".
            rows << fields.join('|');
        }
        return rows;
    }

    // The file's rows, checked against the set the program kept in memory.
    QStringList tableRows() {
        // The in-memory rows are taken before reopen replaces data_. After this call the test
        // works on a new connection.
        const QStringList kept = rowsOf(data_->PBK);
        reopen();
        const QStringList stored = rowsOf(data_->PBK);
        // If the two readings differ, the kept rows go to the log and a one-line marker is
        // returned. The marker makes the caller's QCOMPARE fail, whatever rows it expects.
        if (kept != stored)
            qWarning("the set holds %s", qPrintable(kept.join(" / ")));
        return kept == stored ? stored : QStringList{"set and table differ"};
    }

    // The calls build the three rows in the file's order: Anna with one mobile, Bob with all four
    // numbers, and Cleo with none.
    void seed() {
        PhoneBook& book = data_->phoneBook;
        book.SaveContact("Anna", "0160111", NumberType::Mobile);
        book.SaveContact("Bob", "111", NumberType::Home);
        book.SaveContact("Bob", "222", NumberType::Mobile);
        book.SaveContact("Bob", "333", NumberType::Office);
        book.SaveContact("Bob", "444", NumberType::Other);
        // Sets Bob's code to 1 explicitly, so his default does not depend on which of his four
        // saves came first.
        book.SetDefaultNumber("Bob", NumberType::Home);
        book.SaveContact("Cleo", "9", NumberType::Home);
        // Editing Cleo's number to empty clears it, which leaves a contact with no number and no
        // default.
        book.EditContact("Cleo", "Cleo", "", NumberType::Home);
    }

    // Opens the file with a raw sqlite3 connection beside LocalData. Callers reset data_ first and
    // reopen afterwards, so the LocalData connection sees the change.
    void execute(const char* sql) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        // The result is checked only after sqlite3_close, so the handle is closed even when the
        // statement fails.
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
    }

private slots:
    void init() {
        // The WAL and shared-memory files are removed with the database, so no log from the
        // previous slot is replayed into the new file.
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(dir_.filePath(f));
        reopen();
        seed();
        // Checks the start state in both memory and file before each test runs.
        QCOMPARE(tableRows(), (QStringList{Anna, Bob, Cleo}));
    }
    void cleanup() { data_.reset(); }

    // summary holds the expected summary text. For a file that cannot be read, it holds the start
    // of the read error instead.
    void import_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("summary");
        const int vcf = int(Format::VCard);
        const int csv = int(Format::Csv);

        // A line break followed by a space continues the line before it. That joins the name into
        // "josé ñúñez" and the number into "+34600111222", which is stored as 34600111222 without
        // the plus.
        QTest::newRow("vCard: folded lines, non-ASCII name kept as written")
            << vcf
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:josé ñ\r\n úñez\r\n"
                          "TEL;TYPE=CELL:+34600\r\n 111222\r\nEND:VCARD\r\n")
            << QStringList{Anna, Bob, Cleo, "josé ñúñez||34600111222|||2"}
            << "Imported 1 contact (1 new)";
        // One type holds one number, so the three work numbers spread into Office, Other and then
        // Home, as the expected row shows.
        QTest::newRow("vCard: several TEL of one type, first number the default")
            << vcf
            << QByteArray("BEGIN:VCARD\nFN:Dave\nTEL;TYPE=work:1\nTEL;TYPE=work:2\n"
                          "TEL;TYPE=work:3\nEND:VCARD\n")
            << QStringList{Anna, Bob, Cleo, "Dave|3||1|2|1"} << "Imported 1 contact (1 new)";
        // A card with no FN takes its number as its name. The summary counts it.
        QTest::newRow("vCard: no name, named after its number")
            << vcf << QByteArray("BEGIN:VCARD\nVERSION:3.0\nTEL;TYPE=home:777\nEND:VCARD\n")
            << QStringList{Anna, Bob, Cleo, "777|777||||1"}
            << "Imported 1 contact, 1 named after their number (1 new)";
        // ANNA merges into Anna. Her free Home slot takes 0301, her stored mobile number is not
        // added a second time, and her default stays 2.
        QTest::newRow("merge by name in any case: free type taken, same number once")
            << vcf
            << QByteArray("BEGIN:VCARD\nFN:ANNA\nTEL;TYPE=home:0301\nTEL;TYPE=cell:0160111\n"
                          "END:VCARD\n")
            << QStringList{"Anna|0301|0160111|||2", Bob, Cleo}
            << "Imported 1 contact (1 merged into contacts of the same name)";
        // Anna's Mobile is taken, so 0170999 goes to her free Other slot. The pref mark makes it
        // her default, code 4.
        QTest::newRow("merge: a taken type's number to a free one, preferred the default")
            << vcf << QByteArray("BEGIN:VCARD\nFN:anna\nTEL;TYPE=cell,pref:0170999\nEND:VCARD\n")
            << QStringList{"Anna||0160111||0170999|4", Bob, Cleo}
            << "Imported 1 contact (1 merged into contacts of the same name)";
        // Bob has all four slots filled, so 999 has nowhere to go. It is counted as skipped and
        // his row stays as it was.
        QTest::newRow("merge: no free type, the number counted")
            << vcf << QByteArray("BEGIN:VCARD\nFN:Bob\nTEL;TYPE=home:999\nEND:VCARD\n")
            << QStringList{Anna, Bob, Cleo} << "Imported 1 contact, 1 number skipped (1 unchanged)";
        // Cleo's code was 0. Her first imported number, 555 in Office, becomes her default, code
        // 3.
        QTest::newRow("merge: a contact without a default gets its first number")
            << vcf << QByteArray("BEGIN:VCARD\nFN:Cleo\nTEL;TYPE=work:555\nEND:VCARD\n")
            << QStringList{Anna, Bob, "Cleo|||555||3"}
            << "Imported 1 contact (1 merged into contacts of the same name)";
        // Plus signs, spaces, dashes and brackets are removed, and a leading 00 is dropped: 0049
        // 30 1234 becomes 49301234. For the tel: URI, ";ext=5" is left off and counted, leaving
        // 1555.
        QTest::newRow("numbers stored as the contact panel's edit stores them, extension off")
            << vcf
            << QByteArray("BEGIN:VCARD\nFN:Dial\nTEL;TYPE=home:+1 650-555-1234\n"
                          "TEL;TYPE=cell:(555) 564-8583\nTEL;VALUE=uri;TYPE=work:tel:+1-555;ext=5\n"
                          "TEL;TYPE=other:0049 30 1234\nEND:VCARD\n")
            << QStringList{Anna, Bob, Cleo, "Dial|16505551234|5555648583|1555|49301234|1"}
            << "Imported 1 contact, 1 extension left off (the number dials the main line) (1 new)";
        // "(0160) 111" becomes 0160111 and "+111" becomes 111. Both equal numbers already stored,
        // so neither contact changes.
        QTest::newRow("merge compares dialable forms: a number written otherwise is not added")
            << vcf
            << QByteArray("BEGIN:VCARD\nFN:Anna\nTEL;TYPE=home:(0160) 111\nEND:VCARD\n"
                          "BEGIN:VCARD\nFN:Bob\nTEL;TYPE=home:+111\nEND:VCARD\n")
            << QStringList{Anna, Bob, Cleo} << "Imported 2 contacts (2 unchanged)";
        // Eve and eve merge inside one import. The first card counts as new and the second as
        // merged into it.
        QTest::newRow("one name twice in the file is one contact")
            << vcf
            << QByteArray("BEGIN:VCARD\nFN:Eve\nTEL;TYPE=home:1\nEND:VCARD\n"
                          "BEGIN:VCARD\nFN:eve\nTEL;TYPE=cell:2\nEND:VCARD\n")
            << QStringList{Anna, Bob, Cleo, "Eve|1|2|||1"}
            << "Imported 2 contacts (1 new, 1 merged into contacts of the same name)";
        // The header names the columns, and the quoted field keeps its comma. With no default
        // column, the first number becomes the default: 1 (Home) for Lee and 2 (Mobile) for zoë.
        QTest::newRow("CSV: quoted name, non-ASCII and emoji, no capitals added")
            << csv
            << QByteArray("Name,Home,Mobile,Office,Other\r\n\"Lee, Ann\",1,,,\r\n"
                          "zoë 😀,,2,3,\r\n")
            << QStringList{Anna, Bob, Cleo, "Lee, Ann|1||||1", "zoë 😀||2|3||2"}
            << "Imported 2 contacts (2 new)";
        QTest::newRow("vCard cut short: nothing written")
            << vcf
            << QByteArray("BEGIN:VCARD\nFN:Zed\nTEL:1\nEND:VCARD\n"
                          "BEGIN:VCARD\nFN:Anna\nTEL;TYPE=home:2\n")
            << QStringList{Anna, Bob, Cleo} << "Line 5";
        QTest::newRow("CSV with a quote not closed: nothing written")
            << csv << QByteArray("Name,Home\nZed,1\n\"Anna,2\n") << QStringList{Anna, Bob, Cleo}
            << "Line 3";
    }
    // The merge runs only when the read succeeded. Both branches then check the file's rows, so a
    // failed read must leave the table exactly as init left it.
    void import() {
        QFETCH(int, format);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QFETCH(QString, summary);
        const ContactFileResult read = ContactFile::read(file, Format(format));
        if (read.ok()) {
            // ContactImport works on the same connection and set that tableRows reads, so the
            // set's rows must match the file after the merge.
            const ImportFigures figures = ContactImport(data_->db, data_->PBK).Merge(read.contacts);
            QCOMPARE(figures.summaryText(read), summary);
        } else {
            QVERIFY2(read.error.startsWith(summary), qPrintable(read.error));
        }
        QCOMPARE(tableRows(), rows);
    }

    void exportThenImportRoundTrips_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("vCard") << int(Format::VCard);
        QTest::newRow("CSV") << int(Format::Csv);
    }
    void exportThenImportRoundTrips() {
        QFETCH(int, format);
        PhoneBook& book = data_->phoneBook;
        // The names hold commas, quotes, a semicolon, a backslash, a leading '=', a newline, emoji
        // and non-Latin script. The numbers include '*' and '#'. Each must come back unchanged
        // from the written file.
        book.SaveContact("Ann, \"The\" Berg; x\\y", "442079460000", NumberType::Office);
        book.SaveContact("José Ñúñez 😀", "34600111222", NumberType::Mobile);
        book.SaveContact("=1+2", "*21#", NumberType::Mobile);
        book.SaveContact("李小龙", "852", NumberType::Other);
        book.SaveContact("Lines\nTwo", "1", NumberType::Home);
        // before holds the three seeded rows plus these five.
        const QStringList before = tableRows();
        const QString file = dir_.filePath(format == int(Format::VCard) ? "out.vcf" : "out.csv");
        QString error;
        QVERIFY2(ContactFile::writeFile(file, ContactImport(data_->db, data_->PBK).AllContacts(),
                                        Format(format), &error),
                 qPrintable(error));

        // The connection is closed and the database and its side files are deleted. After the
        // reopen the table is empty, so every row after the merge comes from the written file.
        data_.reset();
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(dir_.filePath(f));
        reopen();
        const ContactFileResult read = ContactFile::readFile(file);
        QVERIFY2(read.ok(), qPrintable(read.error));
        const ImportFigures figures = ContactImport(data_->db, data_->PBK).Merge(read.contacts);
        // Every row of before must come back as a new contact; none merges into another.
        QCOMPARE(figures.added, before.size());
        QStringList after = tableRows();
        if (format == int(Format::Csv)) {
            // CSV has no column for the default: the first number becomes it. Bob's default
            // is his first number anyway; Cleo has no numbers.
            QStringList expected = before;
            for (QString& row : expected)
                row.chop(1);
            for (QString& row : after)
                row.chop(1);
            QCOMPARE(after, expected);
        } else {
            QCOMPARE(after, before);
        }
    }

    // Numbers typed in any common way name the caller once imported, as after a manual save.
    void importedNumbersNameTheirCallers() {
        // The header names "Mobile Phone" and "Business Phone" columns. The business number
        // carries an "x 7" extension.
        const ContactFileResult read =
            ContactFile::read("Name,Mobile Phone,Business Phone\n"
                              "Dora,+1 (650) 555-1234,\"0049 (30) 1234-56 x 7\"\n",
                              Format::Csv);
        QVERIFY2(read.ok(), qPrintable(read.error));
        ContactImport(data_->db, data_->PBK).Merge(read.contacts);
        PhoneBook& book = data_->phoneBook;
        // The stored mobile is found from the number written with and without the plus.
        QCOMPARE(book.LookupCallerName("+16505551234").name, QString("Dora"));
        QCOMPARE(book.LookupCallerName("16505551234").typeText, QString(" (Mobile)"));
        // The office number is found without its extension, both with "+49" and with the "0049"
        // form.
        QCOMPARE(book.LookupCallerName("+4930123456").typeText, QString(" (Office)"));
        QCOMPARE(book.LookupCallerName("004930123456").name, QString("Dora"));
    }

    void failedWriteLeavesTableAndSetAsTheyWere() {
        // A trigger that refuses one name, met after an edit and an insert of the same import.
        data_.reset();
        execute("CREATE TRIGGER refuse BEFORE INSERT ON PhoneBook WHEN NEW.CName = 'Boom' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        reopen();
        // Anna's free Home slot takes 5 (an edit), Zed is a new row (an insert), Boom is refused
        // by the trigger, and Yan comes after the refusal.
        const ContactFileResult read = ContactFile::read(
            "Name,Home,Mobile,Office,Other\nAnna,5,,,\nZed,6,,,\nBoom,7,,,\nYan,8,,,\n",
            Format::Csv);
        QVERIFY(read.ok());
        // The refusal reaches the caller as a Failure thrown from Merge.
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 ContactImport(data_->db, data_->PBK).Merge(read.contacts));
        // The in-memory set and the file both show only the seed rows, so the edit of Anna and the
        // insert of Zed are undone in both.
        QCOMPARE(rowsOf(data_->PBK), (QStringList{Anna, Bob, Cleo}));
        QCOMPARE(tableRows(), (QStringList{Anna, Bob, Cleo}));
        // The connection is not left inside a transaction: the next save is written.
        data_->phoneBook.SaveContact("Zed", "6", NumberType::Home);
        QCOMPARE(tableRows(), (QStringList{Anna, Bob, Cleo, "Zed|6||||1"}));
    }
};

QTEST_GUILESS_MAIN(TestContactImport)
#include "tst_contactimport.moc"
