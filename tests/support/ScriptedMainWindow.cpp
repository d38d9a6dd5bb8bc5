/*
 * Builds the main window over a ScriptedPhone and a fresh SettingsStore, replacing any earlier set
 * in open(); the other helpers show, activate and focus parts of the window and wait for the
 * result with QTest.
 */
#include "support/ScriptedMainWindow.h"

#include "shell/DataProtection.h"
#include "shell/SettingsStore.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

namespace telvoro::test {

ScriptedMainWindow::ScriptedMainWindow() = default;
ScriptedMainWindow::~ScriptedMainWindow() = default;

void ScriptedMainWindow::open(Secrets secrets) {
    // Torn down in dependency order: the window was given the store, and the store was given the
    // protection pointer.
    w_.reset();
    store_.reset();
    protection_.reset();
    // Refused leaves protection_ empty, so the store is constructed with a null pointer.
    if (secrets == Secrets::Protected)
        protection_ = std::make_unique<DataProtection>();
    store_ = std::make_unique<SettingsStore>(protection_.get());
    phone_ = std::make_unique<ScriptedPhone>();
    MainWindowServices s;
    s.phone = phone_.get();
    s.store = store_.get();
    // A launcher that does nothing, so whatever the window would start as a separate process is
    // dropped.
    s.launchDetached = [](const QString&, const QStringList&) {};
    w_ = std::make_unique<TfrmMain>(s);
}

void ScriptedMainWindow::closeWindow() {
    w_.reset();
}

const MainView& ScriptedMainWindow::view() const {
    return w_->view();
}

bool ScriptedMainWindow::showSignedIn() {
    w_->ShowSignedInView(QStringLiteral("alice"));
    w_->show();
    w_->activateWindow();
    return QTest::qWaitForWindowActive(w_.get());
}

bool ScriptedMainWindow::focusNumber() {
    QLineEdit* number = view().edtNum;
    number->setFocus();
    return QTest::qWaitFor([number] { return QApplication::focusWidget() == number; });
}

} // namespace telvoro::test
