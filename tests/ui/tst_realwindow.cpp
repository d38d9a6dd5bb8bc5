// The main window as a desktop shows it: a real window on a virtual display, activated the way
// a window manager activates a new window, with focus that comes and goes with activation.
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "ui/history/HistoryView.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QtTest>

using namespace telvoro;

namespace {

// A real click of the X server's pointer at the middle of `w`.
bool clickWithPointer(QWidget* w) {
    const QPoint at = w->mapToGlobal(w->rect().center());
    return QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(at.x()),
                                         QString::number(at.y()), "click", "1"}) == 0;
}

} // namespace

class TestRealWindow : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    QStringList failures_;

    const MainView& v() const { return w_->view(); }

    static void activate(QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    bool loginFieldFocused() const {
        const QWidget* focus = QApplication::focusWidget();
        return focus == v().edtUsername || focus == v().edtPasswd;
    }

    // Another window takes the activation and gives it back.
    void deactivateAndReactivate() {
        QWidget other;
        other.setWindowTitle("other");
        other.resize(200, 100);
        activate(&other);
        QTRY_VERIFY(!w_->isActiveWindow());
        other.hide();
        activate(w_.get());
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "needs a real display");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "needs xdotool");
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() {
        store_ = std::make_unique<SettingsStore>();
        phone_ = std::make_unique<test::ScriptedPhone>();
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        s.launchDetached = [](const QString&, const QStringList&) {};
        CurrentLanguage() = EnglishLanguage;
        w_ = std::make_unique<TfrmMain>(s);
        failures_.clear();
    }

    void cleanup() {
        w_.reset();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // The new window is activated; no sign-in field takes the focus until the user enters
    // one, so the placeholders stay (an untouched "Sign in" sends them as they are).
    void signInFieldsKeepTheirPlaceholders() {
        activate(w_.get());
        QVERIFY(!loginFieldFocused());
        QCOMPARE(v().edtUsername->text(), QString("Username..."));
        QCOMPARE(v().edtPasswd->text(), QString("Password..."));

        // The language menu opens and closes: still nothing entered.
        QTest::mousePress(v().imgMenuLang, Qt::LeftButton);
        QTRY_VERIFY(v().mnuLang->isVisible());
        QTest::keyClick(v().mnuLang, Qt::Key_Escape);
        QTRY_VERIFY(!v().mnuLang->isVisible());
        QTRY_VERIFY(w_->isActiveWindow());
        QVERIFY(!loginFieldFocused());
        QCOMPARE(v().edtUsername->text(), QString("Username..."));

        deactivateAndReactivate();
        QVERIFY(!loginFieldFocused());
        QCOMPARE(v().edtUsername->text(), QString("Username..."));

        // The user enters the field: its rule empties it.
        QTest::mouseClick(v().edtUsername, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtUsername));
        QCOMPARE(v().edtUsername->text(), QString());
    }

    // A call rings while the user works in the number field; the window loses and regains
    // the activation: the field is left as it was and Call still answers.
    void ringingCallSurvivesActivationChanges() {
        w_->ShowSignedInView("alice");
        activate(w_.get());
        QTest::mouseClick(v().edtNum, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        QCOMPARE(v().edtNum->text(), QString());
        emit phone_->OnIncomingCall("\"Bob\" <sip:1002@h>", 1);
        QVERIFY(v().CallBtn->isEnabled());

        deactivateAndReactivate();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        QCOMPARE(v().edtNum->text(), QString());
        QVERIFY(v().CallBtn->isEnabled());

        QTest::mouseClick(v().CallBtn, Qt::LeftButton);
        QVERIFY(phone_->calls.contains("AcceptIncoming"));
    }

    // A caller is saved from History with the pointer: a click selects the entry, a click on
    // its add button opens the contact panel with the number, the name field focused.
    void historyAddButtonOpensTheContactPanel() {
        w_->ShowSignedInView("alice");
        activate(w_.get());
        w_->historyView()->AddHistoryEntry(0, "5550100", "1 minutes long", "12:00", "Missed");
        v().OPgr->setCurrentIndex(MainView::HistoryPage);
        HistoryEntry* entry = w_->historyView()->entry(0, 0);
        QTRY_VERIFY(entry->isVisible());

        QVERIFY(clickWithPointer(entry));
        QTRY_VERIFY(entry->isSelected());
        QTRY_VERIFY(entry->addButton()->isVisible());
        QVERIFY(clickWithPointer(entry->addButton()));
        QTRY_VERIFY(v().pnAddContact->isVisible());
        QCOMPARE(v().pnAddContact->findChild<QLineEdit*>("edtCNum")->text(), QString("5550100"));
        QCOMPARE(QApplication::focusWidget(), v().pnAddContact->findChild<QWidget*>("edtName"));
        QVERIFY(entry->isSelected());
        QCOMPARE(v().edtSearch->text(), QString("Search..."));
    }
};

QTEST_MAIN(TestRealWindow)
#include "tst_realwindow.moc"
