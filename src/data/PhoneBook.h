#pragma once

#include <QString>
#include <array>
#include <optional>

namespace telvoro {

class RowSet;

// A contact's number type.
enum class NumberType { Home = 1, Mobile = 2, Office = 3, Other = 4 };

struct NumberTypeInfo {
    NumberType type;
    const char* column;   // PhoneBook column
    const char* code;     // DefaultNum code
    const char* name;     // name shown ("Home")
    const char* typeText; // after a caller's name (" (Home)")
};

namespace NumberTypes {
// In code order: Home, Mobile, Office, Other.
const std::array<NumberTypeInfo, 4>& All();
const NumberTypeInfo& Of(NumberType type);
inline QString Column(NumberType t) {
    return QString::fromLatin1(Of(t).column);
}
inline QString Code(NumberType t) {
    return QString::fromLatin1(Of(t).code);
}
inline QString Name(NumberType t) {
    return QString::fromLatin1(Of(t).name);
}
inline QString TypeText(NumberType t) {
    return QString::fromLatin1(Of(t).typeText);
}
} // namespace NumberTypes

// The contact behind a number: its name and type text, both empty when none matched.
struct CallerMatch {
    QString name;
    QString typeText;
    bool found() const { return !name.isEmpty(); }
    QString title() const { return name + typeText; }
};

// A contact as a list entry shows it: its name and, when the entry was read from a row, that
// row's storage id. With a row, an operation acts on that row alone, and only while it still
// bears the name (another of the same name is never taken for it); without one, on the first
// contact of the name.
struct ContactRef {
    QString name;
    std::optional<qint64> row;
};

// The phone book on the row set `PBK` (table PhoneBook, table order). Every operation moves
// the set's current row. A contact that was changed or removed by another program since it
// was read is reported with RowChanged (the set is read again), whatever else is swallowed.
class PhoneBook {
public:
    enum class SaveResult { Added, Changed, Failed };

    explicit PhoneBook(RowSet& PBK) : PBK_(PBK) {}
    RowSet& rows() { return PBK_; }

    // True when a contact of that name exists (letter case ignored); it is then current.
    bool FindContactByName(const QString& name);
    // The same for a list entry's contact: by its row when it has one. A row that is gone or
    // bears another name now throws RowChanged.
    bool FindContact(const ContactRef& contact);
    // The contact whose Home, Office, Other or Mobile number (in this order of columns)
    // begins with `number` less one leading "+" or "00". Errors give no match.
    CallerMatch LookupCallerName(const QString& number);
    // Add path: the number under `type` of the contact `name` (a new contact when none of
    // that name exists), stored as typed and made the default. Errors are swallowed.
    SaveResult SaveContact(const QString& name, const QString& number, NumberType type);
    // Edit path on the contact `editKey`: renames it to `name` (an empty name keeps the one it
    // has: a contact never loses its name); a non-empty number (less one leading "+" or "00")
    // is stored under `type` and becomes the default, an empty one removes that type's number
    // and leaves no default. Errors are swallowed. Returns the shortened number.
    QString EditContact(const ContactRef& editKey, const QString& name, const QString& number,
                        NumberType type);
    // Makes `type` the default of the contact; false (and nothing done) when there is none of
    // that name. Throws Failure when the row cannot be written.
    bool SetDefaultNumber(const ContactRef& contact, NumberType type);
    // Deletes the contact (without a row: the first of that name); true when a row was
    // deleted. Errors swallowed.
    bool DeleteContact(const ContactRef& contact);
    // The same by name alone: the first contact of that name.
    QString EditContact(const QString& editKey, const QString& name, const QString& number,
                        NumberType type) {
        return EditContact(ContactRef{editKey, {}}, name, number, type);
    }
    bool SetDefaultNumber(const QString& name, NumberType type) {
        return SetDefaultNumber(ContactRef{name, {}}, type);
    }
    bool DeleteContact(const QString& name) { return DeleteContact(ContactRef{name, {}}); }

    // First character upper case and the rest lower case, then every character after a space
    // upper case; only the letters a-z and A-Z change.
    static QString CapitaliseName(const QString& text);
    // Without one leading "+" or, failing that, one leading "00".
    static QString WithoutDialPrefix(const QString& number);

private:
    RowSet& PBK_;
};

} // namespace telvoro
