#pragma once

#include "data/PhoneBook.h"
#include "data/RowSet.h"
#include "ui/view/ListRows.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <array>
#include <optional>

class QScrollArea;
class QWidget;

namespace telvoro {

class ContactEntryWidget;

// What one contact entry shows, read from a phone-book row.
struct ContactEntryData {
    QString name;          // CName
    QString defaultLine;   // e.g. "Home (+123)"; empty when DefaultNum is not 1..4
    QString defaultNumber; // the default number itself, empty when none
    QString numberList;    // "1=...;4=...;" for the numbers that are not Null
    bool hidden = false;   // removed during the run
    // The phone-book row the entry was read from: what its buttons act on.
    std::optional<qint64> row;
    ContactRef contact() const { return {name, row}; }

    // The four type names shown in default lines, in code order (Home, Mobile, Office,
    // Other), translated into the current language.
    using TypeNames = std::array<QString, 4>;
    static TypeNames TranslatedTypeNames();

    // Reads the current row of PBK (type names translated through TextLookup).
    static ContactEntryData FromCurrentRow(const RowSet& PBK);
};

// Phone-book rows as a list reads its entries from them, each when it is wanted: the rows
// of the set as they were when the list was built (shared with the set, not copied), their
// columns, and the type names of that moment.
class ContactRows {
public:
    ContactRows() = default;
    explicit ContactRows(const RowSet& PBK);
    int count() const { return static_cast<int>(rows_.size()); }
    ContactEntryData entry(int row) const;

private:
    QVector<PackedRow> rows_;
    int name_ = 0;
    int defaultCode_ = 0;
    std::array<int, 4> numbers_{}; // code order
    ContactEntryData::TypeNames typeNames_;
};

// One list of contact entries in a scroll area (the contacts list, the search results). The
// entries are records; widgets exist only for the rows inside the viewport, a small pool
// re-bound as the list scrolls or resizes, while the content keeps the full height (header
// plus one entry height per shown entry) so that the scroll bar and the wheel work as if
// every entry were there. Removed (hidden) entries take no room.
class ContactEntryList : public QObject, private ListRows::Client {
    Q_OBJECT
public:
    static constexpr int EntryHeight = 73;
    // Top of the default line and its zone within an entry.
    static constexpr int DefaultLineTop = 36;
    // Colour of the selected entry.
    static constexpr unsigned SelectedColour = 0xD2F0FF;

    // `header`: a fixed widget at the top of the content (pn_lAllContacts) or nullptr.
    ContactEntryList(QScrollArea* area, QWidget* header, QObject* parent = nullptr);
    ~ContactEntryList() override;

    void AddEntry(ContactEntryData entry);                  // directly below the header (top)
    void SetEntries(QVector<ContactEntryData> topToBottom); // bulk replace, one layout pass
    // Bulk replace by rows of `source` (top to bottom): an entry is read from its row only
    // while it is in view or asked for.
    void SetRows(ContactRows source, const QVector<int>& topToBottom);
    void Clear(); // header stays
    int count() const { return static_cast<int>(records_.size()); }
    ContactEntryData entry(int index) const; // top to bottom
    bool isHidden(int index) const { return records_[slotOf(index)].hidden; }
    int selectedIndex() const; // -1 none
    // Scrolls the entry into view and returns its bound widget; nullptr for a hidden entry.
    QWidget* widgetFor(int index);

    // Selection: the entry before goes white with its remove button hidden, this one takes
    // the selection colour and shows it. -1 selects nothing.
    void Select(int index);
    // Removed during the run: the entry leaves the list until the next rebuild.
    void HideEntry(int index);
    // A new default line and number for the entry (the list is not rebuilt for it).
    void SetDefault(int index, const QString& line, const QString& number);

    // The entry a widget of this list is bound to (the entry itself or one of its parts),
    // -1 for none.
    int indexOf(const QWidget* widget) const;
    // The entry's top in the viewport's coordinates (negative when scrolled above it); -1 for
    // a hidden entry.
    int entryTop(int index) const;
    // A number that stays with the entry's record while it is in the list (0 for none), and
    // the entry that has it now (-1 once a clear or bulk replace dropped it).
    quint64 serialAt(int index) const;
    int indexOfSerial(quint64 serial) const;
    // Entries shown (not hidden), and the widgets the list holds for them now.
    int shownCount() const;
    int widgetCount() const { return widgets_.widgetCount(); }
    QScrollArea* area() const { return area_; }
    QWidget* header() const { return header_; }

signals:
    void pressed(int index);            // mouse down on the cover
    void defaultZonePressed(int index); // mouse down on the default zone
    void doubleClicked(int index);      // double-click on the cover
    void removeClicked(int index);      // the remove button

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ContactEntryWidget;
    // An entry: its row in source_, or (row -1) its data in own_ under its serial.
    struct Record {
        quint64 serial = 0;
        int row = -1;
        bool hidden = false;
    };
    void replaceRecords(QVector<Record> bottomToTop);
    // Records are kept bottom to top, so adding at the top moves nothing.
    int slotOf(int index) const { return count() - 1 - index; }
    int indexOfSlot(int slot) const { return count() - 1 - slot; }
    int headerHeight() const;
    // Shown entries above the entry; its position among them, -1 for a hidden entry.
    int shownAbove(int index) const;
    int rankOf(int index) const;
    void rebuildShown();
    void relayout();
    void bind();
    int rowCount() const override { return count(); }
    int rowTop(int index) const override;
    int rowHeight(int index) const override;
    QWidget* makeRow() override;
    void bindRow(QWidget* row, int index) override;
    void unbindRow(QWidget* row) override;
    void emitFor(const ContactEntryWidget* w, void (ContactEntryList::*signal)(int));

    QPointer<QScrollArea> area_;
    QWidget* content_ = nullptr;
    QObject* viewport_ = nullptr; // compared only: it may be half destroyed when it reports
    QWidget* header_ = nullptr;
    QVector<Record> records_;
    ContactRows source_;
    QHash<quint64, ContactEntryData> own_;
    quint64 nextSerial_ = 1;
    // Indices (top to bottom) of the shown entries, kept only while some entry is hidden.
    QVector<int> shown_;
    int hiddenCount_ = 0;
    quint64 selected_ = 0; // serial of the selected record, 0 none
    ListRows widgets_{*this, ListRows::Spares::Keep};
    bool binding_ = false;
};

} // namespace telvoro
