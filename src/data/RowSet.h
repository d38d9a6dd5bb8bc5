#pragma once

#include "shell/Failure.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace telvoro {

class Database;

// One row of a snapshot: the storage's row id and every value in one piece of text (a tag
// before each value: Null, an integer, or a text and its length), so that a row costs one
// allocation however many columns it has. Copies share the text.
struct PackedRow {
    qint64 rowid = 0;
    QString cells;

    static PackedRow Pack(qint64 rowid, const QVector<QVariant>& values);
    QVariant Value(int column) const;
    bool IsNull(int column) const;
    // A text value without a copy; Null reads as empty text, an integer as its digits (in
    // `scratch`).
    QStringView Text(int column, QString& scratch) const;
    QVector<QVariant> Values() const;

    // Appending one value at a time, as a read builds a row.
    static void AppendNull(QString& cells);
    static void AppendInteger(QString& cells, qint64 value);
    static void AppendText(QString& cells, QStringView text);

private:
    // Where the value of `column` starts (its tag).
    qsizetype at(int column) const;
};

// A write found its row changed or removed by another program since the set was read. The
// set has been read again; nothing was written.
class RowChanged : public Failure {
public:
    using Failure::Failure;
};

// A static snapshot of one table: read once by Open, scrollable both ways, countable and
// editable. Writes go straight to the file, one transaction per post, with bound values.
// Rows are addressed as the current row or found by value; underneath, each write names the
// storage's row id together with every value the snapshot holds for that row, so that it
// never lands on a row another program has changed meanwhile or whose id it has reused.
// When another program has written the file since the set was read, a locate or a write
// reads the set again first (the current row stays current while it exists).
//
// Failures of the file (and use of a set that is not open) throw Failure; the operations of
// the history and the phone book decide which of them the user sees.
class RowSet {
public:
    // `orderBy`: the column the set is sorted by (text order), or empty for table order.
    RowSet(Database& db, const QString& table, const QString& orderBy = QString());

    // The query text, for the record: "Select * from <table>" and its ordering clause.
    QString CommandText() const;

    // Runs the query and positions on the first row. Fails when the database is not open.
    // The new snapshot replaces the old one only when it was read whole: on failure the set
    // keeps what it had (open or closed) and throws.
    void Open();
    // Discards the snapshot.
    void Close();
    bool IsOpen() const { return open_; }
    // Picks up every change; on failure the last good snapshot stays. When nothing was
    // written to the file since the read (by this program or another), the snapshot is kept
    // as it is and only the position goes back to the first row.
    void Requery();

    // Reads the set again, keeping the current row, when another program has written the file
    // since it was read; true when it did.
    bool Refresh();

    int RecordCount() const { return static_cast<int>(rows_.size()); }
    // Current row, 0-based; -1 when the set is empty or closed.
    int RecNo() const { return current_; }
    void MoveTo(int index);
    void First();
    void Last();
    // At the last (first) row these leave the position unchanged.
    void Next();
    void Prior();

    // The current row's value; Null reads as empty text.
    QString Text(const QString& column) const;
    QVariant Value(const QString& column) const;
    bool IsNull(const QString& column) const;

    // First row in set order whose CName equals `name` ignoring letter case (any script's
    // letters). Found: it becomes current, true. Else the position stays, false.
    bool LocateName(const QString& name);
    // The row with the storage's id `id`, which then becomes current. Else the position stays,
    // false.
    bool LocateRow(qint64 id);
    // The storage's id of the current row; stable while the row exists.
    qint64 RowId() const;
    // First row in set order whose `column` begins with `prefix` (exact, case-sensitive);
    // Null never matches. Same result and positioning as LocateName.
    bool LocatePrefix(const QString& column, const QString& prefix);

    // Starts a new row with every column Null.
    void Insert();
    // Opens the current row for change.
    void Edit();
    // Assigns a column of the row being inserted or edited; a null QVariant writes Null.
    void SetField(const QString& column, const QVariant& value);
    // Writes the inserted or edited row in one transaction; it is then the current row (a new
    // row is appended to the snapshot). On failure nothing is written and the row being
    // inserted or edited is dropped, so the snapshot keeps matching the file. Throws
    // RowChanged when the edited row is no longer in the file as the snapshot has it.
    void Post();
    // Drops an insert or edit that was not posted.
    void Cancel();
    bool Editing() const { return mode_ != Mode::Browse; }

    // Removes the current row from the file and the snapshot; the following row becomes
    // current, or the preceding one when the last row was removed. Throws RowChanged when the
    // row is no longer in the file as the snapshot has it.
    void Delete();

    QStringList Columns() const { return columns_; }
    // For walks over every row: a column's position (throws Failure when there is none) and
    // the value at a row and column position, Null included; the current row stays.
    int ColumnIndex(const QString& column) const { return columnIndex(column); }
    QVariant ValueAt(int row, int column) const { return rows_[row].Value(column); }
    bool IsNullAt(int row, int column) const { return rows_[row].IsNull(column); }
    QStringView TextAt(int row, int column, QString& scratch) const {
        return rows_[row].Text(column, scratch);
    }
    // The rows as read, for a list that shows them after the set has moved on: the copy
    // shares them, and a later change of the set copies only the set's own.
    const QVector<PackedRow>& Rows() const { return rows_; }

private:
    enum class Mode { Browse, Insert, Edit };
    int columnIndex(const QString& column) const;
    void requireOpen() const;
    void requireRow() const;

    // A row being inserted or edited, unpacked.
    struct Row {
        qint64 rowid = 0;
        QVector<QVariant> values;
    };
    qint64 dataVersion() const;
    // Rows this program's connection has written since it opened.
    qint64 totalChanges() const;
    // Reads the set again; the row with the id `keep` becomes current when it is still there,
    // else the row at `fallback` (clamped).
    void reload(std::optional<qint64> keep, int fallback);
    [[noreturn]] void changedElsewhere();

    Database& db_;
    QString table_;
    QString orderBy_;
    bool open_ = false;
    QStringList columns_;
    QVector<PackedRow> rows_;
    int current_ = -1;
    // The file's data_version when the set was read: it moves with every commit of another
    // connection.
    qint64 version_ = 0;
    // The connection's own writes when the set was read, or when this set's own write was
    // the last one (its snapshot has that write).
    qint64 changes_ = 0;
    Mode mode_ = Mode::Browse;
    Row pending_;
    QVector<bool> changed_;
};

} // namespace telvoro
