#include "data/ContactImport.h"

#include "data/Database.h"
#include "data/PhoneBook.h"
#include "data/RowSet.h"
#include "shell/Failure.h"

#include <QHash>
#include <QRandomGenerator>
#include <QVariant>

namespace telvoro {
namespace {

const QString CName = QStringLiteral("CName");
const QString DefaultNum = QStringLiteral("DefaultNum");
const QString Ran = QStringLiteral("Ran");

// ContactRecord's types are the phone book's, one lower.
NumberType typeOf(int recordType) {
    return static_cast<NumberType>(recordType + 1);
}

QString column(int recordType) {
    return NumberTypes::Column(typeOf(recordType));
}

// The name as the phone book compares it: each character's simple case folding, as
// RowSet::LocateName does, so that equal keys are names it takes for one another.
QString nameKey(const QString& name) {
    QList<uint> characters = name.toUcs4();
    for (uint& c : characters)
        c = QChar::toCaseFolded(c);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                             characters.size());
}

// The form the phone book stores a number in, as a number edited on the contact panel: the
// dialable form without its "+" or "00", so that the caller-name lookup, which drops them
// from a caller's number, finds it. Numbers that are not dialable stay as they are.
QString storedForm(const QString& number) {
    const QString dialable = ContactFile::dialable(number);
    return PhoneBook::WithoutDialPrefix(dialable.isEmpty() ? number : dialable);
}

// Where a number goes on a contact that has `numbers`: the type already holding it (compared
// in the stored form: a typed "+1 650-555-0100" holds 16505550100), else its own type when
// free, else the first free type (Other, Home, Mobile, Office); -1 when there is none.
int placeFor(const QString& number, int ownType,
             const std::array<QString, ContactRecord::TypeCount>& numbers) {
    for (int t = 0; t < ContactRecord::TypeCount; ++t)
        if (!numbers[t].isEmpty() && storedForm(numbers[t]) == number)
            return t;
    if (numbers[ownType].isEmpty())
        return ownType;
    for (int t :
         {ContactRecord::Other, ContactRecord::Home, ContactRecord::Mobile, ContactRecord::Office})
        if (numbers[t].isEmpty())
            return t;
    return -1;
}

// Type code "1" to "4" of a default that names a number the contact has, else -1.
int defaultType(const QString& code, const std::array<QString, ContactRecord::TypeCount>& numbers) {
    bool ok = false;
    const int type = code.toInt(&ok) - 1;
    if (!ok || type < 0 || type >= ContactRecord::TypeCount || numbers[type].isEmpty())
        return -1;
    return type;
}

int firstNumber(const std::array<QString, ContactRecord::TypeCount>& numbers) {
    for (int t = 0; t < ContactRecord::TypeCount; ++t)
        if (!numbers[t].isEmpty())
            return t;
    return -1;
}

void setNumbersAndDefault(RowSet& PBK, const ContactRecord& c, const QList<int>& changed) {
    for (int t : changed)
        PBK.SetField(column(t), c.numbers[t]);
    PBK.SetField(DefaultNum,
                 c.preferred >= 0 ? QString::number(c.preferred + 1) : QStringLiteral("0"));
    PBK.SetField(Ran, QVariant(qlonglong(QRandomGenerator::global()->bounded(9487224))));
}

} // namespace

QString ImportFigures::summaryText(const ContactFileResult& file) const {
    ContactFileResult counted = file;
    counted.numbersSkipped += numbersSkipped;
    QString text = counted.summaryText();
    QStringList parts;
    if (added > 0)
        parts << QStringLiteral("%1 new").arg(added);
    if (merged > 0)
        parts << QStringLiteral("%1 merged into contacts of the same name").arg(merged);
    if (unchanged > 0)
        parts << QStringLiteral("%1 unchanged").arg(unchanged);
    if (!parts.isEmpty())
        text += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    return text;
}

QList<ContactRecord> ContactImport::AllContacts() {
    QList<ContactRecord> contacts;
    const int current = PBK_.RecNo();
    for (int r = 0; r < PBK_.RecordCount(); ++r) {
        PBK_.MoveTo(r);
        ContactRecord c;
        c.name = PBK_.Text(CName);
        for (int t = 0; t < ContactRecord::TypeCount; ++t)
            c.numbers[t] = PBK_.Text(column(t));
        c.preferred = defaultType(PBK_.Text(DefaultNum), c.numbers);
        contacts.append(std::move(c));
    }
    PBK_.MoveTo(current);
    return contacts;
}

ImportFigures ContactImport::Merge(const QList<ContactRecord>& contacts) {
    ImportFigures figures;
    try {
        // Begun first: no other program can write the file until the commit, so the rows
        // read here stay in their places for every post below.
        Transaction all(db_);
        PBK_.Refresh();
        // The first row of each name, in table order; rows added below come after.
        QHash<QString, int> byName;
        for (int r = PBK_.RecordCount() - 1; r >= 0; --r) {
            PBK_.MoveTo(r);
            byName.insert(nameKey(PBK_.Text(CName)), r);
        }

        for (ContactRecord in : contacts) {
            for (QString& number : in.numbers)
                if (!number.isEmpty())
                    number = storedForm(number);
            const QString key = nameKey(in.name);
            const auto found = byName.constFind(key);
            if (found == byName.cend()) {
                ContactRecord c = in;
                if (defaultType(QString::number(c.preferred + 1), c.numbers) < 0)
                    c.preferred = firstNumber(c.numbers);
                PBK_.Insert();
                PBK_.SetField(CName, c.name);
                QList<int> types;
                for (int t = 0; t < ContactRecord::TypeCount; ++t)
                    if (!c.numbers[t].isEmpty())
                        types << t;
                setNumbersAndDefault(PBK_, c, types);
                PBK_.Post();
                byName.insert(key, PBK_.RecNo());
                ++figures.added;
                continue;
            }

            PBK_.MoveTo(*found);
            ContactRecord c;
            for (int t = 0; t < ContactRecord::TypeCount; ++t)
                c.numbers[t] = PBK_.Text(column(t));
            const QString oldDefault = PBK_.Text(DefaultNum);
            c.preferred = defaultType(oldDefault, c.numbers);
            QList<int> changed;
            int preferredSlot = -1;
            for (int t = 0; t < ContactRecord::TypeCount; ++t) {
                if (in.numbers[t].isEmpty())
                    continue;
                const int slot = placeFor(in.numbers[t], t, c.numbers);
                if (slot < 0) {
                    ++figures.numbersSkipped;
                    continue;
                }
                if (c.numbers[slot].isEmpty()) {
                    c.numbers[slot] = in.numbers[t];
                    changed << slot;
                }
                if (t == in.preferred)
                    preferredSlot = slot;
            }
            if (preferredSlot >= 0)
                c.preferred = preferredSlot;
            else if (c.preferred < 0 && !changed.isEmpty())
                c.preferred = firstNumber(c.numbers);
            const QString newDefault =
                c.preferred >= 0 ? QString::number(c.preferred + 1) : oldDefault;
            if (changed.isEmpty() && newDefault == oldDefault) {
                ++figures.unchanged;
                continue;
            }
            PBK_.Edit();
            setNumbersAndDefault(PBK_, c, changed);
            if (c.preferred < 0)
                PBK_.SetField(DefaultNum, oldDefault);
            PBK_.Post();
            ++figures.merged;
        }
        all.Commit();
    } catch (const Failure&) {
        // The posts above changed the snapshot; the table is back as it was, and so is the
        // set once it is read again.
        PBK_.Requery();
        throw;
    }
    return figures;
}

} // namespace telvoro
