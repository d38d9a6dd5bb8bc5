#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace telvoro {

// One contact as it travels through a contacts file: a name and at most one number per
// phone-book number type. No widgets, no database: the import and export menu puts these
// into the phone book and takes them out of it.
struct ContactRecord {
    // The phone book's number types in its column order (HomePhone, MobilePhone, OfficePhone,
    // Other); the phone book's default-number code of a type is its value + 1.
    enum Type { Home = 0, Mobile = 1, Office = 2, Other = 3 };
    static constexpr int TypeCount = 4;

    QString name;
    // Indexed by Type; an empty text means the contact has no number of that type.
    std::array<QString, TypeCount> numbers;
    // The Type of the default number, or -1 when the contact has none.
    int preferred = -1;

    bool hasNumbers() const;
    bool operator==(const ContactRecord&) const = default;
};

} // namespace telvoro

// Texts only: moved in memory as they are, so long lists grow without copying each record.
Q_DECLARE_TYPEINFO(telvoro::ContactRecord, Q_RELOCATABLE_TYPE);

namespace telvoro {

// The outcome of reading a contacts file. Reading is all or nothing: with an error there
// are no contacts, and the counts are zero.
struct ContactFileResult {
    // Empty on success; otherwise a sentence for the user, naming the line where it helps.
    QString error;
    QList<ContactRecord> contacts;
    // Numbers that found no free type on their contact (a card with more than four).
    int numbersSkipped = 0;
    // Contacts without a name, named after their first number (they are in `contacts`).
    int namedByNumber = 0;
    // Contacts with a name and no phone number (they are in `contacts`).
    int withoutNumbers = 0;
    // Cards or rows with neither a name nor a number, left out.
    int emptySkipped = 0;
    // Extensions cut off numbers ("x5", ";ext=5"): the number dials the main line.
    int extensionsDropped = 0;
    // Fax numbers, not taken as phone numbers.
    int faxesSkipped = 0;
    // Values in number fields that hold letters or no digit ("n/a", "1-800-FLOWERS").
    int notDialable = 0;
    // Text that was not UTF-8, read as Windows-1252 (the whole CSV file, or vCard values
    // without a character set).
    bool readAsWindows1252 = false;

    bool ok() const { return error.isEmpty(); }
    // "Imported 120 contacts, 3 numbers skipped", with the other counts where not zero.
    QString summaryText() const;
};

class ContactFile {
public:
    enum class Format { VCard, Csv };

    // vCard 2.1, 3.0 and 4.0, one or many cards (.vcf).
    static ContactFileResult readVCard(const QByteArray& data);
    // Text with a header line naming the columns: ours (Name, Home, Mobile, Office, Other)
    // or the common exporters' (given/middle/family names, "Phone 1 - Type" and "Phone 1 -
    // Value", "Home Phone", "Business Phone 2" and so on), separated by "," or ";". UTF-8,
    // else read as Windows-1252.
    static ContactFileResult readCsv(const QByteArray& data);
    static ContactFileResult read(const QByteArray& data, Format format);

    // vCard 3.0, UTF-8, CRLF line ends, lines folded at 75 bytes.
    static QByteArray writeVCard(const QList<ContactRecord>& contacts);
    // Header "Name,Home,Mobile,Office,Other", UTF-8, CRLF line ends. A field a spreadsheet
    // would take for a formula gets a leading "'" (which readCsv takes off again).
    static QByteArray writeCsv(const QList<ContactRecord>& contacts);
    static QByteArray write(const QList<ContactRecord>& contacts, Format format);

    // The format of a file by its name (.vcf, .vcard, .csv), else by its first bytes (a
    // vCard begins with BEGIN:VCARD); nothing when neither tells.
    static std::optional<Format> detectFormat(const QString& fileName, const QByteArray& head);

    // Reads the whole file (at most MaxFileSize bytes) and parses it; the format is detected
    // when not given. Failures to open or read come back as the result's error.
    static ContactFileResult readFile(const QString& path,
                                      std::optional<Format> format = std::nullopt);
    // A number as it is dialled: an optional leading "+", then digits, "*" and "#"; blanks
    // and punctuation go. An extension (";ext=5" of a tel: address, "x5", "ext. 5", or a
    // pause "," or ";" and what follows) is cut off and given in `extension`. Empty when the
    // number holds no digit or holds letters.
    static QString dialable(const QString& text, QString* extension = nullptr);

    // Writes every contact to `path` in one step (a temporary file renamed over it), with
    // the user's normal file mode.
    static bool writeFile(const QString& path, const QList<ContactRecord>& contacts, Format format,
                          QString* error = nullptr);

    // Bounds on what a file may bring: photos make vCard files large; no phone book holds
    // more contacts than this.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;
    static constexpr int MaxContacts = 100000;
};

} // namespace telvoro
