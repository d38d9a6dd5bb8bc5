#include "data/RowSet.h"

#include "data/Database.h"
#include "shell/Failure.h"

#include <optional>
#include <sqlite3.h>

namespace telvoro {
namespace {

// A prepared statement that is finalized however the function leaves.
class Statement {
public:
    Statement(Database& db, const QString& sql) : db_(db) {
        if (sqlite3_prepare_v2(db.handle(), sql.toUtf8().constData(), -1, &st_, nullptr) !=
            SQLITE_OK)
            throw Failure(db.LastError());
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QVariant& value) {
        int rc;
        if (value.isNull())
            rc = sqlite3_bind_null(st_, index);
        else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
            rc = sqlite3_bind_int64(st_, index, value.toLongLong());
        else {
            // By its length: a NUL inside the text is stored with the rest, not cut there.
            const QByteArray utf8 = value.toString().toUtf8();
            rc = sqlite3_bind_text(st_, index, utf8.constData(), static_cast<int>(utf8.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            throw Failure(db_.LastError());
    }
    // True while rows come; throws on failure.
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw Failure(db_.LastError());
    }
    sqlite3_stmt* get() const { return st_; }

private:
    Database& db_;
    sqlite3_stmt* st_ = nullptr;
};

void appendColumn(QString& cells, sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        PackedRow::AppendNull(cells);
        break;
    case SQLITE_INTEGER:
        PackedRow::AppendInteger(cells, sqlite3_column_int64(st, i));
        break;
    default:
        PackedRow::AppendText(
            cells, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                     sqlite3_column_bytes(st, i)));
    }
}

// Tags before each value of a packed row.
constexpr char16_t NullTag = 0;
constexpr char16_t IntegerTag = 1;  // then four units, the low 16 bits first
constexpr char16_t LongTextTag = 2; // then two units of length, the low first, then the text
constexpr char16_t ShortText = 3;   // ShortText + n: a text of n units follows
constexpr qsizetype ShortTextMax = 0xFFFF - ShortText;

QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// " AND <column> IS ?" for each column: a write's condition that the row still holds what
// the snapshot read (IS: Null equals Null).
QString sameValues(const QStringList& columns) {
    QString sql;
    for (const QString& c : columns)
        sql += QStringLiteral(" AND ") + quoted(c) + QStringLiteral(" IS ?");
    return sql;
}

} // namespace

// ---- Packed rows ----

void PackedRow::AppendNull(QString& cells) {
    cells.append(QChar(NullTag));
}

void PackedRow::AppendInteger(QString& cells, qint64 value) {
    const auto bits = static_cast<quint64>(value);
    cells.append(QChar(IntegerTag));
    for (int shift = 0; shift < 64; shift += 16)
        cells.append(QChar(static_cast<char16_t>(bits >> shift)));
}

void PackedRow::AppendText(QString& cells, QStringView text) {
    const qsizetype n = text.size();
    if (n <= ShortTextMax) {
        cells.append(QChar(static_cast<char16_t>(ShortText + n)));
    } else {
        cells.append(QChar(LongTextTag));
        cells.append(QChar(static_cast<char16_t>(n)));
        cells.append(QChar(static_cast<char16_t>(static_cast<quint32>(n) >> 16)));
    }
    cells.append(text);
}

PackedRow PackedRow::Pack(qint64 rowid, const QVector<QVariant>& values) {
    QString cells;
    for (const QVariant& v : values) {
        if (v.isNull())
            AppendNull(cells);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            AppendInteger(cells, v.toLongLong());
        else
            AppendText(cells, v.toString());
    }
    // Exactly as long as its values: the row is kept for the whole run.
    cells.squeeze();
    return {rowid, cells};
}

qsizetype PackedRow::at(int column) const {
    qsizetype pos = 0;
    for (int c = 0; c < column; ++c) {
        const char16_t tag = cells[pos].unicode();
        if (tag == NullTag)
            pos += 1;
        else if (tag == IntegerTag)
            pos += 5;
        else if (tag == LongTextTag)
            pos += 3 + (cells[pos + 1].unicode() | qsizetype(cells[pos + 2].unicode()) << 16);
        else
            pos += 1 + (tag - ShortText);
    }
    return pos;
}

bool PackedRow::IsNull(int column) const {
    return cells[at(column)].unicode() == NullTag;
}

QStringView PackedRow::Text(int column, QString& scratch) const {
    const qsizetype pos = at(column);
    const char16_t tag = cells[pos].unicode();
    if (tag == NullTag)
        return {};
    if (tag == IntegerTag) {
        scratch = Value(column).toString();
        return scratch;
    }
    if (tag == LongTextTag)
        return QStringView(cells).mid(pos + 3, cells[pos + 1].unicode() |
                                                   qsizetype(cells[pos + 2].unicode()) << 16);
    return QStringView(cells).mid(pos + 1, tag - ShortText);
}

QVariant PackedRow::Value(int column) const {
    const qsizetype pos = at(column);
    const char16_t tag = cells[pos].unicode();
    if (tag == NullTag)
        return {};
    if (tag == IntegerTag) {
        quint64 bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= quint64(cells[pos + 1 + i].unicode()) << (16 * i);
        return QVariant(static_cast<qlonglong>(bits));
    }
    QString scratch;
    return Text(column, scratch).toString();
}

QVector<QVariant> PackedRow::Values() const {
    QVector<QVariant> values;
    for (int c = 0; at(c) < cells.size(); ++c)
        values.append(Value(c));
    return values;
}

// ---- The set ----

RowSet::RowSet(Database& db, const QString& table, const QString& orderBy)
    : db_(db), table_(table), orderBy_(orderBy) {}

QString RowSet::CommandText() const {
    QString text = QStringLiteral("Select * from ") + table_;
    if (!orderBy_.isEmpty())
        text += QStringLiteral("\nOrder by ") + orderBy_ + QStringLiteral(" ASC");
    return text;
}

void RowSet::Open() {
    // Read into new storage and swap only on success: a failed re-query (I/O error, a busy
    // file) leaves the set with its last good snapshot, still open if it was.
    if (!db_.IsOpen())
        throw Failure(QStringLiteral("The local database is not open."));
    // Taken before the read: a commit in between costs at most one needless re-read.
    const qint64 version = dataVersion();
    const qint64 changes = totalChanges();
    // The storage's own row number addresses a row for writes; it is never shown or kept.
    QString sql = QStringLiteral("SELECT rowid, * FROM ") + quoted(table_);
    if (!orderBy_.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + quoted(orderBy_) + QStringLiteral(" ASC");
    Statement st(db_, sql);
    QStringList columns;
    QVector<int> kept;
    const int count = sqlite3_column_count(st.get());
    for (int i = 1; i < count; ++i) {
        const QString name = QString::fromUtf8(sqlite3_column_name(st.get(), i));
        // The key column is the row number under another name.
        if (name.compare(Database::KeyColumn, Qt::CaseInsensitive) == 0)
            continue;
        columns << name;
        kept << i;
    }
    QVector<PackedRow> rows;
    // Built in one buffer and copied at its exact length: one allocation per row.
    QString cells;
    while (st.step()) {
        cells.clear();
        for (int i : std::as_const(kept))
            appendColumn(cells, st.get(), i);
        rows.append({sqlite3_column_int64(st.get(), 0), QString(cells.constData(), cells.size())});
    }
    columns_ = columns;
    rows_ = std::move(rows);
    current_ = rows_.isEmpty() ? -1 : 0;
    version_ = version;
    changes_ = changes;
    mode_ = Mode::Browse;
    open_ = true;
}

void RowSet::Requery() {
    if (open_ && db_.IsOpen() && dataVersion() == version_ && totalChanges() == changes_) {
        current_ = rows_.isEmpty() ? -1 : 0;
        mode_ = Mode::Browse;
        return;
    }
    Open();
}

qint64 RowSet::totalChanges() const {
    return sqlite3_total_changes64(db_.handle());
}

qint64 RowSet::dataVersion() const {
    Statement st(db_, QStringLiteral("PRAGMA data_version"));
    if (!st.step())
        throw Failure(db_.LastError());
    return sqlite3_column_int64(st.get(), 0);
}

void RowSet::reload(std::optional<qint64> keep, int fallback) {
    Open();
    if (rows_.isEmpty())
        return;
    current_ = std::clamp(fallback, 0, RecordCount() - 1);
    if (keep) {
        for (int r = 0; r < rows_.size(); ++r)
            if (rows_[r].rowid == *keep) {
                current_ = r;
                break;
            }
    }
}

bool RowSet::Refresh() {
    requireOpen();
    if (dataVersion() == version_)
        return false;
    reload(current_ >= 0 ? std::optional(rows_[current_].rowid) : std::nullopt, current_);
    return true;
}

void RowSet::changedElsewhere() {
    reload(current_ >= 0 ? std::optional(rows_[current_].rowid) : std::nullopt, current_);
    throw RowChanged(QStringLiteral("This entry was changed or removed elsewhere in the meantime "
                                    "(by another copy of the program), so it was left as it "
                                    "is. The entries were read again from the file."));
}

void RowSet::Close() {
    open_ = false;
    rows_.clear();
    current_ = -1;
    mode_ = Mode::Browse;
}

void RowSet::requireOpen() const {
    if (!open_)
        throw Failure(QStringLiteral("The %1 row set is not open.").arg(table_));
}

void RowSet::requireRow() const {
    requireOpen();
    if (current_ < 0)
        throw Failure(QStringLiteral("The %1 row set has no current row.").arg(table_));
}

int RowSet::columnIndex(const QString& column) const {
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(column, Qt::CaseInsensitive) == 0)
            return i;
    throw Failure(QStringLiteral("The %1 row set has no column %2.").arg(table_, column));
}

// Moving drops an edit that was not posted: every write in this program posts explicitly.
void RowSet::MoveTo(int index) {
    if (rows_.isEmpty())
        return;
    mode_ = Mode::Browse;
    current_ = std::clamp(index, 0, RecordCount() - 1);
}

void RowSet::First() {
    MoveTo(0);
}

void RowSet::Last() {
    MoveTo(RecordCount() - 1);
}

void RowSet::Next() {
    MoveTo(current_ + 1);
}

void RowSet::Prior() {
    MoveTo(current_ - 1);
}

QVariant RowSet::Value(const QString& column) const {
    requireRow();
    const int i = columnIndex(column);
    if (mode_ != Mode::Browse)
        return pending_.values[i];
    return rows_[current_].Value(i);
}

QString RowSet::Text(const QString& column) const {
    const QVariant v = Value(column);
    return v.isNull() ? QString() : v.toString();
}

bool RowSet::IsNull(const QString& column) const {
    return Value(column).isNull();
}

bool RowSet::LocateName(const QString& name) {
    Refresh();
    const int i = columnIndex(QStringLiteral("CName"));
    QString scratch;
    for (int r = 0; r < rows_.size(); ++r) {
        if (!rows_[r].IsNull(i) &&
            rows_[r].Text(i, scratch).compare(name, Qt::CaseInsensitive) == 0) {
            MoveTo(r);
            return true;
        }
    }
    return false;
}

bool RowSet::LocatePrefix(const QString& column, const QString& prefix) {
    Refresh();
    const int i = columnIndex(column);
    QString scratch;
    for (int r = 0; r < rows_.size(); ++r) {
        if (!rows_[r].IsNull(i) && rows_[r].Text(i, scratch).startsWith(prefix)) {
            MoveTo(r);
            return true;
        }
    }
    return false;
}

bool RowSet::LocateRow(qint64 id) {
    Refresh();
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_[r].rowid == id) {
            MoveTo(r);
            return true;
        }
    return false;
}

qint64 RowSet::RowId() const {
    requireRow();
    return rows_[current_].rowid;
}

void RowSet::Insert() {
    requireOpen();
    pending_ = Row{};
    pending_.values = QVector<QVariant>(columns_.size());
    changed_ = QVector<bool>(columns_.size(), false);
    mode_ = Mode::Insert;
}

void RowSet::Edit() {
    requireRow();
    pending_ = Row{rows_[current_].rowid, rows_[current_].Values()};
    changed_ = QVector<bool>(columns_.size(), false);
    mode_ = Mode::Edit;
}

void RowSet::SetField(const QString& column, const QVariant& value) {
    if (mode_ == Mode::Browse)
        throw Failure(QStringLiteral("The %1 row set is not being edited.").arg(table_));
    const int i = columnIndex(column);
    pending_.values[i] = value;
    changed_[i] = true;
}

void RowSet::Cancel() {
    mode_ = Mode::Browse;
}

void RowSet::Post() {
    requireOpen();
    if (mode_ == Mode::Browse)
        throw Failure(QStringLiteral("The %1 row set is not being edited.").arg(table_));
    const Mode mode = mode_;
    // Whatever happens below, the row is no longer being edited: a failed post leaves the
    // snapshot as the file has it.
    mode_ = Mode::Browse;
    QStringList names;
    QVector<QVariant> values;
    for (int i = 0; i < columns_.size(); ++i)
        if (changed_[i]) {
            names << quoted(columns_[i]);
            values << pending_.values[i];
        }

    Transaction t(db_);
    // Inside the write transaction no other connection can commit: what it shows holds.
    const bool moved = dataVersion() != version_;
    const bool lastWriter = totalChanges() == changes_;
    if (mode == Mode::Insert) {
        QString sql = QStringLiteral("INSERT INTO ") + quoted(table_);
        if (names.isEmpty()) {
            sql += QStringLiteral(" DEFAULT VALUES");
        } else {
            QStringList marks;
            for (int i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            sql += u'(' + names.join(u',') + QStringLiteral(") VALUES(") + marks.join(u',') + u')';
        }
        Statement st(db_, sql);
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        st.step();
        pending_.rowid = sqlite3_last_insert_rowid(db_.handle());
    } else if (!names.isEmpty()) {
        QStringList sets;
        for (const QString& n : names)
            sets << n + QStringLiteral("=?");
        Statement st(db_, QStringLiteral("UPDATE ") + quoted(table_) + QStringLiteral(" SET ") +
                              sets.join(u',') + QStringLiteral(" WHERE rowid=?") +
                              sameValues(columns_));
        int at = 1;
        for (const QVariant& v : std::as_const(values))
            st.bind(at++, v);
        st.bind(at++, pending_.rowid);
        for (const QVariant& v : rows_[current_].Values())
            st.bind(at++, v);
        st.step();
        // No row: the id is gone, or it now names a row with other values.
        if (sqlite3_changes(db_.handle()) != 1)
            changedElsewhere();
    }
    t.Commit();

    // Only a write that is in the file for good (a savepoint's may still be taken back), and
    // not in a sorted set, where the posted row stands at the end until the set is read again.
    if (lastWriter && orderBy_.isEmpty() && sqlite3_get_autocommit(db_.handle()))
        changes_ = totalChanges();
    if (moved) {
        reload(pending_.rowid, current_);
    } else if (mode == Mode::Insert) {
        rows_.append(PackedRow::Pack(pending_.rowid, pending_.values));
        current_ = RecordCount() - 1;
    } else {
        rows_[current_] = PackedRow::Pack(pending_.rowid, pending_.values);
    }
}

void RowSet::Delete() {
    requireRow();
    mode_ = Mode::Browse;
    const PackedRow& row = rows_[current_];
    const std::optional<qint64> follower =
        current_ + 1 < RecordCount() ? std::optional(rows_[current_ + 1].rowid) : std::nullopt;
    Transaction t(db_);
    const bool moved = dataVersion() != version_;
    const bool lastWriter = totalChanges() == changes_;
    Statement st(db_, QStringLiteral("DELETE FROM ") + quoted(table_) +
                          QStringLiteral(" WHERE rowid=?") + sameValues(columns_));
    int at = 1;
    st.bind(at++, row.rowid);
    for (const QVariant& v : row.Values())
        st.bind(at++, v);
    st.step();
    if (sqlite3_changes(db_.handle()) != 1)
        changedElsewhere();
    t.Commit();
    // Only a write that is in the file for good: a savepoint's may still be taken back.
    if (lastWriter && sqlite3_get_autocommit(db_.handle()))
        changes_ = totalChanges();
    if (moved) {
        reload(follower, current_);
        return;
    }
    rows_.remove(current_);
    if (current_ >= RecordCount())
        current_ = RecordCount() - 1;
}

} // namespace telvoro
