// The main window's part in click-to-call: telephone links into the number field.
#include "account/SignInSession.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "telephony/ToneQueue.h"
#include "ui/calls/InCallTools.h"
#include "ui/calls/NumberEntry.h"
#include "ui/contacts/ContactsView.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLineEdit>
#include <utility>

namespace telvoro {

void TfrmMain::OpenCallLink(const QString& link) {
    RunAction([&] {
        showWindowFromTray();
        const CallLink parsed = CallLink::Parse(link);
        if (!parsed.ok()) {
            ShowStatus(TranslateText(CurrentLanguage(), CallLink::RefusedText));
            return;
        }
        // Nothing can be called before the sign-in: the number waits for the signed-in view.
        if (!session_->SignInDone()) {
            pendingLink_ = parsed;
            return;
        }
        takeCallLink(parsed);
    });
}

void TfrmMain::takePendingLink() {
    if (!pendingLink_.ok())
        return;
    const CallLink link = std::exchange(pendingLink_, CallLink());
    RunAction([&] { takeCallLink(link); });
}

void TfrmMain::takeCallLink(const CallLink& link) {
    // A key still waiting for its tone would land behind the new number.
    tools_->toneQueue()->Clear();
    v_.OPgr->setCurrentIndex(MainView::CallPage);
    v_.pnAddContact->hide();
    contacts_->HideChooser();
    v_.edtNum->setText(link.number());
    SetFieldTextColour(v_.edtNum, Qt::black);
    v_.CButton->show();
    // The number came whole: no suggestions for it.
    hideAutofill();
    numberEntry_->ReevaluateCallButton();
    v_.edtNum->setFocus(Qt::OtherFocusReason);
    if (!link.extension().isEmpty())
        ShowStatus(
            TranslateText(CurrentLanguage(), QStringLiteral("Extension to key in once answered:")) +
            u' ' + link.extension());

    // Called at once only where the user chose so, and never over a call on the current
    // line: then the number only waits in the field.
    SettingsStore& store = *services_.store;
    const bool dialAtOnce = store.ValueExists(SettingsStore::SettingsKey, DialLinksAtOnceValue) &&
                            store.ReadBool(SettingsStore::SettingsKey, DialLinksAtOnceValue);
    if (dialAtOnce && calls_->CurrentLineIdle() && v_.CallBtn->isEnabled())
        v_.CallBtn->click();
}

} // namespace telvoro
