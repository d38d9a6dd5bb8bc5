// CSV with a header line: a name column and number columns, read and written.

#include "data/ContactCard.h"

namespace telvoro {

using namespace contactfile;

namespace {

QString headerError() {
    return QStringLiteral("The first line must name the columns: Name, Home, Mobile, Office, "
                          "Other.");
}

struct Row {
    QStringList fields;
    int line; // where the row begins, from 1
};

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t';
}

QString withoutBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

constexpr qsizetype MaxFields = 1000;

// Fields are separated by commas and rows by line ends (CRLF, LF or CR). A field in double
// quotes may hold commas, line ends and doubled quotes, with blanks allowed around the quotes;
// a line end inside one is kept as "\n". An unquoted field loses the blanks around it, and a
// quote inside it stands for itself. Rows are read one at a time, so a large file is never
// held twice.
class RowReader {
public:
    explicit RowReader(const QString& text) : text_(text) {}

    // The next row; false at the end of the text.
    bool next(Row& row) {
        if (i_ >= text_.size())
            return false;
        row.fields.clear();
        row.line = line_;
        for (;;) {
            if (row.fields.size() == MaxFields)
                throw ReadError(
                    LineError(row.line, QStringLiteral("more than %1 fields.").arg(MaxFields)));
            row.fields.append(field());
            if (i_ < text_.size() && text_[i_] == u',') {
                ++i_;
                continue;
            }
            break;
        }
        if (i_ < text_.size())
            skipLineEnd();
        return true;
    }

private:
    bool atLineEnd() const { return text_[i_] == u'\n' || text_[i_] == u'\r'; }

    void skipLineEnd() {
        if (text_[i_] == u'\r' && i_ + 1 < text_.size() && text_[i_ + 1] == u'\n')
            ++i_;
        ++i_;
        ++line_;
    }

    QString field() {
        const qsizetype n = text_.size();
        const qsizetype start = i_;
        while (i_ < n && isSpace(text_[i_]))
            ++i_;
        QString field;
        if (i_ >= n || text_[i_] != u'"') {
            i_ = start;
            while (i_ < n && text_[i_] != u',' && !atLineEnd())
                field += text_[i_++];
            return withoutBlanks(field);
        }
        const int quoteLine = line_;
        ++i_;
        for (;;) {
            if (i_ >= n)
                throw ReadError(LineError(quoteLine, QStringLiteral("a quoted field is not closed; "
                                                                    "the file may be cut short.")));
            if (text_[i_] == u'"') {
                if (i_ + 1 < n && text_[i_ + 1] == u'"') {
                    field += u'"';
                    i_ += 2;
                    continue;
                }
                ++i_;
                break;
            }
            if (atLineEnd()) {
                field += u'\n';
                skipLineEnd();
                continue;
            }
            field += text_[i_++];
        }
        while (i_ < n && isSpace(text_[i_]))
            ++i_;
        if (i_ < n && text_[i_] != u',' && !atLineEnd())
            throw ReadError(
                LineError(line_, QStringLiteral("text after the closing quote of a field.")));
        return field;
    }

    const QString& text_;
    qsizetype i_ = 0;
    int line_ = 1;
};

bool isEmptyRow(const Row& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const QString& f) { return f.isEmpty(); });
}

enum : int { NameColumn = -2, UntypedColumn = -1, IgnoredColumn = -3 };

// What a header names: the name, a number of one type, a number of no type, or something else.
int columnKind(const QString& header) {
    const QString h = header.trimmed().toLower();
    auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return h == QLatin1String(name); });
    };
    if (is({"name", "full name", "display name"}))
        return NameColumn;
    if (is({"home", "home phone"}))
        return ContactRecord::Home;
    if (is({"mobile", "mobile phone", "cell", "cell phone"}))
        return ContactRecord::Mobile;
    if (is({"office", "office phone", "work", "work phone", "business phone"}))
        return ContactRecord::Office;
    if (is({"other", "other phone"}))
        return ContactRecord::Other;
    if (is({"phone", "number", "phone number"}))
        return UntypedColumn;
    return IgnoredColumn;
}

ContactFileResult readRows(RowReader& rows) {
    Row row;
    bool found = false;
    while (!found && rows.next(row))
        found = !isEmptyRow(row);
    if (!found)
        throw ReadError(headerError());
    QList<int> kinds;
    for (const QString& header : row.fields)
        kinds.append(columnKind(header));
    const bool hasName = kinds.contains(NameColumn);
    const bool hasNumber =
        std::any_of(kinds.begin(), kinds.end(), [](int k) { return k >= UntypedColumn; });
    if (!hasName || !hasNumber)
        throw ReadError(headerError());

    ContactFileResult result;
    while (rows.next(row)) {
        if (isEmptyRow(row))
            continue;
        for (qsizetype f = kinds.size(); f < row.fields.size(); ++f) {
            if (!row.fields[f].isEmpty())
                throw ReadError(LineError(row.line, QStringLiteral("more fields than the first "
                                                                   "line names.")));
        }
        ReadCard card;
        bool named = false;
        for (qsizetype f = 0; f < kinds.size() && f < row.fields.size(); ++f) {
            const QString& field = row.fields[f];
            if (kinds[f] == NameColumn && !named) {
                card.name = field;
                named = true;
            } else if (kinds[f] >= UntypedColumn) {
                card.numbers.append({field, kinds[f], 0});
            }
        }
        AddCard(result, card);
    }
    return result;
}

// The line of the first byte that is not UTF-8. Lines split safely at CR and LF: neither is
// ever part of a longer UTF-8 sequence.
int firstBadLine(QByteArrayView data) {
    int line = 1;
    qsizetype pos = 0;
    for (;;) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        if (!DecodeUtf8(data.sliced(pos, end - pos)) || end == data.size())
            return line;
        pos = end + (data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? 2 : 1);
        ++line;
    }
}

QString csvField(const QString& text) {
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') ||
                       text.contains(u'\r') ||
                       (!text.isEmpty() && (isSpace(text.front()) || isSpace(text.back())));
    if (!quote)
        return text;
    QString out = text;
    out.replace(u'"', QLatin1String("\"\""));
    return u'"' + out + u'"';
}

} // namespace

ContactFileResult ContactFile::readCsv(const QByteArray& data) {
    const QByteArrayView content = WithoutBom(data);
    if (IsBlank(content))
        return Failed(QStringLiteral("The file is empty."));
    const std::optional<QString> text = DecodeUtf8(content);
    if (!text)
        return Failed(LineError(firstBadLine(content), QStringLiteral("the text is not valid "
                                                                      "UTF-8.")));
    try {
        RowReader rows(*text);
        return readRows(rows);
    } catch (const ReadError& e) {
        return Failed(e.text());
    }
}

QByteArray ContactFile::writeCsv(const QList<ContactRecord>& contacts) {
    QString out = QStringLiteral("Name,Home,Mobile,Office,Other\r\n");
    for (const ContactRecord& c : contacts) {
        out += csvField(c.name);
        for (const QString& number : c.numbers)
            out += u',' + csvField(number);
        out += QLatin1String("\r\n");
    }
    return out.toUtf8();
}

} // namespace telvoro
