#include "ui/contacts/AutofillView.h"

#include "data/RowSet.h"
#include "shell/Fonts.h"
#include "shell/LanguageKind.h"
#include "shell/ViewWidgets.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <numeric>

namespace telvoro {
namespace {

const QColor RowColour = Qt::white;
const QColor HoverColour{0xD2, 0xF0, 0xFF};
const QColor TextColour{0x16, 0x16, 0x16};
// The panel around the rows and the margin kept to the window's edges.
constexpr int Frame = 4;
constexpr int WindowMargin = 3;
// Rows whose estimated width comes near the widest are measured exactly.
constexpr int MeasuredExactly = 16;

void paintRow(QWidget* row, const QColor& colour) {
    QPalette p = row->palette();
    p.setColor(QPalette::Window, colour);
    row->setPalette(p);
}

// One row: its text, and a cover over it that takes the clicks and lights the row while the
// mouse is over it.
class AutofillRow : public QWidget {
public:
    AutofillRow(QWidget* parent, const QFont& font) : QWidget(parent) {
        setObjectName(QStringLiteral("autofillRow"));
        setAutoFillBackground(true);
        paintRow(this, RowColour);
        label_ = new ElidedLabel(this);
        label_->setObjectName(QStringLiteral("lblAutofill"));
        label_->setTextFormat(Qt::PlainText);
        label_->setFont(font);
        label_->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(TextColour.name()));
        label_->move(6, 5);
        cover_ = new ClickArea(this);
        cover_->setObjectName(QStringLiteral("imgCover_B"));
        cover_->setCursor(HandCursor());
        cover_->setMouseTracking(true);
        cover_->installEventFilter(this);
    }

    ClickArea* cover() const { return cover_; }

    void bind(const QString& text, int top, int width) {
        setGeometry(0, top, width, AutofillView::RowHeight);
        label_->setText(text);
        label_->resize(width - 6, label_->sizeHint().height());
        cover_->setGeometry(0, 0, width, AutofillView::RowHeight);
        setHover(cover_->underMouse());
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == cover_ &&
            (type == QEvent::Enter || type == QEvent::MouseMove || type == QEvent::Leave))
            setHover(type != QEvent::Leave); // imgCover_BMouseMove / MouseLeave
        return QWidget::eventFilter(watched, event);
    }

private:
    void setHover(bool on) { paintRow(this, on ? HoverColour : RowColour); }

    QLabel* label_;
    ClickArea* cover_;
};

} // namespace

// A click on a row closes the drop-down at once, so the second click of a double-click
// would press whatever lay beneath it (Call, a dial key). Armed by that click, this takes
// the rest of the double-click away from every widget; any other press ends its watch.
class SecondClickGuard : public QObject {
public:
    using QObject::QObject;

    void arm() {
        if (!armed_)
            qApp->installEventFilter(this);
        armed_ = true;
        swallowing_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonDblClick:
            swallowing_ = true;
            return true;
        case QEvent::MouseButtonRelease:
            if (!swallowing_)
                return false;
            disarm();
            return true;
        case QEvent::MouseButtonPress:
            disarm();
            return false;
        default:
            return false;
        }
    }

private:
    void disarm() {
        qApp->removeEventFilter(this);
        armed_ = false;
        swallowing_ = false;
    }

    bool armed_ = false;
    bool swallowing_ = false;
};

AutofillView::AutofillView(QWidget* pnAutofill, QTimer* timerAutofill, const RowSet& PBK,
                           Hooks hooks, QObject* parent)
    : QObject(parent), pnAutofill_(pnAutofill), timerAutofill_(timerAutofill), PBK_(PBK),
      hooks_(std::move(hooks)), secondClickGuard_(new SecondClickGuard(this)),
      rowFont_(ProgramFont(QStringLiteral("Segoe UI"))) {
    rowFont_.setPointSize(9);
    pnAutofill_B_ = new QScrollArea(pnAutofill_);
    pnAutofill_B_->setObjectName(QStringLiteral("pnAutofill_B"));
    pnAutofill_B_->setFrameShape(QFrame::NoFrame);
    pnAutofill_B_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pnAutofill_B_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pnAutofill_B_->setWidgetResizable(false);
    pnAutofill_B_->setFocusPolicy(Qt::NoFocus);
    rowsHost_ = new QWidget;
    rowsHost_->setObjectName(QStringLiteral("autofillRows"));
    rowsHost_->setAutoFillBackground(true);
    paintRow(rowsHost_, RowColour);
    pnAutofill_B_->setWidget(rowsHost_);
    pnAutofill_B_->viewport()->setAutoFillBackground(false);
    LanguageKind::Mark(pnAutofill_B_, LanguageKind::Rows);
    connect(pnAutofill_B_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { bindVisibleRows(); });
    connect(timerAutofill_, &QTimer::timeout, this, &AutofillView::timerAutofillTimer);
}

void AutofillView::timerAutofillTimer() {
    BuildAutofill();
    timerAutofill_->stop();
}

void AutofillView::clearRows() {
    rows_.clear();
    widest_ = 0;
    pnAutofill_->hide();
    pnAutofill_->resize(4, 8);
    pnAutofill_B_->setGeometry(Frame, Frame, 0, 0);
    widgets_.layOut(0, 0);
}

void AutofillView::BuildAutofill() {
    clearRows();
    // An empty field offers nothing: the timer may fire after the text was cleared.
    const QString typed = hooks_.typedText();
    const QVector<ContactSearch::Suggestion> found = ContactSearch::Suggestions(PBK_, typed);
    rows_.reserve(found.size());
    for (const ContactSearch::Suggestion& s : found)
        AddAutofillRow(s.text, s.number);
    if (rows_.isEmpty())
        return;
    // The widest rows by estimate are measured exactly, so no text is cut short by kerning.
    QVector<int> order(rowCount());
    std::iota(order.begin(), order.end(), 0);
    const int exact = std::min<int>(MeasuredExactly, rowCount());
    std::partial_sort(order.begin(), order.begin() + exact, order.end(),
                      [this](int a, int b) { return rows_[a].width > rows_[b].width; });
    const QFontMetrics fm(rowFont_);
    widest_ = 0;
    for (int i = 0; i < exact; ++i) {
        Row& r = rows_[order[i]];
        r.width = fm.horizontalAdvance(r.suggestion.text) + 16;
        widest_ = std::max(widest_, r.width);
    }
    layOut();
    pnAutofill_->show();
    pnAutofill_->raise();
}

int AutofillView::textWidth(const QString& text) {
    int width = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < latinAdvances_.size()) {
            int& advance = latinAdvances_[u];
            if (advance < 0)
                advance = QFontMetrics(rowFont_).horizontalAdvance(c);
            width += advance;
            continue;
        }
        auto known = advances_.constFind(u);
        if (known == advances_.constEnd())
            known = advances_.insert(u, QFontMetrics(rowFont_).horizontalAdvance(c));
        width += *known;
    }
    return width;
}

void AutofillView::AddAutofillRow(const QString& text, const QString& number) {
    const int width = textWidth(text) + 16;
    rows_.append({{text, number}, width});
    widgets_.inserted(0, 1);
    // The panel grows by a row; the rows' panel keeps inside its frame.
    pnAutofill_->resize(pnAutofill_->width(), pnAutofill_->height() + RowHeight);
    if (width > widest_) {
        widest_ = width;
        pnAutofill_->resize(width + Frame, pnAutofill_->height());
    }
}

const ContactSearch::Suggestion& AutofillView::row(int index) const {
    return rows_[walkIndex(index)].suggestion;
}

int AutofillView::rowWidth(int index) const {
    return QFontMetrics(rowFont_).horizontalAdvance(row(index).text) + 16;
}

void AutofillView::layOut() {
    const QWidget* window = pnAutofill_->parentWidget();
    const int maxWidth = window->width() - pnAutofill_->x() - WindowMargin;
    const int maxHeight = window->height() - pnAutofill_->y() - WindowMargin;
    const int rowsHeight = rowCount() * RowHeight;
    // The frame around the rows: 4 pixels on every side.
    const int height = std::min(rowsHeight + 2 * Frame, maxHeight);
    const int viewHeight = height - 2 * Frame;
    const bool scrolls = rowsHeight > viewHeight;
    const int bar = scrolls ? pnAutofill_B_->verticalScrollBar()->sizeHint().width() : 0;
    const int width = std::min(widest_ + Frame + bar, maxWidth);
    pnAutofill_->resize(width, height);
    pnAutofill_B_->setGeometry(Frame, Frame, width - 2 * Frame, viewHeight);
    // The rows keep their own widths (the frame clips the widest by 4) unless the window is
    // too narrow for them: then they are cut to what is in sight and their texts elided.
    const bool cut = widest_ + Frame + bar > maxWidth;
    rowsHost_->resize(cut ? width - 2 * Frame - bar : widest_, rowsHeight);
    pnAutofill_B_->verticalScrollBar()->setValue(0);
    bindVisibleRows();
}

QWidget* AutofillView::makeRow() {
    auto* row = new AutofillRow(rowsHost_, rowFont_);
    connect(row->cover(), &ClickArea::clicked, this, [this, row] {
        const int index = widgets_.indexOf(row);
        if (index < 0)
            return;
        secondClickGuard_->arm();
        imgCover_BClick(index);
    });
    return row;
}

void AutofillView::bindRow(QWidget* row, int index) {
    // The rows in sight are measured exactly; the others were only estimated.
    const int width = std::min(rowWidth(index), rowsHost_->width());
    static_cast<AutofillRow*>(row)->bind(rows_[walkIndex(index)].suggestion.text, rowTop(index),
                                         width);
}

void AutofillView::bindVisibleRows() {
    if (rows_.isEmpty())
        return;
    const int top = pnAutofill_B_->verticalScrollBar()->value();
    // The rows' panel's own height: while the drop-down is hidden its viewport still has the
    // height of the previous list (a hidden widget gets its resize only when shown).
    const int viewHeight = pnAutofill_B_->height() - 2 * pnAutofill_B_->frameWidth();
    widgets_.layOut(top, top + viewHeight);
}

QWidget* AutofillView::widgetFor(int index) {
    if (index < 0 || index >= rowCount())
        return nullptr;
    pnAutofill_B_->ensureVisible(0, index * RowHeight + RowHeight / 2, 0, RowHeight / 2);
    bindVisibleRows();
    return widgets_.bind(index);
}

void AutofillView::imgCover_BClick(int index) {
    const QString number = row(index).number;
    pnAutofill_->hide();
    hooks_.fillNumber(number);
}

} // namespace telvoro
