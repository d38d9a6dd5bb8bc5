#include "ui/HistoryView.h"

#include "data/RowSet.h"
#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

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

QString iconFor(const QString& callType) {
    if (callType == HistoryText::Missed)
        return QStringLiteral(":/icons/data/missed.svg");
    if (callType == HistoryText::Incoming)
        return QStringLiteral(":/icons/data/incoming.svg");
    if (callType == HistoryText::Outgoing)
        return QStringLiteral(":/icons/data/outgoing.svg");
    return {};
}

} // namespace

// ---- One entry ----

HistoryEntry::HistoryEntry(QWidget* parent, const QString& number, const QString& title,
                           bool isContact, const QString& time, const QString& duration,
                           const QString& callType)
    : QWidget(parent), number_(number), isContact_(isContact) {
    setObjectName(QStringLiteral("historyEntry"));
    setBackground(this, Qt::white);
    resize(parent->width(), HistoryView::EntryHeight);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgCallType"));
    icon->setGeometry(10, 10, 16, 16);
    const QString resource = iconFor(callType);
    if (!resource.isEmpty())
        icon->setPixmap(QIcon(resource).pixmap(16, 16));

    title_ = textLabel(this, QStringLiteral("lblTitle"), title,
                       pointFont(QStringLiteral("Segoe UI Light"), 15), TitleBlue);
    title_->move(30, 2);
    QLabel* timeLabel = textLabel(this, QStringLiteral("lblTime"), time,
                                  pointFont(QStringLiteral("Segoe UI"), 9), DetailGrey);
    timeLabel->move(30, 33);
    QLabel* durationLabel =
        textLabel(this, QStringLiteral("lblDuration"), QStringLiteral(" - ") + duration,
                  pointFont(QStringLiteral("Segoe UI"), 9), DetailGrey);
    durationLabel->move(timeLabel->x() + timeLabel->width() + 3, 33);

    add_ = new GlassButton(QString(), this);
    add_->setObjectName(QStringLiteral("btnAddContact"));
    add_->setToolTip(QStringLiteral("Add contact"));
    add_->setAccessibleName(QStringLiteral("Add contact"));
    add_->setIcon(QIcon(QStringLiteral(":/icons/data/addcontact.svg")));
    add_->setIconSize(QSize(18, 18));
    add_->setColors(ButtonColors::Call, ButtonColors::Glow);
    add_->setCursor(HandCursor());
    add_->resize(32, 30);
    add_->move(width() - add_->width() - 5, 12);
    add_->hide();
    add_->installEventFilter(this);
    connect(add_, &QPushButton::clicked, this, [this] {
        if (onAdd)
            onAdd();
    });

    // Over everything but the add button, which stays clickable above it.
    cover_ = new QWidget(this);
    cover_->setObjectName(QStringLiteral("imgCover"));
    cover_->setAttribute(Qt::WA_TranslucentBackground);
    cover_->setToolTip(number);
    cover_->setGeometry(rect());
    cover_->installEventFilter(this);
    add_->raise();
}

void HistoryEntry::setSelected(bool selected) {
    selected_ = selected;
    setBackground(this, selected ? SelectedBlue : QColor(Qt::white));
    add_->setVisible(selected && !isContact_);
}

void HistoryEntry::setCaller(const QString& title, bool isContact) {
    isContact_ = isContact;
    title_->setText(title);
    title_->adjustSize();
    add_->setVisible(selected_ && !isContact_);
}

void HistoryEntry::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    add_->move(width() - add_->width() - 5, add_->y());
    cover_->setGeometry(rect());
    // A long name stops short of the button's place.
    const int room = width() - title_->x() - add_->width() - 10;
    title_->resize(std::min(title_->sizeHint().width(), room), title_->sizeHint().height());
}

bool HistoryEntry::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && onPress)
        onPress();
    if (watched == cover_ && event->type() == QEvent::MouseButtonDblClick && onDoubleClick) {
        onDoubleClick();
        return true;
    }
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
    QWidget* content = area_->widget();
    const int width = area_->viewport()->width();
    int y = 0;
    for (Group& g : groups_) {
        g.panel->setGeometry(0, y, width, g.panel->height());
        g.header->resize(width, HeaderHeight);
        centreHeaderLabel(g);
        int top = HeaderHeight;
        for (HistoryEntry* e : g.entries) {
            e->setGeometry(0, top, width, EntryHeight);
            top += EntryHeight;
        }
        y += g.panel->height();
    }
    content->resize(width, std::max(y, area_->viewport()->height()));
}

QString HistoryView::RecordFinishedCall(const FinishedCall& call) {
    const HistoryRow row = history_.RecordFinishedCall(call);
    AddHistoryEntry(0, row.RemoteNumber, row.CallDuration, row.CallTime, row.CallType);
    return row.CallDuration;
}

void HistoryView::LoadHistory() {
    const QVector<LoadedHistoryRow> rows = history_.LoadHistory(QDate::currentDate());
    for (const LoadedHistoryRow& r : rows) {
        AddHistoryEntry(r.group, r.row.RemoteNumber, r.row.CallDuration, r.row.CallTime,
                        r.row.CallType);
        if (r.group > 0) {
            Group& g = groups_[static_cast<size_t>(r.group)];
            g.label->setText(r.row.CallDate);
            centreHeaderLabel(g);
        }
    }
}

void HistoryView::AddHistoryEntry(int group, const QString& number, const QString& duration,
                                  const QString& time, const QString& callType) {
    Group& g = groups_[static_cast<size_t>(group)];
    g.header->show();
    int height = std::max(g.panel->height(), HeaderHeight) + EntryHeight;
    g.panel->resize(g.panel->width(), height);

    const CallerMatch match =
        hooks_.lookupCallerName ? hooks_.lookupCallerName(number) : CallerMatch{};
    auto* entry = new HistoryEntry(g.panel, number, match.found() ? match.title() : number,
                                   match.found(), time, duration, callType);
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
            hooks_.addContact(entry->title()->text());
    };
    g.entries.prepend(entry);
    entry->show();
    relayout();
}

void HistoryView::RefreshCallerNames() {
    for (Group& g : groups_)
        for (HistoryEntry* entry : std::as_const(g.entries)) {
            const CallerMatch match =
                hooks_.lookupCallerName ? hooks_.lookupCallerName(entry->number()) : CallerMatch{};
            entry->setCaller(match.found() ? match.title() : entry->number(), match.found());
        }
}

void HistoryView::select(HistoryEntry* entry) {
    if (hooks_.hideChooser)
        hooks_.hideChooser();
    if (selected_)
        selected_->setSelected(false);
    entry->setSelected(true);
    selected_ = entry;
}

void HistoryView::ClearHistoryView() {
    for (Group& g : groups_) {
        for (HistoryEntry* e : g.entries)
            delete e;
        g.entries.clear();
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
