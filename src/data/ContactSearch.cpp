#include "data/ContactSearch.h"

#include "data/PhoneBook.h"
#include "data/RowSet.h"

#include <array>

namespace telvoro::ContactSearch {
namespace {

// Column positions of the walk, found once per walk rather than once per value.
struct Columns {
    int name;
    std::array<int, 4> numbers; // Home, Mobile, Office, Other
    explicit Columns(const RowSet& PBK) : name(PBK.ColumnIndex(QStringLiteral("CName"))) {
        for (const NumberTypeInfo& info : NumberTypes::All())
            numbers[static_cast<int>(info.type) - 1] =
                PBK.ColumnIndex(QString::fromLatin1(info.column));
    }
};

bool walkable(const RowSet& PBK) {
    return PBK.IsOpen() && PBK.RecordCount() > 0;
}

QString textOf(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

} // namespace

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
    for (int row = 0; row < PBK.RecordCount(); ++row) {
        if (AsciiLower(textOf(PBK.ValueAt(row, columns.name))).contains(needle))
            rows.append(row);
        for (int column : columns.numbers) {
            const QVariant& number = PBK.ValueAt(row, column);
            if (!number.isNull() && number.toString().contains(needle))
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
    const QString number = typed.size() > 2 ? PhoneBook::WithoutDialPrefix(typed) : typed;
    static const std::array<QString, 4> opening = {
        QStringLiteral(" (Home: "), QStringLiteral(" (Mobile: "), QStringLiteral(" (Office: "),
        QStringLiteral(" (Other: ")};
    for (int row = 0; row < PBK.RecordCount(); ++row) {
        const QString name = textOf(PBK.ValueAt(row, columns.name));
        const bool byName = AsciiLower(name).contains(lowerTyped);
        for (int type = 0; type < 4; ++type) {
            const QVariant& value = PBK.ValueAt(row, columns.numbers[type]);
            if (value.isNull())
                continue;
            const QString candidate = value.toString();
            if (byName || candidate.contains(number))
                found.append({name + opening[type] + candidate + u')', candidate});
        }
    }
    return found;
}

} // namespace telvoro::ContactSearch
