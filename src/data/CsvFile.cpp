// CSV with a header line: a name column and number columns, read and written.

#include "data/ContactCard.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace telvoro {

using namespace contactfile;

namespace {

QString headerError() {
    return QStringLiteral("The first line must name the columns: Name, Home, Mobile, Office, "
                          "Other.");
}

// Numbers one row may give (a "Phone 1 - Value" field may list several).
constexpr qsizetype MaxRowNumbers = 1000;

// What starts a formula in a spreadsheet. Written with a leading "'" so it stays text; more
// quotes before it are kept as they are, so that every text reads back as it was.
bool startsFormula(QStringView text) {
    while (text.startsWith(u'\''))
        text = text.sliced(1);
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

QString protectedField(const QString& text) {
    return startsFormula(text) ? u'\'' + text : text;
}

QString unprotectedField(const QString& text) {
    return text.startsWith(u'\'') && startsFormula(text) ? text.sliced(1) : text;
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

// Fields are separated by commas (or semicolons) and rows by line ends (CRLF, LF or CR). A field in
// double quotes may hold commas, line ends and doubled quotes, with blanks allowed around the
// quotes; a line end inside one is kept as "\n". An unquoted field loses the blanks around it, and
// a quote inside it stands for itself. Rows are read one at a time, so a large file is never held
// twice.
class RowReader {
public:
    explicit RowReader(const QString& text) : text_(text) {}

    void setSeparator(QChar separator) { separator_ = separator; }

    // The separator the header uses: ";" when its first line holds more semicolons than
    // commas outside quotes, else ",".
    QChar firstLineSeparator() const {
        qsizetype commas = 0;
        qsizetype semicolons = 0;
        bool quoted = false;
        for (qsizetype i = 0; i < text_.size() && (quoted || !atLineEnd(i)); ++i) {
            if (text_[i] == u'"')
                quoted = !quoted;
            else if (!quoted && text_[i] == u',')
                ++commas;
            else if (!quoted && text_[i] == u';')
                ++semicolons;
        }
        return semicolons > commas ? u';' : u',';
    }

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
            if (i_ < text_.size() && text_[i_] == separator_) {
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
    bool atLineEnd(qsizetype i) const { return text_[i] == u'\n' || text_[i] == u'\r'; }
    bool atLineEnd() const { return atLineEnd(i_); }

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
            while (i_ < n && text_[i_] != separator_ && !atLineEnd())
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
        if (i_ < n && text_[i_] != separator_ && !atLineEnd())
            throw ReadError(
                LineError(line_, QStringLiteral("text after the closing quote of a field.")));
        return field;
    }

    const QString& text_;
    QChar separator_ = u',';
    qsizetype i_ = 0;
    int line_ = 1;
};

bool isEmptyRow(const Row& row) {
    return std::all_of(row.fields.begin(), row.fields.end(),
                       [](const QString& f) { return f.isEmpty(); });
}

// What a header names.
struct Column {
    enum Kind {
        Ignored,
        Name,       // the whole name
        NamePart,   // given, middle or family name, joined in that order
        Company,    // the name when there is no other
        Number,     // numbers of `type` (-1: of none of the four)
        Fax,        // fax numbers, not taken
        PhoneType,  // the type of the numbers in the "Phone N - Value" column of the same N
        PhoneValue, // numbers, typed by the "Phone N - Type" column of the same N
    };
    Kind kind = Ignored;
    int type = -1;     // Number: the ContactRecord::Type
    int part = 0;      // NamePart: 0 given, 1 middle, 2 family
    QString pair = {}; // PhoneType, PhoneValue: the N
};

// The type a type text names ("Mobile", "Work", "Home Phone 2"), -1 for none of the four.
int typeNamed(const QString& lower) {
    if (lower.contains(QLatin1String("mobile")) || lower.contains(QLatin1String("cell")))
        return ContactRecord::Mobile;
    if (lower.contains(QLatin1String("home")))
        return ContactRecord::Home;
    if (lower.contains(QLatin1String("work")) || lower.contains(QLatin1String("business")) ||
        lower.contains(QLatin1String("office")))
        return ContactRecord::Office;
    if (lower.contains(QLatin1String("other")))
        return ContactRecord::Other;
    return -1;
}

Column columnOf(const QString& header) {
    const QString h = header.simplified().toLower();
    auto is = [&](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return h == QLatin1String(name); });
    };
    if (is({"name", "full name", "display name"}))
        return {Column::Name};
    if (is({"first name", "given name"}))
        return {Column::NamePart, -1, 0};
    if (is({"middle name", "additional name"}))
        return {Column::NamePart, -1, 1};
    if (is({"last name", "family name", "surname"}))
        return {Column::NamePart, -1, 2};
    if (is({"company", "organization", "organisation", "organization 1 - name",
            "organization name"}))
        return {Column::Company};
    // "Phone 1 - Type" and "Phone 1 - Value", as address books export them.
    static const QRegularExpression paired(QStringLiteral("^phone (\\d+) - (type|label|value)$"));
    if (const QRegularExpressionMatch m = paired.match(h); m.hasMatch())
        return {m.captured(2) == QLatin1String("value") ? Column::PhoneValue : Column::PhoneType,
                -1, 0, m.captured(1)};
    if (h.contains(QLatin1String("fax")))
        return {Column::Fax};
    if (is({"home", "mobile", "cell", "office", "work", "other"}))
        return {Column::Number, typeNamed(h)};
    if (is({"phone", "number", "phone number"}))
        return {Column::Number, -1};
    // "Home Phone", "Business Phone 2", "Mobile Number", "Primary Phone", "Car Phone".
    static const QRegularExpression phone(QStringLiteral("^(.+) (phone|number)( \\d+)?$"));
    if (const QRegularExpressionMatch m = phone.match(h); m.hasMatch())
        return {Column::Number, typeNamed(m.captured(1))};
    return {};
}

// Google-style type texts: "Mobile", "Work Fax", "* Home" (the star marks the primary one).
ReadNumber typedNumber(const QString& number, const QString& typeText) {
    QString type = typeText.simplified().toLower();
    ReadNumber n{number, -1, 0};
    if (type.startsWith(u'*')) {
        n.preferRank = 1;
        type = type.sliced(1).trimmed();
    }
    n.fax = type.contains(QLatin1String("fax"));
    n.type = typeNamed(type);
    return n;
}

// One field may list several numbers, joined with " ::: ".
QStringList numbersIn(const QString& field) {
    QStringList numbers = field.split(QLatin1String(":::"));
    for (QString& n : numbers)
        n = n.trimmed();
    return numbers;
}

void addNumbers(ReadCard& card, const QString& field, const QString& typeText, int line, bool typed,
                int type, bool fax) {
    for (const QString& number : numbersIn(field)) {
        if (number.isEmpty())
            continue;
        if (card.numbers.size() == MaxRowNumbers)
            throw ReadError(
                LineError(line, QStringLiteral("more than %1 numbers.").arg(MaxRowNumbers)));
        ReadNumber n = typed ? typedNumber(number, typeText) : ReadNumber{number, type, 0};
        n.fax = n.fax || fax;
        card.numbers.append(n);
    }
}

ContactFileResult readRows(RowReader& rows) {
    Row row;
    bool found = false;
    while (!found && rows.next(row))
        found = !isEmptyRow(row);
    if (!found)
        throw ReadError(headerError());
    QList<Column> columns;
    for (const QString& header : row.fields)
        columns.append(columnOf(header));
    auto any = [&columns](std::initializer_list<Column::Kind> kinds) {
        return std::any_of(columns.begin(), columns.end(), [&](const Column& c) {
            return std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end();
        });
    };
    if (!any({Column::Name, Column::NamePart}) || !any({Column::Number, Column::PhoneValue}))
        throw ReadError(headerError());
    // The type column of each "Phone N - Value" column.
    QHash<QString, qsizetype> typeColumn;
    for (qsizetype f = 0; f < columns.size(); ++f) {
        if (columns[f].kind == Column::PhoneType)
            typeColumn.insert(columns[f].pair, f);
    }

    ContactFileResult result;
    while (rows.next(row)) {
        if (isEmptyRow(row))
            continue;
        for (qsizetype f = columns.size(); f < row.fields.size(); ++f) {
            if (!row.fields[f].isEmpty())
                throw ReadError(LineError(row.line, QStringLiteral("more fields than the first "
                                                                   "line names.")));
        }
        for (QString& field : row.fields)
            field = unprotectedField(field);
        ReadCard card;
        bool named = false;
        QStringList parts(3);
        QString company;
        for (qsizetype f = 0; f < columns.size() && f < row.fields.size(); ++f) {
            const QString& field = row.fields[f];
            const Column& column = columns[f];
            switch (column.kind) {
            case Column::Name:
                if (!named)
                    card.name = field;
                named = true;
                break;
            case Column::NamePart:
                if (parts[column.part].isEmpty())
                    parts[column.part] = field.trimmed();
                break;
            case Column::Company:
                if (company.isEmpty())
                    company = field.trimmed();
                break;
            case Column::Number:
            case Column::Fax:
                addNumbers(card, field, {}, row.line, false, column.type,
                           column.kind == Column::Fax);
                break;
            case Column::PhoneValue: {
                const qsizetype t = typeColumn.value(column.pair, -1);
                addNumbers(card, field, t >= 0 ? row.fields.value(t) : QString(), row.line, true,
                           -1, false);
                break;
            }
            case Column::PhoneType:
            case Column::Ignored:
                break;
            }
        }
        if (card.name.trimmed().isEmpty()) {
            parts.removeAll(QString());
            card.name = parts.join(u' ');
        }
        if (card.name.trimmed().isEmpty())
            card.name = company;
        AddCard(result, card);
    }
    return result;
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
    // A file that is not UTF-8 is most likely in the Windows code page spreadsheets write.
    const std::optional<QString> utf8 = DecodeUtf8(content);
    const QString text = utf8 ? *utf8 : DecodeWindows1252(content);
    try {
        RowReader rows(text);
        rows.setSeparator(rows.firstLineSeparator());
        ContactFileResult result = readRows(rows);
        result.readAsWindows1252 = !utf8;
        return result;
    } catch (const ReadError& e) {
        return Failed(e.text());
    }
}

QByteArray ContactFile::writeCsv(const QList<ContactRecord>& contacts) {
    QString out = QStringLiteral("Name,Home,Mobile,Office,Other\r\n");
    for (const ContactRecord& c : contacts) {
        out += csvField(protectedField(c.name));
        for (const QString& number : c.numbers)
            out += u',' + csvField(protectedField(number));
        out += QLatin1String("\r\n");
    }
    return out.toUtf8();
}

} // namespace telvoro
