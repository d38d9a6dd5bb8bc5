#pragma once

#include "data/PhoneBook.h"

#include <QObject>
#include <QPoint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

namespace telvoro {

class ClickArea;
class GlassButton;

// What the contact panel tells the contacts list.
struct ContactPanelHooks {
    // A new contact was saved; it is the current row of the phone book.
    std::function<void(const QString& name)> contactAdded;
    // An existing contact changed: the list is rebuilt from the table.
    std::function<void()> rebuildContacts;
};

// The contact panel pnAddContact ("Save a phone number"): adds a number under a name, edits
// or removes one number of a contact, with the number-type menu mnuPType. Its mode, edit key
// and selected type last for the whole run.
class ContactPanel : public QObject {
    Q_OBJECT
public:
    enum class Mode { None, ADD_CONTACT, EDIT_CONTACT };

    // `panel` is the window's pnAddContact; `window` the main window; `pager` the page
    // control whose top the type menu's position counts from.
    ContactPanel(QWidget* panel, QWidget* window, QWidget* pager, PhoneBook& phoneBook,
                 ContactPanelHooks hooks, QObject* parent = nullptr);

    // Openings.
    void btnAddContsClick();                   // Contacts page "Add Contact"
    void OpenForNumber(const QString& number); // add button of a history entry
    // "Add another number" and the edit icon of a number: the contact of the entry pressed.
    void OpenForAnotherNumber(const ContactRef& contact);
    void OpenForNumberEdit(const ContactRef& contact, const QString& number, NumberType type);

    // Panel events.
    void AdvGlassButton7Click(); // Save
    void btnDeleteCClick();      // Cancel
    void AdvGlassButton5Click(); // Delete
    void imgCloseClick();
    void imgmnuPTypeMouseDown();
    void mnuMobileClick(NumberType type);
    void edtNameExit();

    // Where mnuPType pops up, in screen coordinates.
    QPoint PTypeMenuPosition() const;

    Mode mode() const { return mode_; }
    QString editKey() const;
    NumberType selectedType() const { return type_; }
    QWidget* panel() const { return panel_; }
    QLineEdit* edtName() const { return edtName_; }
    QLineEdit* edtCNum() const { return edtCNum_; }
    QLabel* lblPType() const { return lblPType_; }
    QMenu* mnuPType() const { return mnuPType_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void open(Mode mode, QPoint at, QWidget* focus);
    void selectType(NumberType type, const QString& caption);
    void setEditKey(const ContactRef& contact);
    // Runs a change of the phone book; one made impossible elsewhere is reported.
    template <typename Change> void change(Change&& run);

    QWidget* panel_;
    QWidget* window_;
    QWidget* pager_;
    PhoneBook& phoneBook_;
    ContactPanelHooks hooks_;
    Mode mode_ = Mode::None;
    NumberType type_ = NumberType::Home;
    QLineEdit* edtName_ = nullptr;
    QLineEdit* edtCNum_ = nullptr;
    QLabel* lblPType_ = nullptr;
    ClickArea* imgmnuPType_ = nullptr;
    QLabel* lblRCName_ = nullptr;
    // The row of the contact being edited, when the opening came from a list entry.
    std::optional<qint64> editRow_;
    QMenu* mnuPType_ = nullptr;
};

} // namespace telvoro
