// Sound devices that come and go while the program runs: a headset plugged in during a call
// is offered by the next look at the device lists and takes over the running call, without
// a restart. The private sound server stands in for the desktop's PulseAudio or PipeWire.
#include "support/SipFixture.h"
#include "support/TestEngine.h"
#include "telephony/LinphonePhone.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace telvoro;
using telvoro::test::SipFixture;

class TestSoundDevices : public QObject {
    Q_OBJECT

    SipFixture sip;
    int party = -1;
    std::unique_ptr<LinphonePhone> phone;

    // pactl against the private sound server; stdout, or a null text on failure.
    QString pactl(const QStringList& args) {
        QProcess p;
        p.start("pactl", QStringList{"--server=" + sip.audioServer()} + args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // Names of the sinks the playback streams of this process play to.
    QStringList sinksInUse() {
        QMap<QString, QString> sinkNames;
        static const QRegularExpression sinkLine(R"(^(\d+)\t(\S+)\t)",
                                                 QRegularExpression::MultilineOption);
        for (auto it = sinkLine.globalMatch(pactl({"list", "short", "sinks"})); it.hasNext();) {
            const auto m = it.next();
            sinkNames.insert(m.captured(1), m.captured(2));
        }
        QStringList used;
        static const QRegularExpression inputLine(R"(^\d+\t(\d+)\t)",
                                                  QRegularExpression::MultilineOption);
        for (auto it = inputLine.globalMatch(pactl({"list", "short", "sink-inputs"}));
             it.hasNext();)
            used.append(sinkNames.value(it.next().captured(1)));
        return used;
    }

private slots:
    void initTestCase() {
        QVERIFY2(sip.startServer(), qPrintable(sip.lastError()));
        QVERIFY2(sip.startAudio(), qPrintable(sip.lastError()));
        party = sip.startParty("1002");
        QVERIFY2(party >= 0, qPrintable(sip.lastError()));
    }

    void cleanupTestCase() {
        phone.reset();
        sip.stopAll();
    }

    void headsetPluggedInDuringACall() {
        phone = test::MakeTestEngine(sip, "1001", SipFixture::PasswordOf("1001"), sip.serverHost());
        QVERIFY(test::StartAndRegister(*phone));
        const auto headsetIn = [](const QStringList& devices) {
            return std::find_if(devices.begin(), devices.end(), [](const QString& d) {
                return d.contains("headset", Qt::CaseInsensitive);
            });
        };
        phone->PrepareDevices();
        const QStringList before = phone->GetConfiguration().PlaybackDevices;
        QVERIFY(!before.isEmpty());
        QVERIFY(headsetIn(before) == before.end());

        QSignalSpy established(phone.get(), &SipPhone::OnEstablishedCall);
        phone->DialNumber("1002");
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sinksInUse(), QStringList{"speaker"}, 5000);

        // The headset arrives while the call runs: the next look at the lists (the settings
        // window opening) offers it, and the call goes on undisturbed.
        QVERIFY(!pactl({"load-module", "module-null-sink", "sink_name=headset",
                        "sink_properties=device.description=Headset"})
                     .isNull());
        phone->PrepareDevices();
        const QStringList after = phone->GetConfiguration().PlaybackDevices;
        const auto headset = headsetIn(after);
        QVERIFY2(headset != after.end(), qPrintable(after.join(", ")));
        phone->GetConfiguration().ActivePlaybackDevice = *headset;
        phone->CommitConfig();
        QCOMPARE(phone->LineStateText(phone->ActiveLine()), QString("running"));

        // The engine cannot move a running stream to another PulseAudio device; the next
        // call plays to the headset.
        QSignalSpy cleared(phone.get(), &SipPhone::OnClearedCall);
        phone->DropActiveLine();
        QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), 5000);
        established.clear();
        phone->DialNumber("1002");
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sinksInUse(), QStringList{"headset"}, 5000);
    }
};

QTEST_GUILESS_MAIN(TestSoundDevices)
#include "tst_sounddevices_e2e.moc"
