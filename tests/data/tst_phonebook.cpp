// The phone book's operations over a real SQLite file.
#include "data/CallerIndex.h"
#include "data/LocalData.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace telvoro;

// Every test starts from an empty database file, and reopen() builds a new LocalData over it, so
// each check after reopen() reads what was written to the file rather than what the old object
// held in memory.
class TestPhoneBook : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Assigning a new LocalData in reopen() destroys the old one, so at most one of this test's
    // objects has the file open after that assignment.
    std::unique_ptr<LocalData> data_;
    // Fetched through data_ on every use: a reference kept across reopen() would point into the
    // destroyed LocalData.
    PhoneBook& book() { return data_->phoneBook; }
    RowSet& pbk() { return data_->PBK; }

    // The same file name that reopen() opens; entryChangedElsewhereIsReported and
    // indexReadsNumbersStoredAsIntegers reach that file through it.
    QString path() const { return dir_.filePath("apn.mdb"); }

    // A row as a list shows it, written directly: SaveContact would merge equal names.
    qint64 addRow(const QString& name, const QString& home) {
        // Inserted straight into the row set so two rows can share a name. The DefaultNum of "1"
        // set here is the value the other tests read for a contact whose Home number is the
        // default.
        pbk().Insert();
        pbk().SetField("CName", name);
        pbk().SetField("HomePhone", home);
        pbk().SetField("DefaultNum", "1");
        pbk().Post();
        // The row id of the row just posted; a ContactRef built from it names this row and not
        // another row with the same name.
        return pbk().RowId();
    }

    // Replaces the object rather than reloading it, so any cursor position or cached value from
    // before is gone.
    void reopen() {
        data_ = std::make_unique<LocalData>();
        data_->Open(dir_.filePath("apn.mdb"));
    }

private slots:
    // Removes the SQLite -wal and -shm companion files as well, so nothing from an earlier test
    // can be applied to the new file.
    void init() {
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(dir_.filePath(f));
        reopen();
    }
    // Closes the file before the next init() deletes it.
    void cleanup() { data_.reset(); }

    // The rows pin the rule: a letter starting the string or following a space becomes upper case
    // and later letters become lower case. Hyphens and apostrophes do not start a word, and only
    // a–z and A–Z change, so "émile ÉCOLE" keeps é lower and É upper.
    void capitaliseName_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("mixed case") << "jOHN smith"
                                    << "John Smith";
        QTest::newRow("hyphen and apostrophe") << "ann-marie o'hara"
                                               << "Ann-marie O'hara";
        QTest::newRow("last character after a space") << "x y"
                                                      << "X Y";
        QTest::newRow("only a-z change") << "émile ÉCOLE"
                                         << "émile École";
        QTest::newRow("double space") << "a  b"
                                      << "A  B";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("digits and emoji") << "9 lives 😀 x"
                                          << "9 Lives 😀 X";
    }
    void capitaliseName() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(PhoneBook::CapitaliseName(in), out);
    }

    // Once CapitaliseName turns "anna" into "Anna", the second save reports Changed and adds the
    // Home number to the existing row instead of adding a new contact.
    void sameNameInAnyCaseIsOneContact() {
        QCOMPARE(book().SaveContact("Anna", "0160111", NumberType::Mobile),
                 PhoneBook::SaveResult::Added);
        QCOMPARE(book().SaveContact(PhoneBook::CapitaliseName("anna"), "0301234", NumberType::Home),
                 PhoneBook::SaveResult::Changed);
        // After the reload there is one row holding both numbers, DefaultNum reads "1" and the two
        // number types never saved stay NULL.
        reopen();
        QCOMPARE(pbk().RecordCount(), 1);
        QCOMPARE(pbk().Text("CName"), QString("Anna"));
        QCOMPARE(pbk().Text("MobilePhone"), QString("0160111"));
        QCOMPARE(pbk().Text("HomePhone"), QString("0301234"));
        QCOMPARE(pbk().Text("DefaultNum"), QString("1"));
        QVERIFY(pbk().IsNull("OfficePhone"));
        QVERIFY(pbk().IsNull("Other"));
    }

    // SaveContact stores the text as typed. EditContact strips one leading "+" or "00" and returns
    // the result, so "++49" gives "+49", and "+0049" loses only its plus.
    void prefixesKeptWhenAddedAndDroppedWhenEdited_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("edited");
        QTest::newRow("plus") << "+4930123"
                              << "4930123";
        QTest::newRow("double zero") << "004930123"
                                     << "4930123";
        QTest::newRow("only one plus goes") << "++49"
                                            << "+49";
        QTest::newRow("plus before zeros") << "+0049"
                                           << "0049";
    }
    void prefixesKeptWhenAddedAndDroppedWhenEdited() {
        QFETCH(QString, typed);
        QFETCH(QString, edited);
        book().SaveContact("Anna", typed, NumberType::Home);
        // A lowercase key finds "Anna", and the row set's cursor is left on that row, which the
        // Text read on the next line depends on.
        QVERIFY(book().FindContactByName("anna"));
        QCOMPARE(pbk().Text("HomePhone"), typed);
        // The edit sets the Office number and makes it the default ("3"), but keeps the Home
        // number exactly as typed.
        QCOMPARE(book().EditContact("Anna", "Anna", typed, NumberType::Office), edited);
        reopen();
        QCOMPARE(pbk().Text("OfficePhone"), edited);
        QCOMPARE(pbk().Text("HomePhone"), typed);
        QCOMPARE(pbk().Text("DefaultNum"), QString("3"));
    }

    void editRenamesAndEmptyNumberRemovesItsType() {
        book().SaveContact("Anna", "111", NumberType::Home);
        // The key "anna" matches "Anna". An empty number clears the Home column to NULL, and
        // DefaultNum drops to "0" because no number remains.
        book().EditContact("anna", "Anna Maria", "", NumberType::Home);
        reopen();
        QCOMPARE(pbk().Text("CName"), QString("Anna Maria"));
        QVERIFY(pbk().IsNull("HomePhone"));
        QCOMPARE(pbk().Text("DefaultNum"), QString("0"));
        // An edit key that matches nothing stores nothing.
        book().EditContact("Nobody", "X", "5", NumberType::Home);
        // The unmatched edit must not have added a row or written the number "5" anywhere.
        reopen();
        QCOMPARE(pbk().RecordCount(), 1);
        QVERIFY(pbk().IsNull("HomePhone"));
    }

    // A Delete pressed with the name field emptied removes the number, not the name.
    void deleteWithAnEmptyNameKeepsTheName() {
        book().SaveContact("Anna", "111", NumberType::Home);
        book().SaveContact("Anna", "555", NumberType::Mobile);
        // With both the new name and the number empty, only the Home number goes; DefaultNum
        // becomes "0" even though the Mobile number is still there.
        book().EditContact("Anna", "", "", NumberType::Home);
        reopen();
        QCOMPARE(pbk().RecordCount(), 1);
        QCOMPARE(pbk().Text("CName"), QString("Anna"));
        QVERIFY(pbk().IsNull("HomePhone"));
        QCOMPARE(pbk().Text("MobilePhone"), QString("555"));
        QCOMPARE(pbk().Text("DefaultNum"), QString("0"));
    }

    // Two contacts of one name: an operation given the second row acts on that row alone.
    void sameNameContactsActOnTheRowGiven_data() {
        QTest::addColumn<QString>("op");
        for (const char* op : {"remove", "default", "edit"})
            QTest::newRow(op) << QString(op);
    }
    // The first row stays as added (Home 111, default "1", no Office) in all three cases. Only the
    // row named by the ContactRef changes.
    void sameNameContactsActOnTheRowGiven() {
        QFETCH(QString, op);
        addRow("Anna", "111");
        const ContactRef second{"Anna", addRow("Anna", "222")};
        if (op == "remove")
            QVERIFY(book().DeleteContact(second));
        else if (op == "default")
            QVERIFY(book().SetDefaultNumber(second, NumberType::Other));
        else
            QCOMPARE(book().EditContact(second, "Anna", "+333", NumberType::Office),
                     QString("333"));
        reopen();
        QCOMPARE(pbk().RecordCount(), op == "remove" ? 1 : 2);
        QCOMPARE(pbk().Text("HomePhone"), QString("111"));
        QCOMPARE(pbk().Text("DefaultNum"), QString("1"));
        QVERIFY(pbk().IsNull("OfficePhone"));
        // After a removal the last row is the first one, so the expected values fall back to 111
        // and "1". The edit stores "333" because "+333" loses its plus.
        pbk().Last();
        QCOMPARE(pbk().Text("HomePhone"), op == "remove" ? QString("111") : QString("222"));
        QCOMPARE(pbk().Text("DefaultNum"), op == "default" ? QString("4")
                                           : op == "edit"  ? QString("3")
                                                           : QString("1"));
        QCOMPARE(pbk().Text("OfficePhone"), op == "edit" ? QString("333") : QString());
    }

    // The row a list entry was read from was removed, or renamed, by another copy of the
    // program: nothing is written, the set is read again and the caller hears of it.
    void entryChangedElsewhereIsReported_data() {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("op");
        for (bool removed : {true, false})
            for (const char* op : {"remove", "default", "edit"})
                QTest::addRow("%s, %s", removed ? "removed" : "renamed", op)
                    << removed << QString(op);
    }
    // A second LocalData changes Bob's row after this test's row set was loaded. Every operation
    // on the old ContactRef must then throw RowChanged instead of writing.
    void entryChangedElsewhereIsReported() {
        QFETCH(bool, removed);
        QFETCH(QString, op);
        addRow("Anna", "111");
        const ContactRef bob{"Bob", addRow("Bob", "222")};
        {
            // The inner scope closes this second connection before the first one acts.
            LocalData other;
            other.Open(path());
            QVERIFY(other.PBK.LocateName("Bob"));
            if (removed) {
                other.PBK.Delete();
            } else {
                other.PBK.Edit();
                other.PBK.SetField("CName", "Robert");
                other.PBK.Post();
            }
        }
        if (op == "remove")
            QVERIFY_THROWS_EXCEPTION(RowChanged, book().DeleteContact(bob));
        else if (op == "default")
            QVERIFY_THROWS_EXCEPTION(RowChanged, book().SetDefaultNumber(bob, NumberType::Other));
        else
            QVERIFY_THROWS_EXCEPTION(RowChanged,
                                     book().EditContact(bob, "Bob", "5", NumberType::Office));
        // Checked before reopen(): the count already matches the file, which shows the failed call
        // read the set again itself.
        QCOMPARE(pbk().RecordCount(), removed ? 1 : 2);
        reopen();
        QCOMPARE(pbk().RecordCount(), removed ? 1 : 2);
        pbk().Last();
        QCOMPARE(pbk().Text("CName"), removed ? QString("Anna") : QString("Robert"));
        // After the reload, the untouched values show that none of the three operations wrote to
        // the row.
        QCOMPARE(pbk().Text("DefaultNum"), QString("1"));
        QVERIFY(pbk().IsNull("OfficePhone"));
    }

    // The lookup strips a leading "+" or "00" and matches contacts whose stored number begins with
    // the remaining digits. A single "0" is kept, and nothing is left to match for "", "+" or
    // "00". On ties Home beats Office, Other beats Mobile, and the earlier row beats the later
    // one. A query longer than a stored number does not match it, and the title is the name
    // followed by the type in brackets.
    void lookupCallerName_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("title");
        QTest::newRow("plus found by Office digits") << "+4940555"
                                                     << "Olga (Office)";
        QTest::newRow("Home wins over Office") << "+49301"
                                               << "Hanna (Home)";
        QTest::newRow("double zero removed") << "004940555"
                                             << "Olga (Office)";
        QTest::newRow("Other before Mobile") << "0170"
                                             << "Otto (Other)";
        QTest::newRow("Mobile last") << "0160"
                                     << "Mia (Mobile)";
        QTest::newRow("no contact") << "999"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plus alone") << "+"
                                    << "";
        QTest::newRow("double zero alone") << "00"
                                           << "";
        QTest::newRow("first in table order, not in text order") << "+777"
                                                                 << "Zoe (Office)";
        QTest::newRow("whole number") << "7771"
                                      << "Yann (Office)";
        QTest::newRow("longer than every number") << "07778889999"
                                                  << "";
    }
    void lookupCallerName() {
        QFETCH(QString, number);
        QFETCH(QString, title);
        book().SaveContact("Olga", "4940555123", NumberType::Office);
        book().SaveContact("Oscar", "4930111", NumberType::Office);
        book().SaveContact("Hanna", "4930111999", NumberType::Home);
        book().SaveContact("Mia", "0160777", NumberType::Mobile);
        book().SaveContact("Max", "0170888", NumberType::Mobile);
        // Otto has the same number as Max, so the "0170" row shows Other winning over Mobile.
        book().SaveContact("Otto", "0170888", NumberType::Other);
        book().SaveContact("Zoe", "7779", NumberType::Office);
        book().SaveContact("Yann", "7771", NumberType::Office);
        // The index of a whole load gives the lookup's answer, and moves nothing.
        pbk().MoveTo(2);
        const CallerMatch indexed = CallerIndex(pbk()).Lookup(number);
        QCOMPARE(pbk().RecNo(), 2);
        QCOMPARE(indexed.title(), title);
        // Unlike the index, LookupCallerName leaves the cursor on the matched row, which the name
        // check below reads.
        const CallerMatch match = book().LookupCallerName(number);
        QCOMPARE(match.title(), title);
        if (match.found())
            QCOMPARE(pbk().Text("CName"), match.name);
    }

    // Short numbers over few digits, so that prefixes collide within and across columns.
    void indexAgreesWithLookupOnARandomBook() {
        // A fixed seed makes the random book the same on every run. Numbers are 1 to 5 digits
        // drawn from 0, 1 and 2.
        QRandomGenerator random(11);
        auto number = [&random] {
            QString n;
            for (int i = 0, length = random.bounded(1, 6); i < length; ++i)
                n += QChar(u'0' + random.bounded(3));
            return n;
        };
        {
            Transaction all(data_->db);
            // Names i % 150 repeat for i from 150 to 199. Those 50 second saves merge into the
            // existing rows, which is why 150 rows are expected. The type is drawn from 1 to 4.
            for (int i = 0; i < 200; ++i)
                QVERIFY(book().SaveContact(QString::number(i % 150), number(),
                                           NumberType(random.bounded(1, 5))) !=
                        PhoneBook::SaveResult::Failed);
            // One commit for all 200 saves.
            all.Commit();
        }
        reopen();
        QCOMPARE(pbk().RecordCount(), 150);
        const CallerIndex index(pbk());
        int found = 0;
        for (int i = 0; i < 400; ++i) {
            // A leading "0" is drawn as well as "+" and "00", because that zero stays part of the
            // digits rather than being stripped.
            const QString prefix = QStringList{"", "+", "00", "0"}[random.bounded(4)];
            const QString asked = prefix + number();
            const CallerMatch match = book().LookupCallerName(asked);
            QCOMPARE(index.Lookup(asked).title(), match.title());
            found += match.found();
        }
        // Both agreeing on "no match" everywhere would prove nothing.
        QVERIFY(found > 100);
    }

    // A file of another program whose number columns have no type holds numbers as integers:
    // the index reads them as their digits, as the lookup does.
    void indexReadsNumbersStoredAsIntegers() {
        // Closes the file before the test writes its own schema.
        data_.reset();
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(dir_.filePath(f));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(qPrintable(path()), &db), SQLITE_OK);
        // HomePhone, MobilePhone, OfficePhone and Other have no declared type, so unquoted values
        // such as 5551 are stored as SQLite integers. user_version is set to 1 so LocalData opens
        // the table as it stands.
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TABLE CallHistory(RemoteNumber TEXT, CallTime TEXT, "
                              "CallDate TEXT, CallDuration TEXT, CallType TEXT, Ran INTEGER);"
                              "CREATE TABLE PhoneBook(CName TEXT, HomePhone, MobilePhone, "
                              "OfficePhone, Other, DefaultNum TEXT, Ran INTEGER);"
                              "INSERT INTO PhoneBook(CName, HomePhone, MobilePhone) VALUES"
                              " ('Ann', 5551, NULL), ('Ben', '5552', 120), ('Cy', 12, 555);"
                              "PRAGMA user_version=1;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        reopen();
        QCOMPARE(pbk().RecordCount(), 3);
        const CallerIndex index(pbk());
        // "555" matches both Ann's integer 5551 and Cy's integer Mobile 555. "120" must match
        // Ben's integer Mobile number.
        for (const QString asked : {"5551", "555", "12", "120", "+120", "5552", "9"}) {
            const CallerMatch match = book().LookupCallerName(asked);
            QCOMPARE(index.Lookup(asked).title(), match.title());
        }
        QVERIFY(index.Lookup("12").found());
        QVERIFY(index.Lookup("5551").found());
    }

    void defaultNumberAndDelete() {
        book().SaveContact("Anna", "111", NumberType::Home);
        book().SaveContact("Bob", "222", NumberType::Home);
        book().SaveContact("Anna", "333", NumberType::Mobile);
        // The name key is not case sensitive, and an unknown name returns false.
        QVERIFY(book().SetDefaultNumber("ANNA", NumberType::Home));
        QVERIFY(!book().SetDefaultNumber("Nobody", NumberType::Other));
        reopen();
        QVERIFY(book().FindContactByName("anna"));
        QCOMPARE(pbk().Text("DefaultNum"), QString("1"));
        QVERIFY(book().DeleteContact("anna"));
        // The second delete finds nothing and reports false rather than removing Bob.
        QVERIFY(!book().DeleteContact("anna"));
        reopen();
        QCOMPARE(pbk().RecordCount(), 1);
        QCOMPARE(pbk().Text("CName"), QString("Bob"));
    }

    // Names with quotes, SQL syntax, right-to-left text, emoji joiners, LIKE wildcards and an
    // embedded NUL must come back from the file unchanged.
    void namesRoundTripExactly_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("quotes") << R"(O'Brien "Junior")";
        QTest::newRow("SQL-looking") << "x'); DROP TABLE PhoneBook; --";
        QTest::newRow("right-to-left") << "مريم العلي";
        QTest::newRow("emoji") << "Zoë 👩‍💻 🇩🇪";
        QTest::newRow("percent and underscore") << "100%_sure";
        QTest::newRow("NUL inside") << QString("Ann") + QChar(u'\0') + QString("a");
    }
    // The test name is saved first, so after the reload the cursor's first row is that name. The
    // second contact gives the name search another row it must not match instead.
    void namesRoundTripExactly() {
        QFETCH(QString, name);
        book().SaveContact(name, "123", NumberType::Home);
        book().SaveContact("Other Contact", "456", NumberType::Home);
        reopen();
        QCOMPARE(pbk().RecordCount(), 2);
        QCOMPARE(pbk().Text("CName"), name);
        QVERIFY(book().FindContactByName(name));
        QCOMPARE(book().LookupCallerName("123").name, name);
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestPhoneBook)
#include "tst_phonebook.moc"
