// Click-to-call end to end, on a real display: the signed-in window (real engine at Kamailio,
// baresip as the party called) is the running copy, holding the single-instance lock and
// listening for links as the program does; the program itself is then started with a link,
// as the desktop's handler starts it, and hands the link over.
#include "shell/GlassButton.h"
#include "shell/LinkChannel.h"
#include "shell/SettingsStore.h"
#include "shell/SingleInstance.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/CallLink.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/window/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

using namespace telvoro;

class TestCallLinkE2E : public QObject {
    Q_OBJECT
    test::MainWindowFixture fx_;
    int party_ = -1; // 1002, answers by itself
    SingleInstance lock_;
    std::unique_ptr<LinkChannel> links_;
    const QString program_ = QStringLiteral(TELVORO_BINARY_DIR "/app/telvoro");

    TfrmMain* w() const { return fx_.window(); }
    const MainView& v() const { return w()->view(); }

    // Starts the program with `link` as the desktop's handler would, or has xdg-open find the
    // handler in the installed desktop entry; either must end by itself, at once, leaving
    // this copy the only one.
    void openLink(const QString& link, bool throughXdgOpen = false) {
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedChannels);
        if (throughXdgOpen) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The entry says "telvoro": the program of this build.
            env.insert("PATH", QFileInfo(program_).path() + ":" + env.value("PATH"));
            second.setProcessEnvironment(env);
            second.start("xdg-open", {link});
        } else {
            second.start(program_, {link});
        }
        QVERIFY(second.waitForStarted());
        QVERIFY2(second.waitForFinished(5000), "the second copy did not end");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

    // The desktop entry as the package installs it, in this test's own data folder, and made
    // the default handler of its link schemes there.
    bool registerDesktopEntry() {
        const QString applications = fx_.dirs().root() + "/data/applications";
        const QString entry =
            QStringLiteral(TELVORO_FIXTURES "/../../resources/install/telvoro.desktop");
        if (!QDir().mkpath(applications) || !QFile::copy(entry, applications + "/telvoro.desktop"))
            return false;
        QFile entryFile(entry);
        if (!entryFile.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : entryFile.readAll().split('\n')) {
            if (!line.startsWith("MimeType="))
                continue;
            for (const QByteArray& type : line.mid(9).split(';'))
                if (!type.isEmpty() &&
                    QProcess::execute("xdg-mime", {"default", "telvoro.desktop", type}) != 0)
                    return false;
            return true;
        }
        return false;
    }

    void setDialAtOnce(bool on) {
        fx_.store()->WriteBool(SettingsStore::SettingsKey, DialLinksAtOnceValue, on);
    }

    // In the tray: the link must bring the window back.
    void hideWindow() {
        w()->hide();
        QTRY_VERIFY(!w()->isVisible());
        // Its activation must be seen to come back.
        QTRY_VERIFY(!w()->isActiveWindow());
    }

    void waitIdle() {
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineIdle(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!v().HangUpBtn->isEnabled(), 5000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        party_ = fx_.sip().startParty("1002");
        QVERIFY2(party_ >= 0, qPrintable(fx_.sip().lastError()));
        QVERIFY2(fx_.openWindow(), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
        QVERIFY(lock_.Acquire(0));
        links_ = std::make_unique<LinkChannel>();
        QVERIFY(links_->Listen());
        connect(links_.get(), &LinkChannel::linkReceived, w(), &TfrmMain::OpenCallLink);
    }

    void cleanupTestCase() {
        links_.reset();
        fx_.closeWindow();
    }

    void cleanup() {
        fx_.sip().command(party_, "hangupall");
        waitIdle();
        setDialAtOnce(false);
        QVERIFY2(fx_.failures().isEmpty(), qPrintable(fx_.failures().join('\n')));
    }

    // The default: the number waits in the field of the window brought to the front.
    void linkFillsTheNumberField_data() {
        QTest::addColumn<bool>("throughXdgOpen");
        QTest::newRow("program started with the link") << false;
        QTest::newRow("xdg-open") << true;
    }
    void linkFillsTheNumberField() {
        QFETCH(bool, throughXdgOpen);
        if (throughXdgOpen) {
            if (QStandardPaths::findExecutable("xdg-open").isEmpty())
                QSKIP("xdg-open (xdg-utils) is not installed");
            QVERIFY(registerDesktopEntry());
        }
        v().edtNum->setText(QString());
        hideWindow();
        openLink("tel:+49%2030-123", throughXdgOpen);
        QTRY_COMPARE(v().edtNum->text(), QStringLiteral("+4930123"));
        QVERIFY(QTest::qWaitForWindowActive(w()));
        // The field holds the window's focus (a bare X server without a window manager may
        // pass the activation on again; the window's own choice is what the program sets).
        QCOMPARE(w()->focusWidget(), static_cast<QWidget*>(v().edtNum));
        QVERIFY(v().CallBtn->isEnabled());
        // Filled in the same step a call would have started in: none did.
        QVERIFY(w()->calls()->CurrentLineIdle());
        QVERIFY(!v().pnCalling->isVisible());
    }

    // A link that holds no number is said in the status line and never called.
    void linkWithoutNumberIsRefused() {
        setDialAtOnce(true);
        w()->ClearNumber();
        v().stbPanel->clear();
        openLink("sip:alice@example.com");
        QTRY_COMPARE(v().stbPanel->text(), CallLink::RefusedText);
        QVERIFY(v().edtNum->text().isEmpty());
        QVERIFY(w()->calls()->CurrentLineIdle());
    }

    // Chosen in the settings: the link is called at once; a second link during that call
    // only fills the field.
    void linkDialledAtOnceWhenChosen() {
        setDialAtOnce(true);
        hideWindow();
        openLink(QStringLiteral("sip:1002@") + fx_.sip().serverHost());
        QVERIFY(QTest::qWaitForWindowActive(w()));
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->CurrentLineRecord().Connected, 10000);
        QCOMPARE(w()->calls()->CurrentLineRecord().PendingCall.RemoteNumber,
                 QStringLiteral("1002"));
        QVERIFY(fx_.sip().waitEvent(party_, "CALL_ESTABLISHED").contains("type"));

        openLink("tel:1003");
        QTRY_COMPARE(v().edtNum->text(), QStringLiteral("1003"));
        const LineTable& lines = w()->calls()->Lines();
        for (int line = 1; line <= LineTable::Count; ++line)
            if (line != w()->calls()->CurrentLine())
                QVERIFY2(lines.find(line)->Idle(), qPrintable(QString::number(line)));
        QCOMPARE(w()->calls()->CurrentLineRecord().PendingCall.RemoteNumber,
                 QStringLiteral("1002"));
        v().HangUpBtn->click();
    }
};

QTEST_MAIN(TestCallLinkE2E)
#include "tst_calllink_e2e.moc"
