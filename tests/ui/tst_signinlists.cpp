// The lists load after the sign-in's reply has been handled, on later turns of the event
// loop: what happens meanwhile (a call recorded, a contact saved, a search, a caller looked
// up) comes out as it would once they are loaded.
#include "account/SignInSession.h"
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/Paths.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactsView.h"
#include "ui/contacts/SearchView.h"
#include "ui/history/HistoryView.h"
#include "ui/view/MainView.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLineEdit>
#include <QtTest>

using namespace telvoro;

namespace {

constexpr int Contacts = 40;
constexpr int Calls = 30;
const QString NewContact = QStringLiteral("Newcomer");
const QString NewNumber = QStringLiteral("0401234567");

QString contactNumber(int i) {
    return QStringLiteral("0301000%1").arg(i, 3, 10, QChar(u'0'));
}

} // namespace

class TestSignInLists : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;

    TfrmMain* w() const { return win_.window(); }
    const MainView& v() const { return win_.view(); }

    QStringList historyTitles() const {
        QStringList titles;
        for (int g = 0; g < HistoryView::Groups; ++g)
            for (int i = 0; i < w()->historyView()->entryCount(g); ++i)
                titles << w()->historyView()->entry(g, i)->title();
        return titles;
    }

    QStringList contactNames() const {
        QStringList names;
        ContactEntryList* list = w()->contactsView()->contacts();
        for (int i = 0; i < list->count(); ++i)
            names << list->entry(i).name;
        return names;
    }

private slots:
    void initTestCase() {
        SetFailureSink([](const QString& t) { qWarning("failure: %s", qPrintable(t)); });
        CurrentLanguage() = EnglishLanguage;
        LocalData data;
        data.Open(Paths::DataFile(QStringLiteral("apn.mdb")));
        for (int i = 0; i < Contacts; ++i)
            data.phoneBook.SaveContact(QStringLiteral("Person %1").arg(i), contactNumber(i),
                                       NumberType::Home);
        const QLocale locale = QLocale::system();
        for (int i = 0; i < Calls; ++i) {
            FinishedCall call;
            call.RemoteNumber = QStringLiteral("0609%1").arg(i, 4, 10, QChar(u'0'));
            call.Day = QDate::currentDate().addDays(-(i % 3));
            call.CallDate = locale.toString(call.Day, QLocale::ShortFormat);
            call.CallTime = QTime(9, i).toString(HistoryText::TimeFormatWithSeconds(locale));
            call.CallKind = 1 + i % 3;
            data.history.RecordFinishedCall(call);
        }
    }

    // The signed-in view is built by the sign-in before the reply is handled.
    void init() {
        win_.open();
        w()->BuildSignedInView();
    }

    void cleanup() {
        // The file as the next case expects it: without what a case added.
        LocalData& data = w()->localData();
        data.phoneBook.DeleteContact(NewContact);
        data.CaHist.Requery();
        while (data.CaHist.LocatePrefix(QStringLiteral("RemoteNumber"), NewNumber))
            data.CaHist.Delete();
        win_.closeWindow();
    }

    // When the user's action comes: 0 with the reply just handled, 1 while the history is
    // being loaded, 2 once the history is in.
    void changesWhileLoading_data() {
        QTest::addColumn<int>("moment");
        QTest::newRow("before the load") << 0;
        QTest::newRow("during the history load") << 1;
        QTest::newRow("after the history") << 2;
    }

    void changesWhileLoading() {
        QFETCH(int, moment);
        w()->session()->CompleteSignIn();
        // The reply's handling has returned without the lists.
        QCOMPARE(w()->historyView()->entryCount(0) + w()->historyView()->entryCount(1), 0);
        QCOMPARE(w()->contactsView()->contacts()->count(), 0);
        if (moment == 1 && !QTest::qWaitFor([this] { return w()->historyView()->Loading(); }))
            QFAIL("the history load was not seen under way");
        if (moment == 2 && !QTest::qWaitFor([this] { return !historyTitles().isEmpty(); }))
            QFAIL("the history was not loaded");

        // A call from a new number, the number saved as a contact (as the contact panel's
        // save does), a search and a caller lookup.
        FinishedCall call;
        call.RemoteNumber = NewNumber;
        call.Day = QDate::currentDate();
        call.CallDate = QLocale::system().toString(call.Day, QLocale::ShortFormat);
        call.CallTime = QStringLiteral("23:59:00");
        call.CallKind = 2;
        w()->historyView()->RecordFinishedCall(call);
        LocalData& data = w()->localData();
        QCOMPARE(data.phoneBook.SaveContact(NewContact, call.RemoteNumber, NumberType::Mobile),
                 PhoneBook::SaveResult::Added);
        w()->contactsView()->AddContactEntry(v().sbContacts, NewContact);
        w()->historyView()->RefreshCallerNames();
        QCOMPARE(data.phoneBook.LookupCallerName(contactNumber(7)).name, QString("Person 7"));
        v().edtSearch->setText(QStringLiteral("person 1"));
        w()->search()->timerSrchTimer();
        // "Person 1" and "Person 10" to "Person 19".
        QCOMPARE(w()->contactsView()->searchResults()->count(), 11);

        QVERIFY(QTest::qWaitFor([this] { return w()->session()->SignInDone(); }, 5000));
        QVERIFY(!w()->historyView()->Loading());
        const QStringList titles = historyTitles();
        QCOMPARE(titles.size(), Calls + 1);
        // The new call once, on top of today's, named after the contact saved meanwhile.
        QCOMPARE(titles.count(QStringLiteral("Newcomer (Mobile)")), 1);
        QCOMPARE(w()->historyView()->entry(0, 0)->title(), QString("Newcomer (Mobile)"));
        const QStringList names = contactNames();
        QCOMPARE(names.size(), Contacts + 1);
        QCOMPARE(names.count(NewContact), 1);
        QCOMPARE(names.count(QStringLiteral("Person 0")), 1);
        QCOMPARE(names.count(QStringLiteral("Person 39")), 1);
    }

    // A clear during the load leaves the page empty: rows read before it do not come back.
    void clearDuringTheLoad() {
        w()->session()->CompleteSignIn();
        QVERIFY(QTest::qWaitFor([this] { return w()->historyView()->Loading(); }));
        w()->historyView()->ClearHistoryView();
        QVERIFY(QTest::qWaitFor([this] { return w()->session()->SignInDone(); }, 5000));
        QVERIFY(historyTitles().isEmpty());
        // The table itself was not touched: the next load shows the calls again.
        w()->historyView()->LoadHistory();
        QCOMPARE(historyTitles().size(), Calls);
    }
};

QTEST_MAIN(TestSignInLists)
#include "tst_signinlists.moc"
