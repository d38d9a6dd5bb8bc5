// A new user's whole journey through the program with real windows on a virtual display:
// the program's objects built as the program entry builds them, the liblinphone engine
// registered at Kamailio, a baresip peer that answers and calls back, and the provider
// simulator as billing, all on 127.0.0.1, from empty data and settings folders. Each view is
// saved as a screenshot under the build directory (journey-shots/, hidpi-shots/ at scale 2).
#include "account/SignInSession.h"
#include "data/LocalData.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ProviderSimProcess.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "ui/calls/IncomingCalls.h"
#include "ui/calls/TfrmIncomingCall.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/history/HistoryView.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

namespace {

const QString Peer = QStringLiteral("1002");
const QString PeerName = QStringLiteral("Hanna");
const QString FirstCredit = QStringLiteral("12.3456");
const QString CreditAfterCall = QStringLiteral("7.8901");

test::ProviderSimProcess::Account account(const QString& credit) {
    test::ProviderSimProcess::Account a{"1001", SipFixture::PasswordOf("1001")};
    a.credit = credit;
    return a;
}

// Distinct colours of a picture; a blank or half-painted grab has a handful.
int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The visible incoming-call windows.
int ringingWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<TfrmIncomingCall*>(w) && w->isVisible())
            ++count;
    return count;
}

} // namespace

class TestJourneyE2E : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    SipFixture sip_;
    test::ProviderSimProcess sim_{dirs_.root()};
    int peer_ = -1; // answers by itself, and calls us when told
    // On a screen of scale 2 (its own run) the pictures go to hidpi-shots/.
    const QString shotsDir_ = QStringLiteral(TELVORO_BINARY_DIR) +
                              (qApp->devicePixelRatio() > 1 ? "/hidpi-shots" : "/journey-shots");
    // One run of the program: what the program entry builds, in its order.
    std::unique_ptr<DataProtection> protection_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<LinphonePhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    int restarts_ = 0;
    QStringList failures_;
    QElapsedTimer clock_;

    const MainView& v() const { return w_->view(); }
    TLineInfo& line() const { return w_->calls()->CurrentLineRecord(); }

    void startProgram() {
        // A new process starts in English; the stored language is restored by the window.
        CurrentLanguage() = EnglishLanguage;
        protection_ = std::make_unique<DataProtection>();
        protection_->FindKey();
        store_ = std::make_unique<SettingsStore>(protection_.get());
        LinphonePhone::Options options;
        options.audioServer = sip_.audioServer();
        phone_ = std::make_unique<LinphonePhone>(options, nullptr);
        phone_->GetConfiguration().setProtection(
            [this](const QString& text) { return protection_->Protect(text); },
            [this](const QByteArray& blob) {
                return protection_->Unprotect(blob).value_or(QString());
            });
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        s.scriptDir = Paths::ExecutableDir();
        s.launchDetached = [](const QString&, const QStringList&) {};
        s.restartProgram = [this] { ++restarts_; };
        w_ = std::make_unique<TfrmMain>(s);
        // Our SIP listener on any free port: the machine's 5060 may be another phone's.
        phone_->GetConfiguration().ListenPort = 0;
        w_->show();
        activate();
    }

    // What a window manager does for a window that (re)appears; a bare X server does not.
    void activate() {
        w_->raise();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }

    void endProgram() {
        w_.reset();
        phone_.reset();
        store_.reset();
        protection_.reset();
    }

    // Saves the screen's `area` (all of it when empty) as journey-shots/<name>.png once it is
    // painted, and checks that it is a picture and not a blank.
    void shot(const QString& name, QRect area = {}) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (area.isEmpty())
            area = screen->geometry();
        QImage image;
        QDeadlineTimer deadline(3000);
        do {
            QTest::qWait(150);
            image =
                screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        } while (distinctColours(image) <= 16 && !deadline.hasExpired());
        QVERIFY2(distinctColours(image) > 16,
                 qPrintable(QString("%1: %2 colours").arg(name).arg(distinctColours(image))));
        QVERIFY(QDir().mkpath(shotsDir_));
        QVERIFY(image.save(shotsDir_ + '/' + name + ".png"));
    }

    void shotOfWindow(const QString& name) { shot(name, w_->frameGeometry()); }

    void click(QWidget* widget) {
        QVERIFY(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton);
    }

    // Enters a field as a user does (its placeholder goes) and types into it.
    void type(QLineEdit* field, const QString& text) {
        click(field);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QTest::keyClicks(field, text);
        // Digits of the number field reach it through the key-tone queue, one per 300 ms.
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), text, 3000);
    }

    void showPage(int index) {
        QTest::mouseClick(v().OPgr, Qt::LeftButton, {}, v().OPgr->tabCaptionRect(index).center());
        QTRY_COMPARE(v().OPgr->currentIndex(), index);
    }

    QList<HistoryEntry*> today() const {
        QList<HistoryEntry*> list;
        HistoryView* history = w_->historyView();
        for (int i = 0; i < history->entryCount(0); ++i)
            list << history->entry(0, i);
        return list;
    }

    void peerCallsUs() {
        QVERIFY(sip_.command(peer_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())));
    }

    void hangAndWaitIdle() {
        click(v().HangUpBtn);
        QVERIFY(!sip_.waitEvent(peer_, "CALL_CLOSED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line().Idle(), 5000);
        sip_.takeEvents(peer_, "CALL_ESTABLISHED");
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "needs a real display");
        clock_.start();
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        ApplicationTitle() = QStringLiteral("Telvoro");
        UseProgramFonts();
        // Translations and tones as the build lays them out beside the program.
        Paths::SetReadOnlyDataDir(QStringLiteral(TELVORO_BINARY_DIR "/app"));
        QVERIFY2(sip_.startServer(), qPrintable(sip_.lastError()));
        QVERIFY2(sip_.startAudio(), qPrintable(sip_.lastError()));
        peer_ = sip_.startParty(Peer);
        QVERIFY2(peer_ >= 0, qPrintable(sip_.lastError()));
        sim_.setAccounts({account(FirstCredit)});
        QVERIFY2(sim_.start(), qPrintable(sim_.lastError()));
        // The provider's settings: the one file that is there before the first start.
        sim_.writeProviderIni(dirs_.configDir(), sip_.serverHost());
        QVERIFY(QDir(dirs_.root() + "/data").isEmpty());
        QVERIFY(!QFile::exists(SettingsStore::DefaultFile()));
        QDir(shotsDir_).removeRecursively();
    }

    void cleanupTestCase() {
        endProgram();
        qInfo("journey took %.1f s", double(clock_.elapsed()) / 1000);
    }

    void cleanup() { QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n'))); }

    void loginView() {
        startProgram();
        QVERIFY(v().pnLogin->isVisible());
        QVERIFY(!v().pnMain->isVisible());
        QCOMPARE(v().edtUsername->text(), QString("Username..."));
        QCOMPARE(v().edtPasswd->text(), QString("Password..."));
        QCOMPARE(v().chRM->text(), QString("Remember my username and password"));
        QCOMPARE(v().chSignMe->text(), QString("Sign me automatically"));
        QCOMPARE(v().btnLogin->text(), QString("Sign in"));
        QCOMPARE(v().lSignUp->text(), QString("Sign up"));
        QCOMPARE(v().lblLang->text(), EnglishLanguage);
        QVERIFY(v().chRM->isChecked());
        QVERIFY(!v().chSignMe->isChecked());
        // The first start made the user's files.
        QVERIFY(QFile::exists(Paths::DataFile("apn.mdb")));
        QVERIFY(QFile::exists(Paths::DataFile("phoneCfg.ini")));
        shotOfWindow("login");
    }

    void signInRemembered() {
        type(v().edtUsername, "1001");
        type(v().edtPasswd, SipFixture::PasswordOf("1001"));
        // The remember box is checked from the start; the user leaves it so.
        QVERIFY(v().chRM->isChecked());
        click(v().btnLogin);
        QTRY_VERIFY_WITH_TIMEOUT(w_->session()->SignInDone(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(v().stbPanel->text(), RegistrationSuccessText, 5000);
        QTRY_VERIFY(v().pnMain->isVisible());
        QCOMPARE(w_->windowTitle(), QString("Vexim - 1001"));
        QCOMPARE(v().lblName->text(), QString("Ana Lima"));
        QVERIFY2(v().lblCredit->text().contains(FirstCredit.left(4)),
                 qPrintable(v().lblCredit->text()));
        const QRect screen = w_->screen()->geometry();
        QTRY_COMPARE(w_->frameGeometry().right(), screen.right() - 20);
        QVERIFY(qAbs(w_->frameGeometry().center().y() - screen.center().y()) <= 1);
        QCOMPARE(store_->ReadBool(SettingsStore::SettingsKey, "RememberMe"), true);
        QCOMPARE(store_->ReadText(SettingsStore::SettingsKey, "Usrname"), QString("1001"));
        activate();
        // No field takes the focus by itself: the placeholders stay until the user enters one.
        const QWidget* focus = QApplication::focusWidget();
        QVERIFY2(!qobject_cast<const QLineEdit*>(focus),
                 qPrintable(focus ? focus->objectName() : QString()));
        shotOfWindow("signed-in");
    }

    void callThePeer() {
        // The billing platform books the call: the next read finds another credit.
        sim_.setAccounts({account(CreditAfterCall)});
        type(v().edtNum, Peer);
        QVERIFY(v().CallBtn->isEnabled());
        click(v().CallBtn);
        QVERIFY(!sip_.waitEvent(peer_, "CALL_ESTABLISHED", 8000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line().Connected, 5000);
        QCOMPARE(v().pnCalling_lblCName->text(), Peer);
        // The call panel blinks while the call lasts: caught while it shows.
        QTRY_VERIFY_WITH_TIMEOUT(v().pnCalling->isVisible(), 3000);
        shotOfWindow("call");
        QTRY_VERIFY_WITH_TIMEOUT(line().Seconds >= 3, 5000);
        hangAndWaitIdle();
    }

    void historyShowsTheCall() {
        showPage(MainView::HistoryPage);
        QTRY_COMPARE_WITH_TIMEOUT(today().size(), 1, 5000);
        HistoryEntry* entry = today().first();
        QCOMPARE(entry->number(), Peer);
        QCOMPARE(entry->title(), Peer);
        QVERIFY(!entry->isContact());
        QCOMPARE(w_->localData().CaHist.Text("CallType"), QString("Outgoing"));
        // The credit refresh after the call read the account again.
        QTRY_VERIFY_WITH_TIMEOUT(v().lblCredit->text().contains(CreditAfterCall.left(4)), 8000);
        QCOMPARE(sim_.accountRequests(), 2);
        shotOfWindow("history");
    }

    void saveTheNumberAsAContact() {
        QCOMPARE(today().size(), 1);
        HistoryEntry* entry = today().first();
        click(entry->cover());
        QTRY_VERIFY(entry->addButton()->isVisible());
        click(entry->addButton());
        ContactPanel* panel = w_->contactPanel();
        QTRY_VERIFY(panel->panel()->isVisible());
        QCOMPARE(panel->mode(), ContactPanel::Mode::ADD_CONTACT);
        QCOMPARE(panel->edtCNum()->text(), Peer);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(panel->edtName()));
        QTest::keyClicks(panel->edtName(), PeerName);
        auto* save = panel->panel()->findChild<QWidget*>("btnCContact");
        QVERIFY(save);
        click(save);
        QTRY_VERIFY(!panel->panel()->isVisible());
        QCOMPARE(w_->localData().phoneBook.LookupCallerName(Peer).name, PeerName);

        // The entry names the contact now and offers no add button.
        entry = today().first();
        QTRY_COMPARE(entry->title(), PeerName + " (Home)");
        QVERIFY(entry->isContact());
        QVERIFY(!entry->addButton()->isVisible());
    }

    void searchFindsTheContact() {
        type(v().edtSearch, PeerName.left(3));
        QTRY_VERIFY_WITH_TIMEOUT(v().sbSrchResult->isVisible(), 3000);
        QStringList names;
        for (QLabel* l : v().sbSrchResult->findChildren<QLabel*>("lblCName"))
            if (l->isVisible())
                names << l->text();
        QCOMPARE(names, QStringList{PeerName});
    }

    void answerTheRingingPopup() {
        showPage(MainView::CallPage);
        peerCallsUs();
        QTRY_VERIFY_WITH_TIMEOUT(
            w_->incomingCalls()->Newest() && w_->incomingCalls()->Newest()->isVisible(), 8000);
        TfrmIncomingCall* popup = w_->incomingCalls()->Newest();
        QVERIFY(line().Ringing);
        QVERIFY(!popup->message().isEmpty());
        QVERIFY(popup->isVisible());
        shot("incoming-call");
        click(popup->btnAnswer());
        QVERIFY(!sip_.waitEvent(peer_, "CALL_ESTABLISHED").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line().Connected, 5000);
        QCOMPARE(ringingWindows(), 0);
        hangAndWaitIdle();
    }

    void autoAnswerFromTheSettings() {
        QVERIFY(!w_->AutoAnswer());
        QString problem = "the settings window did not open";
        // The settings window is modal: the user's clicks come from inside its loop.
        QTimer::singleShot(0, this, [&] {
            TfrmSettings* settings = nullptr;
            if (!QTest::qWaitFor(
                    [&] {
                        settings = qobject_cast<TfrmSettings*>(QApplication::activeModalWidget());
                        return settings && settings->isVisible();
                    },
                    8000))
                return;
            auto* autoAnswer = settings->findChild<QAbstractButton*>("chAutoAnswer");
            auto* ok = settings->findChild<QAbstractButton*>("B1");
            if (!autoAnswer || !ok || !autoAnswer->isVisible()) {
                problem = "no visible auto-answer switch or OK button";
                return settings->reject();
            }
            QTest::mouseClick(autoAnswer, Qt::LeftButton);
            if (!autoAnswer->isChecked()) {
                problem = "the switch did not turn on";
                return settings->reject();
            }
            shot("settings", settings->frameGeometry());
            problem.clear();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        click(v().AdvGlassButton1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(w_->AutoAnswer());
        QVERIFY(phone_->GetConfiguration().AutoAnswerEnabled);

        // The peer calls again: answered at once, no popup.
        peerCallsUs();
        QVERIFY(!sip_.waitEvent(peer_, "CALL_ESTABLISHED", 8000).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(line().Connected, 5000);
        QCOMPARE(ringingWindows(), 0);
        hangAndWaitIdle();
    }

    void signOutThenSpanish() {
        v().mnSignOut->trigger();
        QCOMPARE(restarts_, 1);
        endProgram();

        // The restarted program waits on the login view with the remembered user.
        startProgram();
        QVERIFY(v().pnLogin->isVisible());
        QCOMPARE(v().edtUsername->text(), QString("1001"));
        QVERIFY(v().chRM->isChecked());
        QCOMPARE(v().btnLogin->text(), QString("Sign in"));
        QTest::mousePress(v().imgMenuLang, Qt::LeftButton);
        QTRY_VERIFY(v().mnuLang->isVisible());
        QAction* spanish = nullptr;
        for (QAction* a : v().mnuLang->actions())
            if (a->text() == "Spanish")
                spanish = a;
        QVERIFY(spanish);
        QTest::mouseClick(v().mnuLang, Qt::LeftButton, {},
                          v().mnuLang->actionGeometry(spanish).center());
        QTRY_COMPARE(v().btnLogin->text(), QString("Iniciar sesión"));
        QCOMPARE(v().lblLang->text(), QString("Español"));
        endProgram();

        // And the next start restores it.
        startProgram();
        QVERIFY(v().pnLogin->isVisible());
        QCOMPARE(v().edtUsername->text(), QString("1001"));
        QCOMPARE(v().lblLang->text(), QString("Español"));
        QCOMPARE(v().btnLogin->text(), QString("Iniciar sesión"));
        QCOMPARE(v().chRM->text(), QString("Recordar mi usuario y contraseña"));
        QCOMPARE(v().chSignMe->text(), QString("Iniciar sesión automáticamente"));
        QCOMPARE(v().lSignUp->text(), QString("Regístrese"));
        shotOfWindow("login-spanish");
        QCOMPARE(restarts_, 1);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestJourneyE2E test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journey_e2e.moc"
