// The row sets over a real SQLite file: moves, reads, locates, writes and deletes.
#include "data/LocalData.h"
#include "shell/Failure.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace telvoro;

namespace {

// The layout of files made before tables had a key of their own.
void makeFileWithoutKey(const QString& path) {
    // Builds the file with the SQLite API directly so that neither table declares a key column of
    // its own, with user_version set to 1 and the journal set to WAL before any LocalData opens
    // it.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(qPrintable(path), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "CREATE TABLE CallHistory(RemoteNumber TEXT, CallTime TEXT, CallDate "
                          "TEXT, CallDuration TEXT, CallType TEXT, Ran INTEGER);"
                          "CREATE TABLE PhoneBook(CName TEXT, HomePhone TEXT, MobilePhone TEXT, "
                          "OfficePhone TEXT, Other TEXT, DefaultNum TEXT, Ran INTEGER);"
                          "PRAGMA user_version=1; PRAGMA journal_mode=WAL;",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

// Reads CName of each row by moving through positions 0 to RecordCount()-1, then moves back to the
// row that was current, so a check made with it leaves the set's position where it was.
QStringList names(RowSet& set) {
    QStringList out;
    const int current = set.RecNo();
    for (int i = 0; i < set.RecordCount(); ++i) {
        set.MoveTo(i);
        out << set.Text("CName");
    }
    set.MoveTo(current);
    return out;
}

// Unlike addContact, it writes no DefaultNum and takes the set to use, so it also serves the
// second LocalData in the tests of changes made elsewhere.
void addTo(RowSet& pbk, const QString& name, const QString& home) {
    pbk.Insert();
    pbk.SetField("CName", name);
    pbk.SetField("HomePhone", home);
    pbk.Post();
}

} // namespace

class TestRowSet : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // Recreated in each init and dropped in cleanup, so every test function opens its own
    // LocalData on a fresh file.
    std::unique_ptr<LocalData> data_;
    QString path() const { return dir_.filePath("apn.mdb"); }

    // "Name|Home|Mobile": an empty part is Null.
    void addContact(const QString& row) {
        // QStringList::value returns an empty string for a missing index, so "Anna|0171|" and a
        // row with fewer parts both leave the absent columns unset, hence Null.
        const QStringList parts = row.split(u'|');
        RowSet& pbk = data_->PBK;
        pbk.Insert();
        pbk.SetField("CName", parts.value(0));
        if (!parts.value(1).isEmpty())
            pbk.SetField("HomePhone", parts.value(1));
        if (!parts.value(2).isEmpty())
            pbk.SetField("MobilePhone", parts.value(2));
        // DefaultNum is always written, so in rows made here only HomePhone, MobilePhone,
        // OfficePhone and Other can stay Null.
        pbk.SetField("DefaultNum", "1");
        pbk.Post();
    }

    // Runs one step; returns the result of a locate as "true"/"false", else "".
    QString run(RowSet& set, const QString& op) {
        // A step is "verb" or "verb:arg" or "verb:arg:arg"; "prefix:HomePhone:01" gives the column
        // and then the prefix passed to LocatePrefix.
        const QStringList p = op.split(u':');
        if (p[0] == "first")
            set.First();
        else if (p[0] == "last")
            set.Last();
        else if (p[0] == "next")
            set.Next();
        else if (p[0] == "prior")
            set.Prior();
        else if (p[0] == "delete")
            set.Delete();
        else if (p[0] == "requery")
            set.Requery();
        else if (p[0] == "name")
            return set.LocateName(p[1]) ? "true" : "false";
        else if (p[0] == "prefix")
            return set.LocatePrefix(p[1], p[2]) ? "true" : "false";
        else
            qFatal("unknown step %s", qPrintable(op));
        // Moves and writes return an empty result, which phoneBookSemantics ignores, so only the
        // last locate's answer is compared.
        return {};
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // Removing the file first makes Open start from no file even if an earlier test left one
        // behind.
        QFile::remove(dir_.filePath("apn.mdb"));
        data_ = std::make_unique<LocalData>();
        data_->Open(dir_.filePath("apn.mdb"));
    }
    void cleanup() {
        // The LocalData is dropped before its files are removed, and the -wal and -shm companions
        // go too, so the next test sees no leftover journal.
        data_.reset();
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(dir_.filePath(f));
    }

    void phoneBookSemantics_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("locateResult"); // of the last locate step
        QTest::addColumn<QString>("current");      // CName of the current row
        QTest::addColumn<int>("count");

        // Émile has no home number and Anna and Bob have no mobile number; the Null and prefix
        // cases rely on this.
        const QStringList three = {"Anna|0171|", "Bob|+4930|", "Émile||0160"};
        QTest::newRow("open positions on the first row") << three << QStringList{"requery"} << ""
                                                         << "Anna" << 3;
        QTest::newRow("name ignores letter case") << three << QStringList{"name:anna"} << "true"
                                                  << "Anna" << 3;
        QTest::newRow("name ignores case of other scripts' letters")
            << three << QStringList{"name:éMILE"} << "true"
            << "Émile" << 3;
        // Starting from the last row, ANNA, the locate still lands on row 0, so the search begins
        // at the top of the set and not at the current row.
        QTest::newRow("name takes the first of two in set order")
            << QStringList{"Anna|111|", "Bob|222|", "ANNA|333|"} << QStringList{"last", "name:anna"}
            << "true"
            << "Anna" << 3;
        // After next the current row is Bob; "Ann" is only the start of a name and not a whole
        // one, so the locate fails and Bob stays current.
        QTest::newRow("name not found leaves the position")
            << three << QStringList{"next", "name:Ann"} << "false"
            << "Bob" << 3;
        QTest::newRow("prefix by the first digits")
            << three << QStringList{"prefix:HomePhone:01"} << "true"
            << "Anna" << 3;
        // From Émile, "4930" does not match Bob's "+4930" because the match begins at the first
        // character, so the result is false and the position stays on Émile.
        QTest::newRow("prefix: a plus sign is not matched by digits")
            << three << QStringList{"last", "prefix:HomePhone:4930"} << "false"
            << "Émile" << 3;
        // Anna and Bob hold Null in MobilePhone; the prefix "0" passes over both and lands on
        // Émile's 0160.
        QTest::newRow("prefix never matches Null")
            << three << QStringList{"prefix:MobilePhone:0"} << "true"
            << "Émile" << 3;
        QTest::newRow("next at the last row stays")
            << three << QStringList{"last", "next", "next"} << ""
            << "Émile" << 3;
        QTest::newRow("prior at the first row stays")
            << three << QStringList{"first", "prior"} << ""
            << "Anna" << 3;
        QTest::newRow("delete: the following row becomes current")
            << three << QStringList{"first", "delete"} << ""
            << "Bob" << 2;
        QTest::newRow("delete the last row: the new last is current")
            << three << QStringList{"last", "delete"} << ""
            << "Bob" << 2;
        // The requery reads the file again; last then shows Émile and the count is 2, so the row
        // went from the file and not only from the set.
        QTest::newRow("deleted rows are gone from the file")
            << three << QStringList{"name:bob", "delete", "requery", "last"} << "true"
            << "Émile" << 2;
    }

    void phoneBookSemantics() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, steps);
        QFETCH(QString, locateResult);
        QFETCH(QString, current);
        QFETCH(int, count);
        for (const QString& r : rows)
            addContact(r);
        RowSet& pbk = data_->PBK;
        // Contacts are posted one by one; the requery reads them back so each case starts from the
        // file's rows with the first row current.
        pbk.Requery();
        QString result;
        for (const QString& s : steps) {
            const QString r = run(pbk, s);
            if (!r.isEmpty())
                result = r;
        }
        QCOMPARE(result, locateResult);
        QCOMPARE(pbk.Text("CName"), current);
        QCOMPARE(pbk.RecordCount(), count);
    }

    void nullColumnsReadAsEmptyAndTestNull() {
        addContact("Mo||0160");
        RowSet& pbk = data_->PBK;
        pbk.Requery();
        QVERIFY(pbk.IsNull("HomePhone"));
        QCOMPARE(pbk.Text("HomePhone"), QString());
        QVERIFY(pbk.IsNull("OfficePhone"));
        QVERIFY(pbk.IsNull("Other"));
        QVERIFY(!pbk.IsNull("MobilePhone"));
        // Null is written as Null, never as empty text.
        sqlite3* db = data_->db.handle();
        sqlite3_stmt* st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT count(*) FROM PhoneBook WHERE HomePhone IS NULL",
                                    -1, &st, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 1);
        sqlite3_finalize(st);
    }

    void postedRowIsCurrentAndEditChangesOnlyThatRow() {
        addContact("Anna|1|");
        addContact("Bob|2|");
        RowSet& pbk = data_->PBK;
        // A posted insert becomes the current row, so Bob, added last, is current here.
        QCOMPARE(pbk.Text("CName"), QString("Bob"));
        QVERIFY(pbk.LocateName("anna"));
        pbk.Edit();
        pbk.SetField("OfficePhone", "33");
        pbk.Post();
        QCOMPARE(pbk.Text("OfficePhone"), QString("33"));
        // After the requery Anna is read from the file still holding 33, and Next reaches Bob,
        // whose OfficePhone stayed Null, so the edit touched only its own row.
        pbk.Requery();
        QCOMPARE(pbk.Text("OfficePhone"), QString("33"));
        pbk.Next();
        QVERIFY(pbk.IsNull("OfficePhone"));
    }

    void historyIsInTextOrderOfCallTime() {
        RowSet& h = data_->CaHist;
        QCOMPARE(h.CommandText(), QString("Select * from CallHistory\nOrder by CallTime ASC"));
        // Sorting as text puts "10:10" before "9:40" because '1' is less than '9', and "12:00 PM"
        // before "1:05 AM" because '2' is less than ':'.
        for (const char* t : {"9:40", "10:10", "12:00 PM", "1:05 AM"}) {
            h.Insert();
            h.SetField("CallTime", t);
            h.Post();
        }
        h.Requery();
        QStringList order;
        for (int i = 0; i < h.RecordCount(); ++i) {
            h.MoveTo(i);
            order << h.Text("CallTime");
        }
        QCOMPARE(order, (QStringList{"10:10", "12:00 PM", "1:05 AM", "9:40"}));
    }

    void emptyTablesOpenAndClosedSetsRefuseWrites() {
        QCOMPARE(data_->PBK.RecordCount(), 0);
        // An empty set has no current row, reported as -1; Next on it does nothing and a locate
        // answers false, while Delete throws Failure.
        QCOMPARE(data_->PBK.RecNo(), -1);
        data_->PBK.Next();
        QVERIFY(!data_->PBK.LocateName("x"));
        QVERIFY_THROWS_EXCEPTION(Failure, data_->PBK.Delete());
        // Once the set is closed, a locate throws instead of answering false.
        data_->PBK.Close();
        QVERIFY_THROWS_EXCEPTION(Failure, data_->PBK.Insert());
        QVERIFY_THROWS_EXCEPTION(Failure, data_->PBK.LocateName("x"));
    }

    void failedPostWritesNothingAndKeepsTheSnapshot() {
        addContact("Anna|1|");
        RowSet& pbk = data_->PBK;
        // Another connection holds the write lock: the post cannot begin.
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(qPrintable(dir_.filePath("apn.mdb")), &other), SQLITE_OK);
        // BEGIN IMMEDIATE makes the second connection take the write lock at once, so the Post
        // below cannot start its own write.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        pbk.Edit();
        pbk.SetField("CName", "Changed");
        QVERIFY_THROWS_EXCEPTION(Failure, pbk.Post());
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // The failed post ends the edit and the set still shows the row as read; the requery then
        // confirms that Anna was never overwritten in the file.
        QVERIFY(!pbk.Editing());
        QCOMPARE(pbk.Text("CName"), QString("Anna"));
        pbk.Requery();
        QCOMPARE(pbk.Text("CName"), QString("Anna"));
    }

    // Another copy of the program has the file open too. There Bob is deleted and Cleo added;
    // in a file without a key Cleo takes Bob's row number. A delete or an edit here of Bob as
    // read before must not land on Cleo: it is refused as changed elsewhere, and the set shows
    // what the file holds.
    void writeOfARowChangedElsewhere_data() {
        QTest::addColumn<bool>("keyed");
        QTest::addColumn<QString>("op");
        for (bool keyed : {true, false})
            for (const char* op : {"delete", "edit"})
                QTest::addRow("%s, %s", keyed ? "new file" : "file without a key", op)
                    << keyed << QString(op);
    }
    void writeOfARowChangedElsewhere() {
        QFETCH(bool, keyed);
        QFETCH(QString, op);
        if (!keyed) {
            // The LocalData made by init is closed and its files removed before the keyless file
            // is written at the same path.
            data_.reset();
            cleanup();
            makeFileWithoutKey(path());
            data_ = std::make_unique<LocalData>();
            data_->Open(path());
        }
        RowSet& pbk = data_->PBK;
        addTo(pbk, "Anna", "1");
        addTo(pbk, "Bob", "2");
        // Bob is current after his post, so this is his row id as this set read it.
        const qint64 bob = pbk.RowId();

        LocalData other;
        other.Open(path());
        QVERIFY(other.PBK.LocateName("Bob"));
        other.PBK.Delete();
        addTo(other.PBK, "Cleo", "3");
        // The storage reuses the number only where no key forbids it.
        QCOMPARE(other.PBK.RowId() == bob, !keyed);

        // This set has not read the file again, so it still shows Bob.
        QCOMPARE(pbk.Text("CName"), QString("Bob"));
        if (op == "delete") {
            QVERIFY_THROWS_EXCEPTION(RowChanged, pbk.Delete());
        } else {
            pbk.Edit();
            pbk.SetField("HomePhone", "99");
            QVERIFY_THROWS_EXCEPTION(RowChanged, pbk.Post());
        }
        // After the refused write this set holds what the file holds: Anna and Cleo, without Bob.
        QCOMPARE(names(pbk), (QStringList{"Anna", "Cleo"}));
        other.PBK.Requery();
        QCOMPARE(names(other.PBK), (QStringList{"Anna", "Cleo"}));
        QVERIFY(other.PBK.LocateName("Cleo"));
        // Cleo's number is still 3, so the refused edit wrote nothing onto the row that may have
        // taken Bob's number.
        QCOMPARE(other.PBK.Text("HomePhone"), QString("3"));
    }

    // After a commit elsewhere a locate reads the set again first, and a write of a row
    // nobody else touched goes through and leaves the set as the file is.
    void locateAndWriteReadAgainAfterAChangeElsewhere() {
        RowSet& pbk = data_->PBK;
        addTo(pbk, "Anna", "1");
        addTo(pbk, "Bob", "2");
        LocalData other;
        other.Open(path());
        QVERIFY(other.PBK.LocateName("Bob"));
        other.PBK.Delete();
        addTo(other.PBK, "Dora", "4");

        // pbk has not requeried since the other connection committed; bob is not found and dora
        // is, so the locate read the file first.
        QVERIFY(!pbk.LocateName("bob"));
        QVERIFY(pbk.LocateName("dora"));
        QCOMPARE(pbk.Text("HomePhone"), QString("4"));

        // Eve is added elsewhere just before a write of Anna, which nobody else changed, so the
        // post goes through and the set then holds Eve as well.
        addTo(other.PBK, "Eve", "5");
        pbk.First();
        pbk.Edit();
        pbk.SetField("HomePhone", "11");
        pbk.Post();
        QCOMPARE(pbk.Text("CName"), QString("Anna"));
        QCOMPARE(pbk.Text("HomePhone"), QString("11"));
        QCOMPARE(names(pbk), (QStringList{"Anna", "Dora", "Eve"}));
        // Deleting is the same: the row goes, its follower is current, the rest is the file's.
        addTo(other.PBK, "Finn", "6");
        QVERIFY(pbk.LocateName("Dora"));
        other.PBK.Requery();
        QVERIFY(other.PBK.LocateName("Anna"));
        other.PBK.Delete();
        // pbk is on Dora while Anna is deleted elsewhere; deleting Dora makes Eve, Dora's
        // follower, current, and the set holds only Eve and Finn.
        pbk.Delete();
        QCOMPARE(pbk.Text("CName"), QString("Eve"));
        QCOMPARE(names(pbk), (QStringList{"Eve", "Finn"}));
    }

    void textWithNulIsStoredWhole() {
        // The NUL sits in the middle, so reading back all five characters shows the text was not
        // cut at "An".
        const QString name = QString("An") + QChar(u'\0') + QString("na");
        RowSet& pbk = data_->PBK;
        addTo(pbk, name, QString("1") + QChar(u'\0') + QString("2"));
        pbk.Requery();
        QCOMPARE(pbk.Text("CName"), name);
        QCOMPARE(pbk.Text("HomePhone").size(), 3);
        // The row is still recognised by its values.
        pbk.Edit();
        pbk.SetField("MobilePhone", "5");
        pbk.Post();
        pbk.Delete();
        QCOMPARE(pbk.RecordCount(), 0);
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestRowSet)
#include "tst_rowset.moc"
