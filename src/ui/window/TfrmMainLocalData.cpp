// The main window's wiring of the local data: the History and Contacts pages, the contact
// panel, the contacts import and export of the user menu and the lists' wheel rule.
#include "data/LocalData.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/GlassButton.h"
#include "shell/ReleaseMemory.h"
#include "shell/ViewWidgets.h"
#include "telephony/CallControl.h"
#include "ui/calls/NumberEntry.h"
#include "ui/contacts/ContactPanel.h"
#include "ui/contacts/ContactTransfer.h"
#include "ui/contacts/ContactsView.h"
#include "ui/history/HistoryView.h"
#include "ui/window/ListWheelRule.h"
#include "ui/window/TfrmMain.h"

#include <QLineEdit>
#include <QTimer>
#include <functional>
#include <memory>

namespace telvoro {

void TfrmMain::wireLocalData() {
    data_ = std::make_unique<LocalData>();

    HistoryViewHooks hooks;
    hooks.hideChooser = [this] { contacts_->HideChooser(); };
    hooks.putNumber = [this](const QString& number) { putNumberFromList(number); };
    hooks.addContact = [this](const QString& number) { contactPanel_->OpenForNumber(number); };
    hooks.pageActive = [this] { return v_.OPgr->currentIndex() == MainView::HistoryPage; };
    history_ = new HistoryView(v_.sbCallHistory, v_.btnClearHistory, data_->history, data_->CaHist,
                               data_->phoneBook, hooks, this);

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
    // After the account reply's handling has returned, in steps on later turns of the event
    // loop, so that none runs long: the history (which reads its table again and replaces its
    // entries: a call recorded before that is shown once, one after it above the loaded
    // ones), then the contacts in a turn of their own (which replaces the list whole: a
    // contact saved before it is shown once, one after it is added on top).
    // A list that cannot be read again shows what was read before; the sign-in goes on and
    // the user is told once.
    auto failures = std::make_shared<QStringList>();
    auto note = [failures](const QString& failure) {
        if (!failure.isEmpty() && !failures->contains(failure))
            *failures << failure;
    };
    auto contacts = [this, failures, note] {
        if (data_->PBK.IsOpen() && data_->PBK.RecordCount() > 0) {
            try {
                contacts_->ClearContactEntries();
                contacts_->LoadContacts();
            } catch (const Failure& failure) {
                note(failure.text());
            }
        }
        ReleaseFreedMemory();
        if (!failures->isEmpty())
            ShowFailure(QStringLiteral("The local database could not be read again; the phone "
                                       "book and the call history show what was read at start. ") +
                        failures->join(u' '));
    };
    QTimer::singleShot(HistoryView::StepPauseMs, this, [this, note, contacts] {
        if (!data_->CaHist.IsOpen() || data_->CaHist.RecordCount() == 0) {
            QTimer::singleShot(HistoryView::StepPauseMs, this, contacts);
            return;
        }
        history_->ClearHistoryView();
        history_->LoadHistoryInSteps([this, note, contacts](const QString& failure) {
            note(failure);
            QTimer::singleShot(HistoryView::StepPauseMs, this, contacts);
        });
    });
}

} // namespace telvoro
