/*
 * Shows one ringing call as a frameless, always-on-top, partly transparent popup laid out at fixed
 * positions, with Answer and Hang buttons that run the actions its owner supplies. Answer runs
 * answerPressed at once, hides the window and starts a 500 ms timer; the timer's timeout runs
 * answer and deletes the window. A close deletes the window only while no answer is pending. Hang
 * runs hang and then closes. A press on the window body or on its labels drags the window, and the
 * "X" label closes it without acting on the call.
 */
#include "ui/calls/TfrmIncomingCall.h"

#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/NamedTimer.h"
#include "shell/ViewWidgets.h"
#include "ui/settings/LanguagePass.h"
#include "ui/view/TextLookup.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

// The static's initialiser runs only on the first call, so the resource bundle is registered once
// per process; Q_INIT_RESOURCE stays outside the namespace, as Qt requires.
static void initIncomingCallResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(telvoro);
        return true;
    }();
    Q_UNUSED(done);
}

namespace telvoro {
namespace {

constexpr int CornerEllipse = 16;
// 230 of 255, so the window is about 90 percent opaque.
constexpr double Opacity = 230.0 / 255.0;

QLabel* whiteLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    // Plain text, so a caller name that contains markup is shown literally.
    l->setTextFormat(Qt::PlainText);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    l->move(at);
    l->adjustSize();
    return l;
}

QLabel* picture(QWidget* parent, const char* name, const QString& resource, QRect at) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(at);
    l->setAlignment(Qt::AlignCenter);
    // The icon is rendered at the label's own size, so it is not scaled a second time.
    l->setPixmap(SvgIcon(resource).pixmap(at.size()));
    return l;
}

GlassButton* callButton(QWidget* parent, const char* name, const QString& text, QRect at,
                        const QColor& back, const QColor& glow) {
    auto* b = new GlassButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(at);
    b->setColors(back, glow);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, Qt::white);
    b->setPalette(pal);
    b->setCursor(HandCursor());
    return b;
}

} // namespace

TfrmIncomingCall::TfrmIncomingCall(Actions actions, QWidget* placeOn)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      actions_(std::move(actions)), placeOn_(placeOn) {
    initIncomingCallResources();
    setObjectName(QStringLiteral("frmIncomingCall"));
    setWindowTitle(QStringLiteral("Quandra Phone"));
    // A popup must not take the keyboard from whatever the user is typing into.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(ClientSize);
    setWindowOpacity(Opacity);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    QFont base = ProgramFont(QStringLiteral("Segoe UI"));
    base.setPixelSize(12);
    setFont(base);
    build();
}

TfrmIncomingCall::~TfrmIncomingCall() = default;

void TfrmIncomingCall::build() {
    // The separator first, so the labels above it take the clicks where they overlap.
    auto* separator = whiteLabel(this, "sLabel3", QString(), QPoint(8, 12));
    separator->setFixedWidth(380);
    // Fills 380 pixels with underscores; with an underscore advance of 7 pixels that makes 54
    // characters. std::max keeps the division defined when the font reports a zero advance.
    const int underscore = std::max(1, separator->fontMetrics().horizontalAdvance(u'_'));
    separator->setText(QString(380 / underscore, u'_'));

    auto* sound =
        picture(this, "imgSoundOn", QStringLiteral(":/icons/soundon.svg"), QRect(8, 4, 25, 23));
    auto* title = whiteLabel(this, "sLabel2", QStringLiteral("Quandra Phone"), QPoint(32, 4));
    auto* closer = whiteLabel(this, "sLabel1", QStringLiteral("X"), QPoint(375, 4));
    closer->setToolTip(QStringLiteral("Close"));
    closer->setAccessibleName(QStringLiteral("Close"));
    closer->setCursor(HandCursor());
    auto* image = picture(this, "AdvOfficeImage1", QStringLiteral(":/icons/incoming.svg"),
                          QRect(8, 44, 49, 69));

    lblMsg_ = whiteLabel(this, "lblMsg", QString(), QPoint(60, 49));
    lblMsg_->setFixedSize(317, 45);
    lblMsg_->setWordWrap(true);
    lblMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont msgFont = ProgramFont(QStringLiteral("Segoe UI"));
    msgFont.setPixelSize(17);
    lblMsg_->setFont(msgFont);

    btnAnswer_ = callButton(this, "btnAnswer", QStringLiteral("Answer"), QRect(80, 102, 113, 33),
                            QColor(0, 150, 0), QColor(40, 200, 40));
    btnHang_ = callButton(this, "btnHang", QStringLiteral("Hang"), QRect(208, 102, 113, 33),
                          QColor(200, 0, 0), QColor(255, 60, 60));
    connect(btnAnswer_, &QPushButton::clicked, this, &TfrmIncomingCall::btnAnswerClick);
    connect(btnHang_, &QPushButton::clicked, this, &TfrmIncomingCall::btnHangClick);

    timerAnswer_ = NamedTimer(this, "timerAnswer", 500);
    connect(timerAnswer_, &QTimer::timeout, this, &TfrmIncomingCall::timerAnswerTimer);

    // The filter makes a press on any of these children start a drag, and makes "X" act as a close
    // button.
    for (QWidget* w : {static_cast<QWidget*>(lblMsg_), static_cast<QWidget*>(sound),
                       static_cast<QWidget*>(title), static_cast<QWidget*>(separator),
                       static_cast<QWidget*>(image), static_cast<QWidget*>(closer)})
        w->installEventFilter(this);
}

void TfrmIncomingCall::setMessage(const QString& text) {
    lblMsg_->setText(text);
}

QString TfrmIncomingCall::message() const {
    return lblMsg_->text();
}

// Bottom-right corner, 40 pixels in from the right and 80 up from the bottom: on a 1920x1080
// screen at 0,0, a 400x150 window goes to (1480, 850).
QPoint TfrmIncomingCall::PlacementOn(const QRect& screen, const QSize& size) {
    return {screen.x() + screen.width() - size.width() - 40,
            screen.y() + screen.height() - size.height() - 80};
}

void TfrmIncomingCall::showEvent(QShowEvent* event) {
    // Uses the main window's screen when there is one, else the primary screen; with neither, the
    // window stays where it is.
    const QScreen* screen = placeOn_ ? placeOn_->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(PlacementOn(screen->geometry(), size()));
    // The language is applied on every show, so a language changed since construction is used.
    ApplyLanguage(CurrentLanguage(), this);
    QWidget::showEvent(event);
}

void TfrmIncomingCall::closeEvent(QCloseEvent* event) {
    event->accept();
    // Never shown again; an answer on its way still needs the timer.
    if (!timerAnswer_->isActive())
        deleteLater();
}

// The mask clips the window to the rounded outline so the corners show through; it is rebuilt on
// each resize. CornerEllipse 16 gives a radius of 8.
void TfrmIncomingCall::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), CornerEllipse / 2.0, CornerEllipse / 2.0);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void TfrmIncomingCall::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::black);
    // The half-pixel inset keeps the antialiased one-pixel outline inside the window's rectangle.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CornerEllipse / 2.0,
                      CornerEllipse / 2.0);
}

void TfrmIncomingCall::btnAnswerClick() {
    if (actions_.answerPressed)
        actions_.answerPressed();
    // The timer starts before close(), so closeEvent sees it active and leaves deletion to
    // timerAnswerTimer.
    timerAnswer_->start();
    close();
}

void TfrmIncomingCall::timerAnswerTimer() {
    // Stopped first so that answer runs once for this window.
    timerAnswer_->stop();
    if (actions_.answer)
        actions_.answer();
    deleteLater();
}

void TfrmIncomingCall::btnHangClick() {
    if (actions_.hang)
        actions_.hang();
    close();
}

void TfrmIncomingCall::beginDrag(const QPointF& globalPos) {
    // The window manager moves it where it can, as it would by a title bar; otherwise the
    // window follows the mouse by itself.
    if (windowHandle() && windowHandle()->startSystemMove()) {
        // No offset while the window manager moves the window, so mouse moves do not move it a
        // second time.
        dragOffset_.reset();
        return;
    }
    // The offset from the cursor to the window's top-left corner; mouse moves add it to the
    // cursor's position.
    dragOffset_ = pos() - globalPos.toPoint();
}

void TfrmIncomingCall::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        beginDrag(event->globalPosition());
    QWidget::mousePressEvent(event);
}

void TfrmIncomingCall::mouseMoveEvent(QMouseEvent* event) {
    if (dragOffset_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() + *dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void TfrmIncomingCall::mouseReleaseEvent(QMouseEvent* event) {
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

bool TfrmIncomingCall::eventFilter(QObject* watched, QEvent* event) {
    // The closer is recognised by the object name that build gives it.
    const bool closer = watched->objectName() == QLatin1String("sLabel1");
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!closer && e->button() == Qt::LeftButton)
            beginDrag(e->globalPosition());
        return true; // a press on "X" waits for its release; it never drags
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragOffset_ && (e->buttons() & Qt::LeftButton))
            move(e->globalPosition().toPoint() + *dragOffset_);
        // Moves are taken here so the labels never act on them.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        dragOffset_.reset();
        // Only a release inside "X" closes; releasing elsewhere after pressing it does nothing.
        if (closer && e->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(e->position().toPoint())) {
            close(); // the call keeps ringing
        }
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace telvoro
