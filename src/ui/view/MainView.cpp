/*
 * Builds the widget tree of the program's one window: a sign-in panel with its waiting panel and
 * language menu, and a phone panel holding an account bar, a pager of four pages (dial pad, a
 * hidden SMS page, contacts, history), a tool row, a status bar, hidden overlays and a user menu.
 * Small helpers make each kind of widget with fixed geometry, a pixel-sized font and palette
 * colours. The builders store every widget the rest of the program uses into the MainView passed
 * by reference. Order matters: each builder expects the parents made by the one before it, and the
 * phone view is stacked under the sign-in panel when that panel exists.
 */
#include "ui/view/MainView.h"

#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/LanguageKind.h"
#include "shell/ViewWidgets.h"
#include "ui/view/TextLookup.h"

#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStatusBar>

namespace telvoro {
namespace {

// Pixel sizes rather than point sizes, so the text keeps the size the fixed geometries below were
// laid out for; the family defaults to Segoe UI and goes through ProgramFont before the size and
// weight are set.
QFont font(int pixels, const QString& family = QStringLiteral("Segoe UI"), bool bold = false) {
    QFont f = ProgramFont(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A palette, not a style sheet: a style sheet makes a style of its own for each widget.
void setTextColour(QWidget* w, QPalette::ColorRole role, const QColor& c) {
    // Copies the widget's palette, changes one role and sets it back, so every other role keeps
    // what the widget already had.
    QPalette pal = w->palette();
    pal.setColor(role, c);
    w->setPalette(pal);
}

// Returns the same pointer, so a new widget can be named inside the expression that creates it.
QWidget* named(QWidget* w, const QString& name) {
    w->setObjectName(name);
    return w;
}

// Labels show outside text now and then, so they never interpret markup.
template <class Label = QLabel>
Label* label(QWidget* parent, const QString& name, const QString& text, QPoint at, const QFont& f,
             const QColor& c) {
    // The Label parameter lets the same helper make an ElidedLabel; any type used here must take
    // (text, parent) in its constructor.
    auto* l = new Label(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(f);
    // A palette, not a style sheet: a style sheet per label costs a style of its own each.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
    l->move(at);
    // For example, buildTopBar resizes lblName to 211 by 23 right after creating it, which sets
    // Qt::WA_Resized, so this callback leaves that size alone instead of fitting the label to its
    // empty text.
    OnFirstShow(l, [l] {
        // Only when nobody gave the label a size of its own meanwhile.
        if (!l->testAttribute(Qt::WA_Resized))
            l->adjustSize();
    });
    return l;
}

// The SVG is rendered inside the OnFirstShow callback, from the label's size and device pixel
// ratio at that time, so a geometry changed before then still counts; scaled contents stretch the
// pixmap if the label is resized later. Mouse events pass through to whatever lies beneath, so a
// picture meant to be clicked must turn that attribute off again, as CButton, CButtonSrch and the
// clearImages do.
QLabel* picture(QWidget* parent, const QString& resource, const QRect& r) {
    auto* l = new QLabel(parent);
    l->setGeometry(r);
    OnFirstShow(
        l, [l, resource] { l->setPixmap(SvgPixmap(resource, l->size(), l->devicePixelRatioF())); });
    l->setScaledContents(true);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Auto-fill with a white Window role makes the panel paint its own background; without it, a plain
// child QWidget lets its parent show through.
QWidget* whitePanel(QWidget* parent, const QString& name, const QRect& r) {
    auto* w = named(new QWidget(parent), name);
    w->setGeometry(r);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
    return w;
}

// Each glass button gets the hand cursor and both colours here; callers pass the same colour twice
// when a button has no separate glow, as Sign in, Call and Hang do.
GlassButton* glass(QWidget* parent, const QString& name, const QString& text, const QRect& r,
                   const QColor& back, const QColor& glow) {
    auto* b = new GlassButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(r);
    b->setColors(back, glow);
    b->setCursor(HandCursor());
    return b;
}

// The sign-in view's lower part, a sky fading into the sea. Painted rather than kept as a
// picture: at this size a picture holds most of the view's own memory.
class LoginBackdrop : public QWidget {
public:
    // Clicks fall through to the sign-in panel beneath, so the backdrop never takes input.
    explicit LoginBackdrop(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient follows the widget's own height: white at the top, pale blue 55 % of the
        // way down, deep blue at the bottom.
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, Qt::white);
        sky.setColorAt(0.55, QColor(0xd6, 0xeb, 0xfb));
        sky.setColorAt(1, QColor(0x00, 0x80, 0xc0));
        p.fillRect(rect(), sky);
        // Drawn on a 644 by 291 grid, stretched to the widget.
        p.scale(width() / 644.0, height() / 291.0);
        // After the scale, a grid point (x, y) lands at (x * width / 644, y * height / 291); at
        // the 644 by 291 size buildLogin gives, the factor is 1. The path starts at y 250 on the
        // left, curves to y 215 at the right edge and closes along the bottom, so the darker fill
        // covers the band under a wavy line.
        QPainterPath sea(QPointF(0, 250));
        sea.cubicTo(160, 200, 330, 280, 644, 215);
        sea.lineTo(644, 291);
        sea.lineTo(0, 291);
        sea.closeSubpath();
        p.fillPath(sea, QColor(0x00, 0x6d, 0xa3));
    }
};

// The content panel is created without a parent and sized to the box; setWidget reparents it into
// the scroll area, which then owns it. The horizontal bar never shows, and builders resize the
// content afterwards to decide how far it scrolls.
QScrollArea* scrollBox(QWidget* parent, const QString& name, const QRect& r) {
    auto* s = new QScrollArea(parent);
    s->setObjectName(name);
    s->setGeometry(r);
    s->setFrameShape(QFrame::NoFrame);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    s->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    auto* content =
        whitePanel(nullptr, name + QStringLiteral("Content"), QRect(0, 0, r.width(), r.height()));
    s->setWidget(content);
    return s;
}

// The edit sits in a 228 by 33 rounded box with 8 px on each side (8 + 212 + 8 = 228) and 4 px
// above and below (4 + 25 + 4 = 33). The box is named after the edit with a "Box" suffix, and only
// the edit is returned.
QLineEdit* boxedField(QWidget* parent, const QString& name, const QString& placeholder, QPoint at) {
    auto* box = new RoundedBox(QColor(237, 242, 248), QColor(192, 192, 192), 5, parent);
    box->setObjectName(name + QStringLiteral("Box"));
    box->setGeometry(at.x(), at.y(), 228, 33);
    auto* edit = new QLineEdit(placeholder, box);
    edit->setObjectName(name);
    edit->setGeometry(8, 4, 212, 25);
    edit->setFont(font(15));
    edit->setFrame(false);
    SetFieldColours(edit, QColor(237, 242, 248), PlaceholderGrey);
    return edit;
}

// Everything sits on a fixed 644 by 500 panel. The backdrop fills its bottom 291 pixels, from y
// 500 - 291 = 209, and is created first so every later child paints over it.
void buildLogin(QWidget* window, MainView& v) {
    v.pnLogin = whitePanel(window, QStringLiteral("pnLogin"), QRect(0, 0, 644, 500));
    QWidget* p = v.pnLogin;
    (new LoginBackdrop(p))->setGeometry(0, 500 - 291, 644, 291);
    picture(p, QStringLiteral(":/icons/logo.svg"), QRect(136, 2, 321, 103));
    picture(p, QStringLiteral(":/icons/login-art.svg"), QRect(112, 139, 145, 129));

    // The error strip starts hidden; its icon and text are its children, so showing or hiding the
    // strip shows or hides both.
    v.pnErr = new RoundedBox(QColor(253, 236, 234), QColor(240, 180, 170), 4, p);
    v.pnErr->setObjectName(QStringLiteral("pnErr"));
    v.pnErr->setGeometry(80, 96, 489, 41);
    picture(v.pnErr, QStringLiteral(":/icons/error.svg"), QRect(58, 12, 16, 16));
    v.lblErr = label(v.pnErr, QStringLiteral("lblErr"),
                     QStringLiteral("Sorry, the username or password you entered is incorrect. "),
                     QPoint(80, 11), font(13), QColor(56, 56, 56));
    v.pnErr->hide();

    // A pixel above its place in the layout: the 23 px text fills the gap between the error
    // strip and the user-name box, and its descenders would touch the box.
    v.IUpdate = label(p, QStringLiteral("IUpdate"), QStringLiteral("Update Now"), QPoint(424, 131),
                      font(23), QColor(230, 117, 89));
    v.IUpdate->setCursor(HandCursor());
    // Gets LanguageKind::PlainLabel, the same kind as the dial-pad letters and the status-bar
    // label.
    LanguageKind::Mark(v.IUpdate, LanguageKind::PlainLabel);
    v.IUpdate->hide();

    // Both fields come from the same helper, the second 48 px below the first (160 and 208).
    v.edtUsername =
        boxedField(p, QStringLiteral("edtUsername"), QStringLiteral("Username..."), {256, 160});
    v.edtPasswd =
        boxedField(p, QStringLiteral("edtPasswd"), QStringLiteral("Password..."), {256, 208});

    // Each check box starts 233 by 17 at x 256, in line with the fields above; WidenToText runs
    // only after the text and colour are set.
    auto check = [p](const QString& name, const QString& text, int y, bool on) {
        auto* c = new QCheckBox(text, p);
        c->setObjectName(name);
        c->setGeometry(256, y, 233, 17);
        c->setChecked(on);
        setTextColour(c, QPalette::WindowText, QColor(56, 56, 56));
        WidenToText(c);
        return c;
    };
    // Remember-me starts checked and automatic sign-in unchecked, 24 px apart.
    v.chRM = check(QStringLiteral("chRM"), QStringLiteral("Remember my username and password"), 264,
                   true);
    v.chSignMe =
        check(QStringLiteral("chSignMe"), QStringLiteral("Sign me automatically"), 288, false);

    v.btnLogin = glass(p, QStringLiteral("btnLogin"), QStringLiteral("Sign in"),
                       QRect(256, 318, 99, 27), ButtonColors::Call, ButtonColors::Call);
    // White button text set through ButtonText after glass has applied the button colours.
    setTextColour(v.btnLogin, QPalette::ButtonText, Qt::white);
    label(p, QStringLiteral("lblOr"), QStringLiteral("or"), QPoint(372, 325), font(19),
          QColor(111, 111, 111));
    v.lSignUp = label(p, QStringLiteral("lSignUp"), QStringLiteral("Sign up"), QPoint(405, 320),
                      font(23), ButtonColors::Call);
    // Sign up shares the Sign in button's colour and takes the hand cursor, so it reads as a link.
    v.lSignUp->setCursor(HandCursor());

    picture(p, QStringLiteral(":/icons/globe.svg"), QRect(10, 466, 16, 16));
    v.lblLang = label(p, QStringLiteral("lblLang"), EnglishLanguage, QPoint(26, 464),
                      font(15, QStringLiteral("Segoe UI Light")), Qt::white);
    // A click area laid over the globe picture and the language label, spanning x 16 to 129 at y
    // 466. It has no text of its own, hence the accessible name, and the label under it stays a
    // plain label.
    v.imgMenuLang = new ClickArea(p);
    v.imgMenuLang->setObjectName(QStringLiteral("imgMenuLang"));
    v.imgMenuLang->setGeometry(16, 466, 113, 18);
    v.imgMenuLang->setCursor(HandCursor());
    v.imgMenuLang->setAccessibleName(QStringLiteral("Language"));
}

// Same size and place as the sign-in panel and created after it, so it sits above it when both are
// visible; it starts hidden.
void buildWaiting(QWidget* window, MainView& v) {
    v.pnWt = whitePanel(window, QStringLiteral("pnWt"), QRect(0, 0, 644, 500));
    v.waitAnimation = new WaitAnimation(v.pnWt);
    v.waitAnimation->setObjectName(QStringLiteral("imgWt"));
    v.waitAnimation->setGeometry(263, 141, 100, 100);
    label(v.pnWt, QStringLiteral("lblWtTitle"), QStringLiteral("Telvoro"), QPoint(269, 244),
          font(17, QStringLiteral("Segoe UI"), true), Qt::gray);
    v.lWt = label(v.pnWt, QStringLiteral("lWt"), QStringLiteral("Please Wait"), QPoint(278, 268),
                  font(13), Qt::gray);
    v.pnWt->hide();
}

// Needs pnMain from BuildPhoneView. The name and credit labels are elided labels with fixed sizes,
// so their text is cut to fit rather than the label growing; FitAccountLine runs only after both
// sizes are set.
void buildTopBar(MainView& v) {
    v.pnTop = whitePanel(v.pnMain, QStringLiteral("pnTop"), QRect(0, 0, 315, 82));
    QWidget* t = v.pnTop;
    v.lblName = label<ElidedLabel>(t, QStringLiteral("lblName"), QString(), QPoint(22, 13),
                                   font(19), QColor(31, 31, 31));
    v.lblName->resize(211, 23);
    picture(t, QStringLiteral(":/icons/arrow.svg"), QRect(11, 23, 16, 16));
    // The click area spans 233 px from x 8, covering the arrow picture and most of the name label.
    v.imgMnuUser = new ClickArea(t);
    v.imgMnuUser->setObjectName(QStringLiteral("imgMnuUser"));
    v.imgMnuUser->setGeometry(8, 15, 233, 22);
    v.imgMnuUser->setCursor(HandCursor());
    v.imgMnuUser->setAccessibleName(QStringLiteral("User menu"));
    v.lblCredit = label<ElidedLabel>(t, QStringLiteral("lblCredit"), QStringLiteral("$000.00"),
                                     QPoint(248, 15), font(15, QStringLiteral("Segoe UI Light")),
                                     QColor(31, 31, 31));
    v.lblCredit->resize(52, 17);
    v.lblCredit->setToolTip(QStringLiteral("Update Credit"));
    v.lblCredit->setCursor(HandCursor());
    FitAccountLine(v.lblName, v.lblCredit);

    v.searchBox = new RoundedBox(Qt::white, QColor(199, 199, 199), 15, t);
    v.searchBox->setObjectName(QStringLiteral("CurvyPanel3"));
    v.searchBox->setGeometry(9, 45, 298, 30);
    picture(v.searchBox, QStringLiteral(":/icons/search.svg"), QRect(8, 5, 20, 20));
    v.edtSearch = new QLineEdit(QStringLiteral("Search..."), v.searchBox);
    v.edtSearch->setObjectName(QStringLiteral("edtSearch"));
    v.edtSearch->setGeometry(34, 4, 235, 21);
    v.edtSearch->setFrame(false);
    v.edtSearch->setFont(font(16));
    SetFieldColours(v.edtSearch, Qt::white, PlaceholderGrey);
    // The clear picture becomes a click target by turning mouse transparency back off, and it
    // starts hidden.
    v.CButtonSrch =
        picture(v.searchBox, QStringLiteral(":/icons/clear.svg"), QRect(272, 7, 16, 16));
    v.CButtonSrch->setObjectName(QStringLiteral("CButtonSrch"));
    v.CButtonSrch->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    v.CButtonSrch->setCursor(HandCursor());
    v.CButtonSrch->setAccessibleName(QStringLiteral("Clear search"));
    v.CButtonSrch->hide();
}

// Needs v.Panel1, made by buildCallPage. A key's tag is its index into names and dialButtons and
// also the value set on the button: 0 to 9 for digits, 10 for star, 11 for pound. So names[11] is
// "Num12Button", and the twelve tags fill dialButtons exactly once.
void buildDialPad(MainView& v) {
    struct Key {
        int tag;
        QChar ch;
        QRect r;
        int px;
        QString family;
        QString letters;
        QPoint lettersAt;
    };
    const QString light = QStringLiteral("Segoe UI Light");
    const QList<Key> keys = {
        {1, u'1', {16, 56, 74, 33}, 24, light, {}, {}},
        {2, u'2', {98, 56, 76, 33}, 24, light, QStringLiteral("ABC"), {143, 70}},
        {3, u'3', {182, 56, 76, 33}, 24, light, QStringLiteral("DEF"), {227, 70}},
        {4, u'4', {16, 96, 74, 33}, 24, light, QStringLiteral("GHI"), {60, 110}},
        {5, u'5', {98, 96, 76, 33}, 24, light, QStringLiteral("JKL"), {147, 110}},
        {6, u'6', {182, 96, 76, 33}, 24, light, QStringLiteral("MNO"), {219, 110}},
        {7, u'7', {16, 136, 74, 33}, 24, light, QStringLiteral("PQRS"), {51, 150}},
        {8, u'8', {98, 136, 76, 33}, 24, light, QStringLiteral("TUV"), {144, 150}},
        {9, u'9', {182, 136, 76, 33}, 24, light, QStringLiteral("WXYZ"), {215, 150}},
        {10, u'*', {16, 176, 74, 33}, 28, QStringLiteral("Segoe UI"), {}, {}},
        {0, u'0', {98, 176, 76, 33}, 24, light, QStringLiteral("+"), {152, 185}},
        {11, u'#', {182, 176, 76, 33}, 21, light, {}, {}},
    };
    const QString names[12] = {"Num0Button", "Num1Button", "Num2Button",  "Num3Button",
                               "Num4Button", "Num5Button", "Num6Button",  "Num7Button",
                               "Num8Button", "Num9Button", "Num10Button", "Num12Button"};
    for (const Key& k : keys) {
        // The character sits left of centre, leaving room for the letters on the right.
        const QString caption = QString(k.ch) + QString(k.tag == 11 ? 6 : 5, u' ') + QChar(0x00A0);
        GlassButton* b =
            glass(v.Panel1, names[k.tag], caption, k.r, ButtonColors::Idle, ButtonColors::Glow);
        b->setTag(k.tag);
        b->setFont(font(k.px, k.family));
        b->setFocusPolicy(Qt::NoFocus);
        // What a screen reader says: the key and its letters, never the caption's padding.
        const QString spoken = k.tag == 10   ? QStringLiteral("Star")
                               : k.tag == 11 ? QStringLiteral("Pound")
                                             : (QString(k.ch) + u' ' + k.letters).trimmed();
        b->setAccessibleName(spoken);
        v.dialButtons[static_cast<size_t>(k.tag)] = b;
        // Keys without letters (1, star, pound) get no label. A letter label is created after its
        // button, so it paints on top, and it ignores the mouse so a click on it reaches the
        // button.
        if (!k.letters.isEmpty()) {
            QLabel* l =
                label(v.Panel1, QStringLiteral("lblKey%1").arg(k.tag), k.letters, k.lettersAt,
                      font(k.letters == u"+" ? 16 : 11, QStringLiteral("Segoe UI"), true),
                      QColor(0, 64, 128));
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            LanguageKind::Mark(l, LanguageKind::PlainLabel);
            // The plus sign uses a 16 px font against 11 px for the letters, and is lifted 6 px,
            // from y 185 to 179.
            if (k.letters == u"+")
                l->move(k.lettersAt.x(), k.lettersAt.y() - 6);
        }
    }
}

// Needs v.Pgr1 from the pager. The page scrolls vertically; its content holds the keypad panel and
// the calling panel and is resized at the end.
void buildCallPage(MainView& v) {
    v.sbCall = scrollBox(v.Pgr1, QStringLiteral("sbCall"), QRect(0, 0, 315, 382));
    QWidget* content = v.sbCall->widget();
    v.Panel1 = whitePanel(content, QStringLiteral("Panel1"), QRect(15, 8, 281, 305));

    v.numberBox = new RoundedBox(Qt::white, QColor(200, 200, 200), 4, v.Panel1);
    v.numberBox->setObjectName(QStringLiteral("CurvyPanel2"));
    v.numberBox->setGeometry(16, 6, 243, 42);
    v.numberBox->setCursor(Qt::IBeamCursor);
    v.edtNum = new QLineEdit(QStringLiteral("Enter number"), v.numberBox);
    v.edtNum->setObjectName(QStringLiteral("edtNum"));
    v.edtNum->setGeometry(8, 11, 227, 25);
    v.edtNum->setFrame(false);
    v.edtNum->setFont(font(16, QStringLiteral("Tahoma")));
    SetFieldColours(v.edtNum, Qt::white, PlaceholderGrey);
    // The clear picture has its own white holder at the right end of the number box, starting at x
    // 200 over the end of the edit (which spans 8 to 235), and it starts hidden.
    v.clearHolder = whitePanel(v.numberBox, QStringLiteral("pnCButton"), QRect(200, 3, 35, 36));
    v.CButton = picture(v.clearHolder, QStringLiteral(":/icons/clear.svg"), QRect(7, 6, 25, 25));
    v.CButton->setObjectName(QStringLiteral("CButton"));
    v.CButton->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    v.CButton->setToolTip(QStringLiteral("Clear number"));
    v.CButton->setAccessibleName(QStringLiteral("Clear number"));
    v.CButton->setCursor(HandCursor());
    v.CButton->hide();

    // Only from here on does Panel1, the keys' parent, exist.
    buildDialPad(v);

    v.CallBtn = glass(v.Panel1, QStringLiteral("CallBtn"), QStringLiteral("Call"),
                      QRect(16, 216, 158, 36), ButtonColors::Idle, ButtonColors::Idle);
    v.CallBtn->setFont(font(23));
    v.CallBtn->setIcon(SvgIcon(QStringLiteral(":/icons/callwhite.svg")));
    v.CallBtn->setIconSize(QSize(22, 22));
    // Call and Hang both start disabled.
    v.CallBtn->setEnabled(false);
    v.HangUpBtn = glass(v.Panel1, QStringLiteral("HangUpBtn"), QStringLiteral("Hang"),
                        QRect(182, 216, 76, 36), ButtonColors::Idle, ButtonColors::Idle);
    v.HangUpBtn->setFont(font(17));
    v.HangUpBtn->setToolTip(QStringLiteral("Hangup call"));
    v.HangUpBtn->setEnabled(false);

    // Six line buttons, 35 px wide in one row at y 265; only the first gets SelectedLineGlow, the
    // others Glow. Indices 0 to 5 fill lineButtons.
    const int lefts[6] = {16, 57, 98, 139, 181, 222};
    for (int i = 0; i < 6; ++i) {
        GlassButton* b =
            glass(v.Panel1, QStringLiteral("btnL%1").arg(i + 1), QString::number(i + 1),
                  QRect(lefts[i], 265, 35, 25), ButtonColors::Idle,
                  i == 0 ? ButtonColors::SelectedLineGlow : ButtonColors::Glow);
        // Tags, hints and the toggle look come with the call control that drives them.
        b->setFont(font(13));
        v.lineButtons[static_cast<size_t>(i)] = b;
    }

    // Overlaps the bottom of Panel1, which ends at 8 + 305 = 313 while this panel starts at 304,
    // and starts hidden. Its two labels are stretched to the panel's full 289 px so the centred
    // alignment centres them in the panel.
    v.pnCalling = whitePanel(content, QStringLiteral("pnCalling"), QRect(8, 304, 289, 59));
    v.pnCalling_lblCName = label(v.pnCalling, QStringLiteral("pnCalling_lblCName"), QString(),
                                 QPoint(0, 2), font(21), QColor(0, 128, 255));
    v.pnCalling_lblStatus = label(v.pnCalling, QStringLiteral("pnCalling_lblStatus"),
                                  QStringLiteral("Calling..."), QPoint(0, 32), font(16), Qt::black);
    for (QLabel* l : {v.pnCalling_lblCName, v.pnCalling_lblStatus}) {
        l->resize(289, l->height());
        l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    v.pnCalling->hide();
    // 366 is less than the box's 382 px height, so at this size the content fits the viewport.
    content->resize(315, 366);
}

// The bar is the bottom 66 px of a 382 px page, starting at y 316; the style sheet draws only its
// top line. The list scroll boxes are 382 - 66 = 316 tall, so they end where the bar begins.
QWidget* bottomBar(QWidget* page, const QString& name) {
    QWidget* bar = whitePanel(page, name, QRect(0, 382 - 66, 315, 66));
    bar->setStyleSheet(QStringLiteral("border-top: 1px solid rgb(220,228,236);"));
    return bar;
}

// Needs Pgr2 and Pgr3. The contacts content opens with a 33 px blue heading strip; a plain QWidget
// paints a style-sheet background only with WA_StyledBackground set. The history content starts
// with no children.
void buildListPages(MainView& v) {
    v.sbContacts = scrollBox(v.Pgr2, QStringLiteral("sbContacts"), QRect(0, 0, 315, 382 - 66));
    v.pn_lAllContacts =
        named(new QWidget(v.sbContacts->widget()), QStringLiteral("pn_lAllContacts"));
    v.pn_lAllContacts->setGeometry(0, 0, 315, 33);
    v.pn_lAllContacts->setStyleSheet(QStringLiteral("background: rgb(0,158,234);"));
    v.pn_lAllContacts->setAttribute(Qt::WA_StyledBackground);
    v.lAllContacts = label(v.pn_lAllContacts, QStringLiteral("lAllContacts"),
                           QStringLiteral("All Contacts"), QPoint(0, 0), font(19), Qt::white);
    v.lAllContacts->setGeometry(0, 0, 315, 33);
    v.lAllContacts->setAlignment(Qt::AlignCenter);
    v.contactsBottomBar = bottomBar(v.Pgr2, QStringLiteral("pnContactsBottom"));
    v.btnAddConts =
        glass(v.contactsBottomBar, QStringLiteral("btnAddConts"), QStringLiteral("Add Contact"),
              QRect(160, 7, 141, 27), ButtonColors::Idle, ButtonColors::Glow);

    v.sbCallHistory =
        scrollBox(v.Pgr3, QStringLiteral("sbCallHistory"), QRect(0, 0, 315, 382 - 66));
    v.historyBottomBar = bottomBar(v.Pgr3, QStringLiteral("pnHistoryBottom"));
    v.btnClearHistory = glass(v.historyBottomBar, QStringLiteral("btnClearHistory"),
                              QStringLiteral("Clear History"), QRect(160, 7, 141, 27),
                              ButtonColors::Idle, ButtonColors::Glow);
}

// Tool buttons sit on pnMain at y 500, 40 px apart (33, 73, 113, 153), with the Panel button after
// them at 193. The status bar fills y 540 to 560, the bottom of pnMain's 560 px height.
void buildToolRow(MainView& v) {
    QWidget* m = v.pnMain;
    auto* strip = whitePanel(m, QStringLiteral("pnTools"), QRect(0, 497, 320, 25));
    v.clearImages[0] = picture(strip, QStringLiteral(":/icons/strip.svg"), QRect(0, 0, 143, 25));
    v.clearImages[1] = picture(strip, QStringLiteral(":/icons/strip.svg"), QRect(313, 0, 7, 25));
    v.clearImages[2] = picture(m, QStringLiteral(":/icons/strip.svg"), QRect(0, 522, 4, 18));
    v.clearImages[3] = picture(m, QStringLiteral(":/icons/strip.svg"), QRect(311, 522, 4, 18));
    // All four strip pictures take mouse events instead of passing them through.
    for (QLabel* image : v.clearImages)
        image->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    // Tool buttons carry no text: the hint serves as both tooltip and accessible name, and the
    // icon is drawn at 20 by 20.
    auto tool = [m](const QString& name, int left, const QString& hint, const QString& icon) {
        GlassButton* b = glass(m, name, QString(), QRect(left, 500, 37, 32), ButtonColors::Idle,
                               ButtonColors::ToolGlow);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setIcon(SvgIcon(icon));
        b->setIconSize(QSize(20, 20));
        return b;
    };
    v.AdvGlassButton1 = tool(QStringLiteral("AdvGlassButton1"), 33, QStringLiteral("Settings"),
                             QStringLiteral(":/icons/settings.svg"));
    v.btnSound = tool(QStringLiteral("btnSound"), 73, QStringLiteral("Sound"),
                      QStringLiteral(":/icons/sound.svg"));
    v.btnHold = tool(QStringLiteral("btnHold"), 113, QStringLiteral("Hold"),
                     QStringLiteral(":/icons/hold.svg"));
    // Hold starts disabled.
    v.btnHold->setEnabled(false);
    v.btnRec = tool(QStringLiteral("btnRec"), 153, QStringLiteral("Record"),
                    QStringLiteral(":/icons/record.svg"));
    v.btnUserPanel = glass(m, QStringLiteral("btnUserPanel"), QStringLiteral("Panel"),
                           QRect(193, 500, 87, 32), ButtonColors::Idle, ButtonColors::ToolGlow);

    v.stbMain = new QStatusBar(m);
    v.stbMain->setObjectName(QStringLiteral("stbMain"));
    v.stbMain->setSizeGripEnabled(false);
    v.stbMain->setGeometry(0, 540, 315, 20);
    // A label of its own rather than an item of the bar: the bar keeps 5 of its 20 pixels
    // around its items, too few left for a 12 px line.
    v.stbPanel = label(v.stbMain, QStringLiteral("stbMainPanel"), QString(), QPoint(3, 2), font(12),
                       Qt::black);
    LanguageKind::Mark(v.stbPanel, LanguageKind::PlainLabel);
}

// Children of the window, not of pnMain, so they use window coordinates and can cover the pager;
// all four start hidden. The add-contact panel and the search results share a top-left corner at
// (3, 148).
void buildOverlays(QWidget* window, MainView& v) {
    v.pnCMnu = new RoundedBox(Qt::white, QColor(199, 199, 199), 6, window);
    v.pnCMnu->setObjectName(QStringLiteral("pnCMnu"));
    v.pnCMnu->resize(207, 40);
    v.pnAutofill = new RoundedBox(Qt::white, QColor(199, 199, 199), 6, window);
    v.pnAutofill->setObjectName(QStringLiteral("pnAutofill"));
    v.pnAutofill->setGeometry(42, 204, 231, 40);
    v.pnAddContact = whitePanel(window, QStringLiteral("pnAddContact"), QRect(3, 148, 309, 333));
    v.sbSrchResult = scrollBox(window, QStringLiteral("sbSrchResult"), QRect(3, 148, 309, 331));
    for (QWidget* w :
         {v.pnCMnu, v.pnAutofill, v.pnAddContact, static_cast<QWidget*>(v.sbSrchResult)})
        w->hide();
}

// The menu is only built here, not shown; each action keeps a pointer in MainView and an object
// name.
void buildUserMenu(QWidget* window, MainView& v) {
    v.mnuUser = new QMenu(window);
    v.mnuUser->setObjectName(QStringLiteral("mnuUser"));
    v.mnSignOut = v.mnuUser->addAction(QStringLiteral("Sign out"));
    v.mnSignOut->setObjectName(QStringLiteral("mnSignOut"));
    v.mnImportContacts = v.mnuUser->addAction(QStringLiteral("Import contacts..."));
    v.mnImportContacts->setObjectName(QStringLiteral("mnImportContacts"));
    v.mnExportContacts = v.mnuUser->addAction(QStringLiteral("Export contacts..."));
    v.mnExportContacts->setObjectName(QStringLiteral("mnExportContacts"));
    v.mnuUser->addSeparator();
    v.mnExit = v.mnuUser->addAction(QStringLiteral("Exit"));
    v.mnExit->setObjectName(QStringLiteral("mnExit"));
}

} // namespace

void BuildLoginView(QWidget* window, MainView& v) {
    buildLogin(window, v);
    buildWaiting(window, v);
    v.mnuLang = new QMenu(window);
    v.mnuLang->setObjectName(QStringLiteral("mnuLang"));
    // The two lists pair by index: the action showing languages[i] is named names[i], and both
    // hold three entries.
    const QStringList languages = {EnglishLanguage, QStringLiteral("Spanish"),
                                   QStringLiteral("Portuguese")};
    const QStringList names = {QStringLiteral("EnglishEnglish1"), QStringLiteral("Spanish1"),
                               QStringLiteral("Portuguese1")};
    for (int i = 0; i < languages.size(); ++i)
        v.mnuLang->addAction(languages[i])->setObjectName(names[i]);
    // Panels whose controls the language pass meets a second time.
    LanguageKind::Mark(v.pnLogin, LanguageKind::PlainPanel);
    LanguageKind::Mark(v.pnWt, LanguageKind::PlainPanel);
}

void BuildPhoneView(QWidget* window, MainView& v) {
    // pnMain starts 9 px above the window's top edge.
    v.pnMain = whitePanel(window, QStringLiteral("pnMain"), QRect(0, -9, 315, 560));
    buildTopBar(v);
    v.OPgr = new OfficePager(v.pnMain);
    v.OPgr->setObjectName(QStringLiteral("OPgr"));
    v.OPgr->setGeometry(0, 82, 315, 440);
    // Pages are added in the order Call, SMS, Contacts, History. The SMS page is created but its
    // tab hidden, and only the other three keep pointers in MainView.
    v.Pgr1 = v.OPgr->addPage(QStringLiteral("Pgr1"), QStringLiteral("CALL"),
                             QStringLiteral(":/icons/call.svg"));
    v.OPgr->addPage(QStringLiteral("PgrSms"), QStringLiteral("SMS"),
                    QStringLiteral(":/icons/sms.svg"));
    v.OPgr->setTabVisible(MainView::SmsPage, false);
    v.Pgr2 = v.OPgr->addPage(QStringLiteral("Pgr2"), QStringLiteral("Contacts"),
                             QStringLiteral(":/icons/contacts.svg"));
    v.Pgr3 = v.OPgr->addPage(QStringLiteral("Pgr3"), QStringLiteral("History"),
                             QStringLiteral(":/icons/history.svg"));
    // Page builders run only after all pages exist, since each expects its page as a parent.
    buildCallPage(v);
    buildListPages(v);
    buildToolRow(v);
    v.OPgr->setCurrentIndex(MainView::CallPage);

    // Covered by the sign-in panel until the sign-in opens it.
    v.pnMain->hide();
    // Created after pnMain, so among the window's children the overlays start out above it.
    buildOverlays(window, v);
    buildUserMenu(window, v);
    // Under the sign-in and waiting panels, in the order they were made, wherever the login
    // view was built first.
    if (v.pnLogin)
        for (QWidget* w : {v.pnMain, v.pnCMnu, v.pnAutofill, v.pnAddContact,
                           static_cast<QWidget*>(v.sbSrchResult)})
            w->stackUnder(v.pnLogin);
    LanguageKind::Mark(v.Panel1, LanguageKind::PlainPanel);
    LanguageKind::Mark(v.pnTop, LanguageKind::StyledPanel);
}

// The login view goes first so BuildPhoneView finds pnLogin set and stacks its panels beneath it.
// The MainView is returned by value; the widgets themselves stay parented under window.
MainView BuildMainView(QWidget* window) {
    MainView v;
    BuildLoginView(window, v);
    BuildPhoneView(window, v);
    return v;
}

} // namespace telvoro
