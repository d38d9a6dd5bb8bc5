/*
 * Three custom-painted widgets for the settings window. SidePager owns a QStackedWidget and keeps
 * a caption list parallel to its pages. It paints a fixed-width tab column at the left, switches
 * pages on clicks there, and relays the stack's currentChanged as its own signal. OnOffSwitch is a
 * checkable button drawn as a rounded track with a knob and an On or Off caption. RoundGroupBox
 * draws a rounded frame with its title set into the top border.
 */
#include "ui/settings/SettingsWidgets.h"

#include "shell/Fonts.h"
#include "shell/ViewWidgets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>

namespace telvoro {

// The stack is a child positioned by resizeEvent; its currentChanged is relayed unchanged, so
// listeners see index changes from tab clicks and from setCurrentIndex alike.
SidePager::SidePager(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
    connect(stack_, &QStackedWidget::currentChanged, this, &SidePager::currentChanged);
}

// Adding through here keeps captions_ index-aligned with the stack's widgets, which paintEvent
// relies on when it reads captions_[i] for each of count() pages. The page starts without a parent
// until addWidget reparents it, and its white filled background matches the selected tab.
QWidget* SidePager::addPage(const QString& name, const QString& caption) {
    auto* page = new QWidget;
    page->setObjectName(name);
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    stack_->addWidget(page);
    captions_.append(caption);
    update();
    return page;
}

int SidePager::count() const {
    return stack_->count();
}

QWidget* SidePager::page(int index) const {
    return stack_->widget(index);
}

int SidePager::currentIndex() const {
    return stack_->currentIndex();
}

void SidePager::setCurrentIndex(int index) {
    stack_->setCurrentIndex(index);
    update();
}

void SidePager::setTabCaption(int index, const QString& caption) {
    // index must name an existing tab.
    captions_[index] = caption;
    update();
}

QRect SidePager::tabRect(int index) const {
    // Tabs stack from y = 2 downward with no gap: tab 2 covers x 0–127, y 122–181.
    return {0, 2 + index * TabHeight, TabWidth, TabHeight};
}

QRect SidePager::tabCaptionRect(int index) const {
    return tabRect(index).adjusted(4, 0, -4, 0);
}

// The stack starts right of the 128-px tab column and its 1-px divider: a 606×393 pager gives
// pages at (129, 2), sized 477×389.
void SidePager::resizeEvent(QResizeEvent*) {
    // The pages keep 2 pixels of the pager's frame at the top and the bottom.
    stack_->setGeometry(TabWidth + 1, 2, width() - TabWidth - 1, height() - 4);
}

// Only presses inside a tab are consumed; presses anywhere else go to QWidget's own handling.
void SidePager::mousePressEvent(QMouseEvent* event) {
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void SidePager::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Fills the tab column plus the divider's pixel; the area to the right belongs to the stack
    // widget.
    p.fillRect(QRect(0, 0, TabWidth + 1, height()), QColor(244, 248, 252));
    p.setFont(OfficePager::tabFont());
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        if (i == currentIndex()) {
            QPainterPath path;
            // The half-pixel offsets keep antialiased edges sharp, and the right side is pushed 4
            // px past the tab so its rounded corners fall under the pages area.
            path.addRoundedRect(QRectF(r).adjusted(3.5, 3.5, 4, -3.5), 5, 5);
            p.fillPath(path, Qt::white);
            p.setPen(QColor(0, 128, 192));
            p.drawLine(r.left() + 3, r.top() + 8, r.left() + 3, r.bottom() - 8);
        }
        p.setPen(QColor(0, 128, 192));
        p.drawText(tabCaptionRect(i), Qt::AlignCenter, captions_[i]);
    }
    p.setPen(QColor(220, 228, 236));
    p.drawLine(TabWidth, 0, TabWidth, height());
}

OnOffSwitch::OnOffSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(HandCursor());
    setAccessibleName(QStringLiteral("Auto answering"));
}

QString OnOffSwitch::stateText() const {
    return isChecked() ? QStringLiteral("On") : QStringLiteral("Off");
}

void OnOffSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    p.fillPath(trackPath, isChecked() ? QColor(0, 128, 192) : QColor(200, 200, 200));
    // The knob sits on the side of the state, the caption on the other.
    const qreal knob = track.height() - 6;
    // Knob diameter is track height minus 6, inset 3 px: at the 80×30 size hint the track is 29
    // high and the knob 23, at x 53.5 when checked and x 3.5 when not.
    const QRectF knobRect(isChecked() ? track.right() - 3 - knob : track.left() + 3,
                          track.top() + 3, knob, knob);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(knobRect);
    QFont f = ProgramFont(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(isChecked() ? Qt::white : QColor(80, 80, 80));
    // The caption fills the space beside the knob, less a 6-px margin; at 80×30 both states give a
    // 47-px-wide box, starting at x 6.5 when checked or x 26.5 when unchecked.
    const QRectF textRect = isChecked()
                                ? QRectF(track.left() + 6, track.top(),
                                         knobRect.left() - track.left() - 6, track.height())
                                : QRectF(knobRect.right(), track.top(),
                                         track.right() - knobRect.right() - 6, track.height());
    p.drawText(textRect, Qt::AlignCenter, stateText());
    if (hasFocus()) {
        p.setPen(QPen(QColor(0, 64, 128), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

RoundGroupBox::RoundGroupBox(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
    QFont f = ProgramFont(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    setFont(f);
}

void RoundGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    // The frame starts half a text line down, so the border runs through the middle of the title.
    const int top = fm.height() / 2;
    p.setPen(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, top + 0.5, -0.5, -0.5), 6, 6);
    const int textWidth = fm.horizontalAdvance(title_);
    const QRect caption(10, 0, textWidth + 8, fm.height());
    // Filling the caption rectangle with white erases the border behind the title, leaving 4 px on
    // each side of the text; this relies on the box sitting on a white background.
    p.fillRect(caption, Qt::white);
    p.setPen(QColor(56, 56, 56));
    p.drawText(caption, Qt::AlignCenter, title_);
}

} // namespace telvoro
