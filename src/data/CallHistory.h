#pragma once

#include "data/RowSet.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QVector>

namespace telvoro {

class Database;

// The facts of a finished call, as the line that carried it collected them.
struct FinishedCall {
    QString RemoteNumber;
    QString CallTime; // time of day with seconds, in the user's time format
    QString CallDate; // the user's short date format
    int CallKind = 0; // 1 missed, 2 incoming, 3 outgoing, 0 none
    int Hours = 0;
    int Minutes = 0;
    int Seconds = 0;
    QDate Day; // the same day as CallDate, kept in a form no region format changes
};

// One history row as the page shows it.
struct HistoryRow {
    QString RemoteNumber;
    QString CallTime;
    QString CallDate;
    QString CallDuration;
    QString CallType;
};

// Where a history row's texts are in a packed row.
struct HistoryColumns {
    int number = 0, time = 1, date = 2, duration = 3, type = 4;

    // One text (a Null reads as empty text).
    QString Text(const PackedRow& cells, int column) const;
    HistoryRow Texts(const PackedRow& cells) const;
    // A row in these columns, as the page shows one recorded since the load.
    static PackedRow Pack(const HistoryRow& row);
};

// A row of the loaded history with its day group (0 today, 1 one day away ... 6) and the
// table's row as read: its texts stay shared with the set's snapshot instead of being copied
// for each of thousands of rows.
struct LoadedHistoryRow {
    int group = 0;
    PackedRow cells;
};

struct LoadedHistory {
    HistoryColumns columns; // of the table
    QVector<LoadedHistoryRow> rows;

    HistoryRow Texts(qsizetype row) const { return columns.Texts(rows[row].cells); }
};

// Texts of the history's columns.
namespace HistoryText {
inline const QString Missed = QStringLiteral("Missed");
inline const QString Incoming = QStringLiteral("Incoming");
inline const QString Outgoing = QStringLiteral("Outgoing");

// "Missed" for kind 1, "Incoming" for 2, "Outgoing" for everything else.
QString CallType(int callKind);
// Whole minutes of a talk time: a remainder of 2 seconds or more counts as a minute.
int DurationMinutes(int hours, int minutes, int seconds);
// "<minutes> minutes long".
QString Duration(int hours, int minutes, int seconds);
// The time without its seconds (":ss" or ".ss"), an AM/PM marker kept:
// "12:00:00 PM" -> "12:00 PM", "14.05.33" -> "14.05".
QString WithoutSeconds(const QString& time);
// The user's time of day with seconds: `locale`'s short time format with the seconds right
// after the minutes, joined as hours and minutes are (":" where that is not one ":" or ".").
// The long format has no seconds in some locales and words or a zone name in others.
QString TimeFormatWithSeconds(const QLocale& locale);
// A stored date read back in `locale`'s short format; invalid when unreadable. A two-digit
// year is taken in the century that puts the date nearest to `today`.
QDate ParseCallDate(const QString& text, const QLocale& locale, const QDate& today);
// The day of a row: its hidden ISO form (column CallDateIso) when it has one, else its
// CallDate text read as ParseCallDate does.
QDate RowDay(const QString& iso, const QString& text, const QLocale& locale, const QDate& today);
} // namespace HistoryText

// The call history on the row set `CaHist` (table CallHistory, text order of CallTime).
class CallHistory {
public:
    // Rows further away than this many days are removed when the history is loaded.
    static constexpr int Days = 7;

    CallHistory(Database& db, RowSet& CaHist) : db_(db), CaHist_(CaHist) {}

    // Writes one row for a finished call and returns it as posted. Throws Failure when the
    // row cannot be written.
    HistoryRow RecordFinishedCall(const FinishedCall& call);

    // Re-queries the set and sorts every row into its day group, in set order; rows more
    // than six days away (either way) are deleted, all in one transaction; rows of an
    // unreadable date are left in the table and not shown. Failures to delete leave those
    // rows unshown. When the re-query fails and the set still holds an earlier snapshot, the
    // load goes on with that one and the failure's text goes to `readFailure` (without it,
    // and on a set that is not open, the failure is thrown).
    LoadedHistory LoadHistory(const QDate& today, const QLocale& locale = QLocale::system(),
                              QString* readFailure = nullptr);

    // Removes every row and re-queries. Throws Failure; the set then stays as it was.
    void Clear();

private:
    HistoryRow current() const;

    Database& db_;
    RowSet& CaHist_;
};

} // namespace telvoro
