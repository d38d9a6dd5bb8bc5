/*
 * Adds one phone-book row through the RowSet's Insert, SetField and Post sequence; the numbers map
 * by position to the four phone columns, and DefaultNum is set to 1.
 */
#include "support/PhoneBookRows.h"

#include "data/RowSet.h"

namespace telvoro::test {

void AddContact(RowSet& phoneBook, const QString& name, const QStringList& homeMobileOfficeOther) {
    static const char* const columns[] = {"HomePhone", "MobilePhone", "OfficePhone", "Other"};
    phoneBook.Insert();
    phoneBook.SetField("CName", name);
    for (int i = 0; i < 4; ++i)
        if (!homeMobileOfficeOther.value(i).isEmpty())
            phoneBook.SetField(columns[i], homeMobileOfficeOther[i]);
    phoneBook.SetField("DefaultNum", "1");
    phoneBook.Post();
}

} // namespace telvoro::test
