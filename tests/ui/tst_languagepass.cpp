// The language pass over the main and settings windows, the language menu and the restore of
// the stored language at start, against translation files written by the test.
#include "shell/ErrorBox.h"
#include "shell/GlassButton.h"
#include "shell/LanguageKind.h"
#include "shell/Paths.h"
#include "shell/SettingsStore.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "ui/settings/LanguagePass.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/settings/TfrmSettings.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QStringEncoder>
#include <QtTest>
#include <memory>

using namespace telvoro;

namespace {

// The Spanish section covers the controls the tests read. Portuguese holds only two keys, so any
// other Portuguese lookup falls back to English. "Update Now" and "Other" are keys here so that
// walkTouchesOnlyItsKinds can show them left untranslated.
const QByteArray SpanishIni = "[Spanish]\n"
                              "Sign in=Entrar\n"
                              "Sign up=Regístrate\n"
                              "Spanish=Español\n"
                              "Remember my username and password=Recordar mis datos\n"
                              "CALL=LLAMAR\n"
                              "Contacts=Contactos\n"
                              "Call=Llamar\n"
                              "All Contacts=Todos los contactos\n"
                              "Add Contact=Añadir contacto\n"
                              "Enter number=Introducir número\n"
                              "Search...=Buscar...\n"
                              "Please Wait...=Espere...\n"
                              "Sign out=Cerrar sesión\n"
                              "Exit=Salir\n"
                              "Import contacts...=Importar contactos...\n"
                              "Export contacts...=Exportar contactos...\n"
                              "Confirm Exit=Confirmar salida\n"
                              "Close Program=Cerrar el programa\n"
                              "Update Now=Actualizar\n"
                              "General=General\n"
                              "Devices=Dispositivos\n"
                              "General settings:=Configuración general:\n"
                              "Speaker:=Altavoz:\n"
                              "OK=Aceptar\n"
                              "Cancel=Cancelar\n"
                              "Echo Cancelation=Cancelación de eco\n"
                              "Other=Otro\n"
                              "[Portuguese]\n"
                              "Sign in=Entrar\n"
                              "Enter number=Digite o número\n";

} // namespace

// Every test gets a new main window from init, with no Lang.ini and no settings file, while the
// settings store and the phone stay the same.
class TestLanguagePass : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;
    // Collected by the failure sink; cleanup turns any entry into a failure of the test that
    // caused it.
    QStringList failures_;

    const MainView& v() const { return w_->view(); }
    // Also the read-only data folder, so the program reads the Lang.ini the test writes here.
    QString langDir() const { return dirs_.root() + "/lang"; }

    // Each write replaces the whole file. A failed QVERIFY here returns only from this helper, and
    // the calling test goes on.
    void writeLangIni(const QByteArray& content) {
        QDir().mkpath(langDir());
        QFile f(langDir() + "/Lang.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    std::unique_ptr<TfrmMain> createWindow() {
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        // A no-op, so nothing outside the test is started.
        s.launchDetached = [](const QString&, const QStringList&) {};
        return std::make_unique<TfrmMain>(s);
    }

    QString storedText(const QString& name) const {
        return store_->ReadText(SettingsStore::SettingsKey, name);
    }

    // Triggers every item whose text equals `language` exactly; when no item matches, nothing is
    // triggered and the test goes on in the old language.
    void choose(const QString& language) {
        for (QAction* item : v().mnuLang->actions())
            if (item->text() == language)
                item->trigger();
    }

private slots:
    void initTestCase() {
        // Failures are only collected here and are checked per test in cleanup.
        SetFailureSink([this](const QString& t) { failures_.append(t); });
        Paths::SetReadOnlyDataDir(langDir());
        store_ = std::make_unique<SettingsStore>();
        phone_ = std::make_unique<test::ScriptedPhone>();
    }

    void init() {
        // Both files are removed so the window built next starts without translations and without
        // a stored language.
        QFile::remove(langDir() + "/Lang.ini");
        QFile::remove(SettingsStore::DefaultFile());
        // These globals survive windows, and choosing English never sets the character set back to
        // 0, so they are reset by hand.
        CurrentLanguage() = EnglishLanguage;
        LanguageCharset() = 0;
        failures_.clear();
        w_ = createWindow();
    }

    void cleanup() {
        // The window is destroyed before the check, so failures reported while it closes still
        // count for this test.
        w_.reset();
        QVERIFY2(failures_.isEmpty(), qPrintable(failures_.join("; ")));
    }

    // With no Lang.ini, choosing Spanish still shows, stores and sets the language and sets the
    // character set to 238, while every caption takes the English text from the table.
    void withoutLangIniSpanishKeepsEnglish() {
        // A text that differs from the table, to show that the pass puts back the table's text.
        v().lWt->setText("Please Wait");
        choose("Spanish");
        QCOMPARE(v().lblLang->text(), QString("Spanish"));
        QCOMPARE(storedText("DefaultLang"), QString("Spanish"));
        QCOMPARE(CurrentLanguage(), QString("Spanish"));
        QCOMPARE(LanguageCharset(), 238);
        QCOMPARE(v().btnLogin->text(), QString("Sign in"));
        QCOMPARE(v().chRM->text(), QString("Remember my username and password"));
        // The table's text, not the one the window was built with.
        QCOMPARE(v().lWt->text(), QString("Please Wait..."));
        QCOMPARE(v().OPgr->tabCaption(MainView::CallPage), QString("CALL"));
        QCOMPARE(v().edtNum->text(), QString("Enter number"));
    }

    void englishAfterSpanishRestoresTheTable_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("spanish");
        QTest::addColumn<QString>("english");
        QTest::newRow("button") << "btnLogin"
                                << "Entrar"
                                << "Sign in";
        QTest::newRow("label") << "lSignUp"
                               << "Regístrate"
                               << "Sign up";
        QTest::newRow("check box") << "chRM"
                                   << "Recordar mis datos"
                                   << "Remember my username and password";
        // Keys match without regard to case: "Call" finds the line of "CALL" first.
        QTest::newRow("call button") << "CallBtn"
                                     << "LLAMAR"
                                     << "Call";
        QTest::newRow("centred label") << "lAllContacts"
                                       << "Todos los contactos"
                                       << "All Contacts";
        QTest::newRow("number field") << "edtNum"
                                      << "Introducir número"
                                      << "Enter number";
        QTest::newRow("search box") << "edtSearch"
                                    << "Buscar..."
                                    << "Search...";
        // The page's caption is read through OPgr's tab, as the text lambda does.
        QTest::newRow("page") << "Pgr1"
                              << "LLAMAR"
                              << "CALL";
        // The user menu speaks one language, its later items included.
        QTest::newRow("sign out") << "mnSignOut"
                                  << "Cerrar sesión"
                                  << "Sign out";
        QTest::newRow("import") << "mnImportContacts"
                                << "Importar contactos..."
                                << "Import contacts...";
        QTest::newRow("export") << "mnExportContacts"
                                << "Exportar contactos..."
                                << "Export contacts...";
        QTest::newRow("exit") << "mnExit"
                              << "Salir"
                              << "Exit";
    }

    void englishAfterSpanishRestoresTheTable() {
        QFETCH(QString, control);
        QFETCH(QString, spanish);
        QFETCH(QString, english);
        writeLangIni(SpanishIni);
        // The control is looked up by name on every call, so the same lambda reads its text before
        // and after each switch. QAction comes first; "?" makes an unknown name fail the
        // comparison visibly.
        auto text = [this, &control]() -> QString {
            QObject* o = w_->findChild<QObject*>(control);
            if (auto* a = qobject_cast<QAction*>(o))
                return a->text();
            if (auto* l = qobject_cast<QLabel*>(o))
                return l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(o))
                return b->text();
            if (auto* e = qobject_cast<QLineEdit*>(o))
                return e->text();
            if (o == v().Pgr1)
                return v().OPgr->tabCaption(MainView::CallPage);
            return "?";
        };
        choose("Spanish");
        QCOMPARE(text(), spanish);
        // The pass also moves and sizes btnAddConts and btnClearHistory; both directions are
        // checked.
        QCOMPARE(v().btnAddConts->geometry().left(), 160);
        QCOMPARE(v().btnAddConts->width(), 141);
        choose(EnglishLanguage);
        QCOMPARE(text(), english);
        QCOMPARE(CurrentLanguage(), EnglishLanguage);
        QCOMPARE(LanguageCharset(), 238); // never back to 0
        QCOMPARE(v().lblLang->text(), EnglishLanguage);
        QCOMPARE(v().btnAddConts->geometry().left(), 184);
        QCOMPARE(v().btnClearHistory->width(), 117);
    }

    // The pass puts the language's placeholders in place of what the fields held.
    void passReplacesTypedNumberAndSearch() {
        // Text typed into both fields is replaced by the Spanish placeholders.
        writeLangIni(SpanishIni);
        v().edtNum->setText("5551234");
        v().edtSearch->setText("ana");
        choose("Spanish");
        QCOMPARE(v().edtNum->text(), QString("Introducir número"));
        QCOMPARE(v().edtSearch->text(), QString("Buscar..."));
        // The number field holds only its placeholder after the pass, and the call button is
        // disabled.
        QVERIFY(!v().CallBtn->isEnabled());
        // A switch straight from Spanish to Portuguese: the search box has no Portuguese key and
        // shows English again.
        choose("Portuguese");
        QCOMPARE(v().edtNum->text(), QString("Digite o número"));
        // No Portuguese key: the English text.
        QCOMPARE(v().edtSearch->text(), QString("Search..."));
    }

    // Only what the walk meets as a caption changes; texts that are no keys stay, and the
    // kinds it leaves alone keep their keys untranslated.
    void walkTouchesOnlyItsKinds() {
        writeLangIni(SpanishIni);
        // Texts the program sets, which are not keys, must stay as they are.
        v().lblName->setText("Ana Lima");
        v().lblCredit->setText("EUR 12.34");
        // "Update Now" is a Spanish key, yet stbPanel and IUpdate keep it, because the walk leaves
        // their kinds alone.
        v().stbPanel->setText("Update Now");
        // Rows built at run time from outside data are never walked.
        auto* rows = new QWidget(v().sbContacts->widget());
        LanguageKind::Mark(rows, LanguageKind::Rows);
        auto* row = new QLabel("Other", rows);
        choose("Spanish");
        QCOMPARE(v().lblCredit->text(), QString("EUR 12.34"));
        QCOMPARE(v().dialButtons[5]->text().trimmed(), QString("5"));
        QCOMPARE(v().IUpdate->text(), QString("Update Now"));
        QCOMPARE(v().stbPanel->text(), QString("Update Now"));
        QCOMPARE(row->text(), QString("Other"));
        QCOMPARE(v().lblName->text(), QString("Ana Lima"));
        QCOMPARE(v().CButton->toolTip(), QString("Clear number"));
    }

    // A control inside a panel is met twice: the second lookup takes its translated text.
    void panelChildIsMetTwice() {
        // Each case is a chain key → value → value. A control met twice ends on the second value,
        // and a control met once stops at the first.
        writeLangIni("[Spanish]\nSign in=Entrar\nEntrar=Acceder\nSign up=Regístrate\n");
        choose("Spanish");
        QCOMPARE(v().btnLogin->text(), QString("Acceder")); // in the login panel
        writeLangIni("[Spanish]\nCall=Llamar\nLlamar=Marcar\n");
        // Choosing the language already in use runs the pass again and reads the rewritten file.
        choose("Spanish");
        QCOMPARE(v().CallBtn->text(), QString("Marcar")); // in Panel1
        writeLangIni("[Spanish]\nAdd Contact=Añadir\nAñadir=Nuevo\n");
        choose("Spanish");
        QCOMPARE(v().btnAddConts->text(), QString("Añadir")); // in a bar, not a panel
    }

    void restoreAtStart_data() {
        QTest::addColumn<bool>("rememberExists");
        // Whether RememberMe is stored at all, and its value when it is.
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("stored"); // empty: no DefaultLang
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("charset");
        // Only a stored true RememberMe together with a DefaultLang restores the language and its
        // character set.
        QTest::newRow("restored") << true << true << "Spanish"
                                  << "Spanish"
                                  << "Entrar" << 238;
        QTest::newRow("no RememberMe")
            << false << false << "Spanish" << EnglishLanguage << "Sign in" << 0;
        QTest::newRow("not remembered")
            << true << false << "Spanish" << EnglishLanguage << "Sign in" << 0;
        QTest::newRow("no DefaultLang")
            << true << true << QString() << EnglishLanguage << "Sign in" << 0;
        // The section is found without regard to case, the character set only by exact name.
        QTest::newRow("other letter case") << true << true << "SPANISH"
                                           << "SPANISH"
                                           << "Entrar" << 0;
    }

    void restoreAtStart() {
        QFETCH(bool, rememberExists);
        QFETCH(bool, remember);
        QFETCH(QString, stored);
        QFETCH(QString, language);
        QFETCH(QString, button);
        QFETCH(int, charset);
        writeLangIni(SpanishIni);
        // The old window is gone before the store is written, so only the window built next reads
        // these values.
        w_.reset();
        const QString key = SettingsStore::SettingsKey;
        store_->OpenKey(key);
        if (rememberExists)
            store_->WriteBool(key, "RememberMe", remember);
        if (!stored.isEmpty())
            store_->WriteText(key, "DefaultLang", stored);
        // The restore happens while the window is built; the checks follow right after
        // construction.
        w_ = createWindow();
        QCOMPARE(CurrentLanguage(), language);
        QCOMPARE(v().btnLogin->text(), button);
        QCOMPARE(LanguageCharset(), charset);
        // A restored language also translates the number field's placeholder.
        if (language != EnglishLanguage)
            QCOMPARE(v().edtNum->text(), QString("Introducir número"));
    }

    // Showing the settings window translates that window only.
    void settingsWindowTranslatedWhenShown() {
        writeLangIni(SpanishIni);
        // The main window as built in English; a view it builds later takes the language in
        // use.
        v();
        // The language is set without a pass; showing the settings window is what translates it.
        CurrentLanguage() = "Spanish";
        TfrmSettings settings(*phone_, *store_, w_.get());
        settings.show();
        QCOMPARE(settings.findChild<QLabel*>("Lgs")->text(), QString("Configuración general:"));
        QCOMPARE(settings.findChild<QLabel*>("lSpeaker")->text(), QString("Altavoz:"));
        QCOMPARE(settings.findChild<QPushButton*>("B1")->text(), QString("Aceptar"));
        QCOMPARE(settings.findChild<QPushButton*>("B2")->text(), QString("Cancelar"));
        QCOMPARE(settings.findChild<QCheckBox*>("EchoCancelationCheckBox")->text(),
                 QString("Cancelación de eco"));
        // The second side tab of the settings window.
        QCOMPARE(settings.findChild<SidePager*>()->tabCaption(1), QString("Dispositivos"));
        // Group captions and field labels are left alone.
        QCOMPARE(settings.findChild<RoundGroupBox*>("grpOther")->title(), QString("Other"));
        // The description starts 2 pixels after its heading and runs to the page's end.
        auto* heading = settings.findChild<QLabel*>("Lgs");
        auto* description = settings.findChild<QLabel*>("lgsD");
        // For example, a heading at x=10 and 100 wide puts the description at 112; its right()
        // plus one must be 477.
        QCOMPARE(description->x(), heading->x() + heading->width() + 2);
        QCOMPARE(description->geometry().right() + 1, 477);
        // The main window was not touched.
        QCOMPARE(v().btnLogin->text(), QString("Sign in"));
        // Showing the window again runs the pass in English, and the description is placed again
        // after the heading's new width.
        settings.hide();
        CurrentLanguage() = EnglishLanguage;
        settings.show();
        QCOMPARE(heading->text(), QString("General settings:"));
        QCOMPARE(description->x(), heading->x() + heading->width() + 2);
    }

    // Captions outside the English table go back to English before the next pass too, so
    // a switch from one translation to the other finds its keys; texts the program set
    // since are left alone.
    void switchBetweenTranslations() {
        // "Clear History" exists only in Spanish, so under Portuguese it must fall back to English
        // and not keep the Spanish text.
        writeLangIni("[Spanish]\nOK=Aceptar\nor=o\nClear History=Borrar historial\n"
                     "[Portuguese]\nOK=Confirmar\nor=ou\n");
        auto* lblOr = w_->findChild<QLabel*>("lblOr");
        choose("Spanish");
        QCOMPARE(lblOr->text(), QString("o"));
        QCOMPARE(v().btnClearHistory->text(), QString("Borrar historial"));
        // Set by the program between passes; the switch back to English must not replace it.
        v().lblName->setText("Bob");
        choose("Portuguese");
        QCOMPARE(lblOr->text(), QString("ou"));
        QCOMPARE(v().btnClearHistory->text(), QString("Clear History"));
        choose(EnglishLanguage);
        QCOMPARE(lblOr->text(), QString("or"));
        QCOMPARE(v().lblName->text(), QString("Bob"));

        // The settings window is switched by direct ApplyLanguage calls, from Spanish through
        // Portuguese back to English.
        CurrentLanguage() = "Spanish";
        TfrmSettings settings(*phone_, *store_, w_.get());
        settings.show();
        auto* ok = settings.findChild<QPushButton*>("B1");
        QCOMPARE(ok->text(), QString("Aceptar"));
        ApplyLanguage("Portuguese", &settings);
        QCOMPARE(ok->text(), QString("Confirmar"));
        ApplyLanguage(EnglishLanguage, &settings);
        QCOMPARE(ok->text(), QString("OK"));
    }

    // The exit window runs the pass each time it opens: its title and buttons in the
    // language in use, English again after a switch back.
    void exitWindowInLanguageInUse() {
        writeLangIni(SpanishIni);
        w_->show();
        QStringList seen;
        // A zero timer armed before ExitRequest fires while the exit window is open. It records
        // the title and the close button's text, then clicks Cancel so ExitRequest returns. `seen`
        // is held by reference and filled before that return.
        const auto openExitWindow = [this, &seen] {
            QTimer::singleShot(0, w_.get(), [this, &seen] {
                auto* dialog = w_->findChild<QDialog*>("msgConfirmExit");
                QVERIFY(dialog);
                auto* close = dialog->findChild<QPushButton*>("btnCP");
                seen << dialog->windowTitle() << close->text();
                dialog->findChild<QPushButton*>("btnCancel")->click();
            });
            w_->ExitRequest();
        };
        CurrentLanguage() = "Spanish";
        openExitWindow();
        CurrentLanguage() = EnglishLanguage;
        openExitWindow();
        // Two entries per opening, in opening order: first Spanish, then English.
        QCOMPARE(seen, (QStringList{"Confirmar salida", "Cerrar el programa", "Confirm Exit",
                                    "Close Program"}));
    }

    // A translations file written on the original platform is 8-bit or, saved as
    // "Unicode", UTF-16 with a byte-order mark.
    void langIniEncodings() {
        // An 8-bit file with CRLF endings; the single bytes must come out as the accented letters
        // and the euro sign that the comparisons expect.
        writeLangIni("[Spanish]\r\nNumber=N\xfamero\r\nSign in=Iniciar sesi\xf3n\r\n"
                     "Search...=B\xfasqueda \x80\r\n");
        QCOMPARE(TranslateText("Spanish", "Number"), QString("Número"));
        QCOMPARE(TranslateText("Spanish", "Search..."), QString("Búsqueda €"));
        choose("Spanish");
        QCOMPARE(v().btnLogin->text(), QString("Iniciar sesión"));
        // UTF-8 with a byte-order mark.
        writeLangIni("\xEF\xBB\xBF[Spanish]\nNumber=Número\n");
        QCOMPARE(TranslateText("Spanish", "Number"), QString("Número"));
        // Text of the UTF-16 file, with CRLF endings.
        const QString unicode = "[Spanish]\r\nSign in=Acceder\r\nNumber=Número\r\n";
        // The encoder writes no byte-order mark, so FF FE is put in front by hand.
        writeLangIni("\xFF\xFE" + QByteArray(QStringEncoder(QStringConverter::Utf16LE)(unicode)));
        QCOMPARE(TranslateText("Spanish", "Number"), QString("Número"));
        // The pass decodes the UTF-16 file just as TranslateText does.
        choose("Spanish");
        QCOMPARE(v().btnLogin->text(), QString("Acceder"));
    }
};

// QtTest runs init and cleanup around every test slot, so each test gets its own window.
QTEST_MAIN(TestLanguagePass)
#include "tst_languagepass.moc"
