#include "ui/calls/NumberEntry.h"

#include "shell/ViewWidgets.h"
#include "ui/view/FocusMove.h"
#include "ui/view/TextLookup.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace telvoro {

NumberEntry::NumberEntry(QLineEdit* edtNum, QWidget* clearButton, QTimer* timerAutofill,
                         Hooks hooks, QObject* parent)
    : QObject(parent), edtNum_(edtNum), clearButton_(clearButton), timerAutofill_(timerAutofill),
      hooks_(std::move(hooks)) {
    edtNum_->installEventFilter(this);
    connect(edtNum_, &QLineEdit::textChanged, this, &NumberEntry::edtNumChange);
}

QString NumberEntry::Placeholder() {
    return TranslateText(CurrentLanguage(), QStringLiteral("Enter number"));
}

bool NumberEntry::IsEmpty() const {
    const QString text = edtNum_->text();
    return text.isEmpty() || text == Placeholder();
}

void NumberEntry::edtNumEnter() {
    if (edtNum_->text() == Placeholder()) {
        edtNum_->setText(QString());
        SetFieldTextColour(edtNum_, Qt::black);
    }
}

void NumberEntry::edtNumExit() {
    if (IsEmpty()) {
        edtNum_->setText(Placeholder());
        SetFieldTextColour(edtNum_, PlaceholderGrey);
    }
}

void NumberEntry::edtNumChange() {
    // Text set by other views while the field is not focused leaves the buttons to them. The
    // window's own focus widget counts, so the rule holds while the window is inactive too.
    if (edtNum_->window()->focusWidget() != edtNum_)
        return;
    // The placeholder comes from Lang.ini: looked up once per change.
    const QString text = edtNum_->text();
    const QString placeholder = Placeholder();
    if (!text.isEmpty() && text != placeholder) {
        clearButton_->show();
        timerAutofill_->start();
    } else {
        clearButton_->hide();
        hooks_.hideAutofill();
    }
    setCallButtonFrom(text, placeholder);
}

void NumberEntry::ReevaluateCallButton() {
    setCallButtonFrom(edtNum_->text(), Placeholder());
}

void NumberEntry::setCallButtonFrom(const QString& text, const QString& placeholder) {
    hooks_.setCallButtonEnabled(text.size() >= 3 && text != placeholder);
}

namespace {

bool isDialKey(const QString& text) {
    static const QString dialKeys = QStringLiteral("0123456789*#");
    return text.size() == 1 && dialKeys.contains(text);
}

} // namespace

bool NumberEntry::edtNumKeyPress(const QString& text) {
    if (!isDialKey(text))
        return false;
    hooks_.queueDialKey(text);
    return true;
}

void NumberEntry::ClearNumber() {
    edtNum_->setText(QString());
    clearButton_->hide();
    hooks_.hideAutofill();
    edtNumChange();
    edtNum_->setFocus();
    SetFieldTextColour(edtNum_, Qt::black);
    hooks_.setCallButtonEnabled(false);
}

void NumberEntry::AppendKey(const QString& key) {
    edtNumEnter();
    QString text = edtNum_->text();
    if (edtNum_->hasSelectedText())
        text.remove(edtNum_->selectionStart(), edtNum_->selectedText().size());
    edtNum_->setText(text + key);
    edtNum_->setCursorPosition(static_cast<int>(edtNum_->text().size()));
    edtNumChange();
}

bool NumberEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtNum_) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (isUserFocusMove(event))
                edtNumEnter();
            break;
        case QEvent::FocusOut:
            if (isUserFocusMove(event))
                edtNumExit();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
                break;
            // A held dial key is one key, not a stream of tones. The display repeats a held
            // key as a release and a press of the same moment; Qt takes such a pair for a new
            // press when the press arrives after it has handled the release (a busy machine),
            // so the moment is compared here too. No hand releases and presses a key again
            // within the same millisecond.
            const bool repeat =
                key->isAutoRepeat() || (key->timestamp() != 0 && key->key() == releasedKey_ &&
                                        key->timestamp() == releasedAt_);
            if (repeat && isDialKey(key->text()))
                return true;
            if (edtNumKeyPress(key->text()))
                return true;
            break;
        }
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (!key->isAutoRepeat()) {
                releasedKey_ = key->key();
                releasedAt_ = key->timestamp();
            }
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace telvoro
