#pragma once

#include <QFocusEvent>

namespace telvoro {

// Focus that comes and goes with the window's activation or a popup is no move of the user's
// between controls; only real moves run a field's entry and exit rules.
inline bool isUserFocusMove(const QEvent* event) {
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
           reason != Qt::MenuBarFocusReason;
}

} // namespace telvoro
