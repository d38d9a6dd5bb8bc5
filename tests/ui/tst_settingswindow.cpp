// The settings window against a scripted engine and a private store: filling, change
// tracking, what Apply writes where, failures, and the opening step.
#include "shell/Autostart.h"
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "ui/settings/LanguagePass.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace telvoro;

// One settings store lives for the whole run, while each case gets a fresh scripted engine from
// init and a new window from openWindow. failures_ collects every text that the code under test
// reports through the failure sink.
class TestSettingsWindow : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    // Created once in initTestCase. init deletes its default file before each case, so every case
    // starts with nothing stored.
    std::unique_ptr<SettingsStore> store_;
    // Replaced in every init, so its calls, committed and failOn lists start empty for each case.
    std::unique_ptr<test::ScriptedPhone> phone_;
    // cleanup destroys the window. openWindow destroys any earlier window as soon as it builds the
    // new one.
    std::unique_ptr<TfrmSettings> s_;
    QStringList failures_;

    // Cases set engine values here before openWindow, and the window is then filled from them.
    PhoneConfig& cfg() { return phone_->config; }

    // A missing control stops the whole run with qFatal instead of failing one case, so a renamed
    // object name is caught at once.
    template <class T> T* find(const QString& name) const {
        T* w = s_->findChild<T*>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    // In the cases below, B1 acts as OK and B2 as Cancel.
    QPushButton* apply() const { return find<QPushButton>("B3"); }

    // The new window is built before the assignment, so the old one is deleted only after the new
    // one exists. When mainWindow is passed, the settings window is opened with that main window.
    void openWindow(QWidget* mainWindow = nullptr) {
        s_ = std::make_unique<TfrmSettings>(*phone_, *store_, mainWindow);
        // Filling alone must count as no change: fillsFromConfig and the other cases expect Apply
        // to stay disabled afterwards.
        s_->FillFromConfig(phone_->GetConfiguration());
    }

    // "member=value" of the configuration as the engine was given it.
    static QString member(const PhoneConfig& c, const QString& name) {
        // Turns one member into text so a case can compare it with the "name=value" strings of its
        // expected lists.
        if (name == u"StunServer")
            return c.StunServer;
        if (name == u"ListenPort")
            return QString::number(c.ListenPort);
        if (name == u"ProxyDomain")
            return c.ProxyDomain;
        if (name == u"ProxyUser")
            return c.ProxyUser;
        if (name == u"ProxyPass")
            return c.ProxyPass;
        if (name == u"ActivePlaybackDevice")
            return c.ActivePlaybackDevice;
        if (name == u"ActiveNetworkInterface")
            return c.ActiveNetworkInterface;
        if (name == u"order") {
            const QStringList selected = c.SelectedCodecs();
            // Joins the selected codecs with a bar after each one. Selecting G.711 mu-law and GSM
            // gives "G.711 mu-law|GSM|". Selecting none gives an empty string, which matches an
            // expected "order=".
            return selected.isEmpty() ? QString() : selected.join(u'|') + u'|';
        }
        // An unknown name returns a marker that no expected value contains, so a misspelt name
        // fails the comparison.
        return QStringLiteral("<unknown member %1>").arg(name);
    }

private slots:
    void initTestCase() {
        // The sink collects failure texts instead of showing them, so cases can count and compare
        // them.
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        // Read-only data is looked up in "lang" under the isolated root.
        // languageChangeTranslatesBothWindows writes its Lang.ini there.
        Paths::SetReadOnlyDataDir(dirs_.root() + "/lang");
        store_ = std::make_unique<SettingsStore>();
    }

    // Removes the stored settings, the stored engine configuration and the autostart entry, and
    // resets the language globals, so no case sees what an earlier one wrote.
    void init() {
        QFile::remove(SettingsStore::DefaultFile());
        QFile::remove(Paths::DataFile("phoneCfg.ini"));
        QFile::remove(Autostart::EntryFile());
        CurrentLanguage() = EnglishLanguage;
        LanguageCharset() = 0;
        failures_.clear();
        phone_ = std::make_unique<test::ScriptedPhone>();
        // These baseline values are what the applyWrites rows expect whenever a field must stay
        // unchanged, for example "stun.old" and 5080.
        cfg().StunServer = "stun.old";
        cfg().ListenPort = 5080;
        cfg().ProxyDomain = "old.proxy";
        cfg().ProxyUser = "olduser";
        cfg().ProxyPass = "oldpass";
        cfg().EchoCancelationEnabled = true;
        cfg().NoiseReductionEnabled = false;
        cfg().AutoGainControlEnabled = true;
        cfg().PlaybackDevices = {"Speaker A", "Speaker B"};
        // Speaker B is the second device, so the filled combo has to select it by name, not take
        // the first entry.
        cfg().ActivePlaybackDevice = "Speaker B";
        cfg().RecordDevices = {"Mic A"};
        cfg().ActiveRecordDevice = "Mic A";
        cfg().NetworkInterfaces = {"127.0.0.1", "10.0.0.5"};
        cfg().ActiveNetworkInterface = "127.0.0.1";
        // The three named codecs come first and checked. fillsFromConfig expects row 2 (GSM) to be
        // checked and row 3, the next codec, to be unchecked.
        cfg().SetCodecOrder("G.711 a-law|G.711 mu-law|GSM|", 0);
    }

    void cleanup() {
        s_.reset();
        // Every path, failures included, must restore any override cursor it set; otherwise this
        // check fails in the case that left one behind.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void fillsFromConfig() {
        openWindow();
        // The window opens at a fixed size and has neither a minimize nor a maximize button.
        QCOMPARE(s_->size(), QSize(606, 442));
        QVERIFY(
            !(s_->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(find<QLineEdit>("StunEdit")->text(), QString("stun.old"));
        QCOMPARE(find<QLineEdit>("SipPortEdit")->text(), QString("5080"));
        QCOMPARE(find<QLineEdit>("OutboundPasswordEdit")->text(), QString("oldpass"));
        QCOMPARE(find<QLineEdit>("OutboundPasswordEdit")->echoMode(), QLineEdit::Password);
        QVERIFY(find<QCheckBox>("EchoCancelationCheckBox")->isChecked());
        QVERIFY(!find<QCheckBox>("NoiseReductionCheckBox")->isChecked());
        QVERIFY(find<QCheckBox>("AutoGainControlCheckBox")->isChecked());
        QVERIFY(!find<OnOffSwitch>("chAutoAnswer")->isChecked());
        auto* codecs = find<QListWidget>("CodecsListBox");
        // The list shows every codec the configuration knows, not only the selected ones.
        QCOMPARE(codecs->count(), cfg().CodecCount());
        QCOMPARE(codecs->item(1)->text(), QString("G.711 mu-law"));
        QCOMPARE(codecs->item(2)->checkState(), Qt::Checked);
        QCOMPARE(codecs->item(3)->checkState(), Qt::Unchecked);
        QCOMPARE(find<QComboBox>("SoundDeviceComboBox")->currentText(), QString("Speaker B"));
        auto* network = find<QComboBox>("NetworkInterfaceComboBox");
        QCOMPARE(network->count(), 3);
        QCOMPARE(network->itemText(0), QString("Use selected speaker"));
        // Index 1 rather than 0, because the "Use selected speaker" entry sits in front of the
        // interfaces.
        QCOMPARE(network->currentIndex(), 1);
        QVERIFY(!apply()->isEnabled());
        // The Codec and Outbound Proxy groups are there, hidden.
        QVERIFY(find<QWidget>("grpCodec")->isHidden());
        QVERIFY(find<QWidget>("grpOutboundProxy")->isHidden());
    }

    // config holds engine values set before the window opens; only PlaybackDevices and
    // ActivePlaybackDevice are read. edits holds "control=text" pairs, or "codecs=" followed by
    // the comma-separated names to check.
    void applyWrites_data() {
        QTest::addColumn<QStringList>("config"); // before the window is filled
        QTest::addColumn<QStringList>("edits");  // control=text, or codecs=names checked
        QTest::addColumn<QStringList>("expected");
        // Emptying STUN keeps both the old STUN server and the old port, even though the port edit
        // was set to 7000.
        QTest::newRow("empty STUN keeps STUN and port")
            << QStringList() << QStringList{"StunEdit=", "SipPortEdit=7000"}
            << QStringList{"StunServer=stun.old", "ListenPort=5080"};
        // A port that is not a number is committed as 0.
        QTest::newRow("letters in the port give 0")
            << QStringList() << QStringList{"StunEdit=127.0.0.1:3478", "SipPortEdit=50x0"}
            << QStringList{"StunServer=127.0.0.1:3478", "ListenPort=0"};
        QTest::newRow("port with STUN") << QStringList() << QStringList{"SipPortEdit=5072"}
                                        << QStringList{"StunServer=stun.old", "ListenPort=5072"};
        QTest::newRow("empty proxy keeps user and password")
            << QStringList()
            << QStringList{"OutboundProxyEdit=", "OutboundUserEdit=new",
                           "OutboundPasswordEdit=newpass"}
            << QStringList{"ProxyDomain=old.proxy", "ProxyUser=olduser", "ProxyPass=oldpass"};
        QTest::newRow("proxy written")
            << QStringList()
            << QStringList{"OutboundProxyEdit=proxy.test", "OutboundUserEdit=u2",
                           "OutboundPasswordEdit=p2"}
            << QStringList{"ProxyDomain=proxy.test", "ProxyUser=u2", "ProxyPass=p2"};
        // With nothing checked, the committed order is empty. applyWrites also checks that
        // BuildCodecOrder returns an empty string.
        QTest::newRow("no codec checked")
            << QStringList() << QStringList{"codecs="} << QStringList{"order="};
        // The names are given as GSM then mu-law, but the order follows the list rows: "G.711
        // mu-law|GSM|".
        QTest::newRow("checked codecs in list order")
            << QStringList() << QStringList{"codecs=GSM,G.711 mu-law"}
            << QStringList{"order=G.711 mu-law|GSM|"};
        // With no playback devices, the active device is committed empty.
        QTest::newRow("no playback devices") << QStringList{"PlaybackDevices="} << QStringList()
                                             << QStringList{"ActivePlaybackDevice="};
        // An active device that is not in the list is committed empty instead of being kept.
        QTest::newRow("unknown active device")
            << QStringList{"ActivePlaybackDevice=Gone"} << QStringList()
            << QStringList{"ActivePlaybackDevice="};
        QTest::newRow("devices kept")
            << QStringList() << QStringList()
            << QStringList{"ActivePlaybackDevice=Speaker B", "ActiveNetworkInterface=127.0.0.1"};
        // Choosing the extra first entry commits its text as the interface name.
        QTest::newRow("Use selected speaker")
            << QStringList() << QStringList{"NetworkInterfaceComboBox=Use selected speaker"}
            << QStringList{"ActiveNetworkInterface=Use selected speaker"};
    }

    void applyWrites() {
        QFETCH(QStringList, config);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, expected);
        // value is everything after the first '='. An empty value must give an empty list, because
        // splitting an empty string would give a list holding one empty name.
        for (const QString& c : config) {
            const QString value = c.section(u'=', 1);
            if (c.startsWith("PlaybackDevices="))
                cfg().PlaybackDevices = value.isEmpty() ? QStringList() : value.split(u',');
            else if (c.startsWith("ActivePlaybackDevice="))
                cfg().ActivePlaybackDevice = value;
        }
        openWindow();
        for (const QString& e : edits) {
            const QString name = e.section(u'=', 0, 0);
            const QString value = e.section(u'=', 1);
            if (name == u"codecs") {
                // Empty names are handled the same way, so "codecs=" unchecks every row.
                const QStringList names = value.isEmpty() ? QStringList() : value.split(u',');
                auto* list = find<QListWidget>("CodecsListBox");
                // Every row is set, so rows not named end up unchecked rather than keeping their
                // filled state.
                for (int i = 0; i < list->count(); ++i)
                    list->item(i)->setCheckState(
                        names.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
                if (names.isEmpty())
                    QCOMPARE(s_->BuildCodecOrder(), QString());
            } else if (auto* box = s_->findChild<QComboBox*>(name)) {
                // findText returns -1 for unknown text, and setting index -1 leaves the combo with
                // no selection.
                box->setCurrentIndex(box->findText(value));
            } else {
                find<QLineEdit>(name)->setText(value);
            }
        }
        QVERIFY(s_->ApplySettings());
        // Building and filling the window record no engine calls here, so the single entry is
        // Apply's commit.
        QCOMPARE(phone_->calls, QStringList{"CommitConfig"});
        const PhoneConfig& given = phone_->committed.last();
        for (const QString& x : expected)
            QCOMPARE(x.section(u'=', 0, 0) + u'=' + member(given, x.section(u'=', 0, 0)), x);
        // A successful Apply disables Apply again until the next change.
        QVERIFY(!apply()->isEnabled());
        QVERIFY(failures_.isEmpty());
    }

    // Every listed control enables Apply when changed; the auto-answer switch alone does not.
    void changeEnablesApply_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("enables");
        for (const char* c :
             {"cbLang", "SoundDeviceComboBox", "RecordDeviceComboBox", "NetworkInterfaceComboBox",
              "chRunAuto", "chDialLinks", "EchoCancelationCheckBox", "NoiseReductionCheckBox",
              "AutoGainControlCheckBox", "StunEdit", "SipPortEdit", "OutboundProxyEdit",
              "OutboundUserEdit", "OutboundPasswordEdit", "CodecsListBox"})
            QTest::newRow(c) << QString(c) << true;
        QTest::newRow("auto-answer switch") << "chAutoAnswer" << false;
    }

    void changeEnablesApply() {
        QFETCH(QString, control);
        QFETCH(bool, enables);
        // A second microphone gives the record combo an entry to move to.
        cfg().RecordDevices = {"Mic A", "Mic B"};
        openWindow();
        QWidget* w = find<QWidget>(control);
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            // Moves down from index 0 and up from any other index, so the selection always
            // changes.
            QTest::keyClick(box, box->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->click();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QTest::keyClicks(e, "1");
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            // Row 0 (G.711 a-law) is checked after filling, so unchecking it is a real change.
            list->item(0)->setCheckState(Qt::Unchecked);
        }
        QCOMPARE(apply()->isEnabled(), enables);
    }

    // Only the switch changed: Apply stays off, OK applies it.
    void okAppliesTheSwitch() {
        openWindow();
        s_->show();
        find<OnOffSwitch>("chAutoAnswer")->click();
        // The switch leaves Apply disabled, yet OK still commits it and writes phoneCfg.ini, as
        // the next checks show.
        QVERIFY(!apply()->isEnabled());
        find<QPushButton>("B1")->click();
        QVERIFY(!s_->isVisible());
        QCOMPARE(s_->result(), int(QDialog::Accepted));
        QVERIFY(phone_->committed.last().AutoAnswerEnabled);
        QVERIFY(QFile::exists(Paths::DataFile("phoneCfg.ini")));
    }

    void autostart_data() {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    // In the "off" row an autostart entry already exists, so Apply has to remove it.
    void autostart() {
        QFETCH(bool, on);
        if (!on)
            Autostart::Write("/old/telvoro");
        openWindow();
        auto* box = find<QCheckBox>("chRunAuto");
        // The box is clicked only when its filled state differs from the wanted one.
        if (box->isChecked() != on)
            box->click();
        QVERIFY(s_->ApplySettings());
        QCOMPARE(Autostart::Exists(), on);
        if (on) {
            QFile entry(Autostart::EntryFile());
            QVERIFY(entry.open(QIODevice::ReadOnly));
            // The entry has to name the running executable, not the path it was written with.
            QVERIFY(entry.readAll().contains(QCoreApplication::applicationFilePath().toUtf8()));
        }
        const QString key = SettingsStore::SettingsKey;
        QCOMPARE(store_->ReadBool(key, "RunAuto"), on);
        // SignMeAutomatically is stored with the same value as RunAuto.
        QCOMPARE(store_->ReadBool(key, "SignMeAutomatically"), on);
        QCOMPARE(store_->ReadInteger(key, "DefaultLanguage"), 0);
        // The next window starts from what was stored.
        openWindow();
        QCOMPARE(find<QCheckBox>("chRunAuto")->isChecked(), on);
    }

    // Telephone links: only filled in until the user chooses to call them at once; the
    // choice is stored and shown again.
    void dialLinksAtOnce() {
        openWindow();
        auto* box = find<QCheckBox>("chDialLinks");
        QVERIFY(!box->isChecked());
        const QString key = SettingsStore::SettingsKey;
        QVERIFY(!store_->ValueExists(key, DialLinksAtOnceValue));
        // The first click turns the box on and the second turns it off; each round stores, reopens
        // and reads the value back.
        for (const bool on : {true, false}) {
            box->click();
            QCOMPARE(box->isChecked(), on);
            QVERIFY(s_->ApplySettings());
            QCOMPARE(store_->ReadBool(key, DialLinksAtOnceValue), on);
            openWindow();
            // openWindow deleted the old window, so the box is looked up again in the new one.
            box = find<QCheckBox>("chDialLinks");
            QCOMPARE(box->isChecked(), on);
        }
    }

    void languageChangeTranslatesBothWindows() {
        QDir().mkpath(dirs_.root() + "/lang");
        QFile ini(dirs_.root() + "/lang/Lang.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A Spanish section that maps the English texts of both windows.
        ini.write("[Spanish]\nSign in=Entrar\nEnter number=Introducir número\n"
                  "General settings:=Configuración general:\n");
        ini.close();
        MainWindowServices services;
        services.phone = phone_.get();
        services.store = store_.get();
        // A no-op, so the main window starts no outside program.
        services.launchDetached = [](const QString&, const QStringList&) {};
        TfrmMain main(services);
        openWindow(&main);
        auto* lang = find<QComboBox>("cbLang");
        // Moving down from the filled language selects Spanish, as the next check confirms.
        QTest::keyClick(lang, Qt::Key_Down);
        QCOMPARE(lang->currentText(), QString("Spanish"));
        QVERIFY(s_->ApplySettings());
        QCOMPARE(CurrentLanguage(), QString("Spanish"));
        QCOMPARE(find<QLabel>("Lgs")->text(), QString("Configuración general:"));
        QCOMPARE(main.view().btnLogin->text(), QString("Entrar"));
        QCOMPARE(main.view().edtNum->text(), QString("Introducir número"));
        // Neither the character set nor the menu's stored language changes here.
        QCOMPARE(LanguageCharset(), 0);
        QVERIFY(!store_->ValueExists(SettingsStore::SettingsKey, "DefaultLang"));
        // The stored value goes under DefaultLanguage; DefaultLang stays unwritten.
        QCOMPARE(store_->ReadInteger(SettingsStore::SettingsKey, "DefaultLanguage"), 1);
        // Released here, while main still exists, not in cleanup after main has gone out of scope.
        s_.reset();
        // Removed so later cases do not find a Spanish section.
        QFile::remove(ini.fileName());
    }

    void failedApplySkipsTheRest() {
        // Every commit fails, and the engine reports it as "CommitConfig failed".
        phone_->failOn = {"CommitConfig"};
        openWindow();
        s_->show();
        QTest::keyClick(find<QComboBox>("cbLang"), Qt::Key_Down);
        find<QCheckBox>("chRunAuto")->click();
        find<QPushButton>("B1")->click();
        QCOMPARE(failures_, QStringList{"CommitConfig failed"});
        QVERIFY(s_->isVisible()); // OK closes only after a good Apply
        // A refused commit leaves the language, the autostart entry, the stored values and the
        // configuration file as they were. Apply stays enabled so the user can try again.
        QCOMPARE(CurrentLanguage(), EnglishLanguage);
        QVERIFY(!Autostart::Exists());
        QVERIFY(!store_->ValueExists(SettingsStore::SettingsKey, "RunAuto"));
        QVERIFY(!QFile::exists(Paths::DataFile("phoneCfg.ini")));
        QVERIFY(apply()->isEnabled());
    }

    // A refused Apply leaves the engine as it was: the earlier configuration is committed
    // again, nothing is stored, and Cancel hands back the auto answering in force.
    void failedApplyPutsTheConfigurationBack_data() {
        QTest::addColumn<QString>("failing");
        QTest::newRow("engine refuses") << "CommitConfig";
        QTest::newRow("file cannot be written") << "Store";
    }
    void failedApplyPutsTheConfigurationBack() {
        QFETCH(QString, failing);
        if (failing == "CommitConfig") {
            // Only the first commit fails; the one that puts the old values back goes through.
            phone_->failOn = {"CommitConfig"};
            phone_->onCall = [this](const QString&) {
                if (phone_->calls.count("CommitConfig") > 1)
                    phone_->failOn.clear();
            };
        } else {
            // A directory where the file should go cannot be replaced by it.
            QVERIFY(QDir().mkpath(Paths::DataFile("phoneCfg.ini")));
        }
        // A copy taken before the window opens; the engine must hold these values again at the
        // end.
        const PhoneConfig before = cfg();
        TfrmSettings* window = nullptr;
        QList<bool> autoAnswer;
        // Open blocks until the window closes, so the edits are queued to run inside its modal
        // loop. The window is found as the active modal widget, because window is only set once
        // Open returns.
        QTimer::singleShot(0, this, [&] {
            auto* open = qobject_cast<TfrmSettings*>(QApplication::activeModalWidget());
            QVERIFY(open);
            open->findChild<OnOffSwitch*>("chAutoAnswer")->click();
            for (const auto& [name, text] :
                 {std::pair{"StunEdit", "stun.new"}, std::pair{"SipPortEdit", "5090"},
                  std::pair{"OutboundProxyEdit", "new.proxy"}}) {
                auto* edit = open->findChild<QLineEdit*>(name);
                edit->clear();
                QTest::keyClicks(edit, text);
            }
            // Index 0 is the "Use selected speaker" entry.
            open->findChild<QComboBox*>("NetworkInterfaceComboBox")->setCurrentIndex(0);
            open->findChild<QPushButton*>("B3")->click();
            // Cancel after the refused Apply closes the window.
            open->findChild<QPushButton*>("B2")->click();
        });
        TfrmSettings::Open(window, *phone_, *store_, nullptr,
                           [&](bool on) { autoAnswer.append(on); });
        QCOMPARE(failures_.size(), 1);
        // The callback runs once, with the auto answering that was in force before the switch was
        // clicked.
        QCOMPARE(autoAnswer, QList<bool>{false});
        // Two commits: the refused new values, then the earlier configuration committed again.
        QCOMPARE(phone_->committed.size(), 2);
        for (const char* name : {"StunServer", "ListenPort", "ProxyDomain", "ProxyUser",
                                 "ProxyPass", "ActiveNetworkInterface", "order"}) {
            QCOMPARE(member(cfg(), name), member(before, name));
            QCOMPARE(member(phone_->committed.last(), name), member(before, name));
        }
        // The first commit carried the edited port, so the restore really put something back.
        QCOMPARE(member(phone_->committed.first(), "ListenPort"), QString("5090"));
        QVERIFY(!phone_->committed.last().AutoAnswerEnabled);
        QVERIFY(!QFileInfo(Paths::DataFile("phoneCfg.ini")).isFile());
        // Open leaves the window for the caller to delete.
        delete window;
        // Removes the directory, or the file, so later cases can write phoneCfg.ini.
        QDir(Paths::DataFile("phoneCfg.ini")).removeRecursively();
    }

    void enterDoesNothingEscapeCloses() {
        openWindow();
        s_->show();
        s_->activateWindow();
        QTest::keyClicks(find<QLineEdit>("StunEdit"), "x");
        // Return and Enter neither apply nor close the window, even after an edit; Escape closes
        // it without a commit.
        QTest::keyClick(find<QLineEdit>("StunEdit"), Qt::Key_Return);
        QTest::keyClick(s_.get(), Qt::Key_Enter);
        QVERIFY(s_->isVisible());
        QTest::keyClick(s_.get(), Qt::Key_Escape);
        QVERIFY(!s_->isVisible());
        QVERIFY(phone_->committed.isEmpty());
    }

    void storedConfigKeepsProxyPasswordProtected() {
        // The protector writes "P:" followed by base64, and the reader drops those two characters
        // before decoding.
        cfg().setProtection([](const QString& t) { return "P:" + t.toUtf8().toBase64(); },
                            [](const QByteArray& b) {
                                return QString::fromUtf8(QByteArray::fromBase64(b.mid(2)));
                            });
        openWindow();
        find<QLineEdit>("OutboundPasswordEdit")->setText("s3cret-pass");
        QVERIFY(s_->ApplySettings());
        QFile stored(Paths::DataFile("phoneCfg.ini"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray content = stored.readAll();
        // The plain password must not appear in the file.
        QVERIFY(!content.contains("s3cret-pass"));
        PhoneConfig back;
        // The reading configuration gets only the reader, which is enough to load the password
        // back.
        back.setProtection({}, [](const QByteArray& b) {
            return QString::fromUtf8(QByteArray::fromBase64(b.mid(2)));
        });
        QCOMPARE(back.Load(stored.fileName()), 1);
        QCOMPARE(back.ProxyPass, QString("s3cret-pass"));
    }

    // Each opening is a fresh window read anew from the engine; auto answering is handed on
    // after it closed, Apply or not.
    void openingTwiceShowsTheSameValues() {
        cfg().AutoAnswerEnabled = true;
        TfrmSettings* window = nullptr;
        QList<bool> autoAnswer;
        QStringList stun;
        QList<TfrmSettings*> seen;
        for (int round = 0; round < 2; ++round) {
            // Queued before each Open, because Open blocks until the window closes.
            QTimer::singleShot(0, this, [&] {
                auto* open = qobject_cast<TfrmSettings*>(QApplication::activeModalWidget());
                QVERIFY(open);
                seen.append(open);
                auto* edit = open->findChild<QLineEdit*>("StunEdit");
                stun.append(edit->text());
                // The typing is cancelled, so the second round shows "stun.old" again, read anew
                // from the engine.
                QTest::keyClicks(edit, "changed");
                open->findChild<QPushButton*>("B2")->click();
            });
            TfrmSettings::Open(window, *phone_, *store_, nullptr,
                               [&](bool on) { autoAnswer.append(on); });
        }
        QCOMPARE(stun, (QStringList{"stun.old", "stun.old"}));
        QCOMPARE(seen.size(), 2);
        // window ends up pointing to the last window opened.
        QCOMPARE(seen.last(), window);
        QCOMPARE(autoAnswer, (QList<bool>{true, true}));
        // Each opening asks the engine to prepare devices; cancelling commits nothing.
        QCOMPARE(phone_->calls, (QStringList{"PrepareDevices", "PrepareDevices"}));
        delete window;
    }

    // The main window's settings button: the switch alone changed, OK, and auto answering
    // is on for the calls.
    void settingsButtonHandsOnAutoAnswer() {
        MainWindowServices services;
        services.phone = phone_.get();
        services.store = store_.get();
        services.launchDetached = [](const QString&, const QStringList&) {};
        TfrmMain main(services);
        QVERIFY(!main.AutoAnswer());
        // Runs once the settings window is open modally; it flips the switch and presses OK.
        QTimer::singleShot(0, this, [] {
            auto* open = qobject_cast<TfrmSettings*>(QApplication::activeModalWidget());
            QVERIFY(open);
            open->findChild<OnOffSwitch*>("chAutoAnswer")->click();
            open->findChild<QPushButton*>("B1")->click();
        });
        // The click returns only after the settings window has closed.
        main.view().AdvGlassButton1->click();
        QVERIFY(main.AutoAnswer());
        QVERIFY(phone_->committed.last().AutoAnswerEnabled);
        // The main window keeps the closed settings window, hidden.
        QVERIFY(main.settingsWindow() && !main.settingsWindow()->isVisible());
    }

    void failureWhileFillingShowsNoWindow() {
        phone_->failOn = {"PrepareDevices"};
        TfrmSettings* window = nullptr;
        bool handedOn = false;
        // If a window were shown anyway, this closes it so Open cannot block forever.
        QTimer::singleShot(0, this, [] {
            if (auto* w = QApplication::activeModalWidget())
                w->close();
        });
        TfrmSettings::Open(window, *phone_, *store_, nullptr, [&](bool) { handedOn = true; });
        // A failure while preparing devices is reported once; the window is created but never
        // shown, and the callback is not called.
        QCOMPARE(failures_, QStringList{"PrepareDevices failed"});
        QVERIFY(!handedOn);
        QVERIFY(window && !window->isVisible());
        delete window;
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
