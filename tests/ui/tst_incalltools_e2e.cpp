// The dial pad and the record button end to end through the real window (offscreen): signed
// in with the liblinphone engine at Kamailio, in a call with a baresip party that sends a tone.
#include "shell/GlassButton.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "telephony/RecordControl.h"
#include "ui/InCallTools.h"
#include "ui/TfrmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

namespace {

// A figure of sox's "stat" for a WAV file within a frequency band; -1 when sox cannot read it.
double bandRms(const QString& wav, int lowHz, int highHz) {
    QProcess sox;
    sox.start("sox", {wav, "-n", "sinc", QStringLiteral("%1-%2").arg(lowHz).arg(highHz), "stat"});
    sox.waitForFinished(10000);
    const QString out = QString::fromUtf8(sox.readAllStandardError());
    const auto match = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))").match(out);
    return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
}

} // namespace

class TestInCallToolsE2E : public QObject {
    Q_OBJECT
    test::MainWindowFixture fx_;
    test::IsolatedUserDirs& dirs_ = fx_.dirs();
    SipFixture& sip_ = fx_.sip();
    int peer_ = -1; // 1002, answers by itself and sends 1000 Hz
    QStringList& failures_ = fx_.failures();

    TfrmMain* w() const { return fx_.window(); }
    LinphonePhone* phone() const { return fx_.phone(); }
    const MainView& v() const { return w()->view(); }

    // Types the peer's number, calls it and waits until the call is up on both sides.
    void callPeer() {
        QApplication::setActiveWindow(w());
        v().edtNum->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        w()->ClearNumber();
        QTest::keyClicks(v().edtNum, "1002");
        QTRY_COMPARE(v().edtNum->text(), QString("1002"));
        v().CallBtn->click();
        QVERIFY(!sip_.waitEvent(peer_, "CALL_ESTABLISHED").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(1), QString("running"), 5000);
    }

private slots:
    void initTestCase() {
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        peer_ = sip_.startParty("1002");
        QVERIFY2(peer_ >= 0, qPrintable(sip_.lastError()));
        QVERIFY2(fx_.openWindow(), qPrintable(fx_.lastError()));
        QVERIFY2(fx_.signIn(), qPrintable(fx_.lastError()));
    }

    void cleanupTestCase() { fx_.closeWindow(); }

    void cleanup() {
        if (v().HangUpBtn->isEnabled())
            v().HangUpBtn->click();
        QTRY_VERIFY2_WITH_TIMEOUT(phone()->LineStateText(1) == "idle",
                                  qPrintable(phone()->LineStateText(1)), 5000);
        sip_.takeEvents(peer_, "CALL_CLOSED");
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // Keys clicked faster than they are served reach the peer in the order clicked.
    void dialPadKeysArriveAsToneInOrder() {
        callPeer();
        sip_.takeEvents(peer_, "CALL_DTMF_START");
        const QList<int> tags = {1, 5, 11, 10, 0};
        for (int tag : tags)
            v().dialButtons[static_cast<size_t>(tag)]->click();
        QTest::keyClick(v().edtNum, '9');
        const QStringList expected = {"1", "5", "#", "*", "0", "9"};
        QStringList heard;
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject event = sip_.waitEvent(peer_, "CALL_DTMF_START", 3000);
            QVERIFY2(!event.isEmpty(), qPrintable(heard.join(',')));
            heard.append(event.value("param").toString());
        }
        QCOMPARE(heard, expected);
        QTRY_COMPARE(v().edtNum->text(), QString("100215#*09"));
        // Each key once: nothing more arrives.
        QTest::qWait(400);
        QVERIFY(sip_.takeEvents(peer_, "CALL_DTMF_START").isEmpty());
    }

    // A recording started and stopped with the record button is a WAV file carrying the
    // peer's 1000 Hz tone.
    void recordingFromTheWindowCarriesThePeersTone() {
        callPeer();
        const QString path = dirs_.root() + "/recorded call.wav";
        w()->tools()->recorder()->setFileChooser([path](QWidget*) { return path; });
        v().btnRec->click();
        QTRY_VERIFY(w()->calls()->CurrentLineRecord().Recording);
        QVERIFY(v().btnRec->isChecked());
        QTest::qWait(1500);
        v().btnRec->click();
        QTRY_VERIFY(!w()->calls()->CurrentLineRecord().Recording);
        QCOMPARE(v().btnRec->toolTip(), QString("Record"));

        QVERIFY(QFile::exists(path));
        QProcess info;
        info.start("sox", {"--i", "-t", path});
        QVERIFY(info.waitForFinished(5000));
        QCOMPARE(QString::fromUtf8(info.readAllStandardOutput()).trimmed(), QString("wav"));
        const double tone = bandRms(path, 900, 1100);
        const double empty = bandRms(path, 2500, 3500);
        QVERIFY2(tone > 0.01 && tone > 5 * empty,
                 qPrintable(QString("tone %1 empty %2").arg(tone).arg(empty)));
    }

    // A call that ends while it is recorded leaves a finished file and an idle button.
    void callEndingWhileRecordingKeepsTheFile() {
        callPeer();
        const QString path = dirs_.root() + "/ended call.wav";
        w()->tools()->recorder()->setFileChooser([path](QWidget*) { return path; });
        v().btnRec->click();
        QTRY_VERIFY(v().btnRec->isChecked());
        QTest::qWait(800);
        QVERIFY(sip_.command(peer_, "hangup"));
        QTRY_VERIFY_WITH_TIMEOUT(!v().btnRec->isChecked(), 5000);
        QCOMPARE(v().btnRec->toolTip(), QString("Record"));
        QVERIFY(!w()->calls()->CurrentLineRecord().Recording);
        QProcess info;
        info.start("sox", {"--i", "-D", path});
        QVERIFY(info.waitForFinished(5000));
        const double seconds = QString::fromUtf8(info.readAllStandardOutput()).trimmed().toDouble();
        QVERIFY2(seconds >= 0.5, qPrintable(QString::number(seconds)));
    }
};

QTEST_MAIN(TestInCallToolsE2E)
#include "tst_incalltools_e2e.moc"
