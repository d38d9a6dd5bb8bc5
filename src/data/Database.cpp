#include "data/Database.h"

#include "shell/Failure.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace telvoro {
namespace {

// Columns every reader relies on, in table order, with their kinds.
struct Column {
    const char* name;
    const char* kind;
};
constexpr Column HistoryColumns[] = {{"RemoteNumber", "TEXT"}, {"CallTime", "TEXT"},
                                     {"CallDate", "TEXT"},     {"CallDuration", "TEXT"},
                                     {"CallType", "TEXT"},     {"Ran", "INTEGER"}};
constexpr Column PhoneBookColumns[] = {
    {"CName", "TEXT"}, {"HomePhone", "TEXT"},  {"MobilePhone", "TEXT"}, {"OfficePhone", "TEXT"},
    {"Other", "TEXT"}, {"DefaultNum", "TEXT"}, {"Ran", "INTEGER"}};

// A wait for a lock held by another program, before the file counts as locked.
constexpr int BusyTimeoutMs = 1500;

QString unusable(const QString& path, const QString& why) {
    return QStringLiteral("The local database \"%1\" cannot be used: %2. The phone book and the "
                          "call history are not available; the file was left unchanged.")
        .arg(path, why);
}

template <size_t N> QString createStatement(const char* table, const Column (&columns)[N]) {
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT")
                      .arg(QLatin1String(table), Database::KeyColumn);
    for (size_t i = 0; i < N; ++i)
        sql += QStringLiteral(", ") + QLatin1String(columns[i].name) + u' ' +
               QLatin1String(columns[i].kind);
    return sql + u')';
}

} // namespace

Database::~Database() {
    Close();
}

QString Database::LastError() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

void Database::Close() {
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Database::Open(const QString& path) {
    Close();
    path_ = path;
    const QByteArray file = QFile::encodeName(path);
    bool created = false;
    if (!QFileInfo::exists(path)) {
        // Made by hand so that it is private from the start; O_EXCL never takes over a file
        // that appeared meanwhile.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw Failure(unusable(path, QString::fromLocal8Bit(strerror(errno))));
        ::close(fd);
        created = true;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString why =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw Failure(unusable(path, why));
    }
    db_ = db;
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    try {
        // A file that already has everything is only read here: a write would cost a sync
        // to disk on every start.
        if (created || !prepareExisting())
            createTables();
        else
            setDurability();
    } catch (const Failure&) {
        Close();
        throw;
    }
}

// Everything here only reads, so a file that turns out unusable is never written to. True
// when the file has both tables, the current layout and the write-ahead log already.
bool Database::prepareExisting() {
    if (sqlite3_db_readonly(db_, "main") == 1)
        throw Failure(unusable(path_, QStringLiteral("the file is read-only")));
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        throw Failure(unusable(path_, LastError()));
    if (version > SchemaVersion)
        throw Failure(unusable(path_, QStringLiteral("it was written by a newer version of the "
                                                     "program")));

    auto check = [this](const char* table, const Column* columns, size_t count) -> bool {
        sqlite3_stmt* info = nullptr;
        const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ')';
        if (sqlite3_prepare_v2(db_, sql.constData(), -1, &info, nullptr) != SQLITE_OK)
            throw Failure(unusable(path_, LastError()));
        QStringList present;
        int step;
        while ((step = sqlite3_step(info)) == SQLITE_ROW)
            present << QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
        sqlite3_finalize(info);
        if (step != SQLITE_DONE)
            throw Failure(unusable(path_, LastError()));
        // A missing table is created; a table of that name without our columns is not ours.
        if (present.isEmpty())
            return false;
        for (size_t i = 0; i < count; ++i)
            if (!present.contains(QLatin1String(columns[i].name), Qt::CaseInsensitive))
                throw Failure(unusable(
                    path_, QStringLiteral("its table %1 has no column %2")
                               .arg(QLatin1String(table), QLatin1String(columns[i].name))));
        return true;
    };
    const bool history = check("CallHistory", HistoryColumns, std::size(HistoryColumns));
    const bool phoneBook = check("PhoneBook", PhoneBookColumns, std::size(PhoneBookColumns));
    return history && phoneBook && version == SchemaVersion &&
           journalMode("PRAGMA journal_mode") == QLatin1String("wal");
}

QString Database::journalMode(const char* pragma) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, pragma, -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    const QString mode =
        rc == SQLITE_ROW
            ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower()
            : QString();
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW)
        throw Failure(unusable(path_, LastError()));
    return mode;
}

void Database::setDurability() {
    if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Failure(unusable(path_, LastError()));
}

void Database::createTables() {
    // Write-ahead log: a post is on disk once its commit returns, and a crash at any moment
    // leaves the file consistent.
    if (journalMode("PRAGMA journal_mode=WAL") != QLatin1String("wal"))
        throw Failure(unusable(path_, QStringLiteral("no write-ahead log")));
    setDurability();

    Transaction t(*this);
    for (const QString& sql : {createStatement("CallHistory", HistoryColumns),
                               createStatement("PhoneBook", PhoneBookColumns),
                               QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion)}) {
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Failure(unusable(path_, LastError()));
    }
    t.Commit();
}

void Database::Execute(const char* sql) {
    if (!db_)
        throw Failure(QStringLiteral("The local database is not open."));
    Transaction t(*this);
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Failure(LastError());
    t.Commit();
}

Transaction::Transaction(Database& db) : db_(db) {
    // Inside another transaction this one is a savepoint of it: its commit keeps its work
    // for the outer commit, and the outer rollback takes it back too.
    nested_ = sqlite3_get_autocommit(db_.handle()) == 0;
    if (sqlite3_exec(db_.handle(), nested_ ? "SAVEPOINT nested" : "BEGIN IMMEDIATE", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        throw Failure(db_.LastError());
    open_ = true;
}

Transaction::~Transaction() {
    if (open_)
        sqlite3_exec(db_.handle(), nested_ ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK",
                     nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    if (sqlite3_exec(db_.handle(), nested_ ? "RELEASE nested" : "COMMIT", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        throw Failure(db_.LastError());
    open_ = false;
}

} // namespace telvoro
