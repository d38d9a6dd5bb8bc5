/*
 * Paints a rounded push button itself: a vertical gradient of the back colour, a glow of the glow
 * colour while hovered or pressed, a white highlight over the upper half and a darker outline,
 * then the icon and text centred together. The setters and the enter and leave events only store
 * state and call update(). paintEvent reads all of that state on the next repaint.
 */
#include "shell/GlassButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace telvoro {

GlassButton::GlassButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAttribute(Qt::WA_Hover);
}

void GlassButton::setBackColor(const QColor& c) {
    back_ = c;
    update();
}

void GlassButton::setGlowColor(const QColor& c) {
    glow_ = c;
    update();
}

void GlassButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void GlassButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void GlassButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the one-pixel antialiased outline lies on pixel centres inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, radius_, radius_);

    // A checked toggle button is drawn exactly like one held down.
    const bool pressed = isDown() || isChecked();
    const QColor base = isEnabled() ? back_ : back_.lighter(108);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    // Pressing flattens the top (5% lighter instead of 25%) and deepens the bottom (18% darker
    // instead of 8%), so the button looks pushed in.
    fill.setColorAt(0, base.lighter(pressed ? 105 : 125));
    fill.setColorAt(0.5, base);
    fill.setColorAt(1, base.darker(pressed ? 118 : 108));
    p.fillPath(shape, fill);
    if (isEnabled() && (hovered_ || pressed)) {
        // Centred on the bottom edge with a radius of 0.7 of the width, fading from alpha 140
        // (hovered) or 190 (pressed) to fully transparent.
        QRadialGradient glow(r.center().x(), r.bottom(), r.width() * 0.7);
        QColor g = glow_;
        g.setAlpha(pressed ? 190 : 140);
        glow.setColorAt(0, g);
        g.setAlpha(0);
        glow.setColorAt(1, g);
        p.fillPath(shape, glow);
    }
    // The glass highlight over the upper half.
    QPainterPath shine;
    // Cutting half the height off the bottom leaves the top half; the radius drops by one to
    // follow the one-pixel inset, never below 0.
    shine.addRoundedRect(r.adjusted(1, 1, -1, -r.height() / 2), std::max(radius_ - 1, 0),
                         std::max(radius_ - 1, 0));
    p.fillPath(shine, QColor(255, 255, 255, pressed ? 40 : 70));
    p.setPen(QPen(base.darker(140), 1));
    p.drawPath(shape);

    QRect content = rect().adjusted(4, 0, -4, 0);
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + 6;
        // Icon, a 6-pixel gap and the text are centred as one group. For example, a 100-pixel
        // button with a 16-pixel icon and 40-pixel text gives a content width of 92 and a group
        // width of 46, so left = 4 + (92 - 16 - 46) / 2 = 19. The text box then starts at 41 and
        // is 46 wide.
        const int left = content.left() + (content.width() - is.width() - textWidth) / 2;
        icon().paint(&p, QRect(QPoint(left, (height() - is.height()) / 2), is), Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        content.setLeft(left + is.width() + 6);
        content.setWidth(textWidth);
    }
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                         : palette().color(QPalette::Disabled, QPalette::ButtonText));
    p.setFont(font());
    p.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

} // namespace telvoro
