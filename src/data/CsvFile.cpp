// CSV with a header line: a name column and number columns, read and written.

#include "data/ContactCard.h"

namespace telvoro {

using namespace contactfile;

namespace {

class Error {
public:
    explicit Error(QString text) : text_(std::move(text)) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

QString lineError(int line, const QString& what) {
    return QStringLiteral("Line %1: %2").arg(line).arg(what);
}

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

// Fields are separated by commas and rows by line ends (CRLF, LF or CR). A field in double
// quotes may hold commas, line ends and doubled quotes, with blanks allowed around the quotes;
// a line end inside one is kept as "\n". An unquoted field loses the blanks around it, and a
// quote inside it stands for itself.
QList<Row> parseRows(const QString& text) {
    QList<Row> rows;
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto atLineEnd = [&](qsizetype at) { return text[at] == u'\n' || text[at] == u'\r'; };
    auto skipLineEnd = [&]() {
        if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        ++i;
        ++line;
    };
    while (i < n) {
        Row row{{}, line};
        for (;;) {
            // One field.
            qsizetype start = i;
            while (i < n && isSpace(text[i]))
                ++i;
            QString field;
            if (i < n && text[i] == u'"') {
                const int quoteLine = line;
                ++i;
                for (;;) {
                    if (i >= n)
                        throw Error(lineError(quoteLine, QStringLiteral("a quoted field is not "
                                                                        "closed; the file may "
                                                                        "be cut short.")));
                    if (text[i] == u'"') {
                        if (i + 1 < n && text[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (atLineEnd(i)) {
                        field += u'\n';
                        skipLineEnd();
                        continue;
                    }
                    field += text[i++];
                }
                while (i < n && isSpace(text[i]))
                    ++i;
                if (i < n && text[i] != u',' && !atLineEnd(i))
                    throw Error(lineError(line, QStringLiteral("text after the closing quote "
                                                               "of a field.")));
            } else {
                i = start;
                while (i < n && text[i] != u',' && !atLineEnd(i))
                    field += text[i++];
                field = withoutBlanks(field);
            }
            row.fields.append(field);
            if (i < n && text[i] == u',') {
                ++i;
                continue;
            }
            break;
        }
        if (i < n)
            skipLineEnd();
        rows.append(row);
    }
    return rows;
}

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

ContactFileResult readRows(const QList<Row>& rows) {
    auto firstRow =
        std::find_if(rows.begin(), rows.end(), [](const Row& r) { return !isEmptyRow(r); });
    if (firstRow == rows.end())
        throw Error(headerError());
    QList<int> kinds;
    for (const QString& header : firstRow->fields)
        kinds.append(columnKind(header));
    const bool hasName = kinds.contains(NameColumn);
    const bool hasNumber =
        std::any_of(kinds.begin(), kinds.end(), [](int k) { return k >= UntypedColumn; });
    if (!hasName || !hasNumber)
        throw Error(headerError());

    ContactFileResult result;
    for (auto row = firstRow + 1; row != rows.end(); ++row) {
        if (isEmptyRow(*row))
            continue;
        for (qsizetype f = kinds.size(); f < row->fields.size(); ++f) {
            if (!row->fields[f].isEmpty())
                throw Error(lineError(row->line, QStringLiteral("more fields than the first "
                                                                "line names.")));
        }
        ReadCard card;
        bool named = false;
        for (qsizetype f = 0; f < kinds.size() && f < row->fields.size(); ++f) {
            const QString& field = row->fields[f];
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
        return Failed(lineError(firstBadLine(content), QStringLiteral("the text is not valid "
                                                                      "UTF-8.")));
    try {
        return readRows(parseRows(*text));
    } catch (const Error& e) {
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
