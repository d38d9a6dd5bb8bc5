/*
 * Drives a sign-in from the panel to a registered phone through named timers, the billing client's
 * finished signal and the phone's signals. SignIn stores the check-box choices and, when
 * remembering, the typed credentials, then arms timerWt. RequestAccount builds the account query
 * and sends it through a BillingClient created on first use. transferFinished keeps the reply text
 * and may arm timerGrab for ProcessAccountReply, which fills the account line and calls
 * CompleteSignIn; that configures and starts the phone engine and arms timerSHWpnMain for
 * OpenSignedInView. signInDone_ marks a finished sign-in so that later replies, such as credit
 * refreshes, do not complete it again.
 */
#include "account/SignInSession.h"

#include "account/AccountQuery.h"
#include "account/AccountReply.h"
#include "account/BillingClient.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/NamedTimer.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "telephony/SipPhone.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QUrl>

namespace telvoro {
namespace {

const QString UserPlaceholder = QStringLiteral("Username...");
const QString PasswordPlaceholder = QStringLiteral("Password...");

void placeholderLook(QLineEdit* field, const QString& placeholder) {
    field->setText(placeholder);
    field->setEchoMode(QLineEdit::Normal);
    SetFieldTextColour(field, PlaceholderGrey);
}

void enteredLook(QLineEdit* field, bool masked) {
    field->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    SetFieldTextColour(field, Qt::black);
}

} // namespace

SignInSession::SignInSession(const SignInWidgets& widgets, SettingsStore& store, SipPhone& phone,
                             QAction* traySignOut, SignInHooks hooks, QObject* parent)
    : QObject(parent), v_(widgets), store_(store), phone_(phone), traySignOut_(traySignOut),
      hooks_(std::move(hooks)), timerWt_(NamedTimer(this, "timerWt", 1000)),
      timerGrab_(NamedTimer(this, "timerGrab", 4000)),
      timerSHWpnMain_(NamedTimer(this, "timerSHWpnMain", 1000)),
      timerGetCredit_(NamedTimer(this, "timerGetCredit", 1000)) {
    connect(timerWt_, &QTimer::timeout, this, [this] { RunAction([this] { RequestAccount(); }); });
    connect(timerGrab_, &QTimer::timeout, this,
            [this] { RunAction([this] { ProcessAccountReply(); }); });
    connect(timerSHWpnMain_, &QTimer::timeout, this,
            [this] { RunAction([this] { OpenSignedInView(); }); });
    connect(timerGetCredit_, &QTimer::timeout, this, [this] { RefreshCredit(); });

    // The filter swaps the grey placeholder texts in and out as the fields gain and lose focus.
    v_.edtUsername->installEventFilter(this);
    v_.edtPasswd->installEventFilter(this);
    connect(&phone_, &SipPhone::OnInitialized, this, &SignInSession::PhoneInitialized);
    connect(&phone_, &SipPhone::OnRegistered, this, &SignInSession::PhoneRegistered);
    connect(&phone_, &SipPhone::OnUnRegistered, this, &SignInSession::PhoneUnRegistered);
    connect(&phone_, &SipPhone::OnNotice, this,
            [this](const QString& msg) { hooks_.showStatus(msg); });
}

SignInSession::~SignInSession() = default;

// Finds one of the constructor's timers by object name among direct children only; any other name
// gives nullptr.
QTimer* SignInSession::timer(const char* name) const {
    return findChild<QTimer*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

QStringList SignInSession::ReplyBuffer() const {
    return AccountReply::SplitLines(replyBuffer_);
}

// Created on first use with the provider address of that moment; UniqueConnection keeps repeated
// calls from connecting transferFinished more than once.
BillingClient& SignInSession::client() {
    if (!client_)
        client_ = new BillingClient(hooks_.providerWebBase(), this);
    connect(client_, &BillingClient::finished, this, &SignInSession::transferFinished,
            Qt::UniqueConnection);
    return *client_;
}

bool SignInSession::eventFilter(QObject* watched, QEvent* event) {
    const bool entering = event->type() == QEvent::FocusIn;
    if (!entering && event->type() != QEvent::FocusOut)
        return QObject::eventFilter(watched, event);
    const bool password = watched == v_.edtPasswd;
    QLineEdit* field = password ? v_.edtPasswd : v_.edtUsername;
    const QString& placeholder = password ? PasswordPlaceholder : UserPlaceholder;
    // Entering a field that shows its placeholder empties it and masks it if it is the password;
    // leaving an empty field shows the placeholder again unmasked, e.g. "Password..." in plain
    // grey.
    if (entering && field->text() == placeholder) {
        field->clear();
        enteredLook(field, password);
    } else if (!entering && field->text().isEmpty()) {
        placeholderLook(field, placeholder);
    }
    // The event is never consumed: focus handling goes on as usual.
    return QObject::eventFilter(watched, event);
}

void SignInSession::SignIn() {
    const QString key = SettingsStore::SettingsKey;
    store_.WriteBool(key, QStringLiteral("RememberMe"), v_.chRM->isChecked());
    store_.WriteBool(key, QStringLiteral("SignMeAutomatically"), v_.chSignMe->isChecked());
    if (v_.chRM->isChecked()) {
        // Placeholder texts are never stored as credentials.
        if (v_.edtUsername->text() != UserPlaceholder)
            store_.WriteText(key, QStringLiteral("Usrname"), v_.edtUsername->text());
        // Without the key for now the stored password stays as it was and the sign-in goes
        // on with what was typed: the password is not remembered this time.
        if (v_.edtPasswd->text() != PasswordPlaceholder)
            store_.WriteProtected(key, QStringLiteral("Passwd"), v_.edtPasswd->text());
    }
    hooks_.showWaitingView();
    ArmTimer(timerWt_);
}

void SignInSession::RequestAccount() {
    timerWt_->stop();
    // Reset so that the coming reply completes the sign-in again in ProcessAccountReply.
    signInDone_ = false;
    // The fields go as they are, placeholders included: the server decides.
    accountQuery_ = AccountQuery::Build(v_.edtUsername->text(), v_.edtPasswd->text());
    sendAccountQuery();
}

void SignInSession::sendAccountQuery() {
    // Cleared before sending, so ReplyBuffer() shows nothing of an earlier reply while this one
    // runs.
    replyBuffer_.clear();
    client().RequestAccount(accountQuery_);
}

void SignInSession::transferFinished(const AccountTransfer& transfer) {
    // AfterTransfer decides from the transfer's result and signInDone_ what the buffer holds,
    // which error shows and whether timerGrab is armed; without that, ProcessAccountReply does not
    // run for this transfer.
    const TransferOutcome outcome = AccountReply::AfterTransfer(
        transfer.ok, transfer.transferTookPlace, transfer.body, signInDone_);
    replyBuffer_ = outcome.replyBuffer;
    if (!outcome.signInError.isEmpty())
        ShowSignInError(outcome.signInError);
    if (outcome.armReplyTimer)
        ArmTimer(timerGrab_);
}

void SignInSession::SetAccountLine(ElidedLabel* name, ElidedLabel* credit, QWidget* menuArea) {
    v_.lblName = name;
    v_.lblCredit = credit;
    v_.imgMnuUser = menuArea;
}

void SignInSession::ProcessAccountReply() {
    timerGrab_->stop();
    hooks_.prepareSignedInView();
    const ReplyOutcome r = AccountReply::Process(
        replyBuffer_, {signInDone_, v_.edtUsername->text(), phone_.GetConfiguration().ClientIdText,
                       Paths::DataFile(QStringLiteral("inf.ini")), hooks_.translate});
    if (!r.signInError.isEmpty()) {
        ShowSignInError(r.signInError);
        return;
    }
    if (r.setName)
        v_.lblName->setText(r.nameText);
    if (r.setCredit)
        v_.lblCredit->setText(r.creditText);
    FitAccountLine(v_.lblName, v_.lblCredit);
    // A version notice shows the login panel and sets signInDone_, which keeps the CompleteSignIn
    // below from running.
    if (r.versionNotice) {
        v_.lblErr->setText(r.noticeText);
        v_.lblErr->adjustSize();
        v_.pnErr->show();
        v_.IUpdate->show();
        hooks_.showLoginView();
        signInDone_ = true;
    }
    // Skipped once signed in, so a reply after sign-in only updates the account line and does not
    // restart the engine.
    if (r.completeSignIn && !signInDone_)
        CompleteSignIn();
    // Thrown only after the labels and the sign-in steps, so a file problem does not undo them.
    if (!r.fileError.isEmpty())
        throw Failure(r.fileError);
}

void SignInSession::ShowSignInError(const QString& text) {
    v_.lblErr->setText(text);
    v_.lblErr->adjustSize();
    v_.pnErr->show();
    hooks_.showLoginView();
}

void SignInSession::CompleteSignIn() {
    const QString user = v_.edtUsername->text();
    const QString password = v_.edtPasswd->text();
    // Widens the menu hot area to the name label's width plus 10 so it spans the name.
    v_.imgMnuUser->resize(v_.lblName->width() + 10, v_.imgMnuUser->height());
    PhoneConfig& config = phone_.GetConfiguration();
    config.ServerHost = hooks_.providerSipHost();
    config.Security = hooks_.providerSipSecurity();
    config.AccountUser = user;
    config.AccountPassword = password;
    config.RegistrationValue = 120;
    phone_.CommitConfig();
    try {
        phone_.StartEngine();
    } catch (const Failure& failure) {
        // An engine that did not start never reports a registration: saying
        // "Initializing..." forever would hide the failure. Back to the sign-in panel.
        ShowFailure(failure.text());
        hooks_.showLoginView();
        return;
    }
    hooks_.showStatus(QStringLiteral("Initializing..."));
    phone_.SetSpeakerVolume(hooks_.speakerVolume());
    phone_.SetMicrophoneVolume(hooks_.microphoneVolume());
    hooks_.loadLists();
    hooks_.hideWindow();
    // The signed-in view opens when timerSHWpnMain fires, after the window was hidden.
    ArmTimer(timerSHWpnMain_);
}

void SignInSession::OpenSignedInView() {
    timerSHWpnMain_->stop();
    hooks_.showSignedInView(v_.edtUsername->text());
    ApplicationTitle() = QStringLiteral("Vexim - ") + v_.edtUsername->text();
    traySignOut_->setEnabled(true);
    // From here on, replies update the account line without completing the sign-in again.
    signInDone_ = true;
}

void SignInSession::SignOut() {
    // Automatic sign-in is stored as off before the restart.
    store_.WriteBool(SettingsStore::SettingsKey, QStringLiteral("SignMeAutomatically"), false);
    hooks_.restartProgram();
}

void SignInSession::ArmCreditRefresh() {
    ArmTimer(timerGetCredit_);
}

void SignInSession::RefreshCredit() {
    timerGetCredit_->stop();
    // The query of the last sign-in, not what the fields hold now.
    if (!accountQuery_.isEmpty())
        sendAccountQuery();
}

void SignInSession::PhoneInitialized(const QString& msg) {
    hooks_.showStatus(msg);
}

void SignInSession::PhoneRegistered(const QString& msg) {
    RunAction([&] {
        // Only the exact success text counts; any other registration message takes the failure
        // path below.
        if (msg == RegistrationSuccessText) {
            hooks_.showStatus(msg);
            store_.WriteBool(SettingsStore::SettingsKey, QStringLiteral("error"), false);
            return;
        }
        // A failed registration turns automatic sign-in off and records the error before the
        // restart, so the next start does not try again on its own.
        store_.WriteBool(SettingsStore::SettingsKey, QStringLiteral("SignMeAutomatically"), false);
        store_.WriteBool(SettingsStore::SettingsKey, QStringLiteral("error"), true);
        // Trying again does not help against a server the engine does not trust: the next
        // start says what it is.
        store_.WriteBool(SettingsStore::SettingsKey, QStringLiteral("errorUntrustedServer"),
                         msg.startsWith(SecureConnectionFailedStart));
        hooks_.restartProgram();
    });
}

void SignInSession::PhoneUnRegistered(const QString& msg) {
    hooks_.showStatus(msg);
}

void SignInSession::OpenWebPanel() {
    // The remembered sign-in, not the running session's.
    const QString user = store_.ReadText(SettingsStore::SettingsKey, QStringLiteral("Usrname"));
    const QString password =
        store_.ReadProtected(SettingsStore::SettingsKey, QStringLiteral("Passwd"));
    // openPrivateUrl because the address carries the stored password.
    hooks_.openPrivateUrl(AccountQuery::WebPanelAddress(hooks_.providerWebBase(), user, password));
}

void SignInSession::OpenSignUp() {
    hooks_.openUrl(AccountQuery::SignUpAddress(hooks_.providerWebBase()));
}

void SignInSession::OpenNewVersion() {
    hooks_.openUrl(AccountQuery::NewVersionAddress(hooks_.providerWebBase()));
}

} // namespace telvoro
