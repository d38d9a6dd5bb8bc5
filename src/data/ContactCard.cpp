#include "data/ContactCard.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace telvoro {

bool ContactRecord::hasNumbers() const {
    for (const QString& n : numbers) {
        if (!n.isEmpty())
            return true;
    }
    return false;
}

static QString counted(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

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
    return text;
}

ContactFileResult ContactFile::read(const QByteArray& data, Format format) {
    return format == Format::VCard ? readVCard(data) : readCsv(data);
}

QByteArray ContactFile::write(const QList<ContactRecord>& contacts, Format format) {
    return format == Format::VCard ? writeVCard(contacts) : writeCsv(contacts);
}

std::optional<ContactFile::Format> ContactFile::detectFormat(const QString& fileName,
                                                             const QByteArray& head) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return Format::VCard;
    if (suffix == QLatin1String("csv"))
        return Format::Csv;
    const QByteArray start = contactfile::WithoutBom(head).toByteArray().trimmed().left(11);
    if (start.toUpper() == "BEGIN:VCARD")
        return Format::VCard;
    return std::nullopt;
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

std::optional<QString> DecodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QByteArrayView WithoutBom(QByteArrayView data) {
    if (data.startsWith("\xEF\xBB\xBF"))
        return data.sliced(3);
    return data;
}

bool IsBlank(QByteArrayView data) {
    for (char c : data) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

namespace {

struct Distinct {
    const ReadNumber* number;
    int rank;
    int slot = -1;
};

} // namespace

void AddCard(ContactFileResult& result, const ReadCard& card) {
    // The same number given twice (one card often lists it as both "cell" and "pref") takes
    // one type, with the better of its preference ranks.
    QList<Distinct> distinct;
    QHash<QString, qsizetype> seen;
    for (const ReadNumber& n : card.numbers) {
        if (n.number.trimmed().isEmpty())
            continue;
        const auto same = seen.constFind(n.number);
        if (same == seen.cend()) {
            seen.insert(n.number, distinct.size());
            distinct.append({&n, n.preferRank});
            continue;
        }
        Distinct& first = distinct[*same];
        if (n.preferRank > 0 && (first.rank == 0 || n.preferRank < first.rank))
            first.rank = n.preferRank;
    }

    ContactRecord record;
    // Own types first, so a number that names a type is not pushed aside by an earlier
    // overflow; then the rest into the free types, Other first.
    for (Distinct& d : distinct) {
        const int wanted = d.number->type >= 0 ? d.number->type : ContactRecord::Other;
        if (record.numbers[wanted].isEmpty()) {
            record.numbers[wanted] = d.number->number;
            d.slot = wanted;
        }
    }
    static constexpr int freeOrder[] = {ContactRecord::Other, ContactRecord::Home,
                                        ContactRecord::Mobile, ContactRecord::Office};
    for (Distinct& d : distinct) {
        if (d.slot >= 0)
            continue;
        for (int type : freeOrder) {
            if (record.numbers[type].isEmpty()) {
                record.numbers[type] = d.number->number;
                d.slot = type;
                break;
            }
        }
        if (d.slot < 0)
            ++result.numbersSkipped;
    }

    int bestRank = 0;
    for (const Distinct& d : distinct) {
        if (d.slot >= 0 && d.rank > 0 && (bestRank == 0 || d.rank < bestRank)) {
            bestRank = d.rank;
            record.preferred = d.slot;
        }
    }

    record.name = card.name;
    if (record.name.trimmed().isEmpty()) {
        if (distinct.isEmpty()) {
            ++result.emptySkipped;
            return;
        }
        // The first number always finds its own type free.
        record.name = distinct.first().number->number;
        ++result.namedByNumber;
    }
    if (result.contacts.size() == ContactFile::MaxContacts)
        throw ReadError(
            QStringLiteral("The file holds more than %1 contacts.").arg(ContactFile::MaxContacts));
    if (!record.hasNumbers())
        ++result.withoutNumbers;
    result.contacts.append(std::move(record));
}

} // namespace contactfile
} // namespace telvoro
