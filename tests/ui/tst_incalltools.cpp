// The dial pad's key-tone queue, the record button and the sound-volume window, in the main
// window (offscreen) with a scripted engine.
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "telephony/RecordControl.h"
#include "telephony/ToneQueue.h"
#include "ui/calls/InCallTools.h"
#include "ui/calls/TfrmSoundVolume.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QtTest>

using namespace telvoro;

class TestInCallTools : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    test::ScriptedMainWindow win_;
    QStringList failures_;

    TfrmMain* w() const { return win_.window(); }
    test::ScriptedPhone* phone() const { return win_.phone(); }
    SettingsStore* store() const { return win_.store(); }
    const MainView& v() const { return win_.view(); }
    ToneQueue* queue() const { return w()->tools()->toneQueue(); }
    TfrmSoundVolume* volume() const { return w()->tools()->soundVolume(); }
    TLineInfo& line() const { return w()->calls()->CurrentLineRecord(); }

    void signedIn() { QVERIFY(win_.showSignedIn()); }
    void focusNumber() { QVERIFY(win_.focusNumber()); }

    // A connected call on line 1, as the engine reports it.
    void connectedCall() {
        emit phone()->OnIncomingCall("sip:1002@h", 1);
        v().CallBtn->click();
        emit phone()->OnEstablishedCall("Connected", 1);
        QVERIFY(w()->calls()->CurrentLineRecord().Connected);
        // The incoming-call window had the activation while it showed.
        w()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w()));
        phone()->calls.clear();
    }

    QStringList callsNamed(const QString& name) const {
        return phone()->calls.filter(QRegularExpression("^" + name + "\\b"));
    }

    // Under a real display with TELVORO_SCREENSHOTS naming a folder: the whole screen as
    // the user sees it, for people to look at.
    void snapshot(const QString& name) {
        const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOTS");
        if (dir.isEmpty() || QGuiApplication::platformName() != "xcb")
            return;
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", dir + "/" + name + ".png"});
    }

    void clickDial(int tag) { v().dialButtons[static_cast<size_t>(tag)]->click(); }

    // The user picks another line; the engine confirms at once.
    void switchToLine(int lineId) {
        v().lineButtons[static_cast<size_t>(lineId - 1)]->click();
        QCOMPARE(w()->calls()->CurrentLine(), lineId);
    }

    // Clicks the record button and waits for its delayed action.
    void clickRecord() {
        v().btnRec->click();
        QVERIFY(w()->tools()->recorder()->timerExeDlg()->isActive());
        QTRY_VERIFY(!w()->tools()->recorder()->timerExeDlg()->isActive());
    }

    void verifyRecordIdle() {
        QVERIFY(!line().Recording);
        QCOMPARE(v().btnRec->toolTip(), QString("Record"));
        QCOMPARE(v().btnRec->backColor(), QColor(174, 215, 255));
        QVERIFY(!v().btnRec->isChecked());
    }

    void verifyRecording(const QString& path) {
        QVERIFY(line().Recording);
        QCOMPARE(v().btnRec->toolTip(), "Record Stop\nNow recording to " + path);
        QCOMPARE(v().btnRec->backColor(), QColor(255, 128, 64));
        QVERIFY(v().btnRec->isChecked());
    }

private slots:
    void initTestCase() {
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() {
        QFile::remove(SettingsStore::DefaultFile());
        win_.open();
        w()->BuildSignedInView();
        // What the start-up asked of the engine is not the tools' business.
        phone()->calls.clear();
        CurrentLanguage() = EnglishLanguage;
        failures_.clear();
    }

    void cleanup() {
        win_.closeWindow();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // During a call, keys pressed within one tick come out one per tick, in order, each sent
    // once.
    void keysServedOnePerTickInOrder() {
        signedIn();
        focusNumber();
        connectedCall();
        QElapsedTimer clock;
        QList<qint64> sentAt;
        phone()->onCall = [&](const QString& name) {
            if (name == "SendKeyTone")
                sentAt.append(clock.elapsed());
        };
        clock.start();
        clickDial(1);
        clickDial(10);
        QTest::keyClick(v().edtNum, '#');
        // Nothing is typed or sent until the queue is served.
        QCOMPARE(v().edtNum->text(), QString());
        QCOMPARE(queue()->Keys(), QStringList({"1", "*", "#"}));
        QTimer* timer = w()->findChild<QTimer*>("timerSendDialTone");
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 300);
        QVERIFY(w()->findChild<ToneQueue*>("memoDialTone"));

        QTRY_COMPARE(v().edtNum->text(), QString("1"));
        QCOMPARE(phone()->calls, QStringList({"SendKeyTone(1)"}));
        QTRY_COMPARE(v().edtNum->text(), QString("1*#"));
        QCOMPARE(phone()->calls,
                 QStringList({"SendKeyTone(1)", "SendKeyTone(*)", "SendKeyTone(#)"}));
        QVERIFY(!timer->isActive());
        QVERIFY(queue()->Keys().isEmpty());
        QCOMPARE(v().edtNum->cursorPosition(), 3);
        // A tick apart each (a slow machine only makes the gaps longer).
        QCOMPARE(sentAt.size(), 3);
        QVERIFY2(sentAt[0] >= 290 && sentAt[1] - sentAt[0] >= 290 && sentAt[2] - sentAt[1] >= 290,
                 qPrintable(QString("%1 %2 %3").arg(sentAt[0]).arg(sentAt[1]).arg(sentAt[2])));
        // The number's rules ran.
        QVERIFY(v().CButton->isVisible());
        snapshot("dial-pad");
    }

    // Served keys replace a selection by landing at the end; a letter goes in at once.
    void selectionReplacedAndLettersAtOnce() {
        signedIn();
        focusNumber();
        connectedCall();
        QTest::keyClicks(v().edtNum, "1a");
        QCOMPARE(v().edtNum->text(), QString("a"));
        QTRY_COMPARE(v().edtNum->text(), QString("a1"));
        v().edtNum->setText("abc12");
        v().edtNum->setSelection(1, 2);
        clickDial(9);
        QTRY_COMPARE(v().edtNum->text(), QString("a129"));
        QCOMPARE(v().edtNum->cursorPosition(), 4);
        QVERIFY(!v().edtNum->hasSelectedText());
    }

    // Without a call, digits typed or clicked go into the number at once, each tone played
    // here once, and Call or Enter dials exactly what was typed.
    void idleKeysGoIntoTheNumberAtOnce_data() {
        QTest::addColumn<bool>("enter");
        QTest::newRow("Call") << false;
        QTest::newRow("Enter") << true;
    }

    void idleKeysGoIntoTheNumberAtOnce() {
        QFETCH(bool, enter);
        signedIn();
        focusNumber();
        QTest::keyClicks(v().edtNum, "10a");
        clickDial(9);
        QTest::keyClick(v().edtNum, '9');
        QCOMPARE(v().edtNum->text(), QString("10a99"));
        QVERIFY(queue()->Keys().isEmpty());
        QVERIFY(!queue()->timerSendDialTone()->isActive());
        QCOMPARE(callsNamed("SendKeyTone"), QStringList({"SendKeyTone(1)", "SendKeyTone(0)",
                                                         "SendKeyTone(9)", "SendKeyTone(9)"}));
        QVERIFY(v().CallBtn->isEnabled());
        QVERIFY(v().CButton->isVisible());
        if (enter)
            QTest::keyClick(v().edtNum, Qt::Key_Return);
        else
            v().CallBtn->click();
        QCOMPARE(callsNamed("DialNumber"), QStringList({"DialNumber(10a99)"}));
    }

    // While a call talks on line 1, a new number on line 2 is typed through the queue; Call
    // and Enter first take every waiting key into it, and the waiting tones still follow.
    void callAndEnterTakeTheWaitingKeys_data() {
        QTest::addColumn<bool>("enter");
        QTest::addColumn<bool>("allWaiting");
        QTest::newRow("Call, a key waiting") << false << false;
        QTest::newRow("Enter, a key waiting") << true << false;
        // Nothing is in the field yet, so only Enter can call.
        QTest::newRow("Enter, every key waiting") << true << true;
    }

    void callAndEnterTakeTheWaitingKeys() {
        QFETCH(bool, enter);
        QFETCH(bool, allWaiting);
        signedIn();
        connectedCall();
        switchToLine(2);
        focusNumber();
        QTest::keyClicks(v().edtNum, "109");
        if (!allWaiting)
            QTRY_COMPARE(v().edtNum->text(), QString("109"));
        QTest::keyClick(v().edtNum, '9');
        QVERIFY(!queue()->Keys().isEmpty());
        if (enter)
            QTest::keyClick(v().edtNum, Qt::Key_Return);
        else
            v().CallBtn->click();
        QCOMPARE(callsNamed("DialNumber"), QStringList({"DialNumber(1099)"}));
        // Each key still goes out as a tone once, and none comes into the number again.
        QTRY_VERIFY(queue()->Keys().isEmpty());
        QCOMPARE(callsNamed("SendKeyTone"), QStringList({"SendKeyTone(1)", "SendKeyTone(0)",
                                                         "SendKeyTone(9)", "SendKeyTone(9)"}));
        QCOMPARE(v().edtNum->text(), QString("1099"));
    }

    // Clearing the number forgets the keys still waiting: the next key starts a new number.
    void clearNumberEmptiesTheQueue() {
        signedIn();
        focusNumber();
        connectedCall();
        QTest::keyClicks(v().edtNum, "123");
        QCOMPARE(queue()->Keys().size(), 3);
        w()->ClearNumber();
        QVERIFY(queue()->Keys().isEmpty());
        QVERIFY(!queue()->timerSendDialTone()->isActive());
        QTest::keyClick(v().edtNum, '4');
        QTRY_COMPARE(v().edtNum->text(), QString("4"));
        QVERIFY(queue()->Keys().isEmpty());
        QCOMPARE(callsNamed("SendKeyTone"), QStringList({"SendKeyTone(4)"}));
    }

    // While a second call rings, keys are tones for the call that talks: they wait their turn.
    void keysWaitWhileASecondCallRings() {
        signedIn();
        focusNumber();
        connectedCall();
        emit phone()->OnIncomingCall("sip:1003@h", 2);
        QCOMPARE(w()->calls()->CurrentLine(), 2);
        focusNumber();
        QTest::keyClick(v().edtNum, '7');
        QCOMPARE(queue()->Keys(), QStringList({"7"}));
        QTRY_COMPARE(callsNamed("SendKeyTone"), QStringList({"SendKeyTone(7)"}));
    }

    // The dial pad empties a placeholder at once. Without a call the key is in the number
    // right away; in a call it waits for the queue, and the clear button and the
    // suggestions follow what the field holds at the click.
    void dialPadClickRules_data() {
        QTest::addColumn<bool>("inCall");
        QTest::newRow("idle") << false;
        QTest::newRow("in a call") << true;
    }

    void dialPadClickRules() {
        QFETCH(bool, inCall);
        signedIn();
        if (inCall) {
            connectedCall();
            focusNumber();
        }
        v().Panel1->setFocus();
        QCOMPARE(v().edtNum->text(), QString("Enter number"));
        v().pnAutofill->show();
        auto* autofill = w()->findChild<QTimer*>("timerAutofill");
        clickDial(5);
        QCOMPARE(v().edtNum->palette().color(QPalette::Text), QColor(Qt::black));
        if (inCall) {
            QCOMPARE(v().edtNum->text(), QString());
            QVERIFY(!v().CButton->isVisible());
            QVERIFY(!v().pnAutofill->isVisible());
        } else {
            QCOMPARE(v().edtNum->text(), QString("5"));
            QVERIFY(autofill->isActive());
        }
        // The key brings the focus to the field and runs its rules.
        QTRY_COMPARE(v().edtNum->text(), QString("5"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
        QVERIFY(v().CButton->isVisible());

        QTRY_VERIFY(!autofill->isActive());
        clickDial(0);
        QVERIFY(v().CButton->isVisible());
        QVERIFY(autofill->isActive());
        QTRY_COMPARE(v().edtNum->text(), QString("50"));
    }

    // A failed send is tried again 100 ms later; the key is in the number once. With the
    // call gone the key is given up.
    void failedSendRetriesWithoutRepeatingTheKey() {
        signedIn();
        focusNumber();
        connectedCall();
        QTimer* timer = queue()->timerSendDialTone();
        phone()->failOn = {"SendKeyTone"};
        int attempts = 0;
        phone()->onCall = [&](const QString& name) {
            if (name == "SendKeyTone" && ++attempts == 2)
                phone()->failOn.clear();
        };
        clickDial(7);
        clickDial(8);
        QTRY_COMPARE(attempts, 1);
        QCOMPARE(v().edtNum->text(), QString("7"));
        QCOMPARE(queue()->Keys(), QStringList({"7", "8"}));
        QCOMPARE(timer->interval(), 100);
        QTRY_COMPARE(v().edtNum->text(), QString("78"));
        QCOMPARE(phone()->calls,
                 QStringList({"SendKeyTone(7)", "SendKeyTone(7)", "SendKeyTone(8)"}));

        // Failing for as long as the call lasts, then the call ends.
        phone()->onCall = nullptr;
        phone()->failOn = {"SendKeyTone"};
        clickDial(9);
        QTRY_VERIFY(callsNamed("SendKeyTone").size() >= 5);
        QCOMPARE(queue()->Keys(), QStringList({"9"}));
        emit phone()->OnClearedCall("Call ended", 0, 1);
        QTRY_VERIFY(queue()->Keys().isEmpty());
        QVERIFY(!timer->isActive());
        QCOMPARE(v().edtNum->text(), QString("789"));
    }

    void recordWithCancelledAndChosenDialog() {
        signedIn();
        connectedCall();
        QString answer;
        int asked = 0;
        w()->tools()->recorder()->setFileChooser([&](QWidget*) {
            ++asked;
            return answer;
        });
        verifyRecordIdle();
        QCOMPARE(w()->findChild<QTimer*>("timerExeDlg")->interval(), 100);

        clickRecord();
        QCOMPARE(asked, 1);
        QVERIFY(phone()->calls.isEmpty());
        verifyRecordIdle();

        answer = dirs_.root() + "/call one.wav";
        clickRecord();
        QCOMPARE(phone()->calls, QStringList({"BeginRecording(" + answer + ")"}));
        verifyRecording(answer);

        clickRecord();
        QCOMPARE(asked, 2);
        QCOMPARE(phone()->calls.last(), QString("EndRecording"));
        verifyRecordIdle();
    }

    // An engine error reaches the user and leaves recording and the button as they were.
    void recordEngineErrorsChangeNothing() {
        signedIn();
        connectedCall();
        const QString path = dirs_.root() + "/x.wav";
        w()->tools()->recorder()->setFileChooser([path](QWidget*) { return path; });
        phone()->failOn = {"BeginRecording"};
        clickRecord();
        QTRY_COMPARE(failures_, QStringList({"BeginRecording failed"}));
        verifyRecordIdle();

        failures_.clear();
        phone()->failOn.clear();
        clickRecord();
        verifyRecording(path);
        phone()->failOn = {"EndRecording"};
        clickRecord();
        QTRY_COMPARE(failures_, QStringList({"EndRecording failed"}));
        verifyRecording(path);
        failures_.clear();
    }

    // The engine finishes the file when the call ends; the button goes back to idle.
    void callEndingDuringRecordingResetsTheButton() {
        signedIn();
        connectedCall();
        const QString path = dirs_.root() + "/y.wav";
        w()->tools()->recorder()->setFileChooser([path](QWidget*) { return path; });
        clickRecord();
        verifyRecording(path);
        // Another line's call ending changes nothing.
        emit phone()->OnClearedCall("Call ended", 0, 2);
        verifyRecording(path);
        emit phone()->OnClearedCall("Call ended", 0, 1);
        verifyRecordIdle();
    }

    // The button shows the current line's recording: another line's call, or the user moving
    // to another line, shows that line's state, and Stop ends the recording the button names.
    void recordButtonFollowsTheLine() {
        signedIn();
        connectedCall();
        const QString path = dirs_.root() + "/line one.wav";
        QString answer = path;
        int asked = 0;
        w()->tools()->recorder()->setFileChooser([&](QWidget*) {
            ++asked;
            return answer;
        });
        clickRecord();
        verifyRecording(path);

        // A call comes in on line 2: the engine selects that line.
        emit phone()->OnIncomingCall("sip:1003@h", 2);
        QCOMPARE(w()->calls()->CurrentLine(), 2);
        verifyRecordIdle();
        // Its button starts a recording of its own (here cancelled), not the stop of line 1's.
        answer.clear();
        clickRecord();
        QCOMPARE(asked, 2);
        QVERIFY(callsNamed("EndRecording").isEmpty());
        verifyRecordIdle();

        switchToLine(1);
        verifyRecording(path);
        switchToLine(3);
        verifyRecordIdle();
        switchToLine(1);
        phone()->calls.clear();
        clickRecord();
        QCOMPARE(phone()->calls, QStringList({"EndRecording"}));
        verifyRecordIdle();
        QCOMPARE(asked, 2);
    }

    void volumeWindowContract() {
        TfrmSoundVolume* start = volume();
        QVERIFY(start);
        QVERIFY(!start->isVisible());
        QCOMPARE(start->windowTitle(), QString("Sound Volume"));
        for (QSlider* bar : {start->SoundVolumeBar(), start->RecordVolumeBar()}) {
            QCOMPARE(bar->orientation(), Qt::Vertical);
            QCOMPARE(bar->minimum(), 0);
            QCOMPARE(bar->maximum(), 100);
            QCOMPARE(bar->tickInterval(), 10);
            QCOMPARE(bar->value(), 50);
        }
        for (QProgressBar* meter : {start->SoundLevelBar(), start->RecordLevelBar()}) {
            QCOMPARE(meter->orientation(), Qt::Vertical);
            QCOMPARE(meter->maximum(), 32767);
        }
        QCOMPARE(start->MicrophoneVolumeBox()->text(), QString("Microphone Volume"));
        QCOMPARE(start->SpeakerVolumeBox()->text(), QString("Speaker Volume"));
        QVERIFY(start->MicrophoneVolumeBox()->isChecked() &&
                start->SpeakerVolumeBox()->isChecked());
        QCOMPARE(start->findChild<QGroupBox*>("gbMicrophone")->title(), QString("Microphone"));
        QCOMPARE(start->findChild<QGroupBox*>("gbSpeaker")->title(), QString("Speaker"));
        QCOMPARE(v().btnSound->toolTip(), QString("Sound"));
        // Every text whole in its box.
        for (QCheckBox* box : {start->MicrophoneVolumeBox(), start->SpeakerVolumeBox()})
            QVERIFY2(box->sizeHint().width() <= box->width(),
                     qPrintable(QString("%1 > %2").arg(box->sizeHint().width()).arg(box->width())));

        // Meter readings reach the window while it is hidden.
        emit phone()->OnVolumeUpdated(1, 1234);
        emit phone()->OnVolumeUpdated(0, 32767);
        QCOMPARE(start->RecordLevelBar()->value(), 1234);
        QCOMPARE(start->SoundLevelBar()->value(), 32767);

        // Opening it: a fresh window at the centre of the main window; again while it shows:
        // the same one; after closing: a fresh one again.
        signedIn();
        v().btnSound->click();
        TfrmSoundVolume* first = volume();
        QVERIFY(first != start);
        QVERIFY(first->isVisible());
        QCOMPARE(first->size(), QSize(276, 254));
        QVERIFY(!first->isModal());
        QVERIFY(
            (first->frameGeometry().center() - w()->frameGeometry().center()).manhattanLength() <=
            2);
        v().btnSound->click();
        QCOMPARE(volume(), first);
        first->close();
        v().btnSound->click();
        QVERIFY(volume() != first);
        QVERIFY(volume()->isVisible());
        emit phone()->OnVolumeUpdated(1, 9000);
        emit phone()->OnVolumeUpdated(0, 20000);
        QCOMPARE(volume()->RecordLevelBar()->value(), 9000);
        v().edtNum->setFocus();
        v().edtNum->setText("5551234");
        snapshot("volume-window");
    }

    // Bars and mute boxes go to the engine; its errors are swallowed.
    void volumeChangesReachTheEngine() {
        TfrmSoundVolume* w = volume();
        w->SoundVolumeBar()->setValue(70);
        w->RecordVolumeBar()->setValue(20);
        w->SpeakerVolumeBox()->setChecked(false);
        w->MicrophoneVolumeBox()->setChecked(false);
        w->MicrophoneVolumeBox()->setChecked(true);
        QCOMPARE(phone()->calls, QStringList({"SetSpeakerVolume(70)", "SetMicrophoneVolume(20)",
                                              "SetSpeakerMuted(1)", "SetMicrophoneMuted(1)",
                                              "SetMicrophoneMuted(0)"}));
        phone()->failOn = {"SetSpeakerVolume", "SetSpeakerMuted"};
        w->SoundVolumeBar()->setValue(10);
        w->SpeakerVolumeBox()->setChecked(true);
        QCOMPARE(w->SoundVolumeBar()->value(), 10);
        QTest::qWait(0);
        QVERIFY(failures_.isEmpty());
    }

    // The boxes of a new window show the engine's mutes and ask nothing of it.
    void muteBoxesShowTheEnginesMutes_data() {
        QTest::addColumn<bool>("speakerMuted");
        QTest::addColumn<bool>("microphoneMuted");
        QTest::newRow("none") << false << false;
        QTest::newRow("speaker") << true << false;
        QTest::newRow("microphone") << false << true;
        QTest::newRow("both") << true << true;
    }

    void muteBoxesShowTheEnginesMutes() {
        QFETCH(bool, speakerMuted);
        QFETCH(bool, microphoneMuted);
        phone()->speakerMuted = speakerMuted;
        phone()->microphoneMuted = microphoneMuted;
        signedIn();
        w()->tools()->btnSoundClick();
        QCOMPARE(volume()->SpeakerVolumeBox()->isChecked(), !speakerMuted);
        QCOMPARE(volume()->MicrophoneVolumeBox()->isChecked(), !microphoneMuted);
        QVERIFY(callsNamed("Set(Speaker|Microphone)Muted").isEmpty());
    }

    // A mute set in one window is shown by the next one, and lifted there.
    void muteKeptAcrossReopening() {
        signedIn();
        w()->tools()->btnSoundClick();
        volume()->MicrophoneVolumeBox()->setChecked(false);
        volume()->close();
        w()->tools()->btnSoundClick();
        QVERIFY(!volume()->MicrophoneVolumeBox()->isChecked());
        QVERIFY(volume()->SpeakerVolumeBox()->isChecked());
        volume()->MicrophoneVolumeBox()->setChecked(true);
        volume()->close();
        w()->tools()->btnSoundClick();
        QVERIFY(volume()->MicrophoneVolumeBox()->isChecked());
        QCOMPARE(callsNamed("SetMicrophoneMuted"),
                 QStringList({"SetMicrophoneMuted(1)", "SetMicrophoneMuted(0)"}));
    }

    void storedLevelsRestoredOnShow_data() {
        QTest::addColumn<bool>("rememberMe");
        QTest::addColumn<QVariant>("sound");
        QTest::addColumn<QVariant>("record");
        QTest::addColumn<int>("soundBar");
        QTest::addColumn<int>("recordBar");
        QTest::addColumn<QStringList>("engine");
        QTest::newRow("never signed in")
            << false << QVariant(80) << QVariant(30) << 50 << 50 << QStringList();
        QTest::newRow("both stored")
            << true << QVariant(80) << QVariant(30) << 80 << 30
            << QStringList({"SetSpeakerVolume(80)", "SetMicrophoneVolume(30)"});
        QTest::newRow("signed in, never deactivated")
            << true << QVariant() << QVariant() << 50 << 50 << QStringList();
        QTest::newRow("only speaker")
            << true << QVariant(0) << QVariant() << 0 << 50 << QStringList({"SetSpeakerVolume(0)"});
        // A stored position counts as a change even where the bar stands already.
        QTest::newRow("stored at the start")
            << true << QVariant(50) << QVariant(50) << 50 << 50
            << QStringList({"SetSpeakerVolume(50)", "SetMicrophoneVolume(50)"});
    }

    void storedLevelsRestoredOnShow() {
        QFETCH(bool, rememberMe);
        QFETCH(QVariant, sound);
        QFETCH(QVariant, record);
        QFETCH(int, soundBar);
        QFETCH(int, recordBar);
        QFETCH(QStringList, engine);
        const QString key = SettingsStore::SettingsKey;
        store()->OpenKey(key);
        if (rememberMe)
            store()->WriteBool(key, "RememberMe", false);
        if (sound.isValid())
            store()->WriteInteger(key, "SoundVolume", sound.toInt());
        if (record.isValid())
            store()->WriteInteger(key, "RecordVolume", record.toInt());

        // Until a window is shown nothing is read: the sign-in gets the starting positions.
        QCOMPARE(w()->tools()->SpeakerVolume(), 50);
        QCOMPARE(w()->tools()->MicrophoneVolume(), 50);
        signedIn();
        w()->tools()->btnSoundClick();
        QCOMPARE(volume()->SoundVolumeBar()->value(), soundBar);
        QCOMPARE(volume()->RecordVolumeBar()->value(), recordBar);
        QCOMPARE(phone()->calls, engine);
        QCOMPARE(w()->tools()->SpeakerVolume(), soundBar);
        QCOMPARE(w()->tools()->MicrophoneVolume(), recordBar);
    }

    // Losing activation stores both positions; the next window, after a sign-in, has them.
    void levelsStoredOnDeactivation() {
        signedIn();
        w()->tools()->btnSoundClick();
        TfrmSoundVolume* first = volume();
        first->SoundVolumeBar()->setValue(65);
        first->RecordVolumeBar()->setValue(35);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(first, &deactivate);
        const QString key = SettingsStore::SettingsKey;
        QCOMPARE(store()->ReadInteger(key, "SoundVolume"), 65);
        QCOMPARE(store()->ReadInteger(key, "RecordVolume"), 35);

        first->close();
        store()->WriteBool(key, "RememberMe", true);
        w()->tools()->btnSoundClick();
        QCOMPARE(volume()->SoundVolumeBar()->value(), 65);
        QCOMPARE(volume()->RecordVolumeBar()->value(), 35);
    }

    // The window opens in the language in use, and in English again after a switch back.
    void soundVolumeWindowFollowsLanguage_data() {
        QTest::addColumn<QString>("control"); // empty: the window's title
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("spanish");
        QTest::newRow("title") << ""
                               << "Sound Volume"
                               << "Volumen de sonido";
        QTest::newRow("speaker group") << "gbSpeaker"
                                       << "Speaker"
                                       << "Altavoz";
        QTest::newRow("microphone group") << "gbMicrophone"
                                          << "Microphone"
                                          << "Micrófono";
        QTest::newRow("speaker box") << "SpeakerVolumeBox"
                                     << "Speaker Volume"
                                     << "Volumen de altavoz";
        QTest::newRow("microphone box") << "MicrophoneVolumeBox"
                                        << "Microphone Volume"
                                        << "Volumen de micrófono";
    }
    void soundVolumeWindowFollowsLanguage() {
        QFETCH(QString, control);
        QFETCH(QString, english);
        QFETCH(QString, spanish);
        const QString dir = dirs_.root() + "/lang";
        QDir().mkpath(dir);
        QFile ini(dir + "/Lang.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(
            "[Spanish]\nSound Volume=Volumen de sonido\nSpeaker=Altavoz\nMicrophone=Micrófono\n"
            "Speaker Volume=Volumen de altavoz\nMicrophone Volume=Volumen de micrófono\n");
        ini.close();
        Paths::SetReadOnlyDataDir(dir);
        const auto restore = qScopeGuard([] {
            Paths::SetReadOnlyDataDir(QString());
            CurrentLanguage() = EnglishLanguage;
        });
        const auto text = [this, &control]() -> QString {
            if (control.isEmpty())
                return volume()->windowTitle();
            QWidget* c = volume()->findChild<QWidget*>(control);
            if (auto* g = qobject_cast<QGroupBox*>(c))
                return g->title();
            if (auto* b = qobject_cast<QCheckBox*>(c))
                return b->text();
            return "?";
        };

        CurrentLanguage() = "Spanish";
        w()->tools()->btnSoundClick();
        QCOMPARE(text(), spanish);
        volume()->close();
        CurrentLanguage() = EnglishLanguage;
        w()->tools()->btnSoundClick();
        QCOMPARE(text(), english);
    }

    // A change is stored shortly after it, while the window stays active; one still waiting
    // when the program ends is stored as the window goes.
    void levelsStoredAfterEachChange() {
        signedIn();
        w()->tools()->btnSoundClick();
        TfrmSoundVolume* win = volume();
        QTRY_VERIFY(win->isActiveWindow());
        const QString key = SettingsStore::SettingsKey;
        win->SoundVolumeBar()->setValue(65);
        win->RecordVolumeBar()->setValue(35);
        QTRY_VERIFY(store()->ValueExists(key, "RecordVolume"));
        QCOMPARE(store()->ReadInteger(key, "SoundVolume"), 65);
        QCOMPARE(store()->ReadInteger(key, "RecordVolume"), 35);
        QVERIFY(win->isActiveWindow());

        // The main window takes the activation (storing the same levels), then a change
        // comes and the program ends at once.
        QApplication::setActiveWindow(w());
        QTRY_VERIFY(!win->isActiveWindow());
        win->SoundVolumeBar()->setValue(20);
        win_.closeWindow();
        QCOMPARE(store()->ReadInteger(key, "SoundVolume"), 20);
        QCOMPARE(store()->ReadInteger(key, "RecordVolume"), 35);
    }
};

QTEST_MAIN(TestInCallTools)
#include "tst_incalltools.moc"
