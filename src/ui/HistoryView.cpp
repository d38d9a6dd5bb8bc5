#include "ui/HistoryView.h"

#include "data/RowSet.h"
#include "shell/Failure.h"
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

static void initLocalDataResources() {
    Q_INIT_RESOURCE(localdata);
}

namespace telvoro {
namespace {

const QColor HeaderBlue(0x00, 0x9E, 0xEA);
const QColor SelectedBlue(0xD2, 0xF0, 0xFF);
const QColor TitleBlue(0x00, 0x80, 0xFF);
const QColor DetailGrey(0x7D, 0x7D, 0x7D);

void setBackground(QWidget* w, const QColor& c) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

QLabel* textLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                  const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    l->adjustSize();
    return l;
}

QFont pointFont(const QString& family, int points) {
    QFont f(family);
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
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text)
        .size();
}

QString iconFor(const QString& callType) {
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
    static QHash<QString, QPixmap> drawn;
    const QString resource = iconFor(callType);
    if (resource.isEmpty())
        return {};
    auto it = drawn.constFind(resource);
    if (it == drawn.cend())
        it = drawn.insert(resource, SvgIcon(resource).pixmap(16, 16));
    return *it;
}

constexpr int AddButtonWidth = 32;

} // namespace

// ---- One entry ----

HistoryEntry::HistoryEntry(QWidget* parent, const QString& number, const QString& title,
                           bool isContact, const QString& time, const QString& duration,
                           const QString& callType)
    : QWidget(parent), number_(number), title_(title), time_(time),
      duration_(QStringLiteral(" - ") + duration), callType_(callType), isContact_(isContact) {
    setObjectName(QStringLiteral("historyEntry"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(PlainToolTip(number));
    resize(parent->width(), HistoryView::EntryHeight);
}

GlassButton* HistoryEntry::addButton() {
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
    add_->move(width() - add_->width() - 5, 12);
    add_->hide();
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
    if (selected && !isContact_)
        addButton()->show();
    else if (add_)
        add_->hide();
}

void HistoryEntry::setCaller(const QString& title, bool isContact) {
    isContact_ = isContact;
    title_ = title;
    setSelected(selected_);
}

QRect HistoryEntry::titleRect() const {
    // A long name stops short of the button's place.
    const QSize size = textSize(titleFont(), title_);
    const int room = width() - 30 - AddButtonWidth - 10;
    return QRect(30, 2, std::min(size.width(), room), size.height());
}

QRect HistoryEntry::timeRect() const {
    return QRect(QPoint(30, 33), textSize(detailFont(), time_));
}

QRect HistoryEntry::durationRect() const {
    return QRect(QPoint(timeRect().right() + 1 + 3, 33), textSize(detailFont(), duration_));
}

void HistoryEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), selected_ ? SelectedBlue : QColor(Qt::white));
    const QPixmap icon = iconPixmap(callType_);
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
    if (add_)
        add_->move(width() - add_->width() - 5, add_->y());
}

void HistoryEntry::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onPress)
        onPress();
    QWidget::mousePressEvent(event);
}

void HistoryEntry::mouseDoubleClickEvent(QMouseEvent* event) {
    if (onDoubleClick)
        onDoubleClick();
    event->accept();
}

bool HistoryEntry::eventFilter(QObject* watched, QEvent* event) {
    // Pressing the add button selects its entry too.
    if (watched == add_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && onPress)
        onPress();
    return QWidget::eventFilter(watched, event);
}

// ---- The page ----

HistoryView::HistoryView(QScrollArea* sbCallHistory, GlassButton* btnClearHistory,
                         CallHistory& history, RowSet& CaHist, HistoryViewHooks hooks,
                         QObject* parent)
    : QObject(parent), area_(sbCallHistory), btnClearHistory_(btnClearHistory), history_(history),
      CaHist_(CaHist), hooks_(std::move(hooks)) {
    initLocalDataResources();
    QWidget* content = area_->widget();
    QFont headerFont(QStringLiteral("Segoe UI"));
    headerFont.setPixelSize(19);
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
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryView::makeVisibleEntries);
    // The scroll bar comes and goes with the entries: the entries follow the visible width.
    viewport_ = area_->viewport();
    viewport_->installEventFilter(this);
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
    return QObject::eventFilter(watched, event);
}

void HistoryView::centreHeaderLabel(Group& g) {
    g.label->adjustSize();
    g.label->move(g.header->width() / 2 - g.label->width() / 2,
                  (HeaderHeight - g.label->height()) / 2);
}

void HistoryView::Initialise() {
    for (Group& g : groups_) {
        g.header->hide();
        g.panel->resize(g.panel->width(), 1);
    }
    if (selected_)
        selected_->setSelected(false);
    selected_ = nullptr;
    relayout();
}

void HistoryView::relayout() {
    const int width = area_->viewport()->width();
    for (Group& g : groups_)
        placeEntries(g, width);
    placeGroups(width);
    makeVisibleEntries();
}

void HistoryView::makeVisibleEntries() {
    // The area's own height: its viewport has none of its own before it is first shown.
    const int screen = area_->height();
    const int shown = area_->verticalScrollBar()->value();
    const int top = shown - screen;
    const int bottom = shown + 2 * screen;
    for (Group& g : groups_) {
        if (g.rows.isEmpty() || bottom < g.panel->y() + HeaderHeight)
            continue;
        const int first = std::max(0, (top - g.panel->y() - HeaderHeight) / EntryHeight);
        const int last = std::min(static_cast<int>(g.rows.size()) - 1,
                                  (bottom - g.panel->y() - HeaderHeight) / EntryHeight);
        for (int i = first; i <= last; ++i)
            if (!g.rows[i].widget)
                make(g, i);
    }
    releaseFarEntries(top - screen, bottom + screen);
}

void HistoryView::releaseFarEntries(int top, int bottom) {
    // A day of calls adds an entry at the top each time; without this every entry that was
    // ever near the visible part would keep its widget for the rest of the run.
    for (Group& g : groups_)
        for (int i = 0; i < g.rows.size(); ++i) {
            HistoryEntry*& widget = g.rows[i].widget;
            const int y = g.panel->y() + HeaderHeight + i * EntryHeight;
            if (widget && widget != selected_ && (y + EntryHeight < top || y > bottom)) {
                widget->hide();
                widget->deleteLater();
                widget = nullptr;
            }
        }
}

int HistoryView::entryCount(int group) const {
    return static_cast<int>(groups_[static_cast<size_t>(group)].rows.size());
}

HistoryEntry* HistoryView::entry(int group, int index) {
    Group& g = groups_[static_cast<size_t>(group)];
    return g.rows[index].widget ? g.rows[index].widget : make(g, index);
}

HistoryEntry* HistoryView::make(Group& g, int index) {
    Row& row = g.rows[index];
    auto* entry = new HistoryEntry(g.panel, row.number, row.title, row.isContact, row.time,
                                   row.duration, row.callType);
    entry->onPress = [this, entry] {
        if (!hooks_.pageActive || hooks_.pageActive())
            select(entry);
    };
    entry->onDoubleClick = [this, entry] {
        if (hooks_.putNumber)
            hooks_.putNumber(entry->number());
    };
    entry->onAdd = [this, entry] {
        if (hooks_.addContact)
            hooks_.addContact(entry->title());
    };
    entry->setGeometry(0, HeaderHeight + index * EntryHeight, area_->viewport()->width(),
                       EntryHeight);
    entry->show();
    row.widget = entry;
    return entry;
}

void HistoryView::placeEntries(Group& g, int width) {
    g.header->resize(width, HeaderHeight);
    centreHeaderLabel(g);
    for (int i = 0; i < g.rows.size(); ++i)
        if (HistoryEntry* e = g.rows[i].widget)
            e->setGeometry(0, HeaderHeight + i * EntryHeight, width, EntryHeight);
}

void HistoryView::placeGroups(int width) {
    int y = 0;
    for (Group& g : groups_) {
        g.panel->setGeometry(0, y, width, g.panel->height());
        y += g.panel->height();
    }
    area_->widget()->resize(width, std::max(y, area_->viewport()->height()));
}

QString HistoryView::RecordFinishedCall(const FinishedCall& call) {
    const HistoryRow row = history_.RecordFinishedCall(call);
    AddHistoryEntry(0, row.RemoteNumber, row.CallDuration, row.CallTime, row.CallType);
    return row.CallDuration;
}

// A load under way: the rows read, and the entries made of them so far, which join their
// groups only at the end.
struct HistoryView::Load {
    enum class Stage { Read, Lookup, Entries } stage = Stage::Read;
    QVector<LoadedHistoryRow> rows;
    QString failure;
    std::function<CallerMatch(const QString&)> lookup;
    qsizetype next = 0;
    std::array<QList<Row>, Groups> entries; // in set order
    // A week's calls repeat their times, durations, types and callers: equal texts share one
    // copy for as long as the entries are kept.
    QSet<QString> texts;
    bool cancelled = false;
    bool refresh = false;
    std::function<void(const QString&)> done;
};

// Rows made into entries per step: a few milliseconds' work.
constexpr qsizetype EntriesPerStep = 1000;

HistoryView::~HistoryView() = default;

bool HistoryView::loadStep() {
    Load& l = *load_;
    if (l.cancelled) {
        l.rows.clear();
        for (QList<Row>& e : l.entries)
            e.clear();
        l.stage = Load::Stage::Entries;
    }
    switch (l.stage) {
    case Load::Stage::Read:
        l.rows = history_.LoadHistory(QDate::currentDate(), QLocale::system(), &l.failure);
        l.stage = Load::Stage::Lookup;
        return true;
    case Load::Stage::Lookup:
        l.lookup =
            hooks_.callerLookupForLoad ? hooks_.callerLookupForLoad() : hooks_.lookupCallerName;
        l.stage = Load::Stage::Entries;
        return true;
    case Load::Stage::Entries:
        break;
    }
    // Kept texts are copies of their own, not the read rows' texts: those go all together
    // once the load ends, and the room they took can go back to the system.
    auto shared = [&l](const QString& text) {
        const auto known = l.texts.constFind(text);
        return known != l.texts.cend() ? *known
                                       : *l.texts.insert(QString(text.data(), text.size()));
    };
    const qsizetype end = std::min(l.rows.size(), l.next + EntriesPerStep);
    for (; l.next < end; ++l.next) {
        const LoadedHistoryRow& r = l.rows[l.next];
        const QString number = shared(r.row.RemoteNumber);
        const CallerMatch match = l.lookup ? l.lookup(number) : CallerMatch{};
        l.entries[static_cast<size_t>(r.group)].append(
            Row{number, match.found() ? shared(match.title()) : number, match.found(),
                shared(r.row.CallTime), shared(r.row.CallDuration), shared(r.row.CallType)});
        if (r.group > 0)
            groups_[static_cast<size_t>(r.group)].label->setText(r.row.CallDate);
    }
    if (l.next < l.rows.size())
        return true;
    // The loaded calls go below those recorded meanwhile, the latest on top; exactly as many
    // places as entries, as the list is kept for the whole run.
    for (int i = 0; i < Groups; ++i) {
        Group& g = groups_[static_cast<size_t>(i)];
        const QList<Row>& loaded = l.entries[static_cast<size_t>(i)];
        if (loaded.isEmpty())
            continue;
        QList<Row> rows;
        rows.reserve(g.rows.size() + loaded.size());
        rows.append(g.rows);
        for (auto it = loaded.crbegin(); it != loaded.crend(); ++it)
            rows.append(*it);
        g.rows = std::move(rows);
        g.header->show();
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
        while (loadStep()) {
        }
    } catch (...) {
        load_.reset();
        throw;
    }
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
            load_->failure = failure.text();
        }
        if (more) {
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
    const CallerMatch match =
        hooks_.lookupCallerName ? hooks_.lookupCallerName(number) : CallerMatch{};
    addEntry(group, number, match.found() ? match.title() : number, match.found(), duration, time,
             callType);
    const int width = area_->viewport()->width();
    placeEntries(groups_[static_cast<size_t>(group)], width);
    placeGroups(width);
    makeVisibleEntries();
}

void HistoryView::addEntry(int group, const QString& number, const QString& title, bool isContact,
                           const QString& duration, const QString& time, const QString& callType) {
    Group& g = groups_[static_cast<size_t>(group)];
    g.header->show();
    const int height = std::max(g.panel->height(), HeaderHeight) + EntryHeight;
    g.panel->resize(g.panel->width(), height);
    g.rows.prepend(Row{number, title, isContact, time, duration, callType});
}

void HistoryView::RefreshCallerNames() {
    // Entries still being made take their names from the lookup of their load: looked up
    // again once they have joined.
    if (load_)
        load_->refresh = true;
    const auto lookup =
        hooks_.callerLookupForLoad ? hooks_.callerLookupForLoad() : hooks_.lookupCallerName;
    for (Group& g : groups_)
        for (Row& r : g.rows) {
            const CallerMatch match = lookup ? lookup(r.number) : CallerMatch{};
            r.isContact = match.found();
            r.title = match.found() ? match.title() : r.number;
            if (r.widget)
                r.widget->setCaller(r.title, r.isContact);
        }
}

void HistoryView::select(HistoryEntry* entry) {
    if (hooks_.hideChooser)
        hooks_.hideChooser();
    // Pressing the selected entry again, or its add button, leaves the button in place:
    // hidden for a moment under the press, it would pass its focus on and lose the click.
    if (selected_ == entry)
        return;
    if (selected_)
        selected_->setSelected(false);
    entry->setSelected(true);
    selected_ = entry;
}

void HistoryView::ClearHistoryView() {
    if (load_)
        load_->cancelled = true;
    for (Group& g : groups_) {
        for (const Row& row : g.rows)
            delete row.widget;
        g.rows.clear();
        g.panel->resize(g.panel->width(), 0);
    }
    selected_ = nullptr;
    relayout();
}

void HistoryView::btnClearHistoryClick() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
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
