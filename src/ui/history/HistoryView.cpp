/*
 * Shows the call history as day groups, each a panel with a coloured header and a column of
 * self-painted HistoryEntry rows, stacked inside a scroll area. The rows live in each group's
 * `rows`, newest first, and one running index walks them group by group; `widgets_` binds entry
 * widgets only for rows near the visible part and rebinds them as the scroll position, sizes or
 * names change. A load reads the table, builds a caller index and turns rows into entries in
 * batches of 1000, either in one go or spread over timer steps, and joins them to their groups
 * only at the end. Calls recorded meanwhile are prepended at once. Selection is kept as a row's
 * serial, not its index, so it survives rows being inserted above it.
 */
#include "ui/history/HistoryView.h"

#include "data/CallerIndex.h"
#include "data/RowSet.h"
#include "shell/Failure.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the resource registration sits in a free
// function outside `telvoro`.
static void initLocalDataResources() {
    Q_INIT_RESOURCE(localdata);
}

namespace telvoro {
namespace {

const QColor HeaderBlue(0x00, 0x9E, 0xEA);
// Fill of the selected entry.
const QColor SelectedBlue(0xD2, 0xF0, 0xFF);
const QColor TitleBlue(0x00, 0x80, 0xFF);
const QColor DetailGrey(0x7D, 0x7D, 0x7D);

void setBackground(QWidget* w, const QColor& c) {
    // A plain QWidget paints its palette's Window colour only with auto fill on.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

QLabel* textLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Plain text: names and numbers are shown literally even when they contain markup characters.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    // Sized to its text, so centreHeaderLabel can centre it from its width.
    l->adjustSize();
    return l;
}

QFont pointFont(const QString& family, int points) {
    QFont f = ProgramFont(family);
    f.setPointSize(points);
    return f;
}

// Shared by every entry: made once, not once per entry.
const QFont& titleFont() {
    static const QFont f = pointFont(QStringLiteral("Segoe UI Light"), 15);
    return f;
}

const QFont& detailFont() {
    static const QFont f = pointFont(QStringLiteral("Segoe UI"), 9);
    return f;
}

// A single line of text as a label of its own size shows it: the text's bounding box.
QSize textSize(const QFont& font, const QString& text) {
    // Only the size is used, so where the text sits inside the 2000 by 2000 box does not matter;
    // the box only has to be larger than one line.
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text)
        .size();
}

QString iconFor(const QString& callType) {
    // Anything but the three HistoryText call types gets an empty path, hence no icon.
    if (callType == HistoryText::Missed)
        return QStringLiteral(":/icons/data/missed.svg");
    if (callType == HistoryText::Incoming)
        return QStringLiteral(":/icons/data/incoming.svg");
    if (callType == HistoryText::Outgoing)
        return QStringLiteral(":/icons/data/outgoing.svg");
    return {};
}

// The three pictures, drawn once; a null pixmap for any other call type.
QPixmap iconPixmap(const QString& callType) {
    // Keyed by resource path, so it never holds more than the three pictures iconFor can name; it
    // lasts for the whole run.
    static QHash<QString, QPixmap> drawn;
    const QString resource = iconFor(callType);
    if (resource.isEmpty())
        return {};
    auto it = drawn.constFind(resource);
    if (it == drawn.cend())
        it = drawn.insert(resource, SvgIcon(resource).pixmap(16, 16));
    return *it;
}

// Shared by addButton and titleRect, so the title's room and the button's width agree.
constexpr int AddButtonWidth = 32;

} // namespace

// ---- One entry ----

HistoryEntry::HistoryEntry(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("historyEntry"));
    // paintEvent fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The parent must be non-null: the entry takes its width from it.
    resize(parent->width(), HistoryView::EntryHeight);
}

void HistoryEntry::bind(quint64 serial, const HistoryRecord& record, bool selected) {
    // Nothing to repaint when the same row is bound again with the same name and selection, as
    // rebindEntries does for every bound widget.
    const bool same = serial == serial_ && title_ == record.title &&
                      isContact_ == record.isContact && selected == selected_;
    if (same)
        return;
    // Number, time, duration and type belong to the row: they are copied only when the widget is
    // bound to another row, while the title can change with RefreshCallerNames.
    if (serial != serial_) {
        serial_ = serial;
        number_ = record.number;
        time_ = record.time;
        // Drawn straight after the time, so the prefix separates the two.
        duration_ = QStringLiteral(" - ") + record.duration;
        callType_ = record.callType;
        // The title may be a contact's name, so the tooltip carries the number.
        setToolTip(PlainToolTip(number_));
    }
    title_ = record.title;
    isContact_ = record.isContact;
    setSelected(selected);
}

GlassButton* HistoryEntry::addButton() {
    // Made on first need: only selected entries that are not contacts ever show one.
    if (add_)
        return add_;
    add_ = new GlassButton(QString(), this);
    add_->setObjectName(QStringLiteral("btnAddContact"));
    add_->setToolTip(QStringLiteral("Add contact"));
    add_->setAccessibleName(QStringLiteral("Add contact"));
    add_->setIcon(SvgIcon(QStringLiteral(":/icons/data/addcontact.svg")));
    add_->setIconSize(QSize(18, 18));
    add_->setColors(ButtonColors::Call, ButtonColors::Glow);
    add_->setCursor(HandCursor());
    add_->resize(AddButtonWidth, 30);
    // Right-aligned with a 5 pixel margin; resizeEvent keeps it there.
    add_->move(width() - add_->width() - 5, 12);
    add_->hide();
    // The button takes its own presses; the filter lets the entry see them too.
    add_->installEventFilter(this);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (onAdd)
            onAdd();
    });
    return add_;
}

void HistoryEntry::setSelected(bool selected) {
    selected_ = selected;
    update();
    // The button shows only for a selected entry whose caller is not in the phone book.
    if (selected && !isContact_)
        addButton()->show();
    else if (add_)
        add_->hide();
}

QRect HistoryEntry::titleRect() const {
    // A long name stops short of the button's place.
    const QSize size = textSize(titleFont(), title_);
    // Left margin 30, the button and 10 more: at width 309 the title gets 309 - 30 - 32 - 10 = 237
    // pixels, and a longer one is cut off at that edge.
    const int room = width() - 30 - AddButtonWidth - 10;
    return QRect(30, 2, std::min(size.width(), room), size.height());
}

QRect HistoryEntry::timeRect() const {
    return QRect(QPoint(30, 33), textSize(detailFont(), time_));
}

QRect HistoryEntry::durationRect() const {
    // QRect::right() is left + width - 1: a time at x 30 and 50 wide ends at 79, so the duration
    // starts at 79 + 1 + 3 = 83.
    return QRect(QPoint(timeRect().right() + 1 + 3, 33), textSize(detailFont(), duration_));
}

void HistoryEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), selected_ ? SelectedBlue : QColor(Qt::white));
    const QPixmap icon = iconPixmap(callType_);
    // Unknown call types draw no icon but keep the text at x 30.
    if (!icon.isNull())
        p.drawPixmap(QRect(10, 10, 16, 16), icon);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    p.setFont(titleFont());
    p.setPen(TitleBlue);
    p.drawText(titleRect(), flags, title_);
    p.setFont(detailFont());
    p.setPen(DetailGrey);
    p.drawText(timeRect(), flags, time_);
    p.drawText(durationRect(), flags, duration_);
}

void HistoryEntry::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a button already made needs to follow the right edge.
    if (add_)
        add_->move(width() - add_->width() - 5, add_->y());
}

void HistoryEntry::mousePressEvent(QMouseEvent* event) {
    // Only the left button selects; the press still goes on to QWidget.
    if (event->button() == Qt::LeftButton && onPress)
        onPress();
    QWidget::mousePressEvent(event);
}

void HistoryEntry::mouseDoubleClickEvent(QMouseEvent* event) {
    // Any button's double-click puts the number; accepting it keeps it from the parent.
    if (onDoubleClick)
        onDoubleClick();
    event->accept();
}

bool HistoryEntry::eventFilter(QObject* watched, QEvent* event) {
    // Pressing the add button selects its entry too.
    if (watched == add_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && onPress)
        onPress();
    // The filter never consumes the event, so the button still gets its click.
    return QWidget::eventFilter(watched, event);
}

// ---- The page ----

HistoryView::HistoryView(QScrollArea* sbCallHistory, GlassButton* btnClearHistory,
                         CallHistory& history, RowSet& CaHist, PhoneBook& phoneBook,
                         HistoryViewHooks hooks, QObject* parent)
    : QObject(parent), area_(sbCallHistory), btnClearHistory_(btnClearHistory), history_(history),
      CaHist_(CaHist), phoneBook_(phoneBook), hooks_(std::move(hooks)) {
    // Registered before any icon is drawn from the resources.
    initLocalDataResources();
    QWidget* content = area_->widget();
    QFont headerFont = ProgramFont(QStringLiteral("Segoe UI"));
    headerFont.setPixelSize(19);
    // One panel per group, named pnD1 onwards, each with its header as a child.
    for (int i = 0; i < Groups; ++i) {
        Group& g = groups_[static_cast<size_t>(i)];
        g.panel = new QWidget(content);
        g.panel->setObjectName(QStringLiteral("pnD%1").arg(i + 1));
        setBackground(g.panel, Qt::white);
        g.header = new QWidget(g.panel);
        g.header->setObjectName(QStringLiteral("pnD%1Child").arg(i + 1));
        setBackground(g.header, HeaderBlue);
        g.header->setGeometry(0, 0, content->width(), HeaderHeight);
        // Today's header keeps its design text; the others show their calls' date.
        g.label = textLabel(g.header, QStringLiteral("lblD%1").arg(i + 1),
                            i == 0 ? QStringLiteral("Today") : QString(), headerFont, Qt::white);
        centreHeaderLabel(g);
    }
    connect(btnClearHistory_, &QPushButton::clicked, this, &HistoryView::btnClearHistoryClick);
    // Scrolling binds the rows that come into range.
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryView::bindVisibleEntries);
    // The scroll bar comes and goes with the entries: the entries follow the visible width.
    viewport_ = area_->viewport();
    viewport_->installEventFilter(this);
    // Starts with headers hidden and every group empty.
    Initialise();
}

bool HistoryView::eventFilter(QObject* watched, QEvent* event) {
    // Later, not inside the layout whose content size made the scroll bar come or go.
    if (watched == viewport_ && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The window may be on its way out by then.
                if (area_)
                    relayout();
            },
            Qt::QueuedConnection);
    // The viewport's events always go on.
    return QObject::eventFilter(watched, event);
}

void HistoryView::centreHeaderLabel(Group& g) {
    g.label->adjustSize();
    // Integer halves: header 309 wide and label 60 wide give x = 154 - 30 = 124.
    g.label->move(g.header->width() / 2 - g.label->width() / 2,
                  (HeaderHeight - g.label->height()) / 2);
}

void HistoryView::Initialise() {
    for (Group& g : groups_) {
        g.header->hide();
        // One pixel high; addEntry grows a panel from at least HeaderHeight, so 1 or 0 give the
        // same first height.
        g.panel->resize(g.panel->width(), 1);
    }
    // 0 means no selection, as SelectedEntry's check shows.
    selected_ = 0;
    relayout();
}

void HistoryView::relayout() {
    // The viewport's width, so entries end at the scroll bar when it shows.
    const int width = area_->viewport()->width();
    for (Group& g : groups_)
        placeHeader(g, width);
    placeGroups(width);
    bindVisibleEntries();
}

void HistoryView::bindVisibleEntries() {
    // The area's own height: its viewport has none of its own before it is first shown.
    const int screen = area_->height();
    const int shown = area_->verticalScrollBar()->value();
    // Binds from one screen above to two below the top shown: height 400 at scroll 1000 gives 600
    // to 1800.
    widgets_.layOut(shown - screen, shown + 2 * screen);
}

void HistoryView::rebindEntries() {
    // Every bound widget is bound again; HistoryEntry::bind skips those that did not change.
    widgets_.forEachBound([this](QWidget* w, int index) { bindRow(w, index); });
}

int HistoryView::firstOf(int group) const {
    // Sum of the earlier groups' sizes; firstOf(Groups) is the total row count.
    int first = 0;
    for (int g = 0; g < group; ++g)
        first += entryCount(g);
    return first;
}

std::pair<int, int> HistoryView::locate(int index) const {
    int g = 0;
    // Stops at the last group: counts 2, 0, 3 and index 3 give 3 - 2 = 1 past group 0, 1 - 0 = 1
    // past group 1, so group 2, row 1.
    for (; g < Groups - 1 && index >= entryCount(g); ++g)
        index -= entryCount(g);
    return {g, index};
}

const HistoryView::Row& HistoryView::rowAt(int index) const {
    const auto [g, i] = locate(index);
    return groups_[static_cast<size_t>(g)].rows[i];
}

const HistoryColumns& HistoryView::columnsOf(const Row& row) const {
    // Rows recorded this run are packed by HistoryColumns::Pack and read with default columns;
    // loaded rows use the columns of the last load.
    static const HistoryColumns own;
    return row.recorded ? own : tableColumns_;
}

QString HistoryView::numberOf(const Row& row) const {
    const HistoryColumns& c = columnsOf(row);
    return c.Text(row.cells, c.number);
}

HistoryRecord HistoryView::recordOf(const Row& row) const {
    const HistoryColumns& c = columnsOf(row);
    const QString number = numberOf(row);
    return {number,
            row.title.isEmpty() ? number : row.title,
            !row.title.isEmpty(),
            c.Text(row.cells, c.time),
            c.Text(row.cells, c.duration),
            c.Text(row.cells, c.type)};
}

int HistoryView::rowCount() const {
    return firstOf(Groups);
}

int HistoryView::rowTop(int index) const {
    const auto [g, i] = locate(index);
    // Panel position plus header plus the rows above it in the group.
    return groups_[static_cast<size_t>(g)].panel->y() + HeaderHeight + i * EntryHeight;
}

QWidget* HistoryView::makeRow() {
    // Made under the first panel; bindRow moves it to its row's group.
    auto* entry = new HistoryEntry(groups_[0].panel);
    entry->onPress = [this, entry] {
        // The widget serves different rows over time, so its index is looked up at press time;
        // without a pageActive hook every press selects.
        if (!hooks_.pageActive || hooks_.pageActive())
            select(widgets_.indexOf(entry));
    };
    entry->onDoubleClick = [this, entry] {
        if (hooks_.putNumber)
            hooks_.putNumber(entry->number());
    };
    entry->onAdd = [this, entry] {
        if (hooks_.addContact)
            hooks_.addContact(entry->title());
    };
    return entry;
}

void HistoryView::bindRow(QWidget* row, int index) {
    auto* entry = static_cast<HistoryEntry*>(row);
    const auto [g, i] = locate(index);
    QWidget* panel = groups_[static_cast<size_t>(g)].panel;
    // A widget bound before to another group's row changes parent, since its geometry is relative
    // to its group's panel.
    if (entry->parentWidget() != panel)
        entry->setParent(panel);
    const Row& r = groups_[static_cast<size_t>(g)].rows[i];
    entry->bind(r.serial, recordOf(r), r.serial == selected_);
    entry->setGeometry(0, HeaderHeight + i * EntryHeight, area_->viewport()->width(), EntryHeight);
    entry->show();
}

int HistoryView::entryCount(int group) const {
    return static_cast<int>(groups_[static_cast<size_t>(group)].rows.size());
}

HistoryEntry* HistoryView::entry(int group, int index) {
    // Binds the row's widget if it is not bound yet.
    return static_cast<HistoryEntry*>(widgets_.bind(firstOf(group) + index));
}

HistoryEntry* HistoryView::SelectedEntry() const {
    // Only bound widgets are searched: null when nothing is selected or the selected row is out of
    // range.
    HistoryEntry* found = nullptr;
    widgets_.forEachBound([&](QWidget* w, int index) {
        if (selected_ != 0 && rowAt(index).serial == selected_)
            found = static_cast<HistoryEntry*>(w);
    });
    return found;
}

void HistoryView::placeHeader(Group& g, int width) {
    g.header->resize(width, HeaderHeight);
    centreHeaderLabel(g);
}

void HistoryView::placeGroups(int width) {
    int y = 0;
    for (Group& g : groups_) {
        // Panels stacked in group order, each at its current height.
        g.panel->setGeometry(0, y, width, g.panel->height());
        y += g.panel->height();
    }
    // Content at least as high as the viewport, so its background fills the view.
    area_->widget()->resize(width, std::max(y, area_->viewport()->height()));
}

QString HistoryView::RecordFinishedCall(const FinishedCall& call) {
    const HistoryRow row = history_.RecordFinishedCall(call);
    // Group 0 is the day whose header reads "Today".
    addEntry(0, row);
    return row.CallDuration;
}

// A load under way: the rows read, and the entries made of them so far, which join their
// groups only at the end.
struct HistoryView::Load {
    // Each loadStep does one stage, or one batch of Entries.
    enum class Stage { Read, Lookup, Entries } stage = Stage::Read;
    LoadedHistory read;
    QString failure;
    std::unique_ptr<const CallerIndex> callers;
    qsizetype next = 0;
    std::array<QList<Row>, Groups> entries; // in set order
    // A week's calls repeat their callers: equal titles share one copy.
    QSet<QString> titles;
    bool cancelled = false;
    bool refresh = false;
    std::function<void(const QString&)> done;
};

// Rows made into entries per step: a few milliseconds' work.
constexpr qsizetype EntriesPerStep = 1000;

HistoryView::~HistoryView() = default;

// Returns true while another step is needed; the last step joins the entries to their groups and
// relays out.
bool HistoryView::loadStep() {
    Load& l = *load_;
    if (l.cancelled) {
        // A cancelled load drops what it has and goes straight to the join, which then finds
        // nothing to add.
        l.read.rows.clear();
        for (QList<Row>& e : l.entries)
            e.clear();
        l.stage = Load::Stage::Entries;
    }
    switch (l.stage) {
    case Load::Stage::Read:
        // Failure text, if any, lands in l.failure; the rows read so far are still joined.
        l.read = history_.LoadHistory(QDate::currentDate(), QLocale::system(), &l.failure);
        // Set here, so entries bound after this step read their cells with the new columns.
        tableColumns_ = l.read.columns;
        l.stage = Load::Stage::Lookup;
        return true;
    case Load::Stage::Lookup:
        // The phone book does not change during a load: one index answers all its numbers.
        l.callers = std::make_unique<const CallerIndex>(phoneBook_.rows());
        l.stage = Load::Stage::Entries;
        return true;
    case Load::Stage::Entries:
        break;
    }
    const auto shared = [&l](const QString& title) {
        // QSet::insert returns the stored copy, so equal titles share one string.
        const auto known = l.titles.constFind(title);
        return known != l.titles.cend() ? *known : *l.titles.insert(title);
    };
    const QVector<LoadedHistoryRow>& read = l.read.rows;
    // 2500 rows take batches of 1000, 1000 and 500.
    const qsizetype end = std::min(read.size(), l.next + EntriesPerStep);
    for (; l.next < end; ++l.next) {
        const LoadedHistoryRow& r = read[l.next];
        const CallerMatch match =
            l.callers->Lookup(l.read.columns.Text(r.cells, l.read.columns.number));
        l.entries[static_cast<size_t>(r.group)].append(
            Row{r.cells, match.found() ? shared(match.title()) : QString(), nextSerial_++});
    }
    if (l.next < read.size())
        return true;
    // The loaded calls go below those recorded meanwhile, the latest on top; exactly as many
    // places as entries, as the list is kept for the whole run. From the last day up, so
    // that the widgets bound meanwhile move with their entries.
    for (int i = Groups - 1; i >= 0; --i) {
        Group& g = groups_[static_cast<size_t>(i)];
        const QList<Row>& loaded = l.entries[static_cast<size_t>(i)];
        if (loaded.isEmpty())
            continue;
        // The day as the group's last call in set order wrote it.
        if (i > 0)
            g.label->setText(tableColumns_.Text(loaded.last().cells, tableColumns_.date));
        // The new entries go after the group's existing ones, so the widgets past that point shift
        // by their number; going from the last group up keeps firstOf of earlier groups unchanged.
        widgets_.inserted(firstOf(i + 1), static_cast<int>(loaded.size()));
        QList<Row> rows;
        rows.reserve(g.rows.size() + loaded.size());
        rows.append(g.rows);
        // Reversed: the last row in set order ends up on top.
        for (auto it = loaded.crbegin(); it != loaded.crend(); ++it)
            rows.append(*it);
        g.rows = std::move(rows);
        g.header->show();
        // A header plus one entry height per row.
        g.panel->resize(g.panel->width(),
                        HeaderHeight + static_cast<int>(g.rows.size()) * EntryHeight);
    }
    // One placing pass for the whole load.
    relayout();
    return false;
}

void HistoryView::LoadHistory() {
    load_ = std::make_unique<Load>();
    try {
        // Runs every step in this call.
        while (loadStep()) {
        }
    } catch (...) {
        // No half load is left behind for a later step or RefreshCallerNames to see.
        load_.reset();
        throw;
    }
    // Taken out first, so RefreshCallerNames sees no load and renames every row.
    const std::unique_ptr<Load> finished = std::move(load_);
    if (finished->refresh)
        RefreshCallerNames();
    if (!finished->failure.isEmpty())
        throw Failure(finished->failure);
}

void HistoryView::LoadHistoryInSteps(std::function<void(const QString& failure)> done) {
    load_ = std::make_unique<Load>();
    load_->done = std::move(done);
    // The table is read in this turn: a call recorded after it shows above the loaded ones,
    // never twice.
    auto step = std::make_shared<std::function<void()>>();
    *step = [this, step] {
        bool more = false;
        try {
            more = loadStep();
        } catch (const Failure& failure) {
            // Only Failure is caught; the load then ends with that text.
            load_->failure = failure.text();
        }
        if (more) {
            // Timed with `this` as context, so no step runs after the view is gone.
            QTimer::singleShot(StepPauseMs, this, *step);
            return;
        }
        const std::unique_ptr<Load> finished = std::move(load_);
        if (finished->refresh)
            RefreshCallerNames();
        if (finished->done)
            finished->done(finished->failure);
    };
    (*step)();
}

void HistoryView::AddHistoryEntry(int group, const QString& number, const QString& duration,
                                  const QString& time, const QString& callType) {
    // The third field is left empty.
    addEntry(group, {number, time, QString(), duration, callType});
}

void HistoryView::addEntry(int group, const HistoryRow& call) {
    const CallerMatch match = phoneBook_.LookupCallerName(call.RemoteNumber);
    Group& g = groups_[static_cast<size_t>(group)];
    g.header->show();
    // Grows by one entry height from at least the header's height: a panel 1 high becomes
    // HeaderHeight + EntryHeight.
    const int height = std::max(g.panel->height(), HeaderHeight) + EntryHeight;
    g.panel->resize(g.panel->width(), height);
    // Prepended, newest on top, and marked as recorded so columnsOf reads it with the packed
    // columns.
    g.rows.prepend(Row{HistoryColumns::Pack(call), match.found() ? match.title() : QString(),
                       nextSerial_++, true});
    // The widgets from the group's first index on move down one.
    widgets_.inserted(firstOf(group), 1);
    const int width = area_->viewport()->width();
    placeHeader(g, width);
    placeGroups(width);
    bindVisibleEntries();
}

void HistoryView::RefreshCallerNames() {
    // Entries still being made take their names from the lookup of their load: looked up
    // again once they have joined.
    if (load_)
        load_->refresh = true;
    // Built from the current phone book each time, so every name follows its edits.
    const CallerIndex callers(phoneBook_.rows());
    for (Group& g : groups_)
        for (Row& r : g.rows) {
            const CallerMatch match = callers.Lookup(numberOf(r));
            r.title = match.found() ? match.title() : QString();
        }
    rebindEntries();
}

void HistoryView::select(int index) {
    // The chooser is hidden on any press, even one that changes nothing.
    if (hooks_.hideChooser)
        hooks_.hideChooser();
    // Pressing the selected entry again, or its add button, leaves the button in place:
    // hidden for a moment under the press, it would pass its focus on and lose the click.
    if (index < 0 || rowAt(index).serial == selected_)
        return;
    selected_ = rowAt(index).serial;
    rebindEntries();
}

void HistoryView::ClearHistoryView() {
    // The load's next step drops its rows instead of joining them.
    if (load_)
        load_->cancelled = true;
    widgets_.clear();
    for (Group& g : groups_) {
        g.rows.clear();
        // Zero high, so the headers inside are hidden with the panels.
        g.panel->resize(g.panel->width(), 0);
    }
    selected_ = 0;
    relayout();
}

void HistoryView::btnClearHistoryClick() {
    // Busy cursor for the clearing; restored after it, whether or not a std::exception was thrown.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        // Only an open, non-empty table is cleared.
        if (CaHist_.IsOpen() && CaHist_.RecordCount() > 0) {
            history_.Clear();
            ClearHistoryView();
        }
    } catch (const std::exception&) {
        // The page stays as it is.
    }
    QApplication::restoreOverrideCursor();
}

} // namespace telvoro
