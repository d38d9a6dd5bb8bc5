#include "ui/window/TfrmMain.h"

#include "account/SignInSession.h"
#include "data/LocalData.h"
#include "shell/ConfirmExitDialog.h"
#include "shell/DesktopNotifier.h"
#include "shell/Dialogs.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/NamedTimer.h"
#include "shell/Paths.h"
#include "shell/PrivateLink.h"
#include "shell/ProviderSettings.h"
#include "shell/SettingsStore.h"
#include "shell/StartupSteps.h"
#include "shell/StartupTrace.h"
#include "shell/Tray.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "telephony/EngineSetup.h"
#include "telephony/SipPhone.h"
#include "telephony/ToneQueue.h"
#include "ui/calls/InCallTools.h"
#include "ui/calls/IncomingCalls.h"
#include "ui/calls/NumberEntry.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/contacts/ContactsView.h"
#include "ui/history/HistoryView.h"
#include "ui/settings/LanguagePass.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/ListWheelRule.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <utility>

// Resources of a static library have to be registered by hand.
static void initResources() {
    Q_INIT_RESOURCE(telvoro);
}

namespace telvoro {
namespace {

// An English interface text in the language in use.
QString inCurrentLanguage(const QString& text) {
    return TranslateText(CurrentLanguage(), text);
}

} // namespace

TfrmMain::TfrmMain(MainWindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    initResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Telvoro"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont base = ProgramFont(QStringLiteral("Segoe UI"));
    base.setPixelSize(12);
    setFont(base);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFixedSize(644, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Only the sign-in and waiting views before the window shows; the signed-in view waits
    // until something first needs it (BuildSignedInView).
    BuildLoginView(this, v_);
    StartupTrace::Mark("login view built");
    SetDialogOwner(this);
    tray_ = new TrayIcon(this);
    StartupTrace::Mark("tray icon");
    session_ = new SignInSession(
        {v_.edtUsername, v_.edtPasswd, v_.chRM, v_.chSignMe, v_.pnErr, v_.lblErr, v_.IUpdate},
        *services_.store, *services_.phone, tray_->signOutAction(), signInHooks(), this);
    wireLoginView();
    StartupTrace::Mark("login view wired");
    // The window manager focuses the new window, and Qt would pass that on to the first
    // sign-in field, emptying its placeholder before the user did anything. The panel holds
    // the focus instead, until the user enters a field.
    v_.pnLogin->setFocusPolicy(Qt::ClickFocus);
    v_.pnLogin->setFocus(Qt::OtherFocusReason);

    connect(tray_, &TrayIcon::showRequested, this, &TfrmMain::showWindowFromTray);
    connect(tray_, &TrayIcon::activated, this, [this] {
        if (!isVisible() || isMinimized())
            showWindowFromTray();
    });
    connect(tray_, &TrayIcon::exitRequested, this, &TfrmMain::ExitRequest);
    connect(tray_, &TrayIcon::signOutRequested, this, &TfrmMain::SignOut);

    // Read before any creation step that can fail, so the provider is known for the run.
    takeProviderSettings();
    runCreationSequence();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::wireView() {
    timerAutofill_ = NamedTimer(this, "timerAutofill", 400);
    timerSrch_ = NamedTimer(this, "timerSrch", 600);

    numberEntry_ = new NumberEntry(v_.edtNum, v_.CButton, timerAutofill_,
                                   {[this](bool enabled) {
                                        // A call on the line decides the Call button.
                                        if (calls_ && calls_->CurrentLineIdle())
                                            SetCallButtonEnabled(enabled);
                                    },
                                    [this](const QString& key) { QueueDialKey(key); },
                                    [this] { hideAutofill(); }},
                                   this);

    CallHooks callHooks;
    callHooks.showStatus = [this](const QString& text) { ShowStatus(text); };
    callHooks.edtNumChange = [this] { numberEntry_->ReevaluateCallButton(); };
    callHooks.flushDialKeys = [this] { tools_->toneQueue()->Flush(); };
    callHooks.armCreditRefresh = [this] { session_->ArmCreditRefresh(); };
    callHooks.hideAutofill = [this] { hideAutofill(); };
    notifier_ = new DesktopNotifier(services_.notificationBus, this);
    incoming_ = new IncomingCalls(this, incomingCallHooks(), notifier_, this);
    callHooks.showIncomingCallWindow = [this](const QString& caller, int lineId, quint64 callId) {
        incoming_->Open(caller, lineId, callId);
    };
    callHooks.incomingCallAnswered = [this](int, quint64 callId) { incoming_->Answered(callId); };
    callHooks.callCleared = [this](int, quint64 callId, int status) {
        incoming_->Cleared(callId, status);
    };
    wireLocalData();
    wireSearch();
    callHooks.lookupCallerName = [this](const QString& number) -> std::optional<QString> {
        const CallerMatch match = data_->phoneBook.LookupCallerName(number);
        if (!match.found())
            return std::nullopt;
        return match.title();
    };
    callHooks.recordFinishedCall = [this](TLineInfo& line) {
        const PendingCall& call = line.PendingCall;
        // A row that cannot be written is said in the status line; the call's end goes on.
        try {
            line.PendingCall.CallDuration = history_->RecordFinishedCall(
                {call.RemoteNumber, call.CallTime, call.CallDate, call.CallKind, line.Hours,
                 line.Minutes, line.Seconds, call.CallDay});
        } catch (const Failure& f) {
            qWarning("Call history not written: %s", qPrintable(f.text()));
            ShowStatus(QStringLiteral("The call could not be saved in the history: ") + f.text());
        }
    };
    calls_ = new CallControl(*services_.phone,
                             {v_.CallBtn, v_.HangUpBtn, v_.btnHold, v_.lineButtons, v_.pnCalling,
                              v_.pnCalling_lblCName, v_.pnCalling_lblStatus, v_.edtNum},
                             callHooks, this);

    tools_ = new InCallTools(
        this, v_, {services_.phone, services_.store, calls_, numberEntry_, timerAutofill_});

    session_->SetAccountLine(v_.lblName, v_.lblCredit, v_.imgMnuUser);
    connect(v_.mnSignOut, &QAction::triggered, this, &TfrmMain::SignOut);
    connect(v_.btnUserPanel, &QPushButton::clicked, this,
            [this] { RunAction([this] { session_->OpenWebPanel(); }); });

    connect(v_.mnExit, &QAction::triggered, this, &TfrmMain::ExitRequest);
    connect(v_.imgMnuUser, &ClickArea::clicked, this,
            [this] { popUpMenu(v_.mnuUser, v_.imgMnuUser, 5, 25); });
    connect(v_.AdvGlassButton1, &QPushButton::clicked, this, &TfrmMain::AdvGlassButton1Click);
    connect(v_.OPgr, &OfficePager::tabClicked, this, [this] {
        v_.pnAddContact->hide();
        hideAutofill();
        contacts_->HideChooser();
    });

    installMousePressRules();
}

void TfrmMain::wireLoginView() {
    connect(v_.btnLogin, &QPushButton::clicked, this, [this] {
        RunAction([this] {
            // The reply fills the signed-in view: it is there before the request goes.
            BuildSignedInView();
            session_->SignIn();
        });
    });
    connect(v_.imgMenuLang, &ClickArea::pressed, this,
            [this] { popUpMenu(v_.mnuLang, v_.imgMenuLang, 0, 27); });
    for (QAction* item : v_.mnuLang->actions())
        connect(item, &QAction::triggered, this,
                [this, item] { EnglishEnglish1Click(item->text()); });

    // The window's only menu entry: the hidden Enter shortcut.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, &TfrmMain::EnterAction);
    auto* keypadEnter = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    connect(keypadEnter, &QShortcut::activated, this, &TfrmMain::EnterAction);

    addPressRule(v_.lSignUp, [this](QWidget*) { session_->OpenSignUp(); });
    addPressRule(v_.IUpdate, [this](QWidget*) { session_->OpenNewVersion(); });
}

void TfrmMain::addPressRule(QWidget* w, const std::function<void(QWidget*)>& rule) {
    pressRules_.insert(w, rule);
    w->installEventFilter(this);
}

void TfrmMain::installMousePressRules() {
    auto clear = [this](QWidget*) { ClearNumber(); };
    auto focusNumber = [this](QWidget*) { v_.edtNum->setFocus(); };
    auto focusPanel1 = [this](QWidget* w) {
        w->setFocus();
        hideAutofill();
    };
    auto focusAndHideOverlays = [this](QWidget* w) {
        w->setFocus();
        contacts_->HideChooser();
        hideAutofill();
    };
    auto focusAndHideChooser = [this](QWidget* w) {
        // A button takes no focus this way.
        if (!qobject_cast<QAbstractButton*>(w))
            w->setFocus();
        contacts_->HideChooser();
    };
    addPressRule(v_.lblCredit, [this](QWidget*) { session_->ArmCreditRefresh(); });
    addPressRule(v_.CButton, clear);
    for (QLabel* image : v_.clearImages)
        addPressRule(image, clear);
    addPressRule(v_.numberBox, focusNumber);
    addPressRule(v_.clearHolder, focusNumber);
    v_.Panel1->setFocusPolicy(Qt::ClickFocus);
    addPressRule(v_.Panel1, focusPanel1);
    for (QWidget* w : {v_.pnMain, static_cast<QWidget*>(v_.sbCall), v_.sbCall->widget()}) {
        w->setFocusPolicy(Qt::ClickFocus);
        addPressRule(w, focusAndHideOverlays);
    }
    for (QWidget* w : {v_.pnTop, v_.contactsBottomBar, static_cast<QWidget*>(v_.btnAddConts)}) {
        if (!qobject_cast<QAbstractButton*>(w))
            w->setFocusPolicy(Qt::ClickFocus);
        addPressRule(w, focusAndHideChooser);
    }
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!firstPaintSeen_)
        windowHandle()->installEventFilter(this);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // Exposed means painted once this event is through.
    if (watched == windowHandle() && event->type() == QEvent::Expose && !firstPaintSeen_ &&
        windowHandle()->isExposed()) {
        firstPaintSeen_ = true;
        QTimer::singleShot(0, this, &TfrmMain::afterFirstPaint);
    }
    if (watched == windowHandle() && event->type() == QEvent::Expose && edgePlacedFor_.isValid() &&
        windowHandle()->isExposed()) {
        if (frameGeometry().size() != edgePlacedFor_)
            placeAtRightEdge();
        edgePlacedFor_ = {};
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto rule = pressRules_.find(watched);
        if (rule != pressRules_.end()) {
            (*rule)(static_cast<QWidget*>(watched));
            // A press ends with the innermost rule; only buttons still need it to click.
            return !qobject_cast<QAbstractButton*>(watched);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::popUpMenu(QMenu* menu, QWidget* image, int dx, int dy) {
    // The image's place inside its panel plus the window's outer top-left corner.
    const QPoint at(image->x() + frameGeometry().left() + dx,
                    image->y() + frameGeometry().top() + image->height() + dy);
    menu->popup(at);
}

void TfrmMain::ShowStatus(const QString& text) {
    BuildSignedInView();
    v_.stbPanel->setText(text);
    v_.stbPanel->adjustSize();
}

SignInHooks TfrmMain::signInHooks() {
    SignInHooks h;
    h.showLoginView = [this] { ShowLoginView(); };
    h.showWaitingView = [this] { ShowWaitingView(); };
    h.showSignedInView = [this](const QString& user) { ShowSignedInView(user); };
    h.hideWindow = [this] { hide(); };
    h.showStatus = [this](const QString& text) { ShowStatus(text); };
    h.restartProgram = [this] { RestartProgram(); };
    h.providerSipHost = [this] { return providerSipHost_; };
    h.providerSipSecurity = [this] { return providerSipSecurity_; };
    h.providerWebBase = [this] { return providerWebBase_; };
    h.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    h.openPrivateUrl = [this](const QUrl& url) {
        if (!privateLink_)
            privateLink_ =
                new PrivateLink([](const QUrl& page) { return QDesktopServices::openUrl(page); },
                                PrivateLink::LifetimeMs, this);
        if (!privateLink_->Open(url))
            ShowStatus(QStringLiteral("The web page could not be opened"));
    };
    h.translate = inCurrentLanguage;
    h.loadLists = [this] { loadLocalLists(); };
    h.prepareSignedInView = [this] { BuildSignedInView(); };
    h.speakerVolume = [this] { return tools_->SpeakerVolume(); };
    h.microphoneVolume = [this] { return tools_->MicrophoneVolume(); };
    return h;
}

void TfrmMain::SignOut() {
    RunAction([this] { session_->SignOut(); });
}

void TfrmMain::ShowLoginView() {
    // A notice can bring the sign-in panel back over the signed-in view.
    setFixedSize(644, 500);
    v_.pnWt->hide();
    v_.pnLogin->show();
    v_.pnLogin->raise();
}

void TfrmMain::ShowWaitingView() {
    v_.pnErr->hide();
    v_.pnWt->show();
    v_.pnWt->raise();
}

void TfrmMain::ShowSignedInView(const QString& userName) {
    BuildSignedInView();
    v_.pnLogin->hide();
    v_.pnWt->hide();
    v_.pnMain->move(0, 0);
    v_.pnMain->show();
    setFixedSize(v_.pnMain->size());
    setWindowTitle(QStringLiteral("Vexim - ") + userName);
    // The sign-in panel held the focus and is gone; on activation Qt would hand it to the
    // first field, the search field, with its placeholder still in. The top panel holds it
    // instead, until the user enters a field.
    v_.pnTop->setFocus(Qt::OtherFocusReason);
    show();
    windowHandle()->installEventFilter(this);
    placeAtRightEdge();
    // Once the sign-in has finished with this view.
    QTimer::singleShot(0, this, &TfrmMain::takePendingLink);
}

void TfrmMain::placeAtRightEdge() {
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    edgePlacedFor_ = outer;
    move(area.width() - outer.width() - 20, area.height() / 2 - outer.height() / 2);
}

void TfrmMain::hideEvent(QHideEvent* event) {
    edgePlacedFor_ = {};
    QWidget::hideEvent(event);
}

bool TfrmMain::AutoAnswer() const {
    return built().calls_->AutoAnswer();
}

void TfrmMain::SetCallButtonEnabled(bool enabled) {
    BuildSignedInView();
    calls_->SetCallButtonState(v_.CallBtn, enabled);
}

void TfrmMain::QueueDialKey(const QString& key) {
    BuildSignedInView();
    tools_->QueueDialKey(key);
}

void TfrmMain::ClearNumber() {
    BuildSignedInView();
    // A key still waiting would bring a digit of the old number back.
    tools_->toneQueue()->Clear();
    numberEntry_->ClearNumber();
}

void TfrmMain::EnterAction() {
    // The login panel counts as shown while the waiting view covers it.
    if (v_.pnLogin->isVisible()) {
        v_.btnLogin->click();
        return;
    }
    if (v_.OPgr->currentIndex() != MainView::CallPage)
        return;
    // Keys still waiting belong to the number about to be called (and may enable Call).
    tools_->toneQueue()->Flush();
    if (v_.CallBtn->isEnabled())
        v_.CallBtn->click();
}

IncomingCalls::Hooks TfrmMain::incomingCallHooks() {
    IncomingCalls::Hooks hooks;
    hooks.answer = [this](int lineId, quint64 callId) { calls_->AnswerIncoming(lineId, callId); };
    hooks.hang = [this](int lineId, quint64 callId) { calls_->RejectIncoming(lineId, callId); };
    hooks.bringUpMainWindow = [this] { showWindowFromTray(); };
    return hooks;
}

void TfrmMain::showWindowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void TfrmMain::hideToTray() {
    // Without a notification area a hidden window could never come back.
    if (TrayIcon::Available())
        hide();
    else
        showMinimized();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (closing_ || !isVisible() || (isMinimized() && !TrayIcon::Available())) {
        event->accept();
        QApplication::quit();
        return;
    }
    event->ignore();
    hideToTray();
}

void TfrmMain::ExitRequest() {
    if (confirmExit_ && confirmExit_->isVisible())
        return;
    delete confirmExit_;
    confirmExit_ = new TmsgConfirmExit(
        [](QWidget& window) { telvoro::ApplyLanguage(CurrentLanguage(), &window); }, this);
    const int choice = ExecWindowModal(*confirmExit_);
    if (choice == TmsgConfirmExit::ContinueInBackground) {
        hideToTray();
    } else if (choice == TmsgConfirmExit::CloseProgram) {
        closing_ = true;
        QApplication::quit();
    }
}

void TfrmMain::EnglishEnglish1Click(const QString& language) {
    RunAction([&] {
        // The language pass goes over the whole window at once.
        BuildSignedInView();
        telvoro::EnglishEnglish1Click(language, this, v_.lblLang, *services_.store);
        // The field now shows the placeholder of the language just taken.
        numberEntry_->edtNumChange();
        numberEntry_->ReevaluateCallButton();
    });
}

void TfrmMain::AdvGlassButton1Click() {
    RunAction([this] {
        TfrmSettings::Open(frmSettings_, *services_.phone, *services_.store, this,
                           [this](bool on) { calls_->setAutoAnswer(on); });
        // A language applied there put its placeholder into the number field.
        numberEntry_->ReevaluateCallButton();
    });
}

void TfrmMain::RestartProgram() {
    closing_ = true;
    if (incoming_)
        incoming_->CloseAll();
    if (services_.restartProgram)
        services_.restartProgram();
}

} // namespace telvoro
