#pragma once

#include "data/CallHistory.h"
#include "data/PhoneBook.h"

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>

class QLabel;

namespace telvoro {

class GlassButton;
class HistoryEntry;

// What the History page needs from the rest of the window.
struct HistoryViewHooks {
    // Contact name and type text of a number (both empty for none).
    std::function<CallerMatch(const QString&)> lookupCallerName;
    // Hides the number chooser of the contacts list.
    std::function<void()> hideChooser;
    // Double-click: the number into the number field and on to the CALL page.
    std::function<void(const QString&)> putNumber;
    // Add button: the contact panel in add mode with this number.
    std::function<void(const QString&)> addContact;
    // True while the History page is the active page.
    std::function<bool()> pageActive;
};

// The History page: seven day groups pnD1 (today) to pnD7 in sbCallHistory, their entries,
// the selection and "Clear History", over the call history of the local data.
class HistoryView : public QObject {
    Q_OBJECT
public:
    static constexpr int Groups = CallHistory::Days;
    static constexpr int HeaderHeight = 47;
    static constexpr int EntryHeight = 55;

    // `history` may belong to a database that is not open; then nothing is loaded or written.
    HistoryView(QScrollArea* sbCallHistory, GlassButton* btnClearHistory, CallHistory& history,
                RowSet& CaHist, HistoryViewHooks hooks, QObject* parent = nullptr);

    // Start-up state: every group 1 pixel high with its header hidden, nothing selected.
    void Initialise();

    // Writes the finished call and adds its entry at the top of Today. Returns the duration
    // text stored; throws Failure when the row cannot be written (no entry is added then).
    QString RecordFinishedCall(const FinishedCall& call);
    // Fills the groups from the table (rows far off are removed there).
    void LoadHistory();
    // Adds one entry at the top of group `group` (0 = pnD1).
    void AddHistoryEntry(int group, const QString& number, const QString& duration,
                         const QString& time, const QString& callType);
    // Destroys every entry and collapses the groups to height 0.
    void ClearHistoryView();
    void btnClearHistoryClick();
    // Looks every entry's number up again after the phone book changed: an entry names the
    // contact its number now belongs to (or shows the number again), and offers the add
    // button only for numbers that are no contact's.
    void RefreshCallerNames();

    QWidget* group(int index) const { return groups_[static_cast<size_t>(index)].panel; }
    QWidget* header(int index) const { return groups_[static_cast<size_t>(index)].header; }
    QLabel* headerLabel(int index) const { return groups_[static_cast<size_t>(index)].label; }
    HistoryEntry* SelectedEntry() const { return selected_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Group {
        QWidget* panel = nullptr;
        QWidget* header = nullptr;
        QLabel* label = nullptr;
        QList<HistoryEntry*> entries; // top to bottom
    };
    void select(HistoryEntry* entry);
    void relayout();
    void centreHeaderLabel(Group& g);

    QPointer<QScrollArea> area_;
    QObject* viewport_ = nullptr; // compared only: it may be half destroyed when it reports
    GlassButton* btnClearHistory_;
    CallHistory& history_;
    RowSet& CaHist_;
    HistoryViewHooks hooks_;
    std::array<Group, Groups> groups_;
    QPointer<HistoryEntry> selected_;
};

// One history entry: a white panel with the call icon, title, time, duration, the add button
// for numbers that are not a contact's, and a cover that takes the mouse.
class HistoryEntry : public QWidget {
    Q_OBJECT
public:
    HistoryEntry(QWidget* parent, const QString& number, const QString& title, bool isContact,
                 const QString& time, const QString& duration, const QString& callType);

    QString number() const { return number_; }
    bool isContact() const { return isContact_; }
    QLabel* title() const { return title_; }
    GlassButton* addButton() const { return add_; }
    QWidget* cover() const { return cover_; }
    void setSelected(bool selected);
    // A new title with its contact flag (the add button follows when selected).
    void setCaller(const QString& title, bool isContact);

    std::function<void()> onPress;
    std::function<void()> onDoubleClick;
    std::function<void()> onAdd;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString number_;
    bool isContact_;
    bool selected_ = false;
    QLabel* title_;
    GlassButton* add_;
    QWidget* cover_;
};

} // namespace telvoro
