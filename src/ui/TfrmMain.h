#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace telvoro {

class SettingsStore;
class SipPhone;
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
};

// The program's one long-lived window. Its constructor runs the creation sequence.
class TfrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfrmMain(MainWindowServices services, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Replaces the status line's text.
    void ShowStatus(const QString& text);
    // Opens the confirm-exit window unless it is already showing.
    void ExitRequest();
    void RestartProgram();

    bool AutoAnswer() const { return autoAnswer_; }
    QString ProviderSipHost() const { return providerSipHost_; }
    QString ProviderWebBase() const { return providerWebBase_; }
    TrayIcon* tray() const { return tray_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLoginPanel();
    void runCreationSequence();
    // Creation steps, in the order they run.
    void openLocalDatabase();
    void runFirstRun();
    void loadEngineConfiguration();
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

    MainWindowServices services_;
    bool autoAnswer_ = false;
    QString providerSipHost_;
    QString providerWebBase_;
    TrayIcon* tray_ = nullptr;
    TmsgConfirmExit* confirmExit_ = nullptr;
    bool closing_ = false;

    QWidget* pnLogin_ = nullptr;
    QWidget* pnErr_ = nullptr;
    QLabel* lblErr_ = nullptr;
    QLineEdit* edtUsername_ = nullptr;
    QLineEdit* edtPasswd_ = nullptr;
    QCheckBox* chRM_ = nullptr;
    QCheckBox* chSignMe_ = nullptr;
    QPushButton* btnLogin_ = nullptr;
    QLabel* lblLang_ = nullptr;
    QStatusBar* stbMain_ = nullptr;
    QLabel* stbPanel_ = nullptr;
};

// The program's own hand cursor, used by every clickable control.
const class QCursor& HandCursor();

} // namespace telvoro
