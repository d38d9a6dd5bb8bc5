// The main window's wiring of the contact search and the number suggestions.
#include "data/LocalData.h"
#include "shell/NamedTimer.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "ui/calls/NumberEntry.h"
#include "ui/contacts/AutofillView.h"
#include "ui/contacts/ContactsView.h"
#include "ui/contacts/SearchView.h"
#include "ui/window/TfrmMain.h"

#include <QLineEdit>

namespace telvoro {

// Reads data_->PBK and contacts_->searchResults(), so it must run after the local data wiring has
// created them. The suggestions see an empty text whenever the number entry reports itself empty,
// whatever the field shows.
void TfrmMain::wireSearch() {
    AutofillView::Hooks hooks;
    hooks.typedText = [this] { return numberEntry_->IsEmpty() ? QString() : v_.edtNum->text(); };
    hooks.fillNumber = [this](const QString& number) { fillNumberFromSuggestion(number); };
    autofill_ = new AutofillView(v_.pnAutofill, timerAutofill_, data_->PBK, hooks, this);

    search_ = new SearchView({v_.searchBox, v_.edtSearch, v_.CButtonSrch, v_.sbSrchResult,
                              [this] { contacts_->HideChooser(); }, v_.OPgr, v_.pnTop,
                              MainView::ContactsPage, v_.contactsBottomBar},
                             timerSrch_, data_->PBK, contacts_->searchResults(), this);
}

// Stopping the timer as well keeps an armed suggestion run from firing after the panel is gone.
void TfrmMain::hideAutofill() {
    v_.pnAutofill->hide();
    timerAutofill_->stop();
}

void TfrmMain::fillNumberFromSuggestion(const QString& number) {
    v_.edtNum->setText(number);
    SetFieldTextColour(v_.edtNum, Qt::black);
    // The field's change rule re-armed the suggestions for a number the user just chose.
    timerAutofill_->stop();
    // While a call holds the current line, the button is left as it is.
    if (calls_->CurrentLineIdle())
        SetCallButtonEnabled(true);
    v_.edtNum->setCursorPosition(static_cast<int>(number.size()));
}

} // namespace telvoro
