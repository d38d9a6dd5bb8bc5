// apn.mdb: created with both tables when missing; a database that cannot be used is reported
// and left exactly as it was; a file that is no database is moved aside for a new one.
#include "data/LocalData.h"
#include "shell/Failure.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <grp.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace telvoro;

namespace {

// Returns a null array when the file cannot be opened. The unusable-file test relies on that to
// know its file exists.
QByteArray contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// QVERIFY returns only from this helper. A failed open writes nothing, and the caller's checks on
// the contents then fail.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A database made by another program: runs `sql` on a new file.
void makeDatabase(const QString& path, const char* sql) {
    // sqlite3_open creates the file when it is missing, and sqlite3_exec runs every statement of
    // the script in turn.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(qPrintable(path), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

QStringList columnsOf(sqlite3* db, const char* table) {
    QStringList names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, QByteArray("PRAGMA table_info(").append(table).append(')'), -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) +
                     u' ' +
                     QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    sqlite3_finalize(st);
    return names;
}

} // namespace

// Each slot opens its own files in one temporary directory. cleanup removes the database and every
// side file, the rollback journal included.
class TestDatabase : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString path() const { return dir_.filePath("apn.mdb"); }

private slots:
    void cleanup() {
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm", "apn.mdb-journal"})
            QFile::remove(dir_.filePath(f));
    }

    void missingFileIsCreatedWithBothTables() {
        LocalData data;
        data.Open(path());
        QVERIFY(data.db.IsOpen());
        QVERIFY(data.CaHist.IsOpen());
        QVERIFY(data.PBK.IsOpen());
        // A new file puts RowKey first in both tables. CallHistory also gets CallDateIso after
        // Ran.
        QCOMPARE(
            columnsOf(data.db.handle(), "CallHistory"),
            (QStringList{"RowKey INTEGER", "RemoteNumber TEXT", "CallTime TEXT", "CallDate TEXT",
                         "CallDuration TEXT", "CallType TEXT", "Ran INTEGER", "CallDateIso TEXT"}));
        QCOMPARE(columnsOf(data.db.handle(), "PhoneBook"),
                 (QStringList{"RowKey INTEGER", "CName TEXT", "HomePhone TEXT", "MobilePhone TEXT",
                              "OfficePhone TEXT", "Other TEXT", "DefaultNum TEXT", "Ran INTEGER"}));
        // The new file must have no read or write permission for group or others.
        QCOMPARE(QFile(path()).permissions() &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(data.db.handle(), "PRAGMA journal_mode", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                 QByteArray("wal"));
        sqlite3_finalize(st);
    }

    // The key is the row number under a name: the sets do not show it, and a new row never
    // gets the number of one deleted before.
    void newFilesNeverReuseARowNumber() {
        LocalData data;
        data.Open(path());
        // The set's columns leave RowKey out, as the comment above says.
        QCOMPARE(data.PBK.Columns(), (QStringList{"CName", "HomePhone", "MobilePhone",
                                                  "OfficePhone", "Other", "DefaultNum", "Ran"}));
        for (const char* name : {"Anna", "Bob"}) {
            data.PBK.Insert();
            data.PBK.SetField("CName", name);
            data.PBK.Post();
        }
        // Bob is the highest row when he is deleted. In that case a plain rowid table would give
        // his number to the next insert.
        const qint64 bob = data.PBK.RowId();
        data.PBK.Delete();
        data.PBK.Insert();
        data.PBK.SetField("CName", "Cleo");
        data.PBK.Post();
        QVERIFY(data.PBK.RowId() > bob);
    }

    // A file made before the tables had a key keeps its layout and works as before.
    void fileWithoutKeyKeepsItsLayout() {
        // The layout has no RowKey and user_version is 1, as in the older files this test stands
        // for.
        makeDatabase(path(),
                     "CREATE TABLE CallHistory(RemoteNumber TEXT, CallTime TEXT, CallDate TEXT, "
                     "CallDuration TEXT, CallType TEXT, Ran INTEGER);"
                     "CREATE TABLE PhoneBook(CName TEXT, HomePhone TEXT, MobilePhone TEXT, "
                     "OfficePhone TEXT, Other TEXT, DefaultNum TEXT, Ran INTEGER);"
                     "INSERT INTO PhoneBook(CName, HomePhone, DefaultNum) VALUES('Anna', '1', '1');"
                     "PRAGMA user_version=1;");
        {
            LocalData data;
            data.Open(path());
            QCOMPARE(data.PBK.Text("CName"), QString("Anna"));
            // The lower-case name must still find the row Anna.
            QVERIFY(data.phoneBook.SetDefaultNumber("anna", NumberType::Mobile));
            QCOMPARE(data.phoneBook.SaveContact("Bob", "2", NumberType::Home),
                     PhoneBook::SaveResult::Added);
            QVERIFY(data.phoneBook.DeleteContact("Anna"));
        }
        LocalData again;
        again.Open(path());
        QCOMPARE(again.PBK.RecordCount(), 1);
        QCOMPARE(again.PBK.Text("CName"), QString("Bob"));
        // Opening and writing added no column to the old PhoneBook.
        QCOMPARE(columnsOf(again.db.handle(), "PhoneBook"),
                 (QStringList{"CName TEXT", "HomePhone TEXT", "MobilePhone TEXT",
                              "OfficePhone TEXT", "Other TEXT", "DefaultNum TEXT", "Ran INTEGER"}));
    }

    void existingFileKeepsItsRows() {
        {
            LocalData data;
            data.Open(path());
            data.PBK.Insert();
            data.PBK.SetField("CName", "Anna");
            data.PBK.Post();
        }
        LocalData again;
        again.Open(path());
        QCOMPARE(again.PBK.RecordCount(), 1);
        QCOMPARE(again.PBK.Text("CName"), QString("Anna"));
    }

    // Starting with a file that has everything only reads it; posts still go to the log.
    void upToDateFileIsOpenedWithoutWriting() {
        {
            LocalData data;
            data.Open(path());
        }
        LocalData again;
        again.Open(path());
        QVERIFY(again.CaHist.IsOpen() && again.PBK.IsOpen());
        // An empty WAL after the second Open shows that opening wrote nothing. The insert
        // afterwards must make it grow.
        QCOMPARE(QFileInfo(path() + "-wal").size(), 0);
        again.PBK.Insert();
        again.PBK.SetField("CName", "Anna");
        again.PBK.Post();
        QVERIFY(QFileInfo(path() + "-wal").size() > 0);
    }

    // A file of an earlier copy gets the hidden day column; its rows and everything an
    // earlier copy reads stay as they were.
    void earlierFileGetsTheDayColumn() {
        // CallHistory here lacks CallDateIso and holds one row.
        makeDatabase(path(), "CREATE TABLE CallHistory(RemoteNumber TEXT, CallTime TEXT, "
                             "CallDate TEXT, CallDuration TEXT, CallType TEXT, Ran INTEGER);"
                             "CREATE TABLE PhoneBook(CName TEXT, HomePhone TEXT, MobilePhone "
                             "TEXT, OfficePhone TEXT, Other TEXT, DefaultNum TEXT, Ran INTEGER);"
                             "INSERT INTO CallHistory VALUES('1002','10:00','3/5/25',"
                             "'0 minutes long','Missed',7);"
                             "PRAGMA user_version=1;");
        LocalData data;
        data.Open(path());
        QVERIFY(columnsOf(data.db.handle(), "CallHistory").contains("CallDateIso TEXT"));
        QCOMPARE(data.CaHist.RecordCount(), 1);
        QCOMPARE(data.CaHist.Text("CallDate"), QString("3/5/25"));
        // The added column is null for the old row, and user_version stays 1.
        QVERIFY(data.CaHist.IsNull("CallDateIso"));
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(data.db.handle(), "PRAGMA user_version", -1, &st, nullptr);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 1);
        sqlite3_finalize(st);
    }

    // Nothing is deleted: the file keeps its bytes under a dated name beside the new one.
    void nonDatabaseIsMovedAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray random(8192, Qt::Uninitialized);
        // A fixed seed gives the same bytes on every run. Filling size/4 words covers all 8192
        // bytes.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        QTest::newRow("random bytes") << random;
        QTest::newRow("text file") << QByteArray("Name;Number\nAnna;0171\n");
    }
    void nonDatabaseIsMovedAside() {
        QFETCH(QByteArray, bytes);
        writeFile(path(), bytes);
        // The aside name is the database path plus ".damaged-" and today's date.
        const QString aside = path() + ".damaged-" + QDate::currentDate().toString(Qt::ISODate);
        // A name taken already is not replaced.
        writeFile(aside, "earlier");
        LocalData data;
        data.Open(path());
        QVERIFY(data.CaHist.IsOpen() && data.PBK.IsOpen());
        QCOMPARE(data.CaHist.RecordCount(), 0);
        // The dated name is already taken, so "-2" is appended, and the earlier file keeps its
        // contents.
        QCOMPARE(data.db.MovedAside(), aside + "-2");
        QCOMPARE(contents(aside + "-2"), bytes);
        QCOMPARE(contents(aside), QByteArray("earlier"));
        QFile::remove(aside);
        QFile::remove(aside + "-2");
    }

    void unusableFileIsReportedAndLeftUnchanged_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("advice");
        QTest::newRow("newer layout") << "newer"
                                      << "Use the newer version";
        QTest::newRow("table without our columns") << "foreign"
                                                   << "Restore a copy";
        QTest::newRow("damaged") << "damaged"
                                 << "Restore a copy";
        QTest::newRow("locked by another program") << "locked"
                                                   << "Close the other program";
        QTest::newRow("read-only") << "readonly"
                                   << "Make the file writable";
    }

    void unusableFileIsReportedAndLeftUnchanged() {
        QFETCH(QString, kind);
        QFETCH(QString, advice);
        sqlite3* holder = nullptr;
        bool inChild = false;
        // A child that checks on its own ends here, passed or not, never running on.
        const auto endChild = qScopeGuard([&inChild] {
            if (inChild) {
                fflush(nullptr);
                _exit(QTest::currentTestFailed() ? 1 : 0);
            }
        });
        if (kind == "damaged") {
            // A real database header over pages that are not.
            makeDatabase(path(), "PRAGMA journal_mode=DELETE; CREATE TABLE Notes(t TEXT);");
            QByteArray bytes = contents(path());
            // The file must hold at least one full page beyond the header, so the overwrite
            // reaches page contents.
            QVERIFY(bytes.size() >= 4096);
            for (qsizetype i = 100; i < bytes.size(); ++i)
                bytes[i] = char(0xA5);
            writeFile(path(), bytes);
        } else if (kind == "newer") {
            // user_version is set to 7, and the expected advice for this case is to use the newer
            // version.
            makeDatabase(path(), "CREATE TABLE PhoneBook(CName TEXT); PRAGMA user_version=7;");
        } else if (kind == "foreign") {
            makeDatabase(path(), "CREATE TABLE PhoneBook(Name TEXT, Number TEXT);");
        } else if (kind == "locked") {
            makeDatabase(path(), "CREATE TABLE Notes(t TEXT);");
            // holder keeps an exclusive transaction open until the end of the test, so Open meets
            // the file locked.
            QCOMPARE(sqlite3_open(qPrintable(path()), &holder), SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (kind == "readonly") {
            makeDatabase(path(), "CREATE TABLE Notes(t TEXT);");
            QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            if (geteuid() == 0) {
                // Root writes to any file: the rest of this test runs in a child that gave up
                // root for good, so the file is one the process cannot write.
                QVERIFY(QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ExeOwner | QFile::ReadOther |
                                                               QFile::ExeOther));
                const QByteArray before = contents(path());
                // Flushing before fork keeps buffered output from being written by both processes.
                fflush(nullptr);
                const pid_t child = fork();
                QVERIFY(child >= 0);
                if (child == 0) {
                    inChild = true;
                    const uid_t nobody = 65534;
                    // setgroups and setgid run while the process is still root, because after
                    // setuid it can no longer change its groups. 65534 is used as the uid and gid
                    // named nobody here.
                    QVERIFY(setgroups(0, nullptr) == 0 && setgid(nobody) == 0 &&
                            setuid(nobody) == 0);
                    // The child confirms it cannot write the file, then runs the same Open checks
                    // below as the parent would.
                    QVERIFY(access(qPrintable(path()), W_OK) != 0);
                } else {
                    int status = 0;
                    // Exit status 0 means every check in the child passed. The parent then checks
                    // the file is byte for byte unchanged and returns without opening it itself.
                    QCOMPARE(waitpid(child, &status, 0), child);
                    QVERIFY(WIFEXITED(status));
                    QCOMPARE(WEXITSTATUS(status), 0);
                    QCOMPARE(contents(path()), before);
                    QVERIFY(!QFile::exists(path() + "-wal"));
                    return;
                }
            }
        }
        const QByteArray before = contents(path());
        QVERIFY(!before.isNull());

        LocalData data;
        QString text;
        // If Open does not throw, text stays empty and the checks below fail.
        try {
            data.Open(path());
        } catch (const Failure& f) {
            text = f.text();
        }
        QVERIFY2(text.contains(path()), qPrintable(text));
        QVERIFY2(text.contains("phone book and the call history are not available"),
                 qPrintable(text));
        QVERIFY2(text.contains(advice), qPrintable(text));
        QVERIFY(!data.db.IsOpen());
        QVERIFY(!data.CaHist.IsOpen());
        QVERIFY(!data.PBK.IsOpen());
        // Nothing uses a set that is not open.
        QCOMPARE(data.phoneBook.LookupCallerName("0171").name, QString());
        QCOMPARE(data.phoneBook.SaveContact("Anna", "1", NumberType::Home),
                 PhoneBook::SaveResult::Failed);
        QVERIFY_THROWS_EXCEPTION(Failure, data.history.RecordFinishedCall({}));

        // The lock is released before the final byte compare. The exclusive transaction made no
        // change, so it does not alter the file.
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        QCOMPARE(contents(path()), before);
        // A failed Open must not leave a WAL file behind.
        QVERIFY(!QFile::exists(path() + "-wal"));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
