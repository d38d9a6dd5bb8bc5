/*
 * Builds the rows of the number chooser panel pnCMnu and turns presses on them into signals. Each
 * row holds a tick, the translated type name, the number, and an edit part at its right end. A
 * transparent cover lies over the row and another over the edit part; both carry the number and
 * its type code as properties, and eventFilter reads them back to emit rowPressed or editPressed.
 * The panel grows by RowHeight for each added row and keeps the "Add another number" bar at its
 * bottom; Clear deletes the rows and returns it to EmptyHeight.
 */
#include "ui/contacts/NumberChooser.h"

#include "shell/Fonts.h"
#include "shell/GlassButton.h"
#include "shell/LanguageKind.h"
#include "shell/ViewWidgets.h"
#include "ui/view/TextLookup.h"

#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

namespace telvoro {
namespace {

const QColor RowText(0x1E, 0x1E, 0x1E);
// Property names under which each cover keeps its type code and number for eventFilter.
const char* const TypeProperty = "numberType";
const char* const NumberProperty = "number";

void setBackground(QWidget* w, const QColor& c) {
    // The palette's Window colour is only painted with auto-fill on; the hover colours go through
    // this too.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

QFont rowFont(bool bold) {
    QFont f = ProgramFont(QStringLiteral("Segoe UI"));
    f.setPointSize(9);
    f.setBold(bold);
    return f;
}

QLabel* rowLabel(QWidget* row, const QString& name, const QString& text, int left, bool bold) {
    auto* l = new QLabel(text, row);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFont(rowFont(bold));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(RowText.name()));
    // The label lets mouse events through, so the cover over it gets the hover and presses.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->move(left, 8);
    l->adjustSize();
    return l;
}

QLabel* picture(QWidget* parent, const QString& name, const QString& resource, QPoint at) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(QRect(at, QSize(16, 16)));
    l->setPixmap(SvgIcon(resource).pixmap(16, 16));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A transparent cover that carries the number and its type code.
QWidget* cover(QWidget* parent, const QString& name, NumberType type, const QString& number,
               QObject* filter) {
    auto* c = new QWidget(parent);
    c->setObjectName(name);
    c->setAttribute(Qt::WA_TranslucentBackground);
    // The cover spans its whole parent and is created after the parent's labels, so as a later
    // sibling it lies above them.
    c->setGeometry(parent->rect());
    c->setCursor(HandCursor());
    // Stored as an int and cast back to NumberType in eventFilter.
    c->setProperty(TypeProperty, static_cast<int>(type));
    c->setProperty(NumberProperty, number);
    c->installEventFilter(filter);
    return c;
}

} // namespace

NumberChooser::NumberChooser(QWidget* pnCMnu, QObject* parent) : QObject(parent), pnCMnu_(pnCMnu) {
    inner_ = new QWidget(pnCMnu_);
    inner_->setObjectName(QStringLiteral("pnCMnu_B"));
    // The inner widget is inset 4 pixels on each side; setHeight keeps it 8 smaller than the
    // panel.
    inner_->move(4, 4);
    bar_ = new QWidget(inner_);
    bar_->setObjectName(QStringLiteral("pnCMnu_Bar"));
    btnAddNum_ = new GlassButton(QStringLiteral("Add another number"), bar_);
    btnAddNum_->setObjectName(QStringLiteral("btnAddNum_pnCMnu"));
    btnAddNum_->setColors(ButtonColors::Idle, ButtonColors::Glow);
    btnAddNum_->setCursor(HandCursor());
    // The bar is Width - 8 wide, so this leaves the button 4 pixels from every edge of the bar.
    btnAddNum_->setGeometry(4, 4, Width - 8 - 8, BarHeight - 8);
    connect(btnAddNum_, &QPushButton::clicked, this, &NumberChooser::addAnotherClicked);
    // Sizing the empty panel also places the bar, which has no geometry until setHeight runs.
    setHeight(EmptyHeight);
}

void NumberChooser::setHeight(int height) {
    pnCMnu_->resize(Width, height);
    inner_->resize(Width - 8, height - 8);
    // The bar follows the inner widget's bottom: an inner height of h puts the bar's top at h -
    // BarHeight, below the rows.
    bar_->setGeometry(0, inner_->height() - BarHeight, inner_->width(), BarHeight);
}

// Deleting a row also deletes its child labels, edit part and covers.
void NumberChooser::Clear() {
    for (QWidget* row : std::as_const(rows_))
        delete row;
    rows_.clear();
    setHeight(EmptyHeight);
}

void NumberChooser::AddChooserRow(NumberType type, const QString& number, bool ticked) {
    // The new height builds on the panel's current height, so rows add up correctly only after
    // Clear has reset it to EmptyHeight.
    setHeight(pnCMnu_->height() + RowHeight);
    auto* row = new QWidget(inner_);
    row->setObjectName(QStringLiteral("chooserRow"));
    // Rows carry outside data: the language pass leaves them alone.
    LanguageKind::Mark(row, LanguageKind::Rows);
    setBackground(row, Qt::white);
    row->resize(inner_->width(), RowHeight);

    // Every row gets a tick, shown only for the default number.
    picture(row, QStringLiteral("imgSel"), QStringLiteral(":/icons/data/tick.svg"), QPoint(3, 8))
        ->setVisible(ticked);
    QLabel* typeLabel =
        rowLabel(row, QStringLiteral("lblType"),
                 TranslateText(CurrentLanguage(), NumberTypes::Name(type)), 23, true);
    // A longer translated type name pushes the number along rather than under it.
    const int numberLeft = std::max(65, typeLabel->x() + typeLabel->width() + 4);
    // Example: a type label ending at x 90 puts the number at 94; a short label keeps it at 65.
    auto* numberLabel = new ElidedLabel(row);
    numberLabel->setObjectName(QStringLiteral("lblNumber"));
    numberLabel->setTextFormat(Qt::PlainText);
    numberLabel->setFont(rowFont(false));
    numberLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(RowText.name()));
    numberLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    numberLabel->setText(number);
    numberLabel->move(numberLeft, 8);
    // The width is the natural width, capped at the room left before the edit part minus 3 pixels,
    // so a long number is elided instead of running under the edit icon.
    numberLabel->resize(
        std::min(numberLabel->sizeHint().width(), row->width() - EditWidth - 3 - numberLeft),
        numberLabel->sizeHint().height());
    QWidget* rowCover = cover(row, QStringLiteral("imgCover_C"), type, number, this);
    // A number too long for its place is cut with an ellipsis; the hint shows it whole.
    if (numberLabel->shownText() != number)
        rowCover->setToolTip(PlainToolTip(number));

    // The edit part is created after the row cover, so it lies over the cover's right end and
    // presses there reach imgCover_D instead of imgCover_C.
    auto* edit = new QWidget(row);
    edit->setObjectName(QStringLiteral("imgEdtNum"));
    setBackground(edit, Qt::white);
    edit->setGeometry(row->width() - EditWidth, 0, EditWidth, RowHeight);
    picture(edit, QStringLiteral("imgEdtNumPicture"), QStringLiteral(":/icons/data/editnumber.svg"),
            QPoint(8, 8));
    cover(edit, QStringLiteral("imgCover_D"), type, number, this);

    // New rows go first and every row is moved again: with three rows, the new one is at y 0 and
    // the older ones at RowHeight and 2 × RowHeight.
    rows_.prepend(row);
    for (int i = 0; i < rows_.size(); ++i)
        rows_[i]->move(0, i * RowHeight);
    row->show();
}

QList<QWidget*> NumberChooser::rows() const {
    return rows_;
}

bool NumberChooser::eventFilter(QObject* watched, QEvent* event) {
    // Only widgets are handled; any other watched object is passed on.
    auto* c = qobject_cast<QWidget*>(watched);
    if (!c)
        return false;
    // The part under the mouse: the row for its cover, the edit part for its own.
    QWidget* part = c->parentWidget();
    // Hover paints the whole row for imgCover_C but only the edit part for imgCover_D, since the
    // cover's parent is what gets coloured.
    switch (event->type()) {
    case QEvent::Enter:
        setBackground(part, QColor(QRgb(HoverColour)));
        break;
    case QEvent::Leave:
        setBackground(part, Qt::white);
        break;
    case QEvent::MouseButtonPress:
        // A left press is consumed after the signal; other buttons and all other events are passed
        // on.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const auto type = static_cast<NumberType>(c->property(TypeProperty).toInt());
            const QString number = c->property(NumberProperty).toString();
            // The object name given in cover() tells the edit part's cover from the row's.
            if (c->objectName() == QLatin1String("imgCover_D"))
                emit editPressed(type, number);
            else
                emit rowPressed(type, number);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

} // namespace telvoro
