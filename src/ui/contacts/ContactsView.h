#pragma once

#include "data/PhoneBook.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QScrollArea;
class QWidget;

namespace telvoro {

class ContactEntryList;
class NumberChooser;
class RowSet;
struct MainView;

// What the Contacts page needs from the rest of the window.
struct ContactsViewHooks {
    // Double-click: the number into the number field, on to the CALL page.
    std::function<void(const QString&)> putNumber;
    // The contact panel for another number of the contact, or to edit one of its numbers.
    std::function<void(const ContactRef& contact)> addAnotherNumber;
    std::function<void(const ContactRef& contact, const QString& number, NumberType type)>
        editNumber;
    // True while the Contacts page is the active page.
    std::function<bool()> pageActive;
    // A contact was removed from the phone book.
    std::function<void()> contactRemoved;
};

// The Contacts page: the entries of sbContacts under the header pn_lAllContacts, the entries
// of the search results box sbSrchResult, and the number chooser pnCMnu, over the phone book.
class ContactsView : public QObject {
    Q_OBJECT
public:
    ContactsView(const MainView& v, PhoneBook& phoneBook, ContactsViewHooks hooks,
                 QObject* parent = nullptr);
    ~ContactsView() override;

    ContactEntryList* contacts() const { return contacts_; }
    ContactEntryList* searchResults() const { return results_; }
    // The list shown in a scroll area (sbContacts or sbSrchResult), else nullptr.
    ContactEntryList* listOf(const QScrollArea* area) const;
    NumberChooser* chooser() const { return chooser_; }
    // The contact the chooser was last opened for.
    QString chooserName() const { return chooserContact_.name; }

    // Builds every entry of sbContacts from the phone book, the first row at the top. When the
    // phone book cannot be read again, builds them from the rows read before and then throws
    // Failure.
    void LoadContacts();
    // An entry for the contact on the current row of PBK, at the top of `list`.
    void AddContactEntry(QScrollArea* list, const QString& name);
    void AddContactEntry(ContactEntryList* list, const QString& name);
    // Removes every entry of sbContacts; the header stays.
    void ClearContactEntries();
    // ClearContactEntries and LoadContacts, after a change to a contact. Row-set errors leave
    // the list as far as it got.
    void RebuildContacts();

    void ShowNumberChooser(ContactEntryList* list, int index);
    void AddChooserRow(NumberType type, const QString& number);
    void HideChooser();

    // Entry events.
    void imgCoverMouseDown(ContactEntryList* list, int index);
    void imgCover_BMouseDown(ContactEntryList* list, int index);
    void imgCover_BDblClick(ContactEntryList* list, int index);
    void btnRemoveContactClick(ContactEntryList* list, int index);
    // Chooser events.
    void imgCover_CMouseDown(NumberType type, const QString& number);
    void imgCover_DMouseDown(NumberType type, const QString& number);
    void btnAddNum_pnCMnuClick();
    // Mouse down on the list background, the header or its label.
    void pn_lAllContactsMouseDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectList(ContactEntryList* list);
    void select(ContactEntryList* list, int index);
    // A contact changed elsewhere: said to the user, and the list shows the table as it is.
    void changedElsewhere(const QString& text);

    const MainView& v_;
    PhoneBook& phoneBook_;
    RowSet& PBK_;
    ContactsViewHooks hooks_;
    ContactEntryList* contacts_;
    ContactEntryList* results_;
    NumberChooser* chooser_;
    QList<QObject*> backgrounds_;
    // The entry the chooser was opened from (the current contact entry).
    QPointer<ContactEntryList> currentList_;
    quint64 currentSerial_ = 0;
    QString currentDefault_;
    ContactRef chooserContact_;
};

} // namespace telvoro
