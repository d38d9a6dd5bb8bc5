/*
 * Turns phone-book rows, or ready-made entry data, into a scrolling list of contact entries that
 * makes widgets only for the entries in view. ContactRows reads an entry's name, number list and
 * default line from a packed row only when that entry is asked for. ContactEntryList keeps one
 * Record per entry, stored bottom to top, which points either at such a row or at data held in
 * own_ under the record's serial. ListRows calls back into rowTop, rowHeight, makeRow, bindRow and
 * unbindRow to place and fill a pool of ContactEntryWidget objects whenever the list scrolls,
 * resizes or changes. Each widget reports presses, double-clicks and its remove button through
 * emitFor, so the list's signals carry the index the widget is bound to at that moment.
 */
#include "ui/contacts/ContactEntryList.h"

#include "data/PhoneBook.h"
#include "data/RowSet.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/LanguageKind.h"
#include "shell/ViewWidgets.h"
#include "ui/view/TextLookup.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

// Registers the localdata resources so that the ":/icons/data/..." pictures resolve; the list's
// constructor calls it before any entry widget is made.
static void initContactResources() {
    Q_INIT_RESOURCE(localdata);
}

namespace telvoro {

// ---- Records ----

ContactEntryData::TypeNames ContactEntryData::TranslatedTypeNames() {
    TypeNames names;
    // Each type's name goes at its type value minus one, so the array is in code order whatever
    // order All() lists the types in.
    for (const NumberTypeInfo& t : NumberTypes::All())
        names[static_cast<size_t>(t.type) - 1] =
            TranslateText(CurrentLanguage(), QString::fromLatin1(t.name));
    return names;
}

ContactEntryData ContactEntryData::FromCurrentRow(const RowSet& PBK) {
    // Builds a ContactRows over the whole set only to read this one entry, then takes the row id
    // from PBK itself.
    ContactEntryData d = ContactRows(PBK).entry(PBK.RecNo());
    d.row = PBK.RowId();
    return d;
}

ContactRows::ContactRows(const RowSet& PBK)
    : rows_(PBK.Rows()), name_(PBK.ColumnIndex(QStringLiteral("CName"))),
      defaultCode_(PBK.ColumnIndex(QStringLiteral("DefaultNum"))),
      typeNames_(ContactEntryData::TranslatedTypeNames()) {
    for (const NumberTypeInfo& t : NumberTypes::All())
        numbers_[static_cast<size_t>(t.type) - 1] = PBK.ColumnIndex(QString::fromLatin1(t.column));
}

ContactEntryData ContactRows::entry(int row) const {
    const PackedRow& r = rows_[row];
    // Text is handed the same scratch string on every call, so each view it returns is copied, by
    // toString or by appending, before the next call.
    QString scratch;
    ContactEntryData d;
    d.name = r.Text(name_, scratch).toString();
    d.row = r.rowid;
    for (const NumberTypeInfo& t : NumberTypes::All()) {
        const int column = numbers_[static_cast<size_t>(t.type) - 1];
        // Null numbers leave no pair, so a contact with only a home and an other number gets a
        // list such as "1=555;4=777;".
        if (r.IsNull(column))
            continue;
        d.numberList += QLatin1String(t.code);
        d.numberList += u'=';
        d.numberList += r.Text(column, scratch);
        d.numberList += u';';
    }
    const QStringView code = r.Text(defaultCode_, scratch);
    // Only a DefaultNum equal to one of the types' codes sets a default; any other value leaves
    // defaultNumber and defaultLine empty. The line is the translated type name followed by the
    // number in brackets.
    for (const NumberTypeInfo& t : NumberTypes::All()) {
        if (code != QLatin1String(t.code))
            continue;
        d.defaultNumber = r.Text(numbers_[static_cast<size_t>(t.type) - 1], scratch).toString();
        d.defaultLine = typeNames_[static_cast<size_t>(t.type) - 1] + QStringLiteral(" (") +
                        d.defaultNumber + u')';
    }
    return d;
}

// ---- One entry widget, bound to a record for as long as the record is in view ----

namespace {

const QColor NameBlue(0x00, 0x80, 0xFF);
const QColor LineBlack(0x1F, 0x1F, 0x1F);

QFont pointFont(const QString& family, int points, bool bold = false) {
    QFont f = ProgramFont(family);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

void setBackground(QWidget* w, const QColor& c) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

QLabel* picture(QWidget* parent, const QString& resource, const QRect& r) {
    auto* l = new QLabel(parent);
    l->setGeometry(r);
    l->setPixmap(SvgIcon(resource).pixmap(r.size()));
    l->setScaledContents(true);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

template <class Label>
Label* textLabel(QWidget* parent, const QString& name, const QFont& font, const QColor& colour) {
    auto* l = new Label(parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    // A palette, not a style sheet: a style sheet per label makes every entry widget slow to
    // build. Labels do not fill their background.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

} // namespace

// One pooled entry widget. The list re-binds it to different records as it scrolls, so it never
// holds an index of its own and asks the list for one whenever it reports a click.
class ContactEntryWidget : public QWidget {
public:
    ContactEntryWidget(ContactEntryList* list, QWidget* parent) : QWidget(parent), list_(list) {
        setObjectName(QStringLiteral("contactEntry"));
        LanguageKind::Mark(this, LanguageKind::Rows);
        setBackground(this, Qt::white);
        resize(parent->width(), ContactEntryList::EntryHeight);

        picture(this, QStringLiteral(":/icons/data/contactframe.svg"), QRect(7, 8, 58, 58))
            ->setObjectName(QStringLiteral("Contact_imgFrame"));
        name_ = textLabel<ElidedLabel>(this, QStringLiteral("lblCName"),
                                       pointFont(QStringLiteral("Segoe UI"), 15), NameBlue);
        name_->move(70, 2);
        line_ = textLabel<QLabel>(this, QStringLiteral("lblDefault"),
                                  pointFont(QStringLiteral("Calibri"), 11, true), LineBlack);
        line_->move(86, ContactEntryList::DefaultLineTop);
        picture(this, QStringLiteral(":/icons/data/arrowblack.svg"), QRect(75, 38, 16, 16))
            ->setObjectName(QStringLiteral("imgArrow_Black"));

        // The size and colours of the history entries' add button.
        remove_ = new GlassButton(QString(), this);
        remove_->setObjectName(QStringLiteral("btnRemoveContact"));
        remove_->setToolTip(QStringLiteral("Remove from Contacts"));
        remove_->setAccessibleName(QStringLiteral("Remove from Contacts"));
        remove_->setIcon(SvgIcon(QStringLiteral(":/icons/data/removecontact.svg")));
        remove_->setIconSize(QSize(18, 18));
        remove_->setColors(ButtonColors::Call, ButtonColors::Glow);
        remove_->setCornerRadius(2);
        remove_->setCursor(HandCursor());
        remove_->resize(32, 30);
        remove_->hide();
        connect(remove_, &QPushButton::clicked, this,
                [this] { list_->emitFor(this, &ContactEntryList::removeClicked); });

        // The cover and the zone are transparent widgets made after the labels and pictures, so
        // they stack above them and receive the mouse. The cover spans the whole entry and the
        // zone only the default line. The remove button is raised afterwards so the cover does not
        // swallow its clicks.
        cover_ = new QWidget(this);
        cover_->setObjectName(QStringLiteral("imgCover"));
        cover_->setAttribute(Qt::WA_TranslucentBackground);
        cover_->installEventFilter(this);
        zone_ = new QWidget(this);
        zone_->setObjectName(QStringLiteral("imgCover_B"));
        zone_->setAttribute(Qt::WA_TranslucentBackground);
        zone_->setCursor(HandCursor());
        zone_->installEventFilter(this);
        remove_->raise();
        placeParts();
    }

    // Texts and layout are reset only when the serial or a shown value differs, so re-binding the
    // same record while scrolling costs only the selection check.
    void bind(quint64 serial, const ContactEntryData& d, bool selected) {
        if (serial_ != serial || name_->text() != d.name || line_->text() != d.defaultLine ||
            line_->property("number").toString() != d.defaultNumber) {
            serial_ = serial;
            name_->setText(d.name);
            // The chooser reads the numbers from the name label, the double-click the
            // default number from the line.
            name_->setProperty("numberList", d.numberList);
            line_->setText(d.defaultLine);
            line_->setProperty("number", d.defaultNumber);
            line_->adjustSize();
            placeParts();
        }
        setSelected(selected);
    }

    void unbind() {
        // No record has serial 0, because serials start at 1, so the next bind always rewrites the
        // texts.
        serial_ = 0;
        hide();
    }

    void setSelected(bool selected) {
        // Skips the palette change when nothing changes, since bind calls this on every re-bind.
        if (selected_ == selected)
            return;
        selected_ = selected;
        setBackground(this, selected ? QColor(QRgb(ContactEntryList::SelectedColour))
                                     : QColor(Qt::white));
        remove_->setVisible(selected);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeParts();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A left press on either transparent part is consumed. It is reported as
        // defaultZonePressed from the zone and as pressed from the cover; double-clicks are
        // reported only from the cover.
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            list_->emitFor(this, watched == zone_ ? &ContactEntryList::defaultZonePressed
                                                  : &ContactEntryList::pressed);
            return true;
        }
        if (watched == cover_ && event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            list_->emitFor(this, &ContactEntryList::doubleClicked);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void placeParts() {
        // Example: in a 300 px wide entry the button sits at x 263, so the name may take at most
        // 263 - 5 - 70 = 188 px and is elided beyond that.
        remove_->move(width() - remove_->width() - 5, 22);
        cover_->setGeometry(rect());
        zone_->setGeometry(75, line_->y(), line_->width() + 7, line_->height());
        // A long name stops short of the remove button's place.
        const QSize hint = name_->sizeHint();
        name_->resize(std::min(hint.width(), remove_->x() - 5 - name_->x()), hint.height());
    }

    ContactEntryList* list_;
    ElidedLabel* name_;
    QLabel* line_;
    GlassButton* remove_;
    QWidget* cover_;
    QWidget* zone_;
    quint64 serial_ = 0;
    bool selected_ = false;
};

// ---- The list ----

ContactEntryList::ContactEntryList(QScrollArea* area, QWidget* header, QObject* parent)
    : QObject(parent), area_(area), content_(area->widget()), header_(header) {
    initContactResources();
    // Every scroll step re-binds the pool for the new viewport range.
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { bind(); });
    viewport_ = area_->viewport();
    // Viewport resizes reach relayout through eventFilter.
    viewport_->installEventFilter(this);
    relayout();
}

ContactEntryList::~ContactEntryList() {
    // area_ is a QPointer, null when the scroll area was destroyed first; then there is no
    // viewport to unhook.
    if (area_)
        area_->viewport()->removeEventFilter(this);
}

bool ContactEntryList::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is only compared as a pointer, and area_ is checked in case the scroll area is
    // already gone.
    if (watched == viewport_ && event->type() == QEvent::Resize && area_)
        relayout();
    return QObject::eventFilter(watched, event);
}

int ContactEntryList::headerHeight() const {
    return header_ ? header_->height() : 0;
}

ContactEntryData ContactEntryList::entry(int index) const {
    // A record with a row is read from source_ at each call. Otherwise its data comes from own_
    // under its serial, or is empty data if none is stored. The record's hidden flag overrides
    // whatever the data says.
    const Record& r = records_[slotOf(index)];
    ContactEntryData d = r.row >= 0 ? source_.entry(r.row) : own_.value(r.serial);
    d.hidden = r.hidden;
    return d;
}

int ContactEntryList::selectedIndex() const {
    return indexOfSerial(selected_);
}

quint64 ContactEntryList::serialAt(int index) const {
    return index >= 0 && index < count() ? records_[slotOf(index)].serial : 0;
}

int ContactEntryList::indexOfSerial(quint64 serial) const {
    // Serial 0 stands for no entry.
    if (serial == 0)
        return -1;
    // Serials grow from the bottom record up.
    const auto it = std::lower_bound(records_.begin(), records_.end(), serial,
                                     [](const Record& r, quint64 s) { return r.serial < s; });
    // Example: three records with serials 5, 6 and 7 in slots 0 to 2; serial 6 is in slot 1, which
    // is index 3 - 1 - 1 = 1.
    return it != records_.end() && it->serial == serial
               ? indexOfSlot(static_cast<int>(it - records_.begin()))
               : -1;
}

int ContactEntryList::shownCount() const {
    return count() - hiddenCount_;
}

int ContactEntryList::shownAbove(int index) const {
    // With nothing hidden, every entry above is shown, so the index itself is the answer and
    // shown_ stays empty. Otherwise lower_bound counts the shown indices below it. With entry 1
    // hidden, shown_ is [0, 2, 3] and shownAbove(3) is 2.
    if (hiddenCount_ == 0)
        return index;
    return static_cast<int>(std::lower_bound(shown_.begin(), shown_.end(), index) - shown_.begin());
}

int ContactEntryList::rankOf(int index) const {
    return isHidden(index) ? -1 : shownAbove(index);
}

// Rebuilt in full on every add, hide or replace. Indices are appended top to bottom, so shown_
// stays sorted, as lower_bound in shownAbove needs.
void ContactEntryList::rebuildShown() {
    shown_.clear();
    if (hiddenCount_ == 0)
        return;
    shown_.reserve(shownCount());
    for (int i = 0; i < count(); ++i)
        if (!isHidden(i))
            shown_.append(i);
}

void ContactEntryList::AddEntry(ContactEntryData entry) {
    if (entry.hidden)
        ++hiddenCount_;
    // The new record takes the highest serial yet and goes at the end of records_, which is index
    // 0, the top. widgets_.inserted(0, 1) tells the pool that every bound index has moved down by
    // one.
    const Record r{nextSerial_++, -1, entry.hidden};
    own_.insert(r.serial, std::move(entry));
    records_.append(r);
    widgets_.inserted(0, 1);
    rebuildShown();
    relayout();
}

void ContactEntryList::SetEntries(QVector<ContactEntryData> topToBottom) {
    QVector<Record> records;
    records.reserve(topToBottom.size());
    own_.clear();
    // Walking the entries in reverse stores them bottom to top with rising serials, which keeps
    // indexOfSerial's lower_bound valid. Serials carry on from earlier lists, so no old serial
    // matches a new record.
    for (auto it = topToBottom.rbegin(); it != topToBottom.rend(); ++it) {
        const Record r{nextSerial_++, -1, it->hidden};
        own_.insert(r.serial, std::move(*it));
        records.append(r);
    }
    // Drops the rows shared by any earlier SetRows.
    source_ = ContactRows();
    replaceRecords(std::move(records));
}

void ContactEntryList::SetRows(ContactRows source, const QVector<int>& topToBottom) {
    QVector<Record> records;
    records.reserve(topToBottom.size());
    for (auto it = topToBottom.crbegin(); it != topToBottom.crend(); ++it)
        records.append({nextSerial_++, *it, false});
    own_.clear();
    source_ = std::move(source);
    replaceRecords(std::move(records));
}

void ContactEntryList::replaceRecords(QVector<Record> bottomToTop) {
    records_ = std::move(bottomToTop);
    // Counted afresh, since the records come in whole.
    hiddenCount_ = 0;
    for (const Record& r : std::as_const(records_))
        hiddenCount_ += r.hidden ? 1 : 0;
    // The selection, the pool and the scroll position all start over before relayout sizes the
    // content.
    selected_ = 0;
    widgets_.reset();
    rebuildShown();
    area_->verticalScrollBar()->setValue(0);
    relayout();
}

void ContactEntryList::Clear() {
    // An empty SetEntries also drops source_ and the selection; the header is left as it is.
    SetEntries({});
}

void ContactEntryList::Select(int index) {
    // Only the serial is kept, so the selection follows its record when AddEntry shifts indices.
    // Widgets bound later take it up in bindRow.
    selected_ = index >= 0 && index < count() ? records_[slotOf(index)].serial : 0;
    widgets_.forEachBound([this](QWidget* w, int i) {
        static_cast<ContactEntryWidget*>(w)->setSelected(serialAt(i) == selected_);
    });
}

void ContactEntryList::HideEntry(int index) {
    // Out-of-range and already hidden entries are ignored, so hiddenCount_ counts each hidden
    // record once.
    if (index < 0 || index >= count() || isHidden(index))
        return;
    records_[slotOf(index)].hidden = true;
    ++hiddenCount_;
    rebuildShown();
    relayout();
}

void ContactEntryList::SetDefault(int index, const QString& line, const QString& number) {
    if (index < 0 || index >= count())
        return;
    // The entry keeps its own data from now on.
    Record& r = records_[slotOf(index)];
    // The entry is read before row is set to -1, because afterwards entry() would look in own_,
    // where this record has no data yet.
    ContactEntryData d = entry(index);
    d.defaultLine = line;
    d.defaultNumber = number;
    own_.insert(r.serial, std::move(d));
    r.row = -1;
    bind();
}

int ContactEntryList::indexOf(const QWidget* widget) const {
    return widgets_.indexOf(widget);
}

int ContactEntryList::entryTop(int index) const {
    // Example: with a 40 px header, rank 2 and the area scrolled by 100, the top is 40 + 146 - 100
    // = 86.
    const int rank = index >= 0 && index < count() ? rankOf(index) : -1;
    if (rank < 0)
        return -1;
    return headerHeight() + rank * EntryHeight - area_->verticalScrollBar()->value();
}

QWidget* ContactEntryList::widgetFor(int index) {
    const int rank = index >= 0 && index < count() ? rankOf(index) : -1;
    if (rank < 0)
        return nullptr;
    const int top = headerHeight() + rank * EntryHeight;
    // With y at the entry's middle and a margin of half its height, the area is asked to show
    // everything from top to top + 72. bind() then lays out the pool for the possibly new scroll
    // value before widgets_.bind is asked for the entry's widget.
    area_->ensureVisible(0, top + EntryHeight / 2, 0, EntryHeight / 2);
    bind();
    return widgets_.bind(index);
}

void ContactEntryList::emitFor(const ContactEntryWidget* w, void (ContactEntryList::*signal)(int)) {
    // A widget that is not bound to an entry emits nothing.
    if (const int index = widgets_.indexOf(w); index >= 0)
        emit(this->*signal)(index);
}

void ContactEntryList::relayout() {
    if (!area_)
        return;
    // binding_ stays set through the resizes, so scroll-bar changes they cause do not re-bind
    // halfway; a single bind follows at the end.
    binding_ = true;
    // Showing or hiding the scroll bar changes the viewport's width while this runs.
    for (int pass = 0; pass < 3; ++pass) {
        // Resizing the content can show or hide the vertical scroll bar, which changes the
        // viewport's width. The loop repeats, at most three times, until a pass ends with the
        // width it started with.
        const int width = area_->viewport()->width();
        if (header_) {
            const QRect before = header_->geometry();
            header_->setGeometry(0, 0, width, header_->height());
            // Children that spanned the header (its centred label) keep spanning it.
            for (QObject* child : header_->children())
                if (auto* c = qobject_cast<QWidget*>(child);
                    c && c->geometry() == QRect(QPoint(0, 0), before.size()))
                    c->resize(width, c->height());
        }
        const int full = headerHeight() + shownCount() * EntryHeight;
        // Example: a 40 px header and 5 shown entries give 40 + 365 = 405. The content never gets
        // shorter than the viewport, even with no entries.
        content_->resize(width, std::max(full, area_->viewport()->height()));
        if (area_->viewport()->width() == width)
            break;
    }
    binding_ = false;
    bind();
}

void ContactEntryList::bind() {
    if (binding_ || !area_)
        return;
    binding_ = true;
    const int top = area_->verticalScrollBar()->value();
    widgets_.layOut(top, top + area_->viewport()->height());
    binding_ = false;
}

int ContactEntryList::rowTop(int index) const {
    // A hidden entry gets the top of the next shown entry and, through rowHeight, no height.
    return headerHeight() + shownAbove(index) * EntryHeight;
}

int ContactEntryList::rowHeight(int index) const {
    return isHidden(index) ? 0 : EntryHeight;
}

QWidget* ContactEntryList::makeRow() {
    return new ContactEntryWidget(this, content_);
}

void ContactEntryList::bindRow(QWidget* row, int index) {
    auto* w = static_cast<ContactEntryWidget*>(row);
    const quint64 serial = serialAt(index);
    w->bind(serial, entry(index), serial == selected_);
    // The geometry is set on every bind, so a reused widget moves to its new row's top and takes
    // the current viewport width.
    w->setGeometry(0, rowTop(index), area_->viewport()->width(), EntryHeight);
    w->show();
}

void ContactEntryList::unbindRow(QWidget* row) {
    static_cast<ContactEntryWidget*>(row)->unbind();
}

} // namespace telvoro
