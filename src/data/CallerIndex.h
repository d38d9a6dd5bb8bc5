#pragma once

#include "data/PhoneBook.h"
#include "data/RowSet.h"

#include <QString>
#include <QStringView>
#include <QVector>

namespace telvoro {

// The caller-name lookup for many numbers at once: built from the phone book's snapshot in
// one pass, then each lookup gives the same answer as PhoneBook::LookupCallerName on that
// snapshot (same columns in the same order, first contact in table order, one leading "+"
// or "00" removed) in logarithmic time. It reads the snapshot's rows in place (no row is
// made current, no number copied) and keeps them as they were. Valid until the phone book
// changes.
class CallerIndex {
public:
    explicit CallerIndex(const RowSet& PBK);

    CallerMatch Lookup(const QString& number) const;

private:
    struct Entry {
        QStringView number; // into rows_ or own_
        int row;
    };
    // One column's numbers sorted by text, and a tree of the smallest row over spans of that
    // order (the first contact among all numbers that begin with a prefix is then a
    // logarithmic walk away).
    struct Column {
        NumberType type;
        int index; // in the set
        QVector<Entry> entries;
        QVector<int> smallest; // entries.size() leaves from entries.size(), parents below
        // The smallest row whose number begins with `prefix`, or -1.
        int firstWithPrefix(QStringView prefix) const;
    };

    QVector<PackedRow> rows_; // shared with the set as it was read
    int nameColumn_ = -1;
    QString own_;             // numbers stored as integers, as text
    QVector<Column> columns_; // in lookup order
};

} // namespace telvoro
