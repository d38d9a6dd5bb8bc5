// The windowing platform the program asks Qt for, by the session it starts in.
#include "DisplayPlatform.h"

#include <QtTest>

using namespace telvoro;

class TestDisplayPlatform : public QObject {
    Q_OBJECT

private slots:
    // Only the first row, with both a Wayland socket and a non-empty X display and no
    // QT_QPA_PLATFORM at all, expects a platform list; every other row, including a set but empty
    // QT_QPA_PLATFORM, expects an empty result.
    void choice_data() {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QByteArray>("platform");
        QTest::newRow("Wayland with XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << QByteArray("xcb;wayland");
        QTest::newRow("Wayland without XWayland")
            << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QByteArray();
        QTest::newRow("empty X display")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY="} << QByteArray();
        QTest::newRow("X11 session") << QStringList{"DISPLAY=:0"} << QByteArray();
        QTest::newRow("no display") << QStringList{} << QByteArray();
        QTest::newRow("the user's choice")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM=wayland"}
            << QByteArray();
        QTest::newRow("the user's empty choice")
            << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0", "QT_QPA_PLATFORM="}
            << QByteArray();
    }
    void choice() {
        QFETCH(QStringList, environment);
        QFETCH(QByteArray, platform);
        // Starts empty rather than from the system environment, so the machine's own variables
        // cannot change a row's outcome.
        QProcessEnvironment env;
        // Splits at the first '=' only, so "DISPLAY=" inserts DISPLAY with an empty value, which
        // the rows treat differently from an absent DISPLAY.
        for (const QString& entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        QCOMPARE(ChooseDisplayPlatform(env), platform);
    }

    // Both Wayland platform names must yield a note, while xcb and offscreen yield none.
    void noteOnlyWhereWindowsCannotBePlaced() {
        QVERIFY(!PlacementNote("wayland").isEmpty());
        QVERIFY(!PlacementNote("wayland-egl").isEmpty());
        QVERIFY(PlacementNote("xcb").isEmpty());
        QVERIFY(PlacementNote("offscreen").isEmpty());
    }
};

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "tst_displayplatform.moc"
