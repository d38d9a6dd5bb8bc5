// libFuzzer target for the row-set layer over the phone book table, with arbitrary names and
// numbers. The input is a list of operations: insert, edit and delete through the set, locate
// by name and by number prefix, move, and changes by a second connection standing for another
// copy of the program. After each, the set agrees with the file row for row (Null, NUL and
// any script kept), a locate finds the first matching row or none, and a write on a row
// changed elsewhere is refused with nothing written.
#include "FuzzSupport.h"
#include "data/Database.h"
#include "data/RowSet.h"

#include <QMap>
#include <fuzzer/FuzzedDataProvider.h>

using namespace telvoro;
using fuzz::check;

namespace {

const QString Table = QStringLiteral("PhoneBook");
const QStringList TextColumns{QStringLiteral("CName"),       QStringLiteral("HomePhone"),
                              QStringLiteral("MobilePhone"), QStringLiteral("OfficePhone"),
                              QStringLiteral("Other"),       QStringLiteral("DefaultNum")};

Database& open(Database& db) {
    if (!db.IsOpen())
        db.Open(fuzz::folder() + QStringLiteral("/apn.mdb"));
    return db;
}

Database& mine() {
    static Database db;
    return open(db);
}

Database& theirs() {
    static Database db;
    return open(db);
}

QVariant value(FuzzedDataProvider& in, const QString& column) {
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        return {};
    if (column == QLatin1String("Ran"))
        return QVariant(in.ConsumeIntegral<qlonglong>());
    return QString::fromUtf8(in.ConsumeRandomLengthString(40));
}

// The rows as the file has them, by row id.
QMap<qint64, QVector<QVariant>> fileRows() {
    RowSet fresh(mine(), Table);
    fresh.Open();
    QMap<qint64, QVector<QVariant>> rows;
    for (int r = 0; r < fresh.RecordCount(); ++r) {
        fresh.MoveTo(r);
        QVector<QVariant> values;
        for (int c = 0; c < fresh.Columns().size(); ++c)
            values << fresh.ValueAt(r, c);
        rows.insert(fresh.RowId(), values);
    }
    return rows;
}

void checkAgrees(RowSet& set) {
    set.Refresh();
    const auto file = fileRows();
    check(set.RecordCount() == file.size(), "the set and the file count differently");
    const int current = set.RecNo();
    check(set.RecordCount() == 0 ? current == -1 : current >= 0 && current < set.RecordCount(),
          "no current row");
    for (int r = 0; r < set.RecordCount(); ++r) {
        set.MoveTo(r);
        const auto it = file.find(set.RowId());
        check(it != file.end(), "a row of the set is not in the file");
        for (int c = 0; c < set.Columns().size(); ++c)
            check(set.ValueAt(r, c) == it.value()[c] &&
                      set.ValueAt(r, c).isNull() == it.value()[c].isNull(),
                  "a value of the set differs from the file");
    }
    if (current >= 0)
        set.MoveTo(current);
}

// After a locate: found is the first row in set order that matches, not found is no row.
template <typename Match> void checkLocate(RowSet& set, bool found, int column, Match matches) {
    int first = -1;
    for (int r = 0; r < set.RecordCount() && first < 0; ++r)
        if (!set.ValueAt(r, column).isNull() && matches(set.ValueAt(r, column).toString()))
            first = r;
    check(found == (first >= 0), "locate found a row that does not match, or missed one");
    check(!found || set.RecNo() == first, "locate did not take the first matching row");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    mine().Execute("DELETE FROM PhoneBook");
    RowSet set(mine(), Table, in.ConsumeBool() ? QStringLiteral("CName") : QString());
    set.Open();
    RowSet other(theirs(), Table);
    const QStringList columns = set.Columns();

    for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange(0, 6);
        switch (op) {
        case 0: { // insert
            set.Insert();
            QMap<int, QVariant> assigned;
            for (int c = 0; c < columns.size(); ++c)
                if (in.ConsumeBool())
                    set.SetField(columns[c], assigned[c] = value(in, columns[c]));
            set.Post();
            for (auto it = assigned.cbegin(); it != assigned.cend(); ++it)
                check(set.Value(columns[it.key()]) == it.value(), "an inserted value changed");
            break;
        }
        case 1:   // edit
        case 2: { // delete
            if (set.RecNo() < 0)
                break;
            const bool edit = op == 1;
            const qint64 id = set.RowId();
            const auto before = fileRows();
            try {
                if (edit) {
                    set.Edit();
                    const QString column = columns[in.ConsumeIntegralInRange<int>(
                        0, static_cast<int>(columns.size()) - 1)];
                    const QVariant v = value(in, column);
                    set.SetField(column, v);
                    set.Post();
                    check(set.RowId() == id && set.Value(column) == v, "an edit was not kept");
                } else {
                    set.Delete();
                    check(!fileRows().contains(id), "a deleted row is still in the file");
                }
            } catch (const RowChanged&) {
                check(fileRows() == before, "a refused write changed the file");
            }
            break;
        }
        case 3: { // locate by name, as typed or in another letter case
            const QString name = set.RecNo() >= 0 && in.ConsumeBool()
                                     ? set.Text(QStringLiteral("CName")).toUpper()
                                     : QString::fromUtf8(in.ConsumeRandomLengthString(40));
            const bool found = set.LocateName(name);
            checkLocate(
                set, found, set.ColumnIndex(QStringLiteral("CName")),
                [&](const QString& v) { return v.compare(name, Qt::CaseInsensitive) == 0; });
            break;
        }
        case 4: { // locate by number prefix
            const QString column = TextColumns[in.ConsumeIntegralInRange(1, 4)];
            const QString prefix = QString::fromUtf8(in.ConsumeRandomLengthString(12));
            const bool found = set.LocatePrefix(column, prefix);
            checkLocate(set, found, set.ColumnIndex(column),
                        [&](const QString& v) { return v.startsWith(prefix); });
            break;
        }
        case 5: // move
            set.MoveTo(in.ConsumeIntegralInRange(-2, set.RecordCount() + 1));
            break;
        case 6: { // another copy of the program changes, adds or removes a row
            other.Open();
            if (other.RecordCount() > 0 && in.ConsumeBool()) {
                other.MoveTo(in.ConsumeIntegralInRange(0, other.RecordCount() - 1));
                if (in.ConsumeBool()) {
                    other.Delete();
                    break;
                }
                other.Edit();
            } else {
                other.Insert();
            }
            other.SetField(QStringLiteral("CName"), value(in, QStringLiteral("CName")));
            other.Post();
            break;
        }
        }
        checkAgrees(set);
    }
    return 0;
}
