// Number suggestions under the number field and the contact search, in the real main window
// over a real apn.mdb, with a scripted engine.
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/PhoneBookRows.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "telephony/ToneQueue.h"
#include "ui/calls/InCallTools.h"
#include "ui/contacts/AutofillView.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactsView.h"
#include "ui/contacts/SearchView.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using namespace telvoro;

namespace {

// Runs the xdotool program with `args` and waits for it to end; true only when it exits with code
// 0, so a program that cannot start or crashes also reads as false.
bool xdotool(const QStringList& args) {
    return QProcess::execute("xdotool", args) == 0;
}

// Arguments that move the real pointer to a global screen point; `--sync` makes xdotool wait until
// the move has happened, and the list can be joined with further commands into one xdotool run.
QStringList pointerTo(const QPoint& global) {
    return {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())};
}

// Notes where the pointer's moves reach the program: the X server delivers input in order,
// so a move seen there means every input sent before it has been handled.
class MoveWatcher : public QObject {
public:
    // Filtering the application object sees the events of every object, so a move is noted
    // whichever widget lies under the pointer.
    MoveWatcher() { qApp->installEventFilter(this); }
    bool seenAt(const QPoint& global) const { return seen_.contains(global); }

protected:
    // Always returns false, so each event goes on to its receiver unchanged; only its global
    // position is kept, and a set holds one entry even when one move reaches several objects.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove)
            seen_.insert(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return false;
    }

private:
    QSet<QPoint> seen_;
};

} // namespace

// Each test opens a fresh main window over an emptied data folder, fills the phone book directly,
// signs in with the scripted engine and drives the window by synthesized or real X input; error
// texts are collected rather than shown and fail the test in cleanup.
class TestSearch : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    // Declared after `dirs_`, so it is built after the isolated folders exist and destroyed before
    // them.
    test::ScriptedMainWindow win_;
    // Filled by the failure sink set in initTestCase and emptied in init, so it holds only the
    // current test's errors.
    QStringList failures_;

    TfrmMain* w() const { return win_.window(); }
    test::ScriptedPhone* phone() const { return win_.phone(); }
    const MainView& v() const { return win_.view(); }
    AutofillView* autofill() const { return w()->autofill(); }
    ContactEntryList* results() const { return w()->contactsView()->searchResults(); }
    QWidget* pnNoItems() const { return w()->search()->pnNoItems(); }
    // Looked up by object name among the window's children; the tests read its active state to
    // tell a pending run from one already done.
    QTimer* timer(const char* name) const { return w()->findChild<QTimer*>(name); }

    // Numbers go in the order Home, Mobile, Office, Other, so Jan Novak's third number, 777, is
    // his Office number.
    void add(const QString& name, const QStringList& homeMobileOfficeOther) {
        test::AddContact(w()->localData().PBK, name, homeMobileOfficeOther);
    }

    // The data rows depend on these exact numbers; for example "1234" lies inside Anna's Home
    // 0301234 and in Jan's Home 123450 and Mobile 991234.
    void addSomeContacts() {
        add("Anna Berg", {"0301234", "0160555"});
        add("Jan Novak", {"123450", "991234", "777"});
        add("Piet", {"4499", "+4420123"});
    }

    // As in every helper here, a failed QVERIFY returns only from the helper; the test goes on but
    // is already marked failed.
    void signedIn() { QVERIFY(win_.showSignedIn()); }

    // Typed into the focused number field; the suggestions follow the timer.
    void typeNumber(const QString& text) {
        QVERIFY(win_.focusNumber());
        // Setting the text bypasses the keyboard and the tone queue, but still changes the text,
        // which is what starts timerAutofill.
        v().edtNum->setText(text);
    }

    void showSuggestions(const QString& text) {
        typeNumber(text);
        // The timer running right after the change, and stopped once the drop-down shows, proves
        // the suggestions came from its single run and not straight from the edit.
        QVERIFY(timer("timerAutofill")->isActive());
        QTRY_VERIFY(v().pnAutofill->isVisible());
        QVERIFY(!timer("timerAutofill")->isActive());
    }

    // A click into the search frame, then keys typed into the field.
    void typeSearch(const QString& text) {
        // Clicked at 15,15 of the search frame rather than on the field, so the frame itself must
        // hand the focus to edtSearch.
        QTest::mouseClick(v().searchBox, Qt::LeftButton, {}, QPoint(15, 15));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtSearch));
        QTest::keyClicks(v().edtSearch, text);
    }

    void search(const QString& text) {
        typeSearch(text);
        // Same check as for suggestions: the results appear only through one run of timerSrch.
        QVERIFY(timer("timerSrch")->isActive());
        QTRY_VERIFY(v().sbSrchResult->isVisible());
        QVERIFY(!timer("timerSrch")->isActive());
    }

    void eraseSearch() {
        // Select-all and Backspace erase the text as a key press, the way a user would, instead of
        // a direct setText.
        v().edtSearch->selectAll();
        QTest::keyClick(v().edtSearch, Qt::Key_Backspace);
        QCOMPARE(v().edtSearch->text(), QString());
    }

    // The names the result entries show, top to bottom.
    QStringList resultNames() {
        QStringList names;
        for (int i = 0; i < results()->count(); ++i)
            names << results()->widgetFor(i)->findChild<QLabel*>("lblCName")->text();
        return names;
    }

    // The texts of the suggestion rows drawn now, top to bottom, without binding any anew.
    QStringList drawnRows() const {
        QList<QWidget*> rows;
        for (QWidget* row :
             autofill()->rowsPanel()->widget()->findChildren<QWidget*>("autofillRow"))
            if (row->isVisible())
                rows << row;
        // Sorted by position because the order of children need not follow the order on screen.
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList texts;
        for (QWidget* row : rows)
            texts << row->findChild<QLabel*>("lblAutofill")->text();
        return texts;
    }

    // The keys typed into the number field as the keyboard sends them (digits pass the
    // tone queue), the field focused by a click first.
    void typeNumberKeys(const QString& keys) {
        QVERIFY(
            xdotool(pointerTo(v().edtNum->mapToGlobal(QPoint(5, 5))) + QStringList{"click", "1"}));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        // Typed with 30 ms between keys.
        QVERIFY(xdotool({"type", "--delay", "30", keys}));
    }

    QStringList shownRows() {
        QStringList texts;
        // Goes through widgetFor for each index, so it follows the list's own order and may create
        // rows, unlike drawnRows.
        for (int i = 0; i < autofill()->rowCount(); ++i)
            texts << autofill()->widgetFor(i)->findChild<QLabel*>("lblAutofill")->text();
        return texts;
    }

    // Under a real display with TELVORO_SCREENSHOTS naming a folder: the whole screen as
    // the user sees it, for people to look at.
    void snapshot(const QString& name) {
        const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        // Does nothing unless the variable names a folder and the platform is xcb, so headless
        // runs skip it.
        if (dir.isEmpty() || QGuiApplication::platformName() != "xcb")
            return;
        // The wait gives the window time to paint before the root window is captured with
        // ImageMagick's import; its exit code is ignored.
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", dir + "/" + name + ".png"});
    }

private slots:
    void initTestCase() {
        // Fails the whole case up front, since several tests send real input through xdotool.
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "needs xdotool");
        // Error texts land in `failures_` and are checked in cleanup.
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() {
        // The database and the two files named after it are removed, so every test starts from an
        // empty phone book.
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(Paths::DataFile(f));
        QFile::remove(SettingsStore::DefaultFile());
        win_.open();
        // Cleared after opening, so engine calls made while the window opens do not count against
        // a test.
        phone()->calls.clear();
        // English is chosen so texts such as "No items match your search." and "Search..." compare
        // as written.
        CurrentLanguage() = EnglishLanguage;
        failures_.clear();
    }

    void cleanup() {
        win_.closeWindow();
        // The window is closed first, then all collected error texts are reported together.
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void suggestionRows_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("three digits inside an Office number")
            << "777" << QStringList{"Jan Novak (Office: 777)"};
        QTest::newRow("part of a name: every number, last found on top")
            << "anna" << QStringList{"Anna Berg (Mobile: 0160555)", "Anna Berg (Home: 0301234)"};
        // "+44" is matched as "44" and so finds both Piet's Home 4499 and his Mobile +4420123;
        // "+4" keeps the plus and finds only the Mobile.
        QTest::newRow("plus and two digits lose the plus")
            << "+44" << QStringList{"Piet (Mobile: +4420123)", "Piet (Home: 4499)"};
        QTest::newRow("plus and one digit keep it")
            << "+4" << QStringList{"Piet (Mobile: +4420123)"};
    }
    void suggestionRows() {
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        addSomeContacts();
        signedIn();
        showSuggestions(typed);
        QCOMPARE(shownRows(), rows);

        // Row look, and the drop-down as wide as its widest row plus 4.
        int widest = 0;
        for (int i = 0; i < autofill()->rowCount(); ++i) {
            QWidget* row = autofill()->widgetFor(i);
            auto* label = row->findChild<QLabel*>("lblAutofill");
            QCOMPARE(row->height(), 25);
            QCOMPARE(row->y(), 25 * i);
            QCOMPARE(label->pos(), QPoint(6, 5));
            QCOMPARE(label->font().family(), ProgramFont("Segoe UI").family());
            QCOMPARE(label->font().pointSize(), 9);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x16, 0x16, 0x16));
            // Each row is its text's advance plus 16; a text 100 px wide gives a 116 px row.
            const int width = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 16;
            QCOMPARE(autofill()->rowWidth(i), width);
            QCOMPARE(row->width(), width);
            QVERIFY(label->width() >= width - 16);
            widest = std::max(widest, width);
        }
        // One row gives a drop-down 33 px high at 42,204; twelve rows give 308.
        QCOMPARE(v().pnAutofill->geometry(), QRect(42, 204, widest + 4, 8 + 25 * rows.size()));
        // The scroll area is 8 px narrower than the drop-down.
        QCOMPARE(autofill()->rowsPanel()->width(), widest - 4);
    }

    void clickFillsTheNumberWithoutDialling() {
        addSomeContacts();
        signedIn();
        showSuggestions("NoVa");
        // "NoVa" matches Jan Novak's name regardless of case, so all three of his numbers are
        // offered, last found on top: Office 777, Mobile 991234, Home 123450.
        QCOMPARE(autofill()->rowCount(), 3);
        // What was typed is still there, and its four characters enabled Call.
        QCOMPARE(v().edtNum->text(), QString("NoVa"));
        QVERIFY(v().CallBtn->isEnabled());
        // Row 1 is therefore the Mobile 991234 that the click must fill in.
        QWidget* row = autofill()->widgetFor(1);
        auto* cover = row->findChild<QWidget*>("imgCover_B");
        QTest::mouseMove(cover, QPoint(20, 10));
        // Hovering the row's cover lights its background.
        QTRY_COMPARE(row->palette().color(QPalette::Window), QColor(0xD2, 0xF0, 0xFF));
        snapshot("autofill");
        QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(v().edtNum->text(), QString("991234"));
        QCOMPARE(v().edtNum->palette().color(QPalette::Text), QColor(Qt::black));
        // The cursor stands after the sixth and last digit.
        QCOMPARE(v().edtNum->cursorPosition(), 6);
        QVERIFY(v().CallBtn->isEnabled());
        QVERIFY(!v().pnAutofill->isVisible());
        QVERIFY(phone()->calls.filter("DialNumber").isEmpty());
        // The chosen number is no new typing: the drop-down stays closed.
        QTest::qWait(500);
        QVERIFY(!v().pnAutofill->isVisible());
        QVERIFY(phone()->calls.filter("DialNumber").isEmpty());
    }

    // A second list longer than the one before it draws every row at once.
    void longerListDrawsEveryRow() {
        addSomeContacts();
        signedIn();
        typeNumberKeys("0301");
        // QTRY because the typed keys arrive through the X server some time after xdotool returns.
        QTRY_COMPARE(drawnRows(), QStringList{"Anna Berg (Home: 0301234)"});
        // Typed over the selected text.
        QVERIFY(xdotool({"key", "ctrl+a", "type", "--delay", "30", "1234"}));
        QTRY_COMPARE(autofill()->rowCount(), 3);
        QTRY_VERIFY(v().pnAutofill->isVisible());
        // Three rows give 8 + 75 = 83 px.
        QCOMPARE(v().pnAutofill->height(), 8 + 3 * 25);
        // drawnRows creates no rows itself, so all three must already have been drawn by the
        // drop-down.
        QCOMPARE(drawnRows(), (QStringList{"Jan Novak (Mobile: 991234)", "Jan Novak (Home: 123450)",
                                           "Anna Berg (Home: 0301234)"}));
    }

    // A double-click on a suggestion chooses it once; the drop-down closes under the first
    // click, and the second must not press what lay beneath it.
    void doubleClickOnASuggestionPressesNothingBeneath_data() {
        QTest::addColumn<QString>("beneath");
        // The target is found later by this object name.
        QTest::newRow("Call") << "CallBtn";
        QTest::newRow("dial key") << "Num5Button";
    }
    void doubleClickOnASuggestionPressesNothingBeneath() {
        QFETCH(QString, beneath);
        // Twelve numbers from 555000 to 555011 (the index is padded to two digits), all matching
        // "555", so the list is tall enough to lie over the dial area.
        for (int i = 0; i < 12; ++i)
            add(QString("Caller %1").arg(i), {QString("5550%1").arg(i, 2, 10, QChar('0'))});
        signedIn();
        showSuggestions("555");
        QCOMPARE(autofill()->rowCount(), 12);
        auto* target = w()->findChild<QWidget*>(beneath);
        QVERIFY(target->isVisible());
        const QRect targetRect(target->mapToGlobal(QPoint(0, 0)), target->size());
        // The row that lies over the target, and a point on both.
        int index = -1;
        QPoint at;
        // Takes the first row that overlaps the target by at least 10 by 10 px and clicks at the
        // centre of that overlap.
        for (int i = 0; i < autofill()->rowCount() && index < 0; ++i) {
            QWidget* row = autofill()->widgetFor(i);
            const QRect both = QRect(row->mapToGlobal(QPoint(0, 0)), row->size()) & targetRect;
            if (both.height() >= 10 && both.width() >= 10) {
                index = i;
                at = both.center();
            }
        }
        QVERIFY2(index >= 0, "no suggestion over the target");
        // Read before the click, since the drop-down and its rows are gone afterwards.
        const QString number = autofill()->row(index).number;
        phone()->calls.clear();

        // Installed before the clicks so the later move away cannot be missed.
        MoveWatcher moves;
        const QPoint away = v().lblName->mapToGlobal(QPoint(2, 2));
        // One xdotool run: move, two clicks 80 ms apart, then a move to the name label.
        QVERIFY(xdotool(pointerTo(at) +
                        QStringList{"click", "--repeat", "2", "--delay", "80", "1"} +
                        pointerTo(away)));
        // Once the move to `away` has arrived, both clicks have been handled, so the checks below
        // see their full effect.
        QTRY_VERIFY(moves.seenAt(away));
        QVERIFY(!v().pnAutofill->isVisible());
        QCOMPARE(v().edtNum->text(), number);
        QVERIFY(v().CallBtn->isEnabled());
        // An empty tone queue shows the dial key got no press, and the empty call list shows Call
        // got none.
        QVERIFY(w()->tools()->toneQueue()->Keys().isEmpty());
        QCOMPARE(phone()->calls, QStringList());

        // The next click is the user's own again.
        const QPoint middle = target->mapToGlobal(target->rect().center());
        QVERIFY(xdotool(pointerTo(middle) + QStringList{"click", "1"}));
        // Call must now dial the chosen number; the 5 key must append "5" to it.
        if (beneath == "CallBtn")
            QTRY_COMPARE(phone()->calls.filter("DialNumber"),
                         QStringList{"DialNumber(" + number + ")"});
        else
            QTRY_COMPARE(v().edtNum->text(), number + "5");
    }

    void hideRules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("withinThePause");
        // Five rules times two gives ten rows, named like "call within the pause".
        for (bool within : {false, true})
            for (const char* rule :
                 {"field emptied", "page tab clicked", "clear-number image", "dial area", "call"})
                QTest::addRow("%s%s", rule, within ? " within the pause" : "")
                    << QString(rule) << within;
    }
    void hideRules() {
        QFETCH(QString, rule);
        QFETCH(bool, withinThePause);
        addSomeContacts();
        signedIn();
        // Within the pause the rule comes before the suggestions and keeps them away.
        if (withinThePause)
            typeNumber("777");
        else
            showSuggestions("777");
        if (rule == "field emptied") {
            v().edtNum->setText(QString());
        } else if (rule == "page tab clicked") {
            // Clicks the CALL tab caption even though that page already shows.
            QTest::mouseClick(v().OPgr, Qt::LeftButton, {},
                              v().OPgr->tabCaptionRect(MainView::CallPage).center());
        } else if (rule == "clear-number image") {
            QTest::mousePress(v().CButton, Qt::LeftButton);
        } else if (rule == "dial area") {
            QTest::mousePress(v().Panel1, Qt::LeftButton, {}, QPoint(2, 2));
        } else {
            v().CallBtn->click();
            // The call must really be dialled once, so the hiding is not merely down to a refused
            // call.
            QCOMPARE(phone()->calls.filter("DialNumber").size(), 1);
        }
        QVERIFY(!v().pnAutofill->isVisible());
        // A pending timer run would fire within this wait, so the drop-down must still be hidden
        // afterwards.
        QTest::qWait(500);
        QVERIFY(!v().pnAutofill->isVisible());
    }

    // Cleared before the pause ends: the timer's run finds no text and offers nothing.
    void emptiedBeforeThePauseOffersNothing() {
        addSomeContacts();
        signedIn();
        typeNumber("777");
        v().edtNum->setText(QString());
        QTest::qWait(600);
        // Whether it fired or was stopped, no run may be left pending.
        QVERIFY(!timer("timerAutofill")->isActive());
        QVERIFY(!v().pnAutofill->isVisible());
    }

    void searchListsOncePerMatchingField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name and two numbers: three entries")
            << "44" << QStringList{"Room 44", "Room 44", "Room 44", "Piet", "Piet"};
        QTest::newRow("digits in Home and Mobile: twice")
            << "1234" << QStringList{"Jan Novak", "Jan Novak", "Anna Berg"};
        // "aN" lies in "Jan Novak" and "Anna Berg" but not in Piet or Room 44.
        QTest::newRow("letters in any case") << "aN" << QStringList{"Jan Novak", "Anna Berg"};
        QTest::newRow("one contact by name") << "berg" << QStringList{"Anna Berg"};
    }
    void searchListsOncePerMatchingField() {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        addSomeContacts();
        // Added after the others, with "44" in its name and in two numbers.
        add("Room 44", {"4401", "0044"});
        signedIn();
        // Typed while the CALL page shows: the search brings up the Contacts page.
        search(text);
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::ContactsPage));
        // Down to the Contacts page's bottom bar, which it leaves whole.
        QCOMPARE(v().sbSrchResult->geometry(), QRect(3, 148, 309, 308));
        // Only the row with five names takes the screenshot, so it is taken once per run.
        if (names.size() == 5)
            snapshot("search-results");
        QVERIFY(!pnNoItems()->isVisible());
        // The clear-search image shows while the field holds text.
        QVERIFY(v().CButtonSrch->isVisible());
        QCOMPARE(resultNames(), names);
    }

    void noMatchShowsTheNoItemsBox() {
        addSomeContacts();
        signedIn();
        search("zzz");
        QCOMPARE(results()->count(), 0);
        QVERIFY(pnNoItems()->isVisible());
        auto* label = pnNoItems()->findChild<QLabel*>("lblNoItems");
        QCOMPARE(label->text(), QString("No items match your search."));
        QVERIFY(label->font().bold());
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x45, 0x45, 0x45));
        // The label must be wide enough for its whole text.
        QVERIFY(label->width() >= QFontMetrics(label->font()).horizontalAdvance(label->text()));
        snapshot("search-no-items");
        // A new search that finds something hides it again.
        eraseSearch();
        // The field still has focus, so keys go straight in without the frame click.
        QTest::keyClicks(v().edtSearch, "jan");
        // Only Jan Novak contains "jan".
        QTRY_COMPARE(results()->count(), 1);
        QVERIFY(!pnNoItems()->isVisible());
    }

    // Erased before the pause ends: the search runs once on the empty text and not again.
    void erasedWithinThePauseShowsNoItemsOnce() {
        addSomeContacts();
        signedIn();
        typeSearch("an");
        QVERIFY(timer("timerSrch")->isActive());
        eraseSearch();
        // The clear image hides at once, not after the timer.
        QVERIFY(!v().CButtonSrch->isVisible());
        QTRY_VERIFY(v().sbSrchResult->isVisible());
        QVERIFY(pnNoItems()->isVisible());
        QCOMPARE(results()->count(), 0);
        // The timer already stopped when the empty result appears, so that display was the one
        // run.
        QVERIFY(!timer("timerSrch")->isActive());
        QTest::qWait(700);
        QVERIFY(!timer("timerSrch")->isActive());
        // After a further 700 ms nothing has replaced the no-items box.
        QVERIFY(pnNoItems()->isVisible());
    }

    void leavingTheEmptyFieldRestoresThePlaceholder() {
        addSomeContacts();
        signedIn();
        search("an");
        eraseSearch();
        // A press on the top panel at 150,2 takes the focus away from the empty field.
        QTest::mousePress(v().pnTop, Qt::LeftButton, {}, QPoint(150, 2));
        QCOMPARE(v().edtSearch->text(), QString("Search..."));
        QCOMPARE(v().edtSearch->palette().color(QPalette::Text), QColor(103, 103, 103));
        QVERIFY(!v().sbSrchResult->isVisible());
        // Entering it again empties it, black, and hides the number chooser.
        v().pnCMnu->show();
        // An empty string gives just the click on the frame, with no keys.
        typeSearch(QString());
        QCOMPARE(v().edtSearch->text(), QString());
        QCOMPARE(v().edtSearch->palette().color(QPalette::Text), QColor(Qt::black));
        QVERIFY(!v().pnCMnu->isVisible());
    }

    void clearImageEmptiesAndKeepsTheFocus() {
        addSomeContacts();
        signedIn();
        search("an");
        QTest::mousePress(v().pnTop, Qt::LeftButton, {}, QPoint(150, 2));
        // Only an empty field gets the placeholder back; "an" stays.
        QCOMPARE(v().edtSearch->text(), QString("an"));
        QTest::mousePress(v().CButtonSrch, Qt::LeftButton);
        QCOMPARE(v().edtSearch->text(), QString());
        QVERIFY(!v().CButtonSrch->isVisible());
        QVERIFY(!v().sbSrchResult->isVisible());
        // QTRY because the focus may settle after the press has returned.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtSearch));
    }

    void otherPageHidesTheResultsAndResetsTheField() {
        addSomeContacts();
        signedIn();
        search("an");
        QTest::mouseClick(v().OPgr, Qt::LeftButton, {},
                          v().OPgr->tabCaptionRect(MainView::HistoryPage).center());
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::HistoryPage));
        QVERIFY(!v().sbSrchResult->isVisible());
        QVERIFY(!v().CButtonSrch->isVisible());
        QCOMPARE(v().edtSearch->text(), QString("Search..."));
        QCOMPARE(v().edtSearch->palette().color(QPalette::Text), QColor(103, 103, 103));
    }

    // A page chosen while the search waits for the pause stays: the search is dropped.
    void pageLeftWithinThePauseKeepsIt_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("Contacts to History")
            << int(MainView::ContactsPage) << int(MainView::HistoryPage);
        QTest::newRow("Contacts to CALL") << int(MainView::ContactsPage) << int(MainView::CallPage);
        QTest::newRow("History to CALL") << int(MainView::HistoryPage) << int(MainView::CallPage);
    }
    void pageLeftWithinThePauseKeepsIt() {
        QFETCH(int, from);
        QFETCH(int, to);
        addSomeContacts();
        signedIn();
        // Set directly, so the test starts on `from` without a search.
        v().OPgr->setCurrentIndex(from);
        const QPoint field = v().searchBox->mapToGlobal(QPoint(15, 15));
        const QPoint tab = v().OPgr->mapToGlobal(v().OPgr->tabCaptionRect(to).center());
        // Records every text change, because the field ends with the placeholder and would not
        // show that "an" was ever typed.
        QSignalSpy typed(v().edtSearch, &QLineEdit::textChanged);
        // Typed, then the tab clicked at once, well within the pause.
        QVERIFY(
            xdotool(pointerTo(field) + QStringList{"click", "1", "type", "--delay", "30", "an"}));
        // A second xdotool run started right after the first, so the tab is clicked well before
        // timerSrch can fire.
        QVERIFY(xdotool(pointerTo(tab) + QStringList{"click", "1"}));
        QTRY_COMPARE(v().OPgr->currentIndex(), to);
        QVERIFY(std::any_of(typed.cbegin(), typed.cend(),
                            [](const QList<QVariant>& args) { return args[0] == "an"; }));
        // The timer is either stopped or has fired; the page check after it shows the search did
        // not switch to Contacts.
        QTRY_VERIFY(!timer("timerSrch")->isActive());
        QCOMPARE(v().OPgr->currentIndex(), to);
        QVERIFY(!v().sbSrchResult->isVisible());
        QCOMPARE(v().edtSearch->text(), QString("Search..."));
    }

    // A result is a contact entry: double-click puts its default number into the field.
    void doubleClickOnAResultFillsTheNumber() {
        addSomeContacts();
        signedIn();
        search("novak");
        QCOMPARE(results()->count(), 1);
        QWidget* entry = results()->widgetFor(0);
        // The double-click lands at 150,30 of the entry's cover.
        QTest::mouseDClick(entry->findChild<QWidget*>("imgCover"), Qt::LeftButton, {},
                           QPoint(150, 30));
        QVERIFY(!v().sbSrchResult->isVisible());
        // 123450 is Jan Novak's Home number, his first.
        QCOMPARE(v().edtNum->text(), QString("123450"));
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::CallPage));
        // Only the number is filled; nothing is dialled.
        QVERIFY(phone()->calls.filter("DialNumber").isEmpty());
    }

    // Thousands of suggestions: rows are made only for what is in sight, the drop-down keeps
    // inside the window and scrolls to the last row.
    void manySuggestionsStayInsideTheWindow() {
        // Every contact's first two numbers, 301… and 0171…, contain "01", so "01" yields at least
        // 1200 suggestions.
        for (int i = 0; i < 600; ++i)
            add(QString("Contact %1").arg(i), {QString("301%1").arg(i), QString("0171%1").arg(i),
                                               QString("2%1").arg(i), QString("1%1").arg(i)});
        signedIn();
        showSuggestions("01");
        QVERIFY(autofill()->rowCount() > 1000);
        // The whole drop-down must lie inside the window's rectangle.
        QVERIFY(w()->rect().contains(v().pnAutofill->geometry()));
        QScrollArea* rows = autofill()->rowsPanel();
        // The scroll area shows its bar when it lays itself out, on a later turn of the loop.
        QTRY_VERIFY(rows->verticalScrollBar()->isVisible());
        // A viewport 300 px high allows 300 / 25 + 2 = 14 row widgets, leaving room for a partly
        // shown row at each edge.
        const int inSight = rows->viewport()->height() / 25 + 2;
        QVERIFY(rows->widget()->findChildren<QWidget*>("autofillRow").size() <= inSight);
        const int last = autofill()->rowCount() - 1;
        // With the last found on top, the last row is the first contact's first number, 3010;
        // asking for it must show it.
        QWidget* row = autofill()->widgetFor(last);
        QVERIFY(row && row->isVisible());
        QCOMPARE(row->findChild<QLabel*>("lblAutofill")->text(), autofill()->row(last).text);
        QCOMPARE(autofill()->row(last).text, QString("Contact 0 (Home: 3010)"));
        // Still bounded after reaching the end, so rows are reused rather than added.
        QVERIFY(rows->widget()->findChildren<QWidget*>("autofillRow").size() <= inSight);
        QTest::mouseClick(row->findChild<QWidget*>("imgCover_B"), Qt::LeftButton, {}, QPoint(5, 5));
        // Clicking that last row fills its number.
        QCOMPARE(v().edtNum->text(), QString("3010"));
    }
};

// QTEST_MAIN builds the application object before TestSearch, so the window and folder members are
// created with it already in place.
QTEST_MAIN(TestSearch)
#include "tst_search.moc"
