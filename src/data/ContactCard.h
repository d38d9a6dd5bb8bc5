#pragma once

// Shared by the vCard and CSV readers: one card or row as read, before its numbers are
// placed on the four number types.

#include "data/ContactFile.h"

#include <QList>
#include <QString>

namespace telvoro::contactfile {

struct ReadNumber {
    QString number;
    // The ContactRecord::Type the file gives it, or -1 when it gives none of the four.
    int type = -1;
    // 0 when not marked preferred; otherwise the rank (1 is the most preferred).
    int preferRank = 0;
    // A fax number: counted, not taken.
    bool fax = false;
};

struct ReadCard {
    QString name;
    QList<ReadNumber> numbers;
};

// A fault that makes the whole file unreadable; its text is the message for the user.
class ReadError {
public:
    explicit ReadError(QString text) : text_(std::move(text)) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

// "Line 12: <what>".
QString LineError(int line, const QString& what);

// Places the card's numbers, in their dialable form, and appends the contact to `result`,
// counting what it leaves out. Each number goes to its own type when that is free; the rest
// go to free types, Other first; the same number twice is kept once; what finds no free type
// is counted as skipped, and so are fax numbers, numbers that cannot be dialled and cut
// extensions. A card without a name is named after its first number. Throws ReadError past
// ContactFile::MaxContacts.
void AddCard(ContactFileResult& result, const ReadCard& card);

// The result of a file that cannot be read: the message, nothing else.
ContactFileResult Failed(const QString& error);

// Decodes bytes that must be UTF-8; nothing when they are not valid UTF-8. An initial byte
// order mark is kept as a character.
std::optional<QString> DecodeUtf8(QByteArrayView bytes);

// Windows-1252, the usual encoding of files that are not UTF-8; its five unused bytes stand
// for the control characters of the same value, so every byte reads as something.
QString DecodeWindows1252(QByteArrayView bytes);

// A UTF-8 byte order mark at the very start is dropped.
QByteArrayView WithoutBom(QByteArrayView data);

bool IsBlank(QByteArrayView data);

} // namespace telvoro::contactfile
