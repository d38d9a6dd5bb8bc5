#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace telvoro {

class DesktopNotifier;
class SipPhone;
class TfrmIncomingCall;

// What the main window shows of a call that rings and is not answered by itself: a new
// incoming-call window per call (the main window closes only the newest), a desktop notice
// while it rings, and a missed-call notice when it stops ringing unanswered.
class IncomingCalls : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Answers the call ringing on the line (as the Call button would).
        std::function<void(int lineId)> answer;
        // Rejects the call ringing on the line (as the Hang button would).
        std::function<void(int lineId)> hang;
        // Brings the main window up when it is hidden or minimised.
        std::function<void()> bringUpMainWindow;
    };

    // `notifier` may be null: no desktop notices.
    IncomingCalls(SipPhone& phone, QWidget* mainWindow, Hooks hooks, DesktopNotifier* notifier,
                  QObject* parent = nullptr);
    ~IncomingCalls() override;

    // A new window for the caller ringing on the line, shown at once.
    void Open(const QString& caller, int lineId);
    // Closes the most recent window if it is showing; older ones stay.
    void CloseNewest();
    TfrmIncomingCall* Newest() const;

private:
    void callEstablished(int lineId);
    void callCleared(int status, int lineId);

    struct Ringing {
        QString caller;
        QDateTime since;
    };

    QWidget* mainWindow_;
    Hooks hooks_;
    DesktopNotifier* notifier_;
    QPointer<TfrmIncomingCall> newest_;
    // Every window not yet gone (each goes by itself once closed); the rest go with this.
    QList<QPointer<TfrmIncomingCall>> windows_;
    // Lines whose call rings with a window or notice, by line.
    QHash<int, Ringing> ringing_;
};

} // namespace telvoro
