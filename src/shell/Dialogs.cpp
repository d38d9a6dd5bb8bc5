/*
 * Keeps one fallback owner window for dialogs and runs every dialog modal to its parent window
 * only, so other top-level windows keep taking input. DialogOwner returns the modal dialog already
 * open, else the stored window. The file choosers and Inform pass their owner as the parent and
 * run through ExecWindowModal. Saving loops over the file dialog and its own overwrite question
 * until a name is accepted or the dialog is cancelled.
 */
#include "shell/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace telvoro {
namespace {

QPointer<QWidget>& owner() {
    // A QPointer, so a destroyed owner window reads back as null instead of dangling.
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void SetDialogOwner(QWidget* window) {
    owner() = window;
}

QWidget* DialogOwner() {
    // A box opened while another dialog is up gets that dialog as its parent, so it stacks over
    // that dialog and blocks it rather than the main window beneath.
    if (QWidget* open = QApplication::activeModalWidget())
        return open;
    return owner().data();
}

int ExecWindowModal(QDialog& dialog) {
    // Without a parent there is no window to block; the dialog then blocks nothing else.
    dialog.setWindowModality(dialog.parentWidget() ? Qt::WindowModal : Qt::NonModal);
    return dialog.exec();
}

QString ChooseOpenFile(QWidget* owner, const QString& title, const QString& folder,
                       const QString& filters) {
    QFileDialog dialog(owner, title, folder, filters);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The selection is checked too, so an accepted dialog with nothing chosen still counts as
    // cancelled.
    if (ExecWindowModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString ChooseSaveFile(QWidget* owner, const QString& title, const QString& path,
                       const QString& filters, QString* selectedFilter,
                       const QString& defaultSuffix,
                       const std::function<QString(const QString&, const QString&)>& complete) {
    QFileDialog dialog(owner, title, path, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(defaultSuffix);
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    // The dialog's own question would block the whole program: asked here instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    for (;;) {
        if (ExecWindowModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        QString chosen = dialog.selectedFiles().constFirst();
        // The completed name, not the typed one, is what the existence check and the question
        // below see.
        if (complete)
            chosen = complete(chosen, dialog.selectedNameFilter());
        if (QFileInfo::exists(chosen)) {
            QMessageBox ask(QMessageBox::Warning, title,
                            QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                .arg(QFileInfo(chosen).fileName()),
                            QMessageBox::Yes | QMessageBox::No, owner);
            ask.setDefaultButton(QMessageBox::No);
            // Plain text, so a file name with markup characters shows literally.
            ask.setTextFormat(Qt::PlainText);
            // Answering "No" or closing the box runs the same dialog again, which keeps its
            // folder, name and filter, so the user can pick another name.
            if (ExecWindowModal(ask) != QMessageBox::Yes)
                continue;
        }
        // The chosen filter is handed back only when a name is returned; on cancel the caller's
        // value stays as it was.
        if (selectedFilter)
            *selectedFilter = dialog.selectedNameFilter();
        return chosen;
    }
}

void Inform(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    ExecWindowModal(box);
}

} // namespace telvoro
