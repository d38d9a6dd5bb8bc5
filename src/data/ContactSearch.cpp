/*
 * Finds phone-book rows and number suggestions for typed text by walking every row of the set
 * once. Each walk looks up its column positions first, lowers the typed text with AsciiLower, and
 * reads cells through TextAt into reused scratch strings. Names are compared with containsLowered;
 * numbers are compared with a plain contains.
 */
#include "data/ContactSearch.h"

#include "data/PhoneBook.h"
#include "data/RowSet.h"

#include <array>

namespace telvoro::ContactSearch {
namespace {

// Column positions of the walk, found once per walk rather than once per value.
struct Columns {
    int name;
    // Indexed by type minus one, the same order as the openings used by Suggestions.
    std::array<int, 4> numbers; // Home, Mobile, Office, Other
    explicit Columns(const RowSet& PBK) : name(PBK.ColumnIndex(QStringLiteral("CName"))) {
        for (const NumberTypeInfo& info : NumberTypes::All())
            numbers[static_cast<int>(info.type) - 1] =
                PBK.ColumnIndex(QString::fromLatin1(info.column));
    }
};

// A closed or empty set gives no rows and no suggestions.
bool walkable(const RowSet& PBK) {
    return PBK.IsOpen() && PBK.RecordCount() > 0;
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// `lowerNeedle` inside `text` with the letters A to Z of the text taken as lower case; no
// copy of the text is made, as the walks run it on every name of the book.
bool containsLowered(QStringView text, QStringView lowerNeedle) {
    const qsizetype n = lowerNeedle.size();
    if (n == 0)
        return true;
    // The needle is already lowered by the caller, so only the text side goes through asciiLower.
    const char16_t first = lowerNeedle[0].unicode();
    // Only start positions where the whole needle still fits are tried, so a needle longer than
    // the text never matches.
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        if (asciiLower(text[i].unicode()) != first)
            continue;
        qsizetype j = 1;
        while (j < n && asciiLower(text[i + j].unicode()) == lowerNeedle[j].unicode())
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

} // namespace

// Characters outside A to Z are kept as they are, e.g. "ÄB" becomes "Äb".
QString AsciiLower(const QString& text) {
    QString lower = text;
    for (QChar& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return lower;
}

QVector<int> MatchingRows(const RowSet& PBK, const QString& text) {
    QVector<int> rows;
    if (text.isEmpty() || !walkable(PBK))
        return rows;
    const Columns columns(PBK);
    const QString needle = AsciiLower(text);
    QString scratch;
    for (int row = 0; row < PBK.RecordCount(); ++row) {
        if (containsLowered(PBK.TextAt(row, columns.name, scratch), needle))
            rows.append(row);
        // A row can be appended more than once. For example, "12" found in the name, the Home
        // number and the Mobile number lists that row three times.
        for (int column : columns.numbers) {
            if (!PBK.IsNullAt(row, column) && PBK.TextAt(row, column, scratch).contains(needle))
                rows.append(row);
        }
    }
    return rows;
}

QVector<Suggestion> Suggestions(const RowSet& PBK, const QString& typed) {
    QVector<Suggestion> found;
    if (typed.isEmpty() || !walkable(PBK))
        return found;
    const Columns columns(PBK);
    const QString lowerTyped = AsciiLower(typed);
    // Text of one or two characters is used as it stands; longer text goes through
    // PhoneBook::WithoutDialPrefix before numbers are searched.
    const QString number = typed.size() > 2 ? PhoneBook::WithoutDialPrefix(typed) : typed;
    static const std::array<QString, 4> opening = {
        QStringLiteral(" (Home: "), QStringLiteral(" (Mobile: "), QStringLiteral(" (Office: "),
        QStringLiteral(" (Other: ")};
    // Two buffers, because the name view must stay valid while the number cells are read into
    // scratch.
    QString nameScratch, scratch;
    for (int row = 0; row < PBK.RecordCount(); ++row) {
        const QStringView name = PBK.TextAt(row, columns.name, nameScratch);
        const bool byName = containsLowered(name, lowerTyped);
        for (int type = 0; type < 4; ++type) {
            const int column = columns.numbers[type];
            if (PBK.IsNullAt(row, column))
                continue;
            const QStringView value = PBK.TextAt(row, column, scratch);
            // A name match offers every non-null number of the row, whatever the number holds.
            if (byName || value.contains(number)) {
                const QString candidate = value.toString();
                found.append({name.toString() + opening[type] + candidate + u')', candidate});
            }
        }
    }
    return found;
}

} // namespace telvoro::ContactSearch
