/*
 * Connects the user menu's import and export actions to a contacts file transfer. On import, a
 * chosen vCard or CSV file is read, merged into the phone book through ContactImport, and the
 * outcome is reported. On export, every contact read through ContactImport is written to a file
 * whose format comes from FormatFor. Choosing the file and showing the final message go through
 * ContactTransferHooks, and the constructor fills any hook left empty with a dialog, so
 * ImportContacts and ExportContacts also run without dialogs. A busy cursor covers the reading and
 * writing, and failures become messages instead of propagating.
 */
#include "ui/contacts/ContactTransfer.h"

#include "data/ContactImport.h"
#include "data/RowSet.h"
#include "shell/Dialogs.h"
#include "shell/ErrorBox.h"
#include "shell/Failure.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace telvoro {
namespace {

// The busy cursor for as long as it lives.
class BusyCursor {
public:
    // The destructor restores the cursor, so an early return or a thrown Failure inside the scope
    // also ends the busy cursor; copying is deleted so each set is matched by exactly one restore.
    BusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The documents folder when the platform reports one, else the home folder.
QString startFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// Qt file dialogs separate filter entries with ";;".
QString filters() {
    return ContactTransfer::ContactsFilter + QStringLiteral(";;") + ContactTransfer::VCardFilter +
           QStringLiteral(";;") + ContactTransfer::CsvFilter;
}

} // namespace

ContactTransfer::ContactTransfer(QWidget* window, QAction* importAction, QAction* exportAction,
                                 Database& db, RowSet& PBK, ContactTransferHooks hooks,
                                 QObject* parent)
    : QObject(parent), window_(window), db_(db), PBK_(PBK), hooks_(std::move(hooks)) {
    // Only hooks left empty get these dialog defaults; a hook supplied by the caller is kept.
    if (!hooks_.chooseImportFile)
        hooks_.chooseImportFile = [this] {
            return ChooseOpenFile(window_, QStringLiteral("Import contacts"), startFolder(),
                                  filters());
        };
    if (!hooks_.chooseExportFile)
        hooks_.chooseExportFile = [this](ContactFile::Format* format) {
            QString selected = ContactsFilter;
            // The extension is added before the dialog asks about replacing the file.
            QString path =
                ChooseSaveFile(window_, QStringLiteral("Export contacts"),
                               QDir(startFolder()).filePath(QStringLiteral("contacts.vcf")),
                               filters(), &selected, {}, [](QString chosen, const QString& filter) {
                                   // Only FormatFor's change to the name is wanted here, not its
                                   // result: "contacts" under the CSV filter becomes
                                   // "contacts.csv".
                                   FormatFor(&chosen, filter);
                                   return chosen;
                               });
            // The returned path already has its extension, so this second FormatFor only reads the
            // format from it; a cancelled dialog leaves `format` as the caller set it.
            if (!path.isEmpty())
                *format = FormatFor(&path, selected);
            return path;
        };
    if (!hooks_.inform)
        hooks_.inform = [this](const QString& text) { Inform(window_, ApplicationTitle(), text); };
    connect(importAction, &QAction::triggered, this, &ContactTransfer::ImportContacts);
    connect(exportAction, &QAction::triggered, this, &ContactTransfer::ExportContacts);
}

// The extension wins over the filter and is compared in lower case, so "Book.CSV" is CSV and left
// unchanged. With any other extension the filter decides and an extension is appended: "notes.txt"
// under the vCard filter becomes "notes.txt.vcf".
ContactFile::Format ContactTransfer::FormatFor(QString* path, const QString& selectedFilter) {
    const QString suffix = QFileInfo(*path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ContactFile::Format::Csv;
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard"))
        return ContactFile::Format::VCard;
    if (selectedFilter == CsvFilter) {
        *path += QStringLiteral(".csv");
        return ContactFile::Format::Csv;
    }
    *path += QStringLiteral(".vcf");
    return ContactFile::Format::VCard;
}

void ContactTransfer::ImportContacts() {
    const QString path = hooks_.chooseImportFile();
    if (!path.isEmpty())
        ImportFrom(path);
}

void ContactTransfer::ExportContacts() {
    // Stays vCard until the hook sets the chosen format.
    ContactFile::Format format = ContactFile::Format::VCard;
    const QString path = hooks_.chooseExportFile(&format);
    if (!path.isEmpty())
        ExportTo(path, format);
}

void ContactTransfer::ImportFrom(const QString& path) {
    // Nothing is read from the file while the phone book's row set is closed.
    if (!PBK_.IsOpen()) {
        ShowFailure(QStringLiteral("The phone book is not available."));
        return;
    }
    ContactFileResult file;
    ImportFigures figures;
    try {
        BusyCursor busy;
        file = ContactFile::readFile(path);
        // A file that cannot be read stops before Merge, so the phone book is not touched.
        if (!file.ok()) {
            ShowFailure(file.error + QStringLiteral("\nNothing was imported."));
            return;
        }
        // The figures are kept for the summary shown after the list is rebuilt.
        figures = ContactImport(db_, PBK_).Merge(file.contacts);
    } catch (const Failure& f) {
        ShowFailure(QStringLiteral("The contacts were not imported; the phone book is unchanged: "
                                   "%1")
                        .arg(f.text()));
        return;
    }
    // Hook: nothing else reads the phone book into a list yet.
    if (hooks_.rebuildContacts)
        hooks_.rebuildContacts();
    // The constructor always sets `inform`, so it is called without a check.
    hooks_.inform(figures.summaryText(file));
}

void ContactTransfer::ExportTo(const QString& path, ContactFile::Format format) {
    if (!PBK_.IsOpen()) {
        ShowFailure(QStringLiteral("The phone book is not available."));
        return;
    }
    QString error;
    int count = 0;
    {
        BusyCursor busy;
        try {
            const QList<ContactRecord> contacts = ContactImport(db_, PBK_).AllContacts();
            count = contacts.size();
            // writeFile can fail without an error text; a generic text is then set so the
            // empty-error test below still sees the failure.
            if (!ContactFile::writeFile(path, contacts, format, &error) && error.isEmpty())
                error = QStringLiteral("The file could not be written.");
        } catch (const Failure& f) {
            error = f.text();
        }
    }
    if (!error.isEmpty()) {
        ShowFailure(QStringLiteral("The contacts were not exported: %1").arg(error));
        return;
    }
    // Example: a count of 1 gives "Exported 1 contact to" and the path with the platform's
    // separators; any other count says "contacts".
    hooks_.inform(QStringLiteral("Exported %1 %2 to %3")
                      .arg(count)
                      .arg(count == 1 ? QStringLiteral("contact") : QStringLiteral("contacts"),
                           QDir::toNativeSeparators(path)));
}

} // namespace telvoro
