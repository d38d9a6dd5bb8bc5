#pragma once

#include "data/CallHistory.h"
#include "data/PhoneBook.h"
#include "ui/view/ListRows.h"

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <utility>

class QLabel;

namespace telvoro {

class GlassButton;
class HistoryEntry;

// What one history entry shows.
struct HistoryRecord {
    QString number;
    QString title; // the contact's name and type text, or the number
    bool isContact = false;
    QString time;
    QString duration;
    QString callType;
};

// What the History page needs from the rest of the window.
struct HistoryViewHooks {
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
// the selection and "Clear History", over the call history of the local data. Entries name
// the contact of their number, looked up in the phone book.
//
// A week may hold thousands of calls. Every entry has its place from the start (the groups
// have their full heights), but widgets exist only for the entries within a screen of the
// visible part of the page: they are re-bound to other entries as the page scrolls, and
// given back when fewer are needed. The selection is the entry's, not its widget's.
class HistoryView : public QObject, private ListRows::Client {
    Q_OBJECT
public:
    static constexpr int Groups = CallHistory::Days;
    static constexpr int HeaderHeight = 47;
    static constexpr int EntryHeight = 55;
    // Between the steps of a load: a timer, not a posted call, so that input, paints and
    // timers waiting meanwhile run first.
    static constexpr int StepPauseMs = 1;

    // `history` may belong to a database that is not open; then nothing is loaded or written.
    HistoryView(QScrollArea* sbCallHistory, GlassButton* btnClearHistory, CallHistory& history,
                RowSet& CaHist, PhoneBook& phoneBook, HistoryViewHooks hooks,
                QObject* parent = nullptr);
    ~HistoryView() override;

    // Start-up state: every group 1 pixel high with its header hidden, nothing selected.
    void Initialise();

    // Writes the finished call and adds its entry at the top of Today. Returns the duration
    // text stored; throws Failure when the row cannot be written (no entry is added then).
    QString RecordFinishedCall(const FinishedCall& call);
    // Fills the groups from the table (rows far off are removed there). When the table cannot
    // be read again, fills them from the rows read before and then throws Failure.
    void LoadHistory();
    // The same in steps, the table's read now and the rest each on a later turn of the event
    // loop, so that none runs long; `done` gets the text of a read failure (empty for none).
    // Calls recorded meanwhile show above the loaded ones; a clear drops what the load has
    // not shown yet.
    void LoadHistoryInSteps(std::function<void(const QString& failure)> done);
    bool Loading() const { return load_ != nullptr; }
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
    // The widget showing the selected entry; nullptr when none is selected or its entry is
    // out of sight.
    HistoryEntry* SelectedEntry() const;
    // Entries of a group (top to bottom), and the widget showing one, bound on demand (until
    // the page next scrolls or changes, when the entry is out of sight).
    int entryCount(int group) const;
    HistoryEntry* entry(int group, int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One entry; the serial stays with it while it is on the page. Its texts stay in the row
    // as read from the table (or, for a call recorded since the load, packed as it was
    // posted), so thousands of entries cost little beyond the table's snapshot.
    struct Row {
        PackedRow cells;
        QString title; // the contact's name and type text; empty: the number is no contact's
        quint64 serial = 0;
        bool recorded = false; // cells in HistoryColumns' own order
    };
    struct Group {
        QWidget* panel = nullptr;
        QWidget* header = nullptr;
        QLabel* label = nullptr;
        QList<Row> rows; // top to bottom
    };
    struct Load;
    // One step of the load under way; false once it has finished.
    bool loadStep();
    void select(int index);
    void rebindEntries();
    // Binds the entries within a screen of the visible part.
    void bindVisibleEntries();
    // Places every group and its entries at the visible width.
    void relayout();
    // Places the groups one below the other and sizes the scrolled content.
    void placeGroups(int width);
    void placeHeader(Group& g, int width);
    void centreHeaderLabel(Group& g);
    // Entries are numbered through the groups, Today's first.
    int firstOf(int group) const;
    std::pair<int, int> locate(int index) const; // group, entry in it
    const Row& rowAt(int index) const;
    void addEntry(int group, const HistoryRow& call);
    const HistoryColumns& columnsOf(const Row& row) const;
    QString numberOf(const Row& row) const;
    HistoryRecord recordOf(const Row& row) const;
    int rowCount() const override;
    int rowTop(int index) const override;
    int rowHeight(int) const override { return EntryHeight; }
    QWidget* makeRow() override;
    void bindRow(QWidget* row, int index) override;

    QPointer<QScrollArea> area_;
    QObject* viewport_ = nullptr; // compared only: it may be half destroyed when it reports
    GlassButton* btnClearHistory_;
    CallHistory& history_;
    RowSet& CaHist_;
    PhoneBook& phoneBook_;
    HistoryViewHooks hooks_;
    std::array<Group, Groups> groups_;
    HistoryColumns tableColumns_; // of the rows read from the table
    ListRows widgets_{*this, ListRows::Spares::GiveBack};
    quint64 nextSerial_ = 1;
    quint64 selected_ = 0; // serial of the selected entry, 0 none
    std::unique_ptr<Load> load_;
};

// The widget of a history entry: a white panel showing the call icon, title, time and
// duration, with the add button for numbers that are not a contact's. It paints its texts
// itself and takes the mouse over its whole face (its own "cover", hint = the number); the
// add button, the one child, is made when it is first wanted.
class HistoryEntry : public QWidget {
    Q_OBJECT
public:
    explicit HistoryEntry(QWidget* parent);

    // Shows the entry `serial` with its texts.
    void bind(quint64 serial, const HistoryRecord& record, bool selected);

    QString number() const { return number_; }
    bool isContact() const { return isContact_; }
    QString title() const { return title_; }
    QString timeText() const { return time_; }
    QString durationText() const { return duration_; }
    QString callType() const { return callType_; }
    bool isSelected() const { return selected_; }
    GlassButton* addButton();
    QWidget* cover() { return this; }
    void setSelected(bool selected);

    std::function<void()> onPress;
    std::function<void()> onDoubleClick;
    std::function<void()> onAdd;

    // Where the texts go: left 30, title at top 2, time at top 33, the duration 3 pixels
    // right of the time; the title stops short of the add button's place.
    QRect titleRect() const;
    QRect timeRect() const;
    QRect durationRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString number_;
    QString title_;
    QString time_;
    QString duration_; // " - " and the stored duration
    QString callType_;
    quint64 serial_ = 0;
    bool isContact_ = false;
    bool selected_ = false;
    GlassButton* add_ = nullptr;
};

} // namespace telvoro
