#pragma once

#include <QString>
#include <QVector>

namespace telvoro {

class RowSet;

// The two walks over the phone-book snapshot that find contacts while the user types. Both
// read the set without moving its current row.
namespace ContactSearch {

// Lower case that changes only the letters A to Z.
QString AsciiLower(const QString& text);

// The rows of the contacts that match `text`, in walk order: a contact is listed once for its
// name (lower-case text inside the lower-case name) and once more for each of its Home,
// Mobile, Office and Other numbers that contains the lower-case text. Empty text finds nothing.
QVector<int> MatchingRows(const RowSet& PBK, const QString& text);

// One number offered under the number field.
struct Suggestion {
    QString text;   // "Name (Office: 123)"
    QString number; // what a click puts into the number field
    friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

// The numbers offered for what is typed into the number field, in walk order. A contact whose
// lower-case name contains the lower-case text offers all of its numbers; any other contact
// offers each number that contains the text, which when longer than two characters loses one
// leading "+" or else a leading "00".
QVector<Suggestion> Suggestions(const RowSet& PBK, const QString& typed);

} // namespace ContactSearch
} // namespace telvoro
