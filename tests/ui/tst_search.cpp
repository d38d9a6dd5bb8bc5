// Number suggestions under the number field and the contact search, in the real main window
// over a real apn.mdb, with a scripted engine.
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "ui/AutofillView.h"
#include "ui/TextLookup.h"
#include "ui/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using namespace telvoro;

class TestSearch : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    QStringList failures_;

    const MainView& v() const { return w_->view(); }
    AutofillView* autofill() const { return w_->autofill(); }
    QTimer* timer(const char* name) const { return w_->findChild<QTimer*>(name); }

    void add(const QString& name, const QStringList& homeMobileOfficeOther) {
        RowSet& pbk = w_->localData().PBK;
        pbk.Insert();
        pbk.SetField("CName", name);
        const QStringList columns{"HomePhone", "MobilePhone", "OfficePhone", "Other"};
        for (int i = 0; i < 4; ++i)
            if (!homeMobileOfficeOther.value(i).isEmpty())
                pbk.SetField(columns[i], homeMobileOfficeOther[i]);
        pbk.SetField("DefaultNum", "1");
        pbk.Post();
    }

    void addSomeContacts() {
        add("Anna Berg", {"0301234", "0160555"});
        add("Jan Novak", {"123450", "991234", "777"});
        add("Piet", {"4499", "+4420123"});
    }

    void signedIn() {
        w_->ShowSignedInView("alice");
        w_->show();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }

    // Typed into the focused number field; the suggestions follow the timer.
    void typeNumber(const QString& text) {
        v().edtNum->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        v().edtNum->setText(text);
    }

    void showSuggestions(const QString& text) {
        typeNumber(text);
        QVERIFY(timer("timerAutofill")->isActive());
        QTRY_VERIFY(v().pnAutofill->isVisible());
        QVERIFY(!timer("timerAutofill")->isActive());
    }

    QStringList shownRows() {
        QStringList texts;
        for (int i = 0; i < autofill()->rowCount(); ++i)
            texts << autofill()->widgetFor(i)->findChild<QLabel*>("lblAutofill")->text();
        return texts;
    }

    // Under a real display with TELVORO_SCREENSHOTS naming a folder: the whole screen as
    // the user sees it, for people to look at.
    void snapshot(const QString& name) {
        const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (dir.isEmpty() || QGuiApplication::platformName() != "xcb")
            return;
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", dir + "/" + name + ".png"});
    }

private slots:
    void initTestCase() {
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() {
        for (const char* f : {"apn.mdb", "apn.mdb-wal", "apn.mdb-shm"})
            QFile::remove(Paths::DataFile(f));
        QFile::remove(SettingsStore::DefaultFile());
        store_ = std::make_unique<SettingsStore>();
        phone_ = std::make_unique<test::ScriptedPhone>();
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        s.launchDetached = [](const QString&, const QStringList&) {};
        w_ = std::make_unique<TfrmMain>(s);
        phone_->calls.clear();
        CurrentLanguage() = EnglishLanguage;
        failures_.clear();
    }

    void cleanup() {
        w_.reset();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void suggestionRows_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("three digits inside an Office number")
            << "777" << QStringList{"Jan Novak (Office: 777)"};
        QTest::newRow("part of a name: every number, last found on top")
            << "anna" << QStringList{"Anna Berg (Mobile: 0160555)", "Anna Berg (Home: 0301234)"};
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
            QCOMPARE(label->font().family(), QString("Segoe UI"));
            QCOMPARE(label->font().pointSize(), 9);
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0x16, 0x16, 0x16));
            const int width = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 16;
            QCOMPARE(autofill()->rowWidth(i), width);
            QCOMPARE(row->width(), width);
            QVERIFY(label->width() >= width - 16);
            widest = std::max(widest, width);
        }
        QCOMPARE(v().pnAutofill->geometry(), QRect(42, 204, widest + 4, 8 + 25 * rows.size()));
        QCOMPARE(autofill()->rowsPanel()->width(), widest - 4);
    }

    void clickFillsTheNumberWithoutDialling() {
        addSomeContacts();
        signedIn();
        showSuggestions("NoVa");
        QCOMPARE(autofill()->rowCount(), 3);
        QVERIFY(!v().CallBtn->isEnabled() || v().edtNum->text().size() >= 3);
        QWidget* row = autofill()->widgetFor(1);
        auto* cover = row->findChild<QWidget*>("imgCover_B");
        QTest::mouseMove(cover, QPoint(20, 10));
        QTRY_COMPARE(row->palette().color(QPalette::Window), QColor(0xD2, 0xF0, 0xFF));
        snapshot("autofill");
        QTest::mouseClick(cover, Qt::LeftButton, {}, QPoint(20, 10));
        QCOMPARE(v().edtNum->text(), QString("991234"));
        QCOMPARE(v().edtNum->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(v().edtNum->cursorPosition(), 6);
        QVERIFY(v().CallBtn->isEnabled());
        QVERIFY(!v().pnAutofill->isVisible());
        QVERIFY(phone_->calls.filter("DialNumber").isEmpty());
        // The chosen number is no new typing: the drop-down stays closed.
        QTest::qWait(500);
        QVERIFY(!v().pnAutofill->isVisible());
        QVERIFY(phone_->calls.filter("DialNumber").isEmpty());
    }

    void hideRules_data() {
        QTest::addColumn<QString>("rule");
        for (const char* rule :
             {"field emptied", "page tab clicked", "clear-number image", "dial area", "call"})
            QTest::newRow(rule) << QString(rule);
    }
    void hideRules() {
        QFETCH(QString, rule);
        addSomeContacts();
        signedIn();
        showSuggestions("777");
        if (rule == "field emptied") {
            v().edtNum->setText(QString());
        } else if (rule == "page tab clicked") {
            QTest::mouseClick(v().OPgr, Qt::LeftButton, {},
                              v().OPgr->tabCaptionRect(MainView::CallPage).center());
        } else if (rule == "clear-number image") {
            QTest::mousePress(v().CButton, Qt::LeftButton);
        } else if (rule == "dial area") {
            QTest::mousePress(v().Panel1, Qt::LeftButton, {}, QPoint(2, 2));
        } else {
            v().CallBtn->click();
            QCOMPARE(phone_->calls.filter("DialNumber").size(), 1);
        }
        QVERIFY(!v().pnAutofill->isVisible());
    }

    // Cleared before the pause ends: the timer's run finds no text and offers nothing.
    void emptiedBeforeThePauseOffersNothing() {
        addSomeContacts();
        signedIn();
        typeNumber("777");
        v().edtNum->setText(QString());
        QTest::qWait(600);
        QVERIFY(!timer("timerAutofill")->isActive());
        QVERIFY(!v().pnAutofill->isVisible());
    }

    // Thousands of suggestions: rows are made only for what is in sight, the drop-down keeps
    // inside the window and scrolls to the last row.
    void manySuggestionsStayInsideTheWindow() {
        for (int i = 0; i < 2000; ++i)
            add(QString("Contact %1").arg(i), {QString("301%1").arg(i), QString("0171%1").arg(i),
                                               QString("2%1").arg(i), QString("1%1").arg(i)});
        signedIn();
        showSuggestions("01");
        QVERIFY(autofill()->rowCount() > 4000);
        QVERIFY(w_->rect().contains(v().pnAutofill->geometry()));
        QScrollArea* rows = autofill()->rowsPanel();
        QVERIFY(rows->verticalScrollBar()->isVisible());
        const int inSight = rows->viewport()->height() / 25 + 2;
        QVERIFY(rows->widget()->findChildren<QWidget*>("autofillRow").size() <= inSight);
        const int last = autofill()->rowCount() - 1;
        QWidget* row = autofill()->widgetFor(last);
        QVERIFY(row && row->isVisible());
        QCOMPARE(row->findChild<QLabel*>("lblAutofill")->text(), autofill()->row(last).text);
        QCOMPARE(autofill()->row(last).text, QString("Contact 0 (Home: 3010)"));
        QVERIFY(rows->widget()->findChildren<QWidget*>("autofillRow").size() <= inSight);
        QTest::mouseClick(row->findChild<QWidget*>("imgCover_B"), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(v().edtNum->text(), QString("3010"));
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
