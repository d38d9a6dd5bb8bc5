// vCard reading (2.1, 3.0, 4.0: the properties a phone book needs) and writing (3.0).

#include "data/ContactCard.h"

#include <QStringDecoder>

namespace telvoro {

using namespace contactfile;

namespace {

constexpr qsizetype MaxCardLines = 1000;
// What one logical line may hold in memory. Names and numbers are far shorter; longer lines
// (photos, sounds, keys) are passed over without being kept whole or decoded.
constexpr qsizetype MaxLineBytes = 64 * 1024;
// What the names and numbers of one card may hold together, before they are parsed.
constexpr qsizetype MaxCardBytes = 256 * 1024;

struct Line {
    QByteArray text; // its first MaxLineBytes
    int number;      // the physical line where it begins, from 1
    // Whether more than MaxLineBytes came; the rest is not kept.
    bool tooLong = false;
    // Whether the last physical part ends with "=" (a quoted-printable soft line break).
    bool endsWithEquals = false;
    // Whether its value is quoted-printable: known once its colon has been read.
    std::optional<bool> quotedPrintable = std::nullopt;

    void append(QByteArrayView part) {
        if (!tooLong && text.size() + part.size() <= MaxLineBytes) {
            text += part;
        } else if (!tooLong) {
            text += part.first(MaxLineBytes - text.size());
            tooLong = true;
        }
        if (!part.isEmpty())
            endsWithEquals = part.endsWith('=');
    }
};

struct Param {
    QByteArray key;           // upper case
    QList<QByteArray> values; // quotes removed
};

struct Property {
    QByteArray name; // upper case, group prefix removed
    QList<Param> params;
    QByteArray value;
    int line;

    QList<QByteArray> paramValues(const char* key) const {
        QList<QByteArray> all;
        for (const Param& p : params) {
            if (p.key == key)
                all += p.values;
        }
        return all;
    }
    QByteArray param(const char* key) const {
        const QList<QByteArray> all = paramValues(key);
        return all.isEmpty() ? QByteArray() : all.first();
    }
};

// Looked at once per line: the part before the colon no longer changes after it is read.
bool isQuotedPrintable(Line& line) {
    if (!line.quotedPrintable) {
        const qsizetype colon = line.text.indexOf(':');
        if (colon < 0)
            return false;
        line.quotedPrintable = line.text.left(colon).toUpper().contains("QUOTED-PRINTABLE");
    }
    return *line.quotedPrintable;
}

// Physical lines end with CRLF, LF or CR. A line that begins with a space or a tab continues
// the one before (folding); a quoted-printable value that ends with "=" continues on the next
// line (its soft line break). Blank lines are dropped. Lines are read one at a time, so a large
// file is never held twice.
class LineReader {
public:
    explicit LineReader(QByteArrayView data) : data_(data) {}

    // The next logical line; false at the end of the data.
    bool next(Line& line) {
        while (pos_ < data_.size()) {
            const QByteArrayView physical = nextPhysical();
            if (current_ && !physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t')) {
                current_->append(physical.sliced(1));
                continue;
            }
            if (current_ && current_->endsWithEquals && isQuotedPrintable(*current_)) {
                if (!current_->tooLong)
                    current_->text.chop(1);
                current_->append(physical);
                continue;
            }
            std::optional<Line> done = std::move(current_);
            current_.reset();
            if (!IsBlank(physical)) {
                current_ = Line{QByteArray(), number_};
                current_->append(physical);
            }
            if (done) {
                line = std::move(*done);
                return true;
            }
        }
        if (!current_)
            return false;
        line = std::move(*current_);
        current_.reset();
        return true;
    }

private:
    QByteArrayView nextPhysical() {
        qsizetype end = pos_;
        while (end < data_.size() && data_[end] != '\n' && data_[end] != '\r')
            ++end;
        const QByteArrayView physical = data_.sliced(pos_, end - pos_);
        pos_ = end;
        if (pos_ < data_.size() && data_[pos_] == '\r')
            ++pos_;
        if (pos_ < data_.size() && data_[pos_] == '\n')
            ++pos_;
        ++number_;
        return physical;
    }

    QByteArrayView data_;
    qsizetype pos_ = 0;
    int number_ = 0;
    std::optional<Line> current_;
};

// The property's name, upper case, without its group ("item1.TEL" is TEL).
QByteArray propertyName(const QByteArray& line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    const QByteArray name = line.first(end).trimmed().toUpper();
    return name.sliced(name.lastIndexOf('.') + 1);
}

bool isKept(const QByteArray& name) {
    return name == "FN" || name == "N" || name == "ORG" || name == "TEL" || name == "VERSION" ||
           name == "BEGIN" || name == "END";
}

// Splits at `separator` outside double quotes.
QList<QByteArray> splitOutsideQuotes(const QByteArray& text, char separator) {
    QList<QByteArray> parts;
    QByteArray part;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.append(part);
    return parts;
}

QByteArray unquoted(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.sliced(1, value.size() - 2);
    return value;
}

// Encodings that vCard 2.1 writes as a bare parameter; every other bare word is a type.
bool isBareEncoding(const QByteArray& upper) {
    return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT";
}

Property parseProperty(const Line& line) {
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        if (line.text[i] == '"')
            quoted = !quoted;
        else if (line.text[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon < 0)
        throw ReadError(LineError(line.number, QStringLiteral("a line of the card has no colon.")));

    Property property;
    property.line = line.number;
    property.value = line.text.sliced(colon + 1);
    const QList<QByteArray> parts = splitOutsideQuotes(line.text.left(colon), ';');
    property.name = propertyName(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        const qsizetype eq = part.indexOf('=');
        Param param;
        if (eq < 0) {
            const QByteArray word = part.trimmed().toUpper();
            param.key =
                isBareEncoding(word) ? QByteArrayLiteral("ENCODING") : QByteArrayLiteral("TYPE");
            param.values.append(word);
        } else {
            param.key = part.left(eq).trimmed().toUpper();
            for (const QByteArray& v : splitOutsideQuotes(part.sliced(eq + 1), ',')) {
                // A quoted type list ("voice,cell") is a list all the same.
                if (param.key == "TYPE")
                    param.values += unquoted(v).split(',');
                else
                    param.values.append(unquoted(v));
            }
        }
        property.params.append(param);
    }
    return property;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "=XX" is one byte; anything else, a broken escape included, stands for itself.
QByteArray decodeQuotedPrintable(const QByteArray& value) {
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '=' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 &&
            hexDigit(value[i + 2]) >= 0) {
            bytes += static_cast<char>(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
            i += 2;
        } else {
            bytes += value[i];
        }
    }
    return bytes;
}

QString charsetText(const Property& p, bool& windows1252) {
    QByteArray bytes = p.value;
    const QByteArray encoding = p.param("ENCODING").toUpper();
    if (encoding == "QUOTED-PRINTABLE")
        bytes = decodeQuotedPrintable(bytes);
    else if (encoding == "B" || encoding == "BASE64")
        bytes = QByteArray::fromBase64(bytes);

    const QByteArray charset = p.param("CHARSET");
    const QByteArray upper = charset.toUpper();
    if (charset.isEmpty() || upper == "UTF-8" || upper == "UTF8") {
        std::optional<QString> text = DecodeUtf8(bytes);
        // Older phones write their own code page and do not say so.
        if (!text && charset.isEmpty()) {
            windows1252 = true;
            return DecodeWindows1252(bytes);
        }
        if (!text)
            throw ReadError(LineError(p.line, QStringLiteral("the text is not valid UTF-8.")));
        return *text;
    }
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless |
                                                    QStringDecoder::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        throw ReadError(LineError(
            p.line,
            QStringLiteral("unknown character set \"%1\".").arg(QString::fromLatin1(charset))));
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw ReadError(LineError(p.line, QStringLiteral("the text does not match its character "
                                                         "set \"%1\".")
                                              .arg(QString::fromLatin1(charset))));
    return text;
}

// The property's value as text: transfer encoding undone, then the character set decoded.
// Line ends that the encoding carried (=0D=0A) become "\n", as an escaped one does.
QString decodedText(const Property& p, bool& windows1252) {
    QString text = charsetText(p, windows1252);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// Structured text: components at unescaped ";", their values at unescaped ",", with the
// backslash escapes (\n, \\, \, \; \:) undone.
QList<QStringList> components(const QString& text) {
    QList<QStringList> result{QStringList{QString()}};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            if (next == u'n' || next == u'N')
                result.last().last() += u'\n';
            else if (next == u'\\' || next == u',' || next == u';' || next == u':')
                result.last().last() += next;
            else
                result.last().last() += QString(c) + next;
        } else if (c == u';') {
            result.append(QStringList{QString()});
        } else if (c == u',') {
            result.last().append(QString());
        } else {
            result.last().last() += c;
        }
    }
    return result;
}

QString unescaped(const QString& text) {
    QStringList parts;
    for (const QStringList& component : components(text))
        parts.append(component.join(u','));
    return parts.join(u';');
}

// "Prefix Given Additional Family Suffix", leaving out what is empty.
QString nameFromN(const QString& text) {
    const QList<QStringList> n = components(text);
    QStringList words;
    for (int index : {3, 1, 2, 0, 4}) {
        if (index < n.size()) {
            for (const QString& value : n[index]) {
                if (!value.trimmed().isEmpty())
                    words.append(value.trimmed());
            }
        }
    }
    return words.join(u' ');
}

int typeOf(const QList<QByteArray>& types) {
    auto has = [&](std::initializer_list<const char*> names) {
        for (const QByteArray& t : types) {
            for (const char* name : names) {
                if (t.compare(name, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
        return false;
    };
    if (has({"cell", "mobile", "iphone"}))
        return ContactRecord::Mobile;
    if (has({"work"}))
        return ContactRecord::Office;
    if (has({"home"}))
        return ContactRecord::Home;
    if (has({"other"}))
        return ContactRecord::Other;
    return -1;
}

ReadNumber readTel(const Property& tel, bool version4, bool& windows1252) {
    ReadNumber number;
    const QByteArray valueType = tel.param("VALUE").toLower();
    number.number = unescaped(decodedText(tel, windows1252));
    // A vCard 4.0 number is often a tel: address.
    if ((valueType == "uri" || version4) &&
        number.number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
        number.number = number.number.sliced(4);

    const QList<QByteArray> types = tel.paramValues("TYPE");
    number.type = typeOf(types);
    auto has = [&types](const char* name) {
        return std::any_of(types.begin(), types.end(), [name](const QByteArray& t) {
            return t.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    number.fax = has("fax") && !has("voice") && !has("cell");
    for (const QByteArray& t : types) {
        if (t.compare("pref", Qt::CaseInsensitive) == 0)
            number.preferRank = 1;
    }
    bool isNumber = false;
    const int rank = tel.param("PREF").trimmed().toInt(&isNumber);
    if (isNumber && rank > 0)
        number.preferRank = rank;
    return number;
}

ReadCard readCard(const QList<Property>& properties, bool& windows1252) {
    bool version4 = false;
    for (const Property& p : properties) {
        if (p.name == "VERSION")
            version4 = p.value.trimmed().startsWith('4');
    }
    ReadCard card;
    // The name: FN, else N, else the organisation.
    for (const char* source : {"FN", "N", "ORG"}) {
        for (const Property& p : properties) {
            if (p.name != source)
                continue;
            const QString text = decodedText(p, windows1252);
            if (p.name == "FN")
                card.name = unescaped(text);
            else if (p.name == "N")
                card.name = nameFromN(text);
            else
                card.name = components(text).first().join(u',');
            if (!card.name.trimmed().isEmpty())
                break;
        }
        if (!card.name.trimmed().isEmpty())
            break;
    }
    for (const Property& p : properties) {
        if (p.name == "TEL")
            card.numbers.append(readTel(p, version4, windows1252));
    }
    return card;
}

bool isMarker(const Property& p, const char* name) {
    return p.name == name && p.params.isEmpty() &&
           p.value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0;
}

ContactFileResult readCards(QByteArrayView data) {
    LineReader lines(data);
    ContactFileResult result;
    int cardBegin = 0; // the line of the open card's BEGIN, 0 outside a card
    bool seenCard = false;
    QList<Property> card;
    qsizetype cardBytes = 0;
    Line line;
    while (lines.next(line)) {
        if (!cardBegin) {
            // Outside a card only BEGIN:VCARD may stand.
            const bool begins =
                line.text.trimmed().compare("BEGIN:VCARD", Qt::CaseInsensitive) == 0;
            if (!begins && !seenCard)
                throw ReadError(QStringLiteral("This is not a vCard file: it does not begin with "
                                               "BEGIN:VCARD."));
            if (!begins) {
                const bool ends =
                    line.text.trimmed().compare("END:VCARD", Qt::CaseInsensitive) == 0;
                throw ReadError(LineError(line.number, ends ? QStringLiteral("END:VCARD without a "
                                                                             "card before it.")
                                                            : QStringLiteral("text outside a card "
                                                                             "(a card begins with "
                                                                             "BEGIN:VCARD).")));
            }
            cardBegin = line.number;
            seenCard = true;
            card.clear();
            cardBytes = 0;
            continue;
        }
        if (!line.tooLong && !line.text.contains(':'))
            throw ReadError(
                LineError(line.number, QStringLiteral("a line of the card has no colon.")));
        // Only what makes a contact is kept, and only so much of it; the rest is not parsed.
        if (!isKept(propertyName(line.text)))
            continue;
        if (line.tooLong)
            throw ReadError(LineError(line.number, QStringLiteral("a name or number is longer "
                                                                  "than %1 bytes.")
                                                       .arg(MaxLineBytes)));
        cardBytes += line.text.size();
        if (cardBytes > MaxCardBytes)
            throw ReadError(LineError(cardBegin, QStringLiteral("the names and numbers of the card "
                                                                "that begins here are larger than "
                                                                "%1 bytes.")
                                                     .arg(MaxCardBytes)));
        const Property property = parseProperty(line);
        if (isMarker(property, "BEGIN"))
            throw ReadError(LineError(line.number, QStringLiteral("a card begins before the "
                                                                  "previous one ends.")));
        if (isMarker(property, "END")) {
            AddCard(result, readCard(card, result.readAsWindows1252));
            cardBegin = 0;
            continue;
        }
        if (property.name != "BEGIN" && property.name != "END") {
            if (card.size() == MaxCardLines)
                throw ReadError(LineError(cardBegin, QStringLiteral("the card that begins here "
                                                                    "has more than %1 names and "
                                                                    "numbers.")
                                                         .arg(MaxCardLines)));
            card.append(property);
        }
    }
    if (cardBegin)
        throw ReadError(LineError(cardBegin, QStringLiteral("the card that begins here does not "
                                                            "end (END:VCARD is missing); the file "
                                                            "may be cut short.")));
    return result;
}

// Backslash escapes of a text value; "," and ";" too, so one reader serves every property.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u',' || c == u';')
            out += u'\\';
        if (c == u'\n')
            out += QLatin1String("\\n");
        else
            out += c;
    }
    return out;
}

// Lines longer than 75 bytes continue on the next line after one space, cut between UTF-8
// characters, never inside one.
void appendFolded(QByteArray& out, const QByteArray& line) {
    constexpr qsizetype limit = 75;
    qsizetype start = 0;
    qsizetype room = limit;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.sliced(start, cut - start);
        out += "\r\n ";
        start = cut;
        room = limit - 1;
    }
    out += line.sliced(start);
    out += "\r\n";
}

} // namespace

ContactFileResult ContactFile::readVCard(const QByteArray& data) {
    const QByteArrayView content = WithoutBom(data);
    if (IsBlank(content))
        return Failed(QStringLiteral("The file is empty."));
    try {
        return readCards(content);
    } catch (const ReadError& e) {
        return Failed(e.text());
    }
}

QByteArray ContactFile::writeVCard(const QList<ContactRecord>& contacts) {
    static const char* const typeNames[ContactRecord::TypeCount] = {"HOME", "CELL", "WORK",
                                                                    "OTHER"};
    QByteArray out;
    for (const ContactRecord& c : contacts) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        const QByteArray name = escaped(c.name).toUtf8();
        appendFolded(out, "FN:" + name);
        // The whole name as the given name: every reader shows it as written.
        appendFolded(out, "N:;" + name + ";;;");
        for (int type = 0; type < ContactRecord::TypeCount; ++type) {
            if (c.numbers[type].isEmpty())
                continue;
            QByteArray line = QByteArray("TEL;TYPE=") + typeNames[type];
            if (c.preferred == type)
                line += ",PREF";
            appendFolded(out, line + ':' + escaped(c.numbers[type]).toUtf8());
        }
        out += "END:VCARD\r\n";
    }
    return out;
}

} // namespace telvoro
