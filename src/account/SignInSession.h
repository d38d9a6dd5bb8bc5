#pragma once

#include "telephony/PhoneConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QWidget;

namespace telvoro {

class BillingClient;
class ElidedLabel;
class SettingsStore;
class SipPhone;
struct AccountTransfer;

// The controls of the main window that the sign-in reads and writes.
struct SignInWidgets {
    QLineEdit* edtUsername = nullptr;
    QLineEdit* edtPasswd = nullptr;
    QCheckBox* chRM = nullptr;
    QCheckBox* chSignMe = nullptr;
    QWidget* pnErr = nullptr;
    QLabel* lblErr = nullptr;
    QLabel* IUpdate = nullptr;
    ElidedLabel* lblName = nullptr;
    ElidedLabel* lblCredit = nullptr;
    // The hot area over the name that opens the user menu.
    QWidget* imgMnuUser = nullptr;
};

// What the session needs from the window around it.
struct SignInHooks {
    std::function<void()> showLoginView;
    std::function<void()> showWaitingView;
    std::function<void(const QString& userName)> showSignedInView;
    // Closes the main window (which only hides it) for the pause before the signed-in view.
    std::function<void()> hideWindow;
    std::function<void(const QString&)> showStatus;
    std::function<void()> restartProgram;
    // Positions of the sound-volume window's speaker and microphone bars (0-100).
    std::function<int()> speakerVolume = [] { return 50; };
    std::function<int()> microphoneVolume = [] { return 50; };
    // Loads the history and contacts lists when their row sets hold rows.
    std::function<void()> loadLists = [] {};
    // Makes sure the signed-in view exists (with its account line) before a reply fills it.
    std::function<void()> prepareSignedInView = [] {};
    std::function<QString()> providerSipHost;
    std::function<SipSecurity()> providerSipSecurity = [] { return SipSecurity{}; };
    std::function<QString()> providerWebBase;
    // Opens a web address in the user's browser.
    std::function<void(const class QUrl&)> openUrl;
    // The same for an address that carries a secret: it must not show in the process list.
    std::function<void(const class QUrl&)> openPrivateUrl;
    // An English interface text in the language in use.
    std::function<QString(const QString&)> translate = [](const QString& text) { return text; };
};

// From the sign-in panel to a registered phone and back: remembering the sign-in, the
// account request and its reply, the engine registration, the signed-in view, the credit
// refresh, sign-out and the account's web pages.
class SignInSession : public QObject {
    Q_OBJECT
public:
    SignInSession(const SignInWidgets& widgets, SettingsStore& store, SipPhone& phone,
                  QAction* traySignOut, SignInHooks hooks, QObject* parent = nullptr);
    ~SignInSession() override;

    bool SignInDone() const { return signInDone_; }
    // The signed-in view's account line, for a window that builds that view after the
    // session.
    void SetAccountLine(ElidedLabel* name, ElidedLabel* credit, QWidget* menuArea);
    QStringList ReplyBuffer() const;

    void SignIn();
    void RequestAccount();
    void ProcessAccountReply();
    void ShowSignInError(const QString& text);
    void CompleteSignIn();
    void OpenSignedInView();
    void SignOut();
    // Arms the one-second credit refresh; arming it while armed changes nothing.
    void ArmCreditRefresh();
    void RefreshCredit();
    void OpenWebPanel();
    void OpenSignUp();
    void OpenNewVersion();

    void PhoneInitialized(const QString& msg);
    void PhoneRegistered(const QString& msg);
    void PhoneUnRegistered(const QString& msg);

    // The one-shot timers, by their names: timerWt, timerGrab, timerSHWpnMain, timerGetCredit.
    QTimer* timer(const char* name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void transferFinished(const AccountTransfer& transfer);
    void sendAccountQuery();
    BillingClient& client();

    SignInWidgets v_;
    SettingsStore& store_;
    SipPhone& phone_;
    QAction* traySignOut_;
    SignInHooks hooks_;
    BillingClient* client_ = nullptr;
    QTimer* timerWt_;
    QTimer* timerGrab_;
    QTimer* timerSHWpnMain_;
    QTimer* timerGetCredit_;
    bool signInDone_ = false;
    QByteArray accountQuery_;
    QString replyBuffer_;
};

} // namespace telvoro
