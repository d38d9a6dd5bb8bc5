// Every window as a reader sees it, at the screen's scale (its own run at scale 2): each text
// fits the control that shows it, nothing is cut off by the panel it sits in, and no two
// pictures or texts cover each other.
#include "shell/ConfirmExitDialog.h"
#include "shell/ErrorBox.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/HistoryView.h"
#include "ui/MainView.h"
#include "ui/TextLookup.h"
#include "ui/TfrmIncomingCall.h"
#include "ui/TfrmMain.h"
#include "ui/TfrmSettings.h"
#include "ui/TfrmSoundVolume.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QtTest>

using namespace telvoro;

namespace {

QString nameOf(const QWidget* w) {
    const QString name = w->objectName();
    return QStringLiteral("%1 %2").arg(w->metaObject()->className(),
                                       name.isEmpty() ? QStringLiteral("(unnamed)") : name);
}

bool showsText(const QLabel* label) {
    return !label->text().isEmpty() && label->pixmap().isNull() &&
           !Qt::mightBeRichText(label->text());
}

// Where `w` puts its text or picture, in its own coordinates; empty for a widget that shows
// neither (panels, areas over other controls).
QRect markOf(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (!label->pixmap().isNull())
            return QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                       label->pixmap().deviceIndependentSize().toSize(),
                                       label->contentsRect());
        if (!showsText(label))
            return {};
        if (label->wordWrap())
            return label->contentsRect();
        const QSize text = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
        return QStyle::alignedRect(label->layoutDirection(), label->alignment(), text,
                                   label->contentsRect());
    }
    if (qobject_cast<const QAbstractButton*>(w))
        return w->rect();
    if (w->children().isEmpty() && w->testAttribute(Qt::WA_OpaquePaintEvent))
        return w->rect();
    return {};
}

// A text wider or taller than the control that shows it.
QString textFault(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (!showsText(label))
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
        int needed = fm.horizontalAdvance(button->text()) + 8;
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 6;
        if (needed > button->width() || fm.height() > button->height())
            return QStringLiteral("text needs %1x%2, is %3x%4")
                .arg(needed)
                .arg(fm.height())
                .arg(button->width())
                .arg(button->height());
    }
    return {};
}

// Texts that do not fit, marks cut off by a panel, marks that cover other marks.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    struct Mark {
        const QWidget* widget;
        QRect rect; // in the window's coordinates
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
        if (visible != whole)
            faults << QStringLiteral("%1: cut off, %2 of %3 visible")
                          .arg(nameOf(w))
                          .arg(QVariant(visible).toString(), QVariant(whole).toString());
        marks.append({w, visible});
    }
    for (qsizetype i = 0; i < marks.size(); ++i)
        for (qsizetype j = i + 1; j < marks.size(); ++j) {
            const Mark& a = marks[i];
            const Mark& b = marks[j];
            // A control inside another (a picture on its button) is meant to lie on it.
            if (a.widget->isAncestorOf(b.widget) || b.widget->isAncestorOf(a.widget))
                continue;
            if (a.rect.intersects(b.rect))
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
        for (const char* view : {"login", "call", "contacts", "history", "incoming call",
                                 "sound volume", "exit", "settings 0", "settings 1", "settings 2"})
            QTest::newRow(view) << view;
    }
    void windows() {
        QFETCH(QString, view);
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
            show(window);
        }
        QTest::qWait(0);
        const QStringList faults = layoutFaults(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
