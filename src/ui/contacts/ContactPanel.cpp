/*
 * Builds the "Save a phone number" panel's labels, fields, type menu and buttons onto an existing
 * widget and handles their clicks. The Open methods fill the fields, set the mode and, for
 * editing, keep the contact's name in a hidden label and its row in editRow_, then show the panel.
 * Save and delete pass these to PhoneBook and then call the hooks so the contacts view adds an
 * entry or rebuilds. A RowChanged thrown during either is shown in an error box and followed by a
 * rebuild. The chosen number type lives in type_, is shown in lblPType_, and goes back to Home
 * after each save.
 */
#include "ui/contacts/ContactPanel.h"

#include "data/RowSet.h"
#include "shell/ErrorBox.h"
#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/ViewWidgets.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

namespace telvoro {
namespace {

QFont pixelFont(int pixels, bool bold = false) {
    QFont f = ProgramFont(QStringLiteral("Segoe UI"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, QPoint at, int pixels,
              const QColor& colour, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(pixelFont(pixels, bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    l->move(at);
    l->adjustSize();
    return l;
}

QLineEdit* field(QWidget* parent, const QString& name, int top) {
    // The edit sits borderless inside a rounded box of the same fill, inset 8 px left and 4 px
    // top, so the box draws the frame; the box takes the edit's name plus "Box".
    auto* box = new RoundedBox(QColor(237, 242, 248), QColor(192, 192, 192), 5, parent);
    box->setObjectName(name + QStringLiteral("Box"));
    box->setGeometry(20, top, 269, 33);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(name);
    edit->setGeometry(8, 4, 253, 25);
    edit->setFont(pixelFont(15));
    edit->setFrame(false);
    SetFieldColours(edit, QColor(237, 242, 248), Qt::black);
    return edit;
}

GlassButton* roundButton(QWidget* parent, const QString& name, const QString& hint,
                         const QString& icon, int left, const QColor& back) {
    auto* b = new GlassButton(QString(), parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(SvgIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setColors(back, ButtonColors::Glow);
    b->setCursor(HandCursor());
    // All round buttons share one row at y 262, 48 px square, and differ only by left edge.
    b->setGeometry(left, 262, 48, 48);
    return b;
}

} // namespace

ContactPanel::ContactPanel(QWidget* panel, QWidget* window, QWidget* pager, PhoneBook& phoneBook,
                           ContactPanelHooks hooks, QObject* parent)
    : QObject(parent), panel_(panel), window_(window), pager_(pager), phoneBook_(phoneBook),
      hooks_(std::move(hooks)) {
    build();
}

void ContactPanel::build() {
    QWidget* p = panel_;
    p->setStyleSheet(
        QStringLiteral("#pnAddContact { background: white; border: 1px solid rgb(199,199,199); }"));
    p->setAttribute(Qt::WA_StyledBackground);
    label(p, QStringLiteral("pnAddContact_lblTitle"), QStringLiteral("Save a phone number"),
          QPoint(20, 16), 21, QColor(0, 128, 255));
    auto* close = new ClickArea(p);
    close->setObjectName(QStringLiteral("imgClose"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(HandCursor());
    close->setGeometry(279, 12, 20, 20);
    auto* closeImage = new QLabel(close);
    closeImage->setPixmap(SvgIcon(QStringLiteral(":/icons/close.svg")).pixmap(16, 16));
    closeImage->setGeometry(2, 2, 16, 16);
    connect(close, &ClickArea::clicked, this, &ContactPanel::imgCloseClick);

    const QColor text(0x1E, 0x1E, 0x1E);
    label(p, QStringLiteral("LName"), QStringLiteral("Name:"), QPoint(20, 62), 14, text);
    edtName_ = field(p, QStringLiteral("edtName"), 82);
    label(p, QStringLiteral("LNumber"), QStringLiteral("Number:"), QPoint(20, 128), 14, text);
    edtCNum_ = field(p, QStringLiteral("edtCNum"), 148);
    label(p, QStringLiteral("LType"), QStringLiteral("Type:"), QPoint(20, 200), 14, text);
    lblPType_ = label(p, QStringLiteral("lblPType"), QStringLiteral("Home"), QPoint(70, 198), 16,
                      QColor(0, 128, 255), true);
    lblPType_->setFixedWidth(70);
    imgmnuPType_ = new ClickArea(p);
    imgmnuPType_->setObjectName(QStringLiteral("imgmnuPType"));
    imgmnuPType_->setToolTip(QStringLiteral("Type"));
    imgmnuPType_->setAccessibleName(QStringLiteral("Type"));
    imgmnuPType_->setCursor(HandCursor());
    imgmnuPType_->setGeometry(140, 198, 20, 20);
    auto* arrow = new QLabel(imgmnuPType_);
    arrow->setPixmap(SvgIcon(QStringLiteral(":/icons/arrow.svg")).pixmap(16, 16));
    arrow->setGeometry(2, 2, 16, 16);
    // The type arrow reacts on press, not on click as the close area does.
    connect(imgmnuPType_, &ClickArea::pressed, this, &ContactPanel::imgmnuPTypeMouseDown);

    // Never shown: its text is the name of the contact being edited, read back by editKey.
    lblRCName_ = new QLabel(p);
    lblRCName_->setObjectName(QStringLiteral("lblRCName"));
    lblRCName_->setTextFormat(Qt::PlainText);
    lblRCName_->hide();

    GlassButton* save =
        roundButton(p, QStringLiteral("btnCContact"), QStringLiteral("Save"),
                    QStringLiteral(":/icons/data/save.svg"), 52, ButtonColors::Call);
    GlassButton* cancel =
        roundButton(p, QStringLiteral("btnDeleteC"), QStringLiteral("Cancel"),
                    QStringLiteral(":/icons/data/cancel.svg"), 130, QColor(128, 128, 128));
    GlassButton* remove =
        roundButton(p, QStringLiteral("btnDeleteContact"), QStringLiteral("Delete"),
                    QStringLiteral(":/icons/data/delete.svg"), 208, ButtonColors::Hang);
    connect(save, &QPushButton::clicked, this, &ContactPanel::AdvGlassButton7Click);
    connect(cancel, &QPushButton::clicked, this, &ContactPanel::btnDeleteCClick);
    connect(remove, &QPushButton::clicked, this, &ContactPanel::AdvGlassButton5Click);

    // The menu belongs to the window rather than the panel and pops up at screen coordinates.
    mnuPType_ = new QMenu(window_);
    mnuPType_->setObjectName(QStringLiteral("mnuPType"));
    const std::pair<const char*, NumberType> items[] = {{"mnuMobile", NumberType::Mobile},
                                                        {"mnuHome", NumberType::Home},
                                                        {"mnuOffice", NumberType::Office},
                                                        {"mnuOther", NumberType::Other}};
    for (const auto& [name, type] : items) {
        QAction* a = mnuPType_->addAction(NumberTypes::Name(type));
        a->setObjectName(QLatin1String(name));
        // The type is copied into its own capture because a structured binding cannot be captured
        // by a lambda before C++20.
        connect(a, &QAction::triggered, this, [this, type = type] { mnuMobileClick(type); });
    }
    edtName_->installEventFilter(this);
}

bool ContactPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtName_ && event->type() == QEvent::FocusOut)
        edtNameExit();
    return QObject::eventFilter(watched, event);
}

QString ContactPanel::editKey() const {
    return lblRCName_->text();
}

void ContactPanel::open(Mode mode, QPoint at, QWidget* focus) {
    mode_ = mode;
    // raise keeps the panel above its siblings. The caller picks the focus: the name field when
    // adding, the number field when editing.
    panel_->move(at);
    panel_->show();
    panel_->raise();
    focus->setFocus();
}

void ContactPanel::setEditKey(const ContactRef& contact) {
    lblRCName_->setText(contact.name);
    editRow_ = contact.row;
}

void ContactPanel::btnAddContsClick() {
    // An empty ContactRef clears the edit key and row left from any earlier edit.
    setEditKey({});
    open(Mode::ADD_CONTACT, QPoint(3, 148), edtName_);
}

void ContactPanel::OpenForNumber(const QString& number) {
    setEditKey({});
    edtCNum_->setText(number);
    open(Mode::ADD_CONTACT, QPoint(3, 149), edtName_);
}

void ContactPanel::OpenForAnotherNumber(const ContactRef& contact) {
    // The number field and the type keep whatever they held before, since this opening sets
    // neither.
    edtName_->setText(contact.name);
    setEditKey(contact);
    open(Mode::EDIT_CONTACT, QPoint(3, 149), edtCNum_);
}

void ContactPanel::OpenForNumberEdit(const ContactRef& contact, const QString& number,
                                     NumberType type) {
    edtName_->setText(contact.name);
    edtCNum_->setText(number);
    selectType(type, NumberTypes::Name(type));
    setEditKey(contact);
    open(Mode::EDIT_CONTACT, QPoint(3, 149), edtCNum_);
}

void ContactPanel::selectType(NumberType type, const QString& caption) {
    type_ = type;
    lblPType_->setText(caption);
}

void ContactPanel::mnuMobileClick(NumberType type) {
    // The caption comes from the matching action's text, so the label shows what the menu shows.
    // When no action is named "mnu" plus the type's name, the type's own name is used.
    for (QAction* a : mnuPType_->actions())
        if (a->objectName() == QLatin1String("mnu") + NumberTypes::Name(type))
            return selectType(type, a->text());
    selectType(type, NumberTypes::Name(type));
}

QPoint ContactPanel::PTypeMenuPosition() const {
    // Screen coordinates, built from the window's frame corner, the pager's top and the arrow's
    // bottom, plus a fixed 63 px.
    const QPoint window = window_->frameGeometry().topLeft();
    return {window.x() + imgmnuPType_->x(),
            window.y() + pager_->y() + imgmnuPType_->y() + imgmnuPType_->height() + 63};
}

void ContactPanel::imgmnuPTypeMouseDown() {
    mnuPType_->popup(PTypeMenuPosition());
}

void ContactPanel::edtNameExit() {
    edtName_->setText(PhoneBook::CapitaliseName(edtName_->text()));
}

template <typename Change> void ContactPanel::change(Change&& run) {
    // Only RowChanged is caught, and the rebuild makes the list show the book as it now is. Any
    // other exception leaves the calling click handler before it clears or hides the panel.
    try {
        run();
    } catch (const RowChanged& changed) {
        ShowFailure(changed.text());
        if (hooks_.rebuildContacts)
            hooks_.rebuildContacts();
    }
}

void ContactPanel::AdvGlassButton7Click() {
    // Both fields are needed; otherwise nothing happens and the panel stays open.
    if (edtName_->text().isEmpty() || edtCNum_->text().isEmpty())
        return;
    // Capitalised again here, since a save can come while the name field still has focus and
    // edtNameExit has not run.
    edtName_->setText(PhoneBook::CapitaliseName(edtName_->text()));
    if (mode_ == Mode::ADD_CONTACT) {
        change([this] {
            const PhoneBook::SaveResult result =
                phoneBook_.SaveContact(edtName_->text(), edtCNum_->text(), type_);
            // Added passes the saved name on for a single new entry, and Changed rebuilds the
            // whole list; any other result calls neither hook.
            if (result == PhoneBook::SaveResult::Added && hooks_.contactAdded)
                hooks_.contactAdded(edtName_->text());
            else if (result == PhoneBook::SaveResult::Changed && hooks_.rebuildContacts)
                hooks_.rebuildContacts();
        });
    } else if (mode_ == Mode::EDIT_CONTACT) {
        change([this] {
            // The key and row taken at opening name the contact that is changed.
            edtCNum_->setText(phoneBook_.EditContact({editKey(), editRow_}, edtName_->text(),
                                                     edtCNum_->text(), type_));
            if (hooks_.rebuildContacts)
                hooks_.rebuildContacts();
        });
    }
    // These run even after a caught RowChanged: the fields empty, the type returns to Home and the
    // panel hides.
    edtName_->clear();
    edtCNum_->clear();
    selectType(NumberType::Home, NumberTypes::Name(NumberType::Home));
    panel_->hide();
}

void ContactPanel::AdvGlassButton5Click() {
    // The number field is cleared first, and an empty number for the selected type is passed with
    // the name in the field. The name field and the type are not reset.
    edtCNum_->clear();
    change([this] {
        phoneBook_.EditContact({editKey(), editRow_}, edtName_->text(), QString(), type_);
        if (hooks_.rebuildContacts)
            hooks_.rebuildContacts();
    });
    panel_->hide();
}

void ContactPanel::btnDeleteCClick() {
    // Cancel only hides, so the fields and the type keep their contents for the next opening.
    panel_->hide();
}

void ContactPanel::imgCloseClick() {
    panel_->hide();
}

} // namespace telvoro
