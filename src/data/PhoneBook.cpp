/*
 * Implements the phone book's operations on the PBK row set: the table of number types, finding a
 * contact by name or by row, caller lookup by number prefix, and the add, edit, default and delete
 * paths. Each write first makes the target row current through a Locate call, then runs Edit or
 * Insert, SetField and Post on the set. RowChanged is always passed on, so the caller learns that
 * the set was read again. Other std::exception failures are swallowed by the save, edit, delete
 * and lookup paths, which return a failure value instead.
 */
#include "data/PhoneBook.h"

#include "data/RowSet.h"

#include <QRandomGenerator>
#include <QVariant>
#include <exception>

namespace telvoro {

namespace NumberTypes {

const std::array<NumberTypeInfo, 4>& All() {
    static const std::array<NumberTypeInfo, 4> types = {{
        {NumberType::Home, "HomePhone", "1", "Home", " (Home)"},
        {NumberType::Mobile, "MobilePhone", "2", "Mobile", " (Mobile)"},
        {NumberType::Office, "OfficePhone", "3", "Office", " (Office)"},
        {NumberType::Other, "Other", "4", "Other", " (Other)"},
    }};
    return types;
}

const NumberTypeInfo& Of(NumberType type) {
    // Indexes by the enum value less one, so Mobile (2) gives entry 1. This relies on All()
    // keeping code order, and only the values 1 to 4 are in range.
    return All()[static_cast<size_t>(type) - 1];
}

} // namespace NumberTypes

namespace {

const QString CName = QStringLiteral("CName");
const QString DefaultNum = QStringLiteral("DefaultNum");
const QString Ran = QStringLiteral("Ran");

QVariant randomRan() {
    // A value from 0 up to, but not including, the bound; SaveContact writes a new one on each
    // save.
    return QVariant(qlonglong(QRandomGenerator::global()->bounded(9487224)));
}

// Only ASCII letters change; accented and other letters pass through as they are.
char16_t asciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

char16_t asciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

} // namespace

bool PhoneBook::FindContactByName(const QString& name) {
    return PBK_.LocateName(name);
}

bool PhoneBook::FindContact(const ContactRef& contact) {
    if (!contact.row)
        return FindContactByName(contact.name);
    // With a row, the name must still match exactly, letter case included, whereas the search by
    // name ignores case.
    if (!PBK_.LocateRow(*contact.row) || PBK_.Text(CName) != contact.name)
        throw RowChanged(QStringLiteral("The contact \"%1\" was changed or removed elsewhere in "
                                        "the meantime (by another copy of the program), so it "
                                        "was left as it is. The contacts were read again from "
                                        "the file.")
                             .arg(contact.name));
    return true;
}

QString PhoneBook::WithoutDialPrefix(const QString& number) {
    if (number.startsWith(u'+'))
        return number.mid(1);
    if (number.startsWith(QLatin1String("00")))
        return number.mid(2);
    return number;
}

CallerMatch PhoneBook::LookupCallerName(const QString& number) {
    try {
        if (!PBK_.IsOpen() || PBK_.RecordCount() == 0 || number.isEmpty())
            return {};
        const QString digits = WithoutDialPrefix(number);
        // "+" or "00" alone would begin every stored number.
        if (digits.isEmpty())
            return {};
        // The first column with any matching row wins. A Home match in a later row therefore beats
        // a Mobile match in the first row. For example, "+4930" is shortened to "4930" and matches
        // a stored "493012345".
        for (NumberType type :
             {NumberType::Home, NumberType::Office, NumberType::Other, NumberType::Mobile}) {
            if (PBK_.LocatePrefix(NumberTypes::Column(type), digits))
                return {PBK_.Text(CName), NumberTypes::TypeText(type)};
        }
    } catch (const std::exception&) {
    }
    return {};
}

PhoneBook::SaveResult PhoneBook::SaveContact(const QString& name, const QString& number,
                                             NumberType type) {
    try {
        // The search ignores case, so saving "Anna" over a stored "anna" edits that row and
        // rewrites CName as "Anna".
        const bool found = FindContactByName(name);
        if (found)
            PBK_.Edit();
        else
            PBK_.Insert();
        PBK_.SetField(CName, name);
        PBK_.SetField(Ran, randomRan());
        PBK_.SetField(NumberTypes::Column(type), number);
        PBK_.SetField(DefaultNum, NumberTypes::Code(type));
        PBK_.Post();
        return found ? SaveResult::Changed : SaveResult::Added;
    } catch (const RowChanged&) {
        throw;
    } catch (const std::exception&) {
        // Needed when the failure came before Post, which resets the mode itself. Without it, the
        // set would stay in edit or insert mode.
        PBK_.Cancel();
        return SaveResult::Failed;
    }
}

QString PhoneBook::EditContact(const ContactRef& editKey, const QString& name,
                               const QString& number, NumberType type) {
    // Computed outside the try, so the same text is returned whether or not the write succeeds;
    // "0049…" becomes "49…".
    const QString shortened = WithoutDialPrefix(number);
    try {
        if (!FindContact(editKey))
            return shortened;
        PBK_.Edit();
        if (!name.isEmpty())
            PBK_.SetField(CName, name);
        if (!shortened.isEmpty()) {
            PBK_.SetField(NumberTypes::Column(type), shortened);
            PBK_.SetField(DefaultNum, NumberTypes::Code(type));
        } else {
            PBK_.SetField(NumberTypes::Column(type), QVariant());
            // "0" stands for no default number.
            PBK_.SetField(DefaultNum, QStringLiteral("0"));
        }
        PBK_.Post();
    } catch (const RowChanged&) {
        throw;
    } catch (const std::exception&) {
        PBK_.Cancel();
    }
    return shortened;
}

// Nothing is caught here: RowChanged and a Failure from Post both reach the caller.
bool PhoneBook::SetDefaultNumber(const ContactRef& contact, NumberType type) {
    if (!FindContact(contact))
        return false;
    PBK_.Edit();
    PBK_.SetField(DefaultNum, NumberTypes::Code(type));
    PBK_.Post();
    return true;
}

bool PhoneBook::DeleteContact(const ContactRef& contact) {
    try {
        if (!FindContact(contact))
            return false;
        PBK_.Delete();
        return true;
    } catch (const RowChanged&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

QString PhoneBook::CapitaliseName(const QString& text) {
    if (text.isEmpty())
        return text;
    QString out = text;
    // For example, "jOHN mc doe" becomes "John mc doe" after the lower-case pass and "John Mc Doe"
    // after the pass over spaces.
    out[0] = QChar(asciiUpper(out[0].unicode()));
    for (qsizetype i = 1; i < out.size(); ++i)
        out[i] = QChar(asciiLower(out[i].unicode()));
    for (qsizetype i = 1; i < out.size(); ++i)
        if (out[i - 1] == u' ')
            out[i] = QChar(asciiUpper(out[i].unicode()));
    return out;
}

} // namespace telvoro
