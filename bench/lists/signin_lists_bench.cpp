// The signed-in window with 10,000 contacts and 10,000 calls, as the user meets it, on a real
// display (run it under tools/with-xvfb.sh): the sign-in's completion to the signed-in view
// on screen and the longest turn of the event loop meanwhile; the search and the number
// suggestions typed with key events into the shown window, from the pause timer's firing to
// the results painted; the owned memory (Private_Dirty) beside the same run with empty lists.
// Prints figures; it is not a test.
// Usage: signin_lists_bench [runs, default 5]
//   --empty: the empty-lists run alone; --stop: ends at once after the sign-in, leaving
//   everything allocated (heaptrack then lists what the lists hold as leaks); --slow: names
//   each event delivery of 5 ms or more during the sign-in (on standard error).
#include "ListsData.h"
#include "account/SignInSession.h"
#include "data/Database.h"
#include "shell/Paths.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/contacts/AutofillView.h"
#include "ui/contacts/ContactEntryList.h"
#include "ui/contacts/ContactsView.h"
#include "ui/view/MainView.h"
#include "ui/window/TfrmMain.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace telvoro;
using namespace telvoro::bench;

namespace {

// The longest turn of the event loop: a precise timer of 1 ms notes how late each of its
// ticks comes; a late tick waited for whatever the loop was running (a handler, a timer, a
// paint).
class TurnWatch : public QObject {
public:
    explicit TurnWatch(QObject* parent) : QObject(parent) {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        connect(&tick_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, last_.nsecsElapsed() / 1e6 - 1);
            last_.start();
        });
    }
    void start() {
        longest_ = 0;
        last_.start();
        tick_.start();
    }
    // Includes the turn running now.
    double longestTurn() const { return std::max(longest_, last_.nsecsElapsed() / 1e6 - 1); }
    void stop() { tick_.stop(); }

private:
    QTimer tick_;
    QElapsedTimer last_;
    double longest_ = 0;
};

// Runs the event loop until `done` holds (checked each millisecond) or the time is up. Not
// QTest::qWaitFor: it sleeps 10 ms between its looks, and those sleeps would be counted as
// the program's own time (and as long turns).
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    look.setInterval(1);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

// Notes the time of the first event of a type at an object, or at any widget inside it,
// after it is armed.
class FirstEvent : public QObject {
public:
    FirstEvent(QObject* watched, QEvent::Type type) : watched_(watched), type_(type) {
        qApp->installEventFilter(this);
    }
    void arm() {
        seen_ = false;
        clock_.start();
    }
    bool seen() const { return seen_; }
    double at() const { return at_; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (seen_ || !clock_.isValid() || event->type() != type_)
            return false;
        bool inside = receiver == watched_;
        if (auto* widget = qobject_cast<QWidget*>(receiver); widget && watched_->isWidgetType())
            inside = inside || static_cast<QWidget*>(watched_)->isAncestorOf(widget);
        if (inside) {
            seen_ = true;
            at_ = clock_.nsecsElapsed() / 1e6;
        }
        return false;
    }

private:
    QObject* watched_;
    QEvent::Type type_;
    QElapsedTimer clock_;
    bool seen_ = false;
    double at_ = 0;
};

// From the pause timer's firing to the first paint of `painted` after it, and to the end of
// the timer's handler.
struct PauseFigures {
    double paint = -1;
    double handler = -1;
};

PauseFigures pauseToPaint(QTimer* pause, QWidget* painted, const std::function<void()>& type) {
    FirstEvent fired(pause, QEvent::Timer);
    FirstEvent paint(painted, QEvent::Paint);
    QElapsedTimer clock;
    double handled = -1;
    // Connected after the view's own handler: it runs once that has returned.
    const auto after = QObject::connect(pause, &QTimer::timeout, pause,
                                        [&] { handled = clock.nsecsElapsed() / 1e6; });
    fired.arm();
    paint.arm();
    clock.start();
    type();
    PauseFigures f;
    if (waitFor([&] { return fired.seen() && paint.seen(); })) {
        // Both clocks started together.
        f.paint = paint.at() - fired.at();
        f.handler = handled - fired.at();
    }
    QObject::disconnect(after);
    return f;
}

// Times each event's delivery from the event loop (nested sends count in their outer one), so
// that the turns the watch finds long can be named.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool recording = false;
    QList<QPair<double, QString>> slow; // delivery time, what
    bool notify(QObject* receiver, QEvent* event) override {
        if (!recording || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        const QEvent::Type type = event->type();
        // Read before: the receiver may be gone after its event.
        const QString what = QStringLiteral("%1 \"%2\" event %3")
                                 .arg(QString::fromLatin1(receiver->metaObject()->className()),
                                      receiver->objectName())
                                 .arg(int(type));
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms >= 5)
            slow.append({ms, what});
        return result;
    }

private:
    int depth_ = 0;
};

struct Figures {
    double completeSignIn = 0; // the account reply's handling up to the window hidden
    double viewShown = 0;      // the account reply's handling to the view exposed
    double longestTurn = 0;    // during the same time
    long ownedKiB = 0;
};

Figures signIn(test::ScriptedMainWindow& win) {
    TfrmMain* w = win.window();
    const MainView& v = win.view();
    Figures f;
    TurnWatch watch(w);
    FirstEvent mainPainted(v.pnMain, QEvent::Paint);
    // Past the event filter the window installs on its handle at the first show.
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        qFatal("the window did not show");
    w->hide();
    QApplication::processEvents();
    auto* app = static_cast<TimedApp*>(qApp);
    app->slow.clear();
    app->recording = true;
    watch.start();
    mainPainted.arm();
    QElapsedTimer t;
    t.start();
    w->session()->CompleteSignIn();
    f.completeSignIn = t.nsecsElapsed() / 1e6;
    if (!waitFor([&] { return w->session()->SignInDone() && mainPainted.seen(); }, 10000))
        qFatal("the signed-in view was not painted");
    f.viewShown = mainPainted.at();
    f.longestTurn = std::max(watch.longestTurn(), f.completeSignIn);
    watch.stop();
    app->recording = false;
    if (qApp->arguments().contains(QStringLiteral("--slow")))
        for (const auto& [ms, what] : app->slow)
            fprintf(stderr, "slow delivery %.1f ms: %s\n", ms, qPrintable(what));
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        qFatal("the signed-in window was not activated");
    QTest::qWait(200);
    f.ownedKiB = procKiB("/proc/self/smaps_rollup", "Private_Dirty:");
    return f;
}

} // namespace

int main(int argc, char** argv) {
    TimedApp app(argc, argv);
    const bool empty = app.arguments().contains(QStringLiteral("--empty"));
    int runs = 5;
    for (const QString& a : app.arguments().mid(1))
        if (a.toInt() > 0)
            runs = a.toInt();
    test::IsolatedUserDirs dirs;
    QStringList names;
    if (!empty) {
        fill(Paths::DataFile(Database::FileName), names);
        names = QStringList(); // the program's memory only
    } else {
        LocalData schema;
        schema.Open(Paths::DataFile(Database::FileName));
    }
    test::ScriptedMainWindow win;
    win.open();
    const Figures f = signIn(win);
    if (app.arguments().contains(QStringLiteral("--stop")))
        std::_Exit(0);
    if (empty) {
        printf("%ld %.1f %.1f\n", f.ownedKiB, f.viewShown, f.longestTurn);
        return 0;
    }
    const double timer = win.window()->session()->timer("timerSHWpnMain")->interval();
    printf("signed-in view with %d contacts and %d calls, platform %s\n", Contacts, HistoryRows,
           qPrintable(QGuiApplication::platformName()));
    printf("CompleteSignIn (account reply handled, window hidden): %.1f ms\n", f.completeSignIn);
    printf("view painted after the reply: %.1f ms (%.1f ms beyond the %g ms hidden pause)\n",
           f.viewShown, f.viewShown - timer, timer);
    printf("longest event-loop turn from the reply to the view painted: %.1f ms\n", f.longestTurn);
    fflush(stdout);

    TfrmMain* w = win.window();
    const MainView& v = win.view();
    QTimer* timerSrch = w->findChild<QTimer*>(QStringLiteral("timerSrch"));
    QTimer* timerAutofill = w->findChild<QTimer*>(QStringLiteral("timerAutofill"));
    for (const char* text : {"an", "novak", "0151"}) {
        QList<double> search, handler;
        int found = 0;
        for (int run = 0; run < runs; ++run) {
            v.edtSearch->setFocus(Qt::MouseFocusReason);
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == v.edtSearch; }))
                qFatal("the search field took no focus");
            v.edtSearch->clear();
            const PauseFigures p = pauseToPaint(timerSrch, v.sbSrchResult->viewport(), [&] {
                QTest::keyClicks(v.edtSearch, QString::fromLatin1(text));
            });
            search << p.paint;
            handler << p.handler;
            found = w->contactsView()->searchResults()->count();
        }
        printf("search \"%s\" (%d entries): pause to results painted %.1f ms (the search's "
               "handler %.1f ms)\n",
               text, found, median(search), median(handler));
        fflush(stdout);
    }
    for (const char* text : {"an", "novak", "0151"}) {
        QList<double> autofill, handler;
        for (int run = 0; run < runs; ++run) {
            v.OPgr->setCurrentIndex(MainView::CallPage);
            v.edtNum->setFocus(Qt::MouseFocusReason);
            if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == v.edtNum; }))
                qFatal("the number field took no focus");
            v.edtNum->clear();
            const PauseFigures p =
                pauseToPaint(timerAutofill, w->autofill()->rowsPanel()->viewport(),
                             [&] { QTest::keyClicks(v.edtNum, QString::fromLatin1(text)); });
            autofill << p.paint;
            handler << p.handler;
        }
        printf("autofill \"%s\" (%d rows): pause to rows painted %.1f ms (the handler %.1f ms)\n",
               text, w->autofill()->rowCount(), median(autofill), median(handler));
        fflush(stdout);
    }

    QProcess emptyRun;
    emptyRun.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--empty")});
    emptyRun.waitForFinished(60000);
    const QList<QByteArray> emptyFigures = emptyRun.readAllStandardOutput().trimmed().split(' ');
    const long emptyKiB = emptyFigures.value(0).toLong();
    printf("with empty lists: view painted after the reply %s ms, longest turn %s ms\n",
           emptyFigures.value(1).constData(), emptyFigures.value(2).constData());
    printf("owned memory (Private_Dirty) signed in: %.1f MB with empty lists, %.1f MB with the "
           "lists, %.1f MB for the lists\n",
           emptyKiB / 1024.0, f.ownedKiB / 1024.0, (f.ownedKiB - emptyKiB) / 1024.0);
    return 0;
}
