#include "ui/IncomingCalls.h"

#include "shell/DesktopNotifier.h"
#include "telephony/CallerText.h"
#include "telephony/SipPhone.h"
#include "ui/TfrmIncomingCall.h"

namespace telvoro {
namespace {
// The status of a call the user rejected while it rang.
constexpr int DeclinedHere = 603;
} // namespace

IncomingCalls::IncomingCalls(SipPhone& phone, QWidget* mainWindow, Hooks hooks,
                             DesktopNotifier* notifier, QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), hooks_(std::move(hooks)), notifier_(notifier) {
    connect(&phone, &SipPhone::OnEstablishedCall, this,
            [this](const QString&, int lineId) { callEstablished(lineId); });
    connect(&phone, &SipPhone::OnClearedCall, this,
            [this](const QString&, int status, int lineId) { callCleared(status, lineId); });
    if (notifier_)
        connect(notifier_, &DesktopNotifier::activated, this, [this] {
            if (hooks_.bringUpMainWindow)
                hooks_.bringUpMainWindow();
        });
}

IncomingCalls::~IncomingCalls() {
    // The windows are top-level: they go with the main window.
    for (const QPointer<TfrmIncomingCall>& window : std::as_const(windows_))
        delete window.data();
}

void IncomingCalls::Open(const QString& caller, int lineId) {
    TfrmIncomingCall::Actions actions;
    actions.answer = [this, lineId] {
        if (hooks_.answer)
            hooks_.answer(lineId);
        if (hooks_.bringUpMainWindow &&
            (!mainWindow_ || !mainWindow_->isVisible() || mainWindow_->isMinimized()))
            hooks_.bringUpMainWindow();
    };
    actions.hang = [this, lineId] {
        if (hooks_.hang)
            hooks_.hang(lineId);
    };
    auto* window = new TfrmIncomingCall(std::move(actions), mainWindow_);
    // Older windows stay as they are; only the newest is the main window's to close.
    newest_ = window;
    windows_.removeAll(nullptr);
    windows_.append(window);
    window->setMessage(caller);
    window->show();

    // A notice names someone, if only "Unknown", as the call panel does.
    const QString noticeCaller = ShownCallerOrUnknown(caller);
    ringing_.insert(lineId, {noticeCaller, QDateTime::currentDateTime()});
    if (notifier_)
        notifier_->ShowIncomingCall(lineId, noticeCaller);
}

void IncomingCalls::CloseNewest() {
    if (newest_ && newest_->isVisible())
        newest_->close();
}

TfrmIncomingCall* IncomingCalls::Newest() const {
    return newest_.data();
}

void IncomingCalls::callEstablished(int lineId) {
    if (ringing_.remove(lineId) && notifier_)
        notifier_->WithdrawIncomingCall(lineId);
}

void IncomingCalls::callCleared(int status, int lineId) {
    const auto it = ringing_.constFind(lineId);
    if (it == ringing_.cend())
        return;
    const Ringing call = *it;
    ringing_.erase(it);
    if (!notifier_)
        return;
    notifier_->WithdrawIncomingCall(lineId);
    // Rejected by the user is no missed call: they saw it.
    if (status != DeclinedHere)
        notifier_->ShowMissedCall(call.caller, call.since);
}

} // namespace telvoro
