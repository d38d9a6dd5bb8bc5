/*
 * Puts a top-level window's captions into a chosen language and can put them back. Each pass first
 * restores English. Captions that the last walk translated return from their saved English text,
 * and named controls return from a fixed English table. Unless the language is English, Walk then
 * goes depth-first over the window's non-window descendants and translates labels, buttons and
 * pager tabs through TranslateText. For each caption it stores the English key and the text shown
 * as two dynamic properties, and the next pass restores from those. Table rows the walk never
 * reaches, such as titles and group boxes, are translated afterwards, and then the main and
 * settings windows get their own tooltips, placeholders, menu items and geometry.
 */
#include "ui/settings/LanguagePass.h"

#include "shell/LanguageKind.h"
#include "shell/SettingsStore.h"
#include "shell/ViewWidgets.h"
#include "ui/settings/SettingsWidgets.h"
#include "ui/view/TextLookup.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace telvoro {
namespace {

// setCharset records LanguageCharset() under this dynamic property name on each control the pass
// reaches with a charset; nothing in this file reads the property back.
const char* const CharsetProperty = "fontCharset";
// Copied from LanguageCharset() by each pass in a language other than English, and returned by
// TabFontCharset(); an English pass leaves it as it was.
int tabFontCharset = 0;

// What a row of the English table sets on its control; a title row names no control.
enum class Target { Text, Hint, Placeholder, Title };

// window is compared with the objectName of the window being passed, and control with the
// objectName that findControl looks for; a Title row has an empty control and targets the window
// itself.
struct EnglishText {
    const char* window;
    const char* control;
    const char* text;
    Target target = Target::Text;
};

// The fixed English texts, window by window, in the order they are put back. Controls that
// a window does not have (yet) are passed over.
const EnglishText EnglishTexts[] = {
    {"frmMain", "chRM", "Remember my username and password"},
    {"frmMain", "chSignMe", "Sign me automatically"},
    {"frmMain", "btnLogin", "Sign in"},
    {"frmMain", "lSignUp", "Sign up"},
    {"frmMain", "btnAddNum_pnCMnu", "Add another number"},
    {"frmMain", "lWt", "Please Wait..."},
    {"frmMain", "Pgr1", "CALL"},
    {"frmMain", "Pgr2", "Contacts"},
    {"frmMain", "Pgr3", "History"},
    {"frmMain", "edtNum", "Enter number", Target::Placeholder},
    {"frmMain", "CallBtn", "Call"},
    {"frmMain", "HangUpBtn", "Hang"},
    {"frmMain", "mnSignOut", "Sign out"},
    {"frmMain", "mnImportContacts", "Import contacts..."},
    {"frmMain", "mnExportContacts", "Export contacts..."},
    {"frmMain", "mnExit", "Exit"},
    {"frmMain", "lAllContacts", "All Contacts"},
    {"frmMain", "btnAddConts", "Add Contact"},
    {"frmMain", "LName", "Name:"},
    {"frmMain", "LNumber", "Number"},
    {"frmMain", "LType", "Type:"},
    {"frmMain", "lblPType", "Home"},
    {"frmMain", "mnuMobile", "Mobile"},
    {"frmMain", "mnuHome", "Home"},
    {"frmMain", "mnuOffice", "Office"},
    {"frmMain", "mnuOther", "Other"},
    {"frmMain", "edtSearch", "Search...", Target::Placeholder},
    {"frmMain", "lblNoItems", "No items match your search."},
    {"frmMain", "pnAddContact_lblTitle", "Save a phone number"},
    {"frmMain", "btnCContact", "Save", Target::Hint},
    {"frmMain", "btnDeleteC", "Cancel", Target::Hint},
    {"frmMain", "btnDeleteContact", "Delete", Target::Hint},
    {"msgConfirmExit", "", "Confirm Exit", Target::Title},
    {"msgConfirmExit", "btnCiB", "Continue in Background"},
    {"msgConfirmExit", "btnCP", "Close Program"},
    {"msgConfirmExit", "btnCancel", "Cancel"},
    {"msgConfirmExit", "lblQuestion", "Do you want Vexim to continue in the background?"},
    {"frmSettings", "Lgs", "General settings:"},
    {"frmSettings", "las", "Devices:"},
    {"frmSettings", "lad", "Advanced:"},
    {"frmSettings", "lgsD", "Setup all the basics you need to use Vexim"},
    {"frmSettings", "lasD", "Setup sound and network interface on your computer"},
    {"frmSettings", "ladD", "Setup how Vexim connects to the server"},
    {"frmSettings", "pgr1", "General"},
    {"frmSettings", "pgr2", "Devices"},
    {"frmSettings", "Pgr3", "Advanced"},
    {"frmSettings", "chRunAuto", "Start Vexim when I start Windows"},
    {"frmSettings", "chDialLinks", "Call phone links at once"},
    {"frmSettings", "lSetLang", "Set program language to:"},
    {"frmSettings", "lSpeaker", "Speaker:"},
    {"frmSettings", "lMic", "Microphone:"},
    {"frmSettings", "lRing", "Network Interfae:"},
    {"frmIncomingCall", "btnAnswer", "Answer"},
    {"frmIncomingCall", "btnHang", "Hang"},
    {"frmSoundVolume", "", "Sound Volume", Target::Title},
    {"frmSoundVolume", "gbMicrophone", "Microphone"},
    {"frmSoundVolume", "gbSpeaker", "Speaker"},
    {"frmSoundVolume", "MicrophoneVolumeBox", "Microphone Volume"},
    {"frmSoundVolume", "SpeakerVolumeBox", "Speaker Volume"},
};

bool isMainWindow(const QWidget* w) {
    return w->objectName() == u"frmMain";
}

bool isSettingsWindow(const QWidget* w) {
    return w->objectName() == u"frmSettings";
}

// The LanguageKind mark steers the walk: a Rows mark skips the whole subtree, a PlainLabel mark
// skips the widget, and a panel mark sends its direct children through Walk::panel.
QString markOf(const QWidget* w) {
    return w->property(LanguageKind::Property).toString();
}

// A named control or menu item of `root`, not looking into other windows (menus excepted).
QObject* findControl(QObject* root, const QString& name) {
    // Depth-first in children order, so the first match wins. A child is matched by name before
    // the window test, so a separate window can itself be found but is never searched into.
    for (QObject* child : root->children()) {
        if (child->objectName() == name)
            return child;
        // Menus are windows too, but they are searched, so QActions inside a menu (mnSignOut,
        // mnuHome…) are found under the window that owns the menu.
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w))
            continue;
        if (QObject* found = findControl(child, name))
            return found;
    }
    return nullptr;
}

// Null when no object has the name or when the one found is not a T; every caller checks for that
// and skips.
template <class T> T* control(QWidget* window, const char* name) {
    return qobject_cast<T*>(findControl(window, QString::fromLatin1(name)));
}

// Labels without a size of their own follow their text, as they did when they were built.
void fitLabel(QLabel* l) {
    // Only left-aligned, unwrapped, non-elided labels shrink or grow to their text; labels that
    // centre, right-align, wrap or elide keep the size they were laid out with.
    if (qobject_cast<ElidedLabel*>(l) || l->wordWrap() ||
        (l->alignment() & (Qt::AlignHCenter | Qt::AlignRight)))
        return;
    l->adjustSize();
}

void setLabelText(QLabel* l, const QString& text) {
    l->setText(text);
    fitLabel(l);
}

// A page widget's pager and index: its caption is the pager's.
bool setPageCaption(QWidget* page, const QString& caption) {
    // Walks up to the nearest OfficePager or SidePager and sets the tab caption of every index
    // whose page is this widget. It returns true as soon as such a pager is found, even when the
    // widget is not one of its pages.
    for (QWidget* up = page->parentWidget(); up; up = up->parentWidget()) {
        if (auto* pager = qobject_cast<OfficePager*>(up)) {
            for (int i = 0; i < pager->count(); ++i)
                if (pager->page(i) == page)
                    pager->setTabCaption(i, caption);
            return true;
        }
        if (auto* pager = qobject_cast<SidePager*>(up)) {
            for (int i = 0; i < pager->count(); ++i)
                if (pager->page(i) == page)
                    pager->setTabCaption(i, caption);
            return true;
        }
    }
    return false;
}

// QAction is tested first because it is no widget. The final branch treats any other widget, group
// boxes excepted, as a pager page whose tab carries the text.
void setText(QObject* target, const QString& text) {
    if (auto* a = qobject_cast<QAction*>(target))
        a->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(target))
        setLabelText(l, text);
    else if (auto* b = qobject_cast<QAbstractButton*>(target))
        b->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(target))
        e->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(target))
        g->setTitle(text);
    else if (auto* w = qobject_cast<QWidget*>(target))
        setPageCaption(w, text);
}

// The control a row of the table names in `window`: the window itself for a title.
QObject* targetOf(QWidget* window, const EnglishText& row) {
    if (row.target == Target::Title)
        return window;
    return findControl(window, QString::fromLatin1(row.control));
}

// The table's texts that the walk does not reach (titles, group captions), translated;
// captions of other group boxes stay as the walk leaves them.
void translateUnwalkedRows(const QString& language, QWidget* window) {
    const QString name = window->objectName();
    for (const EnglishText& row : EnglishTexts) {
        if (name != QLatin1String(row.window))
            continue;
        const QString english = QString::fromLatin1(row.text);
        if (row.target == Target::Title) {
            window->setWindowTitle(TranslateText(language, english));
        } else if (auto* g = qobject_cast<QGroupBox*>(targetOf(window, row))) {
            g->setTitle(TranslateText(language, english));
        }
    }
}

// What the walk changed, so that the next pass can put the English text back: the key and
// the translation shown, per caption ("" for a single caption, the page index for pagers).
const char* const EnglishProperty = "languagePassEnglish";
const char* const ShownProperty = "languagePassShown";

// Index 0 is used for a single caption and the tab index for pagers. Missing slots are padded with
// null strings, so a first record for tab 2 grows both lists to three, with slots 0 and 1 left
// null.
void remember(QObject* o, int index, const QString& key, const QString& shown) {
    QStringList english = o->property(EnglishProperty).toStringList();
    QStringList shownList = o->property(ShownProperty).toStringList();
    while (english.size() <= index) {
        english.append(QString());
        shownList.append(QString());
    }
    // Met a second time (in a panel), the key is our own translation: the English stays.
    if (shownList[index].isNull() || shownList[index] != key)
        english[index] = key;
    shownList[index] = shown;
    o->setProperty(EnglishProperty, english);
    o->setProperty(ShownProperty, shownList);
}

// The English texts of captions the last pass translated, where they still show that
// translation; a text set since by the program is left alone.
void restoreWalkedTexts(QWidget* root) {
    // Recurses through non-window descendants only; other windows are restored by their own pass.
    for (QObject* child : root->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        const QStringList english = w->property(EnglishProperty).toStringList();
        const QStringList shown = w->property(ShownProperty).toStringList();
        for (int i = 0; i < english.size() && i < shown.size(); ++i) {
            // A null shown entry is a padding slot that was never translated.
            if (shown[i].isNull())
                continue;
            if (auto* pager = qobject_cast<OfficePager*>(w)) {
                if (pager->tabCaption(i) == shown[i])
                    pager->setTabCaption(i, english[i]);
            } else if (auto* side = qobject_cast<SidePager*>(w)) {
                if (side->tabCaption(i) == shown[i])
                    side->setTabCaption(i, english[i]);
            } else if (auto* l = qobject_cast<QLabel*>(w)) {
                // The English text comes back only while the caption still shows the recorded
                // translation, which is the rule the header comment states.
                if (l->text() == shown[i])
                    setLabelText(l, english[i]);
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                if (b->text() == shown[i])
                    b->setText(english[i]);
            } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                if (e->text() == shown[i])
                    e->setText(english[i]);
            }
        }
        // Both records are dropped on every widget visited, so a caption is restored at most once
        // and the next walk starts from empty lists.
        w->setProperty(EnglishProperty, QVariant());
        w->setProperty(ShownProperty, QVariant());
        restoreWalkedTexts(w);
    }
}

void setCharset(QWidget* w) {
    w->setProperty(CharsetProperty, LanguageCharset());
}

// Step of the walk for one control; empty captions and empty translations change nothing.
class Walk {
public:
    explicit Walk(QString language) : language_(std::move(language)) {}

    // After a widget is treated, its own children are walked as well, so a panel's children are
    // met both by panel() and by this recursion; remember() keeps their English intact.
    void over(QWidget* parent) {
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // Other windows get passes of their own; rows built from outside data none.
            if (!w || w->isWindow() || markOf(w) == QLatin1String(LanguageKind::Rows))
                continue;
            treat(w);
            over(w);
        }
    }

private:
    // An empty caption gives an empty result, and every caller returns without touching the
    // control in that case.
    QString translated(const QString& caption) const {
        return caption.isEmpty() ? QString() : TranslateText(language_, caption);
    }

    void label(QLabel* l, bool charset) {
        const QString t = translated(l->text());
        if (t.isEmpty())
            return;
        // Texts that are no keys come back as they are: nothing to set or resize.
        if (t != l->text()) {
            // Called before the text changes, so the key remembered is the old, English caption.
            remember(l, 0, l->text(), t);
            setLabelText(l, t);
        }
        if (charset)
            setCharset(l);
    }

    void button(QAbstractButton* b, bool charset) {
        const QString t = translated(b->text());
        if (t.isEmpty())
            return;
        if (t != b->text()) {
            remember(b, 0, b->text(), t);
            b->setText(t);
        }
        if (charset)
            setCharset(b);
        // Checkboxes are widened to their new text; push buttons keep their geometry.
        if (qobject_cast<QCheckBox*>(b))
            WidenToText(b);
    }

    template <class Pager> void pages(Pager* pager) {
        for (int i = 0; i < pager->count(); ++i) {
            const QString t = translated(pager->tabCaption(i));
            if (!t.isEmpty()) {
                // Unlike labels and buttons, a tab is remembered even when its translation equals
                // its caption; restoring then sets the same text again.
                remember(pager, i, pager->tabCaption(i), t);
                pager->setTabCaption(i, t);
            }
        }
    }

    // A panel's direct children, met a second time.
    void panel(QWidget* p, bool styled) {
        for (QObject* child : p->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow())
                continue;
            const QString mark = markOf(w);
            // Inside a panel, labels take the charset only in a styled panel, buttons never, and
            // line edits are translated only when marked PlainEdit.
            if (auto* l = qobject_cast<QLabel*>(w)) {
                if (mark != QLatin1String(LanguageKind::PlainLabel))
                    label(l, styled);
            } else if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w)) {
                button(static_cast<QAbstractButton*>(w), false);
            } else if (auto* e = qobject_cast<QLineEdit*>(w);
                       e && mark == QLatin1String(LanguageKind::PlainEdit)) {
                const QString t = translated(e->text());
                if (!t.isEmpty()) {
                    remember(e, 0, e->text(), t);
                    e->setText(t);
                }
            }
        }
    }

    // Marks are checked before types, so a marked label or panel never reaches the plain label
    // branch. Widgets of other types, such as line edits and group boxes, are left to the table
    // passes.
    void treat(QWidget* w) {
        const QString mark = markOf(w);
        if (mark == QLatin1String(LanguageKind::PlainLabel))
            return;
        if (mark == QLatin1String(LanguageKind::StyledPanel))
            return panel(w, true);
        if (mark == QLatin1String(LanguageKind::PlainPanel))
            return panel(w, false);
        if (auto* pager = qobject_cast<OfficePager*>(w))
            return pages(pager);
        if (auto* pager = qobject_cast<SidePager*>(w))
            return pages(pager);
        if (auto* l = qobject_cast<QLabel*>(w))
            return label(l, true);
        if (auto* c = qobject_cast<QCheckBox*>(w))
            return button(c, true);
        if (auto* b = qobject_cast<QPushButton*>(w))
            return button(b, false);
    }

    QString language_;
};

// Keeps each button's y and height. Both layouts end at the same right edge: English is 184 + 117
// = 301 and translated is 160 + 141 = 301.
void placeButtons(QWidget* window, int left, int width) {
    for (const char* name : {"btnAddConts", "btnClearHistory"})
        if (auto* b = control<QWidget>(window, name))
            b->setGeometry(left, b->y(), width, b->height());
}

void centreAllContacts(QWidget* window) {
    auto* l = control<QLabel>(window, "lAllContacts");
    if (!l || !l->parentWidget())
        return;
    // Halves rounded toward zero, as integer division does.
    l->move(l->parentWidget()->width() / 2 - l->width() / 2, l->y());
}

// Each description starts 2 pixels right of its heading and runs to its parent's right edge. For
// example, a heading at x 10 that is 120 wide gives left 132 and width parent − 132. It runs after
// both restoring and translating because fitLabel changes the heading widths.
void layOutPageHeadings(QWidget* window) {
    const char* pairs[3][2] = {{"Lgs", "lgsD"}, {"las", "lasD"}, {"lad", "ladD"}};
    for (const auto& pair : pairs) {
        auto* heading = control<QLabel>(window, pair[0]);
        auto* description = control<QLabel>(window, pair[1]);
        if (!heading || !description || !description->parentWidget())
            continue;
        const int left = heading->x() + heading->width() + 2;
        description->setGeometry(left, description->y(),
                                 description->parentWidget()->width() - left,
                                 description->height());
    }
}

// The placeholder is the field's own text painted grey, not QLineEdit's placeholder, so any text
// already in the field is replaced.
void showPlaceholder(QLineEdit* field, const QString& text) {
    field->setText(text);
    SetFieldTextColour(field, PlaceholderGrey);
}

// Tooltips are translated from the English that RestoreEnglishTexts has just put back, since the
// walk never touches tooltips.
void mainWindowExtras(const QString& language, QWidget* window) {
    for (const char* name : {"btnCContact", "btnDeleteC", "btnDeleteContact"})
        if (auto* b = control<QWidget>(window, name))
            b->setToolTip(TranslateText(language, b->toolTip()));
    placeButtons(window, 160, 141);
    if (auto* edtNum = control<QLineEdit>(window, "edtNum")) {
        setCharset(edtNum);
        showPlaceholder(edtNum, TranslateText(language, QStringLiteral("Enter number")));
    }
    if (auto* edtSearch = control<QLineEdit>(window, "edtSearch")) {
        setCharset(edtSearch);
        showPlaceholder(edtSearch, TranslateText(language, QStringLiteral("Search...")));
    }
    centreAllContacts(window);
    // The user menu speaks one language: all its items follow the pass.
    for (const char* name : {"mnuMobile", "mnuHome", "mnuOffice", "mnuOther", "mnSignOut",
                             "mnImportContacts", "mnExportContacts", "mnExit"})
        if (auto* item = control<QAction>(window, name))
            item->setText(TranslateText(language, item->text()));
}

} // namespace

// A function-local static starting at 0; only takeLanguage raises it.
int& LanguageCharset() {
    static int charset = 0;
    return charset;
}

int TabFontCharset() {
    return tabFontCharset;
}

void RestoreEnglishTexts(QWidget* window) {
    // Captions outside the table are put back too: without that, a window switched from one
    // translation to another would look the second one up by the first one's words.
    restoreWalkedTexts(window);
    const QString name = window->objectName();
    for (const EnglishText& row : EnglishTexts) {
        if (name != QLatin1String(row.window))
            continue;
        // A table row whose control this window lacks is skipped; a Title row always targets the
        // window itself.
        QObject* target = targetOf(window, row);
        if (!target)
            continue;
        const QString text = QString::fromLatin1(row.text);
        switch (row.target) {
        case Target::Title:
            window->setWindowTitle(text);
            break;
        case Target::Text:
            setText(target, text);
            break;
        case Target::Hint:
            if (auto* w = qobject_cast<QWidget*>(target))
                w->setToolTip(text);
            break;
        case Target::Placeholder:
            if (auto* e = qobject_cast<QLineEdit*>(target))
                showPlaceholder(e, text);
            break;
        }
    }
    // The English layout: All Contacts is recentred and the two buttons go back to 184/117.
    if (isMainWindow(window)) {
        centreAllContacts(window);
        placeButtons(window, 184, 117);
    } else if (isSettingsWindow(window)) {
        layOutPageHeadings(window);
    }
}

void ApplyLanguage(const QString& language, QWidget* window) {
    // Restoring comes first so that the walk looks up English keys and not the words of the
    // previous translation.
    RestoreEnglishTexts(window);
    // English stops after the restore, so neither the walk, the extras nor tabFontCharset run.
    if (language == EnglishLanguage)
        return;
    Walk(language).over(window);
    translateUnwalkedRows(language, window);
    tabFontCharset = LanguageCharset();
    if (isMainWindow(window))
        mainWindowExtras(language, window);
    else if (isSettingsWindow(window))
        layOutPageHeadings(window);
}

namespace {

// CurrentLanguage is updated unconditionally. The charset goes to 238 only for these two names,
// and no branch ever sets it back.
void takeLanguage(const QString& language) {
    CurrentLanguage() = language;
    // Exact names only: a stored name in other letter case finds its section but keeps the
    // character set.
    if (language == u"Portuguese" || language == u"Spanish")
        LanguageCharset() = 238;
}

} // namespace

void EnglishEnglish1Click(const QString& language, QWidget* mainWindow, QLabel* lblLang,
                          SettingsStore& store) {
    // ApplyLanguage runs before takeLanguage, so the charset this pass records on controls and in
    // tabFontCharset is the one in effect before this choice.
    setLabelText(lblLang, language);
    ApplyLanguage(language, mainWindow);
    takeLanguage(language);
    store.OpenKey(SettingsStore::SettingsKey);
    store.WriteText(SettingsStore::SettingsKey, QStringLiteral("DefaultLang"), language);
}

// The same three steps as the menu handler, without writing DefaultLang.
void RestoreStoredLanguage(const QString& language, QWidget* mainWindow, QLabel* lblLang) {
    setLabelText(lblLang, language);
    ApplyLanguage(language, mainWindow);
    takeLanguage(language);
}

} // namespace telvoro
