#pragma once
// Where the captions of the program's controls are painted, measured with the fonts they use:
// shared by the tests that check that texts fit their controls.
#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

namespace telvoro::test {

// Where a caption may be painted and where it is painted, in its control's coordinates:
// `drawn` spans the text's advance, `ink` its visible pixels.
struct Caption {
    QRect area;
    QRect drawn;
    QRect ink;
};

// The visible pixels of `text` drawn with its baseline's start at `origin`.
inline QRect inkAt(const QFontMetrics& fm, const QString& text, QPoint origin) {
    QString visible = text;
    while (!visible.isEmpty() && visible.back().isSpace())
        visible.chop(1);
    return fm.tightBoundingRect(visible).translated(origin);
}

// A caption drawn from `left`, centred vertically in `box`: its advance, as high as its ink.
inline Caption inkOf(const QFont& font, const QString& text, int left, const QRect& box) {
    const QFontMetrics fm(font);
    const int baseline = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
    const QRect ink = inkAt(fm, text, {left, baseline});
    return {box, QRect(left, ink.top(), fm.horizontalAdvance(text), ink.height()), ink};
}

// What a field draws from `left`, centred vertically in `box`: its advance, as high as the
// font's line, since the user may type any letter.
inline Caption lineOf(const QFont& font, const QString& text, int left, const QRect& box) {
    const QFontMetrics fm(font);
    const int top = box.top() + (box.height() - fm.height() + 1) / 2;
    const QRect ink = inkAt(fm, text, {left, top + fm.ascent()});
    return {box, QRect(left, top, fm.horizontalAdvance(text), fm.height()), ink};
}

inline int centred(const QRect& area, int width) {
    return area.left() + (area.width() - width) / 2;
}

inline Caption glassCaption(GlassButton* b) {
    const QRect area = b->rect().adjusted(4, 0, -4, 0);
    const int advance = b->fontMetrics().horizontalAdvance(b->text());
    if (b->icon().isNull()) {
        Caption c = inkOf(b->font(), b->text(), centred(area, advance), b->rect());
        c.area = area;
        return c;
    }
    // Icon, a 6 px gap and the text in a box 6 px wider than the text, centred together.
    const QSize is = b->iconSize();
    const int left = centred(area, is.width() + advance + 12);
    const QRect icon(QPoint(left, (b->height() - is.height()) / 2), is);
    const Caption text = inkOf(b->font(), b->text(), left + is.width() + 9, b->rect());
    return {area, icon.united(text.drawn), icon.united(text.ink)};
}

inline Caption checkBoxCaption(QCheckBox* c) {
    QStyleOptionButton opt;
    opt.initFrom(c);
    opt.text = c->text();
    const QRect area = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c);
    return inkOf(c->font(), c->text(), area.left(), area);
}

// `text` as the field shows it, a placeholder say (the field may hold another text now).
inline Caption fieldCaption(QLineEdit* e, const QString& text) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth =
        e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    QRect area = e->style()
                     ->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                     .marginsRemoved(e->textMargins())
                     .adjusted(2, 0, -2, 0); // the field's own margin each side
    // A sibling stacked over the field's right part hides the text there.
    QWidget* parent = e->parentWidget();
    bool above = false;
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == e)
            above = true;
        else if (above && w && !w->isHidden() && w->geometry().intersects(e->geometry()))
            area.setRight(qMin(area.right(), w->x() - e->x() - 1));
    }
    return lineOf(e->font(), text, area.left(), area);
}

inline Caption labelCaption(QLabel* l) {
    const QString shown =
        qobject_cast<ElidedLabel*>(l) ? static_cast<ElidedLabel*>(l)->shownText() : l->text();
    const QRect area = l->contentsRect();
    const int advance = l->fontMetrics().horizontalAdvance(shown);
    const int left = (l->alignment() & Qt::AlignHCenter) ? centred(area, advance) : area.left();
    return inkOf(l->font(), shown, left, area);
}

inline QString show(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace telvoro::test
