#pragma once

#include "data/PhoneBook.h"

#include <QString>
#include <QVector>
#include <array>

namespace telvoro {

class RowSet;

// The caller-name lookup for many numbers at once: built from the phone book's snapshot in
// one pass, then each lookup gives the same answer as PhoneBook::LookupCallerName on that
// snapshot (same columns in the same order, first contact in table order, one leading "+"
// or "00" removed) in logarithmic time. It does not move the set's current row. Valid until
// the phone book changes.
class CallerIndex {
public:
    explicit CallerIndex(RowSet& PBK);

    CallerMatch Lookup(const QString& number) const;

private:
    // One column's numbers sorted by text, with their rows, and a table of the smallest row
    // over every power-of-two run of that order (the first contact among all numbers that
    // begin with a prefix is then two reads away).
    struct Column {
        NumberType type;
        QVector<QString> numbers;
        QVector<int> rows;
        QVector<QVector<int>> firstRow; // firstRow[k][i]: smallest of rows[i .. i + 2^k)
        int first(qsizetype begin, qsizetype end) const;
        // The smallest row whose number begins with `prefix`, or -1.
        int firstWithPrefix(const QString& prefix) const;
    };

    QVector<QString> names_;
    QVector<Column> columns_; // in lookup order
};

} // namespace telvoro
