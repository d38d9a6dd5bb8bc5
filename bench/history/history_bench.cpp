// The History page at a large size: a real apn.mdb in a temporary folder with N contacts and
// N history rows spread over the last seven days, loaded into the real main window's History
// page (offscreen or under X). Prints the load (table read, entries built and laid out, first
// paint), one finished call recorded at that size, and the caller lookup of one entry.
// Prints figures; it is not a test.
// Usage: history_bench [rows, default 10000] [runs, default 3] [picture.png of the page]
#include "data/CallerIndex.h"
#include "data/LocalData.h"
#include "ui/HistoryView.h"
#include "ui/MainView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace telvoro;

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

// Bulk rows in one transaction: the program's own writes post one row each, which would make
// seeding take minutes.
void seed(const QString& path, int count) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* contact = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO PhoneBook(CName,HomePhone,MobilePhone,OfficePhone,Other,"
                       "DefaultNum,Ran) VALUES(?,?,?,?,?,'2',1)",
                       -1, &contact, nullptr);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QStringLiteral("Contact %1").arg(i).toUtf8();
        sqlite3_bind_text(contact, 1, name.constData(), -1, SQLITE_TRANSIENT);
        // Each contact holds one number, in a column chosen by its index.
        for (int c = 0; c < 4; ++c) {
            if (c == i % 4) {
                const QByteArray number = QByteArray("4930") + QByteArray::number(100000 + i);
                sqlite3_bind_text(contact, 2 + c, number.constData(), -1, SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(contact, 2 + c);
            }
        }
        sqlite3_step(contact);
        sqlite3_reset(contact);
    }
    sqlite3_finalize(contact);
    sqlite3_stmt* call = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO CallHistory(RemoteNumber,CallTime,CallDate,CallDuration,"
                       "CallType,Ran) VALUES(?,?,?,'3 minutes long',?,1)",
                       -1, &call, nullptr);
    const QLocale locale = QLocale::system();
    const char* types[] = {"Missed", "Incoming", "Outgoing"};
    for (int i = 0; i < count; ++i) {
        // Half the calls are a contact's (with a "+"), half are strangers', which scan the
        // whole book.
        const QByteArray number = i % 2 ? QByteArray("+4930") + QByteArray::number(100000 + i)
                                        : QByteArray("5550") + QByteArray::number(i);
        const QByteArray time =
            QTime(0, 0).addSecs(i * 37 % 86400).toString(QStringLiteral("hh:mm AP")).toUtf8();
        const QByteArray date =
            locale.toString(QDate::currentDate().addDays(-(i % 7)), QLocale::ShortFormat).toUtf8();
        sqlite3_bind_text(call, 1, number.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(call, 2, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(call, 3, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(call, 4, types[i % 3], -1, SQLITE_STATIC);
        sqlite3_step(call);
        sqlite3_reset(call);
    }
    sqlite3_finalize(call);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int runs = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("apn.mdb"));
    {
        LocalData data;
        data.Open(path); // creates the tables
    }
    seed(path, count);

    QList<double> reads, indexes, loads, paints, records;
    for (int run = 0; run < runs; ++run) {
        LocalData data;
        data.Open(path);
        QWidget window;
        window.resize(315, 600);
        MainView v = BuildMainView(&window);
        v.OPgr->setCurrentIndex(MainView::HistoryPage);
        HistoryViewHooks hooks;
        hooks.lookupCallerName = [&data](const QString& number) {
            return data.phoneBook.LookupCallerName(number);
        };
        // As the main window wires it.
        hooks.callerLookupForLoad = [&data]() -> std::function<CallerMatch(const QString&)> {
            auto index = std::make_shared<const CallerIndex>(data.PBK);
            return [index](const QString& number) { return index->Lookup(number); };
        };
        HistoryView history(v.sbCallHistory, v.btnClearHistory, data.history, data.CaHist, hooks);
        window.show();
        app.processEvents();

        QElapsedTimer t;
        // The parts of a load on their own: the table read and sorted into days, the index.
        t.start();
        data.history.LoadHistory(QDate::currentDate());
        reads << t.nsecsElapsed() / 1e6;
        t.start();
        CallerIndex index(data.PBK);
        indexes << t.nsecsElapsed() / 1e6;

        t.start();
        history.LoadHistory();
        loads << t.nsecsElapsed() / 1e6;
        // Events the load queued (the layout after the scroll bar came) and the first paint.
        app.processEvents();
        window.repaint();
        paints << t.nsecsElapsed() / 1e6;
        if (argc > 3 && run == 0)
            v.sbCallHistory->grab().save(QString::fromLocal8Bit(argv[3]));

        const QString today =
            QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        t.start();
        history.RecordFinishedCall(
            {QStringLiteral("+4930100001"), QStringLiteral("23:59:10"), today, 3, 0, 1, 5});
        app.processEvents();
        records << t.nsecsElapsed() / 1e6;
    }
    printf("history page, %d contacts and %d rows in the last seven days (median of %d):\n", count,
           count, runs);
    printf("  of which the table read into days: %5.1f ms\n", median(reads));
    printf("  of which the caller-name index:    %5.1f ms\n", median(indexes));
    printf("  LoadHistory returns:            %8.1f ms\n", median(loads));
    printf("  ... and laid out, first paint:  %8.1f ms\n", median(paints));
    printf("  one finished call recorded:     %8.1f ms (row written, entry added)\n",
           median(records));
    return 0;
}
