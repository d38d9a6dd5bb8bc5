#pragma once

#include <QString>
#include <QStringList>

namespace telvoro {
class RowSet;
} // namespace telvoro

namespace telvoro::test {

// Stores a contact in the phone-book table: its numbers in the order Home, Mobile, Office,
// Other (an empty or missing one stays Null), Home as its default.
void AddContact(RowSet& phoneBook, const QString& name, const QStringList& homeMobileOfficeOther);

} // namespace telvoro::test
