// The incoming-call window as a desktop shows it (a real window on a virtual display), and
// the keeping of those windows for the main window.
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "ui/calls/IncomingCalls.h"
#include "ui/calls/TfrmIncomingCall.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QScreen>
#include <QtTest>

using namespace telvoro;

namespace {

QColor textColour(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

} // namespace

class TestIncomingCall : public QObject {
    Q_OBJECT

    int answered_ = 0;
    int hung_ = 0;

    std::unique_ptr<TfrmIncomingCall> makeWindow() {
        TfrmIncomingCall::Actions actions;
        actions.answer = [this] { ++answered_; };
        actions.hang = [this] { ++hung_; };
        auto w = std::make_unique<TfrmIncomingCall>(actions, nullptr);
        w->setMessage("Bob Example");
        return w;
    }

    static QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "needs a real display");
    }

    void init() { answered_ = hung_ = 0; }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // a width or height of 0: sized by its text
        QTest::addColumn<QString>("text");
        QTest::newRow("imgSoundOn") << "imgSoundOn" << QRect(8, 4, 25, 23) << "";
        QTest::newRow("sLabel2") << "sLabel2" << QRect(32, 4, 0, 0) << "Quandra Phone";
        QTest::newRow("sLabel3") << "sLabel3" << QRect(8, 12, 380, 0) << "_";
        QTest::newRow("sLabel1") << "sLabel1" << QRect(375, 4, 0, 0) << "X";
        QTest::newRow("AdvOfficeImage1") << "AdvOfficeImage1" << QRect(8, 44, 49, 69) << "";
        QTest::newRow("lblMsg") << "lblMsg" << QRect(60, 49, 317, 45) << "Bob Example";
        QTest::newRow("btnAnswer") << "btnAnswer" << QRect(80, 102, 113, 33) << "Answer";
        QTest::newRow("btnHang") << "btnHang" << QRect(208, 102, 113, 33) << "Hang";
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* c = w->findChild<QWidget*>(name);
        QVERIFY(c);
        QVERIFY(c->isVisible());
        QCOMPARE(c->pos(), geometry.topLeft());
        if (geometry.width() > 0)
            QCOMPARE(c->width(), geometry.width());
        if (geometry.height() > 0)
            QCOMPARE(c->height(), geometry.height());
        // Everything stays inside the window.
        QVERIFY(w->rect().contains(c->geometry()));
        if (auto* label = qobject_cast<QLabel*>(c)) {
            if (!text.isEmpty()) {
                QVERIFY2(label->text().startsWith(text), qPrintable(label->text()));
                QCOMPARE(textColour(label), QColor(Qt::white));
                QCOMPARE(label->textFormat(), Qt::PlainText);
                // The whole text fits its label.
                if (!label->wordWrap())
                    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <=
                            label->width());
            } else {
                QVERIFY(!label->pixmap().isNull());
            }
        }
        if (auto* button = qobject_cast<GlassButton*>(c)) {
            QCOMPARE(button->text(), text);
            QVERIFY(button->font().bold());
        }
    }

    void looks() {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->objectName(), QString("frmIncomingCall"));
        QCOMPARE(w->size(), QSize(396, 170));
        QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(qRound(w->windowOpacity() * 255), 230);
        QCOMPARE(w->palette().color(QPalette::Window), QColor(Qt::black));
        // Rounded outline: the corners are cut away, the edges' middles are not.
        QVERIFY(!w->mask().contains(QPoint(0, 0)));
        QVERIFY(!w->mask().contains(QPoint(395, 169)));
        QVERIFY(w->mask().contains(QPoint(198, 0)));
        QVERIFY(w->mask().contains(QPoint(0, 85)));
        QLabel* msg = w->lblMsg();
        QCOMPARE(msg->font().pixelSize(), 17);
        QCOMPARE(msg->font().family(), ProgramFont("Segoe UI").family());
        QVERIFY(msg->wordWrap());
        auto* closer = w->findChild<QLabel*>("sLabel1");
        QCOMPARE(closer->toolTip(), QString("Close"));
        QCOMPARE(closer->cursor().shape(), HandCursor().shape());
        QVERIFY(w->btnAnswer()->backColor().green() > w->btnAnswer()->backColor().red());
        QVERIFY(w->btnHang()->backColor().red() > w->btnHang()->backColor().green());
        QCOMPARE(w->timerAnswer()->objectName(), QString("timerAnswer"));
        QCOMPARE(w->timerAnswer()->interval(), 500);
        QVERIFY(w->timerAnswer()->isSingleShot());
    }

    void placement_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << QPoint(844, 774);
        QTest::newRow("second screen") << QRect(1920, 0, 1024, 768) << QPoint(2508, 518);
        QTest::newRow("screen above") << QRect(0, -800, 1280, 800) << QPoint(844, -250);
    }
    void placement() {
        QFETCH(QRect, screen);
        QFETCH(QPoint, topLeft);
        QCOMPARE(TfrmIncomingCall::PlacementOn(screen), topLeft);
    }

    // Shown at the lower right of the screen holding the main window.
    void shownAtTheLowerRight() {
        QWidget main;
        main.resize(300, 200);
        main.show();
        TfrmIncomingCall w({}, &main);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(w.frameGeometry().topLeft(),
                     TfrmIncomingCall::PlacementOn(main.screen()->geometry()));
        QCOMPARE(w.geometry().size(), QSize(396, 170));
    }

    void drag_data() {
        QTest::addColumn<QString>("by"); // empty: the window's own surface
        QTest::newRow("surface") << "";
        QTest::newRow("lblMsg") << "lblMsg";
        QTest::newRow("imgSoundOn") << "imgSoundOn";
        QTest::newRow("sLabel2") << "sLabel2";
        QTest::newRow("sLabel3") << "sLabel3";
        QTest::newRow("AdvOfficeImage1") << "AdvOfficeImage1";
    }
    void drag() {
        QFETCH(QString, by);
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QWidget* handle = by.isEmpty() ? w.get() : w->findChild<QWidget*>(by);
        QVERIFY(handle);
        const QPoint at = by.isEmpty() ? QPoint(200, 150) : QPoint(3, 3);
        const QPoint before = w->pos();
        QTest::mousePress(handle, Qt::LeftButton, {}, at);
        QTest::mouseMove(handle, at + QPoint(-30, -20));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, at + QPoint(-30, -20));
        QCOMPARE(w->pos(), before + QPoint(-30, -20));
        QVERIFY(w->isVisible());
    }

    void answerWaitsForTheTimer() {
        auto w = makeWindow();
        QPointer<TfrmIncomingCall> window = w.release();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window->btnAnswer(), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QCOMPARE(answered_, 0);
        QTRY_COMPARE(answered_, 1);
        QVERIFY(clock.elapsed() >= 450);
        // Closed for good: the window goes once it has answered.
        QTRY_VERIFY(window.isNull());
        QCOMPARE(hung_, 0);
    }

    void hangAndClose_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("hangs");
        QTest::newRow("Hang") << "btnHang" << 1;
        QTest::newRow("X") << "sLabel1" << 0;
    }
    void hangAndClose() {
        QFETCH(QString, control);
        QFETCH(int, hangs);
        auto w = makeWindow();
        QPointer<TfrmIncomingCall> window = w.release();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::mouseClick(window->findChild<QWidget*>(control), Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(window.isNull() || !window->isVisible());
        QCOMPARE(hung_, hangs);
        QTRY_VERIFY(window.isNull());
        // The answer timer went with the window: nothing can answer later.
        QCOMPARE(answered_, 0);
    }

    // "X" never drags: a press on it and a move leave the window where it is, and a release
    // away from it closes nothing.
    void closerDoesNotDrag() {
        auto w = makeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QWidget* closer = w->findChild<QWidget*>("sLabel1");
        const QPoint before = w->pos();
        QTest::mousePress(closer, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseMove(closer, QPoint(-27, -17));
        QCOMPARE(w->pos(), before);
        QTest::mouseRelease(closer, Qt::LeftButton, {}, QPoint(-27, -17));
        QCOMPARE(w->pos(), before);
        QVERIFY(w->isVisible());
    }

    // Shown while Spanish is in use, the window runs the language pass with the translations
    // file: its buttons speak Spanish, the caller's name stays as it is.
    void languagePassRunsWhenShown() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile ini(dir.filePath("Lang.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Spanish]\nAnswer=Contestar\nHang=Colgar\n");
        ini.close();
        Paths::SetReadOnlyDataDir(dir.path());
        CurrentLanguage() = "Spanish";
        const auto restore = qScopeGuard([] {
            Paths::SetReadOnlyDataDir(QString());
            CurrentLanguage() = EnglishLanguage;
        });
        auto w = makeWindow();
        QCOMPARE(w->btnAnswer()->text(), QString("Answer"));
        w->show();
        QCOMPARE(w->btnAnswer()->text(), QString("Contestar"));
        QCOMPARE(w->btnHang()->text(), QString("Colgar"));
        QCOMPARE(w->lblMsg()->text(), QString("Bob Example"));
    }

    // A window per call: each answers, rejects and closes for its own call only, whatever
    // call rings or ends on another line meanwhile; answering from the tray brings the main
    // window up.
    void windowsPerCall() {
        QWidget main;
        QList<QPair<int, quint64>> answers, hangs;
        int broughtUp = 0;
        IncomingCalls::Hooks hooks;
        hooks.answer = [&](int line, quint64 call) { answers.append({line, call}); };
        hooks.hang = [&](int line, quint64 call) { hangs.append({line, call}); };
        hooks.bringUpMainWindow = [&] { ++broughtUp; };
        IncomingCalls calls(&main, hooks, nullptr);

        calls.Open("Alice", 1, 11);
        calls.Open("Bob", 2, 12);
        QPointer<TfrmIncomingCall> alice = calls.WindowOf(11);
        QPointer<TfrmIncomingCall> bob = calls.WindowOf(12);
        QVERIFY(alice && bob && alice != bob);
        QCOMPARE(calls.Newest(), bob.data());
        QCOMPARE(alice->message(), QString("Alice"));
        QCOMPARE(bob->message(), QString("Bob"));
        QVERIFY(alice->isVisible() && bob->isVisible());

        // The older call ends: its own window goes, the newer one still rings.
        calls.Cleared(11, 0);
        QTRY_VERIFY(alice.isNull());
        QVERIFY(bob->isVisible());
        calls.Cleared(99, 0); // a call without a window changes nothing
        QVERIFY(bob->isVisible());

        // A new call takes line 1; answering it closes its window, not Bob's.
        calls.Open("Carol", 1, 13);
        QPointer<TfrmIncomingCall> carol = calls.WindowOf(13);
        calls.Answered(13);
        QTRY_VERIFY(carol.isNull());
        QVERIFY(bob->isVisible());

        // The main window is hidden (in the tray): answering brings it up.
        QTest::mouseClick(bob->btnAnswer(), Qt::LeftButton);
        QTRY_COMPARE(answers, (QList<QPair<int, quint64>>{{2, 12}}));
        QCOMPARE(broughtUp, 1);

        calls.Open("Dave", 3, 14);
        QTest::mouseClick(calls.WindowOf(14)->btnHang(), Qt::LeftButton);
        QCOMPARE(hangs, (QList<QPair<int, quint64>>{{3, 14}}));
        QCOMPARE(broughtUp, 1);

        calls.Open("Eve", 4, 15);
        QPointer<TfrmIncomingCall> eve = calls.WindowOf(15);
        calls.CloseAll();
        QTRY_VERIFY(eve.isNull());
    }

    // In the main window: the popup's Hang rejects its own call, going back to its line
    // first, and never the call the user moved to; its Answer goes back to the ringing line
    // and brings the hidden main window up.
    void popupActsOnItsOwnLine() {
        test::IsolatedUserDirs dirs;
        SettingsStore store;
        test::ScriptedPhone phone;
        QStringList failures;
        SetFailureSink([&failures](const QString& t) { failures << t; });
        MainWindowServices s;
        s.phone = &phone;
        s.store = &store;
        s.launchDetached = [](const QString&, const QStringList&) {};
        TfrmMain w(s);
        w.ShowSignedInView("alice");
        w.show();
        const MainView& v = w.view();
        auto engineCalls = [&phone](const QString& name) {
            return phone.calls.filter(QRegularExpression("^" + name)).size();
        };

        emit phone.OnIncomingCall("\"Bob\" <sip:1002@h>", 2);
        QPointer<TfrmIncomingCall> bob = w.incomingCalls()->Newest();
        QVERIFY(bob && bob->isVisible());
        QCOMPARE(bob->message(), QString("Bob"));
        QCOMPARE(w.calls()->CurrentLine(), 2);
        // The user goes to line 1; Hang in Bob's window still rejects Bob's call.
        v.lineButtons[0]->click();
        QCOMPARE(w.calls()->CurrentLine(), 1);
        phone.calls.clear();
        QTest::mouseClick(bob->btnHang(), Qt::LeftButton);
        QCOMPARE(phone.calls, (QStringList{"SelectLine(2)", "DeclineIncoming"}));
        QCOMPARE(engineCalls("Drop"), 0);
        QTRY_VERIFY(bob.isNull());
        emit phone.OnClearedCall("Call declined", 603, 2);

        // Answered from the popup while the user is on line 1 and the window is hidden.
        emit phone.OnIncomingCall("\"Dave\" <sip:1004@h>", 4);
        QPointer<TfrmIncomingCall> dave = w.incomingCalls()->Newest();
        v.lineButtons[0]->click();
        w.hide();
        phone.calls.clear();
        QTest::mouseClick(dave->btnAnswer(), Qt::LeftButton);
        QCOMPARE(engineCalls("AcceptIncoming"), 0);
        QTRY_COMPARE(engineCalls("AcceptIncoming"), 1);
        QCOMPARE(phone.calls.first(), QString("SelectLine(4)"));
        QCOMPARE(w.calls()->CurrentLine(), 4);
        QVERIFY(w.isVisible());
        QTRY_VERIFY(dave.isNull());
        SetFailureSink({});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // Under the eyes of a user: a screenshot when TELVORO_SCREENSHOT names a file.
    void screenshot() {
        const QString file = qEnvironmentVariable("TELVORO_SCREENSHOT");
        if (file.isEmpty())
            QSKIP("TELVORO_SCREENSHOT not set");
        QWidget desk;
        desk.setGeometry(screenRect());
        desk.setStyleSheet("background: #3a6ea5");
        desk.show();
        auto w = makeWindow();
        w->setMessage("\"Bob Example\" calling from a rather long display name");
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->raise();
        QTest::qWait(300);
        QVERIFY(QProcess::execute("import", {"-window", "root", file}) == 0);
    }
};

QTEST_MAIN(TestIncomingCall)
#include "tst_incomingcall.moc"
