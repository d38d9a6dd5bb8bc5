#pragma once

#include "data/ContactFile.h"

#include <QList>
#include <QString>

namespace telvoro {

class Database;
class RowSet;

// What a merge did to the phone book.
struct ImportFigures {
    int added = 0;          // new contacts
    int merged = 0;         // existing contacts that took numbers or a default
    int unchanged = 0;      // contacts of the phone book the file adds nothing to
    int numbersSkipped = 0; // numbers that found no free type on an existing contact

    // "Imported 120 contacts, 3 numbers skipped" (the file's figures, with the numbers the
    // merge could not place counted in) and what became of them.
    QString summaryText(const ContactFileResult& file) const;
};

// Contacts files into and out of the phone book on the row set `PBK` (table PhoneBook).
//
// A contact is merged by name with the phone book's rules: the first contact of that name in
// table order (letter case ignored) takes each number the file gives it into that number's
// type when it is free, else into a free type (Other, Home, Mobile, Office); a number it
// already holds is not added twice, and one that finds no free type is counted. A contact
// of a new name is added with the name exactly as the file has it. The default number is the
// one the file marks preferred; otherwise a contact keeps the default it has, and one
// without a default gets its first number (Home, Mobile, Office, Other). Ran is rewritten on
// every row written.
class ContactImport {
public:
    ContactImport(Database& db, RowSet& PBK) : db_(db), PBK_(PBK) {}

    // Merges every contact in one transaction. Throws Failure when anything cannot be
    // written; nothing is then written and the set holds the table as it was.
    ImportFigures Merge(const QList<ContactRecord>& contacts);

    // Every contact of the set in table order, for export.
    QList<ContactRecord> AllContacts();

private:
    Database& db_;
    RowSet& PBK_;
};

} // namespace telvoro
