// The main window's view contract and the number field's rules, offscreen.
#include "account/SignInSession.h"
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/calls/NumberEntry.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

using namespace telvoro;

class TestMainView : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;

    // These accessors ask `win_` on every call, so they always reach the window that `init` opened
    // for the current slot.
    TfrmMain* w() const { return win_.window(); }
    test::ScriptedPhone* phone() const { return win_.phone(); }
    SettingsStore* store() const { return win_.store(); }
    const MainView& v() const { return win_.view(); }

    // QVERIFY inside a helper returns only from the helper: a failed sign-in is recorded, but the
    // calling slot keeps running.
    void signedIn() { QVERIFY(win_.showSignedIn()); }
    void focusNumber() { QVERIFY(win_.focusNumber()); }

    // Saves a picture of the window when TELVORO_SCREENSHOTS names a folder (for people).
    void snapshot(const QString& name) {
        // An unset or empty variable skips the picture. The result of `save` is not checked, so a
        // bad folder never fails a test.
        const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (!dir.isEmpty())
            w()->grab().save(dir + "/" + name + ".png");
    }

private slots:
    void initTestCase() {
        // Reported failures are only logged as warnings here, so a failure passed to the sink does
        // not by itself fail a slot.
        SetFailureSink([](const QString& t) { qWarning("failure: %s", qPrintable(t)); });
    }

    void init() {
        // A window is opened before each slot and closed in `cleanup`, so no widget state carries
        // from one slot to the next.
        win_.open();
        // Each slot starts in English, so text checks such as "Username..." hold even after
        // `placeholderFollowsLanguage` switched to Spanish.
        CurrentLanguage() = EnglishLanguage;
    }

    void cleanup() { win_.closeWindow(); }

    void loginViewContract() {
        w()->show();
        // Before sign-in the window is titled "Telvoro" and is 644 by 500, with the login panel
        // covering the whole area.
        QCOMPARE(w()->windowTitle(), QString("Telvoro"));
        QCOMPARE(w()->size(), QSize(644, 500));
        QVERIFY(v().pnLogin->isVisible());
        QVERIFY(!v().pnWt->isVisible());
        QVERIFY(!v().pnErr->isVisible());
        QCOMPARE(v().pnLogin->geometry(), QRect(0, 0, 644, 500));
        QCOMPARE(v().btnLogin->geometry(), QRect(256, 318, 99, 27));
        // The sign-in fields hold their hints as real text, so `text()` returns the hint itself.
        QCOMPARE(v().edtUsername->text(), QString("Username..."));
        QCOMPARE(v().edtPasswd->text(), QString("Password..."));
        QCOMPARE(v().lblLang->text(), QString("English (English)"));
        // Every named control is reachable by its name.
        for (const char* name : {"pnLogin",
                                 "pnWt",
                                 "pnMain",
                                 "pnErr",
                                 "lblErr",
                                 "IUpdate",
                                 "edtUsername",
                                 "edtPasswd",
                                 "chRM",
                                 "chSignMe",
                                 "btnLogin",
                                 "lSignUp",
                                 "lblLang",
                                 "imgMenuLang",
                                 "lWt",
                                 "pnTop",
                                 "lblName",
                                 "imgMnuUser",
                                 "lblCredit",
                                 "edtSearch",
                                 "CButtonSrch",
                                 "OPgr",
                                 "Pgr1",
                                 "Pgr2",
                                 "Pgr3",
                                 "sbCall",
                                 "Panel1",
                                 "edtNum",
                                 "CButton",
                                 "CallBtn",
                                 "HangUpBtn",
                                 "btnL1",
                                 "btnL6",
                                 "pnCalling",
                                 "pnCalling_lblCName",
                                 "pnCalling_lblStatus",
                                 "sbContacts",
                                 "pn_lAllContacts",
                                 "lAllContacts",
                                 "btnAddConts",
                                 "sbCallHistory",
                                 "btnClearHistory",
                                 "AdvGlassButton1",
                                 "btnSound",
                                 "btnHold",
                                 "btnRec",
                                 "btnUserPanel",
                                 "stbMain",
                                 "pnCMnu",
                                 "pnAutofill",
                                 "pnAddContact",
                                 "sbSrchResult",
                                 "mnuUser",
                                 "mnuLang",
                                 "Num0Button",
                                 "Num12Button"})
            QVERIFY2(w()->findChild<QObject*>(name), name);
        // A picture is saved only when the screenshot folder variable is set.
        snapshot("login");
    }

    void waitingViewAnimates() {
        w()->show();
        w()->ShowWaitingView();
        QVERIFY(v().pnWt->isVisible());
        // The animation runs only while the waiting view is shown; going back to the login view
        // must stop it.
        QVERIFY(v().waitAnimation->running());
        snapshot("waiting");
        w()->ShowLoginView();
        QVERIFY(!v().waitAnimation->running());
    }

    void signedInViewContract() {
        signedIn();
        // After sign-in the title carries the user name, and the window changes to 315 by 560.
        QCOMPARE(w()->windowTitle(), QString("Vexim - alice"));
        QCOMPARE(w()->size(), QSize(315, 560));
        QVERIFY(!v().pnLogin->isVisible());
        QCOMPARE(v().pnMain->pos(), QPoint(0, 0));
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::CallPage));
        // With the number field holding only its placeholder, Call, Hang up and Hold all start
        // disabled.
        QVERIFY(!v().CallBtn->isEnabled());
        QVERIFY(!v().HangUpBtn->isEnabled());
        QVERIFY(!v().btnHold->isEnabled());
        QCOMPARE(v().btnHold->toolTip(), QString("Hold"));
        QCOMPARE(v().lblCredit->text(), QString("$000.00"));
        QCOMPARE(v().lineButtons[0]->toolTip(), QString("Line 1"));
        QVERIFY(v().lineButtons[0]->isChecked());
        QVERIFY(!v().lineButtons[1]->isChecked());
        // Captions: the key, five blanks (six for the hash) and a no-break space.
        QCOMPARE(v().dialButtons[5]->text(), QString("5     ") + QChar(0x00A0));
        QCOMPARE(v().dialButtons[11]->text(), QString("#      ") + QChar(0x00A0));
        // Index and tag match for every key. Index 10 is the star and 11 the hash, as
        // `dialPadButtonsEnterKeys` shows.
        QCOMPARE(v().dialButtons[10]->tag(), 10);
        // A screen reader says the key and its letters, not the caption's padding.
        const QStringList spoken = {"0 +",   "1",      "2 ABC", "3 DEF",  "4 GHI", "5 JKL",
                                    "6 MNO", "7 PQRS", "8 TUV", "9 WXYZ", "Star",  "Pound"};
        // This loop needs `dialButtons[i]` to have tag i for 0 to 11, since `spoken` is ordered by
        // tag.
        for (int tag = 0; tag < 12; ++tag)
            QCOMPARE(v().dialButtons[static_cast<size_t>(tag)]->accessibleName(), spoken[tag]);
        // The user menu's first action is "Sign out", and the language menu holds Spanish at
        // position 1.
        QCOMPARE(v().mnuUser->actions().first()->text(), QString("Sign out"));
        QCOMPARE(v().mnuLang->actions().at(1)->text(), QString("Spanish"));
        snapshot("signed-in");
    }

    // The rows mark the length threshold. "12" (two characters) keeps Call disabled and "123"
    // enables it. Letters count as characters. The placeholder text counts as empty, so it shows
    // neither Call nor the clear button.
    void numberFieldCallButton_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("callEnabled");
        QTest::addColumn<bool>("clearShown");
        QTest::newRow("two") << "12" << false << true;
        QTest::newRow("three") << "123" << true << true;
        QTest::newRow("letters count") << "ab" << false << true;
        QTest::newRow("placeholder") << "Enter number" << false << false;
    }
    void numberFieldCallButton() {
        QFETCH(QString, typed);
        QFETCH(bool, callEnabled);
        QFETCH(bool, clearShown);
        signedIn();
        focusNumber();
        // The text is set only after the field has focus; with focus elsewhere the same `setText`
        // runs no rules, as `textSetWithoutFocusRunsNoRules` shows.
        v().edtNum->setText(typed);
        QCOMPARE(v().CallBtn->isEnabled(), callEnabled);
        QCOMPARE(v().CButton->isVisible(), clearShown);
    }

    void thirdCharacterEnablesCallAndBackspaceDisables() {
        signedIn();
        focusNumber();
        QTest::keyClicks(v().edtNum, "ab");
        QVERIFY(!v().CallBtn->isEnabled());
        QTest::keyClick(v().edtNum, 'c');
        QVERIFY(v().CallBtn->isEnabled());
        // Call's back color follows its state: (0,128,192) when enabled, (174,215,255) when
        // disabled.
        QCOMPARE(v().CallBtn->backColor(), QColor(0, 128, 192));
        QTest::keyClick(v().edtNum, Qt::Key_Backspace);
        QVERIFY(!v().CallBtn->isEnabled());
        QCOMPARE(v().CallBtn->backColor(), QColor(174, 215, 255));
    }

    void placeholderOnEntryAndExit() {
        signedIn();
        QCOMPARE(v().edtNum->text(), QString("Enter number"));
        focusNumber();
        // Entering the field removes the placeholder and turns the text black.
        QCOMPARE(v().edtNum->text(), QString());
        QCOMPARE(v().edtNum->palette().color(QPalette::Text), QColor(Qt::black));
        v().Panel1->setFocus();
        // The placeholder comes back only after focus has left, so this waits. Its grey
        // (103,103,103) is checked next.
        QTRY_COMPARE(v().edtNum->text(), QString("Enter number"));
        QCOMPARE(v().edtNum->palette().color(QPalette::Text), QColor(103, 103, 103));
    }

    // While a call is on the line, its state decides the Call button: the number field's
    // rules leave it alone, and focus that only follows the window's activation runs none.
    void numberRulesLeaveCallsToTheirLine() {
        signedIn();
        emit phone()->OnIncomingCall("sip:1002@h", 1);
        QVERIFY(v().CallBtn->isEnabled());
        // The user clicks into the field under the ringing call.
        v().edtNum->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        QCOMPARE(v().edtNum->text(), QString());
        QVERIFY(v().CallBtn->isEnabled());
        // The window loses and regains activation: no placeholder written, nothing emptied.
        QTest::keyClicks(v().edtNum, "x");
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(v().edtNum, &out);
        // The field is emptied between the activation events, so the focus-in that follows meets
        // an empty field.
        v().edtNum->clear();
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(v().edtNum, &in);
        QCOMPARE(v().edtNum->text(), QString());
        // An empty field losing focus is where a placeholder would be written. The text stays
        // empty, which shows that focus-out from a popup runs no rule either.
        QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(v().edtNum, &popupOut);
        QCOMPARE(v().edtNum->text(), QString());
        QVERIFY(v().CallBtn->isEnabled());

        // Answered and connected: typing keys sends tones and leaves Call disabled.
        v().CallBtn->click();
        emit phone()->OnEstablishedCall("Connected", 1);
        QVERIFY(!v().CallBtn->isEnabled());
        QTest::keyClicks(v().edtNum, "123");
        // Typed digits may arrive later than the clicks during a call, so this waits until the
        // field shows all three.
        QTRY_COMPARE(v().edtNum->text(), QString("123"));
        QVERIFY(!v().CallBtn->isEnabled());

        // The call ends with the number still in the field: Call is ready for it again.
        v().Panel1->setFocus();
        // "123" has three characters, enough for Call under the field's rule, so clearing the line
        // re-enables it for that number.
        emit phone()->OnClearedCall("Call ended", 0, 1);
        QVERIFY(v().CallBtn->isEnabled());
    }

    // A call whose history row cannot be written is said in the status line; the call's end
    // still completes.
    void unwrittenCallRowIsSaidInTheStatusLine() {
        signedIn();
        focusNumber();
        QTest::keyClicks(v().edtNum, "5551234");
        QTRY_VERIFY(v().CallBtn->isEnabled());
        v().CallBtn->click();
        LocalData& data = w()->localData();
        // Renaming the table makes writing the call's history row fail. The name is restored at
        // the end, so later use of the same database finds the table again.
        data.db.Execute("ALTER TABLE CallHistory RENAME TO Away");
        emit phone()->OnClearedCall("Call ended", 0, 1);
        // Only the fixed prefix is compared; the full status text is printed if the check fails.
        QVERIFY2(v().stbPanel->text().startsWith("The call could not be saved in the history: "),
                 qPrintable(v().stbPanel->text()));
        // The seven digits are still in the field, so ending the call enables Call again despite
        // the failed write.
        QVERIFY(v().CallBtn->isEnabled());
        data.db.Execute("ALTER TABLE Away RENAME TO CallHistory");
    }

    void textSetWithoutFocusRunsNoRules() {
        signedIn();
        v().Panel1->setFocus();
        v().edtNum->setText("5551234");
        // Seven digits would enable Call if typed. Set without focus they change neither Call nor
        // the clear button.
        QVERIFY(!v().CallBtn->isEnabled());
        QVERIFY(!v().CButton->isVisible());
    }

    // Without a call, dial keys and letters are in at once, in the order typed (in a call the
    // dial keys wait for their tones: tst_incalltools).
    void dialKeysAndLettersAtOnceWithoutACall() {
        signedIn();
        focusNumber();
        QTest::keyClicks(v().edtNum, "1a#");
        QCOMPARE(v().edtNum->text(), QString("1a#"));
        // A typed digit replaces a selection by being appended at the end.
        v().edtNum->setSelection(0, 1);
        QTest::keyClick(v().edtNum, '9');
        QCOMPARE(v().edtNum->text(), QString("a#9"));
        QCOMPARE(v().edtNum->cursorPosition(), 3);
    }

    void dialPadButtonsEnterKeys() {
        signedIn();
        focusNumber();
        // Star, zero and hash give "*0#", three characters, which also enables Call.
        v().dialButtons[10]->click();
        v().dialButtons[0]->click();
        v().dialButtons[11]->click();
        QTRY_COMPARE(v().edtNum->text(), QString("*0#"));
        QVERIFY(v().CallBtn->isEnabled());
    }

    void clearNumber() {
        signedIn();
        focusNumber();
        QTest::keyClicks(v().edtNum, "5551234");
        QTRY_COMPARE(v().edtNum->text(), QString("5551234"));
        // The autofill panel is shown by hand so the clear button can be seen hiding it.
        v().pnAutofill->show();
        QTest::mouseClick(v().CButton, Qt::LeftButton);
        QCOMPARE(v().edtNum->text(), QString());
        // Focus stays in the field after clearing, so no placeholder is written and the field
        // stays empty.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        QVERIFY(!v().CButton->isVisible());
        QVERIFY(!v().pnAutofill->isVisible());
        QVERIFY(!v().CallBtn->isEnabled());
    }

    // The placeholder is looked up in the language in use: after a change, the new
    // language's text counts as empty and the English one is a typed number.
    void placeholderFollowsLanguage() {
        // The language file goes into this slot's isolated folder. Its one Spanish entry is the
        // placeholder's translation.
        QFile lang(dirs_.root() + "/Lang.ini");
        QVERIFY(lang.open(QIODevice::WriteOnly));
        lang.write("[Spanish]\nEnter number=Introduzca numero\n");
        lang.close();
        Paths::SetReadOnlyDataDir(dirs_.root());
        CurrentLanguage() = "Spanish";
        // The results are kept in locals and the data folder is reset before any compare. A failed
        // compare returns at once, so this order keeps the folder from staying pointed at this
        // test's files.
        const QString placeholder = NumberEntry::Placeholder();
        const bool emptyAsPlaceholder = [&] {
            v().edtNum->setText("Introduzca numero");
            // `IsEmpty` compares against the placeholder of the current language, so the Spanish
            // text counts as empty.
            return w()->numberEntry()->IsEmpty();
        }();
        v().edtNum->setText("Enter number");
        const bool englishIsTyped = !w()->numberEntry()->IsEmpty();
        Paths::SetReadOnlyDataDir({});
        QCOMPARE(placeholder, QString("Introduzca numero"));
        QVERIFY(emptyAsPlaceholder);
        QVERIFY(englishIsTyped);
    }

    void tabClickHidesOverlays() {
        signedIn();
        v().pnAddContact->show();
        v().pnAutofill->show();
        v().pnCMnu->show();
        // The click point lands on the contacts tab, as the following check shows. Changing tabs
        // this way must also hide all three overlays shown above.
        QTest::mouseClick(v().OPgr, Qt::LeftButton, {}, QPoint(2 + 104 + 49, 29));
        QCOMPARE(v().OPgr->currentIndex(), int(MainView::ContactsPage));
        QVERIFY(!v().pnAddContact->isVisible());
        QVERIFY(!v().pnAutofill->isVisible());
        QVERIFY(!v().pnCMnu->isVisible());
        snapshot("contacts");
    }

    void returnKey() {
        int signIns = 0;
        int calls = 0;
        // The counters are read through lambdas on the buttons' `clicked` signals, so each count
        // is a real button click.
        connect(v().btnLogin, &QPushButton::clicked, this, [&] { ++signIns; });
        connect(v().CallBtn, &QPushButton::clicked, this, [&] { ++calls; });
        w()->show();
        w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        // The key itself, typed into a field, reaches the window-wide shortcut.
        QTest::keyClick(v().edtUsername, Qt::Key_Return);
        QCOMPARE(signIns, 1);
        w()->EnterAction();
        QCOMPARE(signIns, 2);
        signedIn();
        // Once signed in, `EnterAction` clicks Call only if it is enabled and only on the call
        // page. The history page gets no call, and Sign in is no longer clicked.
        w()->EnterAction();
        QCOMPARE(calls, 0); // Call disabled
        w()->SetCallButtonEnabled(true);
        w()->EnterAction();
        QCOMPARE(calls, 1);
        v().OPgr->setCurrentIndex(MainView::HistoryPage);
        w()->EnterAction();
        QCOMPARE(calls, 1);
        QCOMPARE(signIns, 2);
    }

    void userMenuPopsUpBelowTheName() {
        signedIn();
        QTest::mouseClick(v().imgMnuUser, Qt::LeftButton);
        QTRY_VERIFY(v().mnuUser->isVisible());
        // The menu opens 5 pixels right of the menu image and 25 pixels below its bottom edge,
        // measured from the window frame's top-left corner.
        const QPoint expected(v().imgMnuUser->x() + w()->frameGeometry().left() + 5,
                              v().imgMnuUser->y() + w()->frameGeometry().top() +
                                  v().imgMnuUser->height() + 25);
        QCOMPARE(v().mnuUser->pos(), expected);
        v().mnuUser->hide();
    }

    // A link that comes before the sign-in neither fills the field nor calls: its number
    // waits for the signed-in view, also when that view is not built yet, and is then called
    // only where the user chose so.
    void linkWaitsForTheSignIn_data() {
        QTest::addColumn<bool>("dialAtOnce");
        QTest::newRow("fill only") << false;
        QTest::newRow("call at once") << true;
    }
    void linkWaitsForTheSignIn() {
        QFETCH(bool, dialAtOnce);
        // The dial-at-once choice is stored before the link arrives, so its value is read when the
        // signed-in view takes the number.
        store()->WriteBool(SettingsStore::SettingsKey, DialLinksAtOnceValue, dialAtOnce);
        w()->show();
        // The link's hyphens are dropped, giving "+4930123". Before sign-in the main panel does
        // not exist yet, and the field keeps its placeholder.
        w()->OpenCallLink("tel:+49-30-123");
        QVERIFY(!w()->findChild<QWidget*>("pnMain"));
        QVERIFY(v().pnLogin->isVisible());
        QCOMPARE(v().edtNum->text(), NumberEntry::Placeholder());
        w()->session()->OpenSignedInView();
        // The number is filled in after the signed-in view opens, possibly later, so this waits
        // for it.
        QTRY_COMPARE(v().edtNum->text(), QString("+4930123"));
        // `DialNumber` is recorded only when dial-at-once is set; otherwise the number only fills
        // the field.
        QCOMPARE(phone()->calls.filter("DialNumber"),
                 dialAtOnce ? QStringList{"DialNumber(+4930123)"} : QStringList{});
    }
};

// The macro builds the application and runs each private slot, with `init` and `cleanup` around
// each one. The moc include is needed because `Q_OBJECT` is in this .cpp file.
QTEST_MAIN(TestMainView)
#include "tst_mainview.moc"
