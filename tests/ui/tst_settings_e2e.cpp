// The settings window against the real engine, registered at Kamailio and calling a baresip
// party: a new listen port and a new codec order take effect in the running engine.
#include "shell/ErrorBox.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/SipFixture.h"
#include "support/TestEnv.h"
#include "telephony/LinphonePhone.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/TfrmSettings.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUdpSocket>
#include <QtTest>

using namespace telvoro;
using test::SipFixture;

class TestSettingsE2E : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    SipFixture sip_;
    int party_ = -1; // 1002, answers by itself
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<LinphonePhone> phone_;
    QStringList failures_;

    // The contacts Kamailio's location table holds, as the registrar's RPC lists them.
    QString locations() const {
        QProcess kamcmd;
        QString program = QStandardPaths::findExecutable("kamcmd");
        if (program.isEmpty())
            program = QStandardPaths::findExecutable("kamcmd", {"/usr/sbin", "/usr/local/sbin"});
        kamcmd.start(program,
                     {"-s", "unix:" + sip_.dir() + "/kamailio/run/kamailio_ctl", "ul.dump"});
        kamcmd.waitForFinished(5000);
        return QString::fromUtf8(kamcmd.readAllStandardOutput());
    }

    // The encoders baresip chose, call by call: the first codec of our offer it can do.
    QStringList partyEncoders() const {
        QFile log(sip_.dir() + QStringLiteral("/party%1/baresip.log").arg(party_));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList encoders;
        static const QRegularExpression re("Set audio encoder: (\\S+)");
        auto it = re.globalMatch(QString::fromUtf8(log.readAll()));
        while (it.hasNext())
            encoders.append(it.next().captured(1));
        return encoders;
    }

    void callParty() {
        QSignalSpy established(phone_.get(), &SipPhone::OnEstablishedCall);
        QSignalSpy cleared(phone_.get(), &SipPhone::OnClearedCall);
        phone_->DialNumber("1002");
        QTRY_VERIFY_WITH_TIMEOUT(!established.isEmpty(), 8000);
        QVERIFY(!sip_.waitEvent(party_, "CALL_ESTABLISHED").isEmpty());
        phone_->DropActiveLine();
        QTRY_VERIFY_WITH_TIMEOUT(!cleared.isEmpty(), 5000);
    }

    // An engine registered as 1001 from `port`.
    void startPhone(quint16 port) {
        phone_.reset();
        LinphonePhone::Options options;
        options.storageDir = sip_.dir() + "/engine";
        options.audioServer = sip_.audioServer();
        phone_ = std::make_unique<LinphonePhone>(options, nullptr);
        PhoneConfig& cfg = phone_->GetConfiguration();
        cfg.ListenPort = port;
        cfg.ServerHost = sip_.serverHost();
        cfg.AccountUser = "1001";
        cfg.AccountPassword = SipFixture::PasswordOf("1001");
        cfg.RegistrationValue = 120;
        QSignalSpy registered(phone_.get(), &SipPhone::OnRegistered);
        phone_->StartEngine();
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 5000);
        QCOMPARE(registered.at(0).at(0).toString(), RegistrationSuccessText);
        const QString contact = QStringLiteral("127.0.0.1:%1").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(locations().contains(contact), 3000);
    }

    // The party calls us: the registrar's contact reaches the engine.
    void partyReachesUs() {
        QSignalSpy incoming(phone_.get(), &SipPhone::OnIncomingCall);
        QVERIFY(sip_.command(party_, "dial", "sip:1001@" + sip_.serverHost()));
        QTRY_VERIFY_WITH_TIMEOUT(!incoming.isEmpty(), 8000);
        phone_->DeclineIncoming();
        QVERIFY(!sip_.waitEvent(party_, "CALL_CLOSED").isEmpty());
    }

private slots:
    void initTestCase() {
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        QVERIFY2(sip_.startServer(), qPrintable(sip_.lastError()));
        QVERIFY2(sip_.startAudio(), qPrintable(sip_.lastError()));
        party_ = sip_.startParty("1002");
        QVERIFY2(party_ >= 0, qPrintable(sip_.lastError()));
        store_ = std::make_unique<SettingsStore>();
    }

    void cleanupTestCase() {
        phone_.reset();
        sip_.stopAll();
    }

    void init() { failures_.clear(); }

    void portAndCodecOrderTakeEffect() {
        const quint16 firstPort = SipFixture::FreePort();
        startPhone(firstPort);
        callParty();
        QCOMPARE(partyEncoders().value(0), QString("PCMA"));

        // In the window, as the user would: a new port (taken together with the STUN
        // server), and G.711 a-law unchecked so that mu-law leads the order.
        const quint16 secondPort = SipFixture::FreePort();
        TfrmSettings window(*phone_, *store_, nullptr);
        phone_->PrepareDevices();
        window.FillFromConfig(phone_->GetConfiguration());
        window.show();
        auto* stun = window.findChild<QLineEdit*>("StunEdit");
        stun->clear();
        QTest::keyClicks(stun, QStringLiteral("127.0.0.1:%1").arg(SipFixture::FreePort()));
        auto* port = window.findChild<QLineEdit*>("SipPortEdit");
        port->clear();
        QTest::keyClicks(port, QString::number(secondPort));
        auto* codecs = window.findChild<QListWidget*>("CodecsListBox");
        const auto aLaw = codecs->findItems("G.711 a-law", Qt::MatchExactly);
        QCOMPARE(aLaw.size(), 1);
        aLaw.first()->setCheckState(Qt::Unchecked);
        QVERIFY(window.BuildCodecOrder().startsWith("G.711 mu-law|"));
        window.findChild<QPushButton*>("B3")->click();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join("; ")));
        QCOMPARE(phone_->GetConfiguration().ListenPort, int(secondPort));

        // The registration now comes from the new port, without a restart.
        const QString secondContact = QStringLiteral("127.0.0.1:%1").arg(secondPort);
        QTRY_VERIFY_WITH_TIMEOUT(locations().contains(secondContact), 8000);
        // And the next call offers mu-law first.
        callParty();
        QCOMPARE(partyEncoders().value(1), QString("PCMU"));
    }

    // Another program holds the SIP port the user types: Apply says so, the engine keeps
    // its port and registration, and nothing of the refused Apply stays in force.
    void portHeldByAnotherProgramIsRefused() {
        const quint16 ownPort = SipFixture::FreePort();
        startPhone(ownPort);
        const quint16 takenPort = SipFixture::FreePort();
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, takenPort, QAbstractSocket::DontShareAddress));

        TfrmSettings window(*phone_, *store_, nullptr);
        phone_->PrepareDevices();
        window.FillFromConfig(phone_->GetConfiguration());
        window.show();
        window.findChild<OnOffSwitch*>("chAutoAnswer")->click();
        auto* stun = window.findChild<QLineEdit*>("StunEdit");
        stun->clear();
        QTest::keyClicks(stun, QStringLiteral("127.0.0.1:%1").arg(SipFixture::FreePort()));
        auto* port = window.findChild<QLineEdit*>("SipPortEdit");
        port->clear();
        QTest::keyClicks(port, QString::number(takenPort));
        QVERIFY(!window.ApplySettings());

        QCOMPARE(failures_.size(), 1);
        QVERIFY2(failures_.first().contains(QString::number(takenPort)) &&
                     failures_.first().contains(QString::number(ownPort)),
                 qPrintable(failures_.first()));
        const PhoneConfig& cfg = phone_->GetConfiguration();
        QCOMPARE(cfg.ListenPort, int(ownPort));
        QVERIFY(cfg.StunServer.isEmpty());
        QVERIFY(!cfg.AutoAnswerEnabled); // what Cancel would hand to the main window
        QFile stored(Paths::DataFile("phoneCfg.ini"));
        QVERIFY(!stored.open(QIODevice::ReadOnly) ||
                !stored.readAll().contains("ListenPort=" + QByteArray::number(takenPort)));
        QVERIFY(locations().contains(QStringLiteral("127.0.0.1:%1").arg(ownPort)));
        partyReachesUs();
    }

    // Without a device chosen the engine follows the desktop's default; applying other
    // settings must not turn the default of the moment into a fixed choice.
    void deviceChoiceStaysTheDefault() {
        startPhone(SipFixture::FreePort());
        phone_->PrepareDevices();
        const PhoneConfig& cfg = phone_->GetConfiguration();
        QVERIFY(cfg.PlaybackDeviceCount() > 0 && cfg.RecordDeviceCount() > 0);
        QVERIFY(cfg.ActivePlaybackDevice.isEmpty() && cfg.ActiveRecordDevice.isEmpty());

        TfrmSettings window(*phone_, *store_, nullptr);
        window.FillFromConfig(phone_->GetConfiguration());
        window.show();
        window.findChild<QCheckBox*>("EchoCancelationCheckBox")->click();
        window.findChild<QPushButton*>("B3")->click();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join("; ")));
        QVERIFY(phone_->GetConfiguration().ActivePlaybackDevice.isEmpty());
        QVERIFY(phone_->GetConfiguration().ActiveRecordDevice.isEmpty());
        PhoneConfig stored;
        QCOMPARE(stored.Load(Paths::DataFile("phoneCfg.ini")), 1);
        QVERIFY(stored.ActivePlaybackDevice.isEmpty() && stored.ActiveRecordDevice.isEmpty());
    }
};

QTEST_MAIN(TestSettingsE2E)
#include "tst_settings_e2e.moc"
