// apn.mdb: created with both tables when missing; a database that cannot be used is reported
// and left exactly as it was; a file that is no database is moved aside for a new one.
#include "data/LocalData.h"
#include "shell/Failure.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <unistd.h>

using namespace telvoro;

namespace {

QByteArray contents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A database made by another program: runs `sql` on a new file.
void makeDatabase(const QString& path, const char* sql) {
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
        QCOMPARE(
            columnsOf(data.db.handle(), "CallHistory"),
            (QStringList{"RemoteNumber TEXT", "CallTime TEXT", "CallDate TEXT", "CallDuration TEXT",
                         "CallType TEXT", "Ran INTEGER", "CallDateIso TEXT"}));
        QCOMPARE(columnsOf(data.db.handle(), "PhoneBook"),
                 (QStringList{"CName TEXT", "HomePhone TEXT", "MobilePhone TEXT",
                              "OfficePhone TEXT", "Other TEXT", "DefaultNum TEXT", "Ran INTEGER"}));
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
        QCOMPARE(QFileInfo(path() + "-wal").size(), 0);
        again.PBK.Insert();
        again.PBK.SetField("CName", "Anna");
        again.PBK.Post();
        QVERIFY(QFileInfo(path() + "-wal").size() > 0);
    }

    // A file of an earlier copy gets the hidden day column; its rows and everything an
    // earlier copy reads stay as they were.
    void earlierFileGetsTheDayColumn() {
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
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        QTest::newRow("random bytes") << random;
        QTest::newRow("text file") << QByteArray("Name;Number\nAnna;0171\n");
    }
    void nonDatabaseIsMovedAside() {
        QFETCH(QByteArray, bytes);
        writeFile(path(), bytes);
        const QString aside = path() + ".damaged-" + QDate::currentDate().toString(Qt::ISODate);
        // A name taken already is not replaced.
        writeFile(aside, "earlier");
        LocalData data;
        data.Open(path());
        QVERIFY(data.CaHist.IsOpen() && data.PBK.IsOpen());
        QCOMPARE(data.CaHist.RecordCount(), 0);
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
        if (kind == "damaged") {
            // A real database header over pages that are not.
            makeDatabase(path(), "PRAGMA journal_mode=DELETE; CREATE TABLE Notes(t TEXT);");
            QByteArray bytes = contents(path());
            QVERIFY(bytes.size() >= 4096);
            for (qsizetype i = 100; i < bytes.size(); ++i)
                bytes[i] = char(0xA5);
            writeFile(path(), bytes);
        } else if (kind == "newer") {
            makeDatabase(path(), "CREATE TABLE PhoneBook(CName TEXT); PRAGMA user_version=7;");
        } else if (kind == "foreign") {
            makeDatabase(path(), "CREATE TABLE PhoneBook(Name TEXT, Number TEXT);");
        } else if (kind == "locked") {
            makeDatabase(path(), "CREATE TABLE Notes(t TEXT);");
            QCOMPARE(sqlite3_open(qPrintable(path()), &holder), SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        } else if (kind == "readonly") {
            if (geteuid() == 0)
                QSKIP("root writes to read-only files");
            makeDatabase(path(), "CREATE TABLE Notes(t TEXT);");
            QFile::setPermissions(path(), QFile::ReadOwner);
        }
        const QByteArray before = contents(path());
        QVERIFY(!before.isNull());

        LocalData data;
        QString text;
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

        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
        QCOMPARE(contents(path()), before);
        QVERIFY(!QFile::exists(path() + "-wal"));
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
