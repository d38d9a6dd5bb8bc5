/*
 * Builds and drives a main window against local test servers. startServers starts SIP and audio
 * through sip_ and collects reported failures in failures_. openWindow then starts the provider
 * simulator, writes config files and builds protection, settings store, phone engine and TfrmMain
 * in that order. signIn and dial click through the window and wait for each outcome. Every step
 * returns false with a reason in lastError_. openWindow uses sip_'s host and audio server, so
 * startServers must come first; signIn, dial and view dereference w_, so they need an open window.
 */
#include "support/MainWindowFixture.h"

#include "account/SignInSession.h"
#include "shell/DataProtection.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "telephony/LinphonePhone.h"
#include "telephony/PhoneConfig.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

namespace telvoro::test {

namespace {
const QString User = QStringLiteral("1001");
} // namespace

MainWindowFixture::MainWindowFixture() = default;

// Tears down the window and engine even when a test never called closeWindow.
MainWindowFixture::~MainWindowFixture() {
    closeWindow();
}

// Returns false so callers can record the reason and leave in one statement.
bool MainWindowFixture::fail(const QString& why) {
    lastError_ = why;
    return false;
}

bool MainWindowFixture::startServers() {
    // Failure texts are gathered in failures_ for tests to inspect.
    SetFailureSink([this](const QString& t) { failures_.append(t); });
    if (!sip_.startServer() || !sip_.startAudio())
        return fail(sip_.lastError());
    return true;
}

bool MainWindowFixture::openWindow(const WindowOptions& options) {
    // One account, the same user and password that signIn types. The isRunning check lets a second
    // openWindow reuse the running simulator.
    sim_.setAccounts({{User, SipFixture::PasswordOf(User)}});
    if (!sim_.isRunning() && !sim_.start())
        return fail(sim_.lastError());
    sim_.writeProviderIni(dirs_.configDir(), sip_.serverHost());

    // Any free port: several engines may run side by side.
    PhoneConfig cfg;
    cfg.ListenPort = 0;
    // The config file is written before the engine is built, so the engine picks up port 0.
    cfg.Store(Paths::DataFile(QStringLiteral("phoneCfg.ini")));
    protection_ = std::make_unique<DataProtection>();
    // The store keeps a raw pointer to protection_, which therefore must outlive it.
    store_ = std::make_unique<SettingsStore>(protection_.get());
    LinphonePhone::Options engine;
    engine.storageDir = sip_.dir() + QStringLiteral("/engine");
    engine.audioServer = sip_.audioServer();
    // Options override engine defaults only when given: an empty soundDir or a serverCheckMs of
    // zero or less keeps the default.
    if (!options.soundDir.isEmpty())
        engine.soundDir = options.soundDir;
    if (options.serverCheckMs > 0)
        engine.serverCheckMs = options.serverCheckMs;
    phone_ = std::make_unique<LinphonePhone>(engine, nullptr);
    MainWindowServices s;
    s.phone = phone_.get();
    s.store = store_.get();
    // Launching other programs does nothing under test.
    s.launchDetached = [](const QString&, const QStringList&) {};
    // With allowRestart, a restart only counts up restarts_; otherwise any restart fails the test.
    if (options.allowRestart)
        s.restartProgram = [this] { ++restarts_; };
    else
        s.restartProgram = [] { QFAIL("unexpected restart"); };
    s.notificationBus = options.notificationBus;
    w_ = std::make_unique<TfrmMain>(s);
    w_->show();
    return true;
}

bool MainWindowFixture::signIn() {
    const MainView& v = view();
    v.edtUsername->setText(User);
    v.edtPasswd->setText(SipFixture::PasswordOf(User));
    v.btnLogin->click();
    // The wait has two stages: up to 10 s for the session to finish signing in, then up to 5 s for
    // the status line to report registration. Each failure message carries the status line text.
    if (!QTest::qWaitFor([this] { return w_->session()->SignInDone(); }, 10000))
        return fail(QStringLiteral("the sign-in did not finish; status line: ") +
                    v.stbPanel->text());
    if (!QTest::qWaitFor([&v] { return v.stbPanel->text() == RegistrationSuccessText; }, 5000))
        return fail(QStringLiteral("no registration; status line: ") + v.stbPanel->text());
    return true;
}

bool MainWindowFixture::dial(const QString& number) {
    const MainView& v = view();
    // The offscreen platform keeps its focus window across the sign-in's hide and show, so
    // the widget side never hears that the window is active again.
    QApplication::setActiveWindow(w_.get());
    v.edtNum->setFocus();
    if (!QTest::qWaitFor([&v] { return QApplication::focusWidget() == v.edtNum; }))
        return fail(QStringLiteral("the number field did not take the focus"));
    // The field is emptied first, so after typing it must equal number exactly for the wait below
    // to pass.
    w_->ClearNumber();
    QTest::keyClicks(v.edtNum, number);
    if (!QTest::qWaitFor([&] { return v.edtNum->text() == number; }))
        return fail(QStringLiteral("the number field shows ") + v.edtNum->text());
    // A disabled button is reported, because clicking it would fail silently.
    if (!v.CallBtn->isEnabled())
        return fail(QStringLiteral("the Call button is disabled"));
    v.CallBtn->click();
    return true;
}

void MainWindowFixture::closeWindow() {
    // The window goes before phone_, since the services handed to it hold a raw pointer to the
    // engine.
    w_.reset();
    phone_.reset();
}

const MainView& MainWindowFixture::view() const {
    // Valid only while a window is open; after closeWindow w_ is null.
    return w_->view();
}

} // namespace telvoro::test
