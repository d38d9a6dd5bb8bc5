#pragma once

#include "data/CallHistory.h"
#include "data/Database.h"
#include "data/PhoneBook.h"
#include "data/RowSet.h"

namespace telvoro {

// The database and its two long-lived row sets with the operations on them; owned by the
// main window for the whole run.
struct LocalData {
    Database db;
    RowSet CaHist{db, QStringLiteral("CallHistory"), QStringLiteral("CallTime")};
    RowSet PBK{db, QStringLiteral("PhoneBook")};
    CallHistory history{db, CaHist};
    PhoneBook phoneBook{PBK};

    // Opens the file and both sets (history first). Throws Failure with the text for the
    // user; nothing is then open.
    void Open(const QString& path) {
        try {
            db.Open(path);
            CaHist.Open();
            PBK.Open();
        } catch (...) {
            CaHist.Close();
            PBK.Close();
            db.Close();
            throw;
        }
    }
};

} // namespace telvoro
