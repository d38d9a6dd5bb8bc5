// The Contacts page in the real main window over a real apn.mdb, with a scripted engine:
// entries, the number chooser, selection, removal, rebuilds and the hide rules.
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/contacts/ContactsView.h"
#include "ui/contacts/NumberChooser.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace telvoro;

namespace {

// One PhoneBook row as stored: an empty number is Null.
struct Contact {
    // Empty strings mean no number. defaultNum is the stored default code: as defaultLine_data
    // expects, "1" Home, "2" Mobile, "3" Office, "4" Other, while "0" or any other code shows no
    // default line.
    QString name;
    QString home, mobile, office, other;
    QString defaultNum;
};

// Background of the selected entry and of a hovered chooser row or edit part.
const QColor Selected(0xD2, 0xF0, 0xFF);

} // namespace

// Needed so Contact can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Contact)

class TestContacts : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    // The real main window over a scripted engine; init opens a new one for each slot and cleanup
    // closes it.
    test::ScriptedMainWindow win_;
    QStringList failures_;

    TfrmMain* w() const { return win_.window(); }
    const MainView& v() const { return win_.view(); }
    ContactsView* view() const { return w()->contactsView(); }
    ContactEntryList* list() const { return view()->contacts(); }
    // The PhoneBook table behind the window; slots write rows through it and read back what the
    // program stored.
    RowSet& PBK() const { return w()->localData().PBK; }

    // Shows the signed-in view on the Contacts page and waits until the window is exposed, so the
    // geometry and visibility checks see laid-out widgets.
    void createWindow() {
        win_.open(test::ScriptedMainWindow::Secrets::Protected);
        w()->ShowSignedInView("Tester");
        v().OPgr->setCurrentIndex(MainView::ContactsPage);
        QVERIFY(QTest::qWaitForWindowExposed(w()));
    }

    // Only non-empty numbers are written, so a missing one stays Null in the row; name, DefaultNum
    // and Ran are set for every row.
    void insert(const Contact& c) {
        PBK().Insert();
        PBK().SetField("CName", c.name);
        const QString* numbers[] = {&c.home, &c.mobile, &c.office, &c.other};
        const char* columns[] = {"HomePhone", "MobilePhone", "OfficePhone", "Other"};
        for (int i = 0; i < 4; ++i)
            if (!numbers[i]->isEmpty())
                PBK().SetField(columns[i], *numbers[i]);
        PBK().SetField("DefaultNum", c.defaultNum);
        PBK().SetField("Ran", 1);
        PBK().Post();
    }

    // Stores the contacts and builds the list as the sign-in does.
    void load(const QList<Contact>& contacts) {
        for (const Contact& c : contacts)
            insert(c);
        // The list is read from the table once, after every row has been posted.
        view()->LoadContacts();
    }

    // A named part inside the widget bound to that record, or null when the record has none, as
    // for a hidden one; `l` picks another list, such as the search results.
    QWidget* part(int index, const char* name, ContactEntryList* l = nullptr) {
        QWidget* w = (l ? l : list())->widgetFor(index);
        return w ? w->findChild<QWidget*>(name) : nullptr;
    }
    QString text(int index, const char* label) {
        return static_cast<QLabel*>(part(index, label))->text();
    }

    // Names of the entries on screen, top to bottom, and their tops in the list.
    QList<QPair<QString, int>> shown() const {
        QList<QPair<QString, int>> out;
        for (QWidget* e : v().sbContacts->widget()->findChildren<QWidget*>("contactEntry"))
            if (e->isVisible())
                out.append({e->findChild<QLabel*>("lblCName")->text(), e->y()});
        std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
        return out;
    }

    // Chooser rows top to bottom as "type number" with a "*" for the ticked one.
    QStringList rowTexts() const {
        QStringList out;
        // Home 111 as the default and Mobile 555 give {"Home 111*", "Mobile 555"}.
        for (QWidget* row : view()->chooser()->rows())
            out << row->findChild<QLabel*>("lblType")->text() + " " +
                       row->findChild<QLabel*>("lblNumber")->text() +
                       (row->findChild<QLabel*>("imgSel")->isVisible() ? "*" : "");
        return out;
    }

    void openChooser(int index) {
        // A press near the default zone's top-left corner opens that entry's number chooser.
        QTest::mousePress(part(index, "imgCover_B"), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(v().pnCMnu->isVisible());
    }

    QWidget* rowPart(int row, const char* name) const {
        return view()->chooser()->rows()[row]->findChild<QWidget*>(name);
    }

private slots:
    void initTestCase() {
        // Error messages land in failures_ instead of a box, so slots can count the expected ones
        // and cleanup fails on any other.
        SetFailureSink([this](const QString& text) { failures_.append(text); });
        UseProgramFonts();
        QDir().mkpath(dirs_.root() + "/lang");
        // Lang.ini for the language slot is written into this folder.
        Paths::SetReadOnlyDataDir(dirs_.root() + "/lang");
    }

    void init() {
        // The database and its SQLite WAL and shared-memory files are removed, so every slot
        // starts with an empty phone book.
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(Paths::DataFile(f));
        failures_.clear();
        // Set back to English each time, since one slot switches to Spanish.
        CurrentLanguage() = EnglishLanguage;
        createWindow();
    }

    void cleanup() {
        win_.closeWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void entryLook() {
        load({{"Anna", "555123", "", "", "", "1"}});
        QCOMPARE(shown(), (QList<QPair<QString, int>>{{"Anna", 33}}));
        QWidget* e = list()->widgetFor(0);
        // An entry spans the viewport's width and is 73 pixels high; it stays white while
        // unselected.
        QCOMPARE(e->size(), QSize(v().sbContacts->viewport()->width(), 73));
        QCOMPARE(e->palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(text(0, "lblDefault"), QString("Home (555123)"));
        QCOMPARE(part(0, "lblCName")->pos(), QPoint(70, 2));
        QCOMPARE(part(0, "lblDefault")->pos(), QPoint(86, 36));
        QCOMPARE(part(0, "lblCName")->property("numberList").toString(), QString("1=555123;"));
        QCOMPARE(part(0, "lblDefault")->property("number").toString(), QString("555123"));
        QCOMPARE(part(0, "Contact_imgFrame")->geometry(), QRect(7, 8, 58, 58));
        QCOMPARE(part(0, "imgArrow_Black")->geometry(), QRect(75, 38, 16, 16));
        // The default zone starts at the arrow's x of 75 and is 7 pixels wider than the default
        // label: a label 100 pixels wide gives a zone 107 wide.
        QWidget* zone = part(0, "imgCover_B");
        QCOMPARE(zone->geometry(), QRect(75, 36, part(0, "lblDefault")->width() + 7,
                                         part(0, "lblDefault")->height()));
        auto* remove = static_cast<GlassButton*>(part(0, "btnRemoveContact"));
        QVERIFY(remove->isHidden());
        QCOMPARE(remove->toolTip(), QString("Remove from Contacts"));
        // The remove button, 32x30, sits 5 pixels from the entry's right edge and stays hidden
        // until the entry is selected.
        QCOMPARE(remove->geometry(), QRect(e->width() - 32 - 5, 22, 32, 30));
        QCOMPARE(remove->cornerRadius(), 2);
        // The whole name shows.
        auto* name = static_cast<ElidedLabel*>(part(0, "lblCName"));
        QCOMPARE(name->shownText(), QString("Anna"));
    }

    void defaultLine_data() {
        QTest::addColumn<Contact>("contact");
        QTest::addColumn<QString>("line");
        QTest::newRow("home") << Contact{"A", "11", "22", "", "", "1"} << "Home (11)";
        // Mobile is the default here although Home also holds a number.
        QTest::newRow("mobile") << Contact{"A", "11", "22", "", "", "2"} << "Mobile (22)";
        QTest::newRow("office") << Contact{"A", "", "", "33", "", "3"} << "Office (33)";
        QTest::newRow("other") << Contact{"A", "", "", "", "44", "4"} << "Other (44)";
        // Code "0" and the unknown "7" both give an empty line and no number.
        QTest::newRow("none") << Contact{"A", "11", "", "", "", "0"} << "";
        QTest::newRow("unknown code") << Contact{"A", "11", "", "", "", "7"} << "";
    }

    // The default line, and the double-click that puts its number into the field (an empty
    // one for a contact without a default).
    void defaultLine() {
        QFETCH(Contact, contact);
        QFETCH(QString, line);
        load({contact});
        QCOMPARE(text(0, "lblDefault"), line);
        const QString number = part(0, "lblDefault")->property("number").toString();
        // The default label carries a number exactly when it shows a line.
        QCOMPARE(number.isEmpty(), line.isEmpty());

        v().sbSrchResult->show();
        // A double-click on the cover at x 150, right of the default zone, puts the default number
        // into the field and goes to the Call page.
        QTest::mouseDClick(part(0, "imgCover"), Qt::LeftButton, {}, QPoint(150, 30));
        QCOMPARE(v().edtNum->text(), number);
        QCOMPARE(v().edtNum->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::CallPage));
        QVERIFY(v().sbSrchResult->isHidden());
        QVERIFY(v().CButton->isVisible());
        // Filling the field does not dial: the scripted phone recorded no DialNumber.
        QVERIFY(!win_.phone()->calls.join(',').contains("DialNumber"));
    }

    void chooserRows_data() {
        QTest::addColumn<Contact>("contact");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("addAnother");
        QTest::newRow("one number")
            << Contact{"A", "", "0711", "", "", "2"} << QStringList{"Mobile 0711*"} << true;
        QTest::newRow("two numbers") << Contact{"A", "0711", "", "", "0744", "4"}
                                     << QStringList{"Home 0711", "Other 0744*"} << true;
        // All four types are filled, so no type is left to add and the button is disabled.
        QTest::newRow("four numbers")
            << Contact{"A", "1", "22", "333", "4444", "3"}
            << QStringList{"Home 1", "Mobile 22", "Office 333*", "Other 4444"} << false;
        // A one-digit Home number does not swallow the fields after it.
        QTest::newRow("single-digit home") << Contact{"A", "5", "", "", "0744", "1"}
                                           << QStringList{"Home 5*", "Other 0744"} << true;
        QTest::newRow("no default")
            << Contact{"A", "0711", "", "", "", "0"} << QStringList{"Home 0711"} << true;
    }

    void chooserRows() {
        QFETCH(Contact, contact);
        QFETCH(QStringList, rows);
        QFETCH(bool, addAnother);
        // Another entry comes first, so the chooser opens for index 1 and its position must follow
        // that entry's top, not the list's start.
        load({{"First", "9", "", "", "", "1"}, contact});
        openChooser(1);
        QCOMPARE(rowTexts(), rows);
        QCOMPARE(view()->chooserName(), QString("A"));
        QCOMPARE(view()->chooser()->btnAddNum()->isEnabled(), addAnother);
        QCOMPARE(view()->chooser()->btnAddNum()->text(), QString("Add another number"));
        const int n = int(rows.size());
        // The panel is 207 wide and 45 + 33 per row tall: two rows give 111 and an inner part 8
        // less, 103, with rows 199 wide stacked 33 apart.
        QCOMPARE(v().pnCMnu->size(), QSize(207, 45 + 33 * n));
        QCOMPARE(view()->chooser()->inner()->height(), 45 + 33 * n - 8);
        // x is 75, the default zone's; y adds the entry's top, the page's y, 36 and 60.
        QCOMPARE(v().pnCMnu->pos(), QPoint(75, list()->entryTop(1) + v().OPgr->y() + 36 + 60));
        for (int i = 0; i < n; ++i)
            QCOMPARE(view()->chooser()->rows()[i]->geometry(), QRect(0, 33 * i, 199, 33));
        // The default zone selects the entry it belongs to.
        QCOMPARE(list()->selectedIndex(), 1);
        QCOMPARE(list()->widgetFor(1)->palette().color(QPalette::Window), Selected);
    }

    // Opened low in the list, the chooser keeps its rows and button inside the window.
    void chooserStaysInsideTheWindow() {
        QList<Contact> many;
        for (int i = 0; i < 6; ++i)
            many.append({QString("C%1").arg(i), "1", "2", "3", "4", "1"});
        load(many);
        openChooser(3);
        QCOMPARE(v().pnCMnu->height(), 45 + 4 * 33);
        // Opened at entry 3 it would run past the window, so it is moved up until its bottom is
        // the window's last pixel row.
        QCOMPARE(v().pnCMnu->geometry().bottom(), w()->height() - 1);
        QVERIFY(v().pnCMnu->y() < list()->entryTop(3) + v().OPgr->y() + 36 + 60);
    }

    void makeDefaultMovesLineAndTick() {
        load({{"Anna", "111", "555", "", "", "1"}});
        openChooser(0);
        QCOMPARE(rowTexts(), (QStringList{"Home 111*", "Mobile 555"}));
        // A press on the row's main part makes that number the default and closes the chooser.
        QTest::mousePress(rowPart(1, "imgCover_C"), Qt::LeftButton, {}, QPoint(30, 10));
        QVERIFY(v().pnCMnu->isHidden());
        // Right after the change the line shows the number with a "+"; the rebuild further down
        // shows it without.
        QCOMPARE(text(0, "lblDefault"), QString("Mobile (+555)"));
        // Requery reads the row again, so the check sees the stored code "2".
        PBK().Requery();
        QCOMPARE(PBK().Text("DefaultNum"), QString("2"));
        openChooser(0);
        QCOMPARE(rowTexts(), (QStringList{"Home 111", "Mobile 555*"}));
        // Double-click takes the new default.
        QTest::mouseDClick(part(0, "imgCover"), Qt::LeftButton, {}, QPoint(150, 30));
        QCOMPARE(v().edtNum->text(), QString("555"));
        // A rebuild shows the line in its usual form.
        view()->RebuildContacts();
        QCOMPARE(text(0, "lblDefault"), QString("Mobile (555)"));
    }

    // A default that cannot be written is reported; the entry keeps its line and the chooser
    // stays open.
    void makeDefaultFailureIsShown() {
        load({{"Anna", "111", "555", "", "", "1"}});
        openChooser(0);
        // Readable, not writable.
        w()->localData().db.Execute("PRAGMA query_only = ON");
        QTest::mousePress(rowPart(1, "imgCover_C"), Qt::LeftButton, {}, QPoint(30, 10));
        // Exactly one report; cleared so cleanup does not fail on it.
        QTRY_COMPARE(failures_.size(), 1);
        failures_.clear();
        QVERIFY(v().pnCMnu->isVisible());
        QCOMPARE(text(0, "lblDefault"), QString("Home (111)"));
    }

    void hoverEditAndAddAnother() {
        load({{"Anna", "111", "555", "", "", "1"}});
        openChooser(0);
        QWidget* row = view()->chooser()->rows()[1];
        QWidget* edit = rowPart(1, "imgEdtNum");
        // The edit part is the rightmost 31 pixels of the 199-pixel row.
        QCOMPARE(edit->geometry(), QRect(199 - 31, 0, 31, 33));
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        // Entering the main part colours the whole row; entering the edit part colours only that
        // part and leaves the row white.
        QCoreApplication::sendEvent(rowPart(1, "imgCover_C"), &enter);
        QCOMPARE(row->palette().color(QPalette::Window), Selected);
        QCoreApplication::sendEvent(rowPart(1, "imgCover_C"), &leave);
        QCOMPARE(row->palette().color(QPalette::Window), QColor(Qt::white));
        QCoreApplication::sendEvent(rowPart(1, "imgCover_D"), &enter);
        QCOMPARE(edit->palette().color(QPalette::Window), Selected);
        QCOMPARE(row->palette().color(QPalette::Window), QColor(Qt::white));
        QCoreApplication::sendEvent(rowPart(1, "imgCover_D"), &leave);
        QCOMPARE(edit->palette().color(QPalette::Window), QColor(Qt::white));

        // Edit part: the contact panel in edit mode with that number and type.
        QTest::mousePress(rowPart(1, "imgCover_D"), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(v().pnCMnu->isHidden());
        ContactPanel* panel = w()->contactPanel();
        QVERIFY(v().pnAddContact->isVisible());
        QCOMPARE(v().pnAddContact->pos(), QPoint(3, 149));
        QCOMPARE(panel->mode(), ContactPanel::Mode::EDIT_CONTACT);
        QCOMPARE(panel->edtName()->text(), QString("Anna"));
        QCOMPARE(panel->edtCNum()->text(), QString("555"));
        QCOMPARE(panel->selectedType(), NumberType::Mobile);
        QCOMPARE(panel->editKey(), QString("Anna"));
        panel->btnDeleteCClick();

        // "Add another number": edit mode on the contact, the number field unchanged.
        openChooser(0);
        QTest::mouseClick(view()->chooser()->btnAddNum(), Qt::LeftButton);
        QVERIFY(v().pnCMnu->isHidden());
        QVERIFY(v().pnAddContact->isVisible());
        QCOMPARE(panel->mode(), ContactPanel::Mode::EDIT_CONTACT);
        QCOMPARE(panel->edtCNum()->text(), QString("555"));
        QCOMPARE(panel->editKey(), QString("Anna"));
        // Saving an Office number rebuilds the list with it as the default.
        panel->mnuMobileClick(NumberType::Office);
        panel->edtCNum()->setText("+777");
        panel->AdvGlassButton7Click();
        QCOMPARE(text(0, "lblDefault"), QString("Office (777)"));
        openChooser(0);
        QCOMPARE(rowTexts(), (QStringList{"Home 111", "Mobile 555", "Office 777*"}));
    }

    void removeHidesAtOnceAndOthersKeepTheirPlaces() {
        load({{"Anna", "1", "", "", "", "1"},
              {"Bert", "2", "", "", "", "1"},
              {"Cleo", "3", "", "", "", "1"}});
        // Pressing the cover selects Bert, which shows his remove button.
        QTest::mousePress(part(1, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        QWidget* remove = part(1, "btnRemoveContact");
        QVERIFY(remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton);
        // Cleo moves up into Bert's place at 106 at once, without a rebuild.
        QCOMPARE(shown(), (QList<QPair<QString, int>>{{"Anna", 33}, {"Cleo", 33 + 73}}));
        PBK().Requery();
        QCOMPARE(PBK().RecordCount(), 2);
        QVERIFY(!w()->localData().phoneBook.FindContactByName("Bert"));
        // A new contact goes on top; the removed one stays out until the next rebuild.
        w()->contactPanel()->btnAddContsClick();
        // "dora" is listed as "Dora", on top at 33; Anna and Cleo move down by 73 each and Bert
        // stays out.
        w()->contactPanel()->edtName()->setText("dora");
        w()->contactPanel()->edtCNum()->setText("4");
        w()->contactPanel()->AdvGlassButton7Click();
        QCOMPARE(shown(),
                 (QList<QPair<QString, int>>{{"Dora", 33}, {"Anna", 33 + 73}, {"Cleo", 33 + 146}}));
    }

    // The table as "name home mobile default", row by row.
    QStringList table() const {
        QStringList rows;
        // Requery first, so rows changed by the program since the last read are seen.
        PBK().Requery();
        for (int i = 0; i < PBK().RecordCount(); ++i) {
            PBK().MoveTo(i);
            // A Null number reads as empty text, so a row with no mobile gives "Anna 111  1" with
            // two spaces.
            rows << QStringList{PBK().Text("CName"), PBK().Text("HomePhone"),
                                PBK().Text("MobilePhone"), PBK().Text("DefaultNum")}
                        .join(' ');
        }
        return rows;
    }
    // The default lines of the entries shown, top to bottom.
    QStringList shownLines() const {
        QStringList lines;
        // Taken from the records, not the widgets, so rows out of view count and hidden ones are
        // left out.
        for (int i = 0; i < list()->count(); ++i)
            if (!list()->entry(i).hidden)
                lines << list()->entry(i).name + ": " + list()->entry(i).defaultLine;
        return lines;
    }

    // Two contacts of one name: Remove, Make default and Edit act on the entry pressed (the
    // second), and the list then shows what the table holds.
    void sameNameEntriesActOnTheEntryPressed_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("remove") << "remove" << QStringList{"Anna 111  1"}
                                << QStringList{"Anna: Home (111)"};
        // Only the second Anna changes; the first keeps Home and code "1".
        QTest::newRow("make default") << "default" << QStringList{"Anna 111  1", "Anna 222 555 2"}
                                      << QStringList{"Anna: Home (111)", "Anna: Mobile (+555)"};
        QTest::newRow("edit") << "edit" << QStringList{"Anna 111  1", "Anna 222 556 2"}
                              << QStringList{"Anna: Home (111)", "Anna: Mobile (556)"};
    }
    void sameNameEntriesActOnTheEntryPressed() {
        QFETCH(QString, op);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, lines);
        // Two rows named Anna that differ only in their numbers, so acting on the name alone could
        // hit the first.
        load({{"Anna", "111", "", "", "", "1"}, {"Anna", "222", "555", "", "", "1"}});
        if (op == "remove") {
            QTest::mousePress(part(1, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
            QTest::mouseClick(part(1, "btnRemoveContact"), Qt::LeftButton);
        } else {
            openChooser(1);
            QCOMPARE(rowTexts(), (QStringList{"Home 222*", "Mobile 555"}));
            if (op == "default") {
                QTest::mousePress(rowPart(1, "imgCover_C"), Qt::LeftButton, {}, QPoint(30, 10));
            } else {
                QTest::mousePress(rowPart(1, "imgCover_D"), Qt::LeftButton, {}, QPoint(10, 10));
                // The edit replaces the second Anna's Mobile 555 with 556.
                w()->contactPanel()->edtCNum()->setText("556");
                w()->contactPanel()->AdvGlassButton7Click();
            }
        }
        QCOMPARE(shownLines(), lines);
        QCOMPARE(table(), rows);
    }

    // Delete in the panel with the name field emptied removes the number, not the name.
    void deleteWithTheNameFieldEmptiedKeepsTheName() {
        load({{"Anna", "111", "555", "", "", "1"}});
        openChooser(0);
        QTest::mousePress(rowPart(1, "imgCover_D"), Qt::LeftButton, {}, QPoint(10, 10));
        ContactPanel* panel = w()->contactPanel();
        // With the name field emptied, the delete acts on the number being edited.
        panel->edtName()->clear();
        QTest::mouseClick(v().pnAddContact->findChild<QWidget*>("btnDeleteContact"),
                          Qt::LeftButton);
        QVERIFY(v().pnAddContact->isHidden());
        // The Mobile number is gone and the default code is reset to "0"; Anna stays, with an
        // empty line.
        QCOMPARE(table(), (QStringList{"Anna 111  0"}));
        QCOMPARE(shownLines(), (QStringList{"Anna: "}));
    }

    // Another copy of the program removed the contact pressed and added one: the removal is
    // refused with a message, and the list shows the table as it is.
    void entryChangedElsewhereIsReportedAndTheListReadAgain() {
        load({{"Anna", "111", "", "", "", "1"}, {"Bob", "222", "", "", "", "1"}});
        {
            // A second connection to the same file, closed at the end of the block before the
            // window acts.
            LocalData other;
            other.Open(w()->localData().db.Path());
            QVERIFY(other.PBK.LocateName("Bob"));
            other.PBK.Delete();
            other.PBK.Insert();
            other.PBK.SetField("CName", "Cleo");
            other.PBK.SetField("HomePhone", "333");
            other.PBK.SetField("DefaultNum", "1");
            other.PBK.Post();
        }
        QTest::mousePress(part(1, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        // The entry still shows Bob, whose row no longer exists.
        QTest::mouseClick(part(1, "btnRemoveContact"), Qt::LeftButton);
        QTRY_COMPARE(failures_.size(), 1);
        QVERIFY2(failures_[0].contains("elsewhere"), qPrintable(failures_[0]));
        failures_.clear();
        // After the refusal the list is read again: Bob is gone and Cleo, added by the other
        // connection, is in.
        QCOMPARE(shownLines(), (QStringList{"Anna: Home (111)", "Cleo: Home (333)"}));
        QCOMPARE(table(), (QStringList{"Anna 111  1", "Cleo 333  1"}));
    }

    void headerStaysAcrossClearAndRebuild() {
        load({{"Anna", "1", "", "", "", "1"}, {"Bert", "2", "", "", "", "1"}});
        // Saving a number for an existing contact rebuilds the list in table order.
        w()->contactPanel()->btnAddContsClick();
        w()->contactPanel()->edtName()->setText("bert");
        w()->contactPanel()->edtCNum()->setText("22");
        // "bert" matches the existing Bert; saving 22 rebuilds the list in table order with Bert's
        // Home line showing 22.
        w()->contactPanel()->AdvGlassButton7Click();
        QCOMPARE(shown(), (QList<QPair<QString, int>>{{"Anna", 33}, {"Bert", 33 + 73}}));
        QCOMPARE(text(1, "lblDefault"), QString("Home (22)"));
        view()->ClearContactEntries();
        QVERIFY(shown().isEmpty());
        // The first pass checks the header after Clear, the second after a rebuild.
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(v().pn_lAllContacts->isVisible());
            QCOMPARE(v().pn_lAllContacts->geometry(),
                     QRect(0, 0, v().sbContacts->viewport()->width(), 33));
            QCOMPARE(v().lAllContacts->text(), QString("All Contacts"));
            QCOMPARE(v().lAllContacts->width(), v().pn_lAllContacts->width());
            view()->RebuildContacts();
        }
        QCOMPARE(shown().size(), 2);
    }

    void selectionPerList() {
        load({{"Anna", "1", "", "", "", "1"}, {"Bert", "2", "", "", "", "1"}});
        // The search results are a separate list with their own selection.
        ContactEntryList* results = view()->searchResults();
        QVERIFY(w()->localData().phoneBook.FindContactByName("Bert"));
        // Bert becomes index 0 of the results.
        view()->AddContactEntry(v().sbSrchResult, "Bert");
        v().sbSrchResult->show();
        v().sbSrchResult->raise();
        QTest::mousePress(part(0, "imgCover", results), Qt::LeftButton, {}, QPoint(30, 30));
        QTest::mousePress(part(1, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(results->selectedIndex(), 0);
        QCOMPARE(list()->selectedIndex(), 1);
        // Pressing Anna moves the contacts list's selection off Bert, whose widget turns white and
        // hides its remove button; the results keep theirs.
        QTest::mousePress(part(0, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(list()->selectedIndex(), 0);
        QCOMPARE(list()->widgetFor(1)->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(part(1, "btnRemoveContact")->isHidden());
        QCOMPARE(results->selectedIndex(), 0);

        // Removing from the results takes the contact out of the contacts list too.
        QTest::mouseClick(part(0, "btnRemoveContact", results), Qt::LeftButton);
        // Bert is hidden in the results and at once taken out of the contacts list too, leaving
        // Anna alone at 33.
        QCOMPARE(results->shownCount(), 0);
        QCOMPARE(shown(), (QList<QPair<QString, int>>{{"Anna", 33}}));

        // No selection while another page is active.
        v().OPgr->setCurrentIndex(MainView::HistoryPage);
        // Cleared first, so a selection after the press could only come from the press itself.
        list()->Select(-1);
        QTest::mousePress(part(0, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(list()->selectedIndex(), -1);
    }

    void chooserHideRules_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("list background") << "background";
        QTest::newRow("header") << "header";
        QTest::newRow("header label") << "label";
        QTest::newRow("page tab") << "tab";
        QTest::newRow("another entry") << "entry";
        QTest::newRow("contacts bottom bar") << "bar";
    }

    void chooserHideRules() {
        QFETCH(QString, action);
        load({{"Anna", "1", "", "", "", "1"}});
        openChooser(0);
        // Each row presses a different place outside the chooser, and each must close it.
        if (action == "background")
            QTest::mousePress(v().sbContacts->widget(), Qt::LeftButton, {}, QPoint(100, 250));
        else if (action == "header")
            QTest::mousePress(v().pn_lAllContacts, Qt::LeftButton, {}, QPoint(5, 5));
        else if (action == "label")
            QTest::mousePress(v().lAllContacts, Qt::LeftButton, {}, QPoint(150, 15));
        else if (action == "tab")
            QTest::mousePress(v().OPgr, Qt::LeftButton, {},
                              v().OPgr->tabCaptionRect(MainView::ContactsPage).center());
        else if (action == "entry")
            QTest::mousePress(part(0, "imgCover"), Qt::LeftButton, {}, QPoint(200, 10));
        else if (action == "bar")
            QTest::mousePress(v().contactsBottomBar, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(v().pnCMnu->isHidden());
    }

    // The wheel scrolls the list 10 pixels a notch while the chooser is closed, and not at
    // all while it is open.
    void wheelScrollsTheListUnlessTheChooserIsOpen() {
        QList<Contact> many;
        for (int i = 0; i < 40; ++i)
            many.append({QString("Contact %1").arg(i), QString::number(100 + i), "", "", "", "1"});
        load(many);
        QScrollBar* bar = v().sbContacts->verticalScrollBar();
        bar->setValue(100);
        // Sends the wheel to the add button at (5, 5); each 120 of angle delta is one notch.
        auto wheel = [this](int delta) {
            QWidget* target = v().btnAddConts;
            const QPointF at(5, 5);
            QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(target, &e);
        };
        // Two notches down: 100 + 2 * 10 = 120.
        wheel(-240);
        QCOMPARE(bar->value(), 120);
        // One notch up: 120 - 10 = 110.
        wheel(120);
        QCOMPARE(bar->value(), 110);
        // At 110, row 0 (33 to 106) is out of view, so Contact 1 (106 to 179) is the first visible
        // entry.
        QCOMPARE(shown().first().first, QString("Contact 1"));
        openChooser(3);
        wheel(-120);
        // With the chooser open the bar stays at 110.
        QCOMPARE(bar->value(), 110);
    }

    // Type names in the language in use; the language pass leaves the entries and the rows
    // alone (a contact may well be called "Home") but translates the chooser's button.
    void typeNamesInTheLanguageAndRowsLeftAlone() {
        QFile f(dirs_.root() + "/lang/Lang.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A Spanish section that names both the type names and the header and button texts.
        f.write("[Spanish]\nHome=Casa\nMobile=Movil\nAll Contacts=Todos\n"
                "Add another number=Otro numero\n");
        f.close();
        load({{"Home", "11", "22", "", "", "1"}});
        // Switching the language changes the header at once but leaves the existing entries' lines
        // as they are.
        w()->EnglishEnglish1Click("Spanish");
        QCOMPARE(text(0, "lblCName"), QString("Home"));
        QCOMPARE(text(0, "lblDefault"), QString("Home (11)"));
        QCOMPARE(v().lAllContacts->text(), QString("Todos"));
        view()->RebuildContacts();
        // The rebuild writes the type names in Spanish.
        QCOMPARE(text(0, "lblDefault"), QString("Casa (11)"));
        openChooser(0);
        QCOMPARE(rowTexts(), (QStringList{"Casa 11*", "Movil 22"}));
        QCOMPARE(view()->chooser()->btnAddNum()->text(), QString("Otro numero"));
        QTest::mousePress(rowPart(1, "imgCover_C"), Qt::LeftButton, {}, QPoint(30, 10));
        // The line set right after make default uses the English type name and a "+".
        QCOMPARE(text(0, "lblDefault"), QString("Mobile (+22)"));
        // Removed so no later slot reads this language file.
        QVERIFY(f.remove());
    }

    // Saves pictures of the page when TELVORO_SCREENSHOTS names a folder (for people).
    void screenshots() {
        const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (dir.isEmpty())
            QSKIP("TELVORO_SCREENSHOTS not set");
        // Long names, long numbers, no default and each default type, for pictures that show how
        // such entries look.
        load({{"Anna Schmidt", "030 1234567", "0171 2345678", "", "", "2"},
              {"Bernhard Maximilian Oberhausen-Wittgenstein", "", "", "089 998877", "", "3"},
              {"Cleo", "1", "", "", "", "0"},
              {"Dora Lindqvist", "0044 20 7946 0958", "+49 151 23456789", "040 555 0101", "112",
               "1"},
              {"Emil", "", "", "", "0711 4444", "4"}});
        // Bert is selected, so the picture shows the selected look.
        QTest::mousePress(part(1, "imgCover"), Qt::LeftButton, {}, QPoint(30, 30));
        w()->grab().save(dir + "/contacts-list.png");
        openChooser(3);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(rowPart(1, "imgCover_C"), &enter);
        // A short wait so the hover colour is painted before the grab.
        QTest::qWait(50);
        w()->grab().save(dir + "/contacts-chooser.png");
    }
};

QTEST_MAIN(TestContacts)
#include "tst_contacts.moc"
