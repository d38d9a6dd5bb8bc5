#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QTimer;

namespace telvoro {

class SipPhone;

// The key-tone queue behind the dial pad and the number field: keys wait here in the order
// pressed and are served one per tick of timerSendDialTone. Each key goes into the number
// once and to the engine as a tone once; a send that fails is tried again 100 ms later
// without adding the key to the number a second time, until it goes through or the line
// has no call left to take it.
class ToneQueue : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Replaces any selection of the number field and appends the key at its end.
        std::function<void(const QString& key)> appendToNumber;
        // Focuses the number field with the caret at its end.
        std::function<void()> focusNumber;
        // The number field's change rules.
        std::function<void()> numberChanged;
        // True while the current line has a call that a tone can be sent into.
        std::function<bool()> lineHasCall;
    };

    static constexpr int TickMs = 300;
    static constexpr int RetryMs = 100;

    ToneQueue(SipPhone& phone, Hooks hooks, QObject* parent = nullptr);

    // Appends the key ("0"-"9", "*", "#") and starts the timer when it is not running.
    void QueueDialKey(const QString& key);
    // The keys still waiting, oldest first.
    const QStringList& Keys() const { return keys_; }
    QTimer* timerSendDialTone() const { return timer_; }

    // One tick: serves the key at the head of the queue.
    void timerSendDialToneTimer();

private:
    SipPhone& phone_;
    Hooks hooks_;
    QStringList keys_;
    // The head key is in the number already and only its tone is still owed.
    bool headInNumber_ = false;
    QTimer* timer_;
};

} // namespace telvoro
