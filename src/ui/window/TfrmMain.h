#pragma once

#include "telephony/CallLink.h"
#include "telephony/PhoneConfig.h"
#include "ui/calls/IncomingCalls.h"
#include "ui/view/MainView.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

namespace telvoro {

class AutofillView;
class SearchView;
class CallControl;
class DesktopNotifier;
class ContactPanel;
class ContactTransfer;
class ContactsView;
class HistoryView;
class ListWheelRule;
struct LocalData;
class InCallTools;
class NumberEntry;
class SignInSession;
struct SignInHooks;
class SettingsStore;
class SipPhone;
class TfrmSettings;
class TmsgConfirmExit;
class TrayIcon;

// What the main window is given to work with; tests substitute the launcher and restart.
struct MainWindowServices {
    SipPhone* phone = nullptr;
    SettingsStore* store = nullptr;
    // Starts a program without waiting (first-run script).
    std::function<void(const QString&, const QStringList&)> launchDetached;
    // Where the first-run script is looked up, and the elevation helper.
    QString scriptDir;
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
    // Starts a new copy of the program and ends this one.
    std::function<void()> restartProgram;
    // D-Bus address of the desktop's notification service; empty: the session bus.
    QString notificationBus;
};

// The program's one long-lived window: it owns the views and wires the subsystems to them.
// Its constructor runs the creation sequence.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowServices services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The accessors below that reach the signed-in view or its subsystems build it first.
    const MainView& view() const { return built().v_; }

    // Builds and wires the signed-in view with the start steps only it needs, once, when
    // something first needs that view (the sign-in); until then the sign-in view owns little
    // memory. False when a start step failed (it was reported).
    bool BuildSignedInView();

    // Replaces the status line's text.
    void ShowStatus(const QString& text);
    // Opens the confirm-exit window unless it is already showing.
    void ExitRequest();
    void RestartProgram();
    // The language menu's items.
    void EnglishEnglish1Click(const QString& language);
    // The settings button: opens a fresh settings window, modally.
    void AdvGlassButton1Click();
    TfrmSettings* settingsWindow() const { return frmSettings_; }

    // The three view states.
    void ShowLoginView();
    void ShowWaitingView();
    void ShowSignedInView(const QString& userName);

    void SignOut();
    SignInSession* session() const { return session_; }

    // A telephone link from the command line or from a second copy: its number goes into
    // the number field, or is called at once where the user chose that; the window comes to
    // the front either way. A refused link is said in the status line. Before the sign-in,
    // the number waits for it.
    void OpenCallLink(const QString& link);

    void SetCallButtonEnabled(bool enabled);
    void QueueDialKey(const QString& key);
    void ClearNumber();
    // The Return key: sign in on the login view, else Call on the CALL page when enabled.
    void EnterAction();

    bool AutoAnswer() const;
    CallControl* calls() const { return built().calls_; }
    IncomingCalls* incomingCalls() const { return built().incoming_; }
    DesktopNotifier* notifier() const { return built().notifier_; }
    QString ProviderSipHost() const { return providerSipHost_; }
    QString ProviderWebBase() const { return providerWebBase_; }
    TrayIcon* tray() const { return tray_; }
    NumberEntry* numberEntry() const { return built().numberEntry_; }
    // The local database with its row sets, and the views over them.
    LocalData& localData() const { return *built().data_; }
    HistoryView* historyView() const { return built().history_; }
    ContactPanel* contactPanel() const { return built().contactPanel_; }
    ContactTransfer* contactTransfer() const { return built().contactTransfer_; }
    ContactsView* contactsView() const { return built().contacts_; }
    InCallTools* tools() const { return built().tools_; }
    AutofillView* autofill() const { return built().autofill_; }
    SearchView* search() const { return built().search_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Step {
        const char* name;
        void (TfrmMain::*run)();
    };
    // Runs the steps in order; a failing one is reported and skips the rest (false).
    template <size_t N> bool runSteps(const Step (&steps)[N]);
    const TfrmMain& built() const;
    void wireLoginView();
    void addPressRule(QWidget* w, const std::function<void(QWidget*)>& rule);
    void wireView();
    // The history page, the contacts page, the contact panel and the lists' wheel rule
    // (TfrmMainLocalData.cpp).
    void wireLocalData();
    void putNumberFromList(const QString& number);
    // After sign-in: the history and the contacts from the tables, each on a later turn of
    // the event loop.
    void loadLocalLists();
    // The number suggestions and the contact search (TfrmMainSearch.cpp).
    void wireSearch();
    void fillNumberFromSuggestion(const QString& number);
    // Closes the suggestions, and drops a pending run that would open them again.
    void hideAutofill();
    SignInHooks signInHooks();
    IncomingCalls::Hooks incomingCallHooks();
    void installMousePressRules();
    void popUpMenu(class QMenu* menu, QWidget* image, int dx, int dy);
    void runCreationSequence();
    // The icons and the first-run step.
    void afterFirstPaint();
    // Creation steps (TfrmMainStart.cpp).
    void openLocalDatabase();
    // After the first paint, or with the signed-in view's steps when those come first; once.
    void runFirstRun();
    void loadEngineConfiguration();
    void setStartingLanguage();
    void takeProviderSettings();
    void initialiseLocalDataViews();
    void installMouseWheelRule();
    void installHandCursor();
    void showStoredConnectionError();
    void restoreRememberedSignIn();
    void layOutStartingView();
    void selectFirstLineButton();
    void copyAutoAnswer();
    void startAutomaticSignIn();
    void createLineTable();

    void showWindowFromTray();
    void hideToTray();
    // The number of a link into the field, and the call when the user chose so
    // (TfrmMainLinks.cpp).
    void takeCallLink(const CallLink& link);
    void takePendingLink();
    // The signed-in window's place: right edge 20 pixels from the screen's, centred
    // vertically, by its outer size.
    void placeAtRightEdge();

    MainWindowServices services_;
    MainView v_;
    QString providerSipHost_;
    SipSecurity providerSipSecurity_;
    QString providerWebBase_;
    TrayIcon* tray_ = nullptr;
    TmsgConfirmExit* confirmExit_ = nullptr;
    TfrmSettings* frmSettings_ = nullptr;
    NumberEntry* numberEntry_ = nullptr;
    SignInSession* session_ = nullptr;
    CallControl* calls_ = nullptr;
    IncomingCalls* incoming_ = nullptr;
    DesktopNotifier* notifier_ = nullptr;
    // Made when the web panel is first opened.
    class PrivateLink* privateLink_ = nullptr;
    std::unique_ptr<LocalData> data_;
    HistoryView* history_ = nullptr;
    ContactPanel* contactPanel_ = nullptr;
    ContactTransfer* contactTransfer_ = nullptr;
    ContactsView* contacts_ = nullptr;
    ListWheelRule* wheelRule_ = nullptr;
    InCallTools* tools_ = nullptr;
    QTimer* timerAutofill_ = nullptr;
    QTimer* timerSrch_ = nullptr;
    AutofillView* autofill_ = nullptr;
    SearchView* search_ = nullptr;
    bool closing_ = false;
    bool signedInViewBuilt_ = false;
    bool startStepsDone_ = false;
    bool firstRunDone_ = false;
    bool firstPaintSeen_ = false;
    // A link that came before the sign-in was done.
    CallLink pendingLink_;
    // The outer size the signed-in placement used, until the window first shows framed by
    // the window manager; invalid otherwise.
    QSize edgePlacedFor_;
    // What each mouse-press rule does, by the pressed widget.
    QHash<QObject*, std::function<void(QWidget*)>> pressRules_;
};

} // namespace telvoro
