#include "data/CallerIndex.h"

#include "data/RowSet.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <numeric>

namespace telvoro {

CallerIndex::CallerIndex(RowSet& PBK) {
    try {
        if (!PBK.IsOpen() || PBK.RecordCount() == 0)
            return;
        const int count = PBK.RecordCount();
        const int current = PBK.RecNo();
        names_.resize(count);
        columns_.clear();
        for (NumberType type :
             {NumberType::Home, NumberType::Office, NumberType::Other, NumberType::Mobile})
            columns_.append(Column{type, {}, {}, {}});
        const QString cname = QStringLiteral("CName");
        QVector<QString> columnNames;
        for (const Column& c : columns_)
            columnNames.append(NumberTypes::Column(c.type));
        for (int r = 0; r < count; ++r) {
            PBK.MoveTo(r);
            names_[r] = PBK.Text(cname);
            for (qsizetype c = 0; c < columns_.size(); ++c) {
                // Null never matches; an empty number is kept (it begins with nothing asked).
                if (!PBK.IsNull(columnNames[c])) {
                    columns_[c].numbers.append(PBK.Text(columnNames[c]));
                    columns_[c].rows.append(r);
                }
            }
        }
        PBK.MoveTo(current);

        for (Column& c : columns_) {
            QVector<qsizetype> order(c.numbers.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&c](qsizetype a, qsizetype b) {
                return c.numbers[a] < c.numbers[b];
            });
            QVector<QString> numbers(order.size());
            QVector<int> rows(order.size());
            for (qsizetype i = 0; i < order.size(); ++i) {
                numbers[i] = c.numbers[order[i]];
                rows[i] = c.rows[order[i]];
            }
            c.numbers = std::move(numbers);
            c.rows = std::move(rows);
            c.firstRow = {c.rows};
            for (qsizetype step = 1; step * 2 <= c.rows.size(); step *= 2) {
                const QVector<int>& below = c.firstRow.last();
                QVector<int> level(c.rows.size() - step * 2 + 1);
                for (qsizetype i = 0; i < level.size(); ++i)
                    level[i] = std::min(below[i], below[i + step]);
                c.firstRow.append(std::move(level));
            }
        }
    } catch (const std::exception&) {
        // Like the lookup it stands for: a set that cannot be read matches nothing.
        names_.clear();
        columns_.clear();
    }
}

int CallerIndex::Column::first(qsizetype begin, qsizetype end) const {
    const int k = std::bit_width(static_cast<size_t>(end - begin)) - 1;
    const QVector<int>& level = firstRow[k];
    return std::min(level[begin], level[end - (qsizetype(1) << k)]);
}

int CallerIndex::Column::firstWithPrefix(const QString& prefix) const {
    // Numbers that begin with the prefix follow one another in text order, from the first
    // that is not below it.
    const auto begin = std::lower_bound(numbers.cbegin(), numbers.cend(), prefix);
    const auto end = std::partition_point(
        begin, numbers.cend(), [&prefix](const QString& n) { return n.startsWith(prefix); });
    if (begin == end)
        return -1;
    return first(begin - numbers.cbegin(), end - numbers.cbegin());
}

CallerMatch CallerIndex::Lookup(const QString& number) const {
    if (names_.isEmpty() || number.isEmpty())
        return {};
    const QString digits = PhoneBook::WithoutDialPrefix(number);
    // "+" or "00" alone would begin every stored number.
    if (digits.isEmpty())
        return {};
    for (const Column& c : columns_) {
        const int row = c.firstWithPrefix(digits);
        if (row >= 0)
            return {names_[row], NumberTypes::TypeText(c.type)};
    }
    return {};
}

} // namespace telvoro
