/*
 * Helpers shared by the contact-file readers and writers: the user-facing summary, format dispatch
 * and detection, cutting a typed number down to its dialable form, byte decoding, and AddCard,
 * which turns one read card into a ContactRecord. AddCard calls dialable on each number, drops
 * duplicates, then places the distinct numbers on the four types in two passes. It adds to the
 * counters in the shared ContactFileResult as it goes. The last thing it does is append the
 * record.
 */
#include "data/ContactCard.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>

namespace telvoro {

bool ContactRecord::hasNumbers() const {
    for (const QString& n : numbers) {
        if (!n.isEmpty())
            return true;
    }
    return false;
}

// Only exactly 1 takes the singular, so 0 reads "0 contacts".
static QString counted(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// The contact count always appears, even at zero; each other clause is appended only when its
// count is positive, in this fixed order, e.g. 120 contacts and 3 skipped numbers give "Imported
// 120 contacts, 3 numbers skipped".
QString ContactFileResult::summaryText() const {
    QString text = QStringLiteral("Imported ") + counted(contacts.size(), "contact", "contacts");
    if (numbersSkipped > 0)
        text += QStringLiteral(", ") + counted(numbersSkipped, "number", "numbers") +
                QStringLiteral(" skipped");
    if (namedByNumber > 0)
        text += QStringLiteral(", %1 named after their number").arg(namedByNumber);
    if (withoutNumbers > 0)
        text += QStringLiteral(", %1 without a number").arg(withoutNumbers);
    if (emptySkipped > 0)
        text += QStringLiteral(", ") + counted(emptySkipped, "empty card", "empty cards") +
                QStringLiteral(" left out");
    if (faxesSkipped > 0)
        text += QStringLiteral(", ") + counted(faxesSkipped, "fax number", "fax numbers") +
                QStringLiteral(" left out");
    if (notDialable > 0)
        text += QStringLiteral(", ") +
                counted(notDialable, "number that cannot be dialled",
                        "numbers that cannot be dialled") +
                QStringLiteral(" left out");
    if (extensionsDropped > 0)
        text += QStringLiteral(", ") + counted(extensionsDropped, "extension", "extensions") +
                QStringLiteral(" left off (the number dials the main line)");
    if (readAsWindows1252)
        text += QStringLiteral(", text that is not UTF-8 read as Windows-1252");
    return text;
}

// Any format other than VCard goes to the CSV reader.
ContactFileResult ContactFile::read(const QByteArray& data, Format format) {
    return format == Format::VCard ? readVCard(data) : readCsv(data);
}

QByteArray ContactFile::write(const QList<ContactRecord>& contacts, Format format) {
    return format == Format::VCard ? writeVCard(contacts) : writeCsv(contacts);
}

// The suffix, compared in lower case, wins over the content: a .csv file holding a vCard is read
// as CSV; only an unknown suffix makes the head count.
std::optional<ContactFile::Format> ContactFile::detectFormat(const QString& fileName,
                                                             const QByteArray& head) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return Format::VCard;
    if (suffix == QLatin1String("csv"))
        return Format::Csv;
    // 11 is the length of "BEGIN:VCARD"; leading blanks and a UTF-8 byte order mark are skipped
    // first, and the comparison ignores case.
    const QByteArray start = contactfile::WithoutBom(head).toByteArray().trimmed().left(11);
    if (start.toUpper() == "BEGIN:VCARD")
        return Format::VCard;
    return std::nullopt;
}

namespace {

// The whole run of letters must match, so "ext." matches through its "ext" and the "." is left in
// the extension text, where keyed drops it.
bool isExtensionWord(const QString& word) {
    const QString w = word.toLower();
    return w == QLatin1String("x") || w == QLatin1String("ext") || w == QLatin1String("extn") ||
           w == QLatin1String("extension");
}

// The digits, "*" and "#" of `text` (any script's decimal digits as ASCII), with a leading
// "+" when `plus` and one comes before the first digit; letters make it nothing unless
// `skipLetters`.
std::optional<QString> keyed(QStringView text, bool plus, bool skipLetters = false) {
    // Digits are mapped through digitValue, so other scripts' decimal digits become ASCII; blanks
    // and punctuation are dropped silently. Example: "+1 (650) 555-0100" gives "+16505550100".
    QString out;
    bool seenPlus = false;
    for (QChar c : text) {
        if (c.isDigit())
            out += QChar(u'0' + c.digitValue());
        else if (c == u'*' || c == u'#')
            out += c;
        else if (c == u'+' && plus && out.isEmpty())
            seenPlus = true;
        else if (c.isLetter() && !skipLetters)
            return std::nullopt;
    }
    return seenPlus ? u'+' + out : out;
}

} // namespace

QString ContactFile::dialable(const QString& text, QString* extension) {
    QStringView main = QStringView(text).trimmed();
    QStringView rest;
    // Only the last ext= parameter is kept; every other parameter is discarded with everything
    // after the first ";".
    if (main.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) {
        // A tel: address: the number, then ";name=value" parameters, ext among them.
        main = main.sliced(4);
        const qsizetype semicolon = main.indexOf(u';');
        if (semicolon >= 0) {
            for (QStringView param : main.sliced(semicolon + 1).split(u';')) {
                if (param.startsWith(QLatin1String("ext="), Qt::CaseInsensitive))
                    rest = param.sliced(4);
            }
            main = main.first(semicolon);
        }
    } else {
        // The first pause, or the first run of letters, ends the scan; everything before it is
        // digits or punctuation.
        for (qsizetype i = 0; i < main.size(); ++i) {
            if (main[i] == u',' || main[i] == u';') {
                rest = main.sliced(i + 1);
                main = main.first(i);
                break;
            }
            if (!main[i].isLetter())
                continue;
            qsizetype end = i;
            while (end < main.size() && main[end].isLetter())
                ++end;
            // Leaving `main` whole lets keyed see the letters and return nothing, e.g.
            // "1-800-FLOWERS".
            if (!isExtensionWord(main.sliced(i, end - i).toString()))
                break; // letters: not dialable, found below
            rest = main.sliced(end);
            main = main.first(i);
            break;
        }
    }
    // A "+" or "*#" alone holds no digit and so is not dialable.
    const std::optional<QString> number = keyed(main, true);
    const bool hasDigit = number && std::any_of(number->cbegin(), number->cend(),
                                                [](QChar c) { return c.isDigit(); });
    if (extension)
        *extension = hasDigit ? *keyed(rest, false, true) : QString();
    return hasDigit ? *number : QString();
}

namespace contactfile {

QString LineError(int line, const QString& what) {
    return QStringLiteral("Line %1: %2").arg(line).arg(what);
}

ContactFileResult Failed(const QString& error) {
    ContactFileResult result;
    result.error = error;
    return result;
}

// The whole view is decoded in one call, so one invalid sequence anywhere rejects all of it.
std::optional<QString> DecodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Only bytes 0x80 to 0x9F go through the table; a zero entry, and every other byte, maps to the
// code point of the same value. One character per byte lets the text be sized once and filled in
// place.
QString DecodeWindows1252(QByteArrayView bytes) {
    // 0x80 to 0x9F; 0 where the byte is unused and stands for itself.
    static constexpr char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 && high[u - 0x80] ? high[u - 0x80] : char16_t(u));
    }
    return text;
}

QByteArrayView WithoutBom(QByteArrayView data) {
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.sliced(3);
    return data;
}

// Empty data counts as blank; only ASCII space, tab, CR and LF are allowed.
bool IsBlank(QByteArrayView data) {
    for (char c : data) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

namespace {

// `number` indexes `dialled`, which grows in step with the list of Distinct; type -1 means none
// given; rank 0 means not preferred; slot is the type the number landed on, or -1.
struct Distinct {
    qsizetype number; // index into the dialled numbers
    int type;
    int rank;
    int slot = -1;
};

} // namespace

void AddCard(ContactFileResult& result, const ReadCard& card) {
    // Numbers are compared and kept in their dialable form. The same number given twice (one
    // card often lists it as both "cell" and "pref") takes one type, with the better of its
    // preference ranks.
    QList<Distinct> distinct;
    QList<QString> dialled;
    QHash<QString, qsizetype> seen;
    for (const ReadNumber& n : card.numbers) {
        // Blank values are dropped without being counted anywhere.
        if (n.number.trimmed().isEmpty())
            continue;
        // Faxes are checked before dialability, so a fax that cannot be dialled counts only as a
        // fax.
        if (n.fax) {
            ++result.faxesSkipped;
            continue;
        }
        QString extension;
        QString number = ContactFile::dialable(n.number, &extension);
        if (number.isEmpty()) {
            ++result.notDialable;
            continue;
        }
        // Counted per occurrence, before the duplicate check, so a repeated number with an
        // extension counts twice.
        if (!extension.isEmpty())
            ++result.extensionsDropped;
        // Duplicates are compared in dialable form: "650 555 0100" and "650-555-0100" are one
        // number, but "+1650…" and "1650…" are two.
        const auto same = seen.constFind(number);
        if (same == seen.cend()) {
            seen.insert(number, distinct.size());
            distinct.append({distinct.size(), n.type, n.preferRank});
            dialled.append(std::move(number));
            continue;
        }
        Distinct& first = distinct[*same];
        // A later copy's type is ignored; only a better rank is taken, e.g. 0 then 2 gives 2, 2
        // then 1 gives 1.
        if (n.preferRank > 0 && (first.rank == 0 || n.preferRank < first.rank))
            first.rank = n.preferRank;
    }

    ContactRecord record;
    // Own types first, so a number that names a type is not pushed aside by an earlier
    // overflow; then the rest into the free types, Other first.
    for (Distinct& d : distinct) {
        // When two numbers want the same type, the earlier one in card order gets it.
        const int wanted = d.type >= 0 ? d.type : ContactRecord::Other;
        if (record.numbers[wanted].isEmpty()) {
            record.numbers[wanted] = dialled[d.number];
            d.slot = wanted;
        }
    }
    static constexpr int freeOrder[] = {ContactRecord::Other, ContactRecord::Home,
                                        ContactRecord::Mobile, ContactRecord::Office};
    // Five distinct numbers all typed Mobile land on Mobile, Other, Home and Office; the fifth is
    // counted as skipped.
    for (Distinct& d : distinct) {
        if (d.slot >= 0)
            continue;
        for (int type : freeOrder) {
            if (record.numbers[type].isEmpty()) {
                record.numbers[type] = dialled[d.number];
                d.slot = type;
                break;
            }
        }
        if (d.slot < 0)
            ++result.numbersSkipped;
    }

    // The strict comparison lets the earlier number win a tie; a skipped number is never made the
    // default, and with no rank at all preferred stays -1.
    int bestRank = 0;
    for (const Distinct& d : distinct) {
        if (d.slot >= 0 && d.rank > 0 && (bestRank == 0 || d.rank < bestRank)) {
            bestRank = d.rank;
            record.preferred = d.slot;
        }
    }

    record.name = card.name;
    if (record.name.trimmed().isEmpty()) {
        // No name and no distinct number (all blank, fax or not dialable): the card is dropped,
        // though its faxes and undialable numbers were already counted.
        if (distinct.isEmpty()) {
            ++result.emptySkipped;
            return;
        }
        // The first number always finds its own type free.
        record.name = dialled.first();
        ++result.namedByNumber;
    }
    // Checked only just before appending, so exactly MaxContacts contacts are accepted; dropped
    // empty cards do not count toward the bound.
    if (result.contacts.size() == ContactFile::MaxContacts)
        throw ReadError(
            QStringLiteral("The file holds more than %1 contacts.").arg(ContactFile::MaxContacts));
    if (!record.hasNumbers())
        ++result.withoutNumbers;
    result.contacts.append(std::move(record));
}

} // namespace contactfile
} // namespace telvoro
