#pragma once

#include <QString>

struct sqlite3;

namespace telvoro {

// The local database file apn.mdb: the call history and the phone book. Created with both
// tables when missing; an existing file is only used when it is a database this program can
// read and write, and is otherwise left exactly as it was. A file that is no database at all
// is moved aside (apn.mdb.damaged-<date>) and a new one is made in its place.
class Database {
public:
    static inline const QString FileName = QStringLiteral("apn.mdb");
    // The layout this program writes; a file stamped with a later one came from a newer copy.
    static constexpr int SchemaVersion = 1;
    // The key of each table in a file this program creates: the row number under a name,
    // declared so that the storage never hands a deleted row's number to a new row. Files
    // made without it work all the same; writes check a row's values as well as its number.
    static inline const QString KeyColumn = QStringLiteral("RowKey");

    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (or creates) the file at `path`. Throws Failure with a text for the user (what is
    // unavailable and what to do) when the file cannot be used; the database then stays
    // closed.
    void Open(const QString& path);
    // Where the last Open put a file that was no database; empty when it did not.
    QString MovedAside() const { return movedAside_; }
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    QString Path() const { return path_; }

    // Runs a fixed statement that returns no rows, in a transaction of its own. Never used
    // with outside text: values go through bound parameters (RowSet).
    void Execute(const char* sql);

    sqlite3* handle() const { return db_; }
    // The engine's text for the last failure on this connection.
    QString LastError() const;

private:
    void openFile();
    void moveAside();
    bool prepareExisting();
    void createTables();
    // Runs a journal_mode pragma and returns the mode in lower case.
    QString journalMode(const char* pragma);
    void setDurability();

    sqlite3* db_ = nullptr;
    QString path_;
    QString movedAside_;
};

// Begins a write transaction that is rolled back unless committed; each post runs in one.
// Begun inside another, it is a part of that one (a savepoint): all of it is written by the
// outer commit or none.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& db_;
    bool open_ = false;
    bool nested_ = false;
};

} // namespace telvoro
