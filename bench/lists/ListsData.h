// The benchmarks' phone book and history: 10,000 contacts with four numbers each and 10,000
// calls over the last seven days, half of them from contacts.
#pragma once

#include "data/LocalData.h"

#include <QDate>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <iterator>
#include <sqlite3.h>

namespace telvoro::bench {

// Sorts its own copy and returns the element at size / 2, so an even count gives the upper middle
// one: for four values that is the third smallest. An empty list gives -1, which the printed
// figures show as is.
inline double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// A "Name:   1234 kB" figure of one of this process's /proc files, in KiB; -1 without it.
inline long procKiB(const char* file, const QByteArray& name) {
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// These are the loop counts of fill. Contacts is also the upper bound when a call picks a random
// contact's number.
inline constexpr int Contacts = 10000;
inline constexpr int HistoryRows = 10000;

// This list has 50 entries. With i / 50 choosing the last name, each block of 50 consecutive
// contacts shares one surname.
inline const char* const FirstNames[] = {
    "Anna",    "Ben",    "Carla",    "David", "Elena",  "Felix",  "Greta",  "Hans",    "Ines",
    "Jonas",   "Karin",  "Lukas",    "Maria", "Niklas", "Olga",   "Paul",   "Queenie", "Rosa",
    "Stefan",  "Tanja",  "Ulrich",   "Vera",  "Walter", "Xenia",  "Yusuf",  "Zoe",     "Ahmed",
    "Beatriz", "Chen",   "Dmitri",   "Emma",  "Fatima", "George", "Hannah", "Ivan",    "Julia",
    "Kenji",   "Laura",  "Mohammed", "Nora",  "Oscar",  "Priya",  "Rafael", "Sofia",   "Thomas",
    "Uma",     "Victor", "Wiebke",   "Yara",  "Zeynep"};
// Several entries are not ASCII, such as Müller, which is why fill reads these with fromUtf8.
inline const char* const LastNames[] = {
    "Müller",   "Schmidt",   "Schneider", "Fischer",   "Weber",    "Meyer",    "Wagner",
    "Becker",   "Schulz",    "Hoffmann",  "Novak",     "Kowalski", "Garcia",   "Martinez",
    "Rossi",    "Russo",     "Dubois",    "Moreau",    "Smith",    "Johnson",  "Brown",
    "Taylor",   "Wilson",    "Davies",    "Silva",     "Santos",   "Ferreira", "Pereira",
    "Nielsen",  "Jensen",    "Hansen",    "Larsen",    "Yilmaz",   "Kaya",     "Demir",
    "Ivanov",   "Petrov",    "Popescu",   "Horvat",    "Nagy",     "Kim",      "Lee",
    "Park",     "Wang",      "Li",        "Zhang",     "Tanaka",   "Sato",     "Okafor",
    "Mensah",   "Haddad",    "Khan",      "Patel",     "Sharma",   "Cohen",    "Levi",
    "Berg",     "Lund",      "Virtanen",  "Korhonen",  "O'Brien",  "Murphy",   "Walsh",
    "Byrne",    "Costa",     "Romano",    "Esposito",  "Bianchi",  "Vos",      "De Jong",
    "Jansen",   "Bakker",    "Visser",    "Smit",      "Peeters",  "Maes",     "Novotny",
    "Dvorak",   "Svoboda",   "Kral",      "Lopez",     "Gonzalez", "Sanchez",  "Ramirez",
    "Torres",   "Flores",    "Rivera",    "Gomez",     "Diaz",     "Reyes",    "Cruz",
    "Morales",  "Ortiz",     "Gutierrez", "Chavez",    "Ruiz",     "Alvarez",  "Castillo",
    "Jimenez",  "Moreno",    "Romero",    "Herrera",   "Medina",   "Aguilar",  "Vargas",
    "Castro",   "Mendoza",   "Guerrero",  "Rojas",     "Navarro",  "Molina",   "Delgado",
    "Vega",     "Campos",    "Fuentes",   "Cabrera",   "Nunez",    "Soto",     "Rios",
    "Mejia",    "Ibarra",    "Salazar",   "Duran",     "Miranda",  "Acosta",   "Paredes",
    "Valdez",   "Pena",      "Cortes",    "Espinoza",  "Rubio",    "Marquez",  "Sandoval",
    "Carrillo", "Lara",      "Ortega",    "Mora",      "Vidal",    "Pascual",  "Blanco",
    "Suarez",   "Prieto",    "Calvo",     "Gallego",   "Leon",     "Marin",    "Serrano",
    "Ramos",    "Gil",       "Iglesias",  "Garrido",   "Cano",     "Nieto",    "Santana",
    "Cortez",   "Bravo",     "Pardo",     "Ibanez",    "Crespo",   "Arias",    "Lozano",
    "Vicente",  "Caballero", "Rey",       "Mendez",    "Herrero",  "Parra",    "Saez",
    "Hidalgo",  "Pastor",    "Vazquez",   "Fernandez", "Moya",     "Montero",  "Soler",
    "Benitez",  "Bermudez",  "Aguirre",   "Cuesta",    "Rivas",    "Trujillo", "Barrios",
    "Luna",     "Pineda",    "Robles",    "Quintero",  "Velasco",  "Zamora",   "Escobar",
    "Palacios", "Figueroa",  "Benavides", "Villalobos"};

// Returns the prefix followed by `digits` random decimal digits. For example, ("030", 7) gives a
// ten-character string starting with 030.
inline QString number(QRandomGenerator& random, const char* prefix, int digits) {
    QString n = QString::fromLatin1(prefix);
    for (int i = 0; i < digits; ++i)
        n += QChar(u'0' + random.bounded(10));
    return n;
}

// 10,000 contacts with four numbers each and 10,000 calls over the last seven days, written
// in one transaction each (the program itself posts row by row).
inline void fill(const QString& path, QStringList& names) {
    {
        // The block ends this LocalData before the raw connection opens the same file. The inserts
        // below rely on the PhoneBook and CallHistory tables being there after Open.
        LocalData schema;
        schema.Open(path);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // All the inserts sit inside one BEGIN/COMMIT, so SQLite commits once instead of once per
    // statement.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* contact = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO PhoneBook (CName, HomePhone, MobilePhone, OfficePhone, "
                       "Other, DefaultNum) VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &contact, nullptr);
    // The fixed seed makes every run produce the same phone numbers and the same choice of
    // callers.
    QRandomGenerator random(20261215);
    QStringList numbers;
    const int firsts = static_cast<int>(std::size(FirstNames));
    const int lasts = static_cast<int>(std::size(LastNames));
    for (int i = 0; i < Contacts; ++i) {
        // The first name cycles with each contact, and the last name advances every 50 contacts.
        // Contact 0 is "Anna Müller", 49 is "Zeynep Müller" and 50 is "Anna Schmidt"; past the end
        // of the list the last names wrap around.
        const QString name = QString::fromUtf8(FirstNames[i % firsts]) + u' ' +
                             QString::fromUtf8(LastNames[(i / firsts) % lasts]);
        names << name;
        const QStringList four{number(random, "030", 7), number(random, "+49151", 8),
                               number(random, "0049 89 ", 6), number(random, "0", 10)};
        // Only the mobile number, the "+49151" one, is kept as a number that the history's calls
        // from contacts can use.
        numbers << four[1];
        const QByteArray n = name.toUtf8();
        sqlite3_bind_text(contact, 1, n.constData(), -1, SQLITE_TRANSIENT);
        for (int c = 0; c < 4; ++c)
            sqlite3_bind_text(contact, 2 + c, four[c].toUtf8().constData(), -1, SQLITE_TRANSIENT);
        // DefaultNum cycles 1, 2, 3, 4 over the contacts: contact 0 gets 1 and contact 5 gets 2.
        sqlite3_bind_text(contact, 6, QByteArray::number(1 + i % 4).constData(), -1,
                          SQLITE_TRANSIENT);
        sqlite3_step(contact);
        // Reset lets the same prepared statement run again; each pass binds all six parameters
        // anew.
        sqlite3_reset(contact);
    }
    sqlite3_finalize(contact);
    sqlite3_stmt* call = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO CallHistory (RemoteNumber, CallTime, CallDate, CallDuration, "
                       "CallType) VALUES (?, ?, ?, ?, ?)",
                       -1, &call, nullptr);
    const char* const types[] = {"Missed", "Incoming", "Outgoing"};
    for (int i = 0; i < HistoryRows; ++i) {
        // Half the calls from contacts, half from unknown numbers.
        const QString remote =
            i % 2 ? numbers[random.bounded(Contacts)] : number(random, "+3361", 8);
        // The date goes back i % 7 days, so row 8 is yesterday. It is written in the system
        // locale's short format, so the stored text depends on the machine.
        const QString date = QLocale::system().toString(QDate::currentDate().addDays(-(i % 7)),
                                                        QLocale::ShortFormat);
        // The hour runs 8 to 19, the minute is i % 60 and the second is (i * 7) % 60. Row 13 gives
        // 9:13:31, printed with AM/PM.
        const QString time = QTime(8 + i % 12, i % 60, (i * 7) % 60).toString("h:mm:ss AP");
        const QList<QByteArray> values{remote.toUtf8(), time.toUtf8(), date.toUtf8(),
                                       QByteArray::number(i % 9) + " minutes long", types[i % 3]};
        for (int c = 0; c < values.size(); ++c)
            sqlite3_bind_text(call, 1 + c, values[c].constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(call);
        sqlite3_reset(call);
    }
    sqlite3_finalize(call);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace telvoro::bench
