// Every window as a reader sees it, at the screen's scale (its own run at scale 2): each text
// fits the control that shows it, nothing is cut off by the panel it sits in, no two pictures
// or texts cover each other, and pictures are drawn for the screen's pixels.
#include "shell/ConfirmExitDialog.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/Paths.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/calls/TfrmIncomingCall.h"
#include "ui/calls/TfrmSoundVolume.h"
#include "ui/history/HistoryView.h"
#include "ui/settings/LanguagePass.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/MainView.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QtTest>
#include <optional>

using namespace telvoro;

namespace {

QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString nameOf(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty()) {
        const auto* label = qobject_cast<const QLabel*>(w);
        name = label && !label->text().isEmpty() ? '"' + label->text().left(20) + '"'
                                                 : QStringLiteral("(unnamed)");
    }
    return QStringLiteral("%1 %2 at %3")
        .arg(w->metaObject()->className(), name,
             rectText(QRect(w->mapTo(w->window(), QPoint()), w->size())));
}

bool showsText(const QLabel* label) {
    return !label->text().isEmpty() && label->pixmap().isNull() &&
           !Qt::mightBeRichText(label->text());
}

// A row of underscores is a separator line, cut to its label's width on purpose.
bool isSeparator(const QLabel* label) {
    return label->text().count('_') == label->text().size();
}

// Where `w` puts ink, its text or its picture, in its own coordinates; empty for a widget
// that shows neither (panels, areas over other controls).
QRect markOf(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const QRect room = label->contentsRect();
        if (!label->pixmap().isNull())
            return label->hasScaledContents()
                       ? room
                       : QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                             label->pixmap().deviceIndependentSize().toSize(),
                                             room) &
                             room;
        if (!showsText(label))
            return {};
        const QFontMetrics fm = label->fontMetrics();
        if (isSeparator(label))
            return fm.tightBoundingRect(label->text()).translated(0, fm.ascent()) & room;
        if (label->wordWrap())
            return fm.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text());
        const QRect line = QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                               fm.size(Qt::TextShowMnemonic, label->text()), room);
        return fm.tightBoundingRect(label->text())
            .translated(line.left(), line.top() + fm.ascent());
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return QRect(0, 0, std::min(w->sizeHint().width(), w->width()), w->height());
    if (qobject_cast<const QAbstractButton*>(w))
        return w->rect();
    return {};
}

// A text wider or taller than the control that shows it.
QString textFault(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (!showsText(label) || isSeparator(label))
            return {};
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            return needed > label->height()
                       ? QStringLiteral("needs %1 high, is %2").arg(needed).arg(label->height())
                       : QString();
        }
        const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
        if (text.width() > room.width() || text.height() > room.height())
            return QStringLiteral("text %1x%2 in %3x%4")
                .arg(text.width())
                .arg(text.height())
                .arg(room.width())
                .arg(room.height());
        return {};
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const QSize hint = w->sizeHint();
        if (hint.width() > w->width())
            return QStringLiteral("needs %1 wide, is %2").arg(hint.width()).arg(w->width());
        return {};
    }
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        if (button->text().isEmpty())
            return {};
        const QFontMetrics fm = button->fontMetrics();
        // Inside its one-pixel outline.
        int needed = fm.horizontalAdvance(button->text()) + 2;
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 6;
        const int high = fm.tightBoundingRect(button->text()).height();
        if (needed > button->width() || high > button->height())
            return QStringLiteral("text needs %1x%2, is %3x%4")
                .arg(needed)
                .arg(high)
                .arg(button->width())
                .arg(button->height());
    }
    return {};
}

// True when `a` is painted before `b`: it lies under `b` where they meet.
bool paintedBefore(const QWidget* a, const QWidget* b) {
    QList<const QWidget*> chain;
    for (const QWidget* w = a; w; w = w->parentWidget())
        chain.prepend(w);
    const QWidget* under = b;
    while (under->parentWidget() && !chain.contains(under->parentWidget()))
        under = under->parentWidget();
    const QWidget* parent = under->parentWidget();
    const QWidget* branch = chain.value(chain.indexOf(parent) + 1);
    return parent->children().indexOf(branch) < parent->children().indexOf(under);
}

// The picture a label shows, as painted: its image and where it lies in the window.
struct Picture {
    QImage image;
    QRectF at;
};

std::optional<Picture> pictureOf(const QWidget* w, const QWidget* window) {
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label || label->pixmap().isNull())
        return std::nullopt;
    const QPixmap pixmap = label->pixmap();
    const QRect at =
        label->hasScaledContents()
            ? label->contentsRect()
            : QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                  pixmap.deviceIndependentSize().toSize(), label->contentsRect());
    return Picture{pixmap.toImage().convertToFormat(QImage::Format_ARGB32),
                   QRectF(at.translated(w->mapTo(window, QPoint())))};
}

// Whether the picture has ink inside `area` (window coordinates).
bool hasInk(const Picture& p, const QRect& area) {
    const qreal sx = p.image.width() / p.at.width();
    const qreal sy = p.image.height() / p.at.height();
    const QRect pixels = QRectF((area.x() - p.at.x()) * sx, (area.y() - p.at.y()) * sy,
                                area.width() * sx, area.height() * sy)
                             .toAlignedRect() &
                         p.image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qAlpha(p.image.pixel(x, y)) > 32)
                return true;
    return false;
}

// Texts that do not fit, texts and buttons cut off by a panel, marks that cover other marks.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    struct Mark {
        const QWidget* widget;
        QRect rect; // in the window's coordinates
        std::optional<Picture> picture;
    };
    QList<Mark> marks;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow())
            continue;
        if (const QString fault = textFault(w); !fault.isEmpty())
            faults << nameOf(w) + ": " + fault;
        const QRect mark = markOf(w);
        if (mark.isEmpty())
            continue;
        // What of it the panels it sits in leave visible.
        QRect visible = mark;
        for (const QWidget* p = w; p != window; p = p->parentWidget())
            visible = visible.translated(p->pos()) & p->parentWidget()->rect();
        const QRect whole = mark.translated(w->mapTo(window, QPoint()));
        std::optional<Picture> picture = pictureOf(w, window);
        // A picture drawn for fewer pixels than the screen has is blurred by the scaling.
        if (const auto* label = qobject_cast<const QLabel*>(w);
            picture && label->pixmap().devicePixelRatio() < window->devicePixelRatio())
            faults << QStringLiteral("%1: picture drawn at ratio %2 on a screen of %3")
                          .arg(nameOf(w))
                          .arg(label->pixmap().devicePixelRatio())
                          .arg(window->devicePixelRatio());
        // Pictures are decoration and may run off the panel's edge; texts and buttons may not.
        if (visible != whole && !picture)
            faults << QStringLiteral("%1: cut off, %2 of %3 visible")
                          .arg(nameOf(w))
                          .arg(rectText(visible), rectText(whole));
        marks.append({w, visible, std::move(picture)});
    }
    for (qsizetype i = 0; i < marks.size(); ++i)
        for (qsizetype j = i + 1; j < marks.size(); ++j) {
            const Mark& a = marks[i];
            const Mark& b = marks[j];
            // A control inside another (a picture on its button) is meant to lie on it.
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            const QRect both = a.rect & b.rect;
            if (both.isEmpty())
                continue;
            // Where a picture has no ink, nothing is covered.
            if ((a.picture && !hasInk(*a.picture, both)) ||
                (b.picture && !hasInk(*b.picture, both)))
                continue;
            // A picture under a control is its backdrop (the tool strip under its buttons,
            // the art under the sign-in panel).
            if ((a.picture && paintedBefore(a.widget, b.widget)) ||
                (b.picture && paintedBefore(b.widget, a.widget)))
                continue;
            // The letters of a dial key lie on the key.
            if (qobject_cast<const QAbstractButton*>(a.widget) && a.rect.contains(b.rect) &&
                paintedBefore(a.widget, b.widget))
                continue;
            if (qobject_cast<const QAbstractButton*>(b.widget) && b.rect.contains(a.rect) &&
                paintedBefore(b.widget, a.widget))
                continue;
            faults << QStringLiteral("%1 and %2 cover each other")
                          .arg(nameOf(a.widget), nameOf(b.widget));
        }
    return faults;
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;
    QStringList failures_;

    void show(QWidget* window) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

private slots:
    void initTestCase() {
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        UseProgramFonts();
        Paths::SetReadOnlyDataDir(TELVORO_BINARY_DIR "/app");
        qInfo("device pixel ratio %.1f", qApp->devicePixelRatio());
    }

    void init() {
        CurrentLanguage() = EnglishLanguage;
        win_.open();
    }

    void cleanup() {
        win_.closeWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    void windows_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("language");
        for (const QString& language : {EnglishLanguage, QString("Spanish"), QString("Portuguese")})
            for (const char* view :
                 {"login", "call", "contacts", "history", "incoming call", "sound volume", "exit",
                  "settings 0", "settings 1", "settings 2"})
                QTest::addRow("%s, %s", view, qPrintable(language.section(' ', 0, 0)))
                    << view << language;
    }
    void windows() {
        QFETCH(QString, view);
        QFETCH(QString, language);
        CurrentLanguage() = language;
        ApplyLanguage(language, win_.window());
        QWidget* window = win_.window();
        std::unique_ptr<QWidget> own;
        const MainView& v = win_.view();
        if (view == "login") {
            show(window);
            v.pnWt->hide();
        } else if (view == "call" || view == "contacts" || view == "history") {
            QVERIFY(win_.showSignedIn());
            win_.window()->historyView()->AddHistoryEntry(0, "5550100", "1 minutes long", "12:00",
                                                          "Missed");
            v.OPgr->setCurrentIndex(view == "call"       ? MainView::CallPage
                                    : view == "contacts" ? MainView::ContactsPage
                                                         : MainView::HistoryPage);
        } else if (view == "incoming call") {
            QVERIFY(win_.showSignedIn());
            emit win_.phone()->OnIncomingCall("\"Bob Example\" <sip:1002@127.0.0.1>", 1);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TfrmIncomingCall*>(w) && w->isVisible())
                    window = w;
            QVERIFY(window != win_.window());
        } else if (view == "sound volume") {
            own = std::make_unique<TfrmSoundVolume>(*win_.phone(), *win_.store(), window);
        } else if (view == "exit") {
            own = std::make_unique<TmsgConfirmExit>();
        } else {
            auto settings = std::make_unique<TfrmSettings>(*win_.phone(), *win_.store(), window);
            settings->FillFromConfig(win_.phone()->GetConfiguration());
            settings->findChild<QStackedWidget*>()->setCurrentIndex(view.back().digitValue());
            own = std::move(settings);
        }
        if (own) {
            window = own.get();
            ApplyLanguage(language, window);
            show(window);
        }
        QTest::qWait(0);
        // To look at: layout-shots/<scale>x/<view>.png in the build directory.
        const QString dir =
            QStringLiteral(TELVORO_BINARY_DIR "/layout-shots/%1x").arg(qApp->devicePixelRatio());
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(window->grab().save(
            QStringLiteral("%1/%2-%3.png")
                .arg(dir, QString(view).replace(' ', '-'), language.section(' ', 0, 0))));
        const QStringList faults = layoutFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
