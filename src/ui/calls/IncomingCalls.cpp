#include "ui/calls/IncomingCalls.h"

#include "shell/DesktopNotifier.h"
#include "telephony/CallerText.h"
#include "ui/calls/TfrmIncomingCall.h"

namespace telvoro {

IncomingCalls::IncomingCalls(QWidget* mainWindow, Hooks hooks, DesktopNotifier* notifier,
                             QObject* parent)
    : QObject(parent), mainWindow_(mainWindow), hooks_(std::move(hooks)), notifier_(notifier) {
    if (notifier_)
        connect(notifier_, &DesktopNotifier::activated, this, [this] {
            if (hooks_.bringUpMainWindow)
                hooks_.bringUpMainWindow();
        });
}

IncomingCalls::~IncomingCalls() {
    // The windows are top-level: they go with the main window.
    for (const Ringing& call : std::as_const(calls_))
        delete call.window.data();
}

void IncomingCalls::Open(const QString& caller, int lineId, quint64 callId) {
    TfrmIncomingCall::Actions actions;
    // The user answered: should the caller give up within the delay, nobody missed the call.
    actions.answerPressed = [this, callId] {
        if (const auto it = calls_.find(callId); it != calls_.end())
            it->answered = true;
    };
    actions.answer = [this, lineId, callId] {
        if (hooks_.answer)
            hooks_.answer(lineId, callId);
        if (hooks_.bringUpMainWindow &&
            (!mainWindow_ || !mainWindow_->isVisible() || mainWindow_->isMinimized()))
            hooks_.bringUpMainWindow();
    };
    actions.hang = [this, lineId, callId] {
        if (hooks_.hang)
            hooks_.hang(lineId, callId);
    };
    auto* window = new TfrmIncomingCall(std::move(actions), mainWindow_);
    newest_ = window;
    window->setMessage(caller);
    window->show();

    // A notice names someone, if only "Unknown", as the call panel does.
    const QString noticeCaller = ShownCallerOrUnknown(caller);
    calls_.insert(callId, {noticeCaller, QDateTime::currentDateTime(), window, false});
    if (notifier_)
        notifier_->ShowIncomingCall(callId, noticeCaller);
}

void IncomingCalls::closeWindow(const Ringing& call) {
    // A window whose Answer was pressed is hidden already and goes once its answer ran.
    if (call.window && call.window->isVisible())
        call.window->close();
}

void IncomingCalls::Answered(quint64 callId) {
    const auto it = calls_.find(callId);
    if (it == calls_.end())
        return;
    it->answered = true;
    closeWindow(*it);
    if (notifier_)
        notifier_->WithdrawIncomingCall(callId);
}

void IncomingCalls::Cleared(quint64 callId, int status) {
    const auto it = calls_.constFind(callId);
    if (it == calls_.cend())
        return;
    const Ringing call = *it;
    calls_.erase(it);
    closeWindow(call);
    if (!notifier_)
        return;
    notifier_->WithdrawIncomingCall(callId);
    // Answered (here, even when the call then failed, or on another device) or rejected by
    // the user: nobody missed it.
    if (!call.answered && status != DeclinedHere && status != AnsweredElsewhere)
        notifier_->ShowMissedCall(call.caller, call.since);
}

void IncomingCalls::CloseAll() {
    for (const Ringing& call : std::as_const(calls_))
        closeWindow(call);
    calls_.clear();
    if (notifier_)
        notifier_->WithdrawAll();
}

TfrmIncomingCall* IncomingCalls::WindowOf(quint64 callId) const {
    const auto it = calls_.constFind(callId);
    return it == calls_.cend() ? nullptr : it->window.data();
}

TfrmIncomingCall* IncomingCalls::Newest() const {
    return newest_.data();
}

} // namespace telvoro
