/*
 * Drives the Contacts page, which has two ContactEntryList instances, one for the full list and
 * one for search results, plus a NumberChooser popup showing one contact's numbers. connectList
 * wires each list so every handler knows which list sent the event. LoadContacts and
 * RebuildContacts fill the contacts list from the phone book's row set PBK_. Removing a contact or
 * changing its default number goes through PhoneBook, and a RowChanged from either falls back to a
 * full rebuild. The chooser remembers the list, entry serial and contact it was opened for, so its
 * later clicks act on that entry. Presses on the list background close the chooser.
 */
#include "ui/contacts/ContactsView.h"

#include "data/RowSet.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"
#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/NumberChooser.h"
#include "ui/view/MainView.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <algorithm>
#include <exception>
#include <numeric>
#include <optional>

namespace telvoro {

ContactsView::ContactsView(const MainView& v, PhoneBook& phoneBook, ContactsViewHooks hooks,
                           QObject* parent)
    : QObject(parent), v_(v), phoneBook_(phoneBook), PBK_(phoneBook.rows()),
      hooks_(std::move(hooks)) {
    // Only the contacts list gets a header widget; the search results list has none.
    contacts_ = new ContactEntryList(v_.sbContacts, v_.pn_lAllContacts, this);
    results_ = new ContactEntryList(v_.sbSrchResult, nullptr, this);
    connectList(contacts_);
    connectList(results_);

    chooser_ = new NumberChooser(v_.pnCMnu, this);
    connect(chooser_, &NumberChooser::rowPressed, this, &ContactsView::imgCover_CMouseDown);
    connect(chooser_, &NumberChooser::editPressed, this, &ContactsView::imgCover_DMouseDown);
    connect(chooser_, &NumberChooser::addAnotherClicked, this,
            &ContactsView::btnAddNum_pnCMnuClick);

    // The scroll area's content widget, the header and its label: presses on any of them close the
    // chooser.
    backgrounds_ = {v_.sbContacts->widget(), v_.pn_lAllContacts, v_.lAllContacts};
    for (QObject* w : std::as_const(backgrounds_))
        w->installEventFilter(this);
}

ContactsView::~ContactsView() = default;

void ContactsView::connectList(ContactEntryList* list) {
    connect(list, &ContactEntryList::pressed, this,
            [this, list](int index) { imgCoverMouseDown(list, index); });
    connect(list, &ContactEntryList::defaultZonePressed, this,
            [this, list](int index) { imgCover_BMouseDown(list, index); });
    connect(list, &ContactEntryList::doubleClicked, this,
            [this, list](int index) { imgCover_BDblClick(list, index); });
    connect(list, &ContactEntryList::removeClicked, this,
            [this, list](int index) { btnRemoveContactClick(list, index); });
}

ContactEntryList* ContactsView::listOf(const QScrollArea* area) const {
    if (area == v_.sbContacts)
        return contacts_;
    if (area == v_.sbSrchResult)
        return results_;
    return nullptr;
}

bool ContactsView::eventFilter(QObject* watched, QEvent* event) {
    // The press is only observed; the base filter's result is returned, so the widget still
    // receives it.
    if (event->type() == QEvent::MouseButtonPress && backgrounds_.contains(watched))
        pn_lAllContactsMouseDown();
    return QObject::eventFilter(watched, event);
}

// ---- Building the list ----

void ContactsView::LoadContacts() {
    // A failed re-read leaves the rows read before: the list is built from them, then the
    // failure is passed on.
    std::optional<Failure> readFailure;
    // A Requery failure is kept and rethrown at the end only while the row set stays open; once
    // the row set is closed it is rethrown at once, before any entry is built.
    try {
        PBK_.Requery();
    } catch (const Failure& failure) {
        if (!PBK_.IsOpen())
            throw;
        readFailure = failure;
    }
    const int rows = PBK_.RecordCount();
    // An empty phone book leaves the row position unchanged.
    if (rows > 0)
        PBK_.First();
    // For an empty list the order is simply 0..rows-1, e.g. {0, 1, 2} for three rows.
    if (contacts_->count() == 0) {
        // Entries are read from the rows as they come into view.
        QVector<int> order(rows);
        std::iota(order.begin(), order.end(), 0);
        contacts_->SetRows(ContactRows(PBK_), order);
    } else {
        // Entries already there stay below the new ones.
        const ContactRows source(PBK_);
        // Each added entry goes to the top, so walking from the last row down to row 0 leaves row
        // 0 topmost, above the older entries.
        for (int row = rows - 1; row >= 0; --row)
            contacts_->AddEntry(source.entry(row));
    }
    if (readFailure)
        throw *readFailure;
}

void ContactsView::AddContactEntry(QScrollArea* list, const QString& name) {
    if (ContactEntryList* l = listOf(list))
        AddContactEntry(l, name);
}

void ContactsView::AddContactEntry(ContactEntryList* list, const QString& name) {
    // The entry is read from the current row of PBK_, so the caller must position the row set on
    // the contact first; only the name is replaced.
    ContactEntryData d = ContactEntryData::FromCurrentRow(PBK_);
    d.name = name;
    list->AddEntry(std::move(d));
}

void ContactsView::ClearContactEntries() {
    contacts_->Clear();
}

// Rebuilding starts from an empty list, so entries are never doubled; a closed row set leaves the
// list empty.
void ContactsView::RebuildContacts() {
    ClearContactEntries();
    try {
        if (PBK_.IsOpen())
            LoadContacts();
    } catch (const std::exception&) {
        // The phone book's changes swallow their row-set errors; so does their refresh.
    }
}

// ---- Entries ----

void ContactsView::select(ContactEntryList* list, int index) {
    HideChooser();
    list->Select(index);
}

void ContactsView::imgCoverMouseDown(ContactEntryList* list, int index) {
    // With no pageActive hook, every press selects.
    if (!hooks_.pageActive || hooks_.pageActive())
        select(list, index);
}

// A press on the default-number zone selects the entry if it is not selected yet, and opens the
// chooser for it either way.
void ContactsView::imgCover_BMouseDown(ContactEntryList* list, int index) {
    if (list->selectedIndex() != index)
        select(list, index);
    ShowNumberChooser(list, index);
}

void ContactsView::imgCover_BDblClick(ContactEntryList* list, int index) {
    if (hooks_.putNumber)
        hooks_.putNumber(list->entry(index).defaultNumber);
}

void ContactsView::changedElsewhere(const QString& text) {
    ShowFailure(text);
    HideChooser();
    RebuildContacts();
    if (hooks_.contactRemoved)
        hooks_.contactRemoved();
}

void ContactsView::btnRemoveContactClick(ContactEntryList* list, int index) {
    const ContactRef contact = list->entry(index).contact();
    try {
        // A false result means nothing was deleted, so neither list changes and the hook is not
        // called.
        if (!phoneBook_.DeleteContact(contact))
            return;
    } catch (const RowChanged& changed) {
        changedElsewhere(changed.text());
        return;
    }
    if (hooks_.contactRemoved)
        hooks_.contactRemoved();
    list->HideEntry(index);
    // The other list does not show the removed contact either.
    ContactEntryList* other = list == results_ ? contacts_ : results_;
    // Hidden entries are skipped, and only the first visible match in the other list is hidden.
    for (int i = 0; i < other->count(); ++i) {
        if (other->isHidden(i))
            continue;
        const ContactEntryData e = other->entry(i);
        // A contact with a row is matched by row; one without is matched by name ignoring case, so
        // "Ann" matches "ANN".
        const bool same = contact.row ? e.row == contact.row
                                      : e.name.compare(contact.name, Qt::CaseInsensitive) == 0;
        if (same) {
            other->HideEntry(i);
            break;
        }
    }
}

// ---- The number chooser ----

void ContactsView::HideChooser() {
    v_.pnCMnu->hide();
}

void ContactsView::ShowNumberChooser(ContactEntryList* list, int index) {
    // Old rows are removed first because AddChooserRow only adds.
    chooser_->Clear();
    const ContactEntryData entry = list->entry(index);
    currentList_ = list;
    // The serial is kept instead of the index so the entry can be found again later; indexOfSerial
    // gives -1 once it is gone.
    currentSerial_ = list->serialAt(index);
    currentDefault_ = entry.defaultNumber;
    chooserContact_ = entry.contact();

    // Fields "k=number", taken from Other up to Home; each row goes on top.
    const QStringList fields = entry.numberList.split(u';', Qt::SkipEmptyParts);
    // Codes run from 4 down to 1 and each row is put on top, so code 1 ends first. For
    // "3=555;1=777", the code 3 row is added, then the code 1 row above it. Only the first field
    // for each code is used.
    for (int code = 4; code >= 1; --code) {
        const QString key = QString::number(code) + u'=';
        for (const QString& field : fields) {
            if (field.startsWith(key)) {
                AddChooserRow(static_cast<NumberType>(code), field.mid(key.size()));
                break;
            }
        }
    }
    // The popup sits 60 pixels below the entry's default line, then is clamped into its parent.
    // With a parent 500 high and a chooser 200 high, a top of 420 becomes 300; a parent shorter
    // than the chooser gives 0.
    int top = list->entryTop(index) + v_.OPgr->y() + ContactEntryList::DefaultLineTop + 60;
    // Opened from an entry low in the list, it stays inside the window rather than losing
    // its lower rows and "Add another number" past the edge.
    top = std::max(0, std::min(top, v_.pnCMnu->parentWidget()->height() - v_.pnCMnu->height()));
    v_.pnCMnu->move(75, top);
    // A contact holds at most one number per type.
    chooser_->btnAddNum()->setEnabled(chooser_->rows().size() < 4);
    // Raising it puts the popup above the sibling widgets it was moved over.
    v_.pnCMnu->show();
    v_.pnCMnu->raise();
}

void ContactsView::AddChooserRow(NumberType type, const QString& number) {
    // A row is ticked when its number equals the entry's default number as read when the chooser
    // opened.
    chooser_->AddChooserRow(type, number, number == currentDefault_);
}

void ContactsView::imgCover_CMouseDown(NumberType type, const QString& number) {
    bool found = false;
    try {
        // RowChanged rebuilds the list; any other failure is only reported and the chooser stays
        // open.
        found = phoneBook_.SetDefaultNumber(chooserContact_, type);
    } catch (const RowChanged& changed) {
        changedElsewhere(changed.text());
        return;
    } catch (const Failure& failure) {
        // The entry keeps its line and the chooser stays open.
        ShowFailure(failure.text());
        return;
    } catch (const std::exception& e) {
        ShowFailure(QString::fromLocal8Bit(e.what()));
        return;
    }
    // currentList_ is a QPointer, so a list deleted meanwhile reads as null and is skipped.
    if (found && currentList_) {
        const int index = currentList_->indexOfSerial(currentSerial_);
        // The entry's default line becomes the type's name followed by " (+number)".
        if (index >= 0)
            currentList_->SetDefault(
                index, NumberTypes::Name(type) + QStringLiteral(" (+") + number + u')', number);
    }
    HideChooser();
}

// Both chooser actions pass the contact the chooser was opened for, and close the chooser even
// when no hook is set.
void ContactsView::imgCover_DMouseDown(NumberType type, const QString& number) {
    if (hooks_.editNumber)
        hooks_.editNumber(chooserContact_, number, type);
    HideChooser();
}

void ContactsView::btnAddNum_pnCMnuClick() {
    if (hooks_.addAnotherNumber)
        hooks_.addAnotherNumber(chooserContact_);
    HideChooser();
}

void ContactsView::pn_lAllContactsMouseDown() {
    HideChooser();
}

} // namespace telvoro
