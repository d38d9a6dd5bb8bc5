#include "data/Database.h"

#include "shell/Failure.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <span>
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

// Columns added to existing files after they were made: nullable, so copies that do not know
// them still read and write the file; readers take Null as "not known".
constexpr Column AddedHistoryColumns[] = {{"CallDateIso", "TEXT"}};

// What the user can do about a file that was refused, by the engine's result code.
enum class Remedy { Writable, Newer, Close, Space, Replace };

QString unusable(const QString& path, const QString& why, Remedy remedy) {
    QString advice;
    switch (remedy) {
    case Remedy::Writable:
        advice = QStringLiteral("Make the file writable and start the program again.");
        break;
    case Remedy::Newer:
        advice = QStringLiteral("Use the newer version of the program, or move the file away "
                                "and start again with an empty phone book and history.");
        break;
    case Remedy::Close:
        advice = QStringLiteral("Close the other program that uses the file and start the "
                                "program again.");
        break;
    case Remedy::Space:
        advice = QStringLiteral("Make room on the disk and start the program again.");
        break;
    case Remedy::Replace:
        advice = QStringLiteral("Restore a copy of the file, or move it away and start again "
                                "with an empty phone book and history.");
        break;
    }
    return QStringLiteral("The local database \"%1\" cannot be used: %2. The phone book and "
                          "the call history are not available for this run; the file was left "
                          "unchanged. %3")
        .arg(path, why, advice);
}

Remedy remedyFor(sqlite3* db) {
    const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_ERROR;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return Remedy::Close;
    if (code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN)
        return Remedy::Writable;
    // The file is sound; there is only no room to write to it.
    if (code == SQLITE_FULL)
        return Remedy::Space;
    return Remedy::Replace;
}

// Thrown inside Open for a file that is no database at all; it is then moved aside.
struct NotADatabase {};

QStringList tableColumns(sqlite3* db, const char* table, bool* ok) {
    QStringList present;
    sqlite3_stmt* info = nullptr;
    const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ')';
    *ok = sqlite3_prepare_v2(db, sql.constData(), -1, &info, nullptr) == SQLITE_OK;
    if (!*ok)
        return present;
    int step;
    while ((step = sqlite3_step(info)) == SQLITE_ROW)
        present << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1)));
    sqlite3_finalize(info);
    *ok = step == SQLITE_DONE;
    return present;
}

bool hasColumns(const QStringList& present, std::span<const Column> columns) {
    for (const Column& c : columns)
        if (!present.contains(QLatin1String(c.name), Qt::CaseInsensitive))
            return false;
    return true;
}

QString createStatement(const char* table, std::span<const Column> columns,
                        std::span<const Column> added = {}) {
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT")
                      .arg(QLatin1String(table), Database::KeyColumn);
    for (std::span<const Column> part : {columns, added})
        for (const Column& c : part)
            sql += QStringLiteral(", ") + QLatin1String(c.name) + u' ' + QLatin1String(c.kind);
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
    movedAside_.clear();
    try {
        openFile();
    } catch (const NotADatabase&) {
        Close();
        // Nothing is deleted: the file is kept beside under a name of its own, and a new one
        // takes its place.
        moveAside();
        openFile();
    }
}

void Database::openFile() {
    const QString& path = path_;
    const QByteArray file = QFile::encodeName(path);
    bool created = false;
    if (!QFileInfo::exists(path)) {
        // Made by hand so that it is private from the start; O_EXCL never takes over a file
        // that appeared meanwhile.
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw Failure(
                unusable(path, QString::fromLocal8Bit(strerror(errno)), Remedy::Writable));
        ::close(fd);
        created = true;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const QString why =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        const Remedy remedy = remedyFor(db);
        sqlite3_close_v2(db);
        throw Failure(unusable(path, why, remedy));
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
    } catch (...) {
        Close();
        throw;
    }
}

void Database::moveAside() {
    const QString stem =
        path_ + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    QString target = stem;
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = stem + u'-' + QString::number(n);
    // QFile::rename never replaces an existing file.
    if (!QFile::rename(path_, target))
        throw Failure(unusable(path_,
                               QStringLiteral("it is not a database and could not be "
                                              "moved aside"),
                               Remedy::Replace));
    // A log left beside the old file would be replayed into the new one.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(path_ + QLatin1String(suffix)))
            QFile::rename(path_ + QLatin1String(suffix), target + QLatin1String(suffix));
    movedAside_ = target;
}

// Everything here only reads, so a file that turns out unusable is never written to. True
// when the file has both tables, the current layout and the write-ahead log already.
bool Database::prepareExisting() {
    if (sqlite3_db_readonly(db_, "main") == 1)
        throw Failure(unusable(path_, QStringLiteral("the file is read-only"), Remedy::Writable));
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) {
        if ((sqlite3_errcode(db_) & 0xff) == SQLITE_NOTADB)
            throw NotADatabase{};
        throw Failure(unusable(path_, LastError(), remedyFor(db_)));
    }
    if (version > SchemaVersion)
        throw Failure(unusable(path_,
                               QStringLiteral("it was written by a newer version of the program"),
                               Remedy::Newer));

    // The columns of `table`, empty when there is no such table (it is then created); a
    // table of that name without our columns is not ours.
    auto check = [this](const char* table, std::span<const Column> columns) -> QStringList {
        bool ok = false;
        const QStringList present = tableColumns(db_, table, &ok);
        if (!ok)
            throw Failure(unusable(path_, LastError(), remedyFor(db_)));
        if (present.isEmpty())
            return present;
        for (const Column& c : columns)
            if (!present.contains(QLatin1String(c.name), Qt::CaseInsensitive))
                throw Failure(unusable(path_,
                                       QStringLiteral("its table %1 has no column %2")
                                           .arg(QLatin1String(table), QLatin1String(c.name)),
                                       Remedy::Replace));
        return present;
    };
    const QStringList history = check("CallHistory", HistoryColumns);
    const QStringList phoneBook = check("PhoneBook", PhoneBookColumns);
    return !history.isEmpty() && !phoneBook.isEmpty() && hasColumns(history, AddedHistoryColumns) &&
           version == SchemaVersion && journalMode("PRAGMA journal_mode") == QLatin1String("wal");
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
        throw Failure(unusable(path_, LastError(), remedyFor(db_)));
    return mode;
}

void Database::setDurability() {
    if (sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw Failure(unusable(path_, LastError(), remedyFor(db_)));
}

void Database::createTables() {
    // Write-ahead log: a post is on disk once its commit returns, and a crash at any moment
    // leaves the file consistent.
    if (journalMode("PRAGMA journal_mode=WAL") != QLatin1String("wal"))
        throw Failure(unusable(path_, QStringLiteral("no write-ahead log"), Remedy::Replace));
    setDurability();

    Transaction t(*this);
    QStringList statements{createStatement("CallHistory", HistoryColumns, AddedHistoryColumns),
                           createStatement("PhoneBook", PhoneBookColumns)};
    bool ok = false;
    const QStringList history = tableColumns(db_, "CallHistory", &ok);
    for (const Column& c : AddedHistoryColumns)
        if (ok && !history.isEmpty() && !hasColumns(history, {&c, 1}))
            statements << QStringLiteral("ALTER TABLE CallHistory ADD COLUMN %1 %2")
                              .arg(QLatin1String(c.name), QLatin1String(c.kind));
    statements << QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion);
    for (const QString& sql : statements) {
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Failure(unusable(path_, LastError(), remedyFor(db_)));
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
