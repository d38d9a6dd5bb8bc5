#pragma once

#include <QString>
#include <functional>

namespace telvoro {

// The application title: "Telvoro" at start, the main window's caption once signed in.
QString& ApplicationTitle();

// Reports a failure of a step or user action: a message box with a stop icon, the failure's
// text and the application title. The box opens from the event loop once the caller has
// returned, so the report never blocks the code that raised it.
void ShowFailure(const QString& text);

// Runs a user or timer action; a failure is reported with ShowFailure and ends only it.
void RunAction(const std::function<void()>& action);

// Tests replace the message box with a recorder; an empty function restores it.
void SetFailureSink(std::function<void(const QString&)> sink);

} // namespace telvoro
