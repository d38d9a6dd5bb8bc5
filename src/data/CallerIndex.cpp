#include "data/CallerIndex.h"

#include <algorithm>
#include <exception>

namespace telvoro {

CallerIndex::CallerIndex(const RowSet& PBK) {
    try {
        if (!PBK.IsOpen() || PBK.RecordCount() == 0)
            return;
        rows_ = PBK.Rows();
        nameColumn_ = PBK.ColumnIndex(QStringLiteral("CName"));
        for (NumberType type :
             {NumberType::Home, NumberType::Office, NumberType::Other, NumberType::Mobile})
            columns_.append(Column{type, PBK.ColumnIndex(NumberTypes::Column(type)), {}, {}});
        const int count = static_cast<int>(rows_.size());
        // Integers are spelled into own_ first and pointed at once it has stopped growing.
        struct Spelled {
            qsizetype column, entry, at, size;
        };
        QVector<Spelled> spelled;
        QString scratch;
        for (Column& c : columns_) {
            c.entries.reserve(count);
            for (int r = 0; r < count; ++r) {
                const PackedRow& row = rows_[r];
                // Null never matches; an empty number is kept (it begins with nothing asked).
                if (row.IsNull(c.index))
                    continue;
                const QStringView text = row.Text(c.index, scratch);
                const bool inRow = text.isEmpty() || (text.data() >= row.cells.constData() &&
                                                      text.data() < row.cells.constEnd());
                if (!inRow) {
                    spelled.append(
                        {&c - columns_.data(), c.entries.size(), own_.size(), text.size()});
                    own_.append(text);
                }
                c.entries.append({inRow ? text : QStringView(), r});
            }
        }
        for (const Spelled& s : spelled)
            columns_[s.column].entries[s.entry].number = QStringView(own_).mid(s.at, s.size);

        for (Column& c : columns_) {
            std::sort(c.entries.begin(), c.entries.end(), [](const Entry& a, const Entry& b) {
                const int order = a.number.compare(b.number);
                return order != 0 ? order < 0 : a.row < b.row;
            });
            const qsizetype n = c.entries.size();
            c.smallest.resize(2 * n);
            for (qsizetype i = 0; i < n; ++i)
                c.smallest[n + i] = c.entries[i].row;
            for (qsizetype i = n - 1; i > 0; --i)
                c.smallest[i] = std::min(c.smallest[2 * i], c.smallest[2 * i + 1]);
        }
    } catch (const std::exception&) {
        // Like the lookup it stands for: a set that cannot be read matches nothing.
        rows_.clear();
        columns_.clear();
    }
}

int CallerIndex::Column::firstWithPrefix(QStringView prefix) const {
    // Numbers that begin with the prefix follow one another in text order, from the first
    // that is not below it.
    const auto begin =
        std::lower_bound(entries.cbegin(), entries.cend(), prefix,
                         [](const Entry& e, QStringView p) { return e.number.compare(p) < 0; });
    const auto end = std::partition_point(
        begin, entries.cend(), [&prefix](const Entry& e) { return e.number.startsWith(prefix); });
    if (begin == end)
        return -1;
    // The smallest leaf of [l, r), walking up from both ends.
    const qsizetype n = entries.size();
    int row = -1;
    for (qsizetype l = (begin - entries.cbegin()) + n, r = (end - entries.cbegin()) + n; l < r;
         l /= 2, r /= 2) {
        if (l & 1) {
            const int leaf = smallest[l++];
            row = row < 0 ? leaf : std::min(row, leaf);
        }
        if (r & 1) {
            const int leaf = smallest[--r];
            row = row < 0 ? leaf : std::min(row, leaf);
        }
    }
    return row;
}

CallerMatch CallerIndex::Lookup(const QString& number) const {
    if (rows_.isEmpty() || number.isEmpty())
        return {};
    const QString digits = PhoneBook::WithoutDialPrefix(number);
    // "+" or "00" alone would begin every stored number.
    if (digits.isEmpty())
        return {};
    for (const Column& c : columns_) {
        const int row = c.firstWithPrefix(digits);
        if (row >= 0) {
            QString scratch;
            return {rows_[row].Text(nameColumn_, scratch).toString(),
                    NumberTypes::TypeText(c.type)};
        }
    }
    return {};
}

} // namespace telvoro
