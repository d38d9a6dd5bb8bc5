// The dial pad, the record button and the mute boxes end to end through the real window
// (offscreen): signed in with the liblinphone engine at Kamailio, in a call with a baresip party
// that sends a tone and records what it receives (our microphone: a 440 Hz sine).
#include "shell/GlassButton.h"
#include "support/MainWindowFixture.h"
#include "telephony/CallControl.h"
#include "telephony/LinphonePhone.h"
#include "telephony/RecordControl.h"
#include "ui/calls/InCallTools.h"
#include "ui/calls/TfrmSoundVolume.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

namespace {

// A figure of sox's "stat" for a WAV file within a frequency band, over the whole file or the
// stretch from `from` seconds on; -1 when sox cannot read it.
double bandRms(const QString& wav, int lowHz, int highHz, double from = 0, double length = 0) {
    QStringList args = {wav, "-n"};
    if (length > 0)
        args << "trim" << QString::number(from) << QString::number(length);
    args << "sinc" << QStringLiteral("%1-%2").arg(lowHz).arg(highHz) << "stat";
    QProcess sox;
    sox.start("sox", args);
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
    int peer_ = -1;  // 1002, answers by itself, sends 1000 Hz and records what it receives
    int other_ = -1; // 1003, lets calls ring; calls us
    QStringList& failures_ = fx_.failures();

    TfrmMain* w() const { return fx_.window(); }
    LinphonePhone* phone() const { return fx_.phone(); }
    const MainView& v() const { return w()->view(); }

    // Calls the peer and waits until the call is up on both sides.
    void callPeer() {
        QVERIFY2(fx_.dial("1002"), qPrintable(fx_.lastError()));
        QVERIFY(!sip_.waitEvent(peer_, "CALL_ESTABLISHED").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(1), QString("running"), 5000);
    }

    void selectLine(int lineId) {
        v().lineButtons[static_cast<size_t>(lineId - 1)]->click();
        QTRY_COMPARE(w()->calls()->CurrentLine(), lineId);
    }

    QStringList receivedByPeer() const {
        return QDir(sip_.receivedAudioDir(peer_)).entryList({"*-dec.wav"}, QDir::Files);
    }

private slots:
    void initTestCase() {
        QVERIFY2(fx_.startServers(), qPrintable(fx_.lastError()));
        SipFixture::PartyOptions peer;
        peer.recordReceived = true;
        peer_ = sip_.startParty(peer);
        QVERIFY2(peer_ >= 0, qPrintable(sip_.lastError()));
        SipFixture::PartyOptions other;
        other.users = {"1003"};
        other.autoAnswer = false;
        other_ = sip_.startParty(other);
        QVERIFY2(other_ >= 0, qPrintable(sip_.lastError()));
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
        sip_.takeEvents(other_, "CALL_CLOSED");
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
        // On line 2 nothing is recorded, and the button says so; back on line 1 it names the
        // file again, and Stop ends that recording.
        selectLine(2);
        QCOMPARE(v().btnRec->toolTip(), QString("Record"));
        QVERIFY(!v().btnRec->isChecked());
        selectLine(1);
        QCOMPARE(v().btnRec->toolTip(), "Record Stop\nNow recording to " + path);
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

    // A recording that got no sound (the call still rings at the far end) leaves no file at
    // the chosen place; stopped, it is reported.
    void recordingWithoutSoundLeavesNoFile_data() {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("stopped") << true;
        QTest::newRow("call ended") << false;
    }

    void recordingWithoutSoundLeavesNoFile() {
        QFETCH(bool, stopped);
        const QString path = dirs_.root() + (stopped ? "/stopped.wav" : "/ended.wav");
        QVERIFY2(fx_.dial("1003"), qPrintable(fx_.lastError()));
        QVERIFY(!sip_.waitEvent(other_, "CALL_INCOMING").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(1), QString("calling"), 5000);
        w()->tools()->recorder()->setFileChooser([path](QWidget*) { return path; });
        v().btnRec->click();
        QTRY_VERIFY(w()->calls()->CurrentLineRecord().Recording);
        QVERIFY(QFile::exists(path));
        if (stopped) {
            v().btnRec->click();
            QTRY_COMPARE(failures_, QStringList({"The recording could not be saved to " + path}));
            failures_.clear();
        }
        v().HangUpBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(phone()->LineStateText(1) == "idle", 5000);
        QVERIFY(!QFile::exists(path));
        QVERIFY(!v().btnRec->isChecked());
    }

    // Keys pressed while a second call rings go as tones to the call that talks.
    void keysGoToTheTalkingCallWhileASecondRings() {
        callPeer();
        sip_.takeEvents(peer_, "CALL_DTMF_START");
        QVERIFY(sip_.command(other_, "dial", QStringLiteral("sip:1001@%1").arg(sip_.serverHost())));
        QTRY_VERIFY_WITH_TIMEOUT(w()->calls()->LineRecord(2)->Ringing, 8000);
        QCOMPARE(w()->calls()->CurrentLine(), 2);
        QCOMPARE(phone()->LineStateText(2), QString("ringing"));
        v().dialButtons[5]->click();
        v().dialButtons[11]->click();
        QStringList heard;
        for (int i = 0; i < 2; ++i) {
            const QJsonObject event = sip_.waitEvent(peer_, "CALL_DTMF_START", 3000);
            QVERIFY2(!event.isEmpty(), qPrintable(heard.join(',')));
            heard.append(event.value("param").toString());
        }
        QCOMPARE(heard, QStringList({"5", "#"}));
        // The second call is turned away; the first is ended by cleanup().
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(other_, "CALL_CLOSED").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(phone()->LineStateText(2), QString("idle"), 5000);
        selectLine(1);
    }

    // A mute set in one sound-volume window is what the next window shows, and holds for the
    // next call until it is lifted there: the peer hears nothing, then our microphone.
    void muteShownAcrossReopeningAndCalls() {
        QApplication::setActiveWindow(w());
        v().btnSound->click();
        TfrmSoundVolume* first = w()->tools()->soundVolume();
        first->MicrophoneVolumeBox()->click();
        QVERIFY(phone()->IsMicrophoneMuted());
        first->close();
        v().btnSound->click();
        TfrmSoundVolume* second = w()->tools()->soundVolume();
        QVERIFY(second != first);
        QVERIFY(!second->MicrophoneVolumeBox()->isChecked());
        QVERIFY(second->SpeakerVolumeBox()->isChecked());

        // The peer names its files by the second a call starts: earlier calls' files go, so
        // the one left afterwards is this call's.
        const QDir received(sip_.receivedAudioDir(peer_));
        for (const QString& old : receivedByPeer())
            QVERIFY(QFile::remove(received.filePath(old)));
        callPeer();
        QTest::qWait(1500); // a stretch of the call while muted
        second->MicrophoneVolumeBox()->click();
        QVERIFY(!phone()->IsMicrophoneMuted());
        QTest::qWait(1500);
        v().HangUpBtn->click();
        QVERIFY(!sip_.waitEvent(peer_, "CALL_CLOSED").isEmpty());
        const QStringList made = receivedByPeer();
        QCOMPARE(made.size(), 1);
        const QString wav = received.filePath(made.first());
        QProcess info;
        info.start("sox", {"--i", "-D", wav});
        QVERIFY(info.waitForFinished(5000));
        const double seconds = QString::fromUtf8(info.readAllStandardOutput()).trimmed().toDouble();
        const double muted = bandRms(wav, 400, 480, 0.3, 0.8);
        const double heard = bandRms(wav, 400, 480, seconds - 1.0, 0.8);
        QVERIFY2(
            heard > 0.01 && heard > 10 * muted,
            qPrintable(QString("%1 s; muted %2, heard %3").arg(seconds).arg(muted).arg(heard)));
    }
};

QTEST_MAIN(TestInCallToolsE2E)
#include "tst_incalltools_e2e.moc"
