// Dial keys from a real keyboard: the main window on a virtual display over the scripted engine,
// keys typed and held with xdotool, as the X server delivers them (auto-repeat included).
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "telephony/ToneQueue.h"
#include "ui/calls/InCallTools.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace telvoro;

namespace {

// Counts the auto-repeated presses of one key that reach a widget, before its own filters.
class RepeatCounter : public QObject {
public:
    explicit RepeatCounter(int key) : key_(key) {}
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* press = static_cast<QKeyEvent*>(event);
            if (press->key() == key_ && press->isAutoRepeat())
                ++count;
        }
        return false;
    }

private:
    int key_;
};

bool xdotool(const QStringList& args) {
    return QProcess::execute("xdotool", args) == 0;
}

} // namespace

class TestDialKeys : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    QStringList failures_;

    const MainView& v() const { return w_->view(); }
    ToneQueue* queue() const { return w_->tools()->toneQueue(); }

    QStringList callsNamed(const QString& name) const {
        return phone_->calls.filter(QRegularExpression("^" + name + "\\b"));
    }

    // The window active and the number field focused by a click, as a user would.
    void focusNumber() {
        w_->raise();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        QTest::mouseClick(v().edtNum, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v().edtNum));
    }

    // Line 1 talks, as the engine reports an answered call.
    void talkingCall() {
        emit phone_->OnIncomingCall("sip:1002@h", 1);
        v().CallBtn->click();
        emit phone_->OnEstablishedCall("Connected", 1);
        QVERIFY(w_->calls()->CurrentLineRecord().Connected);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb", "needs a real display");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "needs xdotool");
        SetFailureSink([this](const QString& t) { failures_.append(t); });
    }

    void init() {
        store_ = std::make_unique<SettingsStore>();
        phone_ = std::make_unique<test::ScriptedPhone>();
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        s.launchDetached = [](const QString&, const QStringList&) {};
        CurrentLanguage() = EnglishLanguage;
        w_ = std::make_unique<TfrmMain>(s);
        w_->ShowSignedInView("alice");
        w_->show();
        failures_.clear();
    }

    void cleanup() {
        w_.reset();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join('\n')));
    }

    // A number typed fast and Enter pressed at once dials exactly that number, with or
    // without a call talking on another line.
    void typedNumberIsDialledWhole_data() {
        QTest::addColumn<bool>("otherLineTalks");
        QTest::newRow("no call") << false;
        QTest::newRow("line 1 talks") << true;
    }

    void typedNumberIsDialledWhole() {
        QFETCH(bool, otherLineTalks);
        if (otherLineTalks) {
            talkingCall();
            v().lineButtons[1]->click();
            QCOMPARE(w_->calls()->CurrentLine(), 2);
        }
        focusNumber();
        phone_->calls.clear();
        QVERIFY(xdotool({"type", "--delay", "20", "1099"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(callsNamed("DialNumber"), QStringList({"DialNumber(1099)"}));
        QTRY_VERIFY(queue()->Keys().isEmpty());
        QCOMPARE(v().edtNum->text(), QString("1099"));
        QCOMPARE(callsNamed("SendKeyTone").size(), 4);
    }

    // A held dial key is one key: the X server's repeats reach the field and are dropped.
    void heldKeyIsOneKey_data() {
        QTest::addColumn<bool>("inCall");
        QTest::newRow("no call") << false;
        QTest::newRow("in a call") << true;
    }

    void heldKeyIsOneKey() {
        QFETCH(bool, inCall);
        if (inCall)
            talkingCall();
        focusNumber();
        phone_->calls.clear();
        RepeatCounter repeats(Qt::Key_5);
        v().edtNum->installEventFilter(&repeats);
        QVERIFY(xdotool({"keydown", "5"}));
        // The display repeats a held key (after its repeat delay); that must be seen.
        QTRY_VERIFY(repeats.count >= 3);
        QVERIFY(xdotool({"keyup", "5"}));
        // A later key comes after every repeat of the held one.
        QVERIFY(xdotool({"key", "6"}));
        QTRY_VERIFY(v().edtNum->text().endsWith('6') && queue()->Keys().isEmpty());
        v().edtNum->removeEventFilter(&repeats);
        QCOMPARE(v().edtNum->text(), QString("56"));
        QCOMPARE(callsNamed("SendKeyTone"), QStringList({"SendKeyTone(5)", "SendKeyTone(6)"}));
    }

    // The display's repeat of a held key is a release and a press of the same moment; on a
    // busy machine Qt may hand the press over as a new one (it looks for the press only when
    // it handles the release). Such a pair is still one held key; a press a moment later is a
    // new key.
    void repeatPairTakenForNewPressIsOneKey() {
        focusNumber();
        phone_->calls.clear();
        auto send = [this](QEvent::Type type, ulong at) {
            QKeyEvent key(type, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
            key.setTimestamp(at);
            QApplication::sendEvent(v().edtNum, &key);
        };
        send(QEvent::KeyPress, 1000);
        send(QEvent::KeyRelease, 1500);
        send(QEvent::KeyPress, 1500); // the repeat, not marked as one
        send(QEvent::KeyRelease, 1533);
        send(QEvent::KeyPress, 1533);
        send(QEvent::KeyRelease, 1600); // let go
        send(QEvent::KeyPress, 1700);   // pressed again
        send(QEvent::KeyRelease, 1780);
        QTRY_VERIFY(queue()->Keys().isEmpty());
        QCOMPARE(v().edtNum->text(), QString("55"));
        QCOMPARE(callsNamed("SendKeyTone"), QStringList({"SendKeyTone(5)", "SendKeyTone(5)"}));
    }
};

QTEST_MAIN(TestDialKeys)
#include "tst_dialkeys.moc"
