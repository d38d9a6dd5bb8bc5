// The main window's wiring of the local data: the History and Contacts pages, the contact
// panel, the contacts import and export of the user menu and the lists' wheel rule.
#include "data/CallerIndex.h"
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "ui/ContactPanel.h"
#include "ui/ContactTransfer.h"
#include "ui/ContactsView.h"
#include "ui/HistoryView.h"
#include "ui/ListWheelRule.h"
#include "ui/NumberEntry.h"
#include "ui/TfrmMain.h"

#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <memory>

namespace telvoro {

void TfrmMain::wireLocalData() {
    data_ = std::make_unique<LocalData>();

    HistoryViewHooks hooks;
    hooks.lookupCallerName = [this](const QString& number) {
        return data_->phoneBook.LookupCallerName(number);
    };
    hooks.callerLookupForLoad = [this]() -> std::function<CallerMatch(const QString&)> {
        auto index = std::make_shared<const CallerIndex>(data_->PBK);
        return [index](const QString& number) { return index->Lookup(number); };
    };
    hooks.hideChooser = [this] { contacts_->HideChooser(); };
    hooks.putNumber = [this](const QString& number) { putNumberFromList(number); };
    hooks.addContact = [this](const QString& number) { contactPanel_->OpenForNumber(number); };
    hooks.pageActive = [this] { return v_.OPgr->currentIndex() == MainView::HistoryPage; };
    history_ = new HistoryView(v_.sbCallHistory, v_.btnClearHistory, data_->history, data_->CaHist,
                               hooks, this);

    ContactsViewHooks contactHooks;
    contactHooks.putNumber = [this](const QString& number) { putNumberFromList(number); };
    contactHooks.addAnotherNumber = [this](const ContactRef& contact) {
        contactPanel_->OpenForAnotherNumber(contact);
    };
    contactHooks.editNumber = [this](const ContactRef& contact, const QString& number,
                                     NumberType type) {
        contactPanel_->OpenForNumberEdit(contact, number, type);
    };
    contactHooks.pageActive = [this] { return v_.OPgr->currentIndex() == MainView::ContactsPage; };
    contactHooks.contactRemoved = [this] { history_->RefreshCallerNames(); };
    contacts_ = new ContactsView(v_, data_->phoneBook, contactHooks, this);

    // The contacts list shows a new contact at once and rebuilds after a change; either way
    // the history entries of the numbers concerned name their contact anew.
    ContactPanelHooks panelHooks;
    panelHooks.contactAdded = [this](const QString& name) {
        contacts_->AddContactEntry(v_.sbContacts, name);
        history_->RefreshCallerNames();
    };
    panelHooks.rebuildContacts = [this] {
        contacts_->RebuildContacts();
        history_->RefreshCallerNames();
    };
    contactPanel_ =
        new ContactPanel(v_.pnAddContact, this, v_.OPgr, data_->phoneBook, panelHooks, this);
    connect(v_.btnAddConts, &QPushButton::clicked, contactPanel_, &ContactPanel::btnAddContsClick);

    ContactTransferHooks transferHooks;
    transferHooks.rebuildContacts = [this] {
        contacts_->RebuildContacts();
        history_->RefreshCallerNames();
    };
    contactTransfer_ = new ContactTransfer(this, v_.mnImportContacts, v_.mnExportContacts,
                                           data_->db, data_->PBK, transferHooks, this);

    wheelRule_ = new ListWheelRule(this);
    wheelRule_->add(v_.sbCallHistory, [this] {
        return v_.pnMain->isVisible() && v_.OPgr->currentIndex() == MainView::HistoryPage;
    });
    // Not while the number chooser is open over the list.
    wheelRule_->add(v_.sbContacts, [this] {
        return v_.pnMain->isVisible() && v_.OPgr->currentIndex() == MainView::ContactsPage &&
               !v_.pnCMnu->isVisible();
    });
}

void TfrmMain::putNumberFromList(const QString& number) {
    v_.sbSrchResult->hide();
    v_.edtNum->setText(number);
    SetFieldTextColour(v_.edtNum, Qt::black);
    numberEntry_->edtNumChange();
    v_.OPgr->setCurrentIndex(MainView::CallPage);
    if (calls_->CurrentLineIdle())
        SetCallButtonEnabled(true);
    v_.CButton->show();
}

void TfrmMain::loadLocalLists() {
    // Each list on a turn of the event loop of its own, after the account reply's handling
    // has returned, so that no turn carries both. A turn reads its table again and replaces
    // its list whole: a call recorded or a contact saved before that turn is in the table and
    // shown once; one after it is added to the list the turn built.
    // A list that cannot be read again shows what was read before; the sign-in goes on and
    // the user is told once.
    auto failures = std::make_shared<QStringList>();
    auto load = [failures](const std::function<void()>& loader) {
        try {
            loader();
        } catch (const Failure& failure) {
            if (!failures->contains(failure.text()))
                *failures << failure.text();
        }
    };
    QTimer::singleShot(0, this, [this, load] {
        if (data_->CaHist.IsOpen() && data_->CaHist.RecordCount() > 0)
            load([this] {
                history_->ClearHistoryView();
                history_->LoadHistory();
            });
    });
    QTimer::singleShot(0, this, [this, load, failures] {
        if (data_->PBK.IsOpen() && data_->PBK.RecordCount() > 0)
            load([this] {
                contacts_->ClearContactEntries();
                contacts_->LoadContacts();
            });
        if (!failures->isEmpty())
            ShowFailure(QStringLiteral("The local database could not be read again; the phone "
                                       "book and the call history show what was read at start. ") +
                        failures->join(u' '));
    });
}

} // namespace telvoro
