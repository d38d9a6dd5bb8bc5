// The History page, the contact panel and the database at start-up, in the real main window
// over a real apn.mdb, with a scripted engine.
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/contacts/ContactTransfer.h"
#include "ui/contacts/ContactsView.h"
#include "ui/history/HistoryView.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <sqlite3.h>

using namespace telvoro;

// Drives the real main window over a real apn.mdb in isolated user folders. Each test starts with
// no database file and English captions. Error reports go into `failures_` rather than onto the
// screen, and any report a test did not check and clear fails it in `cleanup`.
class TestLocalDataViews : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    // Owns the main window and the scripted engine; `createWindow` opens it and `cleanup` closes
    // it, so each test gets a fresh window.
    test::ScriptedMainWindow win_;
    // Texts handed to the failure sink. A test that expects a report compares it and then clears
    // the list, so `cleanup` sees only unexpected ones.
    QStringList failures_;

    // The database lives in the isolated data folder; `init` removes it together with its -wal and
    // -shm files.
    QString dbPath() const { return Paths::DataFile("apn.mdb"); }
    TfrmMain* w() const { return win_.window(); }
    const MainView& v() const { return win_.view(); }
    HistoryView* history() const { return w()->historyView(); }
    ContactPanel* panel() const { return w()->contactPanel(); }

    // The window as the user has it once signed in: database open, lists and engine wired.
    void createWindow() {
        // `BuildSignedInView` needs the window opened first, so these two calls stay in this
        // order.
        win_.open(test::ScriptedMainWindow::Secrets::Protected);
        w()->BuildSignedInView();
    }

    // Entries of a group, top to bottom.
    QList<HistoryEntry*> entries(int group) const {
        // Only direct children of the group count, so parts inside an entry are left out. The pool
        // moves and re-binds entry widgets, so child order says nothing about position; sorting by
        // `y` gives screen order.
        QList<HistoryEntry*> list = history()->group(group)->findChildren<HistoryEntry*>(
            QString(), Qt::FindDirectChildrenOnly);
        std::sort(list.begin(), list.end(),
                  [](HistoryEntry* a, HistoryEntry* b) { return a->y() < b->y(); });
        return list;
    }

    // The entry's colour where it shows no text.
    static QColor backgroundOf(HistoryEntry* entry) {
        // Takes a pixel 3 px in from the left edge and 3 px up from the bottom of the entry's
        // grab, a spot the tests treat as plain background with no text.
        return entry->grab().toImage().pixelColor(3, HistoryView::EntryHeight - 3);
    }

    // Answers the next modal dialog once the event loop shows it.
    void whenDialogOpens(std::function<void(QWidget*)> answer) {
        // A modal dialog runs its own event loop and blocks the caller, so the answer has to be
        // scheduled before the action that opens it. The timer checks every 20 ms, answers the
        // first modal widget it finds, and then stops and deletes itself. Each call therefore
        // answers exactly one dialog, and nested calls chain the answers.
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [timer, answer] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                answer(dialog);
            }
        });
        // The timer polls until a dialog appears; if none ever opens, it keeps running until the
        // test object goes away.
        timer->start(20);
    }

    // Picks `path` (and `filter`) in the file dialog, then closes the message that follows
    // and keeps its text. With `question`, the first message is the question whether to
    // replace the file: its text is kept and it is answered Yes.
    void chooseFile(const QString& path, const QString& filter, QString* message,
                    QString* question = nullptr) {
        whenDialogOpens([this, path, filter, message, question](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(files);
            if (!filter.isEmpty())
                files->selectNameFilter(filter);
            // Typed into the name field: selectFile leaves a focused field alone, and the
            // dialog, still reading its folder, may put its first name back meanwhile.
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            // Leaves the loop only after the field has held `path` at three checks in a row, 30 ms
            // apart. Each time the dialog resets the name, the count goes back to 0 and the path
            // is typed again.
            for (int held = 0; held < 3; QTest::qWait(30)) {
                held = name->text() == path ? held + 1 : 0;
                if (name->text() != path)
                    name->setText(path);
            }
            // Writes through `message`, so the caller's string must still exist when the message
            // box opens; every caller keeps it alive until after its trigger returns.
            auto keepMessage = [message](QWidget* box) {
                *message = qobject_cast<QMessageBox*>(box)->text();
                box->close();
            };
            if (question) {
                whenDialogOpens([this, question, keepMessage](QWidget* box) {
                    auto* ask = qobject_cast<QMessageBox*>(box);
                    QVERIFY(ask);
                    *question = ask->text();
                    // The next answer is scheduled before Yes is clicked, because the click lets
                    // export go on to its result message, which opens its own modal loop.
                    whenDialogOpens(keepMessage);
                    ask->button(QMessageBox::Yes)->click();
                });
            } else {
                whenDialogOpens(keepMessage);
            }
            // Accepting reads the name typed above, as pressing the dialog's own button would, and
            // the program then goes on to the question or the message.
            static_cast<QDialog*>(files)->accept();
        });
    }

    void showHistoryPage() {
        // The page only shows once the main panel, the right page of the page control and the
        // window are all visible.
        v().pnMain->show();
        v().OPgr->setCurrentIndex(MainView::HistoryPage);
        w()->show();
    }

    // A call on line 1 that the scripted engine reports ended.
    void finishCall(int kind, const QString& number, int minutes = 0, int seconds = 0) {
        TLineInfo& line = *w()->calls()->LineRecord(1);
        line.PendingCall.RemoteNumber = number;
        line.PendingCall.CallTime = "10:11:12 AM";
        line.PendingCall.CallDate =
            QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        line.PendingCall.CallKind = kind;
        line.Minutes = minutes;
        line.Seconds = seconds;
        emit win_.phone()->OnClearedCall("Call ended", 0, 1);
    }

private slots:
    void initTestCase() {
        // Reports are collected rather than shown, so a test can check the text and no box blocks
        // the run.
        SetFailureSink([this](const QString& text) { failures_.append(text); });
    }

    void init() {
        // Removing the -wal and -shm files as well keeps a journal left by an earlier test from
        // being applied to the next database.
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(Paths::DataFile(f));
        failures_.clear();
        // Captions such as "Today", "Home" and the menu texts are compared in English.
        CurrentLanguage() = EnglishLanguage;
    }

    void cleanup() {
        // The window closes before the check, so reports made while it shuts down are caught too.
        win_.closeWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // A database of a newer layout is refused and left alone: the program runs on without
    // the lists, and a finished call, a contact save and "Clear History" touch nothing.
    void refusedDatabaseIsReportedAndLeftAlone() {
        sqlite3* db = nullptr;
        // Builds a database by hand, with a PhoneBook table and a layout version number that the
        // program refuses.
        QCOMPARE(sqlite3_open(qPrintable(dbPath()), &db), SQLITE_OK);
        // With the DELETE journal mode no -wal file exists afterwards, so the check at the end
        // shows whether the program wrote anything.
        QCOMPARE(sqlite3_exec(db,
                              "PRAGMA journal_mode=DELETE; CREATE TABLE PhoneBook(CName TEXT); "
                              "PRAGMA user_version=7;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QFile original(dbPath());
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();

        createWindow();
        // The report can arrive later from the event loop, and QTRY_COMPARE keeps processing
        // events until it does.
        QTRY_COMPARE(failures_.size(), 1);
        QVERIFY2(failures_[0].contains("apn.mdb"), qPrintable(failures_[0]));
        failures_.clear();
        // The history table stays closed. The actions below would each write if it were open: a
        // finished call, Clear History and saving a contact.
        QVERIFY(!w()->localData().CaHist.IsOpen());
        finishCall(3, "1002");
        showHistoryPage();
        v().btnClearHistory->click();
        panel()->btnAddContsClick();
        panel()->edtName()->setText("Anna");
        panel()->edtCNum()->setText("123");
        panel()->AdvGlassButton7Click();
        // Lets queued work run before closing, so any late write would also show up in the byte
        // comparison.
        QTest::qWait(50);
        // Closes first so the file is read only after the program has let it go.
        win_.closeWindow();
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        QVERIFY(!QFile::exists(dbPath() + "-wal"));
    }

    // A file that is no database at all is kept aside under a dated name, and the program
    // starts a new, empty phone book and history in its place.
    void notADatabaseIsKeptAsideAndReplaced() {
        // Fills 4096 bytes from a fixed formula so that the copy kept aside can be compared byte
        // for byte.
        QByteArray bytes(4096, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        createWindow();
        QTRY_COMPARE(failures_.size(), 1);
        // The kept copy is named after the database path plus ".damaged-" and today's date in ISO
        // form, and the report has to name that path.
        const QString kept = dbPath() + ".damaged-" + QDate::currentDate().toString(Qt::ISODate);
        QVERIFY2(failures_[0].contains(kept), qPrintable(failures_[0]));
        failures_.clear();
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        QVERIFY(w()->localData().CaHist.IsOpen());
        finishCall(3, "1002");
        // The new database takes records: one finished call gives a count of 1.
        QCOMPARE(w()->localData().CaHist.RecordCount(), 1);
    }

    void startUpStateAndFinishedCallsAtTheTopOfToday() {
        createWindow();
        for (int g = 0; g < HistoryView::Groups; ++g) {
            // Before any call, every group is 1 px high and has its header hidden.
            QCOMPARE(history()->group(g)->height(), 1);
            QVERIFY(history()->header(g)->isHidden());
        }
        QCOMPARE(history()->headerLabel(0)->text(), QString("Today"));
        QVERIFY(!history()->SelectedEntry());

        w()->localData().phoneBook.SaveContact("Hanna", "1002", NumberType::Home);
        finishCall(2, "1002", 1, 5);
        finishCall(1, "5550001");
        finishCall(3, "5550002", 0, 1);
        // A group is a 47 px header area plus 55 px per entry: 47 + 3 * 55 = 212.
        QCOMPARE(history()->group(0)->height(), 47 + 3 * 55);
        QVERIFY(!history()->header(0)->isHidden());
        const QList<HistoryEntry*> today = entries(0);
        QCOMPARE(today.size(), 3);
        // The call that ended last is shown at the top, so the order is the reverse of the calls
        // above.
        QCOMPARE(today[0]->title(), QString("5550002"));
        QCOMPARE(today[1]->title(), QString("5550001"));
        // A number saved as a contact shows the name with the number type in brackets; its tooltip
        // still gives the number.
        QCOMPARE(today[2]->title(), QString("Hanna (Home)"));
        QVERIFY(today[2]->isContact());
        QCOMPARE(today[0]->y(), 47);
        QCOMPARE(today[2]->cover()->toolTip(), QString("1002"));
        // The seconds of the stored time "10:11:12 AM" are dropped on display.
        QCOMPARE(today[2]->timeText(), QString("10:11 AM"));
        // 1 minute 5 seconds is expected to read as 2 minutes, so a started minute counts in full.
        QCOMPARE(today[2]->durationText(), QString(" - 2 minutes long"));

        RowSet& h = w()->localData().CaHist;
        // Reloads from the database, so the three calls are shown to be stored and not only
        // displayed.
        h.Requery();
        QCOMPARE(h.RecordCount(), 3);
        QStringList types;
        for (int i = 0; i < 3; ++i) {
            h.MoveTo(i);
            types << h.Text("CallType");
        }
        // The order of the rows is not fixed, so the types are sorted before they are compared.
        types.sort();
        QCOMPARE(types, (QStringList{"Incoming", "Missed", "Outgoing"}));
    }

    void loadSortsIntoDayGroups() {
        {
            // Scoped so this connection is closed before the window opens the same file.
            LocalData data;
            data.Open(dbPath());
            const QDate today = QDate::currentDate();
            auto add = [&](const QString& number, const QString& time, int days) {
                data.CaHist.Insert();
                data.CaHist.SetField("RemoteNumber", number);
                data.CaHist.SetField("CallTime", time);
                data.CaHist.SetField("CallDate", QLocale::system().toString(today.addDays(days),
                                                                            QLocale::ShortFormat));
                data.CaHist.SetField("CallDuration", "0 minutes long");
                data.CaHist.SetField("CallType", "Missed");
                data.CaHist.Post();
            };
            // Dates are set relative to today: two calls today, one yesterday, one three days
            // ahead and one eight days back.
            add("a", "10:00", 0);
            add("b", "11:00", 0);
            add("c", "10:30", -1);
            add("d", "10:40", 3);
            add("e", "10:50", -8);
        }
        createWindow();
        history()->LoadHistory();
        QCOMPARE(entries(0).size(), 2);
        // Within a day the later time goes first: "b" at 11:00 comes before "a" at 10:00.
        QCOMPARE(entries(0)[0]->title(), QString("b"));
        QCOMPARE(entries(1).size(), 1);
        QCOMPARE(entries(3).size(), 1);
        // Groups 2, 4, 5 and 6 get nothing from these dates.
        for (int g : {2, 4, 5, 6})
            QCOMPARE(entries(g).size(), 0);
        const QString yesterday =
            QLocale::system().toString(QDate::currentDate().addDays(-1), QLocale::ShortFormat);
        // A group that is not today is labelled with its date in the system's short format.
        QLabel* label = history()->headerLabel(1);
        QCOMPARE(label->text(), yesterday);
        // The label is centred in its header: x = header width / 2 - label width / 2.
        QCOMPARE(label->x(), history()->header(1)->width() / 2 - label->width() / 2);
        // Only four of the five records written above are left once the history has loaded.
        QCOMPARE(w()->localData().CaHist.RecordCount(), 4);
    }

    // A long day: every entry has its place, and a widget only while it is near the visible
    // part; the selection stays with its entry wherever the widgets go.
    void longHistoryMakesEntriesAsTheyScrollIntoView() {
        {
            LocalData data;
            data.Open(dbPath());
            data.phoneBook.SaveContact("Hanna", "1002", NumberType::Home);
            // One transaction holds the 60 inserts, which are written together at `Commit`.
            Transaction all(data.db);
            for (int i = 0; i < 60; ++i) {
                data.CaHist.Insert();
                // Only the first record carries the contact's number, so it is the oldest entry
                // and ends up at the bottom.
                data.CaHist.SetField("RemoteNumber",
                                     i == 0 ? "1002" : QString::number(5550000 + i));
                // Times run from 10:00 to 10:59, so record 59 is the latest and shown first, as
                // "5550059".
                data.CaHist.SetField("CallTime", QString("10:%1").arg(i, 2, 10, QChar('0')));
                data.CaHist.SetField("CallDate", QLocale::system().toString(QDate::currentDate(),
                                                                            QLocale::ShortFormat));
                data.CaHist.SetField("CallDuration", "1 minutes long");
                data.CaHist.SetField("CallType", "Incoming");
                data.CaHist.Post();
            }
            all.Commit();
        }
        createWindow();
        showHistoryPage();
        history()->LoadHistory();
        QCOMPARE(history()->entryCount(0), 60);
        // Every entry takes its place in the height (47 + 60 * 55 = 3347), even without a widget.
        QCOMPARE(history()->group(0)->height(), 47 + 60 * 55);
        const int made = entries(0).size();
        // Only the entries near the visible part get a widget, so fewer than 60 are made.
        QVERIFY2(made < 60, qPrintable(QString::number(made)));
        QCOMPARE(entries(0).first()->title(), QString("5550059"));
        QPointer<HistoryEntry> chosen = history()->entry(0, 1);
        // Selects the second entry, "5550058". The test later checks that the selection survives
        // its widget.
        chosen->onPress();
        // Kept as a QPointer because the widget may be given back and deleted while scrolling.
        QPointer<HistoryEntry> top = history()->entry(0, 0);

        QScrollBar* bar = v().sbCallHistory->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Runs the deferred deletions of widgets the pool gave back, so only live widgets are
        // counted below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Far from the visible part the top entries have no widget: theirs went back or show
        // entries near it now, none of them selected.
        const QList<HistoryEntry*> shown = entries(0);
        QVERIFY2(shown.size() < 60, qPrintable(QString::number(shown.size())));
        for (HistoryEntry* e : shown) {
            QVERIFY(e->title() != "5550059" && e->title() != "5550058");
            QVERIFY(!e->isSelected());
        }
        // The first entry's widget was either deleted (null) or re-bound to another entry; either
        // way it no longer shows "5550059".
        QVERIFY(!top || top->title() != "5550059");
        // While the selected entry has no widget, no entry is reported as selected.
        QVERIFY(!history()->SelectedEntry());
        HistoryEntry* last = shown.last();
        QCOMPARE(last, history()->entry(0, 59));
        // 47 + 59 * 55 = 3292, the same place the entry would have with widgets for every entry.
        QCOMPARE(last->y(), 47 + 59 * 55);
        QCOMPARE(last->title(), QString("Hanna (Home)"));
        QVERIFY(last->isContact());
        QVERIFY(last->isVisible());
        // A re-bound widget is sized to the viewport width.
        QCOMPARE(last->width(), v().sbCallHistory->viewport()->width());
        // Back at the top the entry is made again, the same as before.
        bar->setValue(0);
        QCOMPARE(history()->entry(0, 0)->title(), QString("5550059"));
        QVERIFY(history()->entry(0, 0)->isVisible());
        QVERIFY(!history()->entry(0, 0)->isSelected());
        // The selection was kept by entry, not by widget, so it returns with the new widget for
        // entry 1.
        QCOMPARE(history()->SelectedEntry(), history()->entry(0, 1));
        QVERIFY(history()->entry(0, 1)->isSelected());
        QCOMPARE(history()->entry(0, 1)->title(), QString("5550058"));
    }

    void selectionDoubleClickAddButtonAndClear() {
        createWindow();
        showHistoryPage();
        w()->localData().phoneBook.SaveContact("Hanna", "1002", NumberType::Home);
        finishCall(3, "1002");
        finishCall(1, "5550001");
        QList<HistoryEntry*> today = entries(0);
        // The stranger's call ended last and sits on top; the contact's call is second.
        HistoryEntry* stranger = today[0];
        HistoryEntry* contact = today[1];

        v().pnCMnu->show();
        // Pressing an entry hides the panel shown just before.
        QTest::mousePress(stranger->cover(), Qt::LeftButton);
        QCOMPARE(history()->SelectedEntry(), stranger);
        QVERIFY(v().pnCMnu->isHidden());
        // The selected entry is drawn in a light blue background.
        QCOMPARE(backgroundOf(stranger), QColor(0xD2, 0xF0, 0xFF));
        QVERIFY(stranger->addButton()->isVisible());
        // The add button sits 5 px in from the entry's right edge.
        QCOMPARE(stranger->addButton()->x(),
                 stranger->width() - stranger->addButton()->width() - 5);

        QTest::mousePress(contact->cover(), Qt::LeftButton);
        QCOMPARE(history()->SelectedEntry(), contact);
        // A number already saved as a contact is not offered for adding.
        QVERIFY(!contact->addButton()->isVisible()); // a contact's number
        QVERIFY(!stranger->addButton()->isVisible());
        // Selecting another entry takes the colour and the add button from the one before.
        QCOMPARE(backgroundOf(stranger), QColor(Qt::white));

        // Add button: the contact panel in add mode with the number.
        QTest::mousePress(stranger->cover(), Qt::LeftButton);
        stranger->addButton()->click();
        QVERIFY(v().pnAddContact->isVisible());
        // The panel opens at (3, 149) from the History page; the Contacts page's add button opens
        // it at (3, 148).
        QCOMPARE(v().pnAddContact->pos(), QPoint(3, 149));
        QCOMPARE(panel()->mode(), ContactPanel::Mode::ADD_CONTACT);
        QCOMPARE(panel()->edtCNum()->text(), QString("5550001"));
        // Cancels, so the panel does not carry over into the steps below.
        panel()->btnDeleteCClick();

        // Double-click: the number into the field, the CALL page, no call.
        QTest::mouseDClick(contact->cover(), Qt::LeftButton);
        QCOMPARE(v().edtNum->text(), QString("1002"));
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::CallPage));
        QVERIFY(v().CallBtn->isEnabled());
        QVERIFY(v().CButton->isVisible());
        // The engine's log of calls shows that the double-click only filled the number and dialled
        // nothing.
        QVERIFY(!win_.phone()->calls.join(',').contains("DialNumber"));

        v().OPgr->setCurrentIndex(MainView::HistoryPage);
        v().btnClearHistory->click();
        for (int g = 0; g < HistoryView::Groups; ++g) {
            // A cleared group is 0 px high, while an untouched one at start-up is 1 px.
            QCOMPARE(history()->group(g)->height(), 0);
            QCOMPARE(entries(g).size(), 0);
        }
        QCOMPARE(w()->localData().CaHist.RecordCount(), 0);
        // Clearing an empty history changes nothing; a new call brings Today back.
        v().btnClearHistory->click();
        finishCall(3, "777");
        // The new call gives Today its header area and one entry again: 47 + 55.
        QCOMPARE(history()->group(0)->height(), 47 + 55);
        QCOMPARE(entries(0).size(), 1);
    }

    void userMenuImportsAndExportsContacts() {
        createWindow();
        QStringList items;
        for (QAction* a : v().mnuUser->actions())
            items << (a->isSeparator() ? "-" : a->text());
        // "-" stands for the separator.
        QCOMPARE(items, (QStringList{"Sign out", "Import contacts...", "Export contacts...", "-",
                                     "Exit"}));
        RowSet& pbk = w()->localData().PBK;
        w()->localData().phoneBook.SaveContact("Anna", "0160111", NumberType::Mobile);

        const QString in = dirs_.root() + "/in.vcf";
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // "anna" is the same name as the saved "Anna" in other case. The two CELL numbers of Bo
        // become Mobile and Other, as the export below shows.
        f.write("BEGIN:VCARD\r\nFN:anna\r\nTEL;TYPE=HOME:0301\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nFN:Bo\r\nTEL;TYPE=CELL:1\r\nTEL;TYPE=CELL:2\r\nEND:VCARD\r\n");
        f.close();
        QString message;
        // Scheduled before the trigger, because the file dialog blocks until it is answered.
        chooseFile(in, QString(), &message);
        v().mnImportContacts->trigger();
        QCOMPARE(message, QString("Imported 2 contacts (1 new, 1 merged into contacts of the "
                                  "same name)"));
        QCOMPARE(pbk.RecordCount(), 2);
        QVERIFY(w()->localData().phoneBook.FindContactByName("anna"));
        // The contact keeps its saved spelling and gains the imported home number next to its
        // mobile one.
        QCOMPARE(pbk.Text("CName"), QString("Anna"));
        QCOMPARE(pbk.Text("HomePhone"), QString("0301"));

        // A file cut short: its message with the line, nothing written.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nFN:Cy\r\nTEL:3\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Di\r\n");
        f.close();
        w()->contactTransfer()->ImportFrom(in);
        QTRY_COMPARE(failures_.size(), 1);
        QVERIFY2(failures_[0].startsWith("Line 5:"), qPrintable(failures_[0]));
        failures_.clear();
        // The complete first card is not written either: a failed import adds nothing.
        QCOMPARE(pbk.RecordCount(), 2);

        // Export: the CSV filter gives the format and the extension.
        chooseFile(dirs_.root() + "/out", ContactTransfer::CsvFilter, &message);
        v().mnExportContacts->trigger();
        QCOMPARE(message, "Exported 2 contacts to " + dirs_.root() + "/out.csv");
        QFile out(dirs_.root() + "/out.csv");
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("Name,Home,Mobile,Office,Other\r\n"
                                           "Anna,0301,0160111,,\r\nBo,,1,,2\r\n"));
        out.close();

        // The same name again: the extension is added before the question about replacing.
        w()->localData().phoneBook.SaveContact("=Cy", "+49 30 1", NumberType::Home);
        QString question;
        chooseFile(dirs_.root() + "/out", ContactTransfer::CsvFilter, &message, &question);
        v().mnExportContacts->trigger();
        // The question names "out.csv", so the extension was added before the check for an
        // existing file.
        QCOMPARE(question, QString("out.csv already exists.\nDo you want to replace it?"));
        QCOMPARE(message, "Exported 3 contacts to " + dirs_.root() + "/out.csv");
        QVERIFY(!QFile::exists(dirs_.root() + "/out"));
        QVERIFY(out.open(QIODevice::ReadOnly));
        // Fields starting with "=" or "+" are written with a leading apostrophe.
        QVERIFY(out.readAll().endsWith("\r\n'=Cy,'+49 30 1,,,\r\n"));
    }

    // Saving a number from its entry names every entry of that number at once, so none
    // offers to save it again; removing the number names them by the number again.
    void entriesFollowTheContactOfTheirNumber() {
        createWindow();
        showHistoryPage();
        // Two calls from 5550001 around one from 777; today[0] and today[2] share the number.
        finishCall(1, "5550001");
        finishCall(3, "777");
        finishCall(2, "5550001");
        QList<HistoryEntry*> today = entries(0);
        QTest::mousePress(today[0]->cover(), Qt::LeftButton);
        // The panel opens in add mode with the number. Saving it under "Zoe" stores it with the
        // default type, Home.
        today[0]->addButton()->click();
        panel()->edtName()->setText("Zoe");
        panel()->AdvGlassButton7Click();
        // Both entries of the number are renamed at once, not only the one used to add it.
        for (HistoryEntry* e : {today[0], today[2]}) {
            QCOMPARE(e->title(), QString("Zoe (Home)"));
            QVERIFY(e->isContact());
        }
        QVERIFY(!today[0]->addButton()->isVisible());
        QCOMPARE(today[1]->title(), QString("777"));
        QVERIFY(!today[1]->isContact());

        panel()->OpenForNumberEdit({"Zoe", {}}, "5550001", NumberType::Home);
        // Deletes that number from "Zoe", and the entries show the bare number again.
        panel()->AdvGlassButton5Click();
        QCOMPARE(today[2]->title(), QString("5550001"));
        QVERIFY(!today[2]->isContact());
        // Still selected: the add button is offered again.
        QVERIFY(today[0]->addButton()->isVisible());

        // A contact removed from the contacts list leaves its numbers' entries unnamed too.
        panel()->btnAddContsClick();
        panel()->edtName()->setText("Max");
        panel()->edtCNum()->setText("777");
        // Despite its name, this call picks the type given, here Mobile.
        panel()->mnuMobileClick(NumberType::Mobile);
        panel()->AdvGlassButton7Click();
        QCOMPARE(today[1]->title(), QString("Max (Mobile)"));
        ContactsView* contacts = w()->contactsView();
        ContactEntryList* list = contacts->contacts();
        int max = -1;
        // The contact's row is looked up by name, since its place in the list depends on the other
        // contacts.
        for (int i = 0; i < list->count(); ++i)
            if (list->entry(i).name == "Max")
                max = i;
        QVERIFY(max >= 0);
        contacts->btnRemoveContactClick(list, max);
        QCOMPARE(today[1]->title(), QString("777"));
        QVERIFY(!today[1]->isContact());

        // An import names them too, numbers written in another form included.
        const QString in = dirs_.root() + "/in.vcf";
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The number "(777)" is written with brackets and still names the entry shown as "777".
        f.write("BEGIN:VCARD\r\nFN:Ivy\r\nTEL;TYPE=CELL:(777)\r\nEND:VCARD\r\n");
        f.close();
        QString message;
        // ImportFrom opens no file dialog, so only the result message needs an answer.
        whenDialogOpens([&message](QWidget* box) {
            message = qobject_cast<QMessageBox*>(box)->text();
            box->close();
        });
        w()->contactTransfer()->ImportFrom(in);
        QCOMPARE(message, QString("Imported 1 contact (1 new)"));
        QCOMPARE(today[1]->title(), QString("Ivy (Mobile)"));
        QVERIFY(today[1]->isContact());
        QVERIFY(!today[1]->addButton()->isVisible());
    }

    void wheelScrollsTheHistoryTenPixelsANotch() {
        createWindow();
        for (int i = 0; i < 12; ++i)
            finishCall(3, QString::number(1000 + i));
        showHistoryPage();
        QScrollBar* bar = v().sbCallHistory->verticalScrollBar();
        // Waits for layout to give the list a range wide enough for the steps below.
        QTRY_VERIFY(bar->maximum() > 100);
        bar->setValue(50);
        // Anywhere in the program: here over the status line.
        auto wheel = [&](int delta) {
            // The event goes to the status line, not the list, because the wheel scrolls the
            // history wherever it is turned in the window.
            QWheelEvent e(QPointF(5, 5), v().stbPanel->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(v().stbPanel, &e);
            return e.isAccepted();
        };
        // One notch down (-120) moves 10 px: 50 becomes 60.
        QVERIFY(wheel(-120));
        QCOMPARE(bar->value(), 60);
        // Two notches up (240) move 20 px back: 60 becomes 40.
        wheel(240);
        QCOMPARE(bar->value(), 40);
        // Another page: the wheel is left alone.
        v().OPgr->setCurrentIndex(MainView::CallPage);
        // With another page shown, the wheel is not used for the history.
        wheel(-120);
        QCOMPARE(bar->value(), 40);
    }

    void contactPanelOpeningsModesAndSave() {
        createWindow();
        v().pnMain->show();
        w()->show();
        PhoneBook& book = w()->localData().phoneBook;

        // Add from the Contacts page: fields unchanged, edit key empty, name focused.
        v().btnAddConts->click();
        QVERIFY(v().pnAddContact->isVisible());
        QCOMPARE(v().pnAddContact->pos(), QPoint(3, 148));
        QCOMPARE(panel()->mode(), ContactPanel::Mode::ADD_CONTACT);
        // Add mode has no contact to edit, so its key is empty.
        QCOMPARE(panel()->editKey(), QString());
        QCOMPARE(w()->focusWidget(), panel()->edtName());

        // Empty number: Save does nothing and the panel stays.
        panel()->edtName()->setText("anna");
        // With no number the save is ignored and the panel stays open with what was typed.
        panel()->AdvGlassButton7Click();
        QVERIFY(v().pnAddContact->isVisible());

        // Picks Office even though the method carries the mobile name; the label follows.
        panel()->mnuMobileClick(NumberType::Office);
        QCOMPARE(panel()->lblPType()->text(), QString("Office"));
        panel()->edtCNum()->setText("+4930123");
        panel()->AdvGlassButton7Click();
        QVERIFY(v().pnAddContact->isHidden());
        QCOMPARE(panel()->edtName()->text(), QString());
        QCOMPARE(panel()->edtCNum()->text(), QString());
        // After a save the fields empty and the type goes back to Home.
        QCOMPARE(panel()->lblPType()->text(), QString("Home"));
        QCOMPARE(panel()->selectedType(), NumberType::Home);
        // The lowercase name typed was saved capitalised, as "Anna".
        QVERIFY(book.FindContactByName("Anna"));
        QCOMPARE(book.rows().Text("CName"), QString("Anna"));
        QCOMPARE(book.rows().Text("OfficePhone"), QString("+4930123"));

        // Cancel keeps what the fields held for the next opening.
        v().btnAddConts->click();
        panel()->edtName()->setText("kept");
        // Cancel hides the panel but leaves the fields as they were, unlike a save.
        panel()->btnDeleteCClick();
        v().btnAddConts->click();
        QCOMPARE(panel()->edtName()->text(), QString("kept"));
        panel()->imgCloseClick();
        QVERIFY(v().pnAddContact->isHidden());

        // Edit one number: mode, key, type, focus in the number field; "+" dropped.
        panel()->OpenForNumberEdit({"Anna", {}}, "+4930123", NumberType::Office);
        QCOMPARE(panel()->mode(), ContactPanel::Mode::EDIT_CONTACT);
        QCOMPARE(v().pnAddContact->pos(), QPoint(3, 149));
        QCOMPARE(panel()->editKey(), QString("Anna"));
        QCOMPARE(panel()->lblPType()->text(), QString("Office"));
        QCOMPARE(w()->focusWidget(), panel()->edtCNum());
        panel()->AdvGlassButton7Click();
        QVERIFY(book.FindContactByName("anna"));
        // Saving without changes still rewrites the number, now without its leading "+".
        QCOMPARE(book.rows().Text("OfficePhone"), QString("4930123"));

        // Delete the only number: no numbers left, no default.
        panel()->OpenForNumberEdit({"Anna", {}}, "4930123", NumberType::Office);
        panel()->AdvGlassButton5Click();
        QVERIFY(v().pnAddContact->isHidden());
        QVERIFY(book.FindContactByName("anna"));
        // Deleting the only number leaves that field null and the default number at "0".
        QVERIFY(book.rows().IsNull("OfficePhone"));
        QCOMPARE(book.rows().Text("DefaultNum"), QString("0"));

        // "Add another number" keeps the name and focuses the number.
        panel()->OpenForAnotherNumber({"Anna", {}});
        QCOMPARE(panel()->edtName()->text(), QString("Anna"));
        QCOMPARE(w()->focusWidget(), panel()->edtCNum());

        // Leaving the name field capitalises it.
        QApplication::setActiveWindow(w());
        panel()->edtName()->setFocus();
        // Focus arrives through the event loop, so the test waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), panel()->edtName());
        panel()->edtName()->setText("jOHN smith");
        panel()->edtCNum()->setFocus();
        // Moving focus from the name field capitalises each word: "jOHN smith" becomes "John
        // Smith".
        QCOMPARE(panel()->edtName()->text(), QString("John Smith"));
    }

    void typeMenuItemsAndPosition() {
        createWindow();
        v().pnMain->show();
        w()->show();
        QMenu* menu = panel()->mnuPType();
        QStringList names, captions;
        for (QAction* a : menu->actions()) {
            names << a->objectName();
            captions << a->text();
        }
        // Four actions in this order, named after the types.
        QCOMPARE(names, (QStringList{"mnuMobile", "mnuHome", "mnuOffice", "mnuOther"}));
        QCOMPARE(captions, (QStringList{"Mobile", "Home", "Office", "Other"}));
        // Triggering the first action is the same as choosing Mobile.
        menu->actions()[0]->trigger();
        QCOMPARE(panel()->selectedType(), NumberType::Mobile);
        QCOMPARE(panel()->lblPType()->text(), QString("Mobile"));

        auto* arrow = v().pnAddContact->findChild<QWidget*>("imgmnuPType");
        QVERIFY(arrow);
        const QPoint frame = w()->frameGeometry().topLeft();
        // The menu opens below the arrow: frame top-left plus the arrow's place, and on y also the
        // page control's top, the arrow's height and 63.
        QCOMPARE(panel()->PTypeMenuPosition(),
                 QPoint(frame.x() + arrow->x(),
                        frame.y() + v().OPgr->y() + arrow->y() + arrow->height() + 63));
    }
};

// Builds the test program around this class; the moc include below supplies the code for its
// Q_OBJECT.
QTEST_MAIN(TestLocalDataViews)
#include "tst_localdataviews.moc"
