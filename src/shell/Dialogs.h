#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace telvoro {

// Dialogs block the main window only, never the whole program: the incoming-call window, a
// window of its own, stays usable while one is open, so a call can be answered meanwhile.

// The window dialogs belong to when their caller names none (the main window).
void SetDialogOwner(QWidget* window);
// The dialog open on top of the others, else the window set above; may be null.
QWidget* DialogOwner();

// Runs the dialog modal to its parent window only; returns its result.
int ExecWindowModal(QDialog& dialog);

// The file dialogs, modal to `owner` only. Empty: cancelled. Saving asks before an existing
// file is replaced (and offers the dialog again on "No"); `complete`, when given, makes the
// final name from the chosen one and the chosen filter before that question is asked.
QString ChooseOpenFile(QWidget* owner, const QString& title, const QString& folder,
                       const QString& filters);
QString ChooseSaveFile(
    QWidget* owner, const QString& title, const QString& path, const QString& filters,
    QString* selectedFilter = nullptr, const QString& defaultSuffix = {},
    const std::function<QString(const QString& path, const QString& filter)>& complete = {});

// An information box with the application title, modal to `owner` only.
void Inform(QWidget* owner, const QString& title, const QString& text);

} // namespace telvoro
