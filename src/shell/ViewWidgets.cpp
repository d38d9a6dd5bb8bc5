/*
 * Supplies the shared pieces the views are built from: helpers for tooltips, field colours and SVG
 * pictures, and small widgets that paint themselves. The pager keeps captions, icons and
 * visibility in lists parallel to its page stack, all indexed by page number. It lays tabs out by
 * counting only the visible tabs before each one, so hiding a tab shifts every later tab left.
 * SvgIcon and HandCursor keep function statics, so their objects are made on first use and shared
 * for the rest of the run.
 */
#include "shell/ViewWidgets.h"

#include "shell/Fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QtMath>
#include <algorithm>

namespace telvoro {

QString PlainToolTip(const QString& text) {
    // Text Qt would take for plain is returned as it is; otherwise escaping turns markup into
    // literal characters, and the pre white-space keeps spaces and line breaks as written.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

void SetFieldColours(QLineEdit* field, const QColor& base, const QColor& text) {
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, base);
    pal.setColor(QPalette::Text, text);
    field->setPalette(pal);
}

void SetFieldTextColour(QLineEdit* field, const QColor& text) {
    SetFieldColours(field, field->palette().color(QPalette::Base), text);
}

QPixmap SvgPixmap(const QString& resource, const QSize& size, qreal ratio) {
    QSvgRenderer renderer(resource);
    QSize fitted = renderer.defaultSize();
    fitted.scale(size, Qt::KeepAspectRatio);
    // Sized in device pixels: at ratio 2, a 32×32 fit gives a 64×64 pixmap, which
    // setDevicePixelRatio then reports as 32×32 to layouts.
    QPixmap pixmap(fitted * ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    renderer.render(&p);
    p.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

const QCursor& HandCursor() {
    // Built once, on the first call, at the application's device pixel ratio of that moment; a
    // later change of ratio does not redraw it.
    static const QCursor cursor(
        SvgPixmap(QStringLiteral(":/icons/cllink.svg"), QSize(32, 32), qApp->devicePixelRatio()),
        10, 3);
    return cursor;
}

const QIcon& SvgIcon(const QString& resource) {
    // Never freed: an icon engine must not outlive the plugin that made it at exit.
    static auto* icons = new QHash<QString, QIcon>;
    auto it = icons->find(resource);
    if (it == icons->end())
        it = icons->insert(resource, QIcon(resource));
    return *it;
}

namespace {

// Watches one widget for its first Show event and deletes itself afterwards; as the widget's child
// it also goes with the widget if that never shows.
class FirstShowFilter : public QObject {
public:
    FirstShowFilter(QWidget* widget, std::function<void()> action)
        : QObject(widget), action_(std::move(action)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // Removed before the action runs, so no later Show reaches it while deletion is still
            // pending.
            watched->removeEventFilter(this);
            action_();
            deleteLater();
        }
        // Returning false lets the widget handle the Show event as usual.
        return false;
    }

private:
    std::function<void()> action_;
};

} // namespace

void WidenToText(QAbstractButton* box) {
    const int needed = box->sizeHint().width();
    if (needed > box->width())
        box->resize(needed, box->height());
}

void OnFirstShow(QWidget* widget, std::function<void()> action) {
    // Already visible: the Show has passed, so the action runs at once, synchronously.
    if (widget->isVisible())
        action();
    else
        new FirstShowFilter(widget, std::move(action));
}

QString ElidedLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // When the text fits unchanged, QLabel paints it as usual; only a cut text is drawn here, with
    // the label's alignment, palette and role.
    if (shown == text())
        return QLabel::paintEvent(event);
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

void FitAccountLine(ElidedLabel* name, ElidedLabel* credit) {
    // The gap between the name and the credit as the layout first gives them.
    constexpr int gap = 15;
    const int right = credit->x() + credit->width();
    const QSize creditSize = credit->sizeHint();
    // The credit takes its preferred width, capped at the span from the name's left edge to its
    // own right edge: right 300, name at x 20, hint 320 gives width 280 and x 20.
    const int creditWidth = qMin(creditSize.width(), right - name->x());
    credit->setGeometry(right - creditWidth, credit->y(), creditWidth, creditSize.height());

    const QSize nameSize = name->sizeHint();
    // The name's room stops gap pixels before the credit: credit at x 200, name at x 20 gives room
    // 165, so a name hint of 180 is cut to 165 and gets its whole text as tooltip; qMax keeps room
    // at 0 when the credit reaches past the name.
    const int room = qMax(0, credit->x() - gap - name->x());
    name->resize(qMin(nameSize.width(), room), nameSize.height());
    name->setToolTip(nameSize.width() > room ? PlainToolTip(name->text()) : QString());
}

RoundedBox::RoundedBox(const QColor& fill, const QColor& border, int radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border_, 1));
    p.setBrush(fill_);
    // The half-pixel inset puts the 1-pixel border on pixel centres, so the antialiased stroke is
    // not clipped by the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

ClickArea::ClickArea(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QString ClickArea::hintAt(const QPoint& pos) const {
    // Its own tooltip wins; with no parent there are no siblings to look under.
    if (!toolTip().isEmpty() || !parentWidget())
        return toolTip();
    // Siblings come in stacking order: those before this area lie under it.
    const QPoint inParent = mapToParent(pos);
    QString hint;
    // Later siblings overwrite hint, so the topmost visible sibling under the point, still below
    // this area, supplies it.
    for (QObject* child : parentWidget()->children()) {
        if (child == this)
            break;
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isVisible() && w->geometry().contains(inParent) && !w->toolTip().isEmpty())
            hint = w->toolTip();
    }
    return hint;
}

bool ClickArea::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString hint = hintAt(help->pos());
    // Nothing to show: an open tooltip is hidden and the event ignored; returning true in both
    // cases keeps QWidget's own tooltip handling out.
    if (hint.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), hint, this);
    }
    return true;
}

void ClickArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit pressed();
    // Accepted for every button, so a press never propagates to the parent.
    event->accept();
}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
    // The release must fall inside the area, so dragging off before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

WaitAnimation::WaitAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Twelve steps at 80 ms make one full turn about every 0.96 s.
        step_ = (step_ + 1) % 12;
        update();
    });
}

bool WaitAnimation::running() const {
    return timer_->isActive();
}

// The timer runs only while the widget is shown.
void WaitAnimation::showEvent(QShowEvent*) {
    timer_->start();
}

void WaitAnimation::hideEvent(QHideEvent*) {
    timer_->stop();
}

void WaitAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = qMin(width(), height()) * 0.38;
    for (int i = 0; i < 12; ++i) {
        // Dot 0 sits at the top (−90°), each next one 30° further clockwise, since screen y grows
        // downward.
        const qreal angle = qDegreesToRadians(i * 30.0 - 90.0);
        // Age is how many steps ago the head passed dot i: with step_ 3, dot 3 has age 0 (opaque,
        // radius 5.5), and dot 4 age 11 (alpha 2/13, radius 2.2).
        const int age = (step_ - i + 12) % 12;
        QColor c(0, 128, 192);
        c.setAlphaF(1.0 - age / 13.0);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QPointF dot(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        p.drawEllipse(dot, 5.5 - age * 0.3, 5.5 - age * 0.3);
    }
}

OfficePager::OfficePager(QWidget* parent) : QWidget(parent), stack_(new QStackedWidget(this)) {
    setAttribute(Qt::WA_StyledBackground);
    connect(stack_, &QStackedWidget::currentChanged, this, &OfficePager::currentChanged);
}

QWidget* OfficePager::addPage(const QString& name, const QString& caption,
                              const QString& iconPath) {
    auto* page = new QWidget;
    page->setObjectName(name);
    stack_->addWidget(page);
    captions_.append(caption);
    icons_.append(SvgIcon(iconPath));
    // Every new tab starts visible; captions_, icons_ and visible_ grow together so one index
    // names the same page in each.
    visible_.append(true);
    update();
    return page;
}

void OfficePager::setTabVisible(int index, bool visible) {
    // Index must name an existing page; visible_ is indexed directly.
    visible_[index] = visible;
    update();
}

int OfficePager::currentIndex() const {
    return stack_->currentIndex();
}

void OfficePager::setCurrentIndex(int index) {
    stack_->setCurrentIndex(index);
    update();
}

QWidget* OfficePager::page(int index) const {
    return stack_->widget(index);
}

int OfficePager::count() const {
    return stack_->count();
}

void OfficePager::setTabCaption(int index, const QString& caption) {
    captions_[index] = caption;
    update();
}

void OfficePager::resizeEvent(QResizeEvent*) {
    stack_->setGeometry(0, TabHeight, width(), height() - TabHeight);
}

QRect OfficePager::tabRect(int visibleIndex) const {
    // Tabs start 2 px from the left, 98 wide with 6 px between: visible slot 2 spans x 210 to 307.
    return {2 + visibleIndex * (TabWidth + 6), 0, TabWidth, TabHeight};
}

QRect OfficePager::tabCaptionRect(int index) const {
    // The slot is the count of visible tabs before index, so with tab 1 hidden, tab 2 is drawn in
    // slot 1.
    const int shown =
        static_cast<int>(std::count(visible_.begin(), visible_.begin() + index, true));
    const QRect r = tabRect(shown);
    return {r.left(), r.top() + 34, r.width(), 18};
}

QFont OfficePager::tabFont() {
    QFont f = ProgramFont(QStringLiteral("Tahoma"));
    f.setPixelSize(12);
    return f;
}

int OfficePager::tabAt(const QPoint& pos) const {
    int shown = 0;
    for (int i = 0; i < captions_.size(); ++i) {
        if (!visible_[i])
            continue;
        // Walks the same visible order as painting, but returns the page index, not the slot.
        if (tabRect(shown++).contains(pos))
            return i;
    }
    return -1;
}

void OfficePager::mousePressEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    if (index < 0)
        return QWidget::mousePressEvent(event);
    // tabClicked is emitted before the switch, even for the tab already current; currentChanged
    // comes from the stack.
    emit tabClicked(index);
    setCurrentIndex(index);
}

void OfficePager::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, width(), TabHeight), Qt::white);
    p.setFont(tabFont());
    int shown = 0;
    for (int i = 0; i < captions_.size(); ++i) {
        if (!visible_[i])
            continue;
        const QRect r = tabRect(shown++);
        if (i == currentIndex()) {
            QPainterPath path;
            // The highlight starts 4 px down and runs 4 px past the tab's bottom, leaving its
            // lower rounded corners outside the tab's rect.
            path.addRoundedRect(QRectF(r).adjusted(0.5, 4.5, -0.5, 4), 5, 5);
            p.fillPath(path, QColor(230, 242, 252));
            p.setPen(QColor(0, 128, 192));
            p.drawLine(r.left() + 4, r.bottom(), r.right() - 4, r.bottom());
        }
        icons_[i].paint(&p, QRect(r.center().x() - 12, r.top() + 8, 24, 24));
        p.setPen(QColor(0, 128, 192));
        p.drawText(tabCaptionRect(i), Qt::AlignCenter, captions_[i]);
    }
    p.setPen(QColor(220, 228, 236));
    p.drawLine(0, TabHeight - 1, width(), TabHeight - 1);
}

} // namespace telvoro
