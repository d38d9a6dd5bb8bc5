// Contacts list figures on a real apn.mdb in a temporary folder, in the real main window's
// views (offscreen): the list build from the phone book (re-query, records, layout), a bulk
// replace of the results list as one search lays it out, scroll steps with their repaint, and
// the memory after loading; a bare scan of the same rows beside them. Prints figures; it is not
// a test. Usage: contactlist_bench [contacts, default 10000]
#include "data/LocalData.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactsView.h"
#include "ui/view/MainView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

using namespace telvoro;

namespace {

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

double worst(const QList<double>& values) {
    return values.isEmpty() ? -1 : *std::max_element(values.begin(), values.end());
}

// Resident memory in MiB, from /proc.
double rssMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Contacts written in one transaction: the list is measured, not the saving.
void fillPhoneBook(Database& db, int contacts) {
    Transaction transaction(db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "INSERT INTO PhoneBook (CName, HomePhone, MobilePhone, DefaultNum, Ran) "
                       "VALUES (?, ?, ?, ?, 1)",
                       -1, &insert, nullptr);
    for (int i = 0; i < contacts; ++i) {
        const QByteArray name = QStringLiteral("Contact %1").arg(i).toUtf8();
        const QByteArray home = QStringLiteral("49301%1").arg(i, 6, 10, QLatin1Char('0')).toUtf8();
        const QByteArray mobile = QStringLiteral("4917%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(insert, 1, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, home.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, mobile.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, i % 2 ? "1" : "2", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    transaction.Commit();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int contacts = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    LocalData data;
    data.Open(dir.filePath(QStringLiteral("apn.mdb")));
    fillPhoneBook(data.db, contacts);
    const double rssBefore = rssMiB();

    QWidget window;
    window.resize(644, 500);
    MainView v = BuildMainView(&window);
    v.pnMain->show();
    v.OPgr->setCurrentIndex(MainView::ContactsPage);
    ContactsView view(v, data.phoneBook, {});
    window.show();
    QApplication::processEvents();

    QElapsedTimer t;
    // A bare walk over the same rows, reading the name and the numbers.
    QList<double> scans;
    for (int run = 0; run < 5; ++run) {
        t.start();
        data.PBK.Requery();
        qsizetype chars = 0;
        for (int row = 0; row < data.PBK.RecordCount(); ++row) {
            data.PBK.MoveTo(row);
            chars += data.PBK.Text(QStringLiteral("CName")).size() +
                     data.PBK.Text(QStringLiteral("HomePhone")).size() +
                     data.PBK.Text(QStringLiteral("MobilePhone")).size();
        }
        scans << t.nsecsElapsed() / 1e6;
        if (chars == 0)
            printf("(empty phone book)\n");
    }

    QList<double> loads;
    for (int run = 0; run < 5; ++run) {
        t.start();
        view.ClearContactEntries();
        view.LoadContacts();
        QApplication::processEvents();
        loads << t.nsecsElapsed() / 1e6;
    }
    const double rssAfter = rssMiB();

    // One search's worth of results laid out in one pass: every contact, and a hundred.
    v.sbSrchResult->show();
    v.sbSrchResult->raise();
    QVector<ContactEntryData> all;
    for (int i = 0; i < view.contacts()->count(); ++i)
        all.append(view.contacts()->entry(i));
    QList<double> searchAll, searchHundred;
    for (int run = 0; run < 5; ++run) {
        t.start();
        view.searchResults()->SetEntries(all);
        QApplication::processEvents();
        searchAll << t.nsecsElapsed() / 1e6;
        t.start();
        view.searchResults()->SetEntries(all.mid(0, 100));
        QApplication::processEvents();
        searchHundred << t.nsecsElapsed() / 1e6;
    }
    v.sbSrchResult->hide();

    // Scrolling: a wheel notch (10 px) and a page at a time, each with its repaint.
    QScrollBar* bar = v.sbContacts->verticalScrollBar();
    QPixmap canvas(v.sbContacts->viewport()->size());
    QList<double> notches, pages;
    bar->setValue(0);
    for (int step = 0; step < 300; ++step) {
        t.start();
        bar->setValue(bar->value() + 10);
        v.sbContacts->viewport()->render(&canvas);
        notches << t.nsecsElapsed() / 1e6;
    }
    for (int step = 0; step < 300 && bar->value() < bar->maximum(); ++step) {
        t.start();
        bar->setValue(bar->value() + bar->pageStep());
        v.sbContacts->viewport()->render(&canvas);
        pages << t.nsecsElapsed() / 1e6;
    }

    printf("contacts: %d\n", contacts);
    printf("bare scan of the rows (re-query + read name and numbers): median %.2f ms\n",
           median(scans));
    printf("contacts list build (LoadContacts, re-query + records + layout): median %.2f ms, "
           "worst %.2f ms\n",
           median(loads), worst(loads));
    printf("entry widgets held: %d for %d entries\n", view.contacts()->widgetCount(),
           view.contacts()->count());
    printf("results list laid out, %d entries: median %.2f ms; 100 entries: median %.3f ms\n",
           contacts, median(searchAll), median(searchHundred));
    printf("scroll step with repaint: wheel notch median %.3f ms (worst %.3f), page median %.3f "
           "ms (worst %.3f)\n",
           median(notches), worst(notches), median(pages), worst(pages));
    printf("RSS: %.1f MiB before the list, %.1f MiB after loading it\n", rssBefore, rssAfter);
    return 0;
}
