// Every caption of the views fits its control with the fonts the program depends on: no text
// is cut by its control, by a panel around it or by the window, and none runs under a
// neighbour.
#include "CaptionGeometry.h"
#include "account/AccountReply.h"
#include "account/SignInSession.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "support/ScriptedPhone.h"
#include "support/TestEnv.h"
#include "telephony/CallControl.h"
#include "ui/view/TextLookup.h"
#include "ui/window/TfrmMain.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QtTest>

using namespace telvoro;

using namespace telvoro::test;

class TestViewTexts : public QObject {
    Q_OBJECT
    test::IsolatedUserDirs dirs_;
    // The window is declared after the phone and the store it holds raw pointers to, so the usual
    // reverse order of destruction removes it first.
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<test::ScriptedPhone> phone_;
    std::unique_ptr<TfrmMain> w_;

    const MainView& v() const { return w_->view(); }

    // Shows the control's view and puts the row's text where the program puts such texts;
    // fixed captions are only read.
    void putText(QWidget* control, const QString& text) {
        // The view is chosen by where the control sits: anything inside pnLogin gets the login
        // view, every other control gets the signed-in view for user "1001", so a row never
        // measures a hidden control.
        if (v().pnLogin->isAncestorOf(control))
            w_->ShowLoginView();
        else
            w_->ShowSignedInView("1001");
        // Each kind of text goes in the way the window itself sets it, so that any refitting or
        // centring runs before the caption is measured.
        const QString name = control->objectName();
        if (name == u"lblErr") {
            w_->session()->ShowSignInError(text);
        } else if (name == u"lblName" || name == u"lblCredit") {
            static_cast<QLabel*>(control)->setText(text);
            // Both account labels are passed together after either one changes, so the pair is
            // laid out again; the same call is what accountLineKeepsItsPlace checks for fixed
            // positions.
            FitAccountLine(v().lblName, v().lblCredit);
        } else if (name.startsWith(u"pnCalling_")) {
            static_cast<QLabel*>(control)->setText(text);
            // The calling-panel label is centred again after its text changes, so the measurement
            // sees the label's final geometry.
            w_->calls()->CentreCallLabel(static_cast<QLabel*>(control));
        } else if (name == u"IUpdate") {
            // The update link has a fixed caption; it is only shown, and the row must name that
            // exact caption.
            control->show(); // shown with the new-version notice
            QCOMPARE(static_cast<QLabel*>(control)->text(), text);
        } else if (name == u"stbMainPanel") {
            w_->ShowStatus(text);
        } else if (auto* b = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(b->text(), text);
        } else if (auto* l = qobject_cast<QLabel*>(control)) {
            QCOMPARE(l->text(), text);
        }
    }

private slots:
    // Fonts, language and services are set before the window is built, so every widget takes the
    // program's fonts and English texts that match the rows.
    void initTestCase() {
        UseProgramFonts();
        // Failures reported by the program are only logged here, so a failing path does not stop
        // the run.
        SetFailureSink([](const QString& t) { qWarning("failure: %s", qPrintable(t)); });
        CurrentLanguage() = EnglishLanguage;
        store_ = std::make_unique<SettingsStore>();
        phone_ = std::make_unique<test::ScriptedPhone>();
        MainWindowServices s;
        s.phone = phone_.get();
        s.store = store_.get();
        // Launching a detached program does nothing, so no row can start an outside process.
        s.launchDetached = [](const QString&, const QStringList&) {};
        w_ = std::make_unique<TfrmMain>(s);
        // Both views shown once, so every label has taken its size and every style its hold.
        w_->show();
        // The window must be exposed before the signed-in view is shown, so both views have been
        // laid out once.
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
        w_->ShowSignedInView("1001");
        // Pending layout and polish events run here so that the first row reads settled geometry.
        QCoreApplication::processEvents();
    }

    // The window is reset explicitly so it goes before the phone and the store it uses.
    void cleanupTestCase() { w_.reset(); }

    // The views' families are asked for by a name the font database has, and come out as the
    // same face the substitution gives a font of the original name.
    void programFontIsTheSubstitutedFace_data() {
        QTest::addColumn<QString>("family");
        for (const char* family : {"Segoe UI", "Segoe UI Light", "Tahoma", "Calibri"})
            QTest::newRow(family) << QString::fromLatin1(family);
    }
    // ProgramFont must return a family the font database knows. If the desktop has the requested
    // family, its name is kept; otherwise the name is the one QFont::substitute gives. At the same
    // 15-pixel bold size, the matched face must equal the one a font with the original name
    // resolves to, in both family and style name.
    void programFontIsTheSubstitutedFace() {
        QFETCH(QString, family);
        const QFont font = ProgramFont(family);
        QVERIFY(QFontDatabase::families().contains(font.family(), Qt::CaseInsensitive));
        const bool desktopHasIt = QFontDatabase::families().contains(family, Qt::CaseInsensitive);
        QCOMPARE(font.family(), desktopHasIt ? family : QFont::substitute(family));
        QFont original(family);
        QFont asked = font;
        for (QFont* f : {&original, &asked}) {
            f->setPixelSize(15);
            f->setBold(true);
        }
        QCOMPARE(QFontInfo(asked).family(), QFontInfo(original).family());
        QCOMPARE(QFontInfo(asked).styleName(), QFontInfo(original).styleName());
    }

    void captionFits_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("clearOf"); // neighbours the text must not run under

        // Helper for rows whose tag differs from the control name; when no neighbour list is
        // given, the text is checked only against its control and the panels around it.
        auto row = [](const char* tag, const QString& control, const QString& text,
                      const QStringList& clearOf = {}) {
            QTest::newRow(tag) << control << text << clearOf;
        };
        // Login view.
        row("Sign in", "btnLogin", "Sign in");
        row("remember", "chRM", "Remember my username and password");
        row("sign me", "chSignMe", "Sign me automatically");
        row("user placeholder", "edtUsername", "Username...");
        row("password placeholder", "edtPasswd", "Password...");
        row("wrong credentials", "lblErr", AccountTexts::WrongCredentials);
        row("connection problem", "lblErr", AccountTexts::ConnectionProblem);
        // The new-version message must stay clear of the update link drawn beside it, and that
        // link must stay clear of the error panel and the username box.
        row("new version", "lblErr", AccountTexts::NewVersion, {"IUpdate"});
        row("Update Now", "IUpdate", "Update Now", {"pnErr", "edtUsernameBox"});
        row("Sign up", "lSignUp", "Sign up");

        // Phone view: account line.
        row("credit at start", "lblCredit", "$000.00", {"lblName"});
        row("credit", "lblCredit", "EUR 12.34", {"lblName"});
        row("large credit", "lblCredit", "EUR 123456.78", {"lblName"});
        row("name", "lblName", "Ana Lima", {"lblCredit"});
        row("long name", "lblName", "Maria Fernanda de Albuquerque Rodrigues", {"lblCredit"});
        row("search placeholder", "edtSearch", "Search...");

        // Pager tabs and the pages' captions.
        row("CALL tab", "OPgr", "CALL");
        row("Contacts tab", "OPgr", "Contacts");
        row("History tab", "OPgr", "History");
        row("All Contacts", "lAllContacts", "All Contacts");
        row("Add Contact", "btnAddConts", "Add Contact");
        row("Clear History", "btnClearHistory", "Clear History");

        // CALL page.
        row("number placeholder", "edtNum", "Enter number");
        // Indexed by key position in "0123456789*#"; only whether an entry is null is used. A
        // non-null entry gives the key a lblKey neighbour, so keys 1, * and # get none.
        const char* letters[12] = {"+",   nullptr, "ABC", "DEF",  "GHI",   "JKL",
                                   "MNO", "PQRS",  "TUV", "WXYZ", nullptr, nullptr};
        const QString keys = QStringLiteral("0123456789*#");
        for (int tag = 0; tag < 12; ++tag) {
            // For example, key 0 gets "0", five spaces and a no-break space, while key # (index
            // 11) gets six spaces.
            const QString caption = keys[tag] + QString(tag == 11 ? 6 : 5, u' ') + QChar(0x00A0);
            // Index 11 maps to Num12Button, so "#" is checked on Num12Button while "*" at index 10
            // stays on Num10Button.
            const QString button = QStringLiteral("Num%1Button").arg(tag == 11 ? 12 : tag);
            QTest::newRow(qPrintable(QStringLiteral("key %1").arg(keys[tag])))
                << button << caption
                << (letters[tag] ? QStringList{QStringLiteral("lblKey%1").arg(tag)}
                                 : QStringList());
        }
        row("Call", "CallBtn", "Call");
        row("Hang", "HangUpBtn", "Hang");
        for (int line = 1; line <= 6; ++line)
            QTest::newRow(qPrintable(QStringLiteral("line %1").arg(line)))
                << QStringLiteral("btnL%1").arg(line) << QString::number(line) << QStringList();
        row("Calling...", "pnCalling_lblStatus", "Calling...");
        row("Incoming...", "pnCalling_lblStatus", "Incoming...");
        row("Call answered", "pnCalling_lblStatus", "Call answered");
        row("Call has disconnected", "pnCalling_lblStatus", "Call has disconnected");
        // Talk time with two-digit hours, checked as the widest clock text the status label takes.
        row("talk time", "pnCalling_lblStatus", "99:59:59");

        // Tool row and status line.
        row("Panel", "btnUserPanel", "Panel");
        row("Initializing...", "stbMainPanel", "Initializing...");
        row("registered", "stbMainPanel", RegistrationSuccessText);
    }

    // Each row finds the control by object name, puts the text in and measures its caption in the
    // way that fits the control's kind. The drawn rectangle must lie inside the area the control
    // gives it, then inside every enclosing panel, and its ink must stay clear of each neighbour
    // listed.
    void captionFits() {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QStringList, clearOf);
        auto* w = w_->findChild<QWidget*>(control);
        QVERIFY2(w, qPrintable(control));
        putText(w, text);

        Caption c;
        if (auto* pager = qobject_cast<OfficePager*>(w)) {
            int index = 0;
            // Tabs share one pager widget, so the tab whose caption equals the row's text is
            // searched for; if none matches, the check after the loop fails.
            while (index < pager->count() && pager->tabCaption(index) != text)
                ++index;
            QVERIFY(index < pager->count());
            const QRect area = pager->tabCaptionRect(index);
            // The tab text is treated as centred in its caption rectangle by its advance width,
            // and its ink is measured from there.
            const int advance = QFontMetrics(OfficePager::tabFont()).horizontalAdvance(text);
            c = inkOf(OfficePager::tabFont(), text, centred(area, advance), area);
        } else if (auto* b = qobject_cast<GlassButton*>(w)) {
            c = glassCaption(b);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            c = checkBoxCaption(box);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            c = fieldCaption(e, text);
        } else {
            c = labelCaption(qobject_cast<QLabel*>(w));
        }
        // The face actually matched, not the family requested, goes into failure messages, so a
        // font substitution shows up in them.
        const QString font = QFontInfo(w->font()).family();
        QVERIFY2(c.area.contains(c.drawn),
                 qPrintable(QStringLiteral("%1 in %2 needs %3 within %4")
                                .arg(text, font, show(c.drawn), show(c.area))));

        // Nothing around the control cuts it: every panel up to the view holds the text.
        QRect drawn = c.drawn;
        // Going up one parent at a time, the rectangle is moved by the child's position into the
        // parent's coordinates. For example, (0,0 50x12) in a label at (10,5) inside a panel at
        // (20,30) is checked as (10,5) in the panel and as (30,35) in the panel's parent.
        for (QWidget* inner = w; inner->parentWidget() && inner != w_.get();
             inner = inner->parentWidget()) {
            drawn.translate(inner->pos());
            QWidget* outer = inner->parentWidget();
            QVERIFY2(outer->rect().contains(drawn),
                     qPrintable(QStringLiteral("%1 in %2 at %3 leaves %4 %5")
                                    .arg(text, font, show(drawn), outer->objectName(),
                                         show(outer->rect()))));
            // The walk ends once the view's panel has been checked, and it also ends at the window
            // itself.
            if (outer == v().pnLogin || outer == v().pnMain)
                break;
        }
        // Neighbours are compared in window coordinates against the ink rectangle rather than the
        // drawn one, so only the painted glyphs count as running under.
        for (const QString& neighbour : clearOf) {
            auto* other = w_->findChild<QWidget*>(neighbour);
            QVERIFY2(other, qPrintable(neighbour));
            const QRect otherAt(other->mapTo(w_.get(), QPoint()), other->size());
            const QRect at(w->mapTo(w_.get(), c.ink.topLeft()), c.ink.size());
            QVERIFY2(!at.intersects(otherAt),
                     qPrintable(QStringLiteral("%1 in %2 at %3 runs under %4 %5")
                                    .arg(text, font, show(at), neighbour, show(otherAt))));
        }
    }

    // The credit ends where its box of the layout ends and grows to the left; the name
    // keeps its place, is cut before the credit and shows whole as the hint of the user-menu
    // area over it.
    void accountLineKeepsItsPlace() {
        const QString name = "Maria Fernanda de Albuquerque Rodrigues";
        v().lblName->setText(name);
        v().lblCredit->setText("EUR 12.34");
        FitAccountLine(v().lblName, v().lblCredit);
        // geometry().right() is one less than the right edge, so adding 1 gives the edge; the
        // credit must end at the same x and keep its y whatever the name's length, and the name
        // must keep its position.
        QCOMPARE(v().lblCredit->geometry().right() + 1, 248 + 52);
        QCOMPARE(v().lblCredit->y(), 15);
        QCOMPARE(v().lblName->pos(), QPoint(22, 13));
        // The long name is shown cut with a trailing ellipsis, while text() and the tooltip still
        // hold it whole.
        QVERIFY(v().lblName->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(v().lblName->text(), name);
        QCOMPARE(v().lblName->toolTip(), name);
        // The user-menu area is widened to cover the name, so the point (40,10) falls inside it
        // and its hint must be the full name.
        v().imgMnuUser->resize(v().lblName->width() + 10, v().imgMnuUser->height());
        QCOMPARE(v().imgMnuUser->hintAt({40, 10}), name);

        // A short name shows whole, and its tooltip is cleared.
        v().lblName->setText("Ana Lima");
        FitAccountLine(v().lblName, v().lblCredit);
        QCOMPARE(v().lblName->shownText(), QString("Ana Lima"));
        QVERIFY(v().lblName->toolTip().isEmpty());
    }

    // Names and numbers come from the billing server, callers and imported files: a hint
    // shows them as they are, never as markup (a link, a picture from the network).
    void hintsShowOutsideTextLiterally_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Maria Fernanda de Albuquerque Rodrigues";
        QTest::newRow("markup") << "<b>Maria</b> <img src=\"http://127.0.0.1:9/x.png\"> Fernanda";
        QTest::newRow("link")
            << "<a href=\"http://127.0.0.1:9/\">Maria Fernanda de Albuquerque</a>";
        QTest::newRow("entities and spaces")
            << "Maria &amp; Fernanda   de  Albuquerque <Rodrigues>";
    }
    void hintsShowOutsideTextLiterally() {
        QFETCH(QString, text);
        // What Qt's tooltip label makes of a text.
        const auto shown = [](const QString& tip) {
            QTextDocument doc;
            if (Qt::mightBeRichText(tip))
                doc.setHtml(tip);
            else
                doc.setPlainText(tip);
            return doc.toPlainText();
        };
        // Without PlainToolTip, the "markup" row would come back as "Maria  Fernanda" with the
        // tags gone, and "&amp;" would turn into "&" with runs of spaces collapsed; getting back
        // exactly the input shows the text is treated literally.
        QCOMPARE(shown(PlainToolTip(text)), text);
        v().lblName->setText(text);
        v().lblCredit->setText("EUR 12.34");
        FitAccountLine(v().lblName, v().lblCredit);
        QCOMPARE(shown(v().lblName->toolTip()), text);
    }
};

// Builds the application object that the window needs and runs the slots above in order.
QTEST_MAIN(TestViewTexts)
#include "tst_viewtexts.moc"
