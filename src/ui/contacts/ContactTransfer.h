#pragma once

#include "data/ContactFile.h"

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QWidget;

namespace telvoro {

class Database;
class RowSet;

// What the import and export menu needs from the rest of the window.
struct ContactTransferHooks {
    // After an import: the contacts list is rebuilt from the phone book, and the history
    // entries of the imported numbers name their contacts.
    std::function<void()> rebuildContacts;
    // The file to import, or empty when the user cancelled. Default: the open-file dialog.
    std::function<QString()> chooseImportFile;
    // The file to export to with its format, or an empty path when the user cancelled.
    // Default: the save-file dialog.
    std::function<QString(ContactFile::Format* format)> chooseExportFile;
    // The outcome of an import or export for the user. Default: an information box.
    std::function<void(const QString&)> inform;
};

// "Import contacts..." and "Export contacts..." of the user menu: a contacts file (vCard or
// CSV) merged into the phone book in one transaction, or every contact written to one.
class ContactTransfer : public QObject {
    Q_OBJECT
public:
    // File dialog filters.
    static inline const QString ContactsFilter = QStringLiteral("Contacts (*.vcf *.csv)");
    static inline const QString VCardFilter = QStringLiteral("vCard (*.vcf)");
    static inline const QString CsvFilter = QStringLiteral("CSV (*.csv)");

    ContactTransfer(QWidget* window, QAction* importAction, QAction* exportAction, Database& db,
                    RowSet& PBK, ContactTransferHooks hooks, QObject* parent = nullptr);

    // The menu items' actions. Failures are reported with a stop icon; a file that cannot be
    // read writes nothing.
    void ImportContacts();
    void ExportContacts();
    void ImportFrom(const QString& path);
    void ExportTo(const QString& path, ContactFile::Format format);

    // The format for a chosen file name: its extension, else the chosen filter (vCard unless
    // CSV); the name gets the extension when it has none.
    static ContactFile::Format FormatFor(QString* path, const QString& selectedFilter);

private:
    QWidget* window_;
    Database& db_;
    RowSet& PBK_;
    ContactTransferHooks hooks_;
};

} // namespace telvoro
