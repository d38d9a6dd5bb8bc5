// apn.mdb: created with both tables when missing; a file that cannot be used is reported
// and left exactly as it was.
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
        QCOMPARE(columnsOf(data.db.handle(), "CallHistory"),
                 (QStringList{"RemoteNumber TEXT", "CallTime TEXT", "CallDate TEXT",
                              "CallDuration TEXT", "CallType TEXT", "Ran INTEGER"}));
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

    void unusableFileIsReportedAndLeftUnchanged_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("text file") << "text";
        QTest::newRow("newer layout") << "newer";
        QTest::newRow("table without our columns") << "foreign";
        QTest::newRow("locked by another program") << "locked";
        QTest::newRow("read-only") << "readonly";
    }

    void unusableFileIsReportedAndLeftUnchanged() {
        QFETCH(QString, kind);
        sqlite3* holder = nullptr;
        if (kind == "random") {
            QByteArray bytes(8192, Qt::Uninitialized);
            QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
            writeFile(path(), bytes);
        } else if (kind == "text") {
            writeFile(path(), "Name;Number\nAnna;0171\n");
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
