#pragma once

#include "shell/ViewWidgets.h"

#include <QColor>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QScrollArea;
class QStatusBar;
class QWidget;

namespace telvoro {

class ClickArea;
class GlassButton;
class OfficePager;
class WaitAnimation;

// Every control of the main window, by the name it carries as objectName. Built once by
// BuildMainView (or its two halves); the window and the subsystems reach the controls
// through it.
struct MainView {
    // Login view.
    QWidget* pnLogin = nullptr;
    QWidget* pnErr = nullptr;
    QLabel* lblErr = nullptr;
    QLabel* IUpdate = nullptr;
    QLineEdit* edtUsername = nullptr;
    QLineEdit* edtPasswd = nullptr;
    QCheckBox* chRM = nullptr;
    QCheckBox* chSignMe = nullptr;
    GlassButton* btnLogin = nullptr;
    QLabel* lSignUp = nullptr;
    QLabel* lblLang = nullptr;
    ClickArea* imgMenuLang = nullptr;

    // Waiting view.
    QWidget* pnWt = nullptr;
    WaitAnimation* waitAnimation = nullptr;
    QLabel* lWt = nullptr;

    // Phone view.
    QWidget* pnMain = nullptr;
    QWidget* pnTop = nullptr;
    ElidedLabel* lblName = nullptr;
    ClickArea* imgMnuUser = nullptr;
    ElidedLabel* lblCredit = nullptr;
    QWidget* searchBox = nullptr;
    QLineEdit* edtSearch = nullptr;
    QLabel* CButtonSrch = nullptr;
    OfficePager* OPgr = nullptr;
    QWidget* Pgr1 = nullptr;
    QWidget* Pgr2 = nullptr;
    QWidget* Pgr3 = nullptr;
    QScrollArea* sbCall = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* numberBox = nullptr;
    QLineEdit* edtNum = nullptr;
    QWidget* clearHolder = nullptr;
    QLabel* CButton = nullptr;
    std::array<GlassButton*, 12> dialButtons{}; // by tag: 0-9, 10 star, 11 hash
    GlassButton* CallBtn = nullptr;
    GlassButton* HangUpBtn = nullptr;
    std::array<GlassButton*, 6> lineButtons{};
    QWidget* pnCalling = nullptr;
    QLabel* pnCalling_lblCName = nullptr;
    QLabel* pnCalling_lblStatus = nullptr;
    QScrollArea* sbContacts = nullptr;
    QWidget* pn_lAllContacts = nullptr;
    QLabel* lAllContacts = nullptr;
    QWidget* contactsBottomBar = nullptr;
    GlassButton* btnAddConts = nullptr;
    QScrollArea* sbCallHistory = nullptr;
    QWidget* historyBottomBar = nullptr;
    GlassButton* btnClearHistory = nullptr;
    GlassButton* AdvGlassButton1 = nullptr;
    GlassButton* btnSound = nullptr;
    GlassButton* btnHold = nullptr;
    GlassButton* btnRec = nullptr;
    GlassButton* btnUserPanel = nullptr;
    // The bottom strip's end images and the two corner images: pressing them clears the number.
    std::array<QLabel*, 4> clearImages{};
    QStatusBar* stbMain = nullptr;
    QLabel* stbPanel = nullptr;

    // Overlays owned by the data views; hidden until their parts show them.
    QWidget* pnCMnu = nullptr;
    QWidget* pnAutofill = nullptr;
    QWidget* pnAddContact = nullptr;
    QScrollArea* sbSrchResult = nullptr;

    // Menus.
    QMenu* mnuUser = nullptr;
    QAction* mnSignOut = nullptr;
    QAction* mnImportContacts = nullptr;
    QAction* mnExportContacts = nullptr;
    QAction* mnExit = nullptr;
    QMenu* mnuLang = nullptr;

    static constexpr int CallPage = 0;
    static constexpr int SmsPage = 1;
    static constexpr int ContactsPage = 2;
    static constexpr int HistoryPage = 3;
};

// Builds every view of the main window as children of `window`.
MainView BuildMainView(QWidget* window);
// The same in two halves: the sign-in and waiting views with the language menu, then the
// signed-in view with its overlays and the user menu (under the first half's panels).
void BuildLoginView(QWidget* window, MainView& v);
void BuildPhoneView(QWidget* window, MainView& v);

} // namespace telvoro
