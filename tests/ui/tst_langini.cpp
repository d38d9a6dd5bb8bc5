// The Lang.ini the program ships: every interface text has a Spanish and a Portuguese
// translation, a translation met a second time stays as it is, and every translated caption
// fits its control with the program's fonts.
#include "CaptionGeometry.h"
#include "account/AccountReply.h"
#include "account/SignInSession.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/IniReader.h"
#include "shell/LanguageKind.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedMainWindow.h"
#include "support/TestEnv.h"
#include "ui/calls/InCallTools.h"
#include "ui/calls/TfrmSoundVolume.h"
#include "ui/settings/LanguagePass.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QtTest>
#include <memory>

using namespace telvoro;
using namespace telvoro::test;

namespace {

// English texts that every translated section must carry. everyKeyTranslated checks each of them
// against each entry of Languages, and it wants the key spelled here exactly as in the file, so a
// change of spelling here needs the same change in Lang.ini.
const QStringList Keys = {
    "Remember my username and password",
    "Sign me automatically",
    "Sign in",
    "Sign up",
    "or",
    "English (English)",
    "Spanish",
    "Portuguese",
    "Please Wait...",
    "Telvoro",
    "Cancel",
    "CALL",
    "SMS",
    "Contacts",
    "History",
    "Call",
    "Hang",
    "Add another number",
    "All Contacts",
    "Add Contact",
    "Clear History",
    "Today",
    "No items match your search.",
    "Calling...",
    "Panel",
    "Save a phone number",
    "Name:",
    "Number",
    "Type:",
    "Home",
    "Mobile",
    "Office",
    "Other",
    "Save",
    "Delete",
    "Enter number",
    "Search...",
    "We're sorry, We have a problem with connect to our server.",
    "Sorry, the username or password you entered is incorrect.",
    "General",
    "Devices",
    "Advanced",
    "General settings:",
    "Devices:",
    "Advanced:",
    "Setup all the basics you need to use Vexim",
    "Setup sound and network interface on your computer",
    "Setup how Vexim connects to the server",
    "Start Vexim when I start Windows",
    "Set program language to:",
    "Enable auto answering:",
    "Call phone links at once",
    "The link was not opened: it holds no telephone number.",
    "Extension to key in once answered:",
    "Speaker:",
    "Microphone:",
    "Network Interfae:",
    "Echo Cancelation",
    "Noise Reduction",
    "Auto Gain Control",
    "OK",
    "Apply",
    "Do you want Vexim to continue in the background?",
    "Continue in Background",
    "Close Program",
    "Answer",
    "Quandra Phone",
    "X",
    "Import contacts...",
    "Export contacts...",
    "Sign out",
    "Exit",
    "Confirm Exit",
    "Sound Volume",
    "Microphone",
    "Speaker",
    "Microphone Volume",
    "Speaker Volume",
};

// Sections checked for translations. English has no entry because its texts are the keys
// themselves; captionsFit_data and screenshots put EnglishLanguage in front of this list.
const QStringList Languages = {"Spanish", "Portuguese"};

// Built from TELVORO_BINARY_DIR at compile time; initTestCase gives the same folder to
// Paths::SetReadOnlyDataDir, so the program and these checks read one file.
QString langIni() {
    return QStringLiteral(TELVORO_BINARY_DIR "/app/Lang.ini");
}

// Reads the whole file on every call. When it cannot be opened the result is empty, so lookups
// find nothing and everyKeyTranslated fails with "no translation" instead of crashing.
QByteArray langIniContent() {
    QFile f(langIni());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every key=value of a section, in file order.
QList<QPair<QString, QString>> sectionOf(const QString& language) {
    // Duplicates are kept in file order, so callers see every line and not just the one a lookup
    // would pick.
    QList<QPair<QString, QString>> pairs;
    // False until the first header, so key=value lines before any section are never collected.
    bool in = false;
    // The decoded text is split on '\n' only; a '\r' left by CRLF endings goes with trimmed() on
    // the next line.
    for (const QString& raw : IniReader::decode(langIniContent()).split(u'\n')) {
        const QString line = raw.trimmed();
        // The name runs from after '[' to the first ']': "[Spanish]" gives mid(1, 7) = "Spanish".
        // The comparison ignores case, so "[SPANISH]" also matches. A later section with the same
        // name turns `in` back on and its pairs are appended too.
        if (line.startsWith(u'[')) {
            in = line.mid(1, line.indexOf(u']') - 1).compare(language, Qt::CaseInsensitive) == 0;
        } else if (in && line.contains(u'=') && !line.startsWith(u';')) {
            // The key is what comes before the first '=' and the value is everything after it, so
            // a value may itself hold '='. Lines starting with ';' and lines without '=' are
            // skipped.
            pairs.append({line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed()});
        }
    }
    return pairs;
}

} // namespace

// One main window and one settings window serve every row of every test. The language last applied
// carries over from row to row, which is why the data functions group their rows by language.
class TestLangIni : public QObject {
    Q_OBJECT
    IsolatedUserDirs dirs_;
    // Opened in initTestCase and closed in cleanupTestCase; all the main-window controls named in
    // the rows come from it.
    ScriptedMainWindow win_;
    // Created only after the main window shows its signed-in view, and released in cleanupTestCase
    // before that window is closed.
    std::unique_ptr<TfrmSettings> settings_;

    TfrmMain* mainWindow() const { return win_.window(); }

    // The main window is searched first, so a name present in both windows resolves to the main
    // window's control. Returns null when neither window has it, and the callers check that with
    // QVERIFY2.
    QWidget* find(const QString& name) const {
        if (auto* w = mainWindow()->findChild<QWidget*>(name))
            return w;
        return settings_->findChild<QWidget*>(name);
    }

    // Empty at the start, so the first translateTo call always runs the pass, English included.
    QString translatedTo_;

    // One pass per language, not per row: the rows of a language share it.
    void translateTo(const QString& language) {
        // Rows follow one another language by language, so the pass runs once per language and not
        // once per row.
        if (translatedTo_ == language)
            return;
        translatedTo_ = language;
        // The global language is set before the passes run, so anything that reads CurrentLanguage
        // during or after them sees the new one.
        CurrentLanguage() = language;
        // Each of the three windows is given its own pass: main, settings and the call tools'
        // sound volume window.
        ApplyLanguage(language, mainWindow());
        ApplyLanguage(language, settings_.get());
        ApplyLanguage(language, mainWindow()->tools()->soundVolume());
    }

    // Where `w`'s caption is painted, or an empty area when it has none the pass can change.
    static Caption captionOf(QWidget* w) {
        // GlassButton is tried first, then QCheckBox and QLabel. Line edits and pagers are
        // measured by captionsFit itself.
        if (auto* b = qobject_cast<GlassButton*>(w))
            return glassCaption(b);
        if (auto* c = qobject_cast<QCheckBox*>(w))
            return checkBoxCaption(c);
        if (auto* l = qobject_cast<QLabel*>(w))
            return labelCaption(l);
        // Any other kind gets an empty Caption, so there is no area for overflow to measure
        // against.
        return {};
    }

    // The text is inside its control and inside every panel up to the view.
    static QString overflow(QWidget* w, const Caption& c, const QString& text) {
        // First the ink must lie inside the control's own caption area, before any parent is
        // looked at.
        if (!c.area.contains(c.drawn))
            return QStringLiteral("%1 needs %2 within %3").arg(text, show(c.drawn), show(c.area));
        // drawn starts in w's coordinates. Each step adds the child's position to move it into the
        // parent's, e.g. (4,2) inside a button at (10,20) becomes (14,22).
        QRect drawn = c.drawn;
        // The climb stops at a top-level window or at a widget with no parent.
        for (QWidget* inner = w; inner->parentWidget() && !inner->isWindow();
             inner = inner->parentWidget()) {
            drawn.translate(inner->pos());
            QWidget* outer = inner->parentWidget();
            // Each parent's own rect (0,0,width,height) must hold the translated ink; the first
            // parent that clips it ends the check with a message.
            if (!outer->rect().contains(drawn))
                return QStringLiteral("%1 at %2 leaves %3 %4")
                    .arg(text, show(drawn), outer->objectName(), show(outer->rect()));
            const QString name = outer->objectName();
            // pnLogin, pnMain and pnWt count as the view, so containers above them are not
            // checked.
            if (name == u"pnLogin" || name == u"pnMain" || name == u"pnWt")
                break;
        }
        return {};
    }

private slots:
    // The order matters. Fonts come first so metrics use them, the data folder comes before the
    // window reads Lang.ini, and the window must be exposed and the settings window shown so every
    // control has its laid-out geometry.
    void initTestCase() {
        UseProgramFonts();
        // Failures the program reports through the sink are written to the test log as warnings.
        SetFailureSink([](const QString& t) { qWarning("failure: %s", qPrintable(t)); });
        Paths::SetReadOnlyDataDir(TELVORO_BINARY_DIR "/app");
        QVERIFY2(QFile::exists(langIni()), qPrintable(langIni()));
        win_.open();
        mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(mainWindow()));
        // The signed-in view is shown so the controls of that view are laid out before they are
        // measured.
        mainWindow()->ShowSignedInView("1001");
        settings_ = std::make_unique<TfrmSettings>(*win_.phone(), *win_.store(), mainWindow());
        settings_->FillFromConfig(win_.phone()->GetConfiguration());
        settings_->show();
        // Pending events are handled so both windows finish laying out before the first row
        // measures them.
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() {
        // Released while the main window it was built with still exists.
        settings_.reset();
        win_.closeWindow();
        // CurrentLanguage is global, so it is put back to English for whatever runs after this
        // test.
        CurrentLanguage() = EnglishLanguage;
    }

    // One row per language and key, named like "Spanish: Sign in".
    void everyKeyTranslated_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        for (const QString& language : Languages)
            for (const QString& key : Keys)
                QTest::newRow(qPrintable(language + ": " + key)) << language << key;
    }

    void everyKeyTranslated() {
        QFETCH(QString, language);
        QFETCH(QString, key);
        // Missing keys come back as the empty default, which the next line turns into a failure.
        const QString value = IniReader::readText(langIniContent(), language, key, QString(), 255);
        QVERIFY2(!value.isEmpty(), "no translation");
        // Spelled as the key in the file, not only matched without regard to case.
        bool exact = false;
        // The lookup above may match a key spelled in another letter case, so the raw pairs are
        // searched for an exact spelling.
        for (const auto& pair : sectionOf(language))
            exact = exact || pair.first == key;
        QVERIFY(exact);
        // U+FFFD in a value means decoding met bytes it could not map.
        QVERIFY(!value.contains(QChar::ReplacementCharacter));
    }

    // Controls in panels are met twice: a translation must not be a key of another text.
    void translationsAreStable() {
        // A control inside a panel is translated twice, so a value that is itself a key would be
        // translated again. For example, "Sign in=Entrar" together with "Entrar=Acceder" would
        // fail here, as panelChildIsMetTwice shows.
        for (const QString& language : Languages) {
            for (const auto& [key, value] : sectionOf(language)) {
                // A value that is no key of the section comes back unchanged, so this only differs
                // when the value is a key.
                const QString again = TranslateText(language, value);
                QVERIFY2(
                    again == value,
                    qPrintable(
                        QStringLiteral("%1: %2 -> %3 -> %4").arg(language, key, value, again)));
            }
        }
    }

    void captionsFit_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("control");
        // Names of neighbouring controls that the caption's ink must not overlap.
        QTest::addColumn<QStringList>("clearOf");
        // For example, lblOr must stay clear of btnLogin and lSignUp, and a field label such as
        // lSetLang must stay clear of its field cbLang.
        const QList<QPair<QString, QStringList>> controls = {
            {"btnLogin", {}},
            {"chRM", {}},
            {"chSignMe", {}},
            {"lblOr", {"btnLogin", "lSignUp"}},
            {"lSignUp", {}},
            {"lblLang", {}},
            {"lWt", {}},
            {"lAllContacts", {}},
            {"btnAddConts", {}},
            {"btnClearHistory", {}},
            {"CallBtn", {}},
            {"HangUpBtn", {}},
            {"btnUserPanel", {}},
            {"pnCalling_lblStatus", {}},
            {"OPgr", {}},
            {"edtNum", {}},
            {"edtSearch", {}},
            {"lblNoItems", {}},
            {"lblErr", {}},
            {"pgrSettings", {}},
            {"Lgs", {}},
            {"lgsD", {}},
            {"las", {}},
            {"lasD", {}},
            {"lad", {}},
            {"ladD", {}},
            {"chRunAuto", {}},
            {"chDialLinks", {}},
            {"lSetLang", {"cbLang"}},
            {"lAutoAnswer", {"chAutoAnswer"}},
            {"lSpeaker", {"SoundDeviceComboBox"}},
            {"lMic", {"RecordDeviceComboBox"}},
            {"lRing", {"NetworkInterfaceComboBox"}},
            {"EchoCancelationCheckBox", {}},
            {"NoiseReductionCheckBox", {}},
            {"AutoGainControlCheckBox", {}},
            {"B1", {}},
            {"B2", {}},
            {"B3", {}},
            {"MicrophoneVolumeBox", {"SpeakerVolumeBox"}},
            {"SpeakerVolumeBox", {}},
        };
        // English rows come first, then each translation, all rows of a language together so
        // translateTo runs once per language.
        for (const QString& language : QStringList{EnglishLanguage} + Languages)
            for (const auto& [control, clearOf] : controls)
                QTest::newRow(qPrintable(language + ": " + control))
                    << language << control << clearOf;
    }

    void captionsFit() {
        QFETCH(QString, language);
        QFETCH(QString, control);
        QFETCH(QStringList, clearOf);
        // This may run the pass, or keep the one a previous row of the same language ran.
        translateTo(language);
        QWidget* w = find(control);
        QVERIFY2(w, qPrintable(control));

        QStringList problems;
        // For each tab, the caption is placed centred in its caption rect by its advance in the
        // tab font, and the resulting ink must stay inside that rect.
        if (auto* pager = qobject_cast<OfficePager*>(w)) {
            for (int i = 0; i < pager->count(); ++i) {
                const QString text = pager->tabCaption(i);
                const QRect area = pager->tabCaptionRect(i);
                const int advance = QFontMetrics(OfficePager::tabFont()).horizontalAdvance(text);
                const Caption c = inkOf(OfficePager::tabFont(), text, centred(area, advance), area);
                if (!c.area.contains(c.drawn))
                    problems << text + " does not fit its tab";
            }
        } else if (auto* side = qobject_cast<SidePager*>(w)) {
            // Side tabs are measured with OfficePager::tabFont as well.
            for (int i = 0; i < side->count(); ++i) {
                const QString text = side->tabCaption(i);
                const QRect area = side->tabCaptionRect(i);
                const int advance = QFontMetrics(OfficePager::tabFont()).horizontalAdvance(text);
                const Caption c = inkOf(OfficePager::tabFont(), text, centred(area, advance), area);
                if (!c.area.contains(c.drawn))
                    problems << text + " does not fit its tab";
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // After a pass, a field holds the language's placeholder text, which is what is
            // measured.
            const QString text = e->text();
            const QString p = overflow(e, fieldCaption(e, text), text);
            if (!p.isEmpty())
                problems << p;
        } else if (auto* l = qobject_cast<QLabel*>(w); l && l->wordWrap()) {
            // A description: wrapped within its width and its 51 pixels.
            const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 10000),
                                                             Qt::TextWordWrap, l->text());
            if (need.height() > l->height() || l->geometry().right() >= l->parentWidget()->width())
                problems << QStringLiteral("%1 needs %2 in %3")
                                .arg(l->text(), show(need), show(l->geometry()));
        } else if (control == u"lblErr") {
            // The error label is measured with each of its two account messages, translated into
            // the row's language.
            for (const QString& key :
                 {AccountTexts::WrongCredentials, AccountTexts::ConnectionProblem}) {
                // The login view is shown before each message so the label is laid out where it
                // appears.
                mainWindow()->ShowLoginView();
                mainWindow()->session()->ShowSignInError(TranslateText(language, key));
                const QString p = overflow(w, captionOf(w), static_cast<QLabel*>(w)->text());
                if (!p.isEmpty())
                    problems << p;
            }
        } else {
            // The status label is given the translated "Calling..." here before it is measured.
            if (control == u"pnCalling_lblStatus")
                static_cast<QLabel*>(w)->setText(TranslateText(language, "Calling..."));
            // Controls other than labels that reach this branch are treated as buttons.
            const QString text = qobject_cast<QLabel*>(w)
                                     ? static_cast<QLabel*>(w)->text()
                                     : static_cast<QAbstractButton*>(w)->text();
            const Caption c = captionOf(w);
            const QString p = overflow(w, c, text);
            if (!p.isEmpty())
                problems << p;
            // The neighbour's whole rect and the caption's ink are both mapped to top-level window
            // coordinates before they are compared.
            for (const QString& neighbour : clearOf) {
                QWidget* other = find(neighbour);
                QVERIFY2(other, qPrintable(neighbour));
                const QRect otherAt(other->mapTo(other->window(), QPoint()), other->size());
                // c.ink is in w's coordinates, so only its top-left is mapped and its size is
                // kept.
                const QRect at(w->mapTo(w->window(), c.ink.topLeft()), c.ink.size());
                if (at.intersects(otherAt))
                    problems << QStringLiteral("%1 at %2 runs under %3 %4")
                                    .arg(text, show(at), neighbour, show(otherAt));
            }
        }
        // All problems of a row are reported together in one failure.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    // Pictures of the translated windows for people to look at (not a check).
    void screenshots() {
        // Pictures are taken only when this variable names a folder; otherwise the test is
        // skipped.
        const QString dir = qEnvironmentVariable("TELVORO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("TELVORO_SCREENSHOT_DIR not set");
        // Each page of the settings side pager is pictured in every language.
        auto* pager = settings_->findChild<SidePager*>();
        for (const QString& language : QStringList{EnglishLanguage} + Languages) {
            translateTo(language);
            // The first two letters, lower-cased: "English" gives "en", "Spanish" "sp",
            // "Portuguese" "po".
            const QString tag = language.left(2).toLower();
            for (int i = 0; i < pager->count(); ++i) {
                pager->setCurrentIndex(i);
                // For example, settings-sp-0.png for the first Spanish page.
                settings_->grab().save(
                    QStringLiteral("%1/settings-%2-%3.png").arg(dir, tag).arg(i));
                // On a real display, the screen as the user sees it too.
                if (QGuiApplication::platformName() == u"xcb") {
                    // The window is raised and given 300 ms to be drawn before the external import
                    // command captures the root window.
                    settings_->raise();
                    QTest::qWait(300);
                    QProcess::execute(
                        "import",
                        {"-window", "root",
                         QStringLiteral("%1/screen-settings-%2-%3.png").arg(dir, tag).arg(i)});
                }
            }
            // The call page, then the contacts page, after which the index goes back to the call
            // page so the next language starts alike.
            mainWindow()->ShowSignedInView("1001");
            mainWindow()->grab().save(QStringLiteral("%1/main-%2-call.png").arg(dir, tag));
            mainWindow()->view().OPgr->setCurrentIndex(MainView::ContactsPage);
            mainWindow()->grab().save(QStringLiteral("%1/main-%2-contacts.png").arg(dir, tag));
            mainWindow()->view().OPgr->setCurrentIndex(MainView::CallPage);
            mainWindow()->ShowLoginView();
            mainWindow()->grab().save(QStringLiteral("%1/login-%2.png").arg(dir, tag));
            mainWindow()->ShowSignedInView("1001");
            QMenu* userMenu = mainWindow()->view().mnuUser;
            // The menu pops up 10,40 pixels from the main window's top-left corner, and is grabbed
            // once exposed.
            userMenu->popup(mainWindow()->mapToGlobal(QPoint(10, 40)));
            QVERIFY(QTest::qWaitForWindowExposed(userMenu));
            userMenu->grab().save(QStringLiteral("%1/usermenu-%2.png").arg(dir, tag));
            userMenu->hide();
            // The volume window is opened only for its picture and closed again.
            QWidget* volume = mainWindow()->tools()->soundVolume();
            volume->show();
            QVERIFY(QTest::qWaitForWindowExposed(volume));
            volume->grab().save(QStringLiteral("%1/volume-%2.png").arg(dir, tag));
            volume->close();
            // The exit window as the program opens it, in the language in use.
            QTimer::singleShot(300, mainWindow(), [&] {
                auto* exitWindow = mainWindow()->findChild<QDialog*>("msgConfirmExit");
                if (QGuiApplication::platformName() == u"xcb")
                    QProcess::execute(
                        "import",
                        {"-window", "root", QStringLiteral("%1/screen-exit-%2.png").arg(dir, tag)});
                exitWindow->grab().save(QStringLiteral("%1/exit-%2.png").arg(dir, tag));
                exitWindow->findChild<QPushButton*>("btnCancel")->click();
            });
            mainWindow()->ExitRequest();
        }
        // Puts the settings pager back on its first page.
        pager->setCurrentIndex(0);
    }
};

// QtTest runs the private slots in the order they are declared, so screenshots runs after the
// checks and starts from whatever language they last applied.
QTEST_MAIN(TestLangIni)
#include "tst_langini.moc"
