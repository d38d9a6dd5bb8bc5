#pragma once

#include <QObject>
#include <functional>

class QLineEdit;
class QTimer;
class QWidget;

namespace telvoro {

// The number field's rules: placeholder on entry and exit, the Call and clear buttons as the
// text changes, dial keys routed through the key-tone queue.
class NumberEntry : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Sets the Call button from the number; the owner ignores it while a call is on the
        // current line, where the line's state decides.
        std::function<void(bool)> setCallButtonEnabled;
        // Queues one dial key; the queue later calls AppendKey.
        std::function<void(const QString&)> queueDialKey;
        std::function<void()> hideAutofill;
    };

    NumberEntry(QLineEdit* edtNum, QWidget* clearButton, QTimer* timerAutofill, Hooks hooks,
                QObject* parent = nullptr);

    // The translated "Enter number", looked up anew each time.
    static QString Placeholder();
    // Empty text or the placeholder.
    bool IsEmpty() const;

    void edtNumEnter();
    void edtNumExit();
    void edtNumChange();
    // The Call button rule alone: enabled for three characters or more that are not the
    // placeholder. Run when a line returns to idle, focused or not.
    void ReevaluateCallButton();
    // True when the key was taken (a dial key), false when the field handles it.
    bool edtNumKeyPress(const QString& text);
    void ClearNumber();
    // Serves one key of the tone queue: replaces any selection by appending the key at the end.
    void AppendKey(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCallButtonFrom(const QString& text, const QString& placeholder);

    QLineEdit* edtNum_;
    QWidget* clearButton_;
    QTimer* timerAutofill_;
    Hooks hooks_;
    // The last key released in the field and the display's time of it.
    int releasedKey_ = 0;
    quint64 releasedAt_ = 0;
};

} // namespace telvoro
