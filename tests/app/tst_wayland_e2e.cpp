// The program in a Wayland session as GNOME and KDE start it, here a headless weston with
// XWayland (support/in-weston.sh): the program chooses the X server, asks for the places of
// the windows it places, and the X server reports them there where the window manager
// honours the request (weston's own does not: an expected failure). Its X11 run
// (tst_placement_openbox) checks the placement under a window manager that frames windows.
#include "DisplayPlatform.h"
#include "shell/ErrorBox.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/calls/TfrmIncomingCall.h"
#include "ui/window/TfrmMain.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace telvoro;

namespace {

QString run(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

int field(const QString& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QSize rootSize() {
    const QString info = run("xwininfo", {"-root"});
    return {field(info, R"(Width:\s+(\d+))"), field(info, R"(Height:\s+(\d+))")};
}

// The frame the window manager says it drew around the window.
QMargins frameExtents(WId window) {
    const auto m = QRegularExpression(R"(= (\d+), (\d+), (\d+), (\d+))")
                       .match(run("xprop", {"-id", QString::number(window), "_NET_FRAME_EXTENTS"}));
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
            m.captured(4).toInt()};
}

// The window as the user sees it, by the X server's word: its client area where the server
// has it, grown by its frame.
QRect outerRectOnX(WId window) {
    const QString info = run("xwininfo", {"-id", QString::number(window)});
    const QRect client(field(info, R"(Absolute upper-left X:\s+(-?\d+))"),
                       field(info, R"(Absolute upper-left Y:\s+(-?\d+))"),
                       field(info, R"(Width:\s+(\d+))"), field(info, R"(Height:\s+(\d+))"));
    return client.marginsAdded(frameExtents(window));
}

// Where the program asked the window manager to put the window's outer corner. With static
// gravity the request names the client area's corner, inside the frame.
QPoint requestedPosition(WId window) {
    const QString hints = run("xprop", {"-id", QString::number(window), "WM_NORMAL_HINTS"});
    const auto m = QRegularExpression(R"(specified location: (-?\d+), (-?\d+))").match(hints);
    if (!m.hasMatch())
        return {-1, -1};
    QPoint at(m.captured(1).toInt(), m.captured(2).toInt());
    if (hints.contains("window gravity: Static")) {
        const QMargins frame = frameExtents(window);
        at -= QPoint(frame.left(), frame.top());
    }
    return at;
}

// The name of the X server's window manager.
QString windowManager() {
    const auto m = QRegularExpression(R"(window id # (0x[0-9a-f]+))")
                       .match(run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}));
    if (!m.hasMatch())
        return {};
    const auto name = QRegularExpression(R"re(= "(.*)")re")
                          .match(run("xprop", {"-id", m.captured(1), "_NET_WM_NAME"}));
    return name.hasMatch() ? name.captured(1) : QString();
}

TfrmIncomingCall* shownIncomingCallWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TfrmIncomingCall*>(w); popup && popup->isVisible())
            return popup;
    return nullptr;
}

bool hasWaylandPlugin() {
    return !QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms")
                .entryList({"libqwayland*"})
                .isEmpty();
}

} // namespace

class TestWayland : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;
    QStringList failures_;
    const QString program_ = QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro");

    // The program as the desktop starts it, in this session with `env` changed.
    std::unique_ptr<QProcess> startProgram(const QProcessEnvironment& env) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(program_, {});
        if (!p->waitForStarted())
            qFatal("cannot start %s", qPrintable(program_));
        return p;
    }

    static void stop(QProcess& p) {
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
        }
    }

private slots:
    void initTestCase() {
        QVERIFY2(!QStandardPaths::findExecutable("xwininfo").isEmpty(), "needs xwininfo");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "needs xdotool");
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() { win_.open(); }

    void cleanup() {
        win_.closeWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // This process made the program's choice before its application object existed.
    void runsOnTheXServer() {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("an X11 session");
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    }

    // The program itself: its login window appears on the X server, and it has nothing to
    // warn about.
    void programRunsThroughXWayland() {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("an X11 session");
        auto p = startProgram(QProcessEnvironment::systemEnvironment());
        const QString pid = QString::number(p->processId());
        QTRY_VERIFY_WITH_TIMEOUT(
            !run("xdotool", {"search", "--onlyvisible", "--pid", pid}).trimmed().isEmpty(), 20000);
        stop(*p);
        const QString log = QString::fromLocal8Bit(p->readAllStandardError());
        QVERIFY2(!log.contains("may not appear"), qPrintable(log));
    }

    // Without XWayland the program runs as a Wayland client and says that its windows may
    // land elsewhere.
    void withoutXWaylandItSaysSo() {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("an X11 session");
        if (!hasWaylandPlugin())
            QSKIP("Qt's Wayland platform plugin is not installed (qt6-wayland)");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        auto p = startProgram(env);
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += QString::fromLocal8Bit(p->readAllStandardError())).contains("may not appear"),
            20000);
        QVERIFY2(log.contains("native Wayland client"), qPrintable(log));
        stop(*p);
    }

    // The placed windows: the program asks for the place given by the window's size and
    // the screen's, and the X server has the window there. Weston's X window manager places
    // every new window itself and answers a later move with a place of its own.
    void placedWindows_data() {
        QTest::addColumn<bool>("incomingCall");
        // Signed in: the right edge 20 pixels from the screen's, centred vertically.
        QTest::newRow("signed-in window") << false;
        // A call rings: the popup 40 pixels from the right edge and 80 from the bottom.
        QTest::newRow("incoming-call window") << true;
    }
    void placedWindows() {
        QFETCH(bool, incomingCall);
        QVERIFY(win_.showSignedIn());
        QWidget* window = win_.window();
        if (incomingCall) {
            emit win_.phone()->OnIncomingCall("\"Bob\" <sip:1002@127.0.0.1>", 1);
            QTRY_VERIFY((window = shownIncomingCallWindow()));
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        const QSize screen = rootSize();
        const auto placed = [&screen, incomingCall](const QSize& outer) {
            return incomingCall ? QPoint(screen.width() - outer.width() - 40,
                                         screen.height() - outer.height() - 80)
                                : QPoint(screen.width() - outer.width() - 20,
                                         screen.height() / 2 - outer.height() / 2);
        };
        const WId id = window->winId();
        if (incomingCall)
            QCOMPARE(outerRectOnX(id).size(), QSize(396, 170));
        QTRY_COMPARE(requestedPosition(id), placed(outerRectOnX(id).size()));

        const QString manager = windowManager();
        const QRect onX = outerRectOnX(id);
        qInfo("window manager %s; the window is at %d,%d on the X server", qPrintable(manager),
              onX.x(), onX.y());
        if (manager == "Weston WM") {
            // It puts the window where it likes, at map time or a moment later; the place
            // read once is one of its own.
            QEXPECT_FAIL("", "weston's X window manager places windows itself", Continue);
            QCOMPARE(onX.topLeft(), placed(onX.size()));
            return;
        }
        QTRY_COMPARE(outerRectOnX(id).topLeft(), placed(outerRectOnX(id).size()));
    }
};

int main(int argc, char** argv) {
    // As the program entry does it.
    const QByteArray platform = ChooseDisplayPlatform(QProcessEnvironment::systemEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    TestWayland test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland_e2e.moc"
