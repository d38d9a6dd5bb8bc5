#pragma once

#include "support/ScriptedPhone.h"

#include <memory>

namespace telvoro {
class DataProtection;
struct MainView;
class SettingsStore;
class TfrmMain;
} // namespace telvoro

namespace telvoro::test {

// The main window over the scripted engine and a settings store without a keyring, for tests
// of the window's own rules. Nothing is started: the first-run script is never launched and
// the window is not shown until the test shows it. Use from the test's init():
//
//     test::IsolatedUserDirs dirs_;       // declared first: the store reads the user folders
//     test::ScriptedMainWindow win_;
//     void init() { win_.open(); }
//     void cleanup() { win_.closeWindow(); }
class ScriptedMainWindow {
public:
    ScriptedMainWindow();
    ~ScriptedMainWindow();
    ScriptedMainWindow(const ScriptedMainWindow&) = delete;
    ScriptedMainWindow& operator=(const ScriptedMainWindow&) = delete;

    // What the settings store does with remembered secrets (the sign-in's password).
    enum class Secrets {
        // Not kept: writing one fails.
        Refused,
        // Kept protected under a key file in the private data folder (no keyring in tests).
        Protected,
    };
    // A fresh store, engine and window in place of the earlier ones; the window's creation
    // sequence runs here, the signed-in view's part once the test reaches that view (view())
    // or the window is painted.
    void open(Secrets secrets = Secrets::Refused);
    // Destroys the window; the engine and the store stay for the test to inspect.
    void closeWindow();

    TfrmMain* window() const { return w_.get(); }
    ScriptedPhone* phone() const { return phone_.get(); }
    SettingsStore* store() const { return store_.get(); }
    const MainView& view() const;

    // Shows the signed-in view (user "alice") and waits until the window is active.
    bool showSignedIn();
    // Gives the number field the focus and waits until it has it.
    bool focusNumber();

private:
    std::unique_ptr<DataProtection> protection_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;
};

} // namespace telvoro::test
