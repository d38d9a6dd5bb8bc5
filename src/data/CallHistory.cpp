/*
 * Keeps the call history table: writes one row per finished call, with the time stripped of its
 * seconds, a duration in minutes and a call-type word, and loads the rows within a week of today
 * grouped by day while deleting older ones. HistoryText holds the text rules: time formats with
 * and without seconds, and reading a stored date back, preferring the hidden ISO day.
 * HistoryColumns maps a packed row's cells to the five texts the page shows, so loaded rows keep
 * their shared cells until a text is needed. All table access goes through the row set CaHist_,
 * deletions under one Database transaction.
 */
#include "data/CallHistory.h"

#include "data/Database.h"
#include "data/RowSet.h"
#include "shell/Failure.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <cstdlib>
#include <optional>

namespace telvoro {

namespace HistoryText {

QString CallType(int callKind) {
    switch (callKind) {
    case 1:
        return Missed;
    case 2:
        return Incoming;
    default:
        return Outgoing;
    }
}

int DurationMinutes(int hours, int minutes, int seconds) {
    // E.g. 1 h 3 min 2 s gives 64; 3 min 1 s gives 3.
    return hours * 60 + minutes + (seconds > 1 ? 1 : 0);
}

QString Duration(int hours, int minutes, int seconds) {
    return QString::number(DurationMinutes(hours, minutes, seconds)) +
           QStringLiteral(" minutes long");
}

QString WithoutSeconds(const QString& time) {
    // The seconds are the last ":dd" (or ".dd") that follows hours and minutes, so a zone
    // text after the time (as in "GMT+01:00") is never taken for them; failing that, the
    // pair after minutes that follow their hour with words between ("14 h 05:33").
    // Any script's digits: a locale may write the time in its own.
    static const QRegularExpression afterMinutes(QStringLiteral("\\d[:.]\\d\\d([:.]\\d\\d)(?!\\d)"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression afterWords(QStringLiteral("\\d\\D+\\d\\d([:.]\\d\\d)(?!\\d)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    qsizetype at = -1;
    // The first pattern wins whenever it matches at all; within a pattern the last match counts.
    // E.g. "14:05:33" matches at "4:05:33", and the seconds' separator is at index 5.
    for (const QRegularExpression* pattern : {&afterMinutes, &afterWords}) {
        for (auto it = pattern->globalMatch(time); it.hasNext();)
            at = it.next().capturedStart(1);
        if (at >= 0)
            break;
    }
    if (at < 0)
        return time;
    QString text = time;
    // Removes three characters, the separator and two digits: "14:05:33" becomes "14:05".
    return text.remove(at, 3);
}

QString TimeFormatWithSeconds(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // Fields outside quoted literals: the last hour run and the minute run after it.
    qsizetype hourEnd = -1, minuteStart = -1, minuteEnd = -1;
    bool quoted = false;
    // Quote characters toggle literal text, so letters inside quotes are never taken for fields.
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == u's')
            return format; // already has seconds
        // Only hour letters before the first minute field count, leaving hourEnd at the end of the
        // last hour run before it.
        if ((c == u'h' || c == u'H') && minuteStart < 0)
            hourEnd = i + 1;
        // Only the first run of m letters is taken as the minute field.
        if (c == u'm' && minuteEnd < 0) {
            minuteStart = i;
            while (i + 1 < format.size() && format[i + 1] == u'm')
                ++i;
            minuteEnd = i + 1;
        }
    }
    // A format without minutes gets a plain 24-hour time with seconds.
    if (minuteEnd < 0)
        return QStringLiteral("HH:mm:ss");
    const QString between = hourEnd >= 0 && hourEnd <= minuteStart
                                ? format.mid(hourEnd, minuteStart - hourEnd)
                                : QString();
    // E.g. "h:mm AP" gives hourEnd 1, minutes 2 to 4 and "h:mm:ss AP"; "HH.mm" gives "HH.mm.ss";
    // "H 'h' mm" has " 'h' " between, so ":" is used, giving "H 'h' mm:ss".
    const QString separator =
        between == QLatin1String(".") ? QStringLiteral(".") : QStringLiteral(":");
    return QString(format).insert(minuteEnd, separator + QStringLiteral("ss"));
}

QDate ParseCallDate(const QString& text, const QLocale& locale, const QDate& today) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate day = locale.toDate(text, format);
    // An unreadable text comes back as the invalid date.
    if (!day.isValid())
        return day;
    // Two-digit years read as 19xx; the user's dates are recent, so take the nearest century.
    if (!format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy"))) {
        // Each step moves the date by a century until it is within about 50 years of today: a date
        // read 99 years back gains 100 years.
        while (day.daysTo(today) > 50 * 365)
            day = day.addYears(100);
        while (today.daysTo(day) > 50 * 365)
            day = day.addYears(-100);
    }
    return day;
}

QDate RowDay(const QString& iso, const QString& text, const QLocale& locale, const QDate& today) {
    const QDate day = QDate::fromString(iso, Qt::ISODate);
    return day.isValid() ? day : ParseCallDate(text, locale, today);
}

} // namespace HistoryText

HistoryRow CallHistory::current() const {
    return {CaHist_.Text(QStringLiteral("RemoteNumber")), CaHist_.Text(QStringLiteral("CallTime")),
            CaHist_.Text(QStringLiteral("CallDate")), CaHist_.Text(QStringLiteral("CallDuration")),
            CaHist_.Text(QStringLiteral("CallType"))};
}

HistoryRow CallHistory::RecordFinishedCall(const FinishedCall& call) {
    // The fields are filled between Insert and Post; current() then reads the posted record.
    CaHist_.Insert();
    CaHist_.SetField(QStringLiteral("RemoteNumber"), call.RemoteNumber);
    CaHist_.SetField(QStringLiteral("CallTime"), HistoryText::WithoutSeconds(call.CallTime));
    CaHist_.SetField(QStringLiteral("CallDate"), call.CallDate);
    // Without a valid Day the row has no CallDateIso, and loading reads its CallDate text in the
    // locale's format.
    if (call.Day.isValid())
        CaHist_.SetField(QStringLiteral("CallDateIso"), call.Day.toString(Qt::ISODate));
    CaHist_.SetField(QStringLiteral("Ran"),
                     QVariant(qlonglong(QRandomGenerator::global()->bounded(9487224))));
    CaHist_.SetField(QStringLiteral("CallDuration"),
                     HistoryText::Duration(call.Hours, call.Minutes, call.Seconds));
    CaHist_.SetField(QStringLiteral("CallType"), HistoryText::CallType(call.CallKind));
    CaHist_.Post();
    return current();
}

QString HistoryColumns::Text(const PackedRow& cells, int column) const {
    QString scratch;
    const QStringView text = cells.Text(column, scratch);
    // cells.Text gives a view either into the row or, when it builds the text, into scratch; in
    // that second case scratch itself is returned instead of a copy.
    return text.data() == scratch.constData() ? scratch : text.toString();
}

HistoryRow HistoryColumns::Texts(const PackedRow& cells) const {
    return {Text(cells, number), Text(cells, time), Text(cells, date), Text(cells, duration),
            Text(cells, type)};
}

PackedRow HistoryColumns::Pack(const HistoryRow& row) {
    return PackedRow::Pack(
        0, {row.RemoteNumber, row.CallTime, row.CallDate, row.CallDuration, row.CallType});
}

LoadedHistory CallHistory::LoadHistory(const QDate& today, const QLocale& locale,
                                       QString* readFailure) {
    LoadedHistory shown;
    try {
        // A failed re-query keeps the earlier snapshot only when readFailure is given and the set
        // is still open; otherwise the failure goes to the caller.
        CaHist_.Requery();
    } catch (const Failure& failure) {
        if (!readFailure || !CaHist_.IsOpen())
            throw;
        *readFailure = failure.text();
    }
    const auto column = [this](const char* name) {
        return CaHist_.ColumnIndex(QString::fromLatin1(name));
    };
    shown.columns = {column("RemoteNumber"), column("CallTime"), column("CallDate"),
                     column("CallDuration"), column("CallType")};
    const int dateAt = shown.columns.date;
    // Without the CallDateIso column isAt is -1, and every row's day comes from its CallDate text.
    const int isoAt = CaHist_.Columns().contains(QStringLiteral("CallDateIso"), Qt::CaseInsensitive)
                          ? column("CallDateIso")
                          : -1;
    QString scratch;
    // A week's calls carry only a handful of date texts: each is read once.
    struct Day {
        QString iso, text;
        QDate day;
    };
    QVector<Day> days;
    // Looks up the (iso, text) pair in the small cache and parses only new pairs; scratch is
    // reused by the next call, so the cache keeps copies.
    const auto dayOf = [&](int row) {
        QString isoScratch;
        const QStringView iso = isoAt >= 0 ? CaHist_.TextAt(row, isoAt, isoScratch) : QStringView();
        const QStringView date = CaHist_.TextAt(row, dateAt, scratch);
        for (const Day& d : std::as_const(days))
            if (d.iso == iso && d.text == date)
                return d.day;
        days.append({iso.toString(), date.toString(), {}});
        days.last().day = HistoryText::RowDay(days.last().iso, days.last().text, locale, today);
        return days.last().day;
    };
    // Old rows go in one transaction: one sync to disk for all of them.
    std::optional<Transaction> removal;
    // By position: a deleted row's follower moves into its place and is visited next.
    int index = 0;
    while (index < CaHist_.RecordCount()) {
        const QDate day = dayOf(index);
        // Rows whose date cannot be read stay in the table and are not shown.
        if (!day.isValid()) {
            ++index;
            continue;
        }
        const qint64 distance = std::abs(today.daysTo(day));
        // Distances under 7 days, either way, become groups 0 to 6: a call two days before today
        // is in group 2.
        if (distance < Days) {
            shown.rows.append({static_cast<int>(distance), CaHist_.Rows()[index]});
            ++index;
            continue;
        }
        try {
            // The transaction starts with the first deletion, so a load that deletes nothing opens
            // none.
            if (!removal)
                removal.emplace(db_);
            CaHist_.MoveTo(index);
            CaHist_.Delete();
        } catch (const std::exception&) {
            // A row that could not be deleted is stepped over and stays unshown.
            ++index;
        }
    }
    if (removal) {
        try {
            removal->Commit();
        } catch (const std::exception&) {
            // Rolled back: the old rows are still in the file; let the snapshot say so.
            removal.reset();
            try {
                CaHist_.Requery();
            } catch (const std::exception&) {
            }
        }
    }
    return shown;
}

void CallHistory::Clear() {
    db_.Execute("DELETE FROM CallHistory");
    CaHist_.Requery();
}

} // namespace telvoro
