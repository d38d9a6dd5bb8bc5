/*
 * Builds the main window: a fixed 644 by 500 white window with the sign-in panel (error strip,
 * boxed fields, check boxes, language label), a status line that stays hidden, and a tray icon.
 * The constructor builds the widgets and then runs the start-up steps in a fixed order inside one
 * try block, so a step that throws skips every step after it. Closing the window normally hides it
 * to the tray. Only the exit dialog's close choice, or a close that closeEvent accepts, calls
 * QApplication::quit. Settings are read from the services' store.
 */
#include "ui/TfrmMain.h"

#include "shell/ConfirmExitDialog.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/Paths.h"
#include "shell/ProviderSettings.h"
#include "shell/SettingsStore.h"
#include "shell/StartupSteps.h"
#include "shell/Tray.h"
#include "telephony/SipPhone.h"
#include "ui/TextLookup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>

// Resources of a static library have to be registered by hand.
static void initResources() {
    // Q_INIT_RESOURCE may not expand inside a namespace, so this helper sits outside telvoro. The
    // constructor calls it before any ":/icons/" path is loaded.
    Q_INIT_RESOURCE(telvoro);
}

namespace telvoro {
namespace {

// Grey text for fields that still show their placeholder words; restoreRememberedSignIn switches
// them to black once stored values fill them.
const QString PlaceholderColour = QStringLiteral("rgb(103,103,103)");
const QString ConnectionErrorText =
    QStringLiteral("We're sorry, We have a problem with connect to our server.");

// Pixel size rather than point size, so text keeps the same pixel height whatever the screen's
// DPI; uiFont(15) gives 15-pixel Segoe UI.
QFont uiFont(int pixelSize, const QString& family = QStringLiteral("Segoe UI")) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    return f;
}

// Plain text format, so a caller name or message containing "<" is shown as typed and never parsed
// as rich text.
QLabel* plainLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A field inside a rounded box, as the sign-in fields are drawn.
QLineEdit* boxedField(QWidget* parent, const QString& name, const QString& placeholder,
                      const QRect& box) {
    auto* frame = new QWidget(parent);
    // The "Box" suffix lets the "#nameBox" selector style only this frame and not the line edit
    // inside it. WA_StyledBackground is needed for a plain QWidget to paint a style-sheet
    // background.
    frame->setObjectName(name + QStringLiteral("Box"));
    frame->setGeometry(box);
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(QStringLiteral("#%1Box { background: rgb(237,242,248); border: 1px solid "
                                        "silver; border-radius: 6px; }")
                             .arg(name));
    // The placeholder is put in as real text, not placeholderText, so the field holds
    // "Username..." until it is replaced. The edit is inset 8 pixels left and right and 4 top and
    // bottom: a 228 by 33 box gives a 212 by 25 edit at (8,4).
    auto* edit = new QLineEdit(placeholder, frame);
    edit->setObjectName(name);
    edit->setGeometry(8, 4, box.width() - 16, box.height() - 8);
    edit->setFont(uiFont(15));
    edit->setFrame(false);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(237,242,248); color: %1; }")
                            .arg(PlaceholderColour));
    return edit;
}

} // namespace

const QCursor& HandCursor() {
    // Built once, on the first call, which comes after initResources has run; the hot spot is at
    // (10,3) of the 32 by 32 pixmap.
    static const QCursor cursor(QIcon(QStringLiteral(":/icons/cllink.svg")).pixmap(32, 32), 10, 3);
    return cursor;
}

TfrmMain::TfrmMain(MainWindowServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    // Resources are registered first because the window icon below loads from them.
    initResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Telvoro"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/telvoro.svg")));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(uiFont(12));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFixedSize(644, 500);
    // The size is fixed first because rect().center() depends on it. For 644 by 500 it is
    // (321,249), so the window's top-left goes to the available area's centre minus that, centring
    // the window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    buildLoginPanel();
    // Created after pnLogin_, so this sibling is drawn above the panel, which also covers the
    // bottom 20 pixels where the status bar sits.
    stbMain_ = new QStatusBar(this);
    stbMain_->setObjectName(QStringLiteral("stbMain"));
    stbMain_->setSizeGripEnabled(false);
    stbMain_->setGeometry(0, 480, 644, 20);
    stbPanel_ = plainLabel(stbMain_, QStringLiteral("stbMainPanel"), QString());
    stbMain_->addWidget(stbPanel_, 1);
    // The status line belongs to the signed-in view; it shows once that view exists.
    stbMain_->hide();

    tray_ = new TrayIcon(this);
    connect(tray_, &TrayIcon::showRequested, this, &TfrmMain::showWindowFromTray);
    // A tray click only brings the window back when it is hidden or minimised; a click while it is
    // showing does nothing.
    connect(tray_, &TrayIcon::activated, this, [this] {
        if (!isVisible() || isMinimized())
            showWindowFromTray();
    });
    connect(tray_, &TrayIcon::exitRequested, this, &TfrmMain::ExitRequest);

    // Runs last because the steps use the widgets built above (lblErr_, chRM_, chSignMe_,
    // btnLogin_, edtUsername_, edtPasswd_).
    runCreationSequence();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::buildLoginPanel() {
    pnLogin_ = new QWidget(this);
    pnLogin_->setObjectName(QStringLiteral("pnLogin"));
    pnLogin_->setGeometry(0, 0, 644, 500);

    pnErr_ = new QWidget(pnLogin_);
    pnErr_->setObjectName(QStringLiteral("pnErr"));
    pnErr_->setGeometry(80, 96, 489, 41);
    pnErr_->setAttribute(Qt::WA_StyledBackground);
    pnErr_->setStyleSheet(QStringLiteral(
        "#pnErr { background: rgb(253,236,234); border: 1px solid rgb(240,180,170); }"));
    auto* errIcon = new QLabel(pnErr_);
    errIcon->setPixmap(QIcon(QStringLiteral(":/icons/error.svg")).pixmap(16, 16));
    errIcon->setGeometry(58, 12, 16, 16);
    lblErr_ =
        plainLabel(pnErr_, QStringLiteral("lblErr"),
                   QStringLiteral("Sorry, the username or password you entered is incorrect. "));
    lblErr_->setGeometry(80, 11, 400, 20);
    lblErr_->setFont(uiFont(13));
    lblErr_->setStyleSheet(QStringLiteral("color: rgb(56,56,56);"));
    pnErr_->hide();

    edtUsername_ = boxedField(pnLogin_, QStringLiteral("edtUsername"),
                              QStringLiteral("Username..."), QRect(256, 160, 228, 33));
    edtPasswd_ = boxedField(pnLogin_, QStringLiteral("edtPasswd"), QStringLiteral("Password..."),
                            QRect(256, 208, 228, 33));

    auto checkBox = [this](const QString& name, const QString& text, int y, bool checked) {
        auto* box = new QCheckBox(text, pnLogin_);
        box->setObjectName(name);
        box->setGeometry(256, y, 233, 17);
        box->setChecked(checked);
        box->setStyleSheet(QStringLiteral("color: rgb(56,56,56);"));
        return box;
    };
    chRM_ = checkBox(QStringLiteral("chRM"), QStringLiteral("Remember my username and password"),
                     264, true);
    chSignMe_ =
        checkBox(QStringLiteral("chSignMe"), QStringLiteral("Sign me automatically"), 288, false);

    btnLogin_ = new QPushButton(QStringLiteral("Sign in"), pnLogin_);
    btnLogin_->setObjectName(QStringLiteral("btnLogin"));
    btnLogin_->setGeometry(256, 318, 99, 27);
    btnLogin_->setCursor(HandCursor());
    btnLogin_->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(0,128,192); color: white; border-radius: 4px; }"));

    lblLang_ = plainLabel(pnLogin_, QStringLiteral("lblLang"), EnglishLanguage);
    lblLang_->setGeometry(26, 464, 200, 20);
    lblLang_->setFont(uiFont(15, QStringLiteral("Segoe UI Light")));
    lblLang_->setStyleSheet(QStringLiteral("color: rgb(0,128,192);"));
}

void TfrmMain::runCreationSequence() {
    // A failing step is reported; the steps after it are skipped and the program runs on.
    try {
        openLocalDatabase();
        runFirstRun();
        loadEngineConfiguration();
        takeProviderSettings();
        // English is set before the stored-error step translates its text; restoreRememberedSignIn
        // may then replace it with the stored DefaultLang.
        CurrentLanguage() = EnglishLanguage;
        initialiseLocalDataViews();
        installMouseWheelRule();
        installHandCursor();
        showStoredConnectionError();
        restoreRememberedSignIn();
        layOutStartingView();
        selectFirstLineButton();
        copyAutoAnswer();
        startAutomaticSignIn();
        createLineTable();
    } catch (const Failure& failure) {
        ShowFailure(failure.text());
    } catch (const std::exception& e) {
        // Standard exceptions carry their text in the local 8-bit encoding, hence fromLocal8Bit.
        ShowFailure(QString::fromLocal8Bit(e.what()));
    }
}

void TfrmMain::openLocalDatabase() {
    // Hook: the local database connects the history and phone-book row sets to apn.mdb.
}

void TfrmMain::runFirstRun() {
    RunFirstRunStep(*services_.store, services_.scriptDir, services_.pkexec,
                    services_.launchDetached);
}

void TfrmMain::loadEngineConfiguration() {
    LoadEngineConfiguration(*services_.phone, Paths::DataFile(QStringLiteral("phoneCfg.ini")));
}

void TfrmMain::takeProviderSettings() {
    const ProviderSettings provider = ProviderSettings::Load();
    providerSipHost_ = provider.ProviderSipHost;
    providerWebBase_ = provider.ProviderWebBase;
}

void TfrmMain::initialiseLocalDataViews() {
    // Hook: autofill list at (42,204), history day groups collapsed, no history entry selected.
}

void TfrmMain::installMouseWheelRule() {
    // Hook: the application-wide mouse-wheel rule for the history and contacts lists.
}

void TfrmMain::installHandCursor() {
    // Every clickable control takes the program's own hand cursor.
    btnLogin_->setCursor(HandCursor());
}

void TfrmMain::showStoredConnectionError() {
    SettingsStore& store = *services_.store;
    store.OpenKey(SettingsStore::SettingsKey);
    // Exists is checked first, so a missing "error" value counts as no error. When it is set, the
    // default wrong-password text is replaced by the translated connection message.
    if (store.Exists(QStringLiteral("error")) && store.Bool(QStringLiteral("error"))) {
        lblErr_->setText(TranslateText(CurrentLanguage(), ConnectionErrorText));
        pnErr_->show();
    }
}

void TfrmMain::restoreRememberedSignIn() {
    // This step calls no OpenKey itself, so it reads under the key that showStoredConnectionError
    // opened earlier in the sequence. Without "RememberMe" the check boxes keep their built-in
    // states (remember on, sign-in off).
    SettingsStore& store = *services_.store;
    if (!store.Exists(QStringLiteral("RememberMe")))
        return;
    chRM_->setChecked(store.Bool(QStringLiteral("RememberMe")));
    // Read even when remembering is off, so automatic sign-in can still be checked, and
    // startAutomaticSignIn will press the button with empty fields.
    chSignMe_->setChecked(store.Bool(QStringLiteral("SignMeAutomatically")));
    if (!chRM_->isChecked())
        return;
    // Name and password are filled only when remembering is on; the password comes through
    // ReadProtected rather than Text.
    edtUsername_->setText(store.Text(QStringLiteral("Usrname")));
    edtPasswd_->setText(store.ReadProtected(SettingsStore::SettingsKey, QStringLiteral("Passwd")));
    // Entered-text look for the name, masked look for the password, whatever they hold.
    edtUsername_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(237,242,248); color: black; }"));
    edtPasswd_->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(237,242,248); color: black; }"));
    // Masking starts only here; until then the password field shows "Password..." in clear.
    edtPasswd_->setEchoMode(QLineEdit::Password);
    if (store.Exists(QStringLiteral("DefaultLang"))) {
        const QString language = store.Text(QStringLiteral("DefaultLang"));
        lblLang_->setText(language);
        // Hook: the language pass over the main window (ApplyLanguage) with `language`.
        CurrentLanguage() = language;
        // Hook: LanguageCharset 238 for "Portuguese" and "Spanish".
    }
}

void TfrmMain::layOutStartingView() {
    // The sign-in panel at the top-left corner; the phone view arrives with the main window.
    pnLogin_->move(0, 0);
}

void TfrmMain::selectFirstLineButton() {
    // Hook: line 1 shown as the selected line button, the other five unselected.
}

void TfrmMain::copyAutoAnswer() {
    // A copy taken once at start-up: later changes to the engine configuration do not reach
    // autoAnswer_.
    autoAnswer_ = services_.phone->GetConfiguration().AutoAnswerEnabled;
}

void TfrmMain::startAutomaticSignIn() {
    // Pressing "Sign in" stores the check boxes and arms the sign-in timer; the account
    // request runs once the message loop is going.
    if (chSignMe_->isChecked())
        btnLogin_->click();
}

void TfrmMain::createLineTable() {
    // Hook: six line records, lines 1 to 6, every other field in its initial state.
}

void TfrmMain::ShowStatus(const QString& text) {
    stbPanel_->setText(text);
}

void TfrmMain::showWindowFromTray() {
    // showNormal brings the window back from both the hidden and the minimised state; raise and
    // activateWindow put it in front with focus.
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
    // The close is accepted and the program quits when closing_ was set, when the window is
    // already hidden, or when it is minimised and no tray exists (hiding it would lose it). Any
    // other close is refused and the window goes to the tray.
    if (closing_ || !isVisible() || (isMinimized() && !TrayIcon::Available())) {
        event->accept();
        QApplication::quit();
        return;
    }
    event->ignore();
    hideToTray();
}

void TfrmMain::ExitRequest() {
    // While an exit dialog is showing, further requests (for example a second tray "Exit") do
    // nothing. Otherwise the previous dialog is deleted before a new one is made.
    if (confirmExit_ && confirmExit_->isVisible())
        return;
    delete confirmExit_;
    confirmExit_ = new TmsgConfirmExit(this);
    // exec blocks in its own loop. A choice other than the two below leaves the window as it is.
    const int choice = confirmExit_->exec();
    if (choice == TmsgConfirmExit::ContinueInBackground) {
        hideToTray();
    } else if (choice == TmsgConfirmExit::CloseProgram) {
        // Set before quitting, so a close event that arrives during shutdown is accepted by
        // closeEvent rather than turned into a hide.
        closing_ = true;
        QApplication::quit();
    }
}

void TfrmMain::RestartProgram() {
    // Set first, so a close the restart causes is accepted instead of hidden. With no
    // restartProgram hook, only the flag changes.
    closing_ = true;
    if (services_.restartProgram)
        services_.restartProgram();
}

} // namespace telvoro
