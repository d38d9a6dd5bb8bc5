#include "data/CallHistory.h"

#include "data/Database.h"
#include "data/RowSet.h"

#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cstdlib>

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
    return hours * 60 + minutes + (seconds > 1 ? 1 : 0);
}

QString Duration(int hours, int minutes, int seconds) {
    return QString::number(DurationMinutes(hours, minutes, seconds)) +
           QStringLiteral(" minutes long");
}

QString WithoutSeconds(const QString& time) {
    // The seconds are the last ":dd" that follows hours and minutes, so a zone text after
    // the time (as in "GMT+01:00") is never taken for them.
    static const QRegularExpression seconds(QStringLiteral("\\d:\\d\\d(:\\d\\d)(?!\\d)"));
    qsizetype at = -1;
    for (auto it = seconds.globalMatch(time); it.hasNext();)
        at = it.next().capturedStart(1);
    if (at < 0)
        return time;
    QString text = time;
    return text.remove(at, 3);
}

QDate ParseCallDate(const QString& text, const QLocale& locale, const QDate& today) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QDate day = locale.toDate(text, format);
    if (!day.isValid())
        return day;
    // Two-digit years read as 19xx; the user's dates are recent, so take the nearest century.
    if (!format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy"))) {
        while (day.daysTo(today) > 50 * 365)
            day = day.addYears(100);
        while (today.daysTo(day) > 50 * 365)
            day = day.addYears(-100);
    }
    return day;
}

} // namespace HistoryText

HistoryRow CallHistory::current() const {
    return {CaHist_.Text(QStringLiteral("RemoteNumber")), CaHist_.Text(QStringLiteral("CallTime")),
            CaHist_.Text(QStringLiteral("CallDate")), CaHist_.Text(QStringLiteral("CallDuration")),
            CaHist_.Text(QStringLiteral("CallType"))};
}

HistoryRow CallHistory::RecordFinishedCall(const FinishedCall& call) {
    CaHist_.Insert();
    CaHist_.SetField(QStringLiteral("RemoteNumber"), call.RemoteNumber);
    CaHist_.SetField(QStringLiteral("CallTime"), HistoryText::WithoutSeconds(call.CallTime));
    CaHist_.SetField(QStringLiteral("CallDate"), call.CallDate);
    CaHist_.SetField(QStringLiteral("Ran"),
                     QVariant(qlonglong(QRandomGenerator::global()->bounded(9487224))));
    CaHist_.SetField(QStringLiteral("CallDuration"),
                     HistoryText::Duration(call.Hours, call.Minutes, call.Seconds));
    CaHist_.SetField(QStringLiteral("CallType"), HistoryText::CallType(call.CallKind));
    CaHist_.Post();
    return current();
}

QVector<LoadedHistoryRow> CallHistory::LoadHistory(const QDate& today, const QLocale& locale) {
    QVector<LoadedHistoryRow> shown;
    // A week's calls carry only a handful of date texts: each is read once.
    QHash<QString, QDate> days;
    CaHist_.Requery();
    // By position: a deleted row's follower moves into its place and is visited next.
    int index = 0;
    while (index < CaHist_.RecordCount()) {
        CaHist_.MoveTo(index);
        const HistoryRow row = current();
        auto known = days.constFind(row.CallDate);
        if (known == days.cend())
            known =
                days.insert(row.CallDate, HistoryText::ParseCallDate(row.CallDate, locale, today));
        const QDate day = *known;
        if (!day.isValid()) {
            ++index;
            continue;
        }
        const qint64 distance = std::abs(today.daysTo(day));
        if (distance < Days) {
            shown.append({static_cast<int>(distance), row});
            ++index;
            continue;
        }
        try {
            CaHist_.Delete();
        } catch (const std::exception&) {
            ++index;
        }
    }
    return shown;
}

void CallHistory::Clear() {
    db_.Execute("DELETE FROM CallHistory");
    CaHist_.Requery();
}

} // namespace telvoro
