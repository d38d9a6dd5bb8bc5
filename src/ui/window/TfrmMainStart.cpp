// The main window's creation sequence: the sign-in view's steps before the window shows, the
// first-run step after its first paint, and the signed-in view with its steps when the
// sign-in first needs it.
#include "data/LocalData.h"
#include "shell/DesktopNotifier.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/ProviderSettings.h"
#include "shell/SettingsStore.h"
#include "shell/StartupSteps.h"
#include "shell/StartupTrace.h"
#include "shell/Tray.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "telephony/EngineSetup.h"
#include "telephony/SipPhone.h"
#include "ui/calls/IncomingCalls.h"
#include "ui/history/HistoryView.h"
#include "ui/settings/LanguagePass.h"
#include "ui/view/TextLookup.h"
#include "ui/window/ListWheelRule.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <utility>

namespace telvoro {
namespace {

const QString ConnectionErrorText =
    QStringLiteral("We're sorry, We have a problem with connect to our server.");
const QString UntrustedServerText =
    QStringLiteral("The SIP server's certificate could not be verified.");

} // namespace

template <size_t N> bool TfrmMain::runSteps(const Step (&steps)[N]) {
    // A failing step is reported; the steps after it are skipped and the program runs on.
    try {
        for (const Step& step : steps) {
            (this->*step.run)();
            StartupTrace::Mark(step.name);
        }
        return true;
    } catch (const Failure& failure) {
        ShowFailure(failure.text());
    } catch (const std::exception& e) {
        ShowFailure(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void TfrmMain::runCreationSequence() {
    // What the sign-in view shows; the signed-in view's steps run with its build.
    static constexpr Step steps[] = {
        {"language set", &TfrmMain::setStartingLanguage},
        {"stored connection error", &TfrmMain::showStoredConnectionError},
        {"remembered sign-in", &TfrmMain::restoreRememberedSignIn},
        {"starting view", &TfrmMain::layOutStartingView},
        {"automatic sign-in", &TfrmMain::startAutomaticSignIn},
    };
    runSteps(steps);
}

bool TfrmMain::BuildSignedInView() {
    if (signedInViewBuilt_)
        return startStepsDone_;
    signedInViewBuilt_ = true;
    tray_->Show();
    BuildPhoneView(this, v_);
    StartupTrace::Mark("signed-in view built");
    wireView();
    StartupTrace::Mark("signed-in view wired");
    // A language taken while the view did not exist yet (in the settings window) reaches it.
    if (CurrentLanguage() != EnglishLanguage)
        ApplyLanguage(CurrentLanguage(), this);
    // The desktop's notification service is joined once the message loop runs: joining may
    // wait on the bus, which neither a paint nor an engine callback should.
    QTimer::singleShot(0, notifier_, &DesktopNotifier::Connect);
    // No ringing notice outlives the program, whichever way it ends.
    connect(qApp, &QCoreApplication::aboutToQuit, incoming_, &IncomingCalls::CloseAll);
    static constexpr Step steps[] = {
        {"database opened", &TfrmMain::openLocalDatabase},
        {"first run", &TfrmMain::runFirstRun},
        {"engine configuration", &TfrmMain::loadEngineConfiguration},
        {"local data views", &TfrmMain::initialiseLocalDataViews},
        {"mouse wheel rule", &TfrmMain::installMouseWheelRule},
        {"hand cursor", &TfrmMain::installHandCursor},
        {"first line button", &TfrmMain::selectFirstLineButton},
        {"auto answer", &TfrmMain::copyAutoAnswer},
        {"line table", &TfrmMain::createLineTable},
    };
    startStepsDone_ = runSteps(steps);
    return startStepsDone_;
}

const TfrmMain& TfrmMain::built() const {
    const_cast<TfrmMain*>(this)->BuildSignedInView();
    return *this;
}

void TfrmMain::afterFirstPaint() {
    // Drawing the icons need not hold up the first paint.
    setWindowIcon(SvgIcon(QStringLiteral(":/icons/telvoro.svg")));
    tray_->Show();
    static constexpr Step steps[] = {{"first run", &TfrmMain::runFirstRun}};
    runSteps(steps);
}

void TfrmMain::setStartingLanguage() {
    CurrentLanguage() = EnglishLanguage;
}

void TfrmMain::openLocalDatabase() {
    // A refused file costs only the phone book and the history: the engine configuration,
    // the remembered sign-in and the automatic sign-in still follow.
    try {
        data_->Open(Paths::DataFile(Database::FileName));
    } catch (const Failure& failure) {
        ShowFailure(failure.text());
        return;
    }
    const QString kept = data_->db.MovedAside();
    if (!kept.isEmpty())
        ShowFailure(QStringLiteral("The local database \"%1\" was not a database file. It was "
                                   "kept as \"%2\" and a new, empty phone book and history "
                                   "were started.")
                        .arg(data_->db.Path(), kept));
}

void TfrmMain::runFirstRun() {
    if (std::exchange(firstRunDone_, true))
        return;
    RunFirstRunStep(*services_.store, services_.scriptDir, services_.pkexec,
                    services_.launchDetached);
}

void TfrmMain::loadEngineConfiguration() {
    LoadEngineConfiguration(*services_.phone, Paths::DataFile(QStringLiteral("phoneCfg.ini")));
}

void TfrmMain::takeProviderSettings() {
    const ProviderSettings provider = ProviderSettings::Load();
    providerSipHost_ = provider.ProviderSipHost;
    providerSipSecurity_ = {provider.SecureSip, provider.SipTrustedCertificates};
    providerWebBase_ = provider.ProviderWebBase;
    if (!provider.Problem.isEmpty())
        ShowFailure(provider.Problem);
}

void TfrmMain::initialiseLocalDataViews() {
    v_.pnAutofill->move(42, 204);
    history_->Initialise();
}

void TfrmMain::installMouseWheelRule() {
    wheelRule_->install();
}

void TfrmMain::installHandCursor() {
    // The controls took the program's own hand cursor as they were built; this makes sure
    // the cursor resource loads before the first one shows.
    HandCursor();
}

void TfrmMain::showStoredConnectionError() {
    SettingsStore& store = *services_.store;
    store.OpenKey(SettingsStore::SettingsKey);
    if (store.Exists(QStringLiteral("error")) && store.Bool(QStringLiteral("error"))) {
        const bool untrusted = store.Exists(QStringLiteral("errorUntrustedServer")) &&
                               store.Bool(QStringLiteral("errorUntrustedServer"));
        v_.lblErr->setText(TranslateText(CurrentLanguage(),
                                         untrusted ? UntrustedServerText : ConnectionErrorText));
        v_.lblErr->adjustSize();
        v_.pnErr->show();
    }
}

void TfrmMain::restoreRememberedSignIn() {
    SettingsStore& store = *services_.store;
    if (!store.Exists(QStringLiteral("RememberMe")))
        return;
    v_.chRM->setChecked(store.Bool(QStringLiteral("RememberMe")));
    v_.chSignMe->setChecked(store.Bool(QStringLiteral("SignMeAutomatically")));
    if (!v_.chRM->isChecked())
        return;
    v_.edtUsername->setText(store.Text(QStringLiteral("Usrname")));
    bool unavailable = false;
    const QString password =
        store.ReadProtected(SettingsStore::SettingsKey, QStringLiteral("Passwd"), &unavailable);
    // Entered-text look for the name, masked look for the password, whatever they hold. A
    // password that cannot be read for now leaves the field on its placeholder, so that
    // signing in does not overwrite the stored one.
    SetFieldTextColour(v_.edtUsername, Qt::black);
    if (unavailable && !store.ProtectionProblem().isEmpty())
        ShowFailure(store.ProtectionProblem());
    if (!unavailable) {
        v_.edtPasswd->setText(password);
        SetFieldTextColour(v_.edtPasswd, Qt::black);
        v_.edtPasswd->setEchoMode(QLineEdit::Password);
    }
    if (store.Exists(QStringLiteral("DefaultLang"))) {
        const QString language = store.Text(QStringLiteral("DefaultLang"));
        // The language pass goes over the whole window at once.
        if (language != EnglishLanguage)
            BuildSignedInView();
        RestoreStoredLanguage(language, this, v_.lblLang);
    }
}

void TfrmMain::layOutStartingView() {
    v_.pnLogin->move(0, 0);
    setFixedSize(644, 500);
}

void TfrmMain::selectFirstLineButton() {
    // Only the buttons: the engine is not told.
    calls_->HighlightLineButton(1);
}

void TfrmMain::copyAutoAnswer() {
    calls_->setAutoAnswer(services_.phone->GetConfiguration().AutoAnswerEnabled);
}

void TfrmMain::startAutomaticSignIn() {
    // Pressing "Sign in" stores the check boxes and arms the sign-in timer; the account
    // request runs once the message loop is going. Not after a failed start step.
    if (v_.chSignMe->isChecked() && BuildSignedInView())
        v_.btnLogin->click();
}

void TfrmMain::createLineTable() {
    // The six line records were made with the call control, each in its initial state.
}

} // namespace telvoro
