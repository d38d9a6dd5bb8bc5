// The contacts and history lists at ten thousand rows each, in the real views (offscreen):
// the contacts list build, the history load, one search and one autofill run from the timer's
// tick to the results laid out, the memory after loading, and a bare in-memory scan of the
// same names beside them; then the history load at sign-in that removes 2,000 old rows, beside
// the same removal one transaction per row. Prints figures; it is not a test.
// Usage: lists_bench [runs, default 7]
#include "ListsData.h"
#include "data/CallerIndex.h"
#include "data/LocalData.h"
#include "shell/GlassButton.h"
#include "ui/contacts/AutofillView.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactsView.h"
#include "ui/contacts/SearchView.h"
#include "ui/history/HistoryView.h"
#include "ui/view/MainView.h"
#include "ui/view/TextLookup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace telvoro;
using namespace telvoro::bench;

namespace {

// The number of rows each call of addStaleRows inserts, and the count the removal figures are
// printed for.
constexpr int StaleRows = 2000;

// Calls 8 to 30 days old, as a week without signing in leaves them.
void addStaleRows(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* call = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO CallHistory (RemoteNumber, CallTime, CallDate, CallDuration, "
                       "CallType, CallDateIso) VALUES ('+33610000000', '9:00 AM', ?, "
                       "'1 minutes long', 'Missed', ?)",
                       -1, &call, nullptr);
    // The age is 8 + i % 23 days, so it runs from 8 to 30 and then starts again at 8 with row 23.
    // Each row carries both the locale text date and the ISO date in CallDateIso, which the
    // removal below parses.
    for (int i = 0; i < StaleRows; ++i) {
        const QDate day = QDate::currentDate().addDays(-8 - i % 23);
        const QByteArray text = QLocale::system().toString(day, QLocale::ShortFormat).toUtf8();
        const QByteArray iso = day.toString(Qt::ISODate).toUtf8();
        sqlite3_bind_text(call, 1, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(call, 2, iso.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(call);
        sqlite3_reset(call);
    }
    sqlite3_finalize(call);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Runs the timer's action and the events it leaves, until the results are laid out.
double timed(const std::function<void()>& action) {
    // The time covers the action plus the posted events and one processEvents pass, so deferred
    // work such as layout counts. It returns milliseconds.
    QElapsedTimer t;
    t.start();
    action();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used unless the caller picked one, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A missing argument gives 7 runs. A non-numeric or zero argument reads as 0 and becomes 1.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    // English is set before any view is built.
    CurrentLanguage() = EnglishLanguage;
    QTemporaryDir dir;
    // The database lives in the temporary directory, which is deleted when dir goes out of scope.
    const QString path = dir.filePath(QStringLiteral("apn.mdb"));
    QStringList names;
    fill(path, names);
    // This RSS is taken after filling but before any view loads, as the "before" figure of the
    // last line.
    const long rssBefore = procKiB("/proc/self/status", "VmRSS:");

    LocalData data;
    data.Open(path);
    QWidget window;
    MainView v = BuildMainView(&window);
    v.pnLogin->hide();
    v.pnMain->show();
    window.setFixedSize(v.pnMain->size());
    window.show();
    // The window is laid out and shown before any timing, so its first show is not measured.
    QApplication::processEvents();

    auto* history = new HistoryView(v.sbCallHistory, v.btnClearHistory, data.history, data.CaHist,
                                    data.phoneBook, HistoryViewHooks{}, &window);
    history->Initialise();
    auto* contacts = new ContactsView(v, data.phoneBook, ContactsViewHooks{}, &window);
    auto* timerSrch = new QTimer(&window);
    auto* search = new SearchView({v.searchBox, v.edtSearch, v.CButtonSrch, v.sbSrchResult,
                                   [contacts] { contacts->HideChooser(); }, v.OPgr, v.pnTop,
                                   MainView::ContactsPage, v.contactsBottomBar},
                                  timerSrch, data.PBK, contacts->searchResults(), &window);
    auto* timerAutofill = new QTimer(&window);
    QString typed;
    // The autofill reads its query through this lambda, so setting `typed` before calling its
    // timer handler chooses what it searches for.
    auto* autofill = new AutofillView(v.pnAutofill, timerAutofill, data.PBK,
                                      {[&typed] { return typed; }, [](const QString&) {}}, &window);

    printf("lists bench: %d contacts (4 numbers each), %d history rows over 7 days, median of "
           "%d runs, platform %s\n",
           Contacts, HistoryRows, runs, qPrintable(QGuiApplication::platformName()));
    fflush(stdout);
    QList<double> contactsBuild;
    for (int run = 0; run < runs; ++run) {
        // Each run clears first, so LoadContacts always builds the full list from empty.
        contactsBuild << timed([&] {
            contacts->ClearContactEntries();
            contacts->LoadContacts();
        });
    }
    printf("contacts list build (LoadContacts): %.2f ms\n", median(contactsBuild));
    fflush(stdout);
    // search and autofill time the views' timer handlers, walk times the two ContactSearch calls
    // alone, and scan times a plain loop over the names. The counts keep the last run's values.
    struct Query {
        const char* text = "";
        QList<double> search, autofill, scan, walk;
        int results = 0, rows = 0, scanned = 0;
    };
    QList<Query> queries;
    for (const char* text : {"an", "novak", "0151"}) {
        queries.append(Query());
        queries.last().text = text;
    }
    v.OPgr->setCurrentIndex(MainView::ContactsPage);
    for (Query& q : queries) {
        for (int run = 0; run < runs; ++run) {
            v.edtSearch->setText(QString::fromUtf8(q.text));
            // The timer's slot is called directly with the text already set, so the pause itself
            // is never waited for.
            q.search << timed([&] { search->timerSrchTimer(); });
            q.results = contacts->searchResults()->count();
            typed = QString::fromUtf8(q.text);
            q.autofill << timed([&] { autofill->timerAutofillTimer(); });
            q.rows = autofill->rowCount();
            QElapsedTimer t;
            t.start();
            // Both results are discarded; only the time of the two calls is kept.
            ContactSearch::MatchingRows(data.PBK, typed);
            ContactSearch::Suggestions(data.PBK, typed);
            q.walk << t.nsecsElapsed() / 1e6;
            t.start();
            int found = 0;
            const QString needle = typed;
            // The scan only sees names, which hold no digits, so "0151" always finds 0 here.
            for (const QString& name : names)
                found += name.contains(needle, Qt::CaseInsensitive) ? 1 : 0;
            q.scan << t.nsecsElapsed() / 1e6;
            q.scanned = found;
        }
    }

    for (const Query& q : queries) {
        printf("\"%s\": search run %.2f ms (%d entries), autofill run %.2f ms (%d rows), "
               "both walks alone %.2f ms, bare scan of the names %.3f ms (%d names)\n",
               q.text, median(q.search), q.results, median(q.autofill), q.rows, median(q.walk),
               median(q.scan), q.scanned);
    }
    fflush(stdout);
    QVector<double> historyLoads;
    for (int i = 0; i < runs; ++i) {
        history->ClearHistoryView();
        // The view is cleared before each load, so every run loads the whole history.
        historyLoads << timed([&] { history->LoadHistory(); });
    }
    printf("history load (HistoryView::LoadHistory): %.2f ms\n", median(historyLoads));
    {
        QElapsedTimer t;
        t.start();
        // Each part is timed once, to split the view's load into reading the table and building
        // the caller index.
        const auto rows = data.history.LoadHistory(QDate::currentDate());
        const double read = t.nsecsElapsed() / 1e6;
        t.start();
        const CallerIndex index(data.PBK);
        printf("of which the table read and sorted into days: %.2f ms (%lld rows), the caller "
               "index: %.2f ms\n",
               read, static_cast<long long>(rows.rows.size()), t.nsecsElapsed() / 1e6);
    }
    fflush(stdout);

    QVector<double> staleLoads;
    for (int i = 0; i < runs; ++i) {
        // Fresh stale rows go in before every run, so each timed load has 2,000 rows to remove.
        addStaleRows(path);
        history->ClearHistoryView();
        staleLoads << timed([&] { history->LoadHistory(); });
    }
    printf("history load removing %d old rows (one transaction): %.2f ms\n", StaleRows,
           median(staleLoads));
    fflush(stdout);
    // The same removal one synced transaction per row, for comparison; run once.
    addStaleRows(path);
    // Requery lets CaHist see the rows the raw connection just inserted.
    data.CaHist.Requery();
    const double perRow = timed([&] {
        const int iso = data.CaHist.ColumnIndex(QStringLiteral("CallDateIso"));
        const QDate weekAgo = QDate::currentDate().addDays(-7);
        int index = 0;
        // The count is read again on each pass because Delete shrinks it. After a delete the index
        // stays put, since the next row moves into its place. Rows [old, new, old] go: delete at
        // 0, keep at 0, delete at 1, done.
        while (index < data.CaHist.RecordCount()) {
            data.CaHist.MoveTo(index);
            const QDate day =
                QDate::fromString(data.CaHist.ValueAt(index, iso).toString(), Qt::ISODate);
            // Rows without a valid ISO date are kept, as are rows from the last seven days.
            if (day.isValid() && day < weekAgo)
                data.CaHist.Delete();
            else
                ++index;
        }
    });
    printf("the same %d rows removed one transaction per row: %.2f ms\n", StaleRows, perRow);
    // This second RSS is taken with both lists and the history loaded, beside the figure from
    // before loading.
    printf("RSS: %ld KiB before loading, %ld KiB with both lists loaded\n", rssBefore,
           procKiB("/proc/self/status", "VmRSS:"));
    return 0;
}
